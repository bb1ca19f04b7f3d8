/*
 * Walks registered entities through a count: -1 until death is seen, 0 to 11 while time passes, 12
 * while waiting to be stopped. AddEntity starts an entry at -1 and Update advances it. Stopping
 * leads back into RemoveEntity, which closes the gap in the list.
 */
#include "session/PeriodicEntityStates.h"

#include "platform/Debug.h"

VELKOR_REGISTER_SERVICE(PeriodicEntityStates, CreateOnHeap<PeriodicEntityStates>);

void PeriodicEntityStates::Init() {
    interval_ = 1.0f;
    accumulator_ = 0.0f;
}

bool PeriodicEntityStates::AddEntity(PeriodicEntity* entity) {
    if (count_ >= kCapacity) {
        platform::DebugOutput("PeriodicEntityStates: all 32 entries in use, entity not added\n");
        return false;
    }
    entries_[count_++] = Entry{entity, -1};
    return true;
}

void PeriodicEntityStates::RemoveEntity(PeriodicEntity* entity) {
    for (uint32_t i = 0; i < count_; ++i) {
        if (entries_[i].entity != entity) continue;
        for (uint32_t k = i + 1; k < count_; ++k) entries_[k - 1] = entries_[k];
        entries_[--count_] = Entry{};
        return;
    }
}

int32_t PeriodicEntityStates::CountOf(const PeriodicEntity* entity) const {
    for (uint32_t i = 0; i < count_; ++i)
        if (entries_[i].entity == entity) return entries_[i].count;
    return -1;
}

void PeriodicEntityStates::Update() {
    accumulator_ += kTick;
    if (accumulator_ <= interval_) return;
    accumulator_ -= interval_;
    PeriodicEntity* collected[kStopsPerPass];
    uint32_t collectedCount = 0;
    for (uint32_t i = 0; i < count_; ++i) {
        Entry& entry = entries_[i];
        // The pass that first finds the entity dead sets 0, the next eleven raise it to 11, the
        // 13th stamps it and the 14th stops it. Death is not checked again in between.
        if (entry.count == kStampCount) {
            entry.entity->StampCharacterTime();
            entry.count = kStopCount;
        } else if (entry.count == kStopCount) {
            // A ninth entity keeps its 12 and waits for a later pass.
            if (collectedCount < kStopsPerPass) collected[collectedCount++] = entry.entity;
        } else if (entry.count < 0) {
            if (entry.entity->ControlState() == kOnFootState && entry.entity->IsCharacterDead()) entry.count = 0;
        } else {
            ++entry.count;
        }
    }
    // Stopping unregisters the entity, so the entries may move under these calls.
    for (uint32_t i = 0; i < collectedCount; ++i) collected[i]->Stop();
}
