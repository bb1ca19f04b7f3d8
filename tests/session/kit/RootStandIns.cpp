#include "session/kit/RootStandIns.h"

#include <iterator>
#include <string>

#include "core/GameClock.h"
#include "session/GameMode.h"
#include "world/LevelServiceFaces.h"

namespace testkit {
namespace {
using S = ServiceId;

std::string Id(ServiceId id) { return std::to_string(int(id)); }

// A stand-in whose destruction is noted with the world root's running flag.
template <ServiceId kId>
class RunningNoted : public RootObject {
public:
    ~RunningNoted() override {
        if (RootStandIns* live = RootStandIns::Live()) live->runningAtDestroy.push_back(WorldRoot::IsRunning());
        ServiceTrace::Note("destroy " + Id(kId));
    }
};

template <ServiceId kId>
RootObject* CreateRunningNoted() {
    ServiceTrace::Note("create " + Id(kId));
    return new RunningNoted<kId>();
}

void NoteUpdate(ServiceId id) {
    if (RootStandIns* live = RootStandIns::Live()) {
        const auto* clock = ServiceTable::Get<GameClock>(S::GameClock);
        // Without a clock -1 is stored, so the list keeps one entry for each update noted while an
        // instance is live.
        live->clockAtUpdate.push_back(clock != nullptr ? clock->Ticks() : -1);
    }
    ServiceTrace::Note("update " + Id(id));
}

// One table per id, in static storage, so the pointers handed to LevelFaces stay valid; the id is
// a template argument because a function without captures could not carry it otherwise.
template <ServiceId kId>
const RootServiceFace kFace = {
    [](RootObject*) { ServiceTrace::Note("init " + Id(kId)); },
    [](RootObject*) { NoteUpdate(kId); },
    [](RootObject*, RenderView*) { ServiceTrace::Note("draw " + Id(kId)); },
};

const TrafficCreateFace kTrafficCreate = {
    [](const TrafficSetup& setup) -> RootObject* {
        // The set-up is copied into the list, so tests can inspect it after the caller's own has
        // gone.
        if (RootStandIns* live = RootStandIns::Live()) live->traffic.push_back(setup);
        ServiceTrace::Note("create " + Id(S::TrafficManager));
        return new RunningNoted<S::TrafficManager>();
    },
};

const AudioRootFace kAudioFace = {
    [](RootObject*) { NoteUpdate(S::AudioRoot); },
    [](RootObject*, const Mat44&, const Vec4&) { ServiceTrace::Note("listener " + Id(S::AudioRoot)); },
};

const LevelServiceFace kAnimationFace = {
    [](RootObject*, const char*) { ServiceTrace::Note("init " + Id(S::AnimationSystem)); },
    nullptr,
};

const PadRecordingPlayersFace kPadsFace = {
    [](RootObject*) { NoteUpdate(S::PadRecordingPlayerList); },
};

// Saving and restoring both walk this list, and faces[i] belongs to kFaced[i]. An id added here
// also needs its own Set call in the constructor.
constexpr ServiceId kFaced[] = {S::ControlUpdateList, S::WeaponManager,  S::PedPopulation, S::CBehaviourManager,
                                S::AiDriverManager,   S::PursuitSystem, S::TrafficManager};

struct Saved {
    const RootServiceFace* faces[std::size(kFaced)] = {};
    const TrafficCreateFace* traffic = nullptr;
    const AudioRootFace* audio = nullptr;
    const LevelServiceFace* animation = nullptr;
    const PadRecordingPlayersFace* pads = nullptr;
} g_saved;

}  // namespace

RootStandIns::RootStandIns(ServiceTrace& trace) {
    s_live = this;
    trace.StandIn<S::ControlUpdateList>();
    trace.StandIn<S::WeaponManager>();
    trace.StandIn<S::PedPopulation>();
    trace.StandIn<S::CBehaviourManager>();
    trace.StandIn<S::AiDriverManager>();
    trace.StandIn<S::ImpactResolver>();
    trace.StandIn<S::AnimationSystem>();
    trace.StandIn<S::PadRecordingPlayerList>();
    // The first destroyed by the shut-down shows whether the root still runs.
    trace.Custom(S::PursuitSystem, &CreateRunningNoted<S::PursuitSystem>);

    // All the old tables are read before the first Set; reading later would save our own tables
    // and restore them at the end.
    for (size_t i = 0; i < std::size(kFaced); ++i) g_saved.faces[i] = LevelFaces<RootServiceFace>::Get(kFaced[i]);
    LevelFaces<RootServiceFace>::Set(S::ControlUpdateList, &kFace<S::ControlUpdateList>);
    LevelFaces<RootServiceFace>::Set(S::WeaponManager, &kFace<S::WeaponManager>);
    LevelFaces<RootServiceFace>::Set(S::PedPopulation, &kFace<S::PedPopulation>);
    LevelFaces<RootServiceFace>::Set(S::CBehaviourManager, &kFace<S::CBehaviourManager>);
    LevelFaces<RootServiceFace>::Set(S::AiDriverManager, &kFace<S::AiDriverManager>);
    LevelFaces<RootServiceFace>::Set(S::PursuitSystem, &kFace<S::PursuitSystem>);
    LevelFaces<RootServiceFace>::Set(S::TrafficManager, &kFace<S::TrafficManager>);
    // The traffic manager has two tables, one for running it and one for creating it, kept apart
    // by face type, so each is saved and replaced separately.
    g_saved.traffic = LevelFaces<TrafficCreateFace>::Get(S::TrafficManager);
    LevelFaces<TrafficCreateFace>::Set(S::TrafficManager, &kTrafficCreate);
    g_saved.audio = LevelFaces<AudioRootFace>::Get(S::AudioRoot);
    LevelFaces<AudioRootFace>::Set(S::AudioRoot, &kAudioFace);
    g_saved.animation = LevelFaces<LevelServiceFace>::Get(S::AnimationSystem);
    LevelFaces<LevelServiceFace>::Set(S::AnimationSystem, &kAnimationFace);
    g_saved.pads = LevelFaces<PadRecordingPlayersFace>::Get(S::PadRecordingPlayerList);
    LevelFaces<PadRecordingPlayersFace>::Set(S::PadRecordingPlayerList, &kPadsFace);
}

RootStandIns::~RootStandIns() {
    // Puts back exactly what was read, including a null where no table was set.
    for (size_t i = 0; i < std::size(kFaced); ++i) LevelFaces<RootServiceFace>::Set(kFaced[i], g_saved.faces[i]);
    LevelFaces<TrafficCreateFace>::Set(S::TrafficManager, g_saved.traffic);
    LevelFaces<AudioRootFace>::Set(S::AudioRoot, g_saved.audio);
    LevelFaces<LevelServiceFace>::Set(S::AnimationSystem, g_saved.animation);
    LevelFaces<PadRecordingPlayersFace>::Set(S::PadRecordingPlayerList, g_saved.pads);
    // Cleared only if it still points here, so a newer instance stays reachable.
    if (s_live == this) s_live = nullptr;
}

}  // namespace testkit
