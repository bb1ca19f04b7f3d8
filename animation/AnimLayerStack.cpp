/*
 * Holds the node chains of a stack and turns them into a pose and a root motion. Push and
 * BlendInto place nodes, Update advances them and frees finished heads, and Evaluate writes the
 * nodes' poses into a scratch shared by all stacks. PoseMatrix and Pose read that scratch, so they
 * must be called after this stack's Evaluate and before another stack evaluates. RootMotion
 * samples the clip nodes directly and needs no Evaluate, but it follows the same push and collapse
 * settings.
 */
#include "animation/AnimLayerStack.h"

#include <cstring>
#include <new>

#include "animation/AnimInstance.h"
#include "animation/ClipNode.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "platform/Debug.h"

VELKOR_REGISTER_OBJECT(AnimLayerStack, CreateOnHeap<AnimLayerStack>);

namespace {
// Blends of pose buffers cover the bones a skeleton can have.
constexpr int32_t kBlendedEntries = 22;
// One entry for each push level plus one for the slot that collapses them: 3 + 1 = 4.
constexpr int32_t kRootEntries = AnimLayerStack::kMaxDepth + 1;

// The evaluation scratch all stacks share, one evaluation at a time.
struct EvaluationScratch {
    // buffers[d] is the pose at push depth d, and weights[d] is the share with which buffers[d +
    // 1] is later blended into it. The last weight has no deeper buffer and stays unused.
    PoseBuffer buffers[AnimLayerStack::kMaxDepth + 1];
    float weights[AnimLayerStack::kMaxDepth + 1] = {};
};
EvaluationScratch& Scratch() {
    // The initialiser runs once, on the first call, so the buffers hold a reset pose even when a
    // pose is read before any evaluation.
    static EvaluationScratch scratch = [] {
        EvaluationScratch s;
        for (PoseBuffer& b : s.buffers) b.Reset();
        return s;
    }();
    return scratch;
}

struct RootEntry {
    RootSample sample;
    float weight = 0.0f;
};

// Blends the two ends of the step separately, so the change between them can still be worked out
// afterwards. t = 0 keeps into and t = 1 gives other: heights 2 and 4 at t = 0.25 give 2.5.
void BlendRoot(RootSample* into, const RootSample& other, float t) {
    into->current = Quat::Slerp(into->current, other.current, t);
    into->previous = Quat::Slerp(into->previous, other.previous, t);
    into->currentPosition = into->currentPosition.Lerp(t, other.currentPosition);
    into->previousPosition = into->previousPosition.Lerp(t, other.previousPosition);
    into->height = into->height * (1.0f - t) + other.height * t;
}

bool Faded(const AnimNode* node) { return node->Clock().blendOutState == PlayClock::kFadedOut; }

// The last root turn worked out, kept by the bits of the two rotations it came from (a pure
// function of them), on this thread: characters placed one after another with the same clip
// start from the same pair.
struct RootTurnMemo {
    Quat previous = Quat::Identity(), current = Quat::Identity(), turn = Quat::Identity();
    bool kept = false;
};
thread_local RootTurnMemo t_rootTurn;

// Compares bits, not values: 0.0 and -0.0 count as different, which costs a recalculation but
// cannot give a wrong turn.
bool SameBits(const Quat& a, const Quat& b) { return std::memcmp(&a, &b, sizeof(Quat)) == 0; }
}  // namespace

AnimLayerStack::~AnimLayerStack() {
    for (AnimNode*& head : slots_) {
        DestroyChain(head, nullptr);
        head = nullptr;
    }
}

void AnimLayerStack::DestroyChain(AnimNode* head, const AnimNode* keep) {
    // Stops at keep: it goes on with the nodes that follow it.
    while (head != nullptr && head != keep) {
        // The link is read first because the node's memory is gone after DestroyPooled.
        AnimNode* next = head->Next();
        DestroyPooled(static_cast<RootObject*>(head));
        head = next;
    }
}

// base may already sit in one of the chains: the nodes ahead of it are destroyed, while base and
// its followers survive and move to slot 0. With a null base no node is kept. Push and collapse
// settings have to be set again afterwards.
void AnimLayerStack::Reset(AnimNode* base) {
    for (AnimNode*& head : slots_) {
        DestroyChain(head, base);
        head = nullptr;
    }
    for (SlotSettings& s : settings_) s = {};
    slots_[0] = base;
    count_ = base != nullptr ? 1 : 0;
    end_ = base != nullptr ? 1 : 0;
    events_ = 0;
}

uint32_t AnimLayerStack::Push(AnimNode* node, int32_t wanted) {
    if (node == nullptr) return kNoSlot;
    uint32_t slot = kNoSlot;
    if (wanted >= 0 && wanted < kSlots &&
        (slots_[wanted] == nullptr || slots_[wanted]->Kind() == node->Kind()))
        slot = uint32_t(wanted);
    // Runs only when wanted was refused. A wanted of -1, or one whose slot starts with a node of
    // another kind, ends up in the lowest empty slot.
    for (uint32_t s = 0; slot == kNoSlot && s < kSlots; ++s)
        if (slots_[s] == nullptr) slot = s;
    if (slot == kNoSlot) {
        platform::DebugPrintf("AnimLayerStack: no free slot, node dropped\n");
        DestroyPooled(static_cast<RootObject*>(node));
        return kNoSlot;
    }
    // The slot is already counted and lies below end_, so joining its chain changes neither
    // number.
    if (slots_[slot] != nullptr) {
        if (!BlendInto(node, slot, 0.0f)) {
            DestroyPooled(static_cast<RootObject*>(node));
            return kNoSlot;
        }
        return slot;
    }
    slots_[slot] = node;
    ++count_;
    if (slot >= end_) end_ = slot + 1;
    // A node in an empty slot has no predecessor to blend from, so it may fade up by itself; a
    // node joining a chain gets its transition from the hand-over instead.
    if (node->FadeUpTime() > 0.0f) node->StartFadeUp(node->FadeUpTime());
    return slot;
}

bool AnimLayerStack::BlendInto(AnimNode* node, uint32_t slot, float startPhase) {
    AnimNode* tail = TopOfLayer(slot, false);
    if (tail == nullptr || node == nullptr) return false;
    // Hold must be set before the hand-over. An auto-ending tail would replace the chosen blend
    // mode with kBlendNow in its own Update, and Update here would drop it as soon as it had faded
    // out.
    tail->SetHold();
    const bool dynamic = tail->AsRootClip() != nullptr && (node->HasDynamicBlendIn() || tail->HasDynamicBlendOut()) &&
                         !node->ForbidsDynamicBlendIn() && !tail->ForbidsDynamicBlendOut();
    if (dynamic) {
        tail->BlendTo(node, tail->Clock().Phase(), kBlendNowDynamic);
    } else {
        const PlayClock& c = node->Clock();
        // A clock running backwards starts from the mirrored phase: startPhase 0 becomes 1, the
        // end of the animation, and 0.25 becomes 0.75.
        const bool backwards = c.pingPong ? c.Segment() >= 2 : c.forward == 0;
        tail->BlendTo(node, backwards ? 1.0f - startPhase : startPhase, kBlendNow);
    }
    // BlendTo gives no answer, so the link itself shows whether the tail accepted the node. On
    // false the caller still owns node.
    return tail->Next() == node;
}

// Cuts without a blend. end_ is left alone, since it is only an upper bound and may point past an
// emptied slot.
bool AnimLayerStack::PopLayer(uint32_t slot) {
    if (slot >= kSlots || slots_[slot] == nullptr) return false;
    AnimNode* head = slots_[slot];
    slots_[slot] = head->Next();
    DestroyPooled(static_cast<RootObject*>(head));
    if (slots_[slot] == nullptr) --count_;
    return true;
}

void AnimLayerStack::Update() {
    events_ = 0;
    for (uint32_t slot = 0; slot < end_; ++slot) {
        AnimNode*& head = slots_[slot];
        if (head == nullptr) continue;
        const AnimNode* next = head->Next();
        // Tests the states left by the previous tick, as the nodes are updated further down. A
        // held head stays until its follower has faded out too; an auto-ending head goes as soon
        // as it has faded. At most one node per slot is dropped in a tick.
        if (Faded(head) && ((next != nullptr && Faded(next)) || head->IsAutoEnd())) {
            AnimNode* old = head;
            // head is a reference to the slot, so this relinks the chain before the old node is
            // destroyed.
            head = head->Next();
            DestroyPooled(static_cast<RootObject*>(old));
            if (head == nullptr) {
                --count_;
                continue;
            }
        }
        // A node that is fading or faded lets the loop go on, so both sides of a hand-over advance
        // in the same tick. Nodes behind the first playing one stand still.
        for (AnimNode* node = head; node != nullptr; node = node->Next()) {
            const int32_t result = node->Update();
            events_ |= node->FiredEvents();
            if (result == AnimNode::kPlaying) break;
        }
    }
}

// In a chain of A faded out, B fading and C playing, skipFaded gives B; without it the answer is
// C.
AnimNode* AnimLayerStack::TopOfLayer(uint32_t slot, bool skipFaded) const {
    AnimNode* node = Head(slot);
    if (node == nullptr) return nullptr;
    while (node->Next() != nullptr && (!skipFaded || Faded(node))) node = node->Next();
    return node;
}

AnimNode* AnimLayerStack::NodeAt(uint32_t slot, int32_t depth) const {
    AnimNode* node = Head(slot);
    for (int32_t i = 0; i < depth && node != nullptr; ++i) node = node->Next();
    // A negative depth skips the loop and would otherwise answer the head.
    return depth >= 0 ? node : nullptr;
}

// value must lie within the bits of mask or nothing matches. An action id of 0x123 with mask 0xFF
// is compared as 0x23.
int32_t AnimLayerStack::FindAction(uint32_t slot, int32_t value, int32_t mask) const {
    int32_t found = -1, position = 0;
    for (const AnimNode* node = Head(slot); node != nullptr; node = node->Next(), ++position)
        if ((node->Clock().actionId & mask) == value) found = position;
    return found;
}

// Flags are only added, so a slot can carry both push and collapse; Reset is what clears them.
void AnimLayerStack::SetPush(uint32_t slot, float weight) {
    if (slot >= kSlots) return;
    settings_[slot].flags |= kPush;
    settings_[slot].weight = weight;
}

void AnimLayerStack::SetCollapse(uint32_t slot) {
    if (slot < kSlots) settings_[slot].flags |= kCollapse;
}

const AnimLayerStack::SlotSettings& AnimLayerStack::Settings(uint32_t slot) const {
    static const SlotSettings kNone;
    return slot < kSlots ? settings_[slot] : kNone;
}

// Works from the deepest buffer down, so each level is complete before it is blended into the one
// below. At depth 2, buffer 2 goes into buffer 1 by weights[1], then buffer 1 into buffer 0 by
// weights[0].
void AnimLayerStack::Collapse(int32_t* depth) {
    EvaluationScratch& s = Scratch();
    while (*depth > 0) {
        const int32_t d = *depth;
        PoseBuffer& into = s.buffers[d - 1];
        const PoseBuffer& from = s.buffers[d];
        for (int32_t i = 0; i < kBlendedEntries; ++i) BlendPoseEntry(&into.entries[i], from.entries[i], s.weights[d - 1]);
        --*depth;
    }
}

void AnimLayerStack::Evaluate() {
    EvaluationScratch& s = Scratch();
    int32_t depth = 0;
    // Every evaluation starts from the bind-free identity pose, whatever stack went before.
    s.buffers[0].Reset();
    // Covers all slots rather than stopping at end_, because an empty slot's settings can still
    // push or collapse.
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        if (slots_[slot] != nullptr) {
            AnimNode* node = TopOfLayer(uint32_t(slot), true);
            const NodeHooks& hooks = node->Hooks();
            // Hooks see the pose left by the earlier slots of this level and may change it before
            // the node writes.
            for (int32_t h = 0; h < hooks.count && h < NodeHooks::kCapacity; ++h)
                if (hooks.entries[h] != nullptr) hooks.entries[h]->BeforeEvaluate(*node, s.buffers[depth]);
            node->Evaluate(s.buffers[depth]);
        }
        const SlotSettings& settings = settings_[slot];
        // Settings take effect after the slot's own node. With push 0.3 on slot 1 and collapse on
        // slot 2, slots 0 and 1 write buffer 0, slot 2 writes buffer 1, and buffer 1 is then
        // blended into buffer 0 by 0.3.
        if (settings.flags & kPush) {
            if (depth < kMaxDepth) {
                s.weights[depth] = settings.weight;
                ++depth;
                s.buffers[depth].Reset();
            } else {
                platform::DebugPrintf("AnimLayerStack: more than %d push levels, slot %d not pushed\n", kMaxDepth,
                                      int(slot));
            }
        }
        if ((settings.flags & kCollapse) && depth > 0) Collapse(&depth);
    }
}

void AnimLayerStack::RootMotion(Vec4* translation, Quat* rotation, float* height) const {
    RootSample now;
    // Written before read: the entries are not cleared first (most stacks push nothing).
    union Entries {
        Entries() {}
        RootEntry at[kRootEntries];
    } entries;
    int32_t count = 0;
    // Only the unbroken run of clip slots from slot 0 counts. Without push or collapse, each
    // sample replaces the one before, so the last slot of the run decides.
    for (uint32_t slot = 0; slot < kSlots && slots_[slot] != nullptr; ++slot) {
        if (slots_[slot]->AsRootClip() == nullptr) break;
        const RootClipNode* node = TopOfLayer(slot, true)->AsRootClip();
        if (node == nullptr) break;
        node->RootMotionSample(&now);
        const SlotSettings& settings = settings_[slot];
        if ((settings.flags & kPush) && count < kRootEntries) new (&entries.at[count++]) RootEntry{now, settings.weight};
        // The collapsing slot's sample joins as the deepest entry. Its weight of 0 is not read, as
        // each blend uses the weight of the entry below.
        if (settings.flags & kCollapse) {
            if (count < kRootEntries) new (&entries.at[count++]) RootEntry{now, 0.0f};
            for (int32_t k = count - 1; k > 0; --k)
                BlendRoot(&entries.at[k - 1].sample, entries.at[k].sample, entries.at[k - 1].weight);
            now = entries.at[0].sample;
            count = 0;
        }
    }
    *height = now.height;
    Vec4 change;
    change.SubXyz(now.currentPosition, now.previousPosition);
    *translation = change.ScaleXyz(0.5f);
    RootTurnMemo& memo = t_rootTurn;
    if (!(memo.kept && SameBits(memo.previous, now.previous) && SameBits(memo.current, now.current))) {
        Quat q;
        q.Multiply(now.previous.Conjugate(), now.current);
        // Samples in opposite hemispheres would halve the long way round (or vanish at w = -1).
        if (q.w < 0.0f) q = Quat(q.Negate());
        // Averaging the turn with the identity and normalising halves its angle. A 90 degree turn
        // about z has z = w = 0.7071; the average is z = 0.3536, w = 0.8536, which normalises to
        // 0.3827 and 0.9239, a 45 degree turn.
        memo.turn.Normalise(Quat(q.x / 2.0f, q.y / 2.0f, q.z / 2.0f, (q.w + 1.0f) / 2.0f));
        memo.previous = now.previous;
        memo.current = now.current;
        memo.kept = true;
    }
    *rotation = memo.turn;
}

int32_t AnimLayerStack::BoneCount() const {
    const AnimInstance* instance = slots_[0] != nullptr ? slots_[0]->Instance() : nullptr;
    return instance != nullptr ? instance->tracks.Count() : 0;
}

Mat44 AnimLayerStack::PoseMatrix(int32_t i) const {
    if (i < 0 || i >= PoseBuffer::kEntries) return Mat44::Identity();
    const PoseEntry& e = Scratch().buffers[0].entries[i];
    return Mat44::FromQuatTranslation(e.rotation, e.position);
}

const PoseBuffer& AnimLayerStack::Pose() { return Scratch().buffers[0]; }

// Ownership moves with the pointers: the nodes written to saved no longer belong to the stack.
// Settings stay with their slot.
void AnimLayerStack::SwapSlots(AnimNode* saved[kSlots], uint32_t first, uint32_t end) {
    for (uint32_t s = first; s < end && s < kSlots; ++s) {
        AnimNode* swap = slots_[s];
        slots_[s] = saved[s];
        saved[s] = swap;
    }
    // The exchange can fill or empty slots anywhere in the range, so the bound is searched again
    // from the top.
    end_ = kSlots;
    while (end_ > 0 && slots_[end_ - 1] == nullptr) --end_;
}
