#pragma once
// A level for mission vehicles: a streamed region at the origin (groups founded near it are in
// play), the world session's traffic band, a real VehicleManager over KitWorldPort and a
// creation hook whose vehicles record every setting, the collision registry, candidate list,
// state-block pool and state store in their slots, and fakes for traffic
// (TrafficDespawnFarthest frees the hook, TrafficAddVehicle is noted) and the actor table.
// The "EMOB" bytes of a mission vehicle entry are written from the documented layout.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "session/MissionStateStore.h"
#include "session/MissionVehicle.h"
#include "vehicles/kit/ManagerKit.h"
#include "vehicles/kit/VehicleKit.h"
#include "world/StreamFakes.h"
#include "world/StreamRegion.h"
#include "world/StreamScheduler.h"

class CollisionRegistry;
class KitWorld;
class VehicleCandidateList;
class VehicleStateBlockPool;
class WorldSession;

namespace testkit {

// A vehicle that notes every setting it receives ("softness 0.5", "tint 3", ...) and answers a
// scripted state record (recordSize bytes of recordByte). A quiet car notes nothing.
class KitMissionCar : public KitManagedVehicle {
public:
    void Setup(const void* configuration, DynamicsModel* model, VehicleBody* source) override;
    void SetupSized(const void* configuration, int32_t size, DynamicsModel* model, VehicleBody* source) override;
    // The kit car's record is scripted bytes of any length, not a vehicle record's layout.
    bool ConfigurationFits(const void*, int32_t) override { return true; }
    void SetupFromBody(DynamicsModel* model, VehicleBody* source) override;
    void SetAppearanceValue0(float v) override { Note("softness", v); }
    void SetAppearanceValue1(float v) override { Note("explosion", v); }
    void SetAppearanceValue2(float v) override { Note("fragility", v); }
    void SetBodyFlag(uint8_t v) override { Note("flag19", v); }
    void SetBodyParam(uint8_t v) override { Note("flagB", v); }
    void SetColour(int32_t v) override { Note("tint", float(v)); }
    void SetOwnerKind(int32_t v) override {
        ownerKind = v;
        Note("mode", float(v));
    }
    void SetRecycleFlag(int32_t v) override { Note("level", float(v)); }
    void SetControl(int32_t channel, int32_t value, int32_t forced) override {
        if (quiet) return;
        settings.push_back("control " + std::to_string(channel) + " " + std::to_string(value) + " " +
                           std::to_string(forced));
    }
    void GetRecordSize(int32_t* out) override { *out = recordSize; }
    void WriteRecord(void* out) override;
    float GetDamageOrFull() override { return damage; }
    bool IsStopped() override { return stopped; }
    void Explode() override {
        if (!quiet) settings.push_back("explode");
    }
    void HandleEvent(VehicleEvent* event) override {
        if (!quiet) settings.push_back("event " + std::to_string(event->kind));
    }
    void Couple(VehicleEntityBase* trailer) override { coupled.push_back(trailer); }
    void SetCouplingListener(void* l) override { listener = static_cast<CouplingListener*>(l); }
    void ClearCouplingListener() override {
        listener = nullptr;
        if (!quiet) log->Add("clearListener " + Name());
    }

    void Note(const char* what, float v);
    std::vector<std::string> settings;
    int32_t recordSize = 0;
    uint8_t recordByte = 0x5A;
    float damage = 0.0f;
    bool stopped = false;
    std::vector<VehicleEntityBase*> coupled;
    CouplingListener* listener = nullptr;
    bool quiet = false;
};

// The hook making KitMissionCars; refuses while refusals > 0 (counting down) or failVehicle.
// After UseSlots(n) it makes at most n quiet cars and dynamics models at a time in storage made
// once, noting and listing nothing (benchmarks: no allocation or formatting per vehicle).
class KitMissionHook : public KitCreationHook {
public:
    explicit KitMissionHook(KitManagerLog* log);
    ~KitMissionHook() override;
    VehicleEntityBase* CreateVehicle(int32_t typeId) override;
    DynamicsModel* CreateDynamics(int32_t dynamicsType) override;
    void DestroyVehicle(VehicleEntityBase* vehicle) override;
    void DestroyDynamics(DynamicsModel* model) override;
    bool InitDynamics(DynamicsModel* model, const void* configuration, VehicleBody* body) override;
    bool InitDynamicsSized(DynamicsModel* model, const void* configuration, uint32_t size, VehicleBody* body) override;
    bool InitDynamicsAt(DynamicsModel* model, const Vec4& position, const Quat& orientation,
                        VehicleBody* body) override;
    void UseSlots(int count);
    bool Slotted() const { return slots_ != nullptr; }
    int refusals = 0;
    std::vector<KitMissionCar*> cars;  // every car made, in order (gone ones stay listed)

private:
    struct Slot;
    Slot* slots_ = nullptr;
    int slotCount_ = 0;
};

class MissionVehicleScene {
public:
    // Model codes with a body: 6 (car), 20 (trailer), 19 (tractor), 30 (boat).
    MissionVehicleScene();
    ~MissionVehicleScene();
    MissionVehicleScene(const MissionVehicleScene&) = delete;
    MissionVehicleScene& operator=(const MissionVehicleScene&) = delete;

    // Vehicles made from now on get real bodies in a physics world.
    void UsePhysics();
    // The live car of an entity (null when none).
    static KitMissionCar* CarOf(MissionVehicleBase* entity) {
        return static_cast<KitMissionCar*>(entity ? entity->GetVehicle() : nullptr);
    }
    // A MissionVehicle made through the ObjectFactory and loaded from an entry at (x, y, z)
    // with the model and a record of `record` bytes (none when empty).
    MissionVehicle* Make(float x, float y, float z, int32_t model, const std::vector<uint8_t>& record,
                         uint32_t keepState);
    // A cursor over a stored entry (kept alive by the scene); with a record, reader reads it
    // first and the cursor stands after it.
    MissionStreamCursor Entry(float x, float y, float z, int32_t model, const std::vector<uint8_t>& record,
                              MissionRecordReader* reader);
    // The same through LoadFromStream.
    MissionVehicle* MakeFromStream(float x, float y, float z, int32_t model, const std::vector<uint8_t>& record);

    // Traffic: every despawn call is counted; freeing makes the hook's next creation succeed.
    int despawns = 0;
    bool trafficFrees = true;
    std::vector<VehicleEntityBase*> trafficAdded;
    // The actor table: actors by (low, high).
    std::map<std::pair<uint32_t, uint32_t>, MissionEntityTemplate*> actors;

    KitManagerLog log;
    KitWorldPort port;
    KitMissionHook hook{&log};
    std::unique_ptr<KitModel> car, trailer, tractor, boat;
    VehicleManager* manager = nullptr;
    CollisionRegistry* colliders = nullptr;
    VehicleCandidateList* candidates = nullptr;
    VehicleStateBlockPool* blocks = nullptr;
    MissionStateStore* store = nullptr;
    std::vector<std::unique_ptr<MissionVehicle>> made;

    static MissionVehicleScene* Live();

private:
    StreamWorld world_;
    FakeSource source_;
    StreamScheduler scheduler_;
    StreamRegion region_;
    WorldSession* session_ = nullptr;
    std::unique_ptr<KitWorld> physics_;
    RootObject* traffic_ = nullptr;
    RootObject* actorTable_ = nullptr;
    std::vector<std::vector<uint8_t>> streams_;  // kept alive: entities keep their record data
};

// One mission vehicle entry as it lies in the "EMOB" stream from a 64-aligned address: the
// record header (size | alignment << 24) and data when a record is given, then the four words
// x, y, z, model at the next multiple of 4. recordAt: where the record header begins.
std::vector<uint8_t> MissionVehicleEntry(float x, float y, float z, int32_t model, const std::vector<uint8_t>& record);

}  // namespace testkit
