#pragma once
// What the animation controller's players share: the look-ups they make (entry, then clip),
// node creation with an entry's clock flags, the newest node of a layer, and the action
// numbers they name. Each player owns some layers of the character's AnimLayerStack.
#include <cstdint>

#include "animation/AnimationLookup.h"
#include "animation/AnimNode.h"

class AnimInstance;
class AnimLayerStack;
class Skeleton;

namespace anim_action {
inline constexpr uint32_t kIdle = 2;
inline constexpr uint32_t kJumpOnSpotStart = 15, kJumpShortStart = 16, kJumpRunLeft45 = 19, kJumpRunRight45 = 20;
inline constexpr uint32_t kEnterReachForDoor = 57;
inline constexpr uint32_t kDrive = 76, kReverse = 77;
inline constexpr uint32_t kShoot = 139, kDie = 142, kDieLeft = 143, kDieBackwards = 145;
inline constexpr uint32_t kSteerSlow = 146, kSteerFast = 147, kBikeStoppie = 148, kBikeWheelie = 149;
// The clock's action id carries this bit for code-controlled and continuously blended moves.
inline constexpr uint32_t kControlledBit = 0x80000000u;
inline constexpr uint32_t kActionMask = 0x7FFFFFFFu;
}  // namespace anim_action

// The live lookup's entry, or null (no lookup, or none for the situation).
const AnimLookupEntry* FindAnimEntry(int kind, uint32_t condition, uint32_t drive, uint32_t carry, uint32_t action,
                                     uint32_t gender);
// The registered clip of an entry's animation name, or null.
AnimInstance* FindEntryClip(const AnimLookupEntry* entry);
// Creates a node of the kind on the entry's clip (null when there is none) with the blend times
// and applies the entry's PingPong, Reverse and Repeat flags to its clock.
AnimNode* CreateEntryNode(NodeKind kind, const AnimLookupEntry* entry, const Skeleton* skeleton,
                          float blendIn = -1.0f, float blendOut = -1.0f);
// The weight record of a weighted node, the parameter record of a cross node or the fade record
// of an overlay node; null for the other kinds and for null.
NodeWeight* WeightOf(AnimNode* node);
// Puts a node's clock under hand control at the phase.
void DriveByHand(AnimNode* node, float phase);
// The newest node of a layer; null for an empty or invalid layer.
AnimNode* NewestNode(const AnimLayerStack* stack, int32_t layer);
// Whether the node's clock is about to hand over: it fades within the next step, or repeats and
// has completed a play. A missing node counts as about to fade.
bool AboutToFade(const AnimNode* node);
// Pops every node of the layer.
void ClearLayer(AnimLayerStack* stack, int32_t layer);
// Pushes the node into wanted (or the first empty slot): its layer, or -1 when it was not
// placed (the stack has destroyed it).
int32_t PushOrDestroy(AnimLayerStack* stack, AnimNode* node, int32_t wanted);
