/*
 * Creates animation nodes from their memory pools and gives them their shared behaviour: chaining,
 * blend times, ticking and event reporting. CreateNode looks up the blend macro, builds the node
 * through ObjectFactory, runs Init and then applies the macro's settings. BlendTo picks a blend
 * time and passes it to ChainTo, which links the follower and sets the clock's fade window. Update
 * then carries out the hand-over tick by tick, and its answer tells the layer stack whether the
 * follower must run as well.
 */
#include "animation/AnimNode.h"

#include <new>

#include "animation/AnimInstance.h"
#include "animation/ClipNode.h"
#include "animation/OverlayClipNode.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "platform/Debug.h"

namespace {
// Builds the node in place in a pool block. An exhausted pool gives null, which CreateNode passes
// on to its caller.
template <class T, int Pool>
RootObject* CreatePooledNode() {
    void* block = MemoryPools::Alloc(Pool);
    return block != nullptr ? new (block) T() : nullptr;
}

constexpr int kClipPool = 1, kWeightedPool = 2, kCrossPool = 3, kOverlayPool = 4, kAdditivePool = 5;
}  // namespace

// The parentheses around the creator keep the comma between its template arguments from splitting
// the macro argument.
VELKOR_REGISTER_OBJECT(ClipNode, (&CreatePooledNode<ClipNode, kClipPool>));
VELKOR_REGISTER_OBJECT(WeightedClipNode, (&CreatePooledNode<WeightedClipNode, kWeightedPool>));
VELKOR_REGISTER_OBJECT(CrossClipNode, (&CreatePooledNode<CrossClipNode, kCrossPool>));
VELKOR_REGISTER_OBJECT(OverlayClipNode, (&CreatePooledNode<OverlayClipNode, kOverlayPool>));
VELKOR_REGISTER_OBJECT(AdditiveClipNode, (&CreatePooledNode<AdditiveClipNode, kAdditivePool>));
// Each class must name the same pool here as in its registration above, since its block has to
// return to the pool it came from.
VELKOR_DECLARE_POOLED(ClipNode, kClipPool);
VELKOR_DECLARE_POOLED(WeightedClipNode, kWeightedPool);
VELKOR_DECLARE_POOLED(CrossClipNode, kCrossPool);
VELKOR_DECLARE_POOLED(OverlayClipNode, kOverlayPool);
VELKOR_DECLARE_POOLED(AdditiveClipNode, kAdditivePool);

// Hooks are borrowed, not owned. Adding the same hook twice takes two entries, and Remove releases
// one of them per call.
bool NodeHooks::Add(NodeHook* hook) {
    if (count >= kCapacity) return false;
    entries[count++] = hook;
    return true;
}

bool NodeHooks::Remove(NodeHook* hook) {
    for (int32_t i = 0; i < count; ++i) {
        if (entries[i] != hook) continue;
        // Closes the gap so that the entries stay in call order and below count: removing A from
        // A, B, C leaves B, C and a count of 2.
        for (int32_t j = i + 1; j < count; ++j) entries[j - 1] = entries[j];
        entries[--count] = nullptr;
        return true;
    }
    return false;
}

void NodeHooks::Clear() {
    for (NodeHook*& e : entries) e = nullptr;
    count = 0;
}

// Overlap is tested first and wins when both bits are set, so SetBlendType(2) on a node that
// already overlaps still answers 0.
int32_t AnimNode::BlendType() const {
    if (flags_ & kBlendOverlap) return kBlendTypeOverlap;
    if (flags_ & kBlendEndAnimation) return kBlendTypeEnd;
    return kBlendTypeMid;
}

void AnimNode::SetBlendType(int32_t type) {
    if (type == kBlendTypeOverlap) flags_ |= kBlendOverlap;
    if (type == kBlendTypeEnd) flags_ |= kBlendEndAnimation;
}

void AnimNode::DefaultBlendTimes(const AnimInstance* instance, float* blendIn, float* blendOut) {
    if (instance == nullptr) return;
    // Only a negative time asks for the default; 0 is a real value and is kept.
    if (*blendIn < 0.0f) *blendIn = instance->blendIn;
    if (*blendOut < 0.0f) *blendOut = instance->blendOut;
}

float AnimNode::Length() const { return instance_ != nullptr ? instance_->tracks.Length() : 0.0f; }

void AnimNode::ChainTo(AnimNode* next, float startPhase, float t) {
    next_ = next;
    // A negative time is replaced by the default even when a zero blend is allowed.
    if (t <= 0.0f) {
        const bool zeroAllowed = ZeroBlendOk() || (next != nullptr && next->ZeroBlendOk());
        if (!(t == 0.0f && zeroAllowed)) t = kDefaultHandOver;
    }
    float limit = 1.0f;
    if (next != nullptr) {
        const float half = next->Length() / 2.0f;
        // Keeps a short follower from spending more than half its length blending in. With t =
        // 0.3, a length of 0.4 gives a limit of 0.2, while a length of 1.0 leaves the limit at
        // 1.0.
        if (half < t && !next->clock_.repeat) limit = half;
    }
    clock_.SetFadeWindow(t, limit, BlendType());
    if (next != nullptr) {
        PlayClock& c = next->clock_;
        // The phase runs from marker 1 to marker 3: with markers at 0 and 2, a startPhase of 0.25
        // sets the time to 0.5.
        c.time = c.marker1.time + (c.marker3.time - c.marker1.time) * startPhase;
    }
}

// The chosen time may still be negative, for instance when next has no dynamic blend time set;
// ChainTo then turns it into the default hand-over.
void AnimNode::BlendTo(AnimNode* next, float startPhase, uint32_t mode) {
    float t = blendOut_;
    if (mode == kBlendNowDynamic)
        t = next != nullptr ? next->dynamicBlendTime_ : blendOut_;
    else if (next != nullptr && next->blendIn_ > 0.0f)
        t = next->blendIn_;
    ChainTo(next, startPhase, t);
    SetBlendMode(mode);
}

void AnimNode::Init(AnimInstance* instance, float, float blendIn, float blendOut, AnimNode* next,
                    const Skeleton* skeleton, float, AnimInstance*) {
    slot_ = -1;
    blendIn_ = -1.0f;
    blendOut_ = -1.0f;
    fadeUpTime_ = 0.0f;
    fadeDownTime_ = 0.0f;
    flags_ = 0;
    hooks_.Clear();
    next_ = next;
    blendOut_ = blendOut;
    instance_ = instance;
    skeleton_ = skeleton;
    SetBlendIn(blendIn);
    // Needs instance_ and blendOut_ already set, because the clock takes its length from the one
    // and its fade from the other.
    clock_.Init(Length(), blendOut_, PlayClock::kInside);
    blendMode_ = kBlendAtWindow;
    events_ = nullptr;
    firedEvents_ = 0;
    flags_ = kNodeHold;
}

int32_t AnimNode::Update() {
    const bool autoEnd = IsAutoEnd();
    // The phase before the step matters only to the events.
    const float before = events_ != nullptr ? clock_.Phase() : 0.0f;
    // A held node with no follower has nothing to hand over to, so its clock runs without blending
    // out.
    if (next_ == nullptr && !autoEnd) {
        clock_.Update(false, -1.0f);
    } else {
        // An auto-ending node starts its blend-out when the fade would begin within the coming
        // step, or once a repeating clock has finished a play.
        const bool ending = clock_.WillFadeWithin(clock_.speed * PlayClock::kUpdateStep) ||
                            (clock_.repeat && clock_.playsDone >= 1);
        if (autoEnd && ending) SetBlendMode(kBlendNow);
        clock_.UpdateBlendOut(int32_t(blendMode_));
        clock_.Update(true, -1.0f);
    }
    if (events_ != nullptr) {
        const float after = clock_.Phase();
        int32_t fired = 0;
        const uint32_t count = events_->eventCount < BlendMacroSettings::kMaxEvents ? events_->eventCount
                                                                                      : BlendMacroSettings::kMaxEvents;
        // The range includes its start but not its end, so an event on the boundary of two ticks
        // fires once. Going from 0.48 to 0.52, an event at 0.5 fires now and one at 0.52 waits for
        // the next tick.
        for (uint32_t i = 0; i < count; ++i)
            if (before <= events_->eventTimes[i] && events_->eventTimes[i] < after) fired |= events_->eventMasks[i];
        SetFiredEvents(fired);
    }
    if (clock_.blendOutState == PlayClock::kFadingOut) return kFadingOut;
    if (clock_.blendOutState == PlayClock::kFadedOut) return kFadedOut;
    return kPlaying;
}

void AnimNode::Evaluate(PoseBuffer&) {}

// Only drops the pointers: the follower is not destroyed, since the layer stack owns the nodes.
void AnimNode::Reset() {
    next_ = nullptr;
    instance_ = nullptr;
    skeleton_ = nullptr;
    events_ = nullptr;
    hooks_.Clear();
}

uint8_t AnimNode::BoneMapEntry(int32_t) const { return kNoTrack; }
void AnimNode::SetBoneMapEntry(int32_t, uint8_t) {}
// Does nothing here, so the stack can call it on a node without checking its kind.
void AnimNode::StartFadeUp(float) {}

AnimNode* CreateNode(NodeKind kind, AnimInstance* instance, float step, float blendIn, float blendOut, AnimNode* next,
                     const Skeleton* skeleton, float spare, AnimInstance* extra) {
    ObjectId id;
    switch (kind) {
        case NodeKind::Clip: id = ObjectId::ClipNode; break;
        case NodeKind::WeightedClip: id = ObjectId::WeightedClipNode; break;
        case NodeKind::CrossClip: id = ObjectId::CrossClipNode; break;
        case NodeKind::OverlayClip: id = ObjectId::OverlayClipNode; break;
        case NodeKind::AdditiveClip: id = ObjectId::AdditiveClipNode; break;
        default:
            platform::DebugPrintf("CreateNode: no node of kind %d\n", int(kind));
            return nullptr;
    }
    const BlendMacroList* list = ServiceTable::Get<BlendMacroList>(ServiceId::BlendMacroList);
    // No list, no instance or no matching hash gives a null macro, and the caller's blend times
    // then stand.
    const BlendMacro* macro = list != nullptr && instance != nullptr ? list->Find(instance->nameHash) : nullptr;
    if (macro != nullptr) {
        // Must come before Init, which hands the blend-out to the clock as its fade.
        blendIn = macro->Settings().blendIn;
        blendOut = macro->Settings().blendOut;
    }
    // Every id above is one of the node classes registered in this file.
    auto* node = static_cast<AnimNode*>(ObjectFactory::Create(id));
    if (node == nullptr) return nullptr;
    // Init clears the flags, slot, events and fade times, so the macro's settings can only follow
    // it.
    node->Init(instance, step, blendIn, blendOut, next, skeleton, spare, extra);
    if (macro == nullptr) return node;
    const BlendMacroSettings& s = macro->Settings();
    // The node keeps a pointer into the macro, not a copy, so the macro must outlive the node's
    // use of its events.
    if (s.eventCount > 0) node->SetEvents(&s);
    node->SetDynamicBlendTime(s.dynamicBlendTime);
    node->SetStaticBlendOut((s.flags & kBlendStaticOut) != 0);
    node->SetStaticBlendIn((s.flags & kBlendStaticIn) != 0);
    node->SetDynamicBlendOut((s.flags & kBlendDynamicOut) != 0);
    node->SetDynamicBlendIn((s.flags & kBlendDynamicIn) != 0);
    node->SetFadeDownTime(s.fadeDownTime);
    node->SetFadeUpTime(s.fadeUpTime);
    if (s.flags & kBlendNoDynamicOut) node->ForbidDynamicBlendOut();
    if (s.flags & kBlendNoDynamicIn) node->ForbidDynamicBlendIn();
    node->SetSlot(s.slot);
    // Overlap takes precedence when the macro sets both bits, the same order as in BlendType.
    node->SetBlendType((s.flags & kBlendOverlap) ? kBlendTypeOverlap
                                                  : (s.flags & kBlendEndAnimation) ? kBlendTypeEnd : kBlendTypeMid);
    node->SetZeroBlendOk((s.flags & kBlendZeroAllowed) != 0);
    return node;
}
