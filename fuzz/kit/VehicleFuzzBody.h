#pragma once
// A vehicle body answering tables read from a fuzz input: thirteen tables, each a 32-bit size
// and its bytes (the model record, part rest records, attachment pivots, the node lists of kinds
// 1, 2, 8 and 31, the part and attachment node arrays, glass bytes, part anchor groups, the
// anchor block and a collision blob), each copied into 16-byte aligned memory.
#include <cstdint>
#include <vector>

#include "core/Vec4.h"
#include "dynamics/VehicleBody.h"
#include "kit/FuzzKit.h"
#include "vehicles/VertexRing.h"

class FuzzVehicleBody : public VehicleBody {
public:
    enum Table { kRecord, kRest, kPivots, kList1, kList2, kList8, kList31, kPartNodes, kAttachmentNodes, kGlass,
                 kAnchorGroups, kAnchors, kBlob, kTableCount };
    struct Aligned {
        std::vector<Vec4> words;
        uint32_t size = 0;
        uint8_t* Data() { return words.empty() ? nullptr : reinterpret_cast<uint8_t*>(words.data()); }
    };

    // Reads the thirteen tables (each at most 1 MiB) and resolves the blob when it can.
    void Read(FuzzInput& input);

    Aligned tables[kTableCount];
    PdlBlob* blob = nullptr;
    float handling[kHandlingCount] = {};

    VehicleBodyTable Answer(Table t) { return VehicleBodyTable{tables[t].Data(), tables[t].size}; }
    VehicleBodyTable ModelRecord() override { return Answer(kRecord); }
    VehicleBodyTable NodeTransformTable() override { return Answer(kRest); }
    VehicleBodyTable SecondNodeTable() override { return Answer(kPivots); }
    VehicleBodyTable NodeList(int32_t kind) override;
    VehicleBodyTable EmbeddedBlockA() override { return Answer(kPartNodes); }
    VehicleBodyTable EmbeddedBlockB() override { return Answer(kAttachmentNodes); }
    VehicleBodyTable VectorTable() override { return VehicleBodyTable{nullptr, 0}; }
    VehicleBodyTable PartGlassTable() override { return Answer(kGlass); }
    VehicleBodyTable PartAnchorGroups() override { return Answer(kAnchorGroups); }
    VehicleBodyTable ExtraModelData() override { return Answer(kAnchors); }
    const PdlBlob* CollisionBlob() override { return blob; }
    const PhysShape* RootCollisionObject() override;
    const float* HandlingParams() override { return handling; }
    int32_t ModelCode() override { return 2; }
    int32_t ModelId() override { return 2; }
    int32_t DynamicsType() override { return 283; }
    float BoundingRadius() override { return 2.0f; }
    float RideHeight() override { return 0.5f; }
    bool IsSpecialModel() override { return false; }
    bool HasWheel(int32_t) override { return false; }
    void WheelPoint(Vec4* out, int32_t, bool) override { *out = Vec4(0, 0, 0, 1); }
    float WheelRadius(int32_t) override { return 0.3f; }
};

// Ring vertices that go nowhere: marks are laid and relaid without a display.
class FuzzRingBuffer : public RingVertexBuffer {
public:
    void Update(const RingBufferBlock&) override {}
};

class CoreVehicle;
class VehicleManager;

// Gives the manager its deformation stores and sets the vehicle up from the body as the game does
// (CoreVehicle::SetupSized, without dynamics), applying the configuration record when given.
void FuzzBindVehicle(CoreVehicle& vehicle, FuzzVehicleBody& body, VehicleManager& manager, FuzzRingBuffer& buffer,
                     const void* configuration = nullptr, int32_t size = 0);

// The part-state walk of a vehicle in a physics world: part p goes to state (states >> 2p) & 3
// (attached, loose, hinged, detached), through DetachPart when bit p of how is set, else through
// SetPartState (propagating when bit 20 + p is set); then every part propagates its state. Every
// part must end in one of the four states.
void FuzzWalkPartStates(CoreVehicle& vehicle, uint64_t states, uint64_t how);
