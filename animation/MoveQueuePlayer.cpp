/*
 * Feeds main actions one at a time into layer 0. RequestMove filters repeated requests and looks
 * up an entry, StartMove turns the entry into a waiting node, and Update gives the oldest node to
 * the stack. The queue owns its nodes until that handover and destroys those that are dropped or
 * refused. Init must come first, as it sets the stack and skeleton the others use.
 */
#include "animation/MoveQueuePlayer.h"

#include "animation/AnimLayerStack.h"
#include "animation/AnimPlayer.h"
#include "animation/SkeletonSet.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"

using namespace anim_action;

AnimNode* MoveQueue::Init(const AnimLookupEntry* entry, uint32_t flags, AnimLayerStack* stack,
                          const Skeleton* skeleton) {
    Clear();
    stack_ = stack;
    skeleton_ = skeleton;
    const auto* skeletons = ServiceTable::Get<SkeletonSet>(ServiceId::SkeletonSet);
    gender_ = skeletons != nullptr ? uint32_t(skeletons->IndexOf(skeleton)) : 0;
    lastAction_ = kIdle;
    lastCondition_ = 1;
    lastCarry_ = 1;
    current_ = kIdle;
    AnimNode* base = nullptr;
    if (StartMove(entry, flags, kIdle)) {
        // Clear has emptied the queue, so the new node is in slot 0. It is taken out without being
        // destroyed, and the caller receives it.
        base = queue_[0];
        queue_[0] = nullptr;
        count_ = 0;
    }
    controlled_ = 0;
    return base;
}

bool MoveQueue::StartMove(const AnimLookupEntry* entry, uint32_t flags, uint32_t action) {
    // Tested before the drop below, so a death that is already waiting isn't queued twice.
    if (Queued(action)) return false;
    // Dropping comes before the capacity test so that these actions get in even when six moves
    // wait.
    if (action == kEnterReachForDoor || action == kDie || action == kDieLeft || action == kDieBackwards) DropQueued();
    if (count_ >= kCapacity || entry == nullptr) return false;
    const float blend = (flags & kAnimFlagNoBlending) ? 0.0f : -1.0f;
    AnimNode* node = CreateEntryNode(NodeKind::Clip, entry, skeleton_, blend, blend);
    if (node == nullptr) return false;
    if (flags & kAnimFlagNeverDynamicBlend) {
        node->ForbidDynamicBlendIn();
        node->ForbidDynamicBlendOut();
    }
    const bool controlled = (flags & (kAnimFlagCodeControlled | kAnimFlagContinouslyBlended)) != 0;
    // The action id also carries the controlled bit, which lets Update recover both from the node
    // alone.
    node->Clock().actionId = int32_t(controlled ? (action | kControlledBit) : action);
    queue_[count_++] = node;
    return true;
}

int32_t MoveQueue::RequestMove(uint32_t condition, uint32_t action, uint32_t carry, uint32_t drive, bool locomotion,
                               bool* codeControlled, bool* continuous) {
    // drive isn't compared, so a change of drive alone counts as the same request.
    if (action == lastAction_ && carry == lastCarry_ && condition == lastCondition_) return -1;
    // Remembered before the lookup, so repeating a request that has no entry returns -1 without
    // searching again.
    lastAction_ = action;
    lastCarry_ = carry;
    lastCondition_ = condition;
    const AnimLookupEntry* entry = FindAnimEntry(AnimationLookup::kNormal, condition, drive, carry, action, gender_);
    if (entry == nullptr) return -1;
    *codeControlled = (entry->flags & kAnimFlagCodeControlled) != 0;
    *continuous = (entry->flags & kAnimFlagContinouslyBlended) != 0;
    if (!*continuous || !locomotion) {
        StartMove(entry, entry->flags, action);
        return 0;
    }
    // The locomotion blender carries the walk or run; layer 0 idles under it.
    if (!Queued(kIdle) && (stack_ == nullptr || stack_->FindAction(0, int32_t(kIdle), int32_t(kActionMask)) < 0)) {
        // Reached only when no idle is waiting or in layer 0, so successive walk and run requests
        // don't pile up idles.
        const AnimLookupEntry* idle = FindAnimEntry(AnimationLookup::kNormal, condition, drive, carry, kIdle, 0);
        if (idle == nullptr) return -1;
        StartMove(idle, idle->flags, kIdle);
    }
    return 0;
}

void MoveQueue::Update() {
    if (count_ == 0 || stack_ == nullptr) return;
    AnimNode* current = stack_->TopOfLayer(0, true);
    // Waits for a running fade to finish, so at most one move is handed over per fade.
    if (current != nullptr && current->Clock().blendOutState == PlayClock::kFadingOut) return;
    AnimNode* next = queue_[0];
    // Shifts the rest down to keep the oldest in slot 0: A, B, C becomes B, C with slot 2 null.
    for (int i = 1; i < count_; ++i) queue_[i - 1] = queue_[i];
    queue_[--count_] = nullptr;
    // Read before the handover, because the node may be destroyed below.
    const uint32_t id = uint32_t(next->Clock().actionId);
    current_ = id & kActionMask;
    controlled_ = (id & kControlledBit) != 0;
    // An empty layer 0 (nothing placed at set-up) takes the move as its head.
    if (current == nullptr) {
        PushOrDestroy(stack_, next, 0);
        return;
    }
    // A refused node still belongs to the queue, so it is destroyed here.
    if (!stack_->BlendInto(next, 0, 0.0f)) DestroyPooled(next);
}

void MoveQueue::DropQueued() {
    for (int i = 0; i < count_; ++i) DestroyPooled(queue_[i]);
    for (AnimNode*& node : queue_) node = nullptr;
    count_ = 0;
}

void MoveQueue::Clear() {
    DropQueued();
    controlled_ = 0;
}

bool MoveQueue::Queued(uint32_t action) const {
    // Compared under the action mask so that a controlled and an uncontrolled node of the same
    // action count as equal.
    for (int i = 0; i < count_; ++i)
        if ((uint32_t(queue_[i]->Clock().actionId) & kActionMask) == action) return true;
    return false;
}
