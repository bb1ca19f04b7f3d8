#pragma once
// The characters' ground probes: one queue for all characters, filled during their updates and
// run by the population right after them (spawns run it at once). Each entry's character makes
// its probe request, queries the physics world and applies the result (Character's ground code).
// The queue also keeps the scratch contacts of the one capsule query in flight. Main thread only.
#include <cstdint>

#include "core/Vec4.h"
#include "physics/PhysQuery.h"

class Character;
struct PhysCellSet;

// One probe as a character asks for it.
struct CharacterProbeRequest {
    // 0 capsule sweep along the movement, 1 ray only, 2 capsule step (rising), 3 none.
    static constexpr int32_t kSweep = 0, kRay = 1, kStep = 2, kNone = 3;

    int32_t kind = kNone;
    uint8_t stepFlag = 0;  // push out of every contact
    uint8_t playerFlag = 0;
    int32_t filter = 0;
    Vec4 centre{0.0f, 0.0f, 0.0f, 1.0f};  // the position raised by the capsule lift
    float length = 0.0f;
    float radius = 0.0f;
    PhysRay ray{};
    PhysCellSet* sets[2] = {nullptr, nullptr};
};

// The crouch head-room test's capsule (Character::ProbeCapsule).
struct CapsuleProbe {
    Vec4 position{0.0f, 0.0f, 0.0f, 1.0f};
    float radius = 0.4f;
    float length = 1.3f;
    float lift = 0.05f;
    // A body the capsule does not touch (the vehicle a character gets out of), or none.
    PhysBody* ignored = nullptr;
    float spare[2] = {1.4125f, 0.0f};
    uint8_t hit = 0;
    uint8_t second = 0;
    float resultHeight = 0.0f;

    void Init() { *this = CapsuleProbe(); }
};

class CharacterCollisionQueue {
public:
    static constexpr int32_t kEntries = 32;
    static constexpr int32_t kContacts = 10;

    CharacterCollisionQueue();
    // Takes the first free entry onto the head of the pending list. With no free entry the
    // pending probes run first (their characters have finished their updates), so none is lost.
    void Push(Character* character);
    // Processes pending entries from the head until none is left, entries pushed meanwhile too.
    void Run();
    // The probe of one entry's character.
    void Process(Character* character);
    int32_t PendingCount() const;
    // Forgets every pending entry (a level's characters are gone).
    void Reset();
    // Drops the character's pending entries (it is being destroyed).
    void Remove(const Character* character);

    // The probe pass as a profile reads it: while timing is on, the time the outermost runs take
    // is summed, in platform::PerformanceCounter counts (PerformanceFrequency make a second).
    // Off by default: the pass reads no clock then.
    void SetTiming(bool on) { timing_ = on; }
    int64_t RunCounts() const { return runCounts_; }
    void ClearRunCounts() { runCounts_ = 0; }

    // The capsule query's scratch contacts.
    PhysSweepHit contacts[kContacts];

    // The queue every character uses.
    static CharacterCollisionQueue& Shared();

private:
    struct Entry {
        Character* character;
        int32_t next;  // index, -1 none
    };
    Entry entries_[kEntries];
    int32_t free_ = 0;
    int32_t pending_ = -1;
    bool timing_ = false;
    bool running_ = false;
    int64_t runCounts_ = 0;

    void RunPending();
};
