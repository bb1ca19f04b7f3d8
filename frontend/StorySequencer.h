#pragma once
// The story sequencer (slot StorySequencer), a state of the game flow: walks the story table,
// starts each story mission (and every other mission), plays the recap and closing movies,
// applies unlocks and progress as missions complete, and keeps the 4096-byte mission-state
// snapshot that a multi-part story mission carries from one part to the next.
#include <cstdint>

#include "core/GameStateMachine.h"
#include "core/MessageBus.h"
#include "frontend/MovieStates.h"
#include "input/ReplayBuffer.h"

struct StoryRecord {
    enum Kind : int32_t { kMission = 0, kRecap = 1, kUnlock = 2, kProgress = 3, kMovie = 4, kEnd = 5 };
    int32_t kind;
    int32_t value;         // mission number, unlock or progress value
    float recapEnd;        // recap: the time in seconds at which the recap stops
    const char* movie;     // movie: its file name
};

class StorySequencer : public GameState, public MovieDoneListener, public MessageListener {
public:
    static constexpr uint32_t kSnapshotSize = 4096;
    static constexpr int kRecordCount = 83;
    static constexpr const char* kRecapMovie = "FMV\\RECAP.XMV";
    enum Status : int32_t { kStart = 0, kRecapPlay = 1, kMoviePlay = 2, kRunning = 3, kComplete = 4, kLeft = 5 };

    StorySequencer();
    ~StorySequencer() override;

    void Update() override;
    void OnMovieDone() override;
    void OnMessage(const char* command, const char* argument) override;

    void ClearSnapshot();
    bool IsMissionComplete() const { return m_status == kComplete; }
    // Copies length bytes (at most the snapshot) from source, or zeroes them when source is null.
    void SetSnapshot(const void* source, uint32_t length);
    const uint8_t* GetSnapshot(uint32_t* size) const;
    static const char* PausePageName();

    void NewGame();
    // From the record at the profile's story progress; outside the table, the first record.
    void Continue();
    void RunMission(int32_t mission);

    int32_t GetStatus() const { return m_status; }
    int CurrentIndex() const { return m_current; }
    static const StoryRecord& Record(int index);

    static StorySequencer* Live();

private:
    // Selects mission for the next level (replay playback asks through StorySequencerQueries).
    class Queries : public StorySequencerQueries {
    public:
        void SelectMission(int32_t mission) override;
    };

    void Run();
    void Advance();
    // Applies unlock and progress records from m_current on, passing recaps; stops at a
    // mission, movie or end record.
    void ApplyRecords();
    void Apply(const StoryRecord& record);
    void PlayMovie(const char* name, float endTime);
    void SelectSelf();

    Queries m_queries;
    int32_t m_status = kStart;
    int m_current = 0;
    bool m_subscribed = false;
    uint8_t m_snapshot[kSnapshotSize] = {};
};
