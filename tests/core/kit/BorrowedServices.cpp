/*
 * Swaps factory entries, saving each old one first; walking back from the newest lets an id
 * borrowed twice end with its original.
 */
#include "core/kit/BorrowedServices.h"

void BorrowedServices::Borrow(ServiceId id, CreateFunction create) {
    saved_.push_back({id, ServiceFactory::Entry(static_cast<int>(id)).create});
    ServiceFactory::Register(create, id);
}

void BorrowedServices::Restore() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        ServiceFactory::Register(it->create, it->id);
        ServiceTable::Clear(it->id);
    }
    saved_.clear();
}
