#pragma once
// What the traffic manager asks above traffic, as the running game answers it: path followers
// and path vehicles are the AI layer's PathFollower and VehiclePathFollower on a waypoint path;
// the replay buffer tells whether a recording plays; a removed driver leaves the pursuit system.
// The pursuer query keeps the face's neutral answer. The other way up, a mission route whose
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
    // The live traffic manager's RemoveDriverVehicle; false without one.
    bool RemoveDriverVehicle(VehicleEntityBase* vehicle) override;

    void Install();
    void Uninstall();
};
