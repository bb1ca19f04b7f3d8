#pragma once
// What the traffic manager needs from the layers above it (AI drivers, pursuit, behaviours,
// path followers) and from the session's recording and vehicle model table; app/ installs the
// live answers. The defaults here answer as if none of those ran: no pursuer, no recording
// playing, no path movers, no model barred, drive mode 0, no sweep hit.
#include <cstdint>

#include "core/Vec4.h"
#include "traffic/TrafficManagerHost.h"

class TrafficAiFace {
public:
    virtual ~TrafficAiFace() = default;
    virtual bool FindPursuer(Vec4* position) { (void)position; return false; }
    virtual void PursuitUnregister(TrafficDriverKey driver) { (void)driver; }
    virtual TrafficPathMover* MakePathFollower(const Vec4* points, uint32_t count, const TrafficFollowerArgs& args) {
        (void)points, (void)count, (void)args;
        return nullptr;
    }
    virtual TrafficPathMover* MakePathVehicle(const Vec4* points, uint32_t count, const TrafficPathVehicleArgs& args) {
        (void)points, (void)count, (void)args;
        return nullptr;
    }
    virtual bool IsModelBarred(int32_t model) { (void)model; return false; }
    virtual bool RecordingPlaying() { return false; }
    virtual bool SweepHits(const Vec4& from, const Vec4& direction, float length, float radius) {
        (void)from, (void)direction, (void)length, (void)radius;
        return false;
    }
};

// Null restores the defaults. Not owned.
void SetTrafficAiFace(TrafficAiFace* face);
TrafficAiFace* GetTrafficAiFace();
