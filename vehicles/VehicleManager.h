#pragma once
// VehicleManager (ServiceFactory 139): the level's owner of every live vehicle. It makes each
// vehicle with its dynamics model from the pools and the model's body from the model bank,
// keeps them in up to 48 records in creation order, ticks and draws them, keeps a lighting
// record per vehicle, answers proximity queries and destroys them. It also lends the vehicles
// its stores: deformation rings of two kinds (16 paint rings, 4 glass rings of 16 quads), three
// deformation data blocks and up to two articulation chains (when a store runs out, a vehicle
// far from the request gives its share back), and runs the rotation of ambient models.
#include <cstdint>

#include "core/InstanceParams.h"
#include "core/Matrix.h"
#include "core/Quat.h"
#include "core/RootObject.h"
#include "core/Vec4.h"
#include "vehicles/ModelRotation.h"
#include "vehicles/VertexRing.h"

class DeformDataBlock;
class DynamicsModel;
class LaggedFibRng;
class RenderView;
class VehicleBody;
class VehicleEntityBase;
struct PhysBody;
struct PhysChain;

// A lighting answer: the light vector, the block of eight light values and the light word.
struct VehicleLightValues {
    float vector[4];
    uint32_t block[8];
    uint32_t word;
};

// Per record index: this frame's lighting and whether to query it.
struct VehicleLightingRecord {
    VehicleLightValues values;
    uint32_t frameWord;
    uint8_t lit;            // this frame's values are valid
    uint8_t wantsLighting;  // query this vehicle's lighting next frame
    uint8_t queryOnDemand;  // 1 until the record is lit this frame
    uint8_t spare;
};

// Whoever holds a vehicle slot (SetSlotOwner) is told when its vehicle goes.
class VehicleSlotOwner {
public:
    virtual ~VehicleSlotOwner() = default;
    virtual void OnVehicleRemoved(int32_t value, int32_t again) = 0;
};

// Told just before a vehicle leaves the manager (RemoveVehicle, whoever calls it: traffic, the
// mission, the pursuit; a borrowed record dropped; the manager's teardown), while the vehicle is
// still whole: whoever keeps a pointer to it lets go then. Process-wide; the layers above install
// theirs for the run (app/).
class VehicleRemovalListener {
public:
    virtual ~VehicleRemovalListener() = default;
    virtual void OnVehicleRemoving(VehicleEntityBase* vehicle) = 0;
};
// At most kMaxRemovalListeners; false, with a debug message, when full or null. Adding one twice
// lists it once.
bool AddVehicleRemovalListener(VehicleRemovalListener* listener);
void RemoveVehicleRemovalListener(VehicleRemovalListener* listener);
int32_t VehicleRemovalListenerCount();
constexpr int32_t kMaxRemovalListeners = 8;

// What the manager reads of the world, the level and the effects. WorldVehiclePort answers
// from the live services; tests install stand-ins.
class VehicleWorldPort {
public:
    virtual ~VehicleWorldPort() = default;
    // The model's body from the model bank, null when none.
    virtual VehicleBody* GetBody(int32_t model) = 0;
    // The physics world's body reservation: 2 when a body can be created.
    virtual int32_t ReserveBody() = 0;
    // True over water; the point's y then becomes the water height.
    virtual bool WaveHeightAt(Vec4* point) = 0;
    // The ground under the point: false when there is none.
    virtual bool QueryGround(const Vec4& point, float* height, Vec4* normal) = 0;
    // A ray straight down from origin of the length against flag bit mask; true on a hit.
    virtual bool ProbeDown(const Vec4& origin, float length, uint16_t mask, float* distance, Vec4* normal) = 0;
    virtual float RainAmount() = 0;
    // Hands the rain amount to the car dynamics as their grip level.
    virtual void SetRoadGripLevel(float level) = 0;
    // 0 dawn, 1 day, 2 dusk, 3 night.
    virtual int32_t TimeOfDay() = 0;
    // The game clock's first word: the render interpolation fraction.
    virtual float ClockFraction() = 0;
    // The interior lighting of an instance; false when it has none.
    virtual bool LightInstance(const InstanceParams& instance, VehicleLightValues* out) = 0;
    // The effect manager's night light at a matrix.
    virtual void NightLight(const Mat44& matrix, VehicleLightValues* out) = 0;
    // Frees the vehicle's slot in the tracked sound set.
    virtual void ReleaseSoundSlot(VehicleEntityBase* vehicle) = 0;
    // The effect manager forgets the vehicle manager.
    virtual void ClearVehicleManager() = 0;
};

// The live services: model bank, physics world, water surface, terrain, level set-up and game
// clock, interior lighting and the night-lighting source. Services not in play answer none: no
// interior lighting, no sound slot to free.
class WorldVehiclePort : public VehicleWorldPort {
public:
    VehicleBody* GetBody(int32_t model) override;
    int32_t ReserveBody() override;
    bool WaveHeightAt(Vec4* point) override;
    bool QueryGround(const Vec4& point, float* height, Vec4* normal) override;
    bool ProbeDown(const Vec4& origin, float length, uint16_t mask, float* distance, Vec4* normal) override;
    float RainAmount() override;
    // The car dynamics' road grip level, which every car's tyre grip reads.
    void SetRoadGripLevel(float level) override;
    int32_t TimeOfDay() override;
    float ClockFraction() override;
    // The level's interior lighting (slot 76); false without it.
    bool LightInstance(const InstanceParams& instance, VehicleLightValues* out) override;
    // The installed night-lighting source at the matrix's translation.
    void NightLight(const Mat44& matrix, VehicleLightValues* out) override;
    void ReleaseSoundSlot(VehicleEntityBase*) override {}
    // Tells the installed vehicle effect port.
    void ClearVehicleManager() override;
};

// How the manager makes and unmakes vehicle objects and dynamics models. The default makes
// both from the simulation-object pools by type id: a vehicle variant registers its class there
// (VELKOR_REGISTER_SIM_OBJECT) and its model codes with RegisterVariantType. Dynamics models
// are initialised through InitDynamics/InitDynamicsAt, which the application supplies for its
// model classes (the vehicle layer sees only their declaration).
class VehicleCreationHook {
public:
    virtual ~VehicleCreationHook() = default;
    // The object of the pool type id (280, 281 or a variant's), null when it cannot be made.
    virtual VehicleEntityBase* CreateVehicle(int32_t typeId);
    // The model of the dynamics type (283 car, 277 motorbike, 278 boat, 129 and 130 tracks).
    virtual DynamicsModel* CreateDynamics(int32_t dynamicsType);
    virtual void DestroyVehicle(VehicleEntityBase* vehicle);
    virtual void DestroyDynamics(DynamicsModel* model);
    // DynamicsModel::Init(configuration, body) and InitAt(position, orientation, body).
    virtual bool InitDynamics(DynamicsModel* model, const void* configuration, VehicleBody* body) = 0;
    virtual bool InitDynamicsAt(DynamicsModel* model, const Vec4& position, const Quat& orientation,
                                VehicleBody* body) = 0;
    // InitDynamics over size bytes of configuration; hooks whose models read the configuration
    // read nothing outside them (this default is for models that read none).
    virtual bool InitDynamicsSized(DynamicsModel* model, const void* configuration, uint32_t size, VehicleBody* body) {
        (void)size;
        return InitDynamics(model, configuration, body);
    }
};

// What the script runtime's car transporter (ServiceFactory 120) does for the manager; its
// class derives from this. Init here is its Deactivate.
class VehicleHelperService : public RootObject {
public:
    virtual void Deactivate() = 0;
    virtual bool IsActive() = 0;
    virtual void Update() = 0;
};

class VehicleManager : public RootObject {
public:
    static constexpr int32_t kMaxVehicles = 48;
    static constexpr int32_t kNearbyCapacity = 25;
    static constexpr int32_t kMaxVariantCodes = 16;
    static constexpr float kSnapReach = 10.0f;
    static constexpr float kProbeRise = 1.0f;
    static constexpr float kProbeLength = 6.0f;
    static constexpr uint16_t kProbeMask = 0x20;
    static constexpr int32_t kNight = 3;
    static constexpr int32_t kBoatDynamics = 278;

    struct Record {
        VehicleEntityBase* vehicle;
        DynamicsModel* dynamics;
        VehicleSlotOwner* owner;
        int32_t ownerValue;
        uint8_t borrowed;  // added by AddVehicle: the caller keeps it
    };
    static constexpr int32_t kRingKinds = 2;
    static constexpr int32_t kRingCounts[kRingKinds] = {16, 4};
    static constexpr uint8_t kRingIds[kRingKinds] = {61, 62};
    static constexpr uint32_t kRingFormats[kRingKinds] = {0x1f000a, 0x1f000c};
    static constexpr int32_t kRingCapacity = 16;
    static constexpr int32_t kBlockCount = 3;
    static constexpr int32_t kMaxChains = 2;

    VehicleManager() = default;
    // Drops the recent models, destroys every pair in record order (owners told), frees the
    // stores, clears the effect view, destroys the helper and the random generator.
    ~VehicleManager() override;
    VehicleManager(const VehicleManager&) = delete;
    VehicleManager& operator=(const VehicleManager&) = delete;

    // ---- Services (null restores the defaults) ----
    void SetWorldPort(VehicleWorldPort* port) { port_ = port ? port : &defaultPort_; }
    VehicleWorldPort* WorldPort() const { return port_; }
    void SetCreationHook(VehicleCreationHook* hook) { hook_ = hook; }
    void SetRingBuffers(RingVertexBuffer* kind0, RingVertexBuffer* kind1) {
        pendingBuffers_[0] = kind0;
        pendingBuffers_[1] = kind1;
    }
    // Model code -> variant class type id (287-297); 0 clears. False when the table is full.
    static bool RegisterVariantType(int32_t modelCode, int32_t typeId);
    // The pool type id of the body's vehicle: a registered variant's, else 281 for a record
    // newer than version 4, else 280.
    static int32_t VehicleTypeFor(VehicleBody* body);

    // ---- Primary operations ----
    // Removes the vehicle's record and destroys the pair; the caller's pointer is cleared.
    void RemoveVehicle(VehicleEntityBase** vehicle);
    VehicleEntityBase* CreateVehicle(const void* configuration, int32_t model);
    // CreateVehicle over size bytes of configuration (saved and mission records are
    // untrusted): the dynamics model and the vehicle read nothing outside them.
    VehicleEntityBase* CreateVehicleSized(const void* configuration, uint32_t size, int32_t model);
    VehicleEntityBase* CreateVehicleAt(int32_t model, const Vec4& position, float heading, uint8_t placeOnGround,
                                       uint8_t probeDown);

    // ---- Level play ----
    void LevelInit();
    void TickAll();
    void UpdateAll();
    void DrawAll(RenderView* view);
    // The lighting of the record being drawn (drawIndex).
    bool GetLighting(VehicleEntityBase* vehicle, const Mat44& matrix, uint32_t* word, float vector[4],
                     uint32_t block[8]);
    // Nearest first by horizontal distance; radius 0 takes every vehicle. Capacity <= 25.
    int32_t FindNearby(const Vec4& point, VehicleEntityBase** out, int32_t capacity, float radius);
    bool SetSlotOwner(VehicleEntityBase* vehicle, VehicleSlotOwner* owner, int32_t value);
    void ResetSlots();
    float RandomFloat();
    void* ProvidePartStorage(VehicleEntityBase*) { return nullptr; }
    int32_t DrawIndex() const { return drawIndex_; }
    const Record& RecordAt(int32_t i) const { return records_[i]; }
    const VehicleLightingRecord& Lighting(int32_t i) const { return lighting_[i]; }
    LaggedFibRng* Random() const { return random_; }

    // Fills the stores: 3 blocks, 16 rings of kind 0 and 4 of kind 1 on the kinds' buffers.
    void InitDeformStores(RingVertexBuffer* kind0Buffer, RingVertexBuffer* kind1Buffer);
    // Frees the blocks and rings in the stores (rings on loan stay with their vehicles' owners).
    void ReleaseDeformStores();

    // A record for a vehicle the caller owns (no dynamics model; never destroyed here).
    bool AddVehicle(VehicleEntityBase* vehicle);
    // Drops the vehicle's record without destroying anything (the removal listeners are told).
    void RemoveVehicle(VehicleEntityBase* vehicle);
    int32_t VehicleCount() const { return vehicleCount_; }
    VehicleEntityBase* Vehicle(int32_t i) const { return records_[i].vehicle; }

    VertexRing* TakeDeformRing(int32_t kind, VehicleEntityBase* requester, const Vec4& point);
    // Pushes the ring back and clears the caller's pointer.
    void ReturnDeformRing(int32_t kind, VertexRing** ring);
    DeformDataBlock* TakeDeformData(const Vec4& point);
    void ReturnDeformData(DeformDataBlock* block);
    PhysChain* AcquireArticulation(VehicleEntityBase* vehicle, PhysBody* root);
    void NoteArticulationReleased(VehicleEntityBase* vehicle);

    // Model rotation and model requests.
    void SetModelServices(RotationModelBank* bank, RotationHost* host) { rotation_.SetServices(bank, host); }
    bool RequestModel(int32_t kind, int32_t model) { return rotation_.RequestModel(kind, model); }
    bool IsRecentUnusedModel(int32_t model) { return rotation_.IsRecentUnusedModel(model); }
    int32_t RecentModels(int32_t* out, int32_t capacity) const { return rotation_.RecentModels(out, capacity); }
    void RotationInit() { rotation_.RotationInit(); }
    // Once per tick, after every vehicle's tick.
    void UpdateRotation() { rotation_.UpdateRotation(); }
    void ReleaseRecentModels() { rotation_.ReleaseRecentModels(); }
    ModelRotation& Rotation() { return rotation_; }

    int32_t ChainsInUse() const { return chainsInUse_; }
    int32_t FreeRings(int32_t kind) const { return ringTop_[kind]; }
    int32_t FreeBlocks() const { return blockTop_; }

private:
    struct Pair {
        VehicleEntityBase* vehicle;
        DynamicsModel* dynamics;
        VehicleBody* body;
    };
    // Body, reservation, both objects, record; model becomes the body's model code.
    Pair MakePair(int32_t* model);
    // CreateVehicle and CreateVehicleSized (size null: the configuration's own extent).
    VehicleEntityBase* CreatePairFrom(const void* configuration, const uint32_t* size, int32_t model);
    // Destroys and releases what exists of a pair that failed.
    void DiscardPair(const Pair& pair);
    // Removal listeners told, owner told, sound slot freed, controller detached, both destroyed.
    void DestroyPair(const Record& record);
    int32_t RecordIndex(const VehicleEntityBase* vehicle) const;
    void RemoveRecordAt(int32_t index);
    // Squared four-component distance from the vehicle's position to the point.
    static float DistanceSquared(VehicleEntityBase* vehicle, const Vec4& point);
    void DestroyHelper();

    int32_t chainsInUse_ = 0;
    RingVertexBuffer* ringBuffers_[kRingKinds] = {};
    VertexRing* ringStore_[kRingKinds][16] = {};
    int32_t ringTop_[kRingKinds] = {};
    DeformDataBlock* blockStore_[kBlockCount] = {};
    int32_t blockTop_ = 0;
    // Everything the stores created, freed at release.
    VertexRing* ownedRings_[kRingKinds][16] = {};
    DeformDataBlock* ownedBlocks_[kBlockCount] = {};
    Record records_[kMaxVehicles] = {};
    int32_t vehicleCount_ = 0;
    int32_t drawIndex_ = 0;
    VehicleLightingRecord lighting_[kMaxVehicles] = {};
    LaggedFibRng* random_ = nullptr;
    RingVertexBuffer* pendingBuffers_[kRingKinds] = {};
    WorldVehiclePort defaultPort_;
    VehicleWorldPort* port_ = &defaultPort_;
    VehicleCreationHook* hook_ = nullptr;
    VehicleHelperService* helper_ = nullptr;
    ModelRotation rotation_{this, nullptr, nullptr};
};
