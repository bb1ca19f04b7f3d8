#include "ScriptStandIns.h"

#include <cstring>

#include "core/ChunkFile.h"
#include "session/MissionScriptFaces.h"
#include "session/kit/MissionFileWriter.h"
#include "world/ProviderFaces.h"

namespace testkit {

namespace {

ScriptStandIns* g_scriptStandIns = nullptr;

void ScriptStandInsNote(const std::string& line) {
    if (g_scriptStandIns) g_scriptStandIns->log.push_back(line);
}

// The position in this list is also the index into savedSectionFaces_, so the list, that array and
// the loops over 8 must stay the same length.
constexpr ServiceId kSections[] = {ServiceId::MissionStringTable, ServiceId::MissionWireTable,
                                   ServiceId::NodePropertyReader, ServiceId::MissionCounterTable,
                                   ServiceId::NodeDataSection,    ServiceId::ActorDataSection,
                                   ServiceId::ActorPropertyReader, ServiceId::MissionSoundBanks};
constexpr ServiceId kProviders[] = {ServiceId::WorldChunkHandler71, ServiceId::WorldChunkHandler79,
                                    ServiceId::WorldChunkHandler68};

class SectionStandIn : public RootObject {
public:
    explicit SectionStandIn(int id) : id_(id) { ScriptStandInsNote("create " + std::to_string(id)); }
    ~SectionStandIn() override { ScriptStandInsNote("destroy " + std::to_string(id_)); }
    int id_;
};

// A create function takes no arguments, so the service id is carried in the template parameter,
// giving each id its own function.
template <ServiceId kId>
RootObject* CreateSection() {
    return new SectionStandIn(int(kId));
}

// One face serves all eight sections and tells them apart by the id_ of the service, which must
// therefore have been made by CreateSection. The delivery keeps the data pointer without copying
// the bytes, so they are readable only while the caller's buffer lives.
const MissionSectionFace kSectionFace = {[](RootObject* service, const uint8_t* data, uint32_t size, const char* file) {
    const int id = static_cast<SectionStandIn*>(service)->id_;
    ScriptStandInsNote("data " + std::to_string(id));
    if (g_scriptStandIns) {
        g_scriptStandIns->deliveries.push_back({id, data, size});
        g_scriptStandIns->sources.push_back(file ? file : "(none)");
    }
}};

class SectionHandler : public ChunkHandler {
public:
    explicit SectionHandler(int id) : id_(id) {}
    void Load(ChunkFile& file, int index) override {
        const uint32_t tag = file.GetChunkId(index);
        // The tag's four bytes are logged as text in memory order: on a little-endian machine
        // 0x41424344 reads "DCBA".
        ScriptStandInsNote("load " + std::to_string(id_) + " " + std::string(reinterpret_cast<const char*>(&tag), 4));
        if (g_scriptStandIns) g_scriptStandIns->sources.push_back(file.Name());
    }
    void Unload() override { ScriptStandInsNote("release " + std::to_string(id_)); }
    uint32_t Tag() const override { return 0; }
    int id_;
};

class SectionProvider : public RootObject, public ChunkHandlerProvider {
public:
    explicit SectionProvider(int id) : id_(id) {}
    // The handler is heap-allocated for the caller and has to come back through DestroyHandler,
    // which deletes it.
    ChunkHandler* CreateHandler() override { return new SectionHandler(id_); }
    void DestroyHandler(ChunkHandler* handler) override {
        ScriptStandInsNote("destroyhandler " + std::to_string(id_));
        delete handler;
    }
    void Activate(ChunkHandler*, int argument) override {
        ScriptStandInsNote("activate " + std::to_string(id_) + " " + std::to_string(argument));
    }
    void Deactivate(ChunkHandler*) override { ScriptStandInsNote("deactivate " + std::to_string(id_)); }
    int id_;
};

class StandInEntity : public MissionStreamObject {
public:
    explicit StandInEntity(int classId) : classId_(classId) {}
    ~StandInEntity() override { ScriptStandInsNote("destroy entity " + std::to_string(classId_)); }
    bool LoadFromStream(MissionRecordReader* record, MissionStreamCursor& cursor) override {
        // Classes with no own words leave the cursor untouched. For the others, a cursor at 6
        // aligns to 8, the length word ends at 12, and a length of 8 leaves it at 20. A failed
        // step returns false before "make" is noted.
        uint32_t length = 0;
        // Reads as much as the real class would: nothing, or words from the next multiple of 4.
        if (EmobOwnWordsOfClass(classId_) != 0 && (!cursor.Align(4) || !cursor.Read(&length, 4) || !cursor.Skip(length)))
            return false;
        ScriptStandInsNote("make " + std::to_string(classId_) + (record ? " record " + std::to_string(record->GetSize()) : ""));
        return true;
    }
    int classId_;
};

template <int kClass>
RootObject* ScriptStandInsCreateEntity() {
    return new StandInEntity(kClass);
}

// The pack expands in order, so table[i] creates class 199 + i; the loops over 12 depend on the
// list having no gaps.
template <int... kClasses>
struct ScriptStandInsCreators {
    static constexpr CreateFunction table[] = {&ScriptStandInsCreateEntity<kClasses>...};
};
using ScriptStandInsCreatorTable = ScriptStandInsCreators<199, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210>;

}  // namespace

// Needs a live ScriptStandIns, since the pointer is dereferenced unchecked.
ScriptStandIns& ScriptStandIns::Live() { return *g_scriptStandIns; }

ScriptStandIns::ScriptStandIns() {
    g_scriptStandIns = this;
    borrowed_.Borrow(ServiceId::MissionStringTable, &CreateSection<ServiceId::MissionStringTable>);
    borrowed_.Borrow(ServiceId::MissionWireTable, &CreateSection<ServiceId::MissionWireTable>);
    borrowed_.Borrow(ServiceId::NodePropertyReader, &CreateSection<ServiceId::NodePropertyReader>);
    borrowed_.Borrow(ServiceId::MissionCounterTable, &CreateSection<ServiceId::MissionCounterTable>);
    borrowed_.Borrow(ServiceId::NodeDataSection, &CreateSection<ServiceId::NodeDataSection>);
    borrowed_.Borrow(ServiceId::ActorDataSection, &CreateSection<ServiceId::ActorDataSection>);
    borrowed_.Borrow(ServiceId::ActorPropertyReader, &CreateSection<ServiceId::ActorPropertyReader>);
    borrowed_.Borrow(ServiceId::MissionSoundBanks, &CreateSection<ServiceId::MissionSoundBanks>);
    // The faces are saved in a pass of their own before the next loop overwrites them.
    for (int i = 0; i < 8; ++i) savedSectionFaces_[i] = LevelFaces<MissionSectionFace>::Get(kSections[i]);
    for (ServiceId id : kSections) LevelFaces<MissionSectionFace>::Set(id, &kSectionFace);
    for (int i = 0; i < 3; ++i) {
        savedFaces_[i] = reinterpret_cast<void*>(ProviderFaces::Get(kProviders[i]));
        ProviderFaces::Set(kProviders[i], &ProviderFaceOf<SectionProvider>);
        // The providers are placed directly in the service table, not lent through borrowed_, so
        // the destructor has to delete them itself.
        ServiceTable::Set(kProviders[i], new SectionProvider(int(kProviders[i])));
    }
    for (int i = 0; i < 12; ++i) {
        // The old creator is read before Register replaces it; i = 3, for example, saves and
        // replaces class 202.
        savedClasses_[i] = ObjectFactory::Entry(199 + i).create;
        ObjectFactory::Register(ScriptStandInsCreatorTable::table[i], ObjectId(199 + i));
    }
}

ScriptStandIns::~ScriptStandIns() {
    for (int i = 0; i < 12; ++i) ObjectFactory::Register(savedClasses_[i], ObjectId(199 + i));
    for (int i = 0; i < 3; ++i) {
        delete ServiceTable::Get(kProviders[i]);
        ServiceTable::Clear(kProviders[i]);
        // The face was stored as void* and is cast back to the function type it came from.
        ProviderFaces::Set(kProviders[i], reinterpret_cast<ProviderFace>(savedFaces_[i]));
    }
    for (int i = 0; i < 8; ++i)
        LevelFaces<MissionSectionFace>::Set(kSections[i], static_cast<const MissionSectionFace*>(savedSectionFaces_[i]));
    g_scriptStandIns = nullptr;
}

MissionStreamObject* StandInTemplate::Spawn(ObjectId classId, MissionRecordReader* record,
                                            MissionStreamCursor& cursor) {
    ++spawns;
    ScriptStandInsNote("spawn " + std::to_string(int(classId)));
    auto* object = static_cast<MissionStreamObject*>(ObjectFactory::Create(classId));
    if (object && !object->LoadFromStream(record, cursor)) {
        delete object;
        return nullptr;
    }
    return object;
}

}  // namespace testkit
