#include "app/PlayerReport.h"

#include "cameras/PlayerControlHook.h"
#include "characters/Character.h"
#include "core/Factory.h"
#include "core/GameClock.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "session/ControlStateMachine.h"
#include "session/WorldSession.h"
#include "vehicles/VehicleEntityBase.h"

#include <cstdio>

namespace {
bool g_playerReportOn = false;
std::uint32_t g_playerReportLast = 0;
std::int32_t g_playerReportLastTick = 0;
constexpr std::uint32_t kPlayerReportEveryMs = 100;
// 100 ms of game time at the 120 Hz tick: a driver steering from the report sees the same game
// time between lines however slowly the machine runs the game.
constexpr std::int32_t kPlayerReportEveryTicks = 12;
}  // namespace

void EnablePlayerReport(bool on) { g_playerReportOn = on; }

void ReportPlayer() {
    if (!g_playerReportOn) return;
    const auto* clock = ServiceTable::Get<GameClock>(ServiceId::GameClock);
    const std::uint32_t now = platform::TickCount();
    // A new level's clock starts again from 0.
    if (clock && clock->Ticks() >= g_playerReportLastTick && clock->Ticks() - g_playerReportLastTick < kPlayerReportEveryTicks)
        return;
    if (!clock && now - g_playerReportLast < kPlayerReportEveryMs) return;
    WorldSession* session = WorldSession::Live();
    PlayerControlHook* player = session ? session->GetPlayer(0) : nullptr;
    auto* machine = static_cast<ControlStateMachine*>(player ? player->GetControlContext() : nullptr);
    if (!machine) return;
    g_playerReportLast = now;
    g_playerReportLastTick = clock ? clock->Ticks() : 0;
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
    char state[16] = "driving";
    if (kind == ControlStateMachine::kOnFoot) std::snprintf(state, sizeof state, "on foot");
    else if (!(kind == ControlStateMachine::kInVehicle && vehicle)) std::snprintf(state, sizeof state, "state %d", int(kind));
    platform::StdoutPrintf("velkor: tick %d player at %.2f %.2f %.2f facing %.3f %.3f %s\n", clock ? int(clock->Ticks()) : -1,
                           at.x, at.y, at.z, matrix.m[2][0], matrix.m[2][2], state);
}
