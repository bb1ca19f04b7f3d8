#pragma once
// Track-vehicle test kit: road networks for the loop and path track systems (written with
// RoadNetWriter and answered through the real RoadNetTrackRoads), a recording vehicle side
// (model bank, vehicle manager with refusals, collision registry) whose vehicles carry real
// track models on bodies in a KitWorld, and a proximity registry without streaming regions.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "traffic/TrackRoadAdapter.h"
#include "dynamics/LoopTrackDynamics.h"
#include "dynamics/TrackVehicles.h"
#include "physics/kit/PhysKit.h"
#include "traffic/kit/RoadNetWriter.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/kit/VehicleKit.h"
#include "world/ProximityRegistry.h"

// Side of the square loop road (its lanes are 4 x 400 = 1600 units long, less the offsets).
inline constexpr float kKitLoopSide = 400.0f;

// The square loop road: one section, a forward lane (lateral -2) succeeding itself at its end
// and a backward lane (+2) succeeding itself at its start, driven backwards. Section 0.
RoadNetWriter KitLoopRoad();
// Two forward lanes in the section.
RoadNetWriter KitLoopRoadTwoLanes();
// The forward lane leads into a second lane (not in the section) that leads back.
RoadNetWriter KitLoopRoadTwoLaneCycle();

// The seven path objects A-G (lanes A, B, C, F, G; connections D, E) of a small network:
//   A0 -> A1 (successor), A1 -> A2 through a junction connection, A2 ends;
//   B and C each take one connection into a lane that takes one connection into a third lane;
//   D and E lead into F and G, which end (F through a successor lane F1).
struct KitPathNetwork {
    RoadNetWriter writer;
    uint32_t lanes[7];        // record indices (D and E: connection indices)
    uint32_t cycleLane = 0;   // first lane of a two-lane cycle X -> Y -> X
    uint32_t longChain = 0;   // first lane of a chain of 60 lanes
};
KitPathNetwork KitPathRoads();

// An opened network and its track answers, installed for the lifetime.
class KitTrackRoads {
public:
    explicit KitTrackRoads(std::vector<uint8_t> block);
    ~KitTrackRoads();
    const RoadNet& Net() const { return net_.Net(); }
    const void* Section(uint32_t i) const { return Net().Section(i); }
    const void* Lane(uint32_t i) const { return Net().Lane(i); }
    const void* Connection(uint32_t i) const { return Net().Connection(i); }
    TestRoadNet net_;
    RoadNetTrackRoads roads;
};

// A created vehicle: a CoreVehicle carrying a track model on its own body.
struct KitTrackVehicle {
    CoreVehicle vehicle;
    std::unique_ptr<LoopTrackDynamics> model;
};

// The vehicle side, recording every call into log ("create 49", "refuse 49", "remove",
// "collision+", "collision-").
class KitTrackVehicles : public TrackVehicles {
public:
    explicit KitTrackVehicles(PhysWorld* world);
    ~KitTrackVehicles() override;
    KitTrackVehicles(const KitTrackVehicles&) = delete;
    KitTrackVehicles& operator=(const KitTrackVehicles&) = delete;

    bool IsModelLoaded(int32_t model) override { return loaded.count(model) != 0; }
    float ModelRideHeight(int32_t) override { return rideHeight; }
    VehicleEntityBase* CreateVehicleAt(int32_t model, const Vec4& position, float heading, int32_t a,
                                       int32_t b) override;
    void RemoveVehicle(VehicleEntityBase* vehicle) override;
    void AddToCollisionRegistry(VehicleEntityBase* vehicle) override;
    void RemoveFromCollisionRegistry(VehicleEntityBase* vehicle) override;
    // The live vehicle whose CoreVehicle is v, or null.
    KitTrackVehicle* Find(VehicleEntityBase* v);

    std::set<int32_t> loaded{49, 86};
    float rideHeight = 0.5f;
    int refusals = 0;  // the next this many creations are refused
    std::vector<std::string> log;
    std::set<VehicleEntityBase*> inCollisionRegistry;
    std::vector<std::unique_ptr<KitTrackVehicle>> live;

private:
    PhysWorld* world_;
    std::unique_ptr<KitModel> body_;
};

// A proximity registry without a scheduler, installed as the level's for its lifetime.
class KitProximity {
public:
    KitProximity();
    ~KitProximity();
    ProximityRegistry* registry = nullptr;
};
