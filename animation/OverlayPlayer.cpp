/*
 * Keeps a list, oldest first, pairing each overlay action with the layer it was placed in. A
 * request looks up the animation, removes earlier entries of the same action, then blends a new
 * node into the newest entry's layer or pushes it as a layer of its own. Init has to supply the
 * stack first, since requests fail without one. Prune forgets entries whose layer has finished,
 * while Remove and Release also pop the layers.
 */
#include "animation/OverlayPlayer.h"

#include "animation/AnimLayerStack.h"
#include "animation/AnimPlayer.h"
#include "core/MemoryPools.h"

using namespace anim_action;

void OverlayPlayer::Init(AnimLayerStack* stack, const Skeleton* skeleton) {
    stack_ = stack;
    skeleton_ = skeleton;
    count_ = 0;
}

int32_t OverlayPlayer::Request(uint32_t condition, uint32_t action, uint32_t carry, uint32_t drive) {
    if (action == kIdle || stack_ == nullptr) return -1;
    const AnimLookupEntry* entry = FindAnimEntry(AnimationLookup::kOverlay, condition, drive, carry, action, 0);
    if (entry == nullptr) return -1;
    // Removing before the capacity check frees the action's own entry, so restarting a running
    // overlay succeeds even when all 8 entries are taken.
    Remove(action);
    if (count_ >= kCapacity) return -1;
    AnimNode* node = CreateEntryNode((entry->flags & kAnimFlagAdditive) ? NodeKind::AdditiveClip : NodeKind::OverlayClip, entry, skeleton_);
    if (node == nullptr) return -1;
    if (entry->flags & kAnimFlagDeleteOldLayer) node->SetAutoEnd();
    node->Clock().actionId = int32_t(action);
    int32_t layer = -1;
    if (node->Slot() >= 0 || (entry->flags & kAnimFlagAddNewLayer) || count_ == 0) {
        layer = PushOrDestroy(stack_, node, node->Slot());
    } else {
        const int32_t newest = entries_[count_ - 1].layer;
        AnimNode* top = NewestNode(stack_, newest);
        if (top != nullptr && top->Slot() < 0) {
            // A tail that takes no successor leaves the node unplaced.
            if (stack_->BlendInto(node, uint32_t(newest), 0.0f)) {
                layer = newest;
            } else {
                DestroyPooled(node);
            }
        } else {
            layer = PushOrDestroy(stack_, node, -1);
        }
    }
    // A failed push or blend leaves layer at -1, so no entry is recorded for it.
    if (layer < 0) return -1;
    entries_[count_++] = {action, layer};
    return layer;
}

void OverlayPlayer::Drop(int i) {
    // Shifts the later entries down to keep their order, because Request takes the last entry as
    // the newest.
    for (int k = i + 1; k < count_; ++k) entries_[k - 1] = entries_[k];
    --count_;
}

void OverlayPlayer::Remove(uint32_t action) {
    for (int i = count_ - 1; i >= 0; --i) {
        if (entries_[i].action != action) continue;
        if (stack_ != nullptr) stack_->PopLayer(uint32_t(entries_[i].layer));
        Drop(i);
    }
}

void OverlayPlayer::Prune() {
    // Runs backwards because Drop moves only the entries after i, which have already been visited.
    for (int i = count_ - 1; i >= 0; --i) {
        const AnimNode* node = stack_ != nullptr ? stack_->TopOfLayer(uint32_t(entries_[i].layer), true) : nullptr;
        if (node == nullptr || node->Clock().blendOutState == PlayClock::kFadedOut) Drop(i);
    }
}

void OverlayPlayer::Release() {
    for (int i = count_ - 1; i >= 0; --i)
        if (stack_ != nullptr) stack_->PopLayer(uint32_t(entries_[i].layer));
    count_ = 0;
}
