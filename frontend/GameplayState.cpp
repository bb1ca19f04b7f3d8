/*
 * Runs a mission in play as a host state whose child states take turns. TimeScaleState turns the
 * speed into whole simulation steps of the play session and polls the stream scheduler before each
 * one. A result of 0 makes it give way, and StallState polls the same scheduler until it may call
 * ResetNext. EndCheckState picks between NextPartState and the in-game menu, and NextPartState
 * looks up the following mission in a table and either restarts or unloads the level. Services are
 * looked up where they are needed and most may be absent, so the code tests the pointers it gets.
 */
#include "frontend/GameplayState.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/AudioRoot.h"
#include "audio/MusicStream.h"
#include "audio/SoundEngine.h"
#include "core/Factory.h"
#include "core/ForwardingProxy.h"
#include "core/GameClock.h"
#include "core/ImplementationSwitch.h"
#include "core/MemoryPools.h"
#include "frontend/FrontEndFaces.h"
#include "frontend/MissionRootState.h"
#include "frontend/OverlayTaskList.h"
#include "frontend/PlaySessions.h"
#include "frontend/StorySequencer.h"
#include "input/InputStream.h"
#include "input/ReplayBuffer.h"
#include "render/DisplayDevice.h"
#include "world/LevelSetup.h"
#include "world/StreamScheduler.h"

VELKOR_REGISTER_SERVICE(GameplayState, CreateOnHeap<GameplayState>);
VELKOR_REGISTER_SERVICE(TimeScaleState, CreateOnHeap<TimeScaleState>);
VELKOR_REGISTER_SERVICE(StallState, CreateOnHeap<StallState>);
VELKOR_REGISTER_SERVICE(EndCheckState, CreateOnHeap<EndCheckState>);
VELKOR_REGISTER_SERVICE(NextPartState, CreateOnHeap<NextPartState>);

namespace {

using S = ServiceId;
// Created in this order and destroyed from last to first. TimeScaleState moves on with NextInList
// instead of naming a state, so look at that call before reordering.
constexpr ServiceId kChildren[] = {S::TimeScaleState, S::StallState, S::EndCheckState, S::InGameMenuState,
                                   S::NextPartState};

PlaySessionHost* Session() { return ServiceTable::Get<PlaySessionHost>(S::PlaySession); }

// 0: a region needed now is not loaded. Without a scheduler nothing is missing.
int GameplayStateStreamUpdate() {
    auto* scheduler = ServiceTable::Get<StreamScheduler>(S::StreamScheduler);
    // Both callers only compare the result with 0, so the 2 simply means go on.
    return scheduler ? scheduler->Update() : 2;
}

void Forward(const char* line) {
    if (auto* proxy = ServiceTable::Get<ForwardingProxy>(S::ForwardingProxy)) proxy->Forward(line);
}

int32_t CurrentMission() {
    auto* level = ServiceTable::Get<LevelSetup>(S::LevelSetup);
    // -1 matches no entry of kNextParts, so without a level there is no next part either.
    return level ? level->MissionNumber() : -1;
}

struct NextPartEntry {
    int32_t mission;
    int32_t next;
};
// Entries chain: 8 leads to 113 and 113 to 114, which has no entry and so ends the chain. NextPart
// scans from the front, so a mission listed twice would use its first entry.
constexpr NextPartEntry kNextParts[] = {
    {1, 101},   {2, 103},   {3, 105},   {4, 106},   {5, 108},   {6, 110},   {7, 112},   {8, 113},   {9, 116},
    {10, 118},  {11, 130},  {13, 134},  {14, 150},  {15, 136},  {16, 149},  {17, 140},  {18, 141},  {19, 143},
    {21, 146},  {22, 160},  {24, 180},  {25, 168},  {27, 171},  {28, 173},  {30, 176},  {31, 177},  {101, 102},
    {106, 107}, {108, 121}, {110, 111}, {112, 122}, {113, 114}, {116, 117}, {118, 120}, {121, 109}, {130, 131},
    {137, 138}, {140, 151}, {141, 142}, {143, 144}, {146, 147}, {147, 148}, {149, 139}, {150, 135}, {151, 152},
    {160, 162}, {162, 161}, {164, 165}, {168, 181}, {171, 172}, {173, 174}, {177, 178}, {180, 164}};
// Kept by hand beside kNextParts: 115 is listed although no entry leads to it. None of these
// numbers has an entry of its own there, so HasNextPart and IsFinalPart are not both true for one
// mission; keep it so when editing either table.
constexpr int32_t kFinalParts[] = {102, 103, 105, 107, 109, 111, 114, 115, 117, 120, 122, 131, 134, 135,
                                   136, 138, 139, 142, 144, 148, 152, 161, 165, 172, 174, 176, 178, 181};
// Its next part ends the story: the level unloads instead of restarting.
constexpr int32_t kLastStoryPart = 177;

}  // namespace

GameplayState* GameplayState::Live() { return ServiceTable::Get<GameplayState>(S::GameplayState); }

void GameplayState::OnEnter() {
    frontend_faces::LoadingScreenHide();
    for (ServiceId id : kChildren)
        if (ServiceFactory::Entry(static_cast<int>(id)).create) CreateState(id);
    SetReturn(S::TimeScaleState);
    SetNext(S::TimeScaleState);
    // The session comes after the child states, so the time scale control is already installed
    // while the session enters, and before EnterFirst starts the machine that drives it.
    if (auto* session = CreateService<PlaySessionHost>(S::PlaySession)) session->OnEnter();
    m_machine.EnterFirst();
}

void GameplayState::Update() {
    // The flag is cleared once handled, with or without a bus, so one failed load posts
    // "missionend" at most once.
    if (StreamUrgentLoadFailed) {
        if (auto* bus = ServiceTable::Get<MessageBus>(S::MessageBus)) bus->Post("missionend");
        StreamUrgentLoadFailed = false;
    }
    StateHost::Update();
}

bool GameplayState::CheckTransition() {
    // The child machine goes first: on a call where it steps, the session is not asked.
    if (m_machine.Step()) return true;
    PlaySessionHost* session = Session();
    return session && session->CheckTransition();
}

void GameplayState::OnLeave() {
    m_machine.Detach();
    // The session leaves and is destroyed while the child states still exist, so the time scale
    // control can still be reached during its OnLeave.
    if (PlaySessionHost* session = Session()) {
        session->OnLeave();
        ServiceTable::Destroy(S::PlaySession);
    }
    for (int i = m_machine.ChildCount() - 1; i >= 0; --i) DestroyState(m_machine.ChildAt(i));
}

TimeScaleState::TimeScaleState() {
    if (auto* audio = ServiceTable::Get<AudioRoot>(S::AudioRoot)) audio->SetPitchScale(1.0f);
    if (auto* sound = ServiceTable::Get<SoundEngine>(S::SoundEngine)) sound->SetGlobalPitch(1.0f);
    TimeScaleControl::InstallBesideSlot(&m_control);
}

TimeScaleState::~TimeScaleState() {
    if (m_subscribed)
        if (auto* bus = ServiceTable::Get<MessageBus>(S::MessageBus)) bus->Unsubscribe(this);
    // Only its own control is taken out, so one that another instance has installed since then
    // stays. Without this the slot would keep a pointer into a destroyed object.
    if (TimeScaleControl::Installed() == &m_control) TimeScaleControl::InstallBesideSlot(nullptr);
}

void TimeScaleState::Apply(float speed) {
    // An unchanged speed returns here, so pausing and resuming the audio happens only on a real
    // change. While the menu is open the speed is frozen, though the setters still store their
    // scales.
    if (m_menuOpen || speed == m_speed) return;
    m_speed = speed;
    auto* sound = ServiceTable::Get<SoundEngine>(S::SoundEngine);
    auto* music = ServiceTable::Get<MusicStream>(S::MusicStream);
    float c = 1.0f;
    if (speed != 0.0f) {
        // The volume follows m_scaleB alone, not the product. With m_scaleB at 1.5 the factor is 1
        // - 0.5 * 0.7 = 0.65; at 1 or below it stays 1, and from about 2.43 on it is 0. Callers
        // must store the new m_scaleB before they call Apply.
        c = std::fmin(1.0f, std::fmax(0.0f, 1.0f - (m_scaleB - 1.0f) * 0.7f));
        if (music) music->Resume();
        if (sound) sound->ResumeAll();
    } else {
        if (sound) {
            sound->SetGlobalPitch(1.0f);
            sound->PauseAll();
        }
        if (music) music->Pause();
        // Only the pitch scale below uses this 1; m_speed already holds the 0 that stops the
        // steps.
        speed = 1.0f;
    }
    const int32_t overall = frontend_faces::Ask<GameOptionsFace>(int32_t{100}, S::GameOptions, &GameOptionsFace::overallVolume);
    if (sound) sound->SetCategoryVolume(3, static_cast<float>(overall) * c * 0.01f);
    if (auto* audio = ServiceTable::Get<AudioRoot>(S::AudioRoot)) audio->SetPitchScale(speed);
}

void TimeScaleState::SetScaleA(float a) {
    m_scaleA = a;
    Apply(a * m_scaleB);
}

void TimeScaleState::SetScaleB(float b) {
    m_scaleB = b;
    Apply(b * m_scaleA);
}

void TimeScaleState::OnMessage(const char* command, const char* argument) {
    if (std::strcmp(command, "speedmultiplier") == 0) {
        float value = 0.0f;
        // NaN would freeze the accumulator, infinity never leave the step loop and a negative
        // value run it down: such values are ignored like text that is not a number.
        if (!argument || std::sscanf(argument, "%f", &value) != 1 || !std::isfinite(value) || value < 0.0f) return;
        m_scaleB = value;
        Apply(value * m_scaleA);
    } else if (std::strcmp(command, "frameadvance") == 0) {
        FrameAdvance();
    } else if (std::strcmp(command, "ingamemenu_enter") == 0) {
        // The flag is set last because Apply returns early while it is set. The menu thus opens
        // with m_scaleB as the whole speed.
        m_scaleA = 1.0f;
        Apply(m_scaleB);
        m_menuOpen = true;
    } else if (std::strcmp(command, "ingamemenu_leave") == 0) {
        m_menuOpen = false;
    }
}

void TimeScaleState::OnEnter() {
    m_accumulator = 0.0f;
    m_frameAdvance = false;
    // Must be cleared before the Apply below, which would otherwise ignore the restored speed.
    m_menuOpen = false;
    if (!m_subscribed)
        if (auto* bus = ServiceTable::Get<MessageBus>(S::MessageBus)) m_subscribed = bus->Subscribe(this);
    Apply(m_scaleB * m_scaleA);
}

void TimeScaleState::OnLeave() {
    // The two scales are left alone, so the next OnEnter can restore the speed from their product.
    Apply(1.0f);
    if (m_subscribed)
        if (auto* bus = ServiceTable::Get<MessageBus>(S::MessageBus)) bus->Unsubscribe(this);
    m_subscribed = false;
}

void TimeScaleState::Update() {
    PlaySessionHost* session = Session();
    auto* overlays = ServiceTable::Get<OverlayTaskList>(S::OverlayTaskList);
    if (session) session->RealTimeUpdate();
    if (overlays) overlays->RunRealTimeTasks();
    // Fractions add up over the ticks: a speed of 0.5 gives a step every second tick, a speed of 2
    // gives two per tick. The real-time work above runs even at speed 0.
    m_accumulator += m_speed;
    if (m_frameAdvance) {
        // Adds one whole step on top of the speed, so a paused game still moves by exactly one
        // step.
        m_accumulator += 1.0f;
        m_frameAdvance = false;
    }
    while (m_accumulator >= 1.0f) {
        // Asked before each step, not once per tick, since a step can bring new regions into need.
        // Steps not yet run are dropped, because OnEnter sets the accumulator to 0.
        if (GameplayStateStreamUpdate() == 0) {
            GetOwner()->NextInList();
            return;
        }
        if (session) session->Update();
        if (overlays) overlays->RunStepTasks();
        m_accumulator -= 1.0f;
    }
}

void TimeScaleState::SetInterpolation(float fraction) {
    // The position within the steps: with 0.5 left in the accumulator, a speed of 0.5 and a
    // fraction of 0.5, the session gets 0.75. At speeds above 1 the value can pass 1.
    if (PlaySessionHost* session = Session()) session->SetInterpolation(fraction * m_speed + m_accumulator);
}

void StallState::OnEnter() { Forward("Game stalled!"); }

void StallState::Update() {
    if (GameplayStateStreamUpdate() != 0) GetOwner()->ResetNext();
}

void StallState::OnLeave() { Forward("Stall over"); }

void EndCheckState::OnEnter() {
    StorySequencer* story = StorySequencer::Live();
    // All conditions must hold to go on to the next part: switch value 0, a completed story
    // mission and a table entry. Everything else ends in the in-game menu.
    if (ImplementationSwitch::Current(GetGlobalSwitchId()) == 0 && story && story->IsMissionComplete() &&
        NextPartState::HasNextPart(CurrentMission())) {
        GetOwner()->SetNext(S::NextPartState);
        return;
    }
    if (auto* stream = ServiceTable::Get<InputStream>(S::InputStream)) {
        // Only a length of 0 is replaced, so a length already set survives later end checks.
        if (stream->GetLength() == 0) {
            auto* clock = ServiceTable::Get<GameClock>(S::GameClock);
            stream->SetLength(clock ? static_cast<uint32_t>(clock->Ticks()) : 0u);
        }
    }
    GetOwner()->SetNext(S::InGameMenuState);
}

int32_t NextPartState::NextPart(int32_t mission) {
    for (const NextPartEntry& entry : kNextParts)
        if (entry.mission == mission) return entry.next;
    return -1;
}

bool NextPartState::HasNextPart(int32_t mission) { return NextPart(mission) >= 0; }

bool NextPartState::IsFinalPart(int32_t mission) {
    for (int32_t part : kFinalParts)
        if (part == mission) return true;
    return false;
}

void NextPartState::OnEnter() {
    MissionRootState* root = MissionRootState::Live();
    // Read before SelectMission, because the test against kLastStoryPart below needs the mission
    // just finished, not the one selected next.
    const int32_t mission = CurrentMission();
    const int32_t next = NextPart(mission);
    if (next < 0) {
        if (root) root->SetNext(S::LevelUnloadState);
        return;
    }
    if (auto* level = ServiceTable::Get<LevelSetup>(S::LevelSetup)) level->SelectMission(next);
    if (auto* replay = ServiceTable::Get<ReplayBuffer>(S::ReplayBuffer)) {
        uint32_t size = 0;
        StorySequencer* story = StorySequencer::Live();
        const uint8_t* snapshot = story ? story->GetSnapshot(&size) : nullptr;
        if (snapshot) replay->BeginRecording(snapshot, size);
    }
    // 177 has the table entry 178, which has been selected by now, yet the level unloads and no
    // "restart" is posted.
    if (mission == kLastStoryPart) {
        if (root) root->SetNext(S::LevelUnloadState);
        return;
    }
    if (auto* device = ServiceTable::Get<DisplayDevice>(S::DisplayDevice)) device->SetLoadMode(4);
    if (auto* bus = ServiceTable::Get<MessageBus>(S::MessageBus)) bus->Post("restart");
}
