// The traffic manager's live host: the services in their slots. The calls above traffic (AI
// drivers, pursuit, behaviours, path followers) go through TrafficAiFace, which app/ installs;
// without it they answer as if none of those systems ran.
#include <cmath>

#include "characters/Character.h"
#include "characters/ControlStateMachine.h"
#include "characters/PedPopulation.h"
#include "characters/PopulationPorts.h"
#include "core/Factory.h"
#include "dynamics/DynamicsModelBase.h"
#include "dynamics/TrackVehicles.h"
#include "dynamics/VehicleBody.h"
#include "session/CollisionRegistry.h"
#include "session/VehicleProvider.h"
#include "session/WorldRoot.h"
#include "traffic/AiVehicleHandle.h"
#include "traffic/TrafficAiFace.h"
#include "traffic/TrafficManagerHost.h"
#include "traffic/TrafficModelChoice.h"
#include "traffic/TrafficWorldSource.h"
#include "vehicles/VehicleEntityBase.h"
#include "vehicles/VehicleManager.h"
#include "world/AtrdProvider.h"
#include "world/LevelSetup.h"
#include "world/ModelBank.h"
#include "world/ProximityRegistry.h"
#include "world/VehicleConfigBank.h"

namespace {

TrafficAiFace g_neutralAi;
// Null until SetTrafficAiFace installs a face; this file never deletes it.
TrafficAiFace* g_ai = nullptr;

// Looked up afresh on each call, so no stale registry is kept when the world root changes. Null
// means there is no world root or it has no registry, and the callers then skip the work or report
// no hit.
CollisionRegistry* Colliders() {
    WorldRoot* root = WorldRoot::Instance();
    return root != nullptr ? root->Colliders() : nullptr;
}

// A traffic driver's control machine with the value the vehicle lists keep for it.
struct LiveMachine : public VehicleHolder {
    explicit LiveMachine(ControlStateMachineImpl* m) : machine(m) {}
    // The wrapper reports itself active for as long as it exists; its lifetime runs from
    // MakeMachine to DestroyMachine.
    bool IsActive() override { return true; }
    ControlStateMachineImpl* machine;
};

// The casts are unchecked: a machine key must come from MakeMachine and not yet have been
// destroyed, and a driver key must stand for a Character.
LiveMachine* Live(TrafficMachineKey key) { return static_cast<LiveMachine*>(key); }
Character* Driver(TrafficDriverKey key) { return static_cast<Character*>(key); }

class LiveTrafficHost : public TrafficManagerHost {
public:
    VehicleEntityBase* CreateVehicle(int32_t model, const Vec4& position, const Mat34& rotation, const Vec4& velocity,
                                     bool keepPlacement, uint8_t setting) override {
        return SpawnTrafficVehicle(model, position, rotation, velocity, keepPlacement, setting);
    }
    void SetParkedFlag(VehicleEntityBase* vehicle) override { vehicle->SetParkedFlag(1); }
    // The value is narrowed to one byte, so only 0 to 255 pass through unchanged; 256 would arrive
    // as 0.
    void SetAiSetting(VehicleEntityBase* vehicle, int32_t value) override {
        vehicle->SetStatusSuppressed(static_cast<uint8_t>(value));
    }
    // Sends zeroed controls so that no earlier pedal or steering input stays in force. Flag 1 is
    // set again if the handbrake is on at this moment, so handing the car back does not let it
    // off. A car without a dynamics model gets all zeros.
    void GiveBackDriveInput(VehicleEntityBase* vehicle) override {
        DriveControls c{};
        DynamicsModel* model = nullptr;
        vehicle->GetDynamics(&model);
        c.flags = model != nullptr && static_cast<DynamicsModelBase*>(model)->IsHandbrakeOn() ? 1 : 0;
        vehicle->SetDriveControls(c);
    }
    // Takes the diameter of the bounding sphere as the length, so a radius of 2.5 gives 5.0; this
    // is at least as long as the real body. A model with no body gives 0.
    float BodyLength(int32_t model) override {
        VehicleBody* body = TrafficWorldSource::Installed().GetBody(model);
        return body != nullptr ? 2.0f * body->BoundingRadius() : 0.0f;
    }
    bool IsBike(int32_t model) override { return IsBikeModel(model); }

    bool IsModelAvailable(int32_t model) override {
        auto* bank = ServiceTable::Get<ModelBank>(ServiceId::ModelBank);
        return bank != nullptr && bank->IsLoaded(model);
    }
    // Asks whether the bank knows the model at all, where IsModelAvailable asks whether it is
    // loaded now. Both answer false without a bank.
    bool HasModelEntry(int32_t model) override {
        auto* bank = ServiceTable::Get<ModelBank>(ServiceId::ModelBank);
        return bank != nullptr && bank->HasModel(model);
    }
    bool IsModelBarred(int32_t model) override { return Ai().IsModelBarred(model); }
    bool IsRecentUnusedModel(int32_t model) override {
        auto* manager = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager);
        return manager != nullptr && manager->IsRecentUnusedModel(model);
    }
    const TrafficModelWeight* CityTrafficTable() override {
        auto* level = ServiceTable::Get<LevelSetup>(ServiceId::LevelSetup);
        return level != nullptr ? level->CityTrafficModels() : nullptr;
    }

    void AddCollider(PositionedObject* object) override {
        if (CollisionRegistry* r = Colliders()) r->Add(object);
    }
    void RemoveCollider(PositionedObject* object) override {
        if (CollisionRegistry* r = Colliders()) r->Remove(object);
    }
    // With no collision registry the query reports no hit, so the caller sees a free path.
    bool SegmentQuery(const Vec4& start, const Vec4& direction, float speed, float radius, float height, float horizon,
                      bool excludePlayer) override {
        CollisionRegistry* r = Colliders();
        return r != nullptr && r->SegmentQuery(start, direction, speed, radius, height, horizon, excludePlayer ? 1 : 0);
    }
    void AddTracked(ProximityTracked* object, ProximityListener* owner, float leave, float enter) override {
        if (ProximityRegistry* r = ProximityRegistry::Get()) r->AddEntry(object, owner, 0, leave, enter, true);
    }
    void RemoveTracked(ProximityTracked* object, ProximityListener* owner) override {
        if (ProximityRegistry* r = ProximityRegistry::Get()) r->RemoveEntry(object, owner);
    }
    // Without a registry the answer is true, unlike the other queries here, which fall back to
    // false or nothing. Code that waits for a place to be away from the regions therefore never
    // gets that answer.
    bool IsNearAnyRegion(float x, float z, float margin, float radius) override {
        ProximityRegistry* r = ProximityRegistry::Get();
        return r == nullptr || r->IsNearAnyRegion(x, z, margin, radius);
    }
    bool Focus(float* x, float* z, float* radius) override {
        return TrafficWorldSource::Installed().GetFocus(x, z, radius);
    }
    // Speed and direction come from the world source, the velocity from the proximity registry.
    // The velocity is zeroed first so that it is defined even when there is no registry.
    void RegionMotion(float* speed, float* dx, float* dz, float* vx, float* vz) override {
        TrafficWorldSource::Installed().RegionMotion(speed, dx, dz);
        *vx = *vz = 0.0f;
        if (ProximityRegistry* r = ProximityRegistry::Get()) r->PrimaryRegionVelocity(vx, vz);
    }
    // Collects into a local array of 64 pointers, so a capacity of 100 is cut to 64 while one of
    // 10 stays 10; out needs room for capacity entries. Each result also keeps the pointer to its
    // source point, which stays owned by the provider.
    uint32_t AttractorPoints(float x, float z, float radius, TrafficAttractorPoint* out, uint32_t capacity) override {
        auto* atrd = ServiceTable::Get<AtrdProvider>(ServiceId::WorldChunkHandler74);
        if (atrd == nullptr) return 0;
        const AtrdPoint* found[64];
        int count = 0;
        atrd->CollectNear(kAttractorGroup, Vec4(x, 0.0f, z, 1.0f), radius, found, &count,
                          static_cast<int>(capacity < 64 ? capacity : 64));
        for (int i = 0; i < count; ++i)
            out[i] = TrafficAttractorPoint{found[i]->Position(), found[i]->Direction(), found[i]->carried[0], found[i]};
        return static_cast<uint32_t>(count);
    }
    bool SweepHits(const Vec4& from, const Vec4& direction, float length, float radius) override {
        return Ai().SweepHits(from, direction, length, radius);
    }
    bool RecordingPlaying() override { return Ai().RecordingPlaying(); }

    // The seat is read from the body of the model, not from the vehicle, so it is in the body's
    // own terms and the same for each car of that model. Without a body it stays at the origin
    // with w at 1.
    Vec4 DriverSeat(VehicleEntityBase* vehicle, int32_t model) override {
        (void)vehicle;
        Vec4 seat(0, 0, 0, 1);
        VehicleBody* body = TrafficWorldSource::Installed().GetBody(model);
        if (body != nullptr) body->NodePosition(&seat, 3, 10);
        return seat;
    }
    // A driver sits in the pose of its car's class, as the player does.
    int32_t DriveModeOf(VehicleEntityBase* vehicle) override {
        auto* table = ServiceTable::Get<VehicleModelTable>(ServiceId::VehicleModelTable);
        VehicleBody* body = nullptr;
        // The class is looked up by the body's own model code. A null vehicle, a missing body or a
        // missing table all end in mode 0.
        if (vehicle != nullptr) vehicle->GetBody(&body);
        return table != nullptr && body != nullptr ? table->ModelClass(body->ModelCode()) : 0;
    }
    // Returns 0 when there is no live population, so a caller cannot tell that case from a choice
    // of 0.
    uint32_t ChooseDriverModel(uint32_t word, uint32_t flags) override {
        PedPopulation* pop = PedPopulation::Live();
        return pop != nullptr ? pop->ChooseModel(word, flags, 0, false, false) : 0u;
    }
    // Creates the character already attached at the seat, then tells it which vehicle it is in.
    // Special drivers differ in the last spawn argument and are given a weapon. Null comes back
    // when there is no population or the spawn fails, and nothing is left to release then.
    TrafficDriverKey SpawnDriver(uint32_t model, VehicleEntityBase* vehicle, const Vec4& seat, int32_t driveMode,
                                 bool special) override {
        PedPopulation* pop = PedPopulation::Live();
        if (pop == nullptr) return nullptr;
        Character* c = pop->SpawnAttached(model, vehicle, seat, 1, driveMode, 76, special ? 8 : 12);
        if (c == nullptr) return nullptr;
        c->SetVehicle(vehicle);
        if (special) c->AddWeapon(1, 1, 1);
        return c;
    }
    // The population made the character, so it must also take it back; the key must not be used
    // afterwards.
    void ReleaseDriver(TrafficDriverKey driver) override {
        if (PedPopulation* pop = PedPopulation::Live()) pop->Release(Driver(driver));
    }
    ProximityTracked* DriverTracked(TrafficDriverKey driver) override {
        return static_cast<ProximityTracked*>(Driver(driver));
    }
    // This call and the two below go straight through the key, so the driver must not be null.
    PositionedObject* DriverCollider(TrafficDriverKey driver) override { return Driver(driver)->PositionedFace(); }
    bool DriverIsDead(TrafficDriverKey driver) override { return Driver(driver)->IsDead(); }
    void DamageDriver(TrafficDriverKey driver, float amount) override {
        Driver(driver)->ApplyDamage(amount, Vec4(0, 0, 0, 1), nullptr, 0);
    }
    // The machine is attached to car and driver before it joins the update list, so the list never
    // holds one without them. The returned wrapper and the machine inside it are both owned by the
    // key's holder and end in DestroyMachine. Null means the factory made nothing.
    TrafficMachineKey MakeMachine(VehicleEntityBase* vehicle, TrafficDriverKey driver) override {
        RootObject* o = ObjectFactory::Create(ObjectId::ControlStateMachine);
        if (o == nullptr) return nullptr;
        auto* m = static_cast<ControlStateMachineImpl*>(o);
        m->AttachInVehicle(vehicle, Driver(driver));
        if (auto* list = ServiceTable::Get<ControlUpdateList>(ServiceId::ControlUpdateList)) list->Add(m);
        return new LiveMachine(m);
    }
    void DestroyMachine(TrafficMachineKey machine) override {
        LiveMachine* m = Live(machine);
        // The machine leaves the update list before it is deleted, otherwise the list would keep a
        // dangling pointer. The wrapper goes last because the machine is reached through it.
        if (auto* list = ServiceTable::Get<ControlUpdateList>(ServiceId::ControlUpdateList)) list->Remove(m->machine);
        delete m->machine;
        delete m;
    }
    TrafficDriverKey MachineDriver(TrafficMachineKey machine) override {
        // The cast to Character fixes the pointer type behind the key, because Driver() casts a
        // key straight back to Character.
        return static_cast<Character*>(Live(machine)->machine->GetCharacter());
    }
    VehicleEntityBase* MachineVehicle(TrafficMachineKey machine) override { return Live(machine)->machine->GetVehicle(); }
    int32_t MachineStateKind(TrafficMachineKey machine) override { return Live(machine)->machine->GetStateKind(); }
    bool MachineCanExit(TrafficMachineKey machine) override { return Live(machine)->machine->CanExit(); }
    VehicleHolder* MachineHolder(TrafficMachineKey machine) override { return Live(machine); }
    // The exit order is taken from the machine, so the machine must still exist when its driver
    // leaves. Without a live population nothing happens and the driver stays in place.
    void DriverLeave(TrafficMachineKey machine, int32_t reaction, void* target, VehicleEntityBase* vehicle) override {
        if (PedPopulation* pop = PedPopulation::Live())
            pop->DriverLeaveVehicle(Live(machine)->machine->GetExitOrder(), 0, 0, reaction, target, vehicle);
    }
    // Gives the position of the first armed character found, not the nearest: categories 0 to 12
    // are searched in order, and the first 32 entries of each are looked at. On false the position
    // is left as it was.
    bool FindArmed(Vec4* position) override {
        PedPopulation* pop = PedPopulation::Live();
        if (pop == nullptr) return false;
        for (int32_t c = 0; c < 13; ++c) {
            Character* const* list = nullptr;
            int32_t n = pop->GetCategoryList(c, &list);
            Character* copy[32];
            n = n < 32 ? n : 32;
            // The pointers are copied first, so the loop below does not depend on the population's
            // own array while it calls into the characters.
            for (int32_t i = 0; i < n; ++i) copy[i] = list[i];
            for (int32_t i = 0; i < n; ++i) {
                if (copy[i] != nullptr && copy[i]->HasSelectedWeapon()) {
                    copy[i]->GetPosition(position);
                    return true;
                }
            }
        }
        return false;
    }

    bool FindPursuer(Vec4* position) override { return Ai().FindPursuer(position); }
    void PursuitUnregister(TrafficDriverKey driver) override { Ai().PursuitUnregister(driver); }
    // Goes directly to the population ports with the character alone; the machine plays no part. A
    // null driver is ignored.
    void AssociatePersonality(TrafficDriverKey driver, int32_t personality, TrafficMachineKey machine) override {
        Character* c = Driver(driver);
        if (c == nullptr) return;
        (void)machine;
        GetPopulationPorts().AssociatePersonalityDirect(c, personality, 0);
    }
    TrafficPathMover* MakePathFollower(const Vec4* points, uint32_t count, const TrafficFollowerArgs& args) override {
        return Ai().MakePathFollower(points, count, args);
    }
    TrafficPathMover* MakePathVehicle(const Vec4* points, uint32_t count, const TrafficPathVehicleArgs& args) override {
        return Ai().MakePathVehicle(points, count, args);
    }

private:
    static constexpr int kAttractorGroup = 3;
    // Chosen on each call, so installing or clearing a face takes effect with the next question
    // asked, and no caller has to test for null.
    static TrafficAiFace& Ai() { return g_ai != nullptr ? *g_ai : g_neutralAi; }
};

LiveTrafficHost g_liveHost;
// Overrides the live host while it is set.
TrafficManagerHost* g_host = nullptr;

// The track systems' vehicles through the vehicle manager, model bank and collision registry.
class LiveTrackVehicles : public TrackVehicles {
public:
    bool IsModelLoaded(int32_t model) override {
        auto* bank = ServiceTable::Get<ModelBank>(ServiceId::ModelBank);
        return bank != nullptr && bank->IsLoaded(model);
    }
    // Returns -1 for a model without a body, so callers can tell it from a real height; BodyLength
    // uses 0 for the same case.
    float ModelRideHeight(int32_t model) override {
        VehicleBody* body = TrafficWorldSource::Installed().GetBody(model);
        return body != nullptr ? body->RideHeight() : -1.0f;
    }
    // Null without a vehicle manager. The new car is not entered in the collision registry here;
    // that is a separate call.
    VehicleEntityBase* CreateVehicleAt(int32_t model, const Vec4& position, float heading, int32_t a,
                                       int32_t b) override {
        auto* manager = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager);
        return manager != nullptr ? manager->CreateVehicleAt(model, position, heading, a, b) : nullptr;
    }
    void RemoveVehicle(VehicleEntityBase* vehicle) override {
        // The manager gets the address of this function's own parameter, so the caller's pointer
        // is not changed and must be dropped by the caller.
        if (auto* manager = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager)) manager->RemoveVehicle(&vehicle);
    }
    void AddToCollisionRegistry(VehicleEntityBase* vehicle) override {
        if (CollisionRegistry* r = Colliders()) r->Add(vehicle);
    }
    void RemoveFromCollisionRegistry(VehicleEntityBase* vehicle) override {
        if (CollisionRegistry* r = Colliders()) r->Remove(vehicle);
    }
};

}  // namespace

// The reference is looked up per call; code that keeps it would go on using the old host after
// SetTrafficHost.
TrafficManagerHost& GetTrafficHost() { return g_host != nullptr ? *g_host : g_liveHost; }
// Null switches back to the live host. The host is not owned here, so it must outlive its use.
void SetTrafficHost(TrafficManagerHost* host) { g_host = host; }
// Each call makes a new object that nothing here keeps, so the caller has to delete it.
TrackVehicles* MakeTrafficTrackVehicles() { return new LiveTrackVehicles(); }
// Null brings back the neutral answers. The face must stay alive until it is replaced or cleared.
void SetTrafficAiFace(TrafficAiFace* face) { g_ai = face; }
// Returns null when no face is installed, not the neutral one.
TrafficAiFace* GetTrafficAiFace() { return g_ai; }
