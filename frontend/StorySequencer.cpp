/*
 * Runs the story as a walk over one constant table of records, with m_current as the position and
 * m_status as the job waiting for the next Update. NewGame, Continue and RunMission set the
 * position and call Run, which turns the record there into a status and selects this state again.
 * Update then starts the mission or the movie, and a bus message or the movie's end leads on to
 * Advance. Unlock and progress records are applied in passing and never become a status of their
 * own.
 */
#include "frontend/StorySequencer.h"

#include <cstring>

#include "audio/SoundBankArchive.h"
#include "core/Factory.h"
#include "core/ImplementationSwitch.h"
#include "frontend/FrontEndFaces.h"
#include "frontend/GameplayState.h"
#include "frontend/LoadingState.h"
#include "world/LevelSetup.h"

VELKOR_REGISTER_SERVICE(StorySequencer, CreateOnHeap<StorySequencer>);

namespace {

using S = ServiceId;
using R = StoryRecord;

constexpr R M(int32_t mission) { return {R::kMission, mission, 0.0f, nullptr}; }
constexpr R Recap(float end) { return {R::kRecap, 0, end, nullptr}; }
constexpr R P(int32_t value) { return {R::kProgress, value, 0.0f, nullptr}; }
constexpr R U(int32_t value) { return {R::kUnlock, value, 0.0f, nullptr}; }
constexpr R Movie(const char* name) { return {R::kMovie, 0, 0.0f, name}; }

// Too many records fail to compile, but too few leave zeroed ones at the end, which read as
// mission 0. The end record must stay last, since RunMission searches until it meets one.
constexpr StoryRecord kStory[StorySequencer::kRecordCount] = {
    M(1),  Recap(17.72f),  P(2),  M(2),  Recap(24.88f),  P(3),  M(3),  Recap(44.0f),   P(4),
    M(4),  Recap(44.0f),   P(5),  M(5),  Recap(51.52f),  P(6),  M(6),  Recap(51.52f),  P(7),
    M(7),  Recap(69.92f),  P(8),  M(8),  Recap(77.92f),  P(9),  M(9),  Recap(85.32f),  P(10),
    M(10), Recap(91.52f),  P(11), U(3),  M(11), Recap(104.4f), P(13), M(13), Recap(120.2f), P(14),
    M(14), Recap(132.2f),  P(15), M(15), Recap(145.2f),  P(16), M(16), Recap(150.2f),  P(17),
    M(17), Recap(163.0f),  P(18), M(18), Recap(168.52f), P(19), M(19), Recap(180.32f), P(21),
    M(21), Recap(198.92f), P(22), U(5),  M(22), Recap(204.96f), P(24), M(24), Recap(214.2f), P(25),
    M(25), Recap(224.8f),  P(27), M(27), Recap(233.4f),  P(28), M(28), Recap(259.48f), P(30),
    M(30), Recap(288.76f), P(31), M(31), M(178),         P(32), Movie("FMV\\SC31.XMV"), Movie("FMV\\CREDITS.XMV"),
    {R::kEnd, 0, 0.0f, nullptr}};

// Missions whose level needs the sound banks released by the previous one.
bool RefreshesSoundBanks(int32_t mission) {
    for (int32_t m : {5, 11, 15, 17, 22, 28})
        if (m == mission) return true;
    return false;
}

LevelSetup* Level() { return ServiceTable::Get<LevelSetup>(S::LevelSetup); }

}  // namespace

const StoryRecord& StorySequencer::Record(int index) { return kStory[index]; }

StorySequencer* StorySequencer::Live() { return ServiceTable::Get<StorySequencer>(S::StorySequencer); }

StorySequencer::StorySequencer() {
    if (auto* bus = ServiceTable::Get<MessageBus>(S::MessageBus)) m_subscribed = bus->Subscribe(this);
    StorySequencerQueries::Install(&m_queries);
}

StorySequencer::~StorySequencer() {
    // Unsubscribes only what the constructor managed to subscribe.
    if (m_subscribed)
        if (auto* bus = ServiceTable::Get<MessageBus>(S::MessageBus)) bus->Unsubscribe(this);
    // Clears the query slot only while it still holds this object's queries, so that a successor's
    // are left in place.
    if (StorySequencerQueries::Live() == &m_queries) StorySequencerQueries::Install(nullptr);
}

void StorySequencer::Queries::SelectMission(int32_t mission) {
    if (LevelSetup* level = Level()) level->SelectMission(mission);
}

void StorySequencer::ClearSnapshot() { std::memset(m_snapshot, 0, sizeof m_snapshot); }

// Bytes of the snapshot past length keep their old values; call ClearSnapshot first when the rest
// must be zero.
void StorySequencer::SetSnapshot(const void* source, uint32_t length) {
    if (length > kSnapshotSize) length = kSnapshotSize;
    if (source) std::memcpy(m_snapshot, source, length);
    else std::memset(m_snapshot, 0, length);
}

const uint8_t* StorySequencer::GetSnapshot(uint32_t* size) const {
    if (size) *size = kSnapshotSize;
    return m_snapshot;
}

const char* StorySequencer::PausePageName() {
    // Switch value 0 and kNone both mean the ordinary pause page; any other value gives the replay
    // page.
    const uint32_t mode = ImplementationSwitch::Current(GetGlobalSwitchId());
    return mode != 0 && mode != ImplementationSwitch::kNone ? "GUI\\RPLYPAUSE" : "GUI\\PAUSE";
}

void StorySequencer::SelectSelf() {
    if (StateHost* owner = GetOwner()) owner->SetNext(S::StorySequencer);
}

void StorySequencer::NewGame() {
    m_current = 0;
    Run();
}

void StorySequencer::Continue() {
    const int32_t progress =
        frontend_faces::Ask<GameOptionsFace>(int32_t{0}, S::GameOptions, &GameOptionsFace::storyProgress);
    m_current = progress >= 0 && progress < kRecordCount ? progress : 0;
    // A finished story starts again from the first record.
    if (kStory[m_current].kind == R::kEnd) m_current = 0;
    // Mission 178 directly follows mission 31, so a profile stored at index 78 resumes at 77, on
    // mission 31.
    if (kStory[m_current].kind == R::kMission && kStory[m_current].value == 178) m_current -= 1;
    Run();
}

// Starts right after the mission before the wanted one, so that its recap plays first. For mission
// 2 the match is at index 3, but m_current is 1, the recap after mission 1. A mission that the
// table lacks is selected directly, without Run.
void StorySequencer::RunMission(int32_t mission) {
    m_current = 0;
    for (int i = 0; kStory[i].kind != R::kEnd; ++i) {
        if (kStory[i].kind != R::kMission) continue;
        if (kStory[i].value == mission) {
            Run();
            return;
        }
        m_current = i + 1;
    }
    if (LevelSetup* level = Level()) level->SelectMission(mission);
    m_status = kStart;
    SelectSelf();
}

void StorySequencer::Apply(const StoryRecord& record) {
    if (record.kind == R::kUnlock)
        frontend_faces::Call(S::GameOptions, &GameOptionsFace::reportModeProgress, record.value);
    else if (record.kind == R::kProgress)
        frontend_faces::Call(S::GameOptions, &GameOptionsFace::setHighestMission, record.value);
}

void StorySequencer::ApplyRecords() {
    // The bound keeps m_current on the end record at the latest.
    while (m_current < kRecordCount - 1) {
        const StoryRecord& record = kStory[m_current];
        if (record.kind != R::kUnlock && record.kind != R::kProgress && record.kind != R::kRecap) return;
        Apply(record);
        ++m_current;
    }
}

// Turns the record at m_current into a status. Since ApplyRecords skips recaps, a recap plays only
// when Continue or RunMission has put m_current on it.
void StorySequencer::Run() {
    const StoryRecord* record = &kStory[m_current];
    if (record->kind == R::kUnlock || record->kind == R::kProgress) {
        ApplyRecords();
        record = &kStory[m_current];
    }
    switch (record->kind) {
        case R::kRecap:
            m_status = kRecapPlay;
            SelectSelf();
            break;
        case R::kMovie:
            m_status = kMoviePlay;
            SelectSelf();
            break;
        case R::kEnd:
            // A later visit goes back to the front end rather than play a movie of the end record.
            m_status = kLeft;
            if (StateHost* owner = GetOwner()) owner->SetNext(S::FrontEndState173);
            break;
        default:
            m_status = kStart;
            if (RefreshesSoundBanks(record->value))
                if (auto* banks = ServiceTable::Get<SoundBankArchive>(S::SoundBankArchive)) banks->Update();
            if (LevelSetup* level = Level()) level->SelectMission(record->value);
            SelectSelf();
            break;
    }
}

void StorySequencer::Advance() {
    if (m_current < kRecordCount - 1) ++m_current;
    ApplyRecords();
    Run();
}

// Recaps share one movie file and differ in the end time; the closing movies pass -1.
void StorySequencer::PlayMovie(const char* name, float endTime) {
    MoviePlayerState* movies = MoviePlayerState::Live();
    if (!movies) {
        // Without a movie state the story goes on as if the movie had ended.
        Advance();
        return;
    }
    movies->Play(name, 1, 2.0f, endTime);
    movies->SetListener(this);
    SelectRootChild(S::MoviePlayerState);
}

void StorySequencer::Update() {
    switch (m_status) {
        case kStart:
            frontend_faces::LoadingScreenShow();
            if (auto* replay = ServiceTable::Get<ReplayBuffer>(S::ReplayBuffer))
                replay->BeginRecording(m_snapshot, kSnapshotSize);
            if (StateHost* owner = GetOwner()) owner->SetNext(S::MissionRootState);
            // Set once the mission has been handed over: if this state runs again with no message
            // in between, the kRunning case returns to the front end.
            m_status = kRunning;
            break;
        case kRecapPlay:
            PlayMovie(kRecapMovie, kStory[m_current].recapEnd);
            break;
        case kMoviePlay:
            PlayMovie(kStory[m_current].movie, -1.0f);
            break;
        case kRunning:
        case kLeft:
            if (StateHost* owner = GetOwner()) owner->SetNext(S::FrontEndState173);
            break;
        case kComplete:
            ImplementationSwitch::Select(GetGlobalSwitchId(), 0);
            Advance();
            break;
        default:
            break;
    }
}

void StorySequencer::OnMovieDone() {
    // The listener is removed before the story moves on; PlayMovie sets it again for the next
    // movie.
    if (MoviePlayerState* movies = MoviePlayerState::Live()) movies->SetListener(nullptr);
    Advance();
}

void StorySequencer::OnMessage(const char* command, const char*) {
    if (std::strcmp(command, "complete") == 0) {
        const LevelSetup* level = Level();
        if (level && NextPartState::IsFinalPart(const_cast<LevelSetup*>(level)->MissionNumber())) {
            // Stores the record after the mission, so that Continue can open with its recap.
            // Mission 1 at index 0 stores 1, and the loop below then applies P(2).
            frontend_faces::Call(S::GameOptions, &GameOptionsFace::reportStoryProgress, m_current + 1);
            for (int i = m_current + 1; i < kRecordCount; ++i) {
                const int32_t kind = kStory[i].kind;
                if (kind == R::kMission || kind == R::kEnd) break;
                // Advance passes the same records to Apply again, so an effect must bear being
                // applied twice.
                Apply(kStory[i]);
            }
        }
        // Set for a part that is not the last one too; only the progress report waits for the
        // final part.
        m_status = kComplete;
    } else if (std::strcmp(command, "fail") == 0 || std::strcmp(command, "frontend") == 0) {
        m_status = kLeft;
    } else if (std::strcmp(command, "restart") == 0) {
        m_status = kRunning;
    }
}

namespace {
const PausePageFace kPausePage{[](RootObject*) { return StorySequencer::PausePageName(); }};
// The comma expression makes the registration run during static initialisation.
const bool g_pausePageFace [[maybe_unused]] = (LevelFaces<PausePageFace>::Set(S::StorySequencer, &kPausePage), true);
}  // namespace
