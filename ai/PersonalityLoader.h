#pragma once
// The personality loader (ServiceFactory PersonalityLoader, slot 90): reads
// "Missions\Personalities\Default.acp" and the mission's "Missions\Personalities\Mission%.2d.acp"
// at level load and builds each personality into its ready BehaviourStates. Default's
// personalities are numbered 0, 1, ...; the mission's follow from the mission base. The level
// load sequencer creates it and calls Load; the reads finish in one TaskList step (Run). It owns
// every state it built; the behaviour manager copies the slots at Init and lends them out.
#include <cstddef>
#include <cstdint>

#include "core/RootObject.h"
#include "core/TaskList.h"

class BehaviourState;
struct AcpPersonality;

// The lendable states of one personality.
struct Personality {
    static constexpr int32_t kCapacity = 32;
    BehaviourState* states[kCapacity] = {};
    int32_t count = 0;
    // False (nothing changes) when full.
    bool Append(BehaviourState* state);
};

class PersonalityLoader : public RootObject, public DeferredTask {
public:
    static constexpr int32_t kSlots = 32;
    static constexpr const char* kDefaultPath = "Missions\\Personalities\\Default.acp";

    PersonalityLoader();
    // The loader in its slot (a stand-in there answers null).
    static PersonalityLoader* Live();
    // Cancels a pending step, closes the files and destroys every state still in a slot.
    ~PersonalityLoader() override;

    // Starts reading both files and queues Run on the TaskList (run at once without one).
    void Load();
    // False while either file is still being read; then builds both images and answers true.
    bool Run() override;
    // Builds an image's personalities after the ones already numbered; false (a debug message,
    // nothing built) when the image breaks a limit or the numbers would pass 32.
    bool Unpack(const uint8_t* data, size_t size, const char* name);
    // The personalities unpacked from now on are the mission's.
    void MarkMissionBase() { missionBase_ = count_; }
    // Fills an empty state from a parsed personality.
    static void Build(BehaviourState* state, const AcpPersonality& parsed);

    Personality& Slot(int32_t n) { return slots_[n]; }
    int32_t Count() const { return count_; }
    int32_t MissionBase() const { return missionBase_; }
    bool Loaded() const { return loaded_; }

private:
    struct Read {
        int handle = -1;
        uint8_t* buffer = nullptr;
        int32_t size = 0;
        char path[64] = {};
    };
    void Start(Read& read, const char* path);
    void Finish(Read& read);

    Personality slots_[kSlots];
    int32_t count_ = 0;
    int32_t missionBase_ = 0;
    Read reads_[2];
    bool queued_ = false;
    bool loaded_ = false;
};
