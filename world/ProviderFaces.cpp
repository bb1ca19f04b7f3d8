/*
 * Maps service ids to cast functions and applies them to live services.
 */
#include "world/ProviderFaces.h"

namespace {
// A function-local static is initialised on first use, so static initialisers in other sources may
// register in whatever order they run.
ProviderFace& Slot(int id) {
    static ProviderFace faces[ServiceFactory::kCount] = {};
    return faces[id];
}
// The unsigned cast turns negative ids into large values.
bool InRange(ServiceId id) { return static_cast<unsigned>(id) < unsigned(ServiceFactory::kCount); }
}  // namespace

void ProviderFaces::Set(ServiceId id, ProviderFace face) {
    if (InRange(id)) Slot(int(id)) = face;
}

ProviderFace ProviderFaces::Get(ServiceId id) { return InRange(id) ? Slot(int(id)) : nullptr; }

ChunkHandlerProvider* ProviderFaces::Of(ServiceId id) {
    ProviderFace face = Get(id);
    RootObject* service = InRange(id) ? ServiceTable::Get(id) : nullptr;
    return (face != nullptr && service != nullptr) ? face(service) : nullptr;
}
