/*
 * Answers the vehicle cores' rule questions from the replay buffer's options and the level set-up,
 * both looked up again on each call, so no pointer to either is kept from one level to the next.
 * Install puts the single shared object in the cores' default slot.
 */
#include "app/VehicleRulesWiring.h"

#include "core/RootObject.h"
#include "input/ReplayBuffer.h"
#include "vehicles/CoreVehicle.h"
#include "world/LevelSetup.h"

namespace {

const GameplayOptions* RulesRunOptions() {
    auto* replay = ServiceTable::Get<ReplayBuffer>(ServiceId::ReplayBuffer);
    return replay != nullptr ? replay->GetOptions() : nullptr;
}

LevelSetup* RulesLevel() { return ServiceTable::Get<LevelSetup>(ServiceId::LevelSetup); }

}  // namespace

// Missing options count as yes here but as no for the cheat below, so each question keeps its own
// null test.
bool GameVehicleRules::FullJointPhysics() {
    const GameplayOptions* options = RulesRunOptions();
    return options == nullptr || options->fullJointPhysics != 0;
}

bool GameVehicleRules::InvincibilityCheat() {
    const GameplayOptions* options = RulesRunOptions();
    return options != nullptr && options->IsCheatOn(GameplayOptions::kInvincibilityCheat);
}

bool GameVehicleRules::IsMode24() {
    LevelSetup* level = RulesLevel();
    return level != nullptr && level->IsMode24();
}

bool GameVehicleRules::IsMode71To76() {
    LevelSetup* level = RulesLevel();
    return level != nullptr && level->IsMode71To76();
}

bool GameVehicleRules::IsMode14() {
    LevelSetup* level = RulesLevel();
    return level != nullptr && level->IsMode14();
}

GameVehicleRules& GameVehicleRules::Shared() {
    static GameVehicleRules rules;
    return rules;
}

void GameVehicleRules::Install() { CoreVehicle::s_defaultRules = &Shared(); }

// The comparison leaves alone any other rules put in the slot since Install.
void GameVehicleRules::Uninstall() {
    if (CoreVehicle::s_defaultRules == &Shared()) CoreVehicle::s_defaultRules = nullptr;
}
