// The behaviour manager's faces for the layers below it: the world root's Init (its update runs
// from the pedestrian population) and the mission characters' personalities by index.
#include "ai/CBehaviourManager.h"
#include "characters/PedPopulation.h"
#include "session/MissionCharacterPorts.h"
#include "session/SessionFaces.h"
#include "session/WorldRoot.h"
#include "world/LevelServiceFaces.h"

namespace {
CBehaviourManager* CBehaviourManagerFacesOf(RootObject* service) {
    CBehaviourManager* live = CBehaviourManager::Live();
    return live != nullptr && service == static_cast<RootObject*>(live) ? live : nullptr;
}

const RootServiceFace kCBehaviourManagerFacesRootFace = {
    [](RootObject* service) {
        if (CBehaviourManager* m = CBehaviourManagerFacesOf(service)) m->Init();
    },
    nullptr,
    nullptr,
};

const PersonalityFace kPersonalityFace = {
    [](RootObject* service, MissionCharacterFace* character, int32_t index, ControlStateMachine* context) {
        CBehaviourManager* m = CBehaviourManagerFacesOf(service);
        PedPopulation* population = PedPopulation::Live();
        if (m == nullptr || population == nullptr) return;
        if (Character* c = population->FindCharacter(character)) m->AssociatePersonalityByIndex(c, index, context);
    },
};

[[maybe_unused]] const bool kCBehaviourManagerFacesRegistered =
    (LevelFaces<RootServiceFace>::Set(ServiceId::CBehaviourManager, &kCBehaviourManagerFacesRootFace),
     LevelFaces<PersonalityFace>::Set(ServiceId::CBehaviourManager, &kPersonalityFace), true);
}  // namespace
