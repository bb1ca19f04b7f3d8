/*
 * Holds the one installed set of ports the set-piece nodes call through, and small helpers for
 * time, frames and bodies. SetPieces falls back to a static neutral object, so callers get a
 * usable reference before installation too. The clock is looked up anew on each call, and body
 * creation goes through the installed ports' world.
 */
#include "script/SetPiecePorts.h"

#include <cmath>

#include "core/Factory.h"
#include "core/GameClock.h"
#include "core/ImplementationSwitch.h"
#include "physics/PhysWorld.h"

namespace {
SetPiecePorts g_neutralSetPieces;
SetPiecePorts* g_installedSetPieces = nullptr;

GameClock* SetPieceClock() { return ServiceTable::Get<GameClock>(ServiceId::GameClock); }
}  // namespace

SetPiecePorts& SetPieces() { return g_installedSetPieces ? *g_installedSetPieces : g_neutralSetPieces; }

// The pointer is stored without taking ownership; passing the returned one back in restores the
// earlier state, null included.
SetPiecePorts* InstallSetPieces(SetPiecePorts* ports) {
    SetPiecePorts* before = g_installedSetPieces;
    g_installedSetPieces = ports;
    return before;
}

float SetPieceNow() {
    GameClock* clock = SetPieceClock();
    return clock ? clock->Seconds() : 0.0f;
}

int32_t SetPieceTicks() {
    GameClock* clock = SetPieceClock();
    return clock ? clock->Ticks() : 0;
}

float SetPieceRenderFraction() {
    GameClock* clock = SetPieceClock();
    return clock ? clock->Interpolation() : 0.0f;
}

bool SetPieceReplayPlayback() { return ImplementationSwitch::Current(GetGlobalSwitchId()) == 1; }

Quat SetPieceOrientation(const Mat44& m) {
    Quat q;
    q.FromMatrix(m);
    return q;
}

Mat44 SetPieceYawFrame(float a, const Vec4& translation) {
    const float c = std::cos(a), s = std::sin(a);
    Mat44 m;
    m.SetRow(0, Vec4(c, 0.0f, -s, 0.0f));
    m.SetRow(1, Vec4(0.0f, 1.0f, 0.0f, 0.0f));
    m.SetRow(2, Vec4(s, 0.0f, c, 0.0f));
    m.SetRow(3, Vec4(translation.x, translation.y, translation.z, 1.0f));
    return m;
}

// Rows blend independently, without renormalising: halfway between yaw 0 and 90 degrees, row 0 is
// (0.5, 0, -0.5), about 0.71 long.
Mat44 SetPieceBlend(const Mat44& a, const Mat44& b, float t) {
    Mat44 out;
    for (int r = 0; r < 4; ++r) out.SetRow(r, a.Row(r).Lerp(t, b.Row(r)));
    return out;
}

PhysBody* SetPieceCreateBody(PhysShape* shape, const Vec4& position, const Quat& orientation) {
    PhysWorld* world = SetPieces().World();
    if (!world || !shape) return nullptr;
    PhysBody* body = nullptr;
    // Only result 2 counts as success; otherwise body is ignored.
    if (PhysWorld::CreateBody(world, shape, &position, &orientation, &body) != 2) return nullptr;
    return body;
}
