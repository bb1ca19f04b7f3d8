/*
 * Holds the listeners to be told when the player object goes away. They sit packed at the front of
 * a fixed array in the order they were added, with goneCount_ marking the end; telling them
 * empties the array, so a second call tells nobody.
 */
#include "cameras/PlayerControlHook.h"

#include "platform/Debug.h"

void PlayerControlHook::AddGoneListener(SubjectGoneListener* listener) {
    if (!listener) return;
    for (int i = 0; i < goneCount_; ++i)
        if (gone_[i] == listener) return;
    if (goneCount_ >= kMaxGoneListeners) {
        platform::DebugOutput("PlayerControlHook: gone listener list full\n");
        return;
    }
    gone_[goneCount_++] = listener;
}

void PlayerControlHook::RemoveGoneListener(SubjectGoneListener* listener) {
    for (int i = 0; i < goneCount_; ++i) {
        if (gone_[i] != listener) continue;
        // Shifting the later entries down, rather than moving the last one into the gap, keeps the
        // order in which listeners are told.
        for (int j = i + 1; j < goneCount_; ++j) gone_[j - 1] = gone_[j];
        gone_[--goneCount_] = nullptr;
        return;
    }
}

void PlayerControlHook::TellGoneListeners() {
    // Taken out first: what a listener does in answer must not reach this list again.
    SubjectGoneListener* listeners[kMaxGoneListeners];
    const int count = goneCount_;
    for (int i = 0; i < count; ++i) listeners[i] = gone_[i];
    for (int i = 0; i < count; ++i) gone_[i] = nullptr;
    goneCount_ = 0;
    for (int i = 0; i < count; ++i) listeners[i]->OnSubjectGone();
}
