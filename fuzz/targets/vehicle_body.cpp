// Model records and "DVO3" override records through VehicleBody::Init, then every accessor with
// fuzzed kinds, keys and indices, then a drive of the model's car, motorbike or boat. The input:
// a mode byte (bit 0: the override comes from the city's vehicle configuration bank, else the
// loader's handling hook applies it; bits 1-7 the controls), a container id (u32), eight
// queries of kind, key and index (u32 each), the model record (u32 size and its bytes), the
// override's length (u16), its place in the bank's record area (u16), then the override's bytes,
// repeated up to that length: a short input makes a record of any size. A second Init over the
// same image must leave its bytes as they are, every read must stay inside the record and the
// body, and an accepted record's vehicle must keep a finite position over 120 ticks.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/Factory.h"
#include "dynamics/BikeDynamics.h"
#include "dynamics/BoatDynamics.h"
#include "dynamics/CarDynamics.h"
#include "dynamics/HandlingParams.h"
#include "dynamics/VehicleBody.h"
#include "dynamics/VehicleModelCodes.h"
#include "dynamics/VehicleModelData.h"
#include "dynamics/VehicleSoundList.h"
#include "kit/FuzzKit.h"
#include "physics/PhysBody.h"
#include "physics/PhysContact.h"
#include "physics/PhysShape.h"
#include "physics/PhysWorld.h"
#include "vehicles/VehicleModelBinding.h"
#include "world/LevelSetup.h"
#include "world/VehicleConfigBank.h"

namespace {

PhysWorld* g_world = nullptr;
FileServices g_services;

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

void FlatGround(const Vec4*, PhysGroundSample* out) {
    out->normal = Vec4(0, 1, 0, 0);
    out->height = 0.0f;
    out->surface = 0;
}

// The bank as the level loads it: every model id finds the record at that place of the area.
void LoadBank(VehicleConfigBank& bank, const std::vector<uint8_t>& record, uint16_t place) {
    std::string file(VehicleConfigBank::kBufferSize, '\0');
    const Bo3Header header = {{'B', 'V', 'O', '3'}, 2, VehicleConfigBank::kIndexTableSize, VehicleConfigBank::kBufferSize,
                              VehicleConfigBank::kIndexTableOffset, VehicleConfigBank::kRecordAreaOffset,
                              VehicleConfigBank::kHighestModelId, 0};
    std::memcpy(file.data(), &header, sizeof header);
    const uint16_t entry = static_cast<uint16_t>(place % VehicleConfigBank::kRecordAreaSize);
    for (uint32_t id = 0; id <= VehicleConfigBank::kHighestModelId; ++id)
        std::memcpy(file.data() + VehicleConfigBank::kIndexTableOffset + 2 * id, &entry, 2);
    const size_t at = VehicleConfigBank::kRecordAreaOffset + entry;
    if (!record.empty()) std::memcpy(file.data() + at, record.data(), std::min(record.size(), file.size() - at));
    ProgramFolder::Get().Write("Configs/Vehicles/BigVO3/nice.BO3", file);
    bank.LoadCityConfig();
}

bool Finite(const Vec4& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The model the game would give the body, driven 120 ticks from just above flat ground.
template <class Model>
void Drive(VehicleBody& body, uint8_t controls) {
    Model model;
    if (!model.InitAt(Vec4(0, 1.5f, 0, 1), Quat::Identity(), &body)) return;
    DriveControls c{{(controls & 3) * 0.5f - 0.5f, ((controls >> 2) & 3) * 0.5f - 0.75f, (controls >> 4) & 1 ? 1.0f : 0.0f, 0, 0},
                    static_cast<uint8_t>((controls >> 5) & 1)};
    for (int tick = 0; tick < 120; ++tick) {
        model.SetControls(c);
        model.Step();
        PhysWorld::Step(g_world, 1.0f / 120.0f);
    }
    Vec4 p;
    model.GetPosition(&p);
    FUZZ_CHECK(Finite(p));
}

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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_world = CreateFuzzPhysWorld();
    PhysWorld::SetGroundCallback(g_world, FlatGround);
    g_services.Start();
    CreateService<LevelSetup>(ServiceId::LevelSetup)->Settings().cityId = 3;
    BeginInput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    static FuzzSoundList sounds;
    if (ServiceTable::Get(ServiceId::SoundBankLoader) == nullptr) ServiceTable::Set(ServiceId::SoundBankLoader, &sounds);
    FuzzInput input(data, size);
    const uint8_t mode = input.Byte();
    const int32_t container = static_cast<int32_t>(input.U32() % 70) - 5;
    Query queries[8];
    for (Query& q : queries) {
        q.kind = static_cast<int32_t>(input.U32());
        q.key = static_cast<int32_t>(input.U32());
        q.index = static_cast<int32_t>(input.U32());
    }
    const std::string recordBytes = input.Bytes(input.U32());
    std::vector<Vec4> words((recordBytes.size() + 15) / 16 + 1);
    uint8_t* record = reinterpret_cast<uint8_t*>(words.data());
    if (!recordBytes.empty()) std::memcpy(record, recordBytes.data(), recordBytes.size());
    const uint32_t recordSize = static_cast<uint32_t>(recordBytes.size());
    const uint8_t* end = record + recordSize;
    const uint16_t overrideSize = input.U16();
    const uint16_t place = input.U16();
    const std::string pattern = input.Rest();
    std::vector<uint8_t> dvo(overrideSize, 0);
    for (size_t i = 0; !pattern.empty() && i < dvo.size(); ++i) dvo[i] = static_cast<uint8_t>(pattern[i % pattern.size()]);
    OverrideHook hook;
    static VehicleConfigBank bank;
    const bool fromBank = (mode & 1) != 0;
    if (fromBank) {
        LoadBank(bank, dvo, place);
        ServiceTable::Set(ServiceId::VehicleConfigBank, &bank);
    } else {
        hook.record = dvo;
    }

    VehicleBody body;
    const bool first = body.Init(record, recordSize, &hook, container);
    if (first) CountAccepted();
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
    ServiceTable::Clear(ServiceId::VehicleConfigBank);
    if (!first) return 0;

    // The geometry alone, on the model code's default handling (an override may set any value).
    VehicleBody plain;
    if (!plain.Init(record, recordSize, nullptr, container)) return 0;
    FUZZ_CHECK(std::isfinite(plain.HalfWidth()) && std::isfinite(plain.BoundingRadius()));
    for (int32_t w = 0; w < 6; ++w) {
        Vec4 p;
        plain.WheelPoint(&p, w, false);
        FUZZ_CHECK(Finite(p));
    }
    switch (plain.DynamicsType()) {
        case kDynamicsCar: Drive<CarDynamics>(plain, mode >> 1); break;
        case kDynamicsMotorbike: Drive<BikeDynamics>(plain, mode >> 1); break;
        case kDynamicsBoat: Drive<BoatDynamics>(plain, mode >> 1); break;
        default: break;
    }
    return 0;
}
