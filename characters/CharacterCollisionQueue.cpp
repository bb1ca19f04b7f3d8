/*
 * Two singly linked lists, free and pending, are threaded by index through one fixed array, so
 * queueing a probe allocates nothing. A push moves a slot from the free list to the pending head,
 * and a run gives slots back while calling each character's ground probe, newest first. The motion
 * record list below is a plain packed array that refuses records once full.
 */
#include "characters/CharacterCollisionQueue.h"

#include "characters/Character.h"
#include "characters/CharacterMotionRecords.h"
#include "platform/Clock.h"

CharacterCollisionQueue::CharacterCollisionQueue() { Reset(); }

void CharacterCollisionQueue::Reset() {
    for (int32_t i = 0; i < kEntries; ++i) entries_[i] = Entry{nullptr, i + 1 < kEntries ? i + 1 : -1};
    free_ = 0;
    pending_ = -1;
}

void CharacterCollisionQueue::Push(Character* character) {
    if (character == nullptr) return;
    // When Run returns, the pending list is empty and its slots are free again, so free_ is a
    // valid index below.
    if (free_ == -1) Run();
    const int32_t i = free_;
    free_ = entries_[i].next;
    entries_[i] = Entry{character, pending_};
    pending_ = i;
}

void CharacterCollisionQueue::Run() {
    // A probe may push onto a full queue, which runs it again: only the outermost run is timed.
    if (!timing_ || running_ || pending_ == -1) {
        RunPending();
        return;
    }
    running_ = true;
    const int64_t start = platform::PerformanceCounter();
    RunPending();
    runCounts_ += platform::PerformanceCounter() - start;
    running_ = false;
}

void CharacterCollisionQueue::RunPending() {
    while (pending_ != -1) {
        const int32_t i = pending_;
        Character* character = entries_[i].character;
        pending_ = entries_[i].next;
        // The slot goes back before the probe runs, because the probe may push or start a nested
        // run and both lists must be consistent by then.
        entries_[i] = Entry{nullptr, free_};
        free_ = i;
        Process(character);
    }
}

void CharacterCollisionQueue::Process(Character* character) { character->RunGroundProbe(*this); }

void CharacterCollisionQueue::Remove(const Character* character) {
    // Following the link itself rather than an index lets the head and inner entries be unlinked
    // the same way. The loop goes on after a match, so duplicates go too.
    int32_t* link = &pending_;
    while (*link != -1) {
        const int32_t i = *link;
        if (entries_[i].character != character) {
            link = &entries_[i].next;
            continue;
        }
        *link = entries_[i].next;
        entries_[i] = Entry{nullptr, free_};
        free_ = i;
    }
}

int32_t CharacterCollisionQueue::PendingCount() const {
    int32_t n = 0;
    for (int32_t i = pending_; i != -1; i = entries_[i].next) ++n;
    return n;
}

CharacterCollisionQueue& CharacterCollisionQueue::Shared() {
    static CharacterCollisionQueue queue;
    return queue;
}

bool MotionRecordList::Append(const MotionRecord& record) {
    if (count_ >= kCapacity) return false;
    records_[count_++] = record;
    return true;
}

void MotionRecordList::Remove(const Character* character) {
    // Kept records slide down over removed ones in their old order.
    int32_t kept = 0;
    for (int32_t i = 0; i < count_; ++i)
        if (records_[i].owner != character) records_[kept++] = records_[i];
    count_ = kept;
}

MotionRecordList& MotionRecordList::Shared() {
    static MotionRecordList list;
    return list;
}
