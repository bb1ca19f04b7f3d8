// The vehicle-centred script nodes. The input is a mission's "EM__" container holding its "LELD"
// logic; the real script services load it with actors whose entities hand out a moving object,
// a damage reading and a gallery target (no vehicle), the car transporter and target gallery
// services in their slots; node 0 is started, every node is started, stopped and started again,
// and 240 game ticks run with every node drawn each tick. Everything read stays inside the input
// (ASan) and the run frees it all.
#include <cstdlib>
#include <cstring>

#include "core/GameClock.h"
#include "core/ImplementationSwitch.h"
#include "kit/ChunkImage.h"
#include "kit/FuzzKit.h"
#include "kit/MissionFuzzRun.h"
#include "script/CarTransporter.h"
#include "script/MissionSections.h"
#include "script/ScriptNode.h"
#include "script/TargetGallery.h"
#include "session/MissionChunkHandler.h"
#include "session/MissionEntityTemplate.h"
#include "session/MissionRandom.h"
#include "session/MissionRuntime.h"
#include "session/MissionStateStore.h"
#include "session/MissionTimer.h"
#include "session/PropertySource.h"

namespace {

// A moving object standing at a fixed place, turning a little each time it is asked.
class FuzzMover : public PositionedObject {
public:
    void GetPosition(Vec4* out) override { *out = Vec4(x, 0, 0, 1); }
    void GetMatrix(Mat44* out) override {
        *out = Mat44::Identity();
        out->m[3][0] = x;
    }
    float GetHeading() override { return 0.1f * x; }
    float GetScalarState() override { return 0.0f; }
    void GetVelocity(Vec4* out) override { *out = Vec4(x, 0, 0, 0); }
    float GetLength() override { return 4.0f; }
    float GetHeight() override { return 1.0f; }
    float GetWidth() override { return 2.0f; }
    float x = 0.0f;
};

class FuzzEntity : public MissionEntity, public DamageQuery, public AnimatedPropControl {
public:
    bool LoadFromStream(MissionRecordReader*, MissionStreamCursor&) override { return true; }
    void* GetInterface(int32_t kind) override {
        switch (kind) {
        case InterfaceKind::kEntity: return static_cast<MissionEntity*>(this);
        case InterfaceKind::kDamageQuery: return static_cast<DamageQuery*>(this);
        case InterfaceKind::kAnimatedProp: return static_cast<AnimatedPropControl*>(this);
        case InterfaceKind::kPositioned: return static_cast<PositionedObject*>(&mover);
        default: return nullptr;
        }
    }
    float GetDamage() override { return damage; }
    bool IsOn() override { return damage > 0.5f; }
    uintptr_t GetTarget() override { return 3; }
    void Play(float, uint8_t, int32_t) override {}
    bool IsAnimating() override { return false; }
    void Stop() override {}
    float Progress() override { return 0.0f; }
    FuzzMover mover;
    float damage = 0.0f;
};

class FuzzVehicleActor : public MissionEntityTemplate {
public:
    FuzzVehicleActor() : MissionEntityTemplate(0xffffffffu) {}
    MissionStreamObject* Spawn(ObjectId, MissionRecordReader*, MissionStreamCursor&) override { return nullptr; }
    MissionEntityTemplate* Load(PropertySource* reader, uint32_t emobIndex, int64_t) override {
        uint32_t flags = 0;
        reader->GetFlags("pFlags", &flags);
        entity.mover.x = float(emobIndex % 64);
        entity.damage = float(flags & 3u) * 0.5f;
        return this;
    }
    void* GetInterface(int32_t kind) override { return entity.GetInterface(kind); }
    FuzzEntity entity;
};

NodeTable* VehicleNodeTable() { return ServiceTable::Get<NodeTable>(ServiceId::NodeTable); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (int id = 87; id <= 100; ++id) ObjectFactory::Register(&CreateOnHeap<FuzzVehicleActor>, ObjectId(id));
    // The templates' own face; these actors stand for their fuzz entities, not for mission objects.
    SetMissionActorFace(nullptr);
    static MissionActorFace face = *GetMissionActorFace();
    face.bindsObjects = false;
    SetMissionActorFace(&face);
    ImplementationSwitch::Select(GetGlobalSwitchId(), 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    if (size > (1u << 20)) return 0;
    ChunkImage image("EM__", 0, std::string(reinterpret_cast<const char*>(data), size));
    if (!image.Opened()) return 0;
    if (auto* random = CreateService<MissionRandom>(ServiceId::MissionRandom)) random->Init();
    CreateService<CarTransporter>(ServiceId::CarTransporter);
    MissionFuzzRun* run = new MissionFuzzRun(image);
    NodeTable* nodes = VehicleNodeTable();
    FUZZ_CHECK(nodes != nullptr && nodes->Count() <= nodes->Capacity());
    if (ScriptNode* first = nodes->GetAt(0)) first->Start();
    for (uint32_t i = 0; i < nodes->Count(); ++i)
        if (ScriptNode* node = nodes->GetAt(i)) {
            node->Start();
            node->Stop();
            node->Start();
        }
    for (int tick = 0; tick < 240; ++tick) {
        run->Tick();
        if (auto* transporter = ServiceTable::Get<CarTransporter>(ServiceId::CarTransporter))
            if (transporter->IsActive()) transporter->Update();
        for (uint32_t i = 0; i < nodes->Count(); ++i)
            if (ScriptNode* node = nodes->GetAt(i)) node->Draw(nullptr);
        if (auto* gallery = ServiceTable::Get<TargetGallery>(ServiceId::TargetGallery))
            FUZZ_CHECK(gallery->Registered() <= TargetGallery::kCapacity);
    }
    for (uint32_t i = 0; i < nodes->Count(); ++i)
        if (ScriptNode* node = nodes->GetAt(i)) node->Stop();
    delete run;
    ServiceTable::Destroy(ServiceId::CarTransporter);
    ServiceTable::Destroy(ServiceId::MissionRandom);
    return 0;
}
