/*
 * Keeps a short list of actions, each tied to one stack layer and a value that serves as its
 * clip's phase. Request looks up the clip, pushes its layer and adds the entry; SetValue only
 * stores a number, which reaches the clock at the next Update. Remove and Release pop the layers
 * again, so Init, which just zeroes the count, should not be called while entries are live.
 */
#include "animation/InputAnimPlayer.h"

#include "animation/AnimLayerStack.h"
#include "animation/AnimPlayer.h"

void InputAnimPlayer::Init(AnimLayerStack* stack, const Skeleton* skeleton) {
    stack_ = stack;
    skeleton_ = skeleton;
    count_ = 0;
}

void InputAnimPlayer::Release() {
    for (int i = 0; i < count_; ++i)
        if (stack_ != nullptr) stack_->PopLayer(entries_[i].layer);
    count_ = 0;
}

int InputAnimPlayer::Find(uint32_t action) const {
    for (int i = 0; i < count_; ++i)
        if (entries_[i].action == action) return i;
    return -1;
}

int32_t InputAnimPlayer::LayerOf(uint32_t action) const {
    const int i = Find(action);
    return i >= 0 ? entries_[i].layer : -1;
}

void InputAnimPlayer::Request(uint32_t condition, uint32_t action, uint32_t carry, uint32_t drive) {
    // An action already listed keeps its layer and value, and a full list ignores the request.
    if (Listed(action) || count_ >= kCapacity) return;
    const AnimLookupEntry* entry = FindAnimEntry(AnimationLookup::kInputDriven, condition, drive, carry, action, 0);
    if (entry == nullptr) return;
    const bool overlay = (entry->flags & kAnimFlagOverlay) != 0;
    AnimNode* node = CreateEntryNode(overlay ? NodeKind::OverlayClip : NodeKind::Clip, entry, skeleton_);
    if (node == nullptr) return;
    node->Clock().actionId = int32_t(action);
    const int32_t layer = PushOrDestroy(stack_, node, node->Slot());
    if (layer < 0) return;
    DriveByHand(node, kStartValue);
    // The flag is 1 only for a whole-pose clip, although both kinds start with a hand-held clock;
    // Remove reads it.
    entries_[count_++] = {action, layer, kStartValue, uint8_t(overlay ? 0 : 1)};
}

void InputAnimPlayer::SetValue(uint32_t action, float value) {
    const int i = Find(action);
    if (i >= 0) entries_[i].value = value;
}

void InputAnimPlayer::Update() {
    for (int i = 0; i < count_; ++i)
        if (AnimNode* node = NewestNode(stack_, entries_[i].layer)) node->Clock().SetManualPhase(entries_[i].value);
}

void InputAnimPlayer::Remove(uint32_t action) {
    const int i = Find(action);
    if (i < 0) return;
    if (entries_[i].handDriven != 0)
        if (AnimNode* node = NewestNode(stack_, entries_[i].layer)) {
            // Done before the pop, while the node can still be found through the entry's layer.
            node->Clock().LeaveManual();
            node->Clock().state = PlayClock::kPlaying;
        }
    if (stack_ != nullptr) stack_->PopLayer(entries_[i].layer);
    // Closes the gap and keeps the order: removing index 1 of 4 moves 2 to 1 and 3 to 2.
    for (int k = i + 1; k < count_; ++k) entries_[k - 1] = entries_[k];
    --count_;
}
