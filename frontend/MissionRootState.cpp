#include "frontend/MissionRootState.h"

#include <cstring>

#include "audio/AudioRoot.h"
#include "audio/SoundBankArchive.h"
#include "core/Factory.h"
#include "core/GameClock.h"
#include "core/ImplementationSwitch.h"
#include "core/MemoryPools.h"
#include "core/TaskList.h"
#include "platform/Debug.h"
#include "frontend/FrontEndFaces.h"
#include "frontend/GameFlowState.h"
#include "frontend/LoadingState.h"
#include "frontend/OverlayTaskList.h"
#include "input/ReplayBuffer.h"
#include "render/DisplayDevice.h"
#include "render/DisplayManager.h"
#include "session/LevelBootstrap.h"
#include "session/MissionStateStore.h"
#include "session/RumbleEffects.h"
#include "session/StreamFocusSet.h"
#include "vehicles/VehicleManager.h"
#include "world/LevelLoadSequencer.h"
#include "world/LevelSetup.h"
#include "world/StreamScheduler.h"

VELKOR_REGISTER_SERVICE(MissionRootState, CreateOnHeap<MissionRootState>);
VELKOR_REGISTER_SERVICE(LevelLoadState, CreateOnHeap<LevelLoadState>);
VELKOR_REGISTER_SERVICE(MissionLoadState, CreateOnHeap<MissionLoadState>);
VELKOR_REGISTER_SERVICE(LevelUnloadState, CreateOnHeap<LevelUnloadState>);

namespace {

using S = ServiceId;
constexpr ServiceId kMissionRootStateChildren[] = {S::LevelLoadState, S::MissionLoadState, S::GameplayState, S::LevelUnloadState};
// What the scheduler's update answers: 0 a region needed now is missing, 2 idle, 4 unloaded.
constexpr int kStreamMissing = 0;
constexpr int kStreamIdle = 2;
constexpr int kStreamUnloaded = 4;

void SetLoadMode(int mode) {
    if (auto* device = ServiceTable::Get<DisplayDevice>(S::DisplayDevice)) device->SetLoadMode(mode);
}

LevelLoadSequencer* Sequencer() { return ServiceTable::Get<LevelLoadSequencer>(S::LevelLoadSequencer); }

// Without a sequencer there is nothing to wait for.
bool SequencerPoll() {
    LevelLoadSequencer* sequencer = Sequencer();
    return !sequencer || sequencer->Poll();
}

// Without a scheduler nothing streams: idle, and (after a flush) unloaded.
int StreamUpdate(int without) {
    auto* scheduler = ServiceTable::Get<StreamScheduler>(S::StreamScheduler);
    return scheduler ? scheduler->Update() : without;
}

// Busy wait for the level's loads, running the deferred tasks they wait on. A load that never
// ends gives up after a bound, rather than hanging the program's exit.
template <class Done>
void WaitFor(Done done, bool drawFrames = false) {
    constexpr int kLimit = 1000000;
    for (int n = 0; n < kLimit; ++n) {
        if (done()) return;
        if (auto* tasks = ServiceTable::Get<TaskList>(S::TaskList)) tasks->Run();
        // Render packages leave their containers only once the frames that drew them are done.
        if (drawFrames)
            if (auto* display = ServiceTable::Get<DisplayManager>(S::DisplayManager)) display->PresentAll();
    }
    platform::DebugPrintf("velkor: the level did not unload before the exit\n");
}

void StopAllSounds() {
    if (auto* audio = ServiceTable::Get<AudioRoot>(S::AudioRoot)) audio->StopAll();
}

}  // namespace

MissionRootState* MissionRootState::Live() { return ServiceTable::Get<MissionRootState>(S::MissionRootState); }

MissionRootState::~MissionRootState() {
    if (m_subscribed)
        if (auto* bus = ServiceTable::Get<MessageBus>(S::MessageBus)) bus->Unsubscribe(this);
}

void MissionRootState::OnEnter() {
    for (ServiceId id : kMissionRootStateChildren)
        if (ServiceFactory::Entry(static_cast<int>(id)).create) CreateState(id);
    if (auto* rumble = CreateService<RumbleEffects>(S::RumbleEffects)) rumble->Init();
    if (auto* overlays = CreateService<OverlayTaskList>(S::OverlayTaskList)) overlays->Init();
    m_restartRequested = false;
    CreateService<RootObject>(S::PlayMovieListener);
    m_bootstrap = static_cast<LevelBootstrap*>(ServiceFactory::Create(S::LevelBootstrap));
    if (m_bootstrap) m_bootstrap->Start(nullptr);
    if (auto* bus = ServiceTable::Get<MessageBus>(S::MessageBus)) m_subscribed = bus->Subscribe(this);
    m_machine.EnterFirst();
}

void MissionRootState::OnMessage(const char* command, const char*) {
    if (std::strcmp(command, "restart") == 0 || std::strcmp(command, "replay") == 0 || std::strcmp(command, "fd") == 0) {
        m_playMode = command[0] == 'r' ? (command[2] == 's' ? 0 : 1) : 2;
        m_restartRequested = true;
    } else if (std::strcmp(command, "frontend") == 0) {
        SetNext(S::LevelUnloadState);
    } else {
        return;
    }
    StopAllSounds();
}

bool MissionRootState::CheckTransition() {
    if (!m_restartRequested) return m_machine.Step();
    m_restartRequested = false;
    SetNext(S::LevelLoadState);
    m_machine.Step();
    ImplementationSwitch::Select(GetGlobalSwitchId(), static_cast<std::uint32_t>(m_playMode));
    return true;
}

void MissionRootState::OnLeave() {
    m_machine.Detach();
    if (m_subscribed)
        if (auto* bus = ServiceTable::Get<MessageBus>(S::MessageBus)) bus->Unsubscribe(this);
    m_subscribed = false;
    if (IsShuttingDown()) {
        // The program ends while a level is loaded: unload it now, before the services it needs go.
        if (auto* unload = ServiceTable::Get<LevelUnloadState>(S::LevelUnloadState)) {
            WaitFor([unload] { return unload->IsLoadIdle(); });
            // No frame is drawn any more: render packages must leave at once, as in the unload state.
            SetLoadMode(3);
            unload->BeginUnload();
            WaitFor([unload] { return unload->IsUnloaded(); }, true);
            SetLoadMode(0);
        }
    }
    if (m_bootstrap) DestroyPooled(static_cast<RootObject*>(m_bootstrap));
    m_bootstrap = nullptr;
    for (ServiceId id : {S::VehicleManager, S::PlayMovieListener, S::OverlayTaskList, S::RumbleEffects})
        ServiceTable::Destroy(id);
    for (int i = m_machine.ChildCount() - 1; i >= 0; --i) DestroyState(m_machine.ChildAt(i));
    // The level's close ended synchronous unloading; the pages and overlays that go after the
    // mission at the program's exit wait on their packages with no frame drawn.
    if (IsShuttingDown()) SetLoadMode(3);
}

void LevelLoadState::OnEnter() {
    m_queueOnUpdate = true;
    SetLoadMode(2);
    frontend_faces::Call(S::Application, &FocusPauseFace::clear);
    frontend_faces::LoadingScreenShow();
}

void LevelLoadState::Update() {
    if (m_queueOnUpdate) {
        if (LevelLoadSequencer* sequencer = Sequencer()) sequencer->QueueLevel();
        m_queueOnUpdate = false;
    }
    if (StreamUpdate(kStreamIdle) == kStreamMissing) return;
    if (SequencerPoll()) GetOwner()->NextInList();
}

void LevelLoadState::OnLeave() {
    frontend_faces::Call(S::Application, &FocusPauseFace::enable);
    SetLoadMode(0);
}

void MissionLoadState::OnEnter() {
    frontend_faces::Call(S::GameOptions, &GameOptionsFace::clearDefaultCamera);
    auto* level = ServiceTable::Get<LevelSetup>(S::LevelSetup);
    if (level) {
        if (auto* focus = ServiceTable::Get<StreamFocusSet>(S::StreamFocusSet)) {
            Vec4 start(0.0f, 0.0f, 0.0f, 1.0f);
            level->StartPosition(&start);
            focus->SetFixedPoint(start);
        }
        const int32_t mission = level->MissionNumber();
        // The loaded data belongs to a base mission, compared with the mission number: a later
        // part of a story mission queues its data again on every restart.
        if (mission != m_loadedBaseMission) {
            LevelLoadSequencer* sequencer = Sequencer();
            if (m_missionDataLoaded) {
                if (sequencer) {
                    sequencer->UnloadMission();
                    sequencer->Poll();
                }
            } else if (auto* banks = ServiceTable::Get<SoundBankArchive>(S::SoundBankArchive)) {
                banks->Update();
            }
            if (sequencer) sequencer->QueueMission();
            m_loadedBaseMission = LevelSetup::BaseMission(mission);
            m_missionDataLoaded = true;
        }
    }
    if (auto* clock = ServiceTable::Get<GameClock>(S::GameClock)) clock->Reset();
    // Each load makes the vehicle manager afresh; the one of an earlier load goes first.
    ServiceTable::Destroy(S::VehicleManager);
    if (auto* vehicles = CreateService<VehicleManager>(S::VehicleManager)) vehicles->LevelInit();
    auto* store = ServiceTable::Get<MissionStateStore>(S::MissionStateStore);
    if (store) store->Clear();
    if (auto* replay = ServiceTable::Get<ReplayBuffer>(S::ReplayBuffer)) {
        uint32_t size = 0;
        const uint8_t* setup = replay->GetSetupSection(&size);
        if (store && setup && size > 0) {
            store->Clear();
            store->LoadBlock(setup, size);
        }
    }
}

void MissionLoadState::Update() {
    if (SequencerPoll() && StreamUpdate(kStreamIdle) == kStreamIdle) GetOwner()->NextInList();
}

void MissionLoadState::OnLeave() {
    if (auto* audio = ServiceTable::Get<AudioRoot>(S::AudioRoot)) audio->CommitBanks();
}

void LevelUnloadState::OnEnter() {
    SetLoadMode(3);
    BeginUnload();
}

void LevelUnloadState::BeginUnload() {
    ServiceTable::Destroy(S::StreamFocusSet);
    if (LevelLoadSequencer* sequencer = Sequencer()) {
        sequencer->UnloadMission();
        sequencer->UnloadLevel();
    }
    if (auto* scheduler = ServiceTable::Get<StreamScheduler>(S::StreamScheduler)) scheduler->Flush();
}

bool LevelUnloadState::IsLoadIdle() { return SequencerPoll() && StreamUpdate(kStreamIdle) == kStreamIdle; }

bool LevelUnloadState::IsUnloaded() { return StreamUpdate(kStreamUnloaded) == kStreamUnloaded && SequencerPoll(); }

void LevelUnloadState::Update() {
    if (!IsUnloaded()) return;
    SetLoadMode(0);
    if (GameFlowState* flow = GameFlowState::Live()) flow->ResetNext();
}
