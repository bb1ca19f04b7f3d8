// Model records and "DVO3" override records through VehicleBody::Init, then every accessor with
// fuzzed kinds, keys and indices. The input: a container id (s32), the override record (u32 size
// and its bytes, applied by the handling hook), eight queries of kind, key and index (s32 each),
// then the model record. A second Init over the same image must leave its bytes as they are, and
// every read must stay inside the record and the body.
#include <cmath>
#include <cstring>
#include <vector>

#include "core/Factory.h"
#include "dynamics/HandlingParams.h"
#include "dynamics/VehicleBody.h"
#include "dynamics/VehicleModelData.h"
#include "dynamics/VehicleSoundList.h"
#include "kit/FuzzKit.h"
#include "physics/PhysShape.h"
#include "vehicles/VehicleModelBinding.h"

namespace {

class FuzzSoundList : public VehicleSoundList {
public:
    const uint8_t* FindDescription(int32_t modelCode) override { return modelCode % 7 == 3 ? nullptr : entry; }
    uint8_t entry[kEntrySize] = {};
};

class OverrideHook : public HandlingHook {
public:
    void AdjustHandling(float* block, int32_t) override {
        ApplyHandlingRecord(block, record.empty() ? nullptr : record.data(), record.size());
    }
    std::vector<uint8_t> record;
};

struct Query {
    int32_t kind, key, index;
};

void Touch(const VehicleBodyTable& t, const uint8_t* begin, const uint8_t* end) {
    if (t.data == nullptr || t.size == 0) return;
    volatile uint8_t sink = t.data[0] ^ t.data[t.size - 1];
    (void)sink;
    // Tables of the record lie inside it; the others are the body's own.
    if (t.data >= begin && t.data < end) FUZZ_CHECK(t.data + t.size <= end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    static FuzzSoundList sounds;
    if (ServiceTable::Get(ServiceId::SoundBankLoader) == nullptr) ServiceTable::Set(ServiceId::SoundBankLoader, &sounds);
    FuzzInput input(data, size);
    const int32_t container = static_cast<int32_t>(input.U32() % 70) - 5;
    OverrideHook hook;
    const uint32_t overrideSize = input.U32() % 13000;
    const std::string dvo = input.Bytes(overrideSize);
    hook.record.assign(dvo.begin(), dvo.end());
    Query queries[8];
    for (Query& q : queries) {
        q.kind = static_cast<int32_t>(input.U32());
        q.key = static_cast<int32_t>(input.U32());
        q.index = static_cast<int32_t>(input.U32());
    }
    const std::string rest = input.Rest();
    std::vector<Vec4> words((rest.size() + 15) / 16 + 1);
    uint8_t* record = reinterpret_cast<uint8_t*>(words.data());
    if (!rest.empty()) std::memcpy(record, rest.data(), rest.size());
    const uint32_t recordSize = static_cast<uint32_t>(rest.size());
    const uint8_t* end = record + recordSize;

    VehicleBody body;
    const bool first = body.Init(record, recordSize, &hook, container);
    std::vector<uint8_t> after(record, record + recordSize);
    {
        VehicleBody again;
        const bool second = again.Init(record, recordSize, &hook, container);
        FUZZ_CHECK(recordSize == 0 || std::memcmp(after.data(), record, recordSize) == 0);
        // A hostile image may fail its checks once rewritten; two bodies that both took it agree.
        if (first && second)
            FUZZ_CHECK(again.BoundingRadius() == body.BoundingRadius() || std::isnan(body.BoundingRadius()));
    }

    Touch(body.ModelRecord(), record, end);
    Touch(body.NodeTransformTable(), record, end);
    Touch(body.SecondNodeTable(), record, end);
    Touch(body.EmbeddedBlockA(), record, end);
    Touch(body.EmbeddedBlockB(), record, end);
    Touch(body.VectorTable(), record, end);
    Touch(body.PartGlassTable(), record, end);
    Touch(body.PartAnchorGroups(), record, end);
    Touch(body.ExtraModelData(), record, end);
    for (int32_t k : {1, 2, 8, 31, 5}) Touch(body.NodeList(k), record, end);
    body.RideHeight();
    body.HalfWidth();
    body.StaticCompression();
    body.GetVehicleClass();
    body.VehicleClass();
    body.PointHitScale();
    body.ExtendedBoatRadius();
    body.IsSpecialModel();
    if (VehicleModelData* sound = body.ModelData()) (void)*sound->Place251(), (void)sound->Value284();
    for (const Query& q : queries) {
        body.FindNodeA(q.kind, q.key);
        body.FindNodeB(q.kind, q.key);
        body.FindNodeC(q.kind, q.key);
        VehicleNodeDescription d{};
        body.DescribeNode(q.index, &d);
        body.FindNodeByType(q.kind, q.key, &d, q.index & 7);
        Vec4 at(0, 0, 0, 0);
        body.NodePosition(&at, q.kind, q.key);
        uint16_t handle = 0;
        Mat44 m;
        const PhysShape* shape = nullptr;
        body.NodeTransform(q.kind, q.key, q.index & 7, &handle, &m, &shape);
        Vec4 p;
        body.WheelPoint(&p, q.index, false);
        body.WheelRadius(q.index);
        body.HasWheel(q.index);
        body.WheelBottom(q.index);
        body.WheelBottomCommon(q.index);
        body.MarkerPoint(q.key);
        body.AttachmentPoint(q.index);
        body.PartRecord(q.index);
        body.LightColour(q.key);
        body.LimitWheelDrop(static_cast<float>(q.index));
        const int32_t* list = body.NodeListOfKind(q.kind);
        int32_t pairs = 0;
        while (list[2 * pairs] != -1) {
            FUZZ_CHECK(++pairs < VehicleBody::kListRoom);
        }
        body.OwnerList(q.index);
    }
    FUZZ_CHECK(body.AttachmentCount() <= 4);
    FUZZ_CHECK(body.PartCount() <= 20);
    // The vehicle's own check of the body it would read.
    VehicleModelBinding binding;
    binding.Bind(&body);
    return 0;
}
