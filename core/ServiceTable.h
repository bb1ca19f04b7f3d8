#pragma once
// The ServiceTable: 230 slots indexed by ServiceFactory id; slot N holds the live instance of
// service N. Every layer looks services up here many times a frame, so Get is inline.
#include "core/RegistrationTable.h"
#include "core/RootObject.h"

class ServiceTable {
public:
    static constexpr int kCount = 230;
    // Null for an empty slot or an id outside the table.
    static RootObject* Get(ServiceId id) {
        const int n = static_cast<int>(id);
        return n >= 0 && n < kCount ? slots_[n] : nullptr;
    }
    // The caller knows the slot's type: the table holds only the service registered there.
    template <class T>
    static T* Get(ServiceId id) {
        return static_cast<T*>(Get(id));
    }
    // An id outside the table changes nothing.
    static void Set(ServiceId id, RootObject* service);
    // Pool-aware destroy of the live instance, then the slot is cleared so that a missing
    // service reads as null.
    static void Destroy(ServiceId id);
    // Clears the slot without destroying (for owners that destroy the object themselves).
    static void Clear(ServiceId id);

private:
    static RootObject* slots_[kCount];
};
