#pragma once
// VehicleManager: the vehicles of a level in record order, and the stores it lends to them:
// deformation rings of two kinds (16 paint rings, 4 glass rings of 16 quads), three
// deformation data blocks and up to two articulation chains. When a store runs out, a
// vehicle far from the request gives its share back.
#include <cstdint>

#include "core/RootObject.h"
#include "core/Vec4.h"
#include "vehicles/ModelRotation.h"
#include "vehicles/VertexRing.h"

class DeformDataBlock;
class VehicleEntityBase;
struct PhysBody;
struct PhysChain;

class VehicleManager : public RootObject {
public:
    static constexpr int32_t kMaxVehicles = 32;
    static constexpr int32_t kRingKinds = 2;
    static constexpr int32_t kRingCounts[kRingKinds] = {16, 4};
    static constexpr uint8_t kRingIds[kRingKinds] = {61, 62};
    static constexpr uint32_t kRingFormats[kRingKinds] = {0x1f000a, 0x1f000c};
    static constexpr int32_t kRingCapacity = 16;
    static constexpr int32_t kBlockCount = 3;
    static constexpr int32_t kMaxChains = 2;

    VehicleManager() = default;
    ~VehicleManager() override;

    // Fills the stores: 3 blocks, 16 rings of kind 0 and 4 of kind 1 on the kinds' buffers.
    void InitDeformStores(RingVertexBuffer* kind0Buffer, RingVertexBuffer* kind1Buffer);
    // Frees the blocks and rings in the stores (rings on loan stay with their vehicles' owners).
    void ReleaseDeformStores();

    // The managed vehicles in record order.
    bool AddVehicle(VehicleEntityBase* vehicle);
    void RemoveVehicle(VehicleEntityBase* vehicle);
    int32_t VehicleCount() const { return vehicleCount_; }
    VehicleEntityBase* Vehicle(int32_t i) const { return vehicles_[i]; }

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
    // Squared four-component distance from the vehicle's position to the point.
    static float DistanceSquared(VehicleEntityBase* vehicle, const Vec4& point);

    int32_t chainsInUse_ = 0;
    RingVertexBuffer* ringBuffers_[kRingKinds] = {};
    VertexRing* ringStore_[kRingKinds][16] = {};
    int32_t ringTop_[kRingKinds] = {};
    DeformDataBlock* blockStore_[kBlockCount] = {};
    int32_t blockTop_ = 0;
    // Everything the stores created, freed at release.
    VertexRing* ownedRings_[kRingKinds][16] = {};
    DeformDataBlock* ownedBlocks_[kBlockCount] = {};
    VehicleEntityBase* vehicles_[kMaxVehicles] = {};
    int32_t vehicleCount_ = 0;
    ModelRotation rotation_{this, nullptr, nullptr};
};
