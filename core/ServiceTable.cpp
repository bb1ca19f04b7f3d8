#include "core/ServiceTable.h"

#include "core/MemoryPools.h"

// Zero before any static initialiser runs, so registrations may set slots from theirs.
RootObject* ServiceTable::slots_[ServiceTable::kCount];

namespace {
bool ServiceTableInRange(int id) { return id >= 0 && id < ServiceTable::kCount; }
}  // namespace

void ServiceTable::Set(ServiceId id, RootObject* service) {
    const int n = static_cast<int>(id);
    if (ServiceTableInRange(n)) slots_[n] = service;
}

void ServiceTable::Destroy(ServiceId id) {
    const int n = static_cast<int>(id);
    if (!ServiceTableInRange(n)) return;
    RootObject* service = slots_[n];
    slots_[n] = nullptr;
    DestroyPooled(service);
}

void ServiceTable::Clear(ServiceId id) { Set(id, nullptr); }
