#pragma once
// Lends ServiceFactory entries to a test (probes and traced stand-ins in place of the real
// services) and puts the original entries back, newest first, when the test is done.
#include <vector>

#include "core/Factory.h"

class BorrowedServices {
public:
    BorrowedServices() = default;
    ~BorrowedServices() { Restore(); }
    BorrowedServices(const BorrowedServices&) = delete;
    BorrowedServices& operator=(const BorrowedServices&) = delete;

    // Makes create the factory entry of id until Restore.
    void Borrow(ServiceId id, CreateFunction create);
    // Puts every borrowed entry back and empties its ServiceTable slot (without destroying:
    // whatever still sits there belongs to the test).
    void Restore();

private:
    struct Saved {
        ServiceId id;
        CreateFunction create;
    };
    std::vector<Saved> saved_;
};
