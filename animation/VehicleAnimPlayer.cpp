/*
 * Plays a seated character's vehicle animations as a base clip plus an optional steering overlay
 * on a layer stack. Request builds nodes for a new action and places them, keeping the outgoing
 * layer as the previous one so that Update can cross-fade the pair. Update also feeds the value
 * from SetValue into the hand-driven clocks. Release, directly or through OnEvent, gives up the
 * layers and forgets the action.
 */
#include "animation/VehicleAnimPlayer.h"

#include "animation/AnimLayerStack.h"
#include "animation/AnimPlayer.h"

using namespace anim_action;

namespace {
// Stored in a base clock's actionId to mark it as hand-driven; Update tests it before setting the
// phase.
constexpr int32_t kHandDrivenId = 1;
}

void VehicleAnimPlayer::Init(AnimLayerStack* stack, const Skeleton* skeleton) {
    stack_ = stack;
    skeleton_ = skeleton;
    base_ = previousBase_ = overlay_ = previousOverlay_ = -1;
    baseBlend_ = overlayBlend_ = baseTarget_ = overlayTarget_ = 0.0f;
    current_ = 0;
    rate_ = kRate;
}

AnimNode* VehicleAnimPlayer::BaseNode(uint32_t condition, uint32_t action, uint32_t carry, uint32_t drive,
                                      bool handDriven) {
    const int kind = handDriven ? AnimationLookup::kInputDriven : AnimationLookup::kNormal;
    const AnimLookupEntry* entry = FindAnimEntry(kind, condition, drive, carry, action, 0);
    // Reads base_ before PlaceBase changes it: with the current base in layer 0 the new one goes
    // above it and needs a weight to fade, otherwise a plain clip is made.
    AnimNode* node = CreateEntryNode(base_ == 0 ? NodeKind::WeightedClip : NodeKind::Clip, entry, skeleton_);
    if (node == nullptr) return nullptr;
    if (handDriven) {
        DriveByHand(node, value_);
        node->Clock().actionId = kHandDrivenId;
    } else {
        node->Clock().actionId = 0;
    }
    return node;
}

AnimNode* VehicleAnimPlayer::SteerOverlay(uint32_t condition, uint32_t action, uint32_t carry, uint32_t drive) {
    const AnimLookupEntry* entry = FindAnimEntry(AnimationLookup::kInputDriven, condition, drive, carry, action, 0);
    AnimNode* node = CreateEntryNode(NodeKind::OverlayClip, entry, skeleton_);
    if (node == nullptr) return nullptr;
    if (NodeWeight* fade = WeightOf(node)) {
        fade->value = 1.0f;
        fade->userByte = 1;
        fade->active = 1;
    }
    DriveByHand(node, value_);
    return node;
}

int32_t VehicleAnimPlayer::Request(uint32_t condition, uint32_t action, uint32_t carry, uint32_t drive) {
    // Repeating the running action must not push its clips again or restart the fade.
    if (action == current_) return 0;
    const uint32_t previous = current_;
    rate_ = kRate;
    switch (action) {
        case kIdle:
            PlaceBase(BaseNode(condition, kIdle, carry, drive, false));
            PlaceOverlay(SteerOverlay(condition, kSteerSlow, carry, drive));
            break;
        case kReverse:
            PlaceBase(BaseNode(condition, kReverse, carry, drive, false));
            PlaceOverlay(SteerOverlay(condition, kReverse, carry, drive));
            break;
        case kSteerSlow:
            PlaceBase(BaseNode(condition, kDrive, carry, drive, false));
            PlaceOverlay(SteerOverlay(condition, kSteerSlow, carry, drive));
            // Coming from anything but idle, the drive clip is put straight at phase 1. Its
            // actionId is 0, so Update does not overwrite that phase with the steering value.
            if (previous != kIdle) DriveByHand(NewestNode(stack_, base_), 1.0f);
            break;
        case kSteerFast:
            PlaceBase(BaseNode(condition, kSteerFast, carry, drive, true));
            PlaceOverlay(nullptr);
            rate_ = kFastRate;
            break;
        case kBikeStoppie:
        case kBikeWheelie:
            PlaceBase(BaseNode(condition, action, carry, drive, true));
            PlaceOverlay(nullptr);
            break;
        default:
            // An unsupported action leaves current_ and the layers as they were, though rate_ is
            // already back at kRate.
            return 0;
    }
    current_ = action;
    return 0;
}

void VehicleAnimPlayer::PlaceBase(AnimNode* node) {
    // Without a node the old base stays in place, unlike PlaceOverlay, where null means that the
    // overlay should go.
    if (node == nullptr || stack_ == nullptr) return;
    if (base_ < 0) ClearLayer(stack_, 0);
    // At most two bases are held, so the older one is popped before a third arrives. The blend
    // then carries on from where it stands; it restarts at 0 only when there was no previous base.
    if (previousBase_ >= 0)
        stack_->PopLayer(previousBase_);
    else
        baseBlend_ = 0.0f;
    previousBase_ = base_;
    base_ = PushOrDestroy(stack_, node, -1);
    // The target depends on which layer is higher. Going from layer 0 to 1 gives 1, going from 1
    // back to 0 gives 0, so the blend swings back and forth between the two.
    baseTarget_ = previousBase_ < base_ ? 1.0f : 0.0f;
}

void VehicleAnimPlayer::PlaceOverlay(AnimNode* node) {
    if (stack_ == nullptr) return;
    if (previousOverlay_ >= 0)
        stack_->PopLayer(previousOverlay_);
    else
        overlayBlend_ = 0.0f;
    previousOverlay_ = overlay_;
    if (node == nullptr) {
        overlay_ = -1;
        // With nothing new to show, the blend heads for 0 while the old overlay remains as the
        // previous layer.
        overlayTarget_ = 0.0f;
        return;
    }
    overlay_ = PushOrDestroy(stack_, node, -1);
    overlayTarget_ = previousOverlay_ < overlay_ ? 1.0f : 0.0f;
    if (overlay_ >= 0 && previousOverlay_ >= 0) {
        const int32_t lower = overlay_ < previousOverlay_ ? overlay_ : previousOverlay_;
        // The fade is written to the higher overlay alone, so the lower one has its weight fixed
        // at 0 here.
        if (AnimNode* below = NewestNode(stack_, lower))
            if (NodeWeight* fade = WeightOf(below)) {
                fade->value = 0.0f;
                fade->active = 1;
            }
    }
}

void VehicleAnimPlayer::Update() {
    if (stack_ == nullptr) return;
    // Without a vehicle animation (layer -1) there is no node to drive.
    if (AnimNode* node = base_ >= 0 ? NewestNode(stack_, base_) : nullptr)
        if (node->Clock().actionId == kHandDrivenId) node->Clock().SetManualPhase(value_);
    if (AnimNode* node = overlay_ >= 0 ? NewestNode(stack_, overlay_) : nullptr) node->Clock().SetManualPhase(value_);
    // Moves a fixed share of the remaining distance per call. With target 1, scale 1 and rate 0.05
    // the blend goes 0, 0.05, 0.0975, so the speed of the fade depends on how often Update runs.
    baseBlend_ += (baseTarget_ * scale_ - baseBlend_) * rate_;
    if (previousBase_ >= 0)
        if (AnimNode* higher = NewestNode(stack_, base_ > previousBase_ ? base_ : previousBase_))
            if (NodeWeight* weight = WeightOf(higher)) {
                // The higher layer carries the inverse of the blend: a blend of 0.25 writes 0.75.
                weight->value = 1.0f - baseBlend_;
                weight->active = 1;
            }
    // Overlays fade at kRate even while a fast steer has slowed the base.
    overlayBlend_ += (overlayTarget_ * scale_ - overlayBlend_) * kRate;
    if (overlay_ >= 0 || previousOverlay_ >= 0)
        if (AnimNode* higher = NewestNode(stack_, overlay_ > previousOverlay_ ? overlay_ : previousOverlay_))
            if (NodeWeight* fade = WeightOf(higher)) {
                fade->value = 1.0f - overlayBlend_;
                fade->active = 1;
            }
}

void VehicleAnimPlayer::OnEvent(uint32_t action) {
    if (action == current_ && current_ != 0) Release();
}

void VehicleAnimPlayer::Release() {
    if (stack_ != nullptr) {
        // Layer 0 is not popped: its clip is set to phase 1 and left in the playing state. Layers
        // above it are removed.
        if (base_ == 0) {
            if (AnimNode* node = NewestNode(stack_, 0)) {
                DriveByHand(node, 1.0f);
                node->Clock().state = PlayClock::kPlaying;
            }
        } else if (base_ > 0) {
            stack_->PopLayer(base_);
        }
        for (int32_t layer : {previousBase_, overlay_, previousOverlay_})
            if (layer > 0) stack_->PopLayer(layer);
    }
    base_ = previousBase_ = overlay_ = previousOverlay_ = -1;
    current_ = 0;
}
