// The pursuit system as the level service in slot 60: made over the live world, updated by the
// world root through its face.
#include "ai/PursuitLiveWorld.h"
#include "ai/PursuitSystem.h"
#include "core/Factory.h"
#include "session/WorldRoot.h"
#include "world/LevelServiceFaces.h"

namespace {
RootObject* CreateLivePursuitSystem() { return new PursuitSystem(new PursuitLiveWorld(), true); }

// Only the live system answers (a stand-in in the slot does not).
PursuitSystem* PursuitOf(RootObject* service) {
    PursuitSystem* live = PursuitSystem::Live();
    return live != nullptr && service == static_cast<RootObject*>(static_cast<VehicleProvider*>(live)) ? live : nullptr;
}

const RootServiceFace kPursuitRootFace = {
    nullptr,
    [](RootObject* service) {
        if (PursuitSystem* p = PursuitOf(service)) p->Update();
    },
    nullptr,
};

[[maybe_unused]] const bool kPursuitFacesRegistered =
    (LevelFaces<RootServiceFace>::Set(ServiceId::PursuitSystem, &kPursuitRootFace), true);
}  // namespace

VELKOR_REGISTER_SERVICE(PursuitSystem, CreateLivePursuitSystem);
