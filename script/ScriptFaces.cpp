// The faces through which the session (a layer below) reaches the script services, registered
// by ServiceFactory id at static initialisation.
#include "script/MissionSections.h"
#include "script/PropertyReader.h"
#include "script/ScriptNode.h"
#include "session/MissionChunkHandler.h"
#include "session/MissionScriptFaces.h"

namespace {

// Each T gets its own face whose captureless lambda turns into a plain function pointer, so no
// state is held and the service comes in as an argument. The cast is unchecked: T must be the
// class that lives under the id the face is registered for.
template <class T>
constexpr MissionSectionFace kInitFace = {
    [](RootObject* service, const uint8_t* data, uint32_t size, const char* file) {
        static_cast<T*>(service)->Init(data, size, file);
    }};

// Sound banks take their section through Load instead of Init, so the template above does not fit
// them.
constexpr MissionSectionFace kSoundBanksFace = {[](RootObject* service, const uint8_t* data, uint32_t size, const char* file) {
    static_cast<MissionSoundBanks*>(service)->Load(data, size, file);
}};

// Needs no service object, only T's static check. Where T overloads Fault, as PropertyReader does,
// the type of the face's member picks the overload.
template <class T>
constexpr MissionSectionCheckFace kCheckFace = {&T::Fault};

constexpr MissionLogicCheckFace kLogicCheckFace = {&LogicTablesFault};

// The cast goes down to PropertyReader, since static_cast cannot cross from RootObject to the
// sibling base PropertySource.
constexpr PropertyReaderFace kReaderFace = {[](RootObject* reader) { static_cast<PropertyReader*>(reader)->BeginBlocks(); }};

// The members are filled by position and both have the same signature, so swapping the two lambdas
// would still compile.
constexpr DataSectionFace kNodeSectionFace = {
    [](RootObject* section) { static_cast<NodeDataSection*>(section)->CreateNodes(); },
    [](RootObject* section) { static_cast<NodeDataSection*>(section)->LoadNodeProperties(); }};

constexpr DataSectionFace kActorSectionFace = {
    [](RootObject* section) { static_cast<ActorDataSection*>(section)->CreateActors(); },
    [](RootObject* section) { static_cast<ActorDataSection*>(section)->LoadActorProperties(); }};

constexpr SignalQueueFace kQueueFace = {[](RootObject* queue) { static_cast<ScriptSignalQueue*>(queue)->Flush(); }};

constexpr ScheduledListFace kScheduledFace = {
    [](RootObject* list) { static_cast<ScheduledUpdateList*>(list)->Tick(); },
    [](RootObject* list) { static_cast<ScheduledUpdateList*>(list)->EraseAll(); }};

// A null from GetAt starts nothing; a node that is already running is left to its own Start, which
// in the base ignores the call.
constexpr NodeTableFace kNodeTableFace = {[](RootObject* table, uint32_t index) {
    if (ScriptNode* node = static_cast<NodeTable*>(table)->GetAt(index)) node->Start();
}};

constexpr ScriptUpdateListsFace kUpdateListsFace = {
    [](RootObject* lists) { static_cast<ScriptUpdateLists*>(lists)->Reset(); },
    [](RootObject* lists) { static_cast<ScriptUpdateLists*>(lists)->UpdateAll(); },
    [](RootObject* lists, RenderView* view) { static_cast<ScriptUpdateLists*>(lists)->DrawAll(view); }};

// Faces are filed by face type and service id together, so one id can carry several:
// NodePropertyReader has an init, a check and a reader face. The face objects are constants,
// complete before this runs.
bool RegisterFaces() {
    LevelFaces<MissionSectionFace>::Set(ServiceId::MissionStringTable, &kInitFace<MissionStringTable>);
    LevelFaces<MissionSectionFace>::Set(ServiceId::MissionWireTable, &kInitFace<MissionWireTable>);
    LevelFaces<MissionSectionFace>::Set(ServiceId::MissionCounterTable, &kInitFace<MissionCounterTable>);
    LevelFaces<MissionSectionFace>::Set(ServiceId::NodePropertyReader, &kInitFace<PropertyReader>);
    LevelFaces<MissionSectionFace>::Set(ServiceId::ActorPropertyReader, &kInitFace<PropertyReader>);
    LevelFaces<MissionSectionFace>::Set(ServiceId::NodeDataSection, &kInitFace<NodeDataSection>);
    LevelFaces<MissionSectionFace>::Set(ServiceId::ActorDataSection, &kInitFace<ActorDataSection>);
    LevelFaces<MissionSectionFace>::Set(ServiceId::MissionSoundBanks, &kSoundBanksFace);
    // The ids here are the same eight that received an init face above, so a section that can be
    // read can also be checked.
    LevelFaces<MissionSectionCheckFace>::Set(ServiceId::MissionStringTable, &kCheckFace<MissionStringTable>);
    LevelFaces<MissionSectionCheckFace>::Set(ServiceId::MissionWireTable, &kCheckFace<MissionWireTable>);
    LevelFaces<MissionSectionCheckFace>::Set(ServiceId::MissionCounterTable, &kCheckFace<MissionCounterTable>);
    LevelFaces<MissionSectionCheckFace>::Set(ServiceId::NodePropertyReader, &kCheckFace<PropertyReader>);
    LevelFaces<MissionSectionCheckFace>::Set(ServiceId::ActorPropertyReader, &kCheckFace<PropertyReader>);
    LevelFaces<MissionSectionCheckFace>::Set(ServiceId::NodeDataSection, &kCheckFace<NodeDataSection>);
    LevelFaces<MissionSectionCheckFace>::Set(ServiceId::ActorDataSection, &kCheckFace<ActorDataSection>);
    LevelFaces<MissionSectionCheckFace>::Set(ServiceId::MissionSoundBanks, &kCheckFace<MissionSoundBanks>);
    LevelFaces<MissionLogicCheckFace>::Set(ServiceId::NodeTable, &kLogicCheckFace);
    LevelFaces<PropertyReaderFace>::Set(ServiceId::NodePropertyReader, &kReaderFace);
    LevelFaces<PropertyReaderFace>::Set(ServiceId::ActorPropertyReader, &kReaderFace);
    LevelFaces<DataSectionFace>::Set(ServiceId::NodeDataSection, &kNodeSectionFace);
    LevelFaces<DataSectionFace>::Set(ServiceId::ActorDataSection, &kActorSectionFace);
    LevelFaces<SignalQueueFace>::Set(ServiceId::ScriptSignalQueue, &kQueueFace);
    LevelFaces<ScheduledListFace>::Set(ServiceId::ScriptService41, &kScheduledFace);
    LevelFaces<NodeTableFace>::Set(ServiceId::NodeTable, &kNodeTableFace);
    LevelFaces<ScriptUpdateListsFace>::Set(ServiceId::ScriptUpdateLists, &kUpdateListsFace);
    return true;
}

// Exists for its initialiser alone. The order of static initialisation between source files is not
// fixed, so another file's static initialiser must not count on finding these faces.
[[maybe_unused]] const bool g_facesRegistered = RegisterFaces();

}  // namespace
