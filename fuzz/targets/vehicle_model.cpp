// Vehicle model data as a vehicle binds it. The input is 24 bytes of attachment poses and
// damage, then thirteen tables, each a 32-bit size and its bytes: the model record, part rest
// records, attachment pivots, the node lists of kinds 1, 2, 8 and 31, the part and attachment
// node arrays, glass bytes, part anchor groups, the anchor block and a collision blob. A vehicle
// is bound to them and runs its per-tick attachment, part matrix, damage-zone and animation work;
// every anchor is decoded. Everything must stay within the tables.
#include <cmath>
#include <cstring>
#include <vector>

#include "dynamics/VehicleBody.h"
#include "kit/FuzzKit.h"
#include "physics/PhysShape.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleAnchors.h"

namespace {

enum Table { kRecord, kRest, kPivots, kList1, kList2, kList8, kList31, kPartNodes, kAttachmentNodes, kGlass,
             kAnchorGroups, kAnchors, kBlob, kTableCount };

// A table copied into 16-byte aligned memory.
struct Aligned {
    std::vector<Vec4> words;
    uint32_t size = 0;
    uint8_t* Data() { return words.empty() ? nullptr : reinterpret_cast<uint8_t*>(words.data()); }
};

class FuzzBody : public VehicleBody {
public:
    Aligned tables[kTableCount];
    PdlBlob* blob = nullptr;
    float handling[kHandlingCount] = {};

    VehicleBodyTable Answer(Table t) { return VehicleBodyTable{tables[t].Data(), tables[t].size}; }
    VehicleBodyTable ModelRecord() override { return Answer(kRecord); }
    VehicleBodyTable NodeTransformTable() override { return Answer(kRest); }
    VehicleBodyTable SecondNodeTable() override { return Answer(kPivots); }
    VehicleBodyTable NodeList(int32_t kind) override {
        switch (kind) {
            case 1: return Answer(kList1);
            case 2: return Answer(kList2);
            case 8: return Answer(kList8);
            case 31: return Answer(kList31);
            default: return VehicleBodyTable{nullptr, 0};
        }
    }
    VehicleBodyTable EmbeddedBlockA() override { return Answer(kPartNodes); }
    VehicleBodyTable EmbeddedBlockB() override { return Answer(kAttachmentNodes); }
    VehicleBodyTable VectorTable() override { return VehicleBodyTable{nullptr, 0}; }
    VehicleBodyTable PartGlassTable() override { return Answer(kGlass); }
    VehicleBodyTable PartAnchorGroups() override { return Answer(kAnchorGroups); }
    VehicleBodyTable ExtraModelData() override { return Answer(kAnchors); }
    const PdlBlob* CollisionBlob() override { return blob; }
    const PhysShape* RootCollisionObject() override { return blob ? PdlBlob::GetEntry(blob, 0) : nullptr; }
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    FuzzInput input(data, size);
    const float angle = input.FloatIn(-3.2f, 3.2f);
    const uint32_t openMask = input.U32();
    const uint32_t drivenMask = input.U32();
    const float deformA = input.FloatIn(0, 1);
    const float deformB = input.FloatIn(0, 1);
    const uint32_t animationId = input.U32();

    FuzzBody body;
    body.handling[38] = 0.5f;
    body.handling[39] = 0.5f;
    for (int t = 0; t < kTableCount; ++t) {
        const uint32_t n = input.U32();
        const std::string bytes = input.Bytes(n > (1u << 20) ? (1u << 20) : n);
        Aligned& table = body.tables[t];
        table.words.assign((bytes.size() + 15) / 16, Vec4(0, 0, 0, 0));
        if (!bytes.empty()) std::memcpy(table.Data(), bytes.data(), bytes.size());
        table.size = static_cast<uint32_t>(bytes.size());
    }
    if (body.tables[kBlob].size >= sizeof(PdlBlob))
        PdlBlob::Resolve(body.tables[kBlob].Data(), body.tables[kBlob].size, &body.blob);

    CoreVehicle vehicle;
    vehicle.CacheBody(&body);
    vehicle.InitPartRecords();
    vehicle.SetUpShapes(nullptr);
    FUZZ_CHECK(vehicle.model.partCount <= 20 && vehicle.model.attachmentCount <= 20);
    FUZZ_CHECK(vehicle.shapeSet.Count() <= VehicleShapeSet::kCapacity);
    for (int32_t a = 0; a < 20; ++a) {
        if (!(openMask & (1u << a))) continue;
        vehicle.SetAttachmentMatrix(a, CoreVehicle::AxisRotation(Vec4(0, 1, 0, 0), angle), 0,
                                    (drivenMask >> a) & 1u);
    }
    for (int32_t p = 0; p < 20; ++p) {
        vehicle.GetPart(p)->deformA = deformA;
        vehicle.GetPart(p)->deformB = deformB;
    }
    AttachmentAnimationRequest request{static_cast<int32_t>(animationId & 0x7f), 0.0f, 0.1f, 0.0f, 1.0f, 0,
                                       Mat44::Identity(), Mat44::Identity()};
    vehicle.StartAnimation(request);
    for (int tick = 0; tick < 3; ++tick) {
        vehicle.TickAnimations();
        vehicle.UpdateAttachments();
        vehicle.UpdateDamageZones(true);
        vehicle.BuildPartMatrices();
    }
    FUZZ_CHECK(vehicle.shapeSet.Count() <= VehicleShapeSet::kCapacity);
    uint8_t locked = 0;
    for (int32_t p = 0; p < 20; ++p) vehicle.GetAttachmentOpening(p, static_cast<int32_t>(animationId & 0x7f), &locked);

    const AnchorData& anchors = vehicle.model.anchors;
    FUZZ_CHECK(anchors.Total() <= AnchorData::kMaxAnchors);
    uint32_t counted = 0;
    for (uint32_t g = 0; g < anchors.GroupCount(); ++g) counted += anchors.GroupSize(g);
    FUZZ_CHECK(counted <= anchors.Total());
    for (uint32_t k = 0; k < anchors.Total(); ++k) {
        const AnchorRecord* r = anchors.Record(k);
        FUZZ_CHECK(r != nullptr);
        const Vec4 a = DecodePositionA(*r), b = DecodePositionB(*r), n = DecodeNormalA(*r), m = DecodeNormalB(*r);
        FUZZ_CHECK(std::fabs(a.x) <= 3.0f && std::fabs(b.z) <= 15.0f && std::fabs(n.y) <= 1.0f && std::fabs(m.z) <= 1.0f);
    }
    return 0;
}
