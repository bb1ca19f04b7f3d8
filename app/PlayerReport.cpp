#include "app/PlayerReport.h"

#include "cameras/PlayerControlHook.h"
#include "characters/Character.h"
#include "core/Factory.h"
#include "core/GameClock.h"
#include "platform/Debug.h"
#include "session/ControlStateMachine.h"
#include "session/WorldSession.h"
#include "vehicles/VehicleEntityBase.h"

#include <cstdio>

namespace {
// 100 ms of game time at the 120 Hz tick: a driver steering from the report sees the same game
// time between lines however slowly the machine runs the game.
constexpr std::int32_t kPlayerReportEveryTicks = 12;
// The tick last reported: a session ticked twice on one tick (the film director's) says it once.
std::int32_t g_playerReportLastTick = -1;

void ReportPlayer(WorldSession& session) {
    const auto* clock = ServiceTable::Get<GameClock>(ServiceId::GameClock);
    if (!clock) return;
    // A new level's clock starts again from 0.
    if (clock->Ticks() < g_playerReportLastTick) g_playerReportLastTick = -1;
    if (clock->Ticks() % kPlayerReportEveryTicks != 0 || clock->Ticks() == g_playerReportLastTick) return;
    PlayerControlHook* player = session.GetPlayer(0);
    auto* machine = static_cast<ControlStateMachine*>(player ? player->GetControlContext() : nullptr);
    if (!machine) return;
    const int32_t kind = machine->GetStateKind();
    VehicleEntityBase* vehicle = machine->GetVehicle();
    auto* character = static_cast<Character*>(machine->GetCharacter());
    Vec4 at(0, 0, 0, 1);
    Mat44 matrix;
    if (kind == ControlStateMachine::kInVehicle && vehicle) {
        vehicle->GetPosition(&at);
        vehicle->GetMatrix(&matrix);
    } else if (character) {
        character->GetPosition(&at);
        character->GetMatrix(&matrix);
    } else {
        return;
    }
    g_playerReportLastTick = clock->Ticks();
    char state[16] = "driving";
    // Dead wherever he lies: the report must not say "on foot" of a body.
    if (character && character->IsDead()) std::snprintf(state, sizeof state, "dead");
    else if (kind == ControlStateMachine::kOnFoot) std::snprintf(state, sizeof state, "on foot");
    else if (!(kind == ControlStateMachine::kInVehicle && vehicle)) std::snprintf(state, sizeof state, "state %d", int(kind));
    platform::StdoutPrintf("velkor: tick %d player at %.2f %.2f %.2f facing %.3f %.3f %s\n", int(clock->Ticks()), at.x,
                           at.y, at.z, matrix.m[2][0], matrix.m[2][2], state);
}
}  // namespace

void EnablePlayerReport(bool on) {
    g_playerReportLastTick = -1;
    WorldSession::SetTickListener(on ? &ReportPlayer : nullptr);
}
