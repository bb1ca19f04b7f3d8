#pragma once
// What the traffic manager asks above traffic, as the running game answers it: path followers
// and path vehicles are the AI layer's PathFollower and VehiclePathFollower on a waypoint path;
// a removed driver leaves the pursuit system; the pursuer is the AI driver nearest its drive
// target; the kerb's clearance sweep is a physics sweep; the level set-up bars its game mode's
// mission models, so a mission's own cars never turn up as traffic. Whether a traffic recording
// plays the manager knows itself (its recording block). The other way up, a mission route whose
// group leaves play has the traffic manager (TrafficFollowerFace) carry its route on: a path
// vehicle, a point moved along the route's points from the route's progress at its speed.
// A vehicle an AI driver of the pursuit takes over leaves ambient traffic (TrafficManagerPort):
// its traffic driver goes, so the car has one driver.
#include "traffic/TrafficAiFace.h"
#include "traffic/TrafficManagerPort.h"

class TrafficAiWiring : public TrafficAiFace, public TrafficManagerPort {
public:
    TrafficPathMover* MakePathFollower(const Vec4* points, uint32_t count, const TrafficFollowerArgs& args) override;
    TrafficPathMover* MakePathVehicle(const Vec4* points, uint32_t count, const TrafficPathVehicleArgs& args) override;

    void PursuitUnregister(TrafficDriverKey driver) override;
    // Of every AI driver with a drive target in the three groups, the vehicle position of the one
    // nearest its target; false when none has a target.
    bool FindPursuer(Vec4* position) override;
    // A sweep of that radius against collision groups 0-2; the ground is not one of them.
    bool SweepHits(const Vec4& from, const Vec4& direction, float length, float radius) override;
    // The level set-up's mission models of its game mode; none without a level set-up.
    bool IsModelBarred(int32_t model) override;
    // The live traffic manager's RemoveDriverVehicle; false without one.
    bool RemoveDriverVehicle(VehicleEntityBase* vehicle) override;

    void Install();
    void Uninstall();
};
