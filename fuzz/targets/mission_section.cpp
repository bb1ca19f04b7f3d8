// Mission "EM__" sections with the actors bound to their objects. The input is an actor block,
// then a chunk image. The actor block: a count byte (at most 16 actors), then per actor 20 bytes:
// its "LEAD" type code, its "EMOB" index, a mask of absent properties, an actor reference (a
// signed index into the actors) and four property words; a property name picks its word (and
// mask bit) by its characters' sum. Each "EM__" chunk goes through the mission data handler's
// Load, the actors load their properties and bind, the objects are made (through the templates
// or directly: every entity class reads its own layout), every spawned template is activated, asked
// for kinds 0-18 and deactivated, every made object is asked through each interface it has
// (zones tested, cameras made and destroyed, pickups and markers updated and drawn, animated
// props switched without a world), every prop reference is asked for, and Unload frees it all.
// Then each "EM__" chunk is loaded again into a running mission (the real handler, runtime,
// actors and objects, a few ticks): a section the handler refuses makes no actor and no object.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cameras/CameraInterface.h"
#include "core/ChunkFile.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "kit/ChunkImage.h"
#include "kit/FuzzKit.h"
#include "kit/MissionFuzzRun.h"
#include "script/MissionSections.h"
#include "session/CollisionRegistry.h"
#include "session/MissionChunkHandler.h"
#include "session/MissionEffects.h"
#include "session/MissionEntityLists.h"
#include "session/MissionEntityTemplate.h"
#include "session/MissionObjectSet.h"
#include "session/PropertySource.h"
#include "world/SectorRenderSink.h"

namespace {

struct ActorRecord {
    uint8_t type = 0;
    uint8_t emobIndex = 0;
    uint8_t absent = 0;
    int8_t reference = 0;
    uint32_t words[4] = {};
};

class FuzzProperties : public PropertySource {
public:
    FuzzProperties(const ActorRecord& record, const std::vector<MissionEntityTemplate*>& actors)
        : record_(record), actors_(actors) {}
    bool GetEnum(const char* name, uint32_t* out) override { return Word(name, out); }
    bool GetFlags(const char* name, uint32_t* out) override { return Word(name, out); }
    bool GetInt(const char* name, int32_t* out) override { return Copy(name, out); }
    bool GetFloat(const char* name, float* out) override { return Copy(name, out); }
    bool GetBool(const char* name, bool* out) override {
        uint32_t word = 0;
        if (!Word(name, &word)) return false;
        *out = word != 0;
        return true;
    }
    bool GetVector(const char*, float*) override { return false; }
    bool GetString(const char*, const char** out) override {
        *out = nullptr;
        return false;
    }
    bool GetIdPair(const char*, IdPair*) override { return false; }
    bool GetInlineData(const char*, const uint8_t**) override { return false; }
    bool GetTextRef(const char*, TextRef*) override { return false; }
    bool GetBytes8(const char*, uint8_t*) override { return false; }
    bool GetAlignedBlob(const char*, const uint8_t**) override { return false; }
    bool GetActor(const char* name, MissionEntityTemplate** out) override {
        if (Absent(name) || record_.reference < 0) return false;
        MissionEntityTemplate* actor = At(record_.reference);
        if (actor == nullptr) return false;
        *out = actor;
        return true;
    }
    bool GetActorOrNone(const char* name, MissionEntityTemplate** out) override {
        if (Absent(name)) return false;
        *out = record_.reference < 0 ? nullptr : At(record_.reference);
        return true;
    }
    void BeginBlocks() override {}
    bool NextBlock() override { return false; }

private:
    static int Slot(const char* name) {
        unsigned sum = 0;
        for (const char* c = name; *c; ++c) sum += static_cast<unsigned char>(*c);
        return int(sum % 4);
    }
    bool Absent(const char* name) const { return (record_.absent >> Slot(name)) & 1; }
    bool Word(const char* name, uint32_t* out) const {
        if (Absent(name)) return false;
        *out = record_.words[Slot(name)];
        return true;
    }
    template <class T>
    bool Copy(const char* name, T* out) const {
        uint32_t word = 0;
        if (!Word(name, &word)) return false;
        std::memcpy(out, &word, 4);
        return true;
    }
    MissionEntityTemplate* At(int index) const {
        return static_cast<size_t>(index) < actors_.size() ? actors_[size_t(index)] : nullptr;
    }
    const ActorRecord& record_;
    const std::vector<MissionEntityTemplate*>& actors_;
};

std::vector<ActorRecord> ReadActors(FuzzInput& input) {
    std::vector<ActorRecord> records(input.Byte() % 17);
    for (ActorRecord& r : records) {
        r.type = input.Byte();
        r.emobIndex = input.Byte();
        r.absent = input.Byte();
        r.reference = static_cast<int8_t>(input.Byte());
        for (uint32_t& w : r.words) w = input.U32();
    }
    return records;
}

// Every spawned actor brought into play, asked for every kind and taken out again.
void PlayActors(const std::vector<MissionEntityTemplate*>& actors) {
    for (MissionEntityTemplate* actor : actors) {
        if (actor == nullptr) continue;
        MissionEntity* entity = actor->Entity();
        if (entity == nullptr) {
            for (int32_t kind = 0; kind < InterfaceKind::kCount; ++kind) FUZZ_CHECK(actor->GetInterface(kind) == nullptr);
            continue;
        }
        actor->Activate();
        for (int32_t kind = -1; kind <= InterfaceKind::kCount; ++kind) {
            void* answer = actor->GetInterface(kind);
            FUZZ_CHECK(answer == nullptr || answer == entity->GetInterface(kind));
            FUZZ_CHECK(answer == actor->GetInterfaceAgain(kind));
            if (kind == 7 || kind == 11 || kind == 16) FUZZ_CHECK(answer == nullptr);
        }
        if (auto* object = QueryInterface<AiObjectInterface>(actor)) {
            Vec4 position, aim;
            object->GetPosition(&position);
            object->GetAimPosition(&aim, 1);
            FUZZ_CHECK(std::memcmp(&position, &aim, sizeof position) == 0);
        }
        actor->Deactivate();
    }
}

// The script's update lists as the entities join and leave them.
std::vector<MissionListedEntity*> g_listed;
struct ListsStandIn : RootObject {};
ListsStandIn g_lists;
void Join(RootObject*, MissionListedEntity* entity) {
    for (MissionListedEntity* e : g_listed)
        if (e == entity) return;
    g_listed.push_back(entity);
}
void Leave(RootObject*, MissionListedEntity* entity) {
    for (size_t i = 0; i < g_listed.size(); ++i)
        if (g_listed[i] == entity) {
            g_listed.erase(g_listed.begin() + long(i));
            return;
        }
}
const EntityUpdateListsFace kListsFace = {&Join, &Leave, &Join, &Leave};

// Draws go nowhere.
class NoSink : public SectorRenderSink {
public:
    uint32_t SubmitBatch(RenderView*, const InstanceParams*, uint32_t count) override { return count; }
    void SubmitInstance(RenderView*, const InstanceParams& instance) override { FUZZ_CHECK(instance.flags != 0); }
    void SubmitInstanceSimple(RenderView*, const ExtendedInstance&) override {}
    void SubmitSectorInstance(RenderView*, SectorInstance&) override {}
    bool IsVisible(RenderView*, const Vec4*) override { return false; }
    void AddAreaPortal(const Vec4*, uint32_t) override {}
    void SetVisibleAreaMask(uint32_t) override {}
};

// Each made object through every interface it has.
void ExerciseObjects(MissionObjectList* list) {
    const Vec4 probes[] = {Vec4(0.0f, 0.0f, 0.0f, 1.0f), Vec4(3.0f, 1.0f, -2.0f, 1.0f), Vec4(1e30f, -1e30f, 5.0f, 1.0f)};
    for (uint32_t i = 0; i < list->Count(); ++i) {
        auto* entity = static_cast<MissionEntity*>(list->GetAt(i));
        if (auto* zone = QueryInterface<ZoneInterface>(entity)) {
            zone->GetRadius();
            for (const Vec4& p : probes) {
                zone->Contains(p);
                zone->SignedDistance(p);
            }
        }
        if (auto* positioned = QueryInterface<PositionedObject>(entity)) {
            Mat44 m;
            Vec4 v;
            positioned->GetMatrix(&m);
            positioned->GetVelocity(&v);
            positioned->GetHeading();
            positioned->GetWidth();
            positioned->GetLength();
            positioned->GetHeight();
            positioned->GetRadius();
        }
        if (auto* source = QueryInterface<CameraSource>(entity)) {
            for (int k = 0; k < 2; ++k) {
                CameraInterface* camera = k ? source->CreateCameraAgain() : source->CreateCamera();
                if (camera == nullptr) continue;
                camera->Update();
                DestroyPooled(camera);
            }
        }
        if (auto* prop = QueryInterface<AnimatedPropControl>(entity)) {
            FUZZ_CHECK(!prop->IsOn() && !prop->IsAnimating() && prop->Progress() == 0.0f);
            prop->GetTarget();
            prop->Play(1.0f, 0, -1);
            prop->Stop();
        }
        if (auto* clip = QueryInterface<ClipInterface>(entity)) {
            clip->IsActive();
            clip->IsCollected();
        }
        entity->Activate();
        const std::vector<MissionListedEntity*> pass = g_listed;
        for (MissionListedEntity* listed : pass) {
            FUZZ_CHECK(listed->Update() >= 1);
            listed->Draw(nullptr);
        }
        entity->Deactivate();
    }
    FUZZ_CHECK(g_listed.empty());
}

const EntityUpdateListsFace* g_realListsFace = nullptr;

// The section in a running mission, with the script's own update lists in place of the stand-in.
void RunMission(const uint8_t* chunk, uint32_t size) {
    ChunkImage image("EM__", 0, std::string(reinterpret_cast<const char*>(chunk), size));
    if (!image.Opened()) return;
    ServiceTable::Clear(ServiceId::ScriptUpdateLists);
    LevelFaces<EntityUpdateListsFace>::Set(ServiceId::ScriptUpdateLists, g_realListsFace);
    {
        MissionFuzzRun run(image);
        const bool made = ServiceTable::Get(ServiceId::MissionObjectSet) || ServiceTable::Get(ServiceId::ActorDataSection) ||
                          ServiceTable::Get(ServiceId::NodeDataSection);
        auto* actors = ServiceTable::Get<ActorTable>(ServiceId::ActorTable);
        auto* objects = ServiceTable::Get<MissionObjectList>(ServiceId::MissionObjectList);
        if (!made) {
            FUZZ_CHECK(actors == nullptr || actors->Count() == 0);
            FUZZ_CHECK(objects == nullptr || objects->Count() == 0);
        }
        for (int tick = 0; tick < 8; ++tick) run.Tick();
    }
    LevelFaces<EntityUpdateListsFace>::Set(ServiceId::ScriptUpdateLists, &kListsFace);
    ServiceTable::Set(ServiceId::ScriptUpdateLists, &g_lists);
    FUZZ_CHECK(g_listed.empty());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static NoSink sink;
    SetMissionObjectSink(&sink);
    g_realListsFace = LevelFaces<EntityUpdateListsFace>::Get(ServiceId::ScriptUpdateLists);
    LevelFaces<EntityUpdateListsFace>::Set(ServiceId::ScriptUpdateLists, &kListsFace);
    ServiceTable::Set(ServiceId::ScriptUpdateLists, &g_lists);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    if (size > (1u << 20)) return 0;
    FuzzInput input(data, size);
    const std::vector<ActorRecord> records = ReadActors(input);
    const size_t skipped = size - input.Left();
    data += skipped;
    size -= skipped;
    // The mission file's buffer is 64-aligned; the object stream rounds from it.
    auto* image = static_cast<uint8_t*>(std::aligned_alloc(64, (size + 64) / 64 * 64));
    if (size) std::memcpy(image, data, size);
    CollisionRegistry* registry = CollisionRegistry::Create();
    MissionEffects effects;  // without its resource: every handle is 255
    ServiceTable::Set(ServiceId::MissionEffects, &effects);
    ChunkFile file;
    if (file.OpenFromMemory(image, static_cast<uint32_t>(size), true)) {
        for (int i = 0; i < file.GetChunkCount(); ++i) {
            if (file.GetChunkId(i) != MakeTag("EM__")) continue;
            auto* handler = CreateService<MissionChunkHandler>(ServiceId::MissionChunkHandler);
            FUZZ_CHECK(handler != nullptr);
            handler->Load(file, i);
            auto* list = CreateService<MissionObjectList>(ServiceId::MissionObjectList);
            std::vector<std::unique_ptr<MissionEntityTemplate>> owned;
            std::vector<MissionEntityTemplate*> actors;
            for (const ActorRecord& record : records) {
                owned.emplace_back(MissionEntityTemplate::CreateActor(record.type));
                actors.push_back(owned.back().get());
            }
            for (size_t a = 0; a < records.size(); ++a) {
                if (actors[a] == nullptr) continue;
                FuzzProperties reader(records[a], actors);
                FUZZ_CHECK(actors[a]->Load(&reader, records[a].emobIndex, 0) == actors[a]);
            }
            if (auto* set = ServiceTable::Get<MissionObjectSet>(ServiceId::MissionObjectSet)) {
                const uint32_t made = set->CreateObjects();
                FUZZ_CHECK(made <= set->EntryCount() && list->Count() == made);
                PlayActors(actors);
                ExerciseObjects(list);
                set->DestroyObjects();
            }
            owned.clear();
            FUZZ_CHECK(registry->Count() == 0);
            for (uint32_t r = 0; r <= handler->EmprCount() + 1 && r < 4096; ++r) {
                const EmprRecord record = handler->GetEmprRecord(r);
                if (r >= handler->EmprCount()) FUZZ_CHECK(record.words[0] == MissionChunkHandler::kNoProp);
            }
            handler->Unload();
            FUZZ_CHECK(ServiceTable::Get(ServiceId::MissionObjectSet) == nullptr);
            FUZZ_CHECK(handler->GetTextHandle() == -1);
            ServiceTable::Destroy(ServiceId::MissionObjectList);
            ServiceTable::Destroy(ServiceId::MissionChunkHandler);
            RunMission(file.GetChunkData(i), file.GetChunkSize(i));
        }
    }
    file.Reset();
    ServiceTable::Clear(ServiceId::MissionEffects);
    CollisionRegistry::Destroy(&registry);
    std::free(image);
    return 0;
}
