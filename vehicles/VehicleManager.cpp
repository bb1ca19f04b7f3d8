#include "vehicles/VehicleManager.h"

#include <new>

#include "physics/PhysWorld.h"
#include "platform/Debug.h"
#include "vehicles/DeformDataBlock.h"
#include "vehicles/VehicleEntityBase.h"

VehicleManager::~VehicleManager() {
    ReleaseRecentModels();
    ReleaseDeformStores();
}

void VehicleManager::InitDeformStores(RingVertexBuffer* kind0Buffer, RingVertexBuffer* kind1Buffer) {
    ReleaseDeformStores();
    ringBuffers_[0] = kind0Buffer;
    ringBuffers_[1] = kind1Buffer;
    for (int32_t b = 0; b < kBlockCount; ++b) {
        ownedBlocks_[b] = new (std::nothrow) DeformDataBlock();
        if (ownedBlocks_[b]) blockStore_[blockTop_++] = ownedBlocks_[b];
    }
    for (int32_t kind = 0; kind < kRingKinds; ++kind) {
        for (int32_t i = 0; i < kRingCounts[kind]; ++i) {
            VertexRing* ring = new (std::nothrow) VertexRing();
            if (!ring) continue;
            const uint16_t handle = static_cast<uint16_t>(i | (kRingIds[kind] << 10));
            ring->Init(kRingCapacity, handle, kRingFormats[kind], ringBuffers_[kind], nullptr);
            ownedRings_[kind][i] = ring;
            ringStore_[kind][ringTop_[kind]++] = ring;
        }
    }
}

void VehicleManager::ReleaseDeformStores() {
    for (int32_t b = 0; b < kBlockCount; ++b) {
        delete ownedBlocks_[b];
        ownedBlocks_[b] = nullptr;
        blockStore_[b] = nullptr;
    }
    blockTop_ = 0;
    for (int32_t kind = 0; kind < kRingKinds; ++kind) {
        for (int32_t i = 0; i < 16; ++i) {
            delete ownedRings_[kind][i];
            ownedRings_[kind][i] = nullptr;
            ringStore_[kind][i] = nullptr;
        }
        ringTop_[kind] = 0;
        ringBuffers_[kind] = nullptr;
    }
}

bool VehicleManager::AddVehicle(VehicleEntityBase* vehicle) {
    if (!vehicle || vehicleCount_ >= kMaxVehicles) return false;
    vehicles_[vehicleCount_++] = vehicle;
    return true;
}

void VehicleManager::RemoveVehicle(VehicleEntityBase* vehicle) {
    for (int32_t i = 0; i < vehicleCount_; ++i) {
        if (vehicles_[i] != vehicle) continue;
        for (int32_t j = i + 1; j < vehicleCount_; ++j) vehicles_[j - 1] = vehicles_[j];
        vehicles_[--vehicleCount_] = nullptr;
        return;
    }
}

float VehicleManager::DistanceSquared(VehicleEntityBase* vehicle, const Vec4& point) {
    Vec4 position;
    vehicle->GetPosition(&position);
    Vec4 d;
    d.Sub(position, point);
    return Vec4::Dot(d, d);
}

VertexRing* VehicleManager::TakeDeformRing(int32_t kind, VehicleEntityBase* requester, const Vec4& point) {
    (void)requester;
    if (kind < 0 || kind >= kRingKinds) return nullptr;
    if (ringTop_[kind] == 0) {
        VehicleEntityBase* farthest = nullptr;
        float best = -1.0f;
        for (int32_t i = 0; i < vehicleCount_; ++i) {
            if (vehicles_[i]->DeformRingCount() == 0) continue;
            const float d = DistanceSquared(vehicles_[i], point);
            if (d > best) {
                best = d;
                farthest = vehicles_[i];
            }
        }
        if (farthest) farthest->ReleaseDeformRing(point);
    }
    if (ringTop_[kind] == 0) return nullptr;
    VertexRing* ring = ringStore_[kind][--ringTop_[kind]];
    ringStore_[kind][ringTop_[kind]] = nullptr;
    ring->ResetFill();
    return ring;
}

void VehicleManager::ReturnDeformRing(int32_t kind, VertexRing** ring) {
    if (!ring || !*ring) return;
    if (kind < 0 || kind >= kRingKinds || ringTop_[kind] >= kRingCounts[kind]) {
        platform::DebugPrintf("VehicleManager: ring of kind %d returned to a full store\n", kind);
        *ring = nullptr;
        return;
    }
    ringStore_[kind][ringTop_[kind]++] = *ring;
    *ring = nullptr;
}

DeformDataBlock* VehicleManager::TakeDeformData(const Vec4& point) {
    if (blockTop_ == 0) {
        VehicleEntityBase* farthest = nullptr;
        VehicleEntityBase* leastMarked = nullptr;
        float best = -1.0f;
        int32_t fewest = 0;
        for (int32_t i = 0; i < vehicleCount_; ++i) {
            VehicleEntityBase* v = vehicles_[i];
            if (!v->DeformDataIfRecyclable()) continue;
            const float d = DistanceSquared(v, point);
            if (d > best) {
                best = d;
                farthest = v;
            }
            const int32_t marks = v->DeformVertexCount();
            if (!leastMarked || marks < fewest) {
                fewest = marks;
                leastMarked = v;
            }
        }
        if (leastMarked && fewest < 64) leastMarked->ReleaseDeformData();
        else if (farthest) farthest->ReleaseDeformData();
    }
    if (blockTop_ == 0) return nullptr;
    DeformDataBlock* block = blockStore_[--blockTop_];
    blockStore_[blockTop_] = nullptr;
    return block;
}

void VehicleManager::ReturnDeformData(DeformDataBlock* block) {
    if (!block) return;
    if (blockTop_ >= kBlockCount) {
        platform::DebugOutput("VehicleManager: block returned to a full store\n");
        return;
    }
    blockStore_[blockTop_++] = block;
}

PhysChain* VehicleManager::AcquireArticulation(VehicleEntityBase* vehicle, PhysBody* root) {
    if (!vehicle || !root) return nullptr;
    const int32_t kind = vehicle->GetOwnerKind();
    PhysChain* chain = nullptr;
    bool made = chainsInUse_ < kMaxChains && PhysWorld::CreateArticulation(root, &chain) == 2;
    if (!made) {
        for (int32_t i = 0; i < vehicleCount_; ++i) {
            if (vehicles_[i]->GetOwnerKind() >= kind) continue;
            if (vehicles_[i]->DropLooseParts(false)) break;
        }
        made = chainsInUse_ < kMaxChains && PhysWorld::CreateArticulation(root, &chain) == 2;
    }
    if (!made) return nullptr;
    ++chainsInUse_;
    return chain;
}

void VehicleManager::NoteArticulationReleased(VehicleEntityBase*) {
    if (chainsInUse_ > 0) --chainsInUse_;
}
