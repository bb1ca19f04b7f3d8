/*
 * Loads a level as a row of file jobs that share one file object, and owns the services the level
 * needs. QueueLevel creates the services, fills the step table and starts step 0; after that each
 * Poll advances the current step and starts the next one when it ends. A mission is one extra step
 * at the end of the table. Unloading is only requested by UnloadStep and is completed by later
 * polls, or by FinishStep where the caller must wait. A job may be destroyed only after its unload
 * has ended, because handlers point into its buffer.
 */
#include "world/LevelLoadSequencer.h"

#include <cstdio>
#include <cstring>

#include "core/ImplementationSwitch.h"
#include "core/MemoryPools.h"
#include "physics/PhysWorld.h"
#include "physics/PhysicsWorldSetup.h"
#include "platform/Debug.h"
#include "world/ContactDispatch.h"
#include "world/LevelServiceFaces.h"
#include "world/LevelSetup.h"
#include "world/MoodSettings.h"
#include "world/ProviderFaces.h"
#include "world/VehicleConfigBank.h"
#include "world/WorldManager.h"

VELKOR_REGISTER_SERVICE(LevelLoadSequencer, CreateOnHeap<LevelLoadSequencer>);

namespace {
using S = ServiceId;

// Read when QueueLevel creates the physics world, so a callback set later takes effect only with
// the next world. Null leaves the world without one from here.
PhysContactCallback g_contactCallback = &HandlePhysicsContact;

// Polls a step may take to finish before its job is destroyed anyway: handlers answer ready
// within a few polls, so reaching this means one never will.
constexpr int kFinishPolls = 100000;

constexpr ServiceId kModelProviders[] = {S::DisplayDevice, S::ModelBank};
constexpr ServiceId kDisplayOnly[] = {S::DisplayDevice};
// Service 30 holds the character models (tag "UPXD"), 21 the skeletons ("UPCB").
constexpr ServiceId kMissionDamProviders[] = {S::DisplayDevice, S::CharacterModelSet, S::SkeletonSet};
constexpr ServiceId kGunsProviders[] = {S::DisplayDevice, S::WorldChunkHandler82};
constexpr ServiceId kMissionProviders[] = {S::MissionChunkHandler};

template <size_t N>
const ServiceId* End(const ServiceId (&ids)[N]) {
    return ids + N;
}

LevelSetup* Level() { return ServiceTable::Get<LevelSetup>(S::LevelSetup); }

const char* PausePageName() {
    const PausePageFace* face = LevelFaces<PausePageFace>::Get(S::StorySequencer);
    RootObject* story = ServiceTable::Get(S::StorySequencer);
    if (face != nullptr && story != nullptr) return face->pausePageName(story);
    return ImplementationSwitch::Current(GetGlobalSwitchId()) == 1 ? "GUI\\RPLYPAUSE" : "GUI\\PAUSE";
}

// The face is returned only if the manager exists too, so callers need to test just the result
// before using both.
const GuiPagesFace* Pages(RootObject** manager) {
    *manager = ServiceTable::Get(S::GuiPageManager);
    const GuiPagesFace* face = LevelFaces<GuiPagesFace>::Get(S::GuiPageManager);
    return *manager != nullptr ? face : nullptr;
}
}  // namespace

void LevelLoadSequencer::SetContactCallback(PhysContactCallback callback) { g_contactCallback = callback; }
PhysContactCallback LevelLoadSequencer::ContactCallback() { return g_contactCallback; }

LevelLoadSequencer::~LevelLoadSequencer() {
    DestroyLevelService(S::AudioRoot, audioRoot_, true);
    UnloadMission();
    // Providers keep references into the jobs' buffers: every step is unloaded before its job goes.
    for (int i = 0; i < stepCount_; ++i) UnloadStep(steps_[i]);
    for (int i = 0; i < stepCount_; ++i) {
        FinishStep(steps_[i]);
        DestroyStepJob(steps_[i]);
    }
    stepCount_ = 0;
    current_ = 0;
    file_.Close();
    fileOwner_ = -1;
    DestroyLevelService(S::HudManager, hud_, true);
    DestroyLevelService(S::VehicleModelTable, modelTable_, false);
    DestroyLevelService(S::WorldManager, worldManager_, false);
    DestroyLevelService(S::AnimatedObjectManager, animatedObjects_, false);
    DestroyLevelService(S::PhysicsWorldSetup, physicsSetup_, false);
    world_ = nullptr;
    DestroyLevelService(S::VehicleConfigBank, configBank_, false);
    // These two sets are providers of a level step, so they must outlive the jobs destroyed above.
    DestroyLevelService(S::CharacterModelSet, characterModels_, false);
    DestroyLevelService(S::SkeletonSet, skeletons_, false);
    DestroyLevelService(S::PersonalityLoader, personalities_, false);
}

// The service enters the table before its init runs, so init code can already find it there. If
// creation fails the slot holds null and null is returned.
RootObject* LevelLoadSequencer::CreateLevelService(ServiceId id, const char* argument, bool init) {
    RootObject* service = ServiceFactory::Create(id);
    ServiceTable::Set(id, service);
    const LevelServiceFace* face = LevelFaces<LevelServiceFace>::Get(id);
    if (init && service != nullptr && face != nullptr && face->init != nullptr) face->init(service, argument);
    return service;
}

// The caller's pointer is cleared through the reference, so a repeated call does nothing, as when
// the destructor follows an UnloadMission.
void LevelLoadSequencer::DestroyLevelService(ServiceId id, RootObject*& service, bool shutdown) {
    if (service == nullptr) return;
    const LevelServiceFace* face = LevelFaces<LevelServiceFace>::Get(id);
    if (shutdown && face != nullptr && face->shutdown != nullptr) face->shutdown(service);
    // A slot taken over by another owner is theirs now, and so is what it held.
    if (ServiceTable::Get(id) == service)
        ServiceTable::Destroy(id);
    else
        platform::DebugPrintf("LevelLoadSequencer: service %d left to the slot's new owner\n", int(id));
    service = nullptr;
}

void LevelLoadSequencer::Prepare() {
    audioRoot_ = CreateLevelService(S::AudioRoot, kAudioData, true);
    personalities_ = CreateLevelService(S::PersonalityLoader, nullptr, true);
    // With current_ at the end of the table, Poll takes its "check all steps" branch and does not
    // try to start anything.
    current_ = stepCount_;
}

// The physics world is created before the world manager, and all services used by the steps exist
// before the first step starts. Any step already in the table, including a lone mission step, also
// makes this return.
void LevelLoadSequencer::QueueLevel() {
    // Once is enough, even when no step could be added.
    if (stepCount_ > 0 || levelQueued_) return;
    levelQueued_ = true;

    configBank_ = CreateLevelService(S::VehicleConfigBank, nullptr, false);
    if (configBank_ != nullptr) static_cast<VehicleConfigBank*>(configBank_)->LoadCityConfig();

    physicsSetup_ = CreateLevelService(S::PhysicsWorldSetup, nullptr, false);
    if (physicsSetup_ != nullptr) {
        auto* setup = static_cast<PhysicsWorldSetup*>(physicsSetup_);
        setup->Create(kPhysicsStep);
        world_ = setup->GetWorld();
        if (world_ != nullptr && g_contactCallback != nullptr) PhysWorld::SetContactCallback(world_, g_contactCallback);
    }

    animatedObjects_ = CreateLevelService(S::AnimatedObjectManager, nullptr, true);
    worldManager_ = CreateLevelService(S::WorldManager, nullptr, false);
    if (worldManager_ != nullptr) static_cast<WorldManager*>(worldManager_)->Init();
    modelTable_ = CreateLevelService(S::VehicleModelTable, nullptr, false);

    AddLevelSteps();

    current_ = 0;
    // Only the first step is started here, as the file can serve one reader at a time. Poll starts
    // the others in table order.
    if (stepCount_ > 0) StartStep(steps_[0]);
    LoadPages();
}

// AddStep copies the name, so one path buffer serves all the calls. If a service is missing the
// name is empty, but the step is still added and the order of the table does not change.
void LevelLoadSequencer::AddLevelSteps() {
    LevelSetup* level = Level();
    char path[LevelSetup::kPathCapacity] = {};
    char name[2 * kNameCapacity] = {};

    AddStep(kModelProviders, End(kModelProviders), true, level ? level->CarGlobalsPath(path) : "");
    AddStep(kModelProviders, End(kModelProviders), true, level ? level->VehiclesPath(path) : "");
    const auto* mood = ServiceTable::Get<MoodSettings>(S::MoodSettings);
    AddStep(kDisplayOnly, End(kDisplayOnly), true, mood ? mood->SkydomeName() : "");
    AddStep(kDisplayOnly, End(kDisplayOnly), true, "sfx\\sfx.pmu");
    std::snprintf(name, sizeof name, "OVERLAYS\\%s.MAP", level ? level->CityName(path) : "");
    AddStep(kDisplayOnly, End(kDisplayOnly), true, name);
    hud_ = CreateLevelService(S::HudManager, nullptr, true);
    AddStep(kDisplayOnly, End(kDisplayOnly), true, "OVERLAYS\\OVERLAYS.GFX");
    // Both sets must exist before the next AddStep, which looks up its providers immediately and
    // leaves out those it cannot find.
    characterModels_ = CreateLevelService(S::CharacterModelSet, nullptr, false);
    skeletons_ = CreateLevelService(S::SkeletonSet, nullptr, false);
    AddStep(kMissionDamProviders, End(kMissionDamProviders), true, level ? level->MissionDamPath(path) : "");
    AddStep(kGunsProviders, End(kGunsProviders), true, kGunsFile);
}

void LevelLoadSequencer::LoadPages() {
    RootObject* manager = nullptr;
    const GuiPagesFace* face = Pages(&manager);
    if (face == nullptr) return;
    face->loadPage(manager, "GUI\\FILMDIRECTOR", kFilmDirectorPage);
    face->loadPage(manager, "GUI\\MUMAIN", kMainMenuPage);
    face->loadPage(manager, PausePageName(), kPausePage);
    face->loadPage(manager, "GUI\\NOCONT", kNoControllerPage);
}

// The jobs stay in the table and are only asked to unload. Poll must be called until it returns
// true before their buffers are free of users.
void LevelLoadSequencer::UnloadLevel() {
    for (int i = 0; i < stepCount_; ++i) UnloadStep(steps_[i]);
    // Nothing may start loading again once the level is being left.
    current_ = stepCount_;
    RootObject* manager = nullptr;
    const GuiPagesFace* face = Pages(&manager);
    if (face == nullptr) return;
    face->unloadPage(manager, kMainMenuPage);
    face->unloadPage(manager, kFilmDirectorPage);
    face->unloadPage(manager, kNoControllerPage);
    face->unloadPage(manager, kPausePage);
}

// True means that nothing is pending, not that everything loaded: a failed step also counts as
// finished, so one bad file does not stall the level. At most one step is started per call. With
// eight steps, the poll that ends step 7 sets current_ to 8 and can already answer true; later
// polls check all steps.
bool LevelLoadSequencer::Poll() {
    bool done;
    if (current_ < stepCount_) {
        done = false;
        if (PollStep(steps_[current_])) {
            ++current_;
            if (current_ >= stepCount_)
                done = true;
            else
                StartStep(steps_[current_]);
        }
    } else {
        done = true;
        for (int i = 0; i < stepCount_; ++i)
            if (!PollStep(steps_[i])) done = false;
    }
    RootObject* manager = nullptr;
    const GuiPagesFace* face = Pages(&manager);
    const bool pagesReady = face == nullptr || face->pagesReady(manager);
    return pagesReady && done;
}

void LevelLoadSequencer::QueueMission() {
    if (missionStep_) {
        platform::DebugOutput("LevelLoadSequencer: a mission step is queued already\n");
        return;
    }
    missionHandler_ = CreateLevelService(S::MissionChunkHandler, nullptr, false);
    LevelSetup* level = Level();
    char path[LevelSetup::kPathCapacity] = {};
    // Must be read before AddStep raises stepCount_. After eight finished level steps both numbers
    // are 8 and this is false; asked after the add it would compare 8 with 9 and the mission would
    // never be started here.
    const bool levelStillLoading = current_ < stepCount_;
    if (!AddStep(kMissionProviders, End(kMissionProviders), true, level ? level->MissionMpcPath(path) : "")) {
        DestroyLevelService(S::MissionChunkHandler, missionHandler_, false);
        return;
    }
    missionStep_ = true;
    // While a level step still loads, the mission step waits its turn: started now it would
    // take the shared file from that step and leave the later level steps unstarted.
    if (levelStillLoading) return;
    current_ = stepCount_ - 1;
    StartStep(steps_[current_]);
}

void LevelLoadSequencer::UnloadMission() {
    if (!missionStep_ || stepCount_ == 0) return;
    // The mission step is always the last one: AddStep appends, and QueueLevel adds nothing once
    // the table has an entry.
    LoadStep& last = steps_[stepCount_ - 1];
    UnloadStep(last);
    Poll();
    // Its handler points into the job's buffer until the unload has finished.
    FinishStep(last);
    DestroyStepJob(last);
    // The slot is reset so that no stale job pointer or state remains, and the lowered count lets
    // the next mission reuse it.
    last = LoadStep{};
    --stepCount_;
    missionStep_ = false;
    current_ = stepCount_;
    DestroyLevelService(S::MissionChunkHandler, missionHandler_, false);
}

// A full table or a failed job creation returns false and leaves the table unchanged. With
// allProviders false the first id in the list is left out.
bool LevelLoadSequencer::AddStep(const ServiceId* first, const ServiceId* end, bool allProviders, const char* name) {
    if (stepCount_ >= kMaxSteps) {
        platform::DebugOutput("LevelLoadSequencer: step table full\n");
        return false;
    }
    RootObject* object = ObjectFactory::Create(ObjectId::ChunkLoadJob);
    if (object == nullptr) return false;
    auto* job = static_cast<ChunkLoadJob*>(object);
    ChunkHandlerProvider* providers[4] = {};
    int count = 0;
    for (const ServiceId* id = allProviders ? first : first + 1; id < end && count < 4; ++id) {
        if (ChunkHandlerProvider* provider = ProviderFaces::Of(*id)) providers[count++] = provider;
    }
    job->Setup(providers, providers + count);
    LoadStep& step = steps_[stepCount_++];
    step = LoadStep{};
    step.job = job;
    const size_t length = name != nullptr ? std::strlen(name) : 0;
    // A name of exactly kNameCapacity characters is refused too, because the terminator needs a
    // place. The memcpy copies none; it relies on the zeroed name from the LoadStep reset. A
    // refused name does not fail here but when the step starts.
    step.nameTooLong = length >= size_t(kNameCapacity);
    if (!step.nameTooLong && length > 0) std::memcpy(step.name, name, length);
    return true;
}

void LevelLoadSequencer::StartStep(LoadStep& step) {
    // The index comes from pointer arithmetic, so step must be an element of steps_ and not a
    // copy.
    const int index = int(&step - steps_);
    if (step.nameTooLong) {
        step.state = kFailed;
        return;
    }
    if (fileOwner_ >= 0 && fileOwner_ != index) {
        // One step reads at a time: the other one's read finishes first.
        platform::DebugPrintf("LevelLoadSequencer: step %d waits for step %d\n", index, fileOwner_);
        // Finishing the other step also closes the shared file and clears fileOwner_, which the
        // Open below depends on.
        FinishStep(steps_[fileOwner_]);
    }
    if (!file_.Open(step.name)) {
        step.state = kFailed;
        return;
    }
    fileOwner_ = index;
    // A null result without a failed job ends the step at once. If the job reports failure, the
    // step goes on as loading, and the next PollStep closes the file and marks it failed.
    if (step.job->Start(&file_, 0, nullptr) == nullptr && !step.job->HasFailed()) {
        file_.Close();
        fileOwner_ = -1;
        step.state = kFailed;
        return;
    }
    step.state = kLoading;
}

// Answers true when the step has nothing left to do, which includes steps never started. Loading
// ends in loaded or failed, unloading ends in idle either way.
bool LevelLoadSequencer::PollStep(LoadStep& step) {
    if (step.state != kLoading && step.state != kUnloading) return true;
    const bool finished = step.job->Poll();
    // A failed read ends the step: the job would stay failed for ever.
    if (!finished && !step.job->HasFailed()) return false;
    if (fileOwner_ == int(&step - steps_)) {
        file_.Close();
        fileOwner_ = -1;
    }
    if (step.job->HasFailed()) {
        step.state = step.state == kLoading ? kFailed : kIdle;
        return true;
    }
    if (step.state == kLoading) {
        // Reached once per load, because the state leaves kLoading right after. UnloadStep sends
        // the matching detach only from kLoaded.
        step.job->NotifyAttach();
        step.state = kLoaded;
    } else {
        step.state = kIdle;
    }
    return true;
}

void LevelLoadSequencer::UnloadStep(LoadStep& step) {
    switch (step.state) {
        case kLoaded:
            step.job->NotifyDetach();
            step.job->Unload();
            step.state = kUnloading;
            break;
        // If the step still owns the file, it keeps it until PollStep sees the job end, so the
        // file is not closed under a running read.
        case kLoading:
            // Handlers given chunks already must let go of them too (they were never activated).
            step.job->Unload();
            step.state = kUnloading;
            break;
        case kUnloading:
            break;
        default:
            step.state = kIdle;
            break;
    }
}

// Blocks the caller. An idle, loaded or failed step returns on the first poll; if the limit is
// reached the state is left as it is and the caller carries on.
void LevelLoadSequencer::FinishStep(LoadStep& step) {
    for (int n = 0; n < kFinishPolls; ++n)
        if (PollStep(step)) return;
    platform::DebugPrintf("LevelLoadSequencer: step \"%s\" never finished\n", step.name);
}

void LevelLoadSequencer::DestroyStepJob(LoadStep& step) {
    // The file is closed before the job that reads from it goes away, and the owner index is freed
    // for the next step.
    if (fileOwner_ == int(&step - steps_)) {
        file_.Close();
        fileOwner_ = -1;
    }
    if (step.job != nullptr) DestroyPooled(static_cast<RootObject*>(step.job));
    step.job = nullptr;
}
