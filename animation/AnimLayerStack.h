#pragma once
// A character's animation layers (ObjectFactory AnimLayerStack): 14 slots, each a chain of
// animation nodes, oldest first, each handing over to the next. The character's animation
// controller creates it, updates it once a tick and evaluates it when the character is drawn:
// the slots write in order into a pose (a later slot wins unless push and collapse settings
// make weighted blends of slots), and the leading clip slots give the root motion. The stack
// owns every node placed in it. Evaluations share one scratch and run one at a time (main
// thread).
#include <cstdint>

#include "animation/AnimNode.h"
#include "core/Matrix.h"

class AnimLayerStack : public RootObject {
public:
    static constexpr int kSlots = 14;
    // What Push answers when no slot took the node; any index of kSlots or more reads as an
    // empty slot everywhere.
    static constexpr uint32_t kNoSlot = 0xFFFF;
    // Open push levels one evaluation can hold (pose buffers - 1).
    static constexpr int kMaxDepth = 3;
    enum SlotFlag : uint32_t { kCollapse = 1, kPush = 2 };

    struct SlotSettings {
        uint32_t flags = 0;
        float weight = 0.0f;
    };

    AnimLayerStack() = default;
    // Destroys every node of every chain.
    ~AnimLayerStack() override;
    AnimLayerStack(const AnimLayerStack&) = delete;
    AnimLayerStack& operator=(const AnimLayerStack&) = delete;

    // Destroys every chain (a chain holding base only up to it; base keeps its followers),
    // clears the settings and puts base (null: none) into slot 0.
    void Reset(AnimNode* base);
    // Places node: in wanted when that slot is empty or its first node is of the node's kind,
    // else in the first empty slot. An occupied slot takes it by BlendInto. Answers the slot, or
    // kNoSlot when no slot was free or the slot's tail would not take it: the node is then
    // destroyed and must not be used again.
    uint32_t Push(AnimNode* node, int32_t wanted);
    // Hands the slot's chain over to node: the tail holds, then blends to node dynamically (at
    // the tail's phase over node's dynamic blend time) when either side asks for it and neither
    // forbids it, else statically from startPhase (1 - startPhase for a backwards clock). False
    // when the slot is empty or the tail attached nothing (kinds 3 and 4); node is then not
    // placed.
    bool BlendInto(AnimNode* node, uint32_t slot, float startPhase);
    // Destroys the oldest node of the slot; its next becomes the head. False for an empty slot.
    bool PopLayer(uint32_t slot);
    // Drops a finished head per slot, then updates each chain up to its first playing node.
    void Update();

    // The last node of the slot, or with skipFaded the first that has not faded out (else the
    // last). Null for an empty slot.
    AnimNode* TopOfLayer(uint32_t slot, bool skipFaded) const;
    // The node depth steps down the slot's chain, or null.
    AnimNode* NodeAt(uint32_t slot, int32_t depth) const;
    // The position in the chain of the last node whose clock's action id & mask is value, or -1.
    int32_t FindAction(uint32_t slot, int32_t value, int32_t mask) const;

    void SetPush(uint32_t slot, float weight);
    void SetCollapse(uint32_t slot);
    const SlotSettings& Settings(uint32_t slot) const;

    // Evaluates the slots into pose buffer 0 (PoseMatrix, Pose).
    void Evaluate();
    // Root motion of the last update: half its translation (w = 0), the halved rotation
    // change, the root height. Identity, zero and 0 when no clip slot leads.
    void RootMotion(Vec4* translation, Quat* rotation, float* height) const;
    // Track count of slot 0's first node's animation (0 with none).
    int32_t BoneCount() const;
    // Entry i of pose buffer 0 as a matrix (identity past the entries).
    Mat44 PoseMatrix(int32_t i) const;
    // Pose buffer 0 of the shared scratch: the last evaluation's pose.
    static const PoseBuffer& Pose();
    // Exchanges slots first .. end - 1 with saved[first .. end - 1].
    void SwapSlots(AnimNode* saved[kSlots], uint32_t first, uint32_t end);

    int32_t EventMask() const { return events_; }
    int32_t OccupiedCount() const { return count_; }
    // Every slot from this one on is empty.
    uint32_t SlotEnd() const { return end_; }
    AnimNode* Head(uint32_t slot) const { return slot < kSlots ? slots_[slot] : nullptr; }

private:
    static void DestroyChain(AnimNode* head, const AnimNode* keep);
    static void Collapse(int32_t* depth);

    AnimNode* slots_[kSlots] = {};
    // Every slot from this one on is empty (most stacks fill only the first few).
    uint32_t end_ = 0;
    SlotSettings settings_[kSlots] = {};
    int32_t count_ = 0;
    int32_t events_ = 0;
};
