#pragma once
// The move queue: the character's main actions, fed one at a time into layer 0 of its
// AnimLayerStack. A request finds the move's animation through the lookup and queues a ClipNode
// (at most 6 wait); each tick the oldest waiting move takes over layer 0 once its current node
// is not fading out. Death and reaching for a car door drop what waits.
#include <cstdint>

class AnimLayerStack;
class AnimNode;
class Skeleton;
struct AnimLookupEntry;

class MoveQueue {
public:
    static constexpr int kCapacity = 6;

    MoveQueue() = default;
    ~MoveQueue() { Clear(); }
    MoveQueue(const MoveQueue&) = delete;
    MoveQueue& operator=(const MoveQueue&) = delete;

    // Starts over on the stack: the entry's node comes back as layer 0's base node (null when
    // the entry or its clip is missing); last request (2, 1, 1).
    AnimNode* Init(const AnimLookupEntry* entry, uint32_t flags, AnimLayerStack* stack, const Skeleton* skeleton);
    // Queues a ClipNode for the entry playing action; false when the action waits already, the
    // queue is full or the clip is missing.
    bool StartMove(const AnimLookupEntry* entry, uint32_t flags, uint32_t action);
    // 0, or -1 when nothing changes (the same request again, or no entry). A continuously blended
    // move while locomotion is active queues "eAct_Idle" instead.
    int32_t RequestMove(uint32_t condition, uint32_t action, uint32_t carry, uint32_t drive, bool locomotion,
                        bool* codeControlled, bool* continuous);
    // Hands the oldest waiting move to layer 0 when its current node is not fading out.
    void Update();
    // Destroys every waiting node.
    void Clear();
    bool Queued(uint32_t action) const;
    int Count() const { return count_; }
    // The current move of layer 0 is code-controlled or continuously blended.
    bool CurrentControlled() const { return controlled_ != 0; }
    uint32_t CurrentAction() const { return current_; }

private:
    void DropQueued();

    AnimLayerStack* stack_ = nullptr;
    const Skeleton* skeleton_ = nullptr;
    uint32_t gender_ = 0;
    AnimNode* queue_[kCapacity] = {};  // oldest first
    int count_ = 0;
    uint32_t lastAction_ = 2, lastCondition_ = 1, lastCarry_ = 1;
    uint32_t current_ = 0;
    uint8_t controlled_ = 0;
};
