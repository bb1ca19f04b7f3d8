#pragma once
// Order logs of the services an owner creates and destroys, on one log: a real service keeps
// its own class, made as a subclass that notes "destroy N"; its creation notes "create N". A
// stand-in (NotedService) does the same for ids nothing in these layers builds. Every factory
// entry is lent through BorrowedServices and put back by the destructor.
#include <string>
#include <vector>

#include "core/Factory.h"
#include "core/kit/BorrowedServices.h"

namespace testkit {

class ServiceTrace {
public:
    ServiceTrace();
    ~ServiceTrace();
    ServiceTrace(const ServiceTrace&) = delete;
    ServiceTrace& operator=(const ServiceTrace&) = delete;

    // The real class T for id, traced.
    template <class T, ServiceId kId>
    void Real() {
        borrowed_.Borrow(kId, &CreateTraced<T, kId>);
    }
    // A stand-in for an id nothing here builds (a plain RootObject), traced.
    template <ServiceId kId>
    void StandIn() {
        borrowed_.Borrow(kId, &CreateTraced<Noted, kId>);
    }
    // Any create function for id (it notes what it wants).
    void Custom(ServiceId id, CreateFunction create) { borrowed_.Borrow(id, create); }
    // The entry of id keeps its create function; creation is noted (destruction is not seen).
    template <ServiceId kId>
    void CreationOnly() {
        Wrapped<kId>::original = ServiceFactory::Entry(int(kId)).create;
        borrowed_.Borrow(kId, &Wrapped<kId>::Create);
    }

    // Notes a line on the live trace's log (nothing without one).
    static void Note(const std::string& line);
    static ServiceTrace* Live() { return s_live; }

    std::vector<std::string> log;
    // Lines starting with prefix, in order, without it.
    std::vector<std::string> Matching(const std::string& prefix) const;

private:
    class Noted : public RootObject {};

    template <class T, ServiceId kId>
    class Traced : public T {
    public:
        ~Traced() override { Note("destroy " + std::to_string(int(kId))); }
    };

    template <class T, ServiceId kId>
    static RootObject* CreateTraced() {
        Note("create " + std::to_string(int(kId)));
        return new Traced<T, kId>();
    }

    template <ServiceId kId>
    struct Wrapped {
        static inline CreateFunction original = nullptr;
        static RootObject* Create() {
            Note("create " + std::to_string(int(kId)));
            return original != nullptr ? original() : nullptr;
        }
    };

    BorrowedServices borrowed_;
    static inline ServiceTrace* s_live = nullptr;
};

}  // namespace testkit
