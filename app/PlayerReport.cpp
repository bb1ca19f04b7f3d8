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
constexpr std::uint32_t kPlayerReportEveryMs = 100;
}  // namespace

void EnablePlayerReport(bool on) { g_playerReportOn = on; }

void ReportPlayer() {
    if (!g_playerReportOn) return;
    const std::uint32_t now = platform::TickCount();
    if (now - g_playerReportLast < kPlayerReportEveryMs) return;
    WorldSession* session = WorldSession::Live();
    PlayerControlHook* player = session ? session->GetPlayer(0) : nullptr;
    auto* machine = static_cast<ControlStateMachine*>(player ? player->GetControlContext() : nullptr);
    if (!machine) return;
    g_playerReportLast = now;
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
    const auto* clock = ServiceTable::Get<GameClock>(ServiceId::GameClock);
    platform::StdoutPrintf("velkor: tick %d player at %.2f %.2f %.2f facing %.3f %.3f %s\n", clock ? int(clock->Ticks()) : -1,
                           at.x, at.y, at.z, matrix.m[2][0], matrix.m[2][2], state);
}
