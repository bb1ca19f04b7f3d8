// The set pieces. The input is a mission's "EM__" container holding its "LELD" logic and,
// optionally, its "EMPR" prop records; a real mission runtime creates the actors (plain stand-ins)
// and the nodes, which read their properties. Every set-piece node (cargo, boat lift, gate course,
// cut-out, container crane, train) is started, run for 240 game ticks with a stand-in world behind
// the set-piece ports (a vehicle, a player, cones, rail segments, animated props), stopped, and
// destroyed with the run. Reads stay inside the input (ASan), the run ends, everything is freed.
#include <cstdlib>
#include <cstring>

#include "core/GameClock.h"
#include "kit/ChunkImage.h"
#include "kit/FuzzKit.h"
#include "kit/MissionFuzzRun.h"
#include "script/MissionSections.h"
#include "script/ScriptNode.h"
#include "script/SetPiecePorts.h"
#include "session/ContactListenerSet.h"
#include "session/MissionChunkHandler.h"
#include "session/MissionRuntime.h"
#include "session/MissionStateStore.h"
#include "session/MissionTickLists.h"
#include "session/MissionTimer.h"
#include "session/PropertySource.h"

namespace {

class SetPieceFuzzActor : public RootObject {
public:
    int64_t id = 0;
};

const MissionActorFace kSetPieceActorFace = {
    [](RootObject* object) {
        return reinterpret_cast<MissionEntityTemplate*>(static_cast<SetPieceFuzzActor*>(object));
    },
    [](MissionEntityTemplate* actor) { return static_cast<RootObject*>(reinterpret_cast<SetPieceFuzzActor*>(actor)); },
    [](MissionEntityTemplate* actor, PropertySource*, uint32_t, int64_t id) {
        reinterpret_cast<SetPieceFuzzActor*>(actor)->id = id;
    },
    [](MissionEntityTemplate* actor) { return reinterpret_cast<SetPieceFuzzActor*>(actor)->id; },
};

// A world that answers: every actor stands at the origin, is a zone the player is outside of
// and a half-open animated prop; one vehicle, one player near it, cones everywhere, rail
// segments of 300, voices handed out.
class SetPieceFuzzWorld : public SetPiecePorts {
public:
    struct Vehicle {
        Mat44 matrix = Mat44::Identity();
    };
    Vehicle vehicle;
    uint32_t voices = 0;
    SetPieceVehicle* Handle() { return reinterpret_cast<SetPieceVehicle*>(&vehicle); }

    bool ActorMatrix(MissionEntityTemplate* actor, Mat44* out) override {
        if (!actor) return false;
        *out = Mat44::Identity();
        return true;
    }
    bool ActorPosition(MissionEntityTemplate* actor, Vec4* out) override {
        if (!actor) return false;
        *out = Vec4(0, 0, 0, 1);
        return true;
    }
    int32_t ZoneContains(MissionEntityTemplate* actor, const Vec4&) override { return actor ? 0 : -1; }
    SetPieceVehicle* ActorVehicle(MissionEntityTemplate* actor) override { return actor ? Handle() : nullptr; }
    float AnimationProgress(MissionEntityTemplate* actor) override { return actor ? 0.5f : 0.0f; }
    bool PlayerPosition(Vec4* out) override {
        *out = Vec4(1, 0, 1, 1);
        return true;
    }
    SetPieceVehicle* PlayerVehicle() override { return Handle(); }
    bool PlayerFocus(Vec4* out) override { return PlayerPosition(out); }
    bool HasPlayerCharacter() override { return true; }
    bool CharacterTransform(Mat44* out) override {
        *out = Mat44::Identity();
        return true;
    }
    bool CraneActionActive(int32_t action) override { return action == 56 + int32_t(voices % 4); }
    bool VehicleMatrix(SetPieceVehicle* v, Mat44* out) override {
        if (!v) return false;
        *out = reinterpret_cast<Vehicle*>(v)->matrix;
        return true;
    }
    SetPieceVehicle* CreateVehicle(int32_t, const Vec4&, float) override { return Handle(); }
    int32_t FindNearby(const Vec4&, SetPieceVehicle** out, int32_t max) override {
        if (max < 1) return 0;
        out[0] = Handle();
        return 1;
    }
    float PathLength(int32_t) override { return 300.0f; }
    bool PathPositionAt(int32_t, float t, Vec4* out) override {
        *out = Vec4(0, 0, 300.0f * t, 1);
        return true;
    }
    uint32_t FindCone(const Vec4&, float) override { return 1; }
    SetPieceVoice StartSound(int32_t, int32_t, float, float, const Vec4&, const Vec4&) override { return ++voices; }
    int32_t ModelSeats(int32_t, Vec4* out, int32_t max) override {
        for (int32_t i = 0; i < max; ++i) out[i] = Vec4(float(i % 2), 0, float(i) - 6.0f, 1);
        return max;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (int id = 87; id <= 100; ++id) ObjectFactory::Register(&CreateOnHeap<SetPieceFuzzActor>, ObjectId(id));
    SetMissionActorFace(&kSetPieceActorFace);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    if (size > (1u << 20)) return 0;
    ChunkImage image("EM__", 0, std::string(reinterpret_cast<const char*>(data), size));
    if (!image.Opened()) return 0;
    SetPieceFuzzWorld world;
    SetPiecePorts* saved = InstallSetPieces(&world);
    CreateService<ContactListenerSet>(ServiceId::ContactListenerSet);
    MissionFuzzRun* run = new MissionFuzzRun(image);
    NodeTable* nodes = ServiceTable::Get<NodeTable>(ServiceId::NodeTable);
    FUZZ_CHECK(nodes != nullptr);
    const uint32_t count = nodes->Count();
    for (uint32_t i = 0; i < count; ++i)
        if (ScriptNode* node = nodes->GetAt(i)) {
            node->Start();
            node->Start();
        }
    for (int tick = 0; tick < 240; ++tick) {
        run->Tick();
        if (auto* lists = ServiceTable::Get<MissionTickLists>(ServiceId::MissionTickLists))
            FUZZ_CHECK(lists->TickCount() <= MissionTickLists::kCapacity);
        for (uint32_t i = 0; i < count; ++i)
            if (ScriptNode* node = nodes->GetAt(i)) node->Draw(nullptr);
    }
    for (uint32_t i = 0; i < count; ++i)
        if (ScriptNode* node = nodes->GetAt(i)) node->Stop();
    run->EndRuntime();
    FUZZ_CHECK(ServiceTable::Get(ServiceId::NodeTable) == nullptr);
    delete run;
    ServiceTable::Destroy(ServiceId::ContactListenerSet);
    InstallSetPieces(saved);
    return 0;
}
