#include "session/kit/ViewKit.h"

#include <algorithm>
#include <cstdio>

#include "core/Factory.h"
#include "session/MissionScriptFaces.h"
#include "input/ActionRecord.h"
#include "input/ActionTarget.h"

namespace viewkit {

namespace {

SessionNeighbours* g_live = nullptr;

struct Named {
    ServiceId id;
    const char* name;
    bool createdBySession;
};
// The order matters: MakeLogged<0>, <1> and <4> pick rows by position, and savedFaces_ is restored
// by the same index. Inserting a row before NodeTable without changing the constructor would give
// a factory the wrong name.
const Named kServices[] = {
    {ServiceId::EffectManager, "EffectManager", true},
    {ServiceId::WorldRoot, "WorldRoot", true},
    {ServiceId::AiDriverManager, "AiDriverManager", false},
    {ServiceId::LevelSoundManager143, "CharacterVoiceManager", false},
    {ServiceId::NodeTable, "NodeTable", true},  // made by the mission runtime
    {ServiceId::HudManager, "HudManager", false},
    {ServiceId::TrafficManager, "TrafficManager", false},
    {ServiceId::PedPopulation, "PedPopulation", false},
    {ServiceId::StreamFocusSet, "StreamFocusSet", false},
    {ServiceId::OverlayTaskList, "OverlayTaskList", false},
    {ServiceId::MissionDisplayList, "MissionDisplayList", false},
    {ServiceId::PursuitSystem, "PursuitSystem", false},
};

LoggedService* L(RootObject* s) { return static_cast<LoggedService*>(s); }
void Note(RootObject* s, const std::string& op) { L(s)->log->Add(L(s)->name + "." + op); }

const SessionServiceFace kFace = {
    [](RootObject* s) { Note(s, "start"); },
    [](RootObject* s) { Note(s, "update"); },
    [](RootObject* s) { Note(s, "stop"); },
    [](RootObject* s, ViewFrameContext*, RenderView*) { Note(s, "draw"); },
    [](RootObject* s, RenderView*) { Note(s, "drawLights"); },
    [](RootObject* s, PlayerControlHook* p) { Note(s, p ? "setPlayer" : "setPlayer null"); },
    [](RootObject* s, int32_t band, float inner, float outer) {
        char text[80];
        // %g drops trailing zeros, so band 1 with 0.5 and 20 on TrafficManager logs
        // "TrafficManager.setBand 1 0.5 20".
        std::snprintf(text, sizeof text, "setBand %d %g %g", band, inner, outer);
        Note(s, text);
    },
    [](RootObject* s, RootObject* radar) { Note(s, radar ? "radar" : "radar null"); },
    [](RootObject* s, const float rgba[4], float seconds, bool keepOthers, bool realTime) {
        char text[80];
        std::snprintf(text, sizeof text, "flash %g %g %g %g %g %d %d", rgba[0], rgba[1], rgba[2], rgba[3], seconds,
                      keepOthers ? 1 : 0, realTime ? 1 : 0);
        Note(s, text);
        if (g_live) g_live->flashes.push_back(keepOthers);
        return true;
    },
};

const HudFace kHud = {
    [](RootObject* hud, int32_t) -> RootObject* { return hud; },
    [](RootObject* radar) {
        L(radar)->blips.clear();
        ++L(radar)->clears;
        Note(radar, "clearRadar");
    },
    [](RootObject* radar, const HudRadarBlip& blip) {
        L(radar)->blips.push_back(blip);
        Note(radar, "blip " + std::to_string(blip.kind));
    },
    [](RootObject* hud, int32_t player, CameraControlContext*) { Note(hud, "panel " + std::to_string(player)); },
    [](RootObject* hud) { Note(hud, "tick"); },
};

const AiDriverLimitsFace kLimits = {[](RootObject* s, int32_t a, int32_t b) {
    Note(s, "setLimits " + std::to_string(a) + " " + std::to_string(b));
}};
const NodeTableFace kNodes = {[](RootObject* s, uint32_t index) { Note(s, "startNode " + std::to_string(index)); }};

template <int Index>
RootObject* MakeLogged() {
    // Factories take no arguments, so the row comes in as a template parameter and the log from
    // g_live, which must be set by then.
    return new LoggedService(kServices[Index].name, &g_live->log);
}
RootObject* MakeGameMode() { return new LoggedService("GameMode", &g_live->log); }

}  // namespace

LoggedService::~LoggedService() { log->Add(name + "~"); }

LoggedCamera::~LoggedCamera() { log->Add(name + "~"); }
void LoggedCamera::Update() { log->Add(name + ".U"); }
void LoggedCamera::GetView(CameraViewRecord* record) {
    record->matrix = matrix;
    record->fieldOfView = fov;
    record->motionBlur = blur;
    record->timeScale = timeScale;
    // A camera without a view holder leaves the record's viewMode as the caller had it.
    if (view.holder) record->viewMode = view;
}

KitPlayerHook::~KitPlayerHook() = default;

void KitPlayerHook::GetMatrix(Mat44* out) {
    *out = Mat44::Identity();
    out->SetRow(3, position);
}

void KitPlayerHook::UpdateControl() { log_->Add("player.UpdateControl"); }

void KitPlayerHook::SetCameraAimProvider(CameraAimProvider* provider) {
    aim = provider;
    ++aimCalls;
}

void KitPlayerHook::RemoveGoneListener(SubjectGoneListener* listener) {
    // Erases each occurrence, so a listener added twice goes in one call; an unknown one changes
    // nothing.
    gone.erase(std::remove(gone.begin(), gone.end(), listener), gone.end());
}

void KitPlayerHook::GoAway() {
    // Walks a copy, since a listener may remove itself from gone while being told, which would
    // invalidate iterators over the live vector.
    const std::vector<SubjectGoneListener*> listeners = gone;
    for (SubjectGoneListener* l : listeners) l->OnSubjectGone();
}

void PostedMessages::OnMessage(const char* command, const char* argument) {
    // A null or empty argument leaves the bare command, with no trailing space for Count to miss.
    lines.push_back(std::string(command) + (argument && *argument ? std::string(" ") + argument : std::string()));
}

int PostedMessages::Count(const std::string& text) const {
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

SessionNeighbours::SessionNeighbours() {
    // Comes first because the factories registered below dereference it when they run.
    g_live = this;
    if (auto* bus = CreateService<MessageBus>(ServiceId::MessageBus)) {
        bus->Init();
        bus->Subscribe(&posted);
    }
    borrowed_.Borrow(ServiceId::EffectManager, &MakeLogged<0>);
    borrowed_.Borrow(ServiceId::WorldRoot, &MakeLogged<1>);
    borrowed_.Borrow(ServiceId::NodeTable, &MakeLogged<4>);
    for (const Named& n : kServices) {
        savedFaces_.push_back(LevelFaces<SessionServiceFace>::Get(n.id));
        LevelFaces<SessionServiceFace>::Set(n.id, &kFace);
        // Rows the session creates get only their face here; the object comes later, when the
        // session runs the borrowed factory.
        if (n.createdBySession) continue;
        ServiceTable::Set(n.id, new LoggedService(n.name, &log));
        placed_.push_back(n.id);
    }
    savedHud_ = LevelFaces<HudFace>::Get(ServiceId::HudManager);
    savedLimits_ = LevelFaces<AiDriverLimitsFace>::Get(ServiceId::AiDriverManager);
    LevelFaces<HudFace>::Set(ServiceId::HudManager, &kHud);
    LevelFaces<AiDriverLimitsFace>::Set(ServiceId::AiDriverManager, &kLimits);
    faces_.Lend<NodeTableFace>(ServiceId::NodeTable, &kNodes);
    savedGameMode_ = ObjectFactory::Entry(static_cast<int>(ObjectId::GameMode)).create;
    ObjectFactory::Register(&MakeGameMode, ObjectId::GameMode);
    savedGameModeFace_ = GameModeFaceSlot();
    SetGameModeFace(&kFace);
    TimeScaleControl::Install(&timeScale);
}

SessionNeighbours::~SessionNeighbours() {
    TimeScaleControl::Install(nullptr);
    // The program's own face goes back: later runs in this process make real game modes.
    SetGameModeFace(savedGameModeFace_);
    ObjectFactory::Register(savedGameMode_, ObjectId::GameMode);
    LevelFaces<HudFace>::Set(ServiceId::HudManager, savedHud_);
    LevelFaces<AiDriverLimitsFace>::Set(ServiceId::AiDriverManager, savedLimits_);
    faces_.Restore();
    for (size_t i = 0; i < savedFaces_.size(); ++i)
        LevelFaces<SessionServiceFace>::Set(kServices[i].id, savedFaces_[i]);
    // Destroyed services still write their "~" lines here: log is a member, so it lives until this
    // body has ended.
    for (ServiceId id : placed_) ServiceTable::Destroy(id);
    for (const Named& n : kServices)
        if (n.createdBySession) ServiceTable::Destroy(n.id);
    borrowed_.Restore();
    ServiceTable::Destroy(ServiceId::MessageBus);
    g_live = nullptr;
}

LoggedService* SessionNeighbours::At(ServiceId id) const { return static_cast<LoggedService*>(ServiceTable::Get(id)); }

SessionNeighbours* Live() { return g_live; }

namespace {

float g_button = 0.0f;
int g_buttonAction = 0;

class ButtonRecord : public ActionRecordInterface {
public:
    float GetValue() const override { return value_; }
    // Latches the value at the poll, so a SetKitButton between polls is not seen until the next
    // Update.
    void Update() override { value_ = g_button; }
    bool IsActive() const override { return value_ > 0.0f; }

private:
    float value_ = 0.0f;
};

class ButtonScheme : public ControlScheme {
public:
    void Bind(ActionTarget* target, int) override { target->AddButton(&record_, g_buttonAction, 1); }

private:
    ButtonRecord record_;
};

}  // namespace

void SetKitButton(float value) { g_button = value; }

// saved_ is filled in the initialiser list, before the body replaces the entry, so the destructor
// can put the original back.
LentButtonScheme::LentButtonScheme(ObjectId id, int action)
    : id_(id), saved_(ObjectFactory::Entry(static_cast<int>(id)).create) {
    g_button = 0.0f;
    g_buttonAction = action;
    ObjectFactory::Register(&CreateOnHeap<ButtonScheme>, id);
}

LentButtonScheme::~LentButtonScheme() {
    ObjectFactory::Register(saved_, id_);
    g_button = 0.0f;
}

}  // namespace viewkit
