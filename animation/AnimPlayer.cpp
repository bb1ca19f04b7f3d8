/*
 * Turns animation look-ups into clip nodes and puts those nodes on layers of an AnimLayerStack. A
 * situation resolves to an entry, the entry's name to a registered clip, and the clip to a node
 * whose clock takes the entry's flags; PushOrDestroy then hands the node to a layer. A missing
 * service, entry, clip or node travels along this path as null, so callers can chain the steps and
 * test only the result.
 */
#include "animation/AnimPlayer.h"

#include "animation/AnimInstance.h"
#include "animation/AnimLayerStack.h"
#include "animation/ClipNode.h"
#include "animation/OverlayClipNode.h"
#include "animation/AnimRegistry.h"
#include "animation/PlayClock.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"

const AnimLookupEntry* FindAnimEntry(int kind, uint32_t condition, uint32_t drive, uint32_t carry, uint32_t action,
                                     uint32_t gender) {
    const auto* lookup = ServiceTable::Get<AnimationLookup>(ServiceId::AnimationLookup);
    return lookup != nullptr ? lookup->Find(kind, condition, drive, carry, action, gender) : nullptr;
}

AnimInstance* FindEntryClip(const AnimLookupEntry* entry) {
    if (entry == nullptr) return nullptr;
    const auto* registry = ServiceTable::Get<AnimRegistry>(ServiceId::AnimRegistry);
    return registry != nullptr ? registry->Find(HashName(entry->name)) : nullptr;
}

AnimNode* CreateEntryNode(NodeKind kind, const AnimLookupEntry* entry, const Skeleton* skeleton, float blendIn,
                          float blendOut) {
    AnimInstance* clip = FindEntryClip(entry);
    if (clip == nullptr) return nullptr;
    AnimNode* node = CreateNode(kind, clip, PlayClock::kUpdateStep, blendIn, blendOut, nullptr, skeleton);
    if (node == nullptr) return nullptr;
    PlayClock& clock = node->Clock();
    if (entry->flags & kAnimFlagPingPong) clock.PingPong();
    if (entry->flags & kAnimFlagReverse) clock.Reverse();
    if (entry->flags & kAnimFlagRepeat) clock.repeat = 1;
    return node;
}

void DriveByHand(AnimNode* node, float phase) {
    if (node == nullptr) return;
    PlayClock& clock = node->Clock();
    clock.EnterManual();
    clock.state = PlayClock::kManual;
    clock.SetManualPhase(phase);
}

AnimNode* NewestNode(const AnimLayerStack* stack, int32_t layer) {
    if (stack == nullptr || layer < 0 || layer >= AnimLayerStack::kSlots) return nullptr;
    return stack->TopOfLayer(layer, false);
}

bool AboutToFade(const AnimNode* node) {
    if (node == nullptr) return true;
    const PlayClock& clock = node->Clock();
    // The look-ahead is a sixtieth scaled by the clock's speed: at speed 1.5 it is 0.025.
    return clock.WillFadeWithin(clock.speed / 60.0f) || (clock.repeat != 0 && clock.playsDone >= 1);
}

void ClearLayer(AnimLayerStack* stack, int32_t layer) {
    if (stack == nullptr || layer < 0 || layer >= AnimLayerStack::kSlots) return;
    // PopLayer returning false ends the loop; the limit of 64 keeps it finite whatever PopLayer
    // returns.
    for (int n = 0; n < 64 && stack->PopLayer(layer); ++n) {
    }
}

int32_t PushOrDestroy(AnimLayerStack* stack, AnimNode* node, int32_t wanted) {
    if (node == nullptr) return -1;
    if (stack == nullptr) {
        // The caller gives up the node whatever happens, so without a stack it has to be destroyed
        // here.
        DestroyPooled(node);
        return -1;
    }
    const uint32_t slot = stack->Push(node, wanted);
    // A result outside the slot range means the node was not placed; compared unsigned, even
    // 0xFFFFFFFF becomes -1.
    return slot < uint32_t(AnimLayerStack::kSlots) ? int32_t(slot) : -1;
}

NodeWeight* WeightOf(AnimNode* node) {
    if (node == nullptr) return nullptr;
    // Each cast relies on Kind() matching the node's real class. A new kind with a weight needs
    // its own case, or it falls to null.
    switch (node->Kind()) {
        case NodeKind::WeightedClip: return &static_cast<WeightedClipNode*>(node)->WeightRecord();
        case NodeKind::CrossClip: return &static_cast<CrossClipNode*>(node)->ParameterRecord();
        case NodeKind::OverlayClip: return &static_cast<OverlayClipNode*>(node)->FadeRecord();
        default: return nullptr;
    }
}
