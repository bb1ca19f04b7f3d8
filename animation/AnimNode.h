#pragma once
// Animation nodes: one play of one animation for one character. A node owns its PlayClock,
// the blend settings taken from its animation's BlendMacro, samples its animation into a pose
// buffer, reports the event masks its clock passed and hands over to the node that follows it
// in its layer. Nodes live in the layers of a character's AnimLayerStack; the animation
// controller and its players create them with CreateNode. Five kinds exist (ClipNode.h,
// OverlayClipNode.h), each in its own memory pool; every node is destroyed with DestroyPooled.
#include <cstdint>

#include "animation/BlendMacro.h"
#include "animation/PlayClock.h"
#include "animation/PoseSampling.h"
#include "core/RootObject.h"

class AnimInstance;
class AnimNode;
class RootClipNode;
class Skeleton;

// The kinds a node answers from Kind(); the numbers are the game's.
enum class NodeKind : int32_t {
    Base = 0,
    Clip = 2,          // ClipNode
    WeightedClip = 3,  // WeightedClipNode
    CrossClip = 4,     // CrossClipNode
    OverlayClip = 6,   // OverlayClipNode
    AdditiveClip = 7,  // AdditiveClipNode
};

// The node-only flag bit beside the BlendFlag bits: the node keeps its last pose and stays in
// its layer until a node follows it.
constexpr uint32_t kNodeHold = 0x04;

// An object called with the pose built so far whenever the stack is about to evaluate the node
// it hooked itself onto (aim blends).
class NodeHook {
public:
    virtual void BeforeEvaluate(AnimNode& node, PoseBuffer& pose) = 0;

protected:
    ~NodeHook() = default;
};

// Up to four hooks of a node.
struct NodeHooks {
    static constexpr int kCapacity = 4;
    NodeHook* entries[kCapacity] = {};
    int32_t count = 0;

    // False (nothing added) when all four are taken.
    bool Add(NodeHook* hook);
    // Clears the entry holding hook and lowers the count; false when it is not there.
    bool Remove(NodeHook* hook);
    void Clear();
};

// The weight record of a WeightedClipNode, the parameter record of a CrossClipNode and the fade
// record of an OverlayClipNode. Nodes read only value; the rest belongs to the players that
// drive the record.
struct NodeWeight {
    float value = 0.0f;
    float first = 0.0f;
    float second = 0.0f;
    uint8_t active = 0;
    uint8_t userByte = 0;
};

// Blend modes: how the next hand-over starts.
enum NodeBlendMode : uint32_t { kBlendAtWindow = 0, kBlendNow = 1, kBlendNowDynamic = 2, kBlendCut = 3 };

// Blend types (BlendType / SetBlendType) and the fade window each one gives a hand-over.
enum NodeBlendType : int32_t { kBlendTypeOverlap = 0, kBlendTypeMid = 1, kBlendTypeEnd = 2 };

class AnimNode : public RootObject {
public:
    // Bone map entry of a bone no track animates.
    static constexpr uint8_t kNoTrack = 0xFF;
    // The blend time a hand-over takes when it is given none (or a zero one no node allows).
    static constexpr float kDefaultHandOver = 0.033f;
    // Update's answers.
    enum UpdateResult : int32_t { kPlaying = 0, kFadingOut = 1, kFadedOut = 3 };

    AnimNode() = default;
    ~AnimNode() override = default;
    AnimNode(const AnimNode&) = delete;
    AnimNode& operator=(const AnimNode&) = delete;

    float BlendIn() const { return blendIn_; }
    float BlendOut() const { return blendOut_; }
    float FadeLength() const { return clock_.fadeLength; }
    float DynamicBlendTime() const { return dynamicBlendTime_; }

    // Auto end: the hold bit is clear and the node ends by itself.
    bool IsAutoEnd() const { return (flags_ & kNodeHold) == 0; }
    void SetAutoEnd() { flags_ &= ~kNodeHold; }
    void SetHold() { flags_ |= kNodeHold; }

    int32_t Slot() const { return slot_; }
    void SetSlot(int32_t slot) { slot_ = slot; }

    bool HasDynamicBlendIn() const { return (flags_ & kBlendDynamicIn) != 0; }
    void SetDynamicBlendIn(bool on) { SetFlag(kBlendDynamicIn, on); }
    bool HasDynamicBlendOut() const { return (flags_ & kBlendDynamicOut) != 0; }
    void SetDynamicBlendOut(bool on) { SetFlag(kBlendDynamicOut, on); }
    bool HasStaticBlendIn() const { return (flags_ & kBlendStaticIn) != 0; }
    void SetStaticBlendIn(bool on) { SetFlag(kBlendStaticIn, on); }
    bool HasStaticBlendOut() const { return (flags_ & kBlendStaticOut) != 0; }
    void SetStaticBlendOut(bool on) { SetFlag(kBlendStaticOut, on); }
    bool HasFadeUp() const { return (flags_ & kBlendFadeUp) != 0; }

    void SetBlendIn(float t) { blendIn_ = t; }
    void SetDynamicBlendTime(float t) { dynamicBlendTime_ = t; }

    void ForbidDynamicBlendIn() { flags_ |= kBlendNoDynamicIn; }
    void ForbidDynamicBlendOut() { flags_ |= kBlendNoDynamicOut; }
    bool ForbidsDynamicBlendOut() const { return (flags_ & kBlendNoDynamicOut) != 0; }
    bool ForbidsDynamicBlendIn() const { return (flags_ & kBlendNoDynamicIn) != 0; }

    float FadeDownTime() const { return fadeDownTime_; }
    float FadeUpTime() const { return fadeUpTime_; }
    void SetFadeUpTime(float t) { fadeUpTime_ = t; }
    void SetFadeDownTime(float t) { fadeDownTime_ = t; }

    // 0 with OVERLAP set, else 2 with ENDANIMATION set, else 1.
    int32_t BlendType() const;
    // 0 sets OVERLAP, 2 sets ENDANIMATION, 1 nothing; bits are never cleared.
    void SetBlendType(int32_t type);

    void SetZeroBlendOk(bool on) { SetFlag(kBlendZeroAllowed, on); }
    bool ZeroBlendOk() const { return (flags_ & kBlendZeroAllowed) != 0; }
    uint32_t Flags() const { return flags_; }

    NodeHooks& Hooks() { return hooks_; }
    const NodeHooks& Hooks() const { return hooks_; }

    void SetInstance(AnimInstance* instance) { instance_ = instance; }
    AnimInstance* Instance() const { return instance_; }
    const Skeleton* GetSkeleton() const { return skeleton_; }

    virtual NodeKind Kind() const { return NodeKind::Base; }
    // Whether the node is one of the five playing kinds (false for the bare base).
    virtual bool IsPlayingKind() const { return false; }
    // The root-motion face of kinds 2, 3 and 4; null for the others.
    virtual RootClipNode* AsRootClip() { return nullptr; }
    const RootClipNode* AsRootClip() const { return const_cast<AnimNode*>(this)->AsRootClip(); }

    PlayClock& Clock() { return clock_; }
    const PlayClock& Clock() const { return clock_; }
    AnimNode* Next() const { return next_; }

    // Attaches next and sets this clock's fade window for a hand-over of t seconds, next's clock
    // at startPhase. t <= 0 becomes kDefaultHandOver unless it is exactly 0 and either node
    // allows a zero blend; the window is at most half of a non-repeating next's length, and at
    // most 1.0. WeightedClipNode and CrossClipNode attach nothing.
    virtual void ChainTo(AnimNode* next, float startPhase, float t);
    // ChainTo with next's dynamic blend time (mode 2), else next's blend-in when above 0, else
    // this node's blend-out; then the blend mode.
    void BlendTo(AnimNode* next, float startPhase, uint32_t mode);

    uint32_t BlendMode() const { return blendMode_; }
    void ClearBlendMode() { blendMode_ = kBlendAtWindow; }
    void SetBlendMode(uint32_t mode) { blendMode_ = mode; }

    // The macro whose events the node reports (null: none).
    void SetEvents(const BlendMacroSettings* events) { events_ = events; }
    const BlendMacroSettings* Events() const { return events_; }
    void ClearFiredEvents() { firedEvents_ = 0; }
    void SetFiredEvents(int32_t mask) { firedEvents_ = mask; }
    int32_t FiredEvents() const { return firedEvents_; }

    // Clears the settings, hooks and events, takes the instance (null allowed: a node with no
    // clip), next, blend times, and starts the clock over the instance's length with the
    // blend-out as its fade; hold set. step and spare are not read.
    virtual void Init(AnimInstance* instance, float step, float blendIn, float blendOut, AnimNode* next,
                      const Skeleton* skeleton, float spare, AnimInstance* extra);
    // One tick: advances the clock (handing over when the node ends by itself), collects the
    // events passed; kPlaying, kFadingOut or kFadedOut.
    virtual int32_t Update();
    // Writes the node's pose into pose.
    virtual void Evaluate(PoseBuffer& pose);
    // Next, instance, skeleton and events cleared, hooks released.
    virtual void Reset();

    // The track bone b takes (kNoTrack for none and for kinds without a bone map).
    virtual uint8_t BoneMapEntry(int32_t bone) const;
    virtual void SetBoneMapEntry(int32_t bone, uint8_t track);

    // Starts the node's fade-up over t seconds in a slot it was placed in empty; only the
    // overlay kind has a fade to start.
    virtual void StartFadeUp(float t);

protected:
    // Negative blend times become the instance's defaults (kept with no instance).
    static void DefaultBlendTimes(const AnimInstance* instance, float* blendIn, float* blendOut);
    // The instance's length in time units (0 with none).
    float Length() const;
    // Phase of the clock now and before its last update.
    float Phase() const { return clock_.Phase(); }

    float dynamicBlendTime_ = -1.0f;
    float blendIn_ = -1.0f;
    float blendOut_ = -1.0f;
    float fadeUpTime_ = -1.0f;
    float fadeDownTime_ = -1.0f;
    uint32_t flags_ = 0;
    int32_t slot_ = -1;
    PlayClock clock_;
    AnimNode* next_ = nullptr;
    AnimInstance* instance_ = nullptr;
    const Skeleton* skeleton_ = nullptr;
    uint32_t blendMode_ = kBlendAtWindow;
    NodeHooks hooks_;
    const BlendMacroSettings* events_ = nullptr;
    int32_t firedEvents_ = 0;

private:
    void SetFlag(uint32_t bit, bool on) { flags_ = on ? flags_ | bit : flags_ & ~bit; }
};

// Creates a node of kind (Clip, WeightedClip, CrossClip, OverlayClip or AdditiveClip) from its
// pool and Inits it. The BlendMacro of the instance's name hash (from the live BlendMacroList),
// when there is one, replaces blendIn and blendOut (even by -1.0) and gives the node its events,
// slot, blend type and blend flags. extra is clip C of a CrossClipNode. Null (with a debug
// message) for another kind or when the pool has no block.
AnimNode* CreateNode(NodeKind kind, AnimInstance* instance, float step, float blendIn, float blendOut, AnimNode* next,
                     const Skeleton* skeleton, float spare = 1.0f, AnimInstance* extra = nullptr);
