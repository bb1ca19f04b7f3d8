/*
 * Points a bone at a target by setting the phases and amounts of vertical and horizontal animation
 * layers on a layer stack. Start sets up the layers, measures how far each extreme moves the bone
 * when the base name is new, and hooks onto a node. SetTarget stores the wanted point, Update
 * eases the weight and the current point towards their goals, and Apply turns that point into
 * layer settings using the measured corners. Stop unhooks and pops the layers, so the stack passed
 * to Start has to live until then.
 */
#include "animation/AimBlend.h"

#include <cstring>

#include "animation/AnimInstance.h"
#include "animation/AnimLayerStack.h"
#include "animation/AnimRegistry.h"
#include "animation/AnimPlayer.h"
#include "animation/Skeleton.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"

namespace {
// Translation sits in the fourth row of the matrix.
Vec4 AimBlendOrigin(const Mat44& m) { return Vec4(m.m[3][0], m.m[3][1], m.m[3][2], 1.0f); }
}  // namespace

void SetOverlayFade(AnimNode* node, float value) {
    if (node == nullptr) return;
    NodeWeight* fade = WeightOf(node);
    if (fade == nullptr) return;
    fade->value = value;
    fade->first = 1.0f;
    fade->second = 0.0f;
    fade->active = 1;
}

void SetManualPhase(AnimNode* node, float phase) {
    if (node != nullptr) node->Clock().SetManualPhase(phase);
}

// Looks up base_suffix by hash. The length test counts the underscore and the terminator, so a
// base of 3 and a suffix of 2 need 7 characters. A name that does not fit gives null instead of
// being cut short, which could match another animation.
AnimInstance* AimBlend::FindCorner(const char* base, const char* suffix) {
    if (base == nullptr) return nullptr;
    const std::size_t a = std::strlen(base), b = std::strlen(suffix);
    if (a + 1 + b + 1 > std::size_t(kNameCapacity)) return nullptr;
    char name[kNameCapacity];
    std::memcpy(name, base, a);
    name[a] = '_';
    std::memcpy(name + a + 1, suffix, b + 1);
    auto* registry = ServiceTable::Get<AnimRegistry>(ServiceId::AnimRegistry);
    return registry != nullptr ? registry->Find(HashName(name)) : nullptr;
}

// Easing covers only part of the gap each time, so arrival is judged within kVisible.
bool AimBlend::AtTargetWeight() const {
    const float d = targetWeight_ - weight_;
    return (d < 0.0f ? -d : d) <= kVisible;
}

// Each call closes the fraction kRate of the remaining gap, which ties the speed to how often it
// is called. The point is eased only once Apply has given it a starting position.
void AimBlend::Update() {
    weight_ += (targetWeight_ - weight_) * kRate;
    if (active_ != 0) {
        const Vec4 step = Vec4(wanted_.x - current_.x, wanted_.y - current_.y, wanted_.z - current_.z, 0.0f);
        current_ = Vec4(current_.x + step.x * kRate, current_.y + step.y * kRate, current_.z + step.z * kRate, 1.0f);
    }
}

void AimBlend::SetTarget(const Vec4& point) {
    Vec4 unit;
    unit.NormaliseXyz(point);
    // cone_ acts as a cosine against the z axis: 0.5 would accept directions up to 60 degrees off.
    // A point outside fades the blend out and heads back to the bone; one inside leaves the target
    // weight as it is.
    if (cone_ > kNoCone && unit.z < cone_) {
        wanted_ = bonePoint_;
        reset_ = 1;
        SetTargetWeight(0.0f);
        return;
    }
    wanted_ = Vec4(point.x, point.y, point.z, 1.0f);
    reset_ = 0;
}

Mat44 AimBlend::BoneMatrix(const PoseBuffer& pose) const {
    Mat44 bones[Skeleton::kMaxBones];
    const int n = skeleton_ != nullptr ? skeleton_->BoneCount() : 0;
    for (int i = 0; i < n && i < Skeleton::kMaxBones; ++i)
        bones[i] = Mat44::FromQuatTranslation(pose.entries[i].rotation, pose.entries[i].position);
    return FramedBone(bones);
}

// Composes the matrices in place, so the caller's locals are overwritten. A bone index out of
// range yields the frame alone.
Mat44 AimBlend::FramedBone(Mat44* locals) const {
    const int n = skeleton_ != nullptr ? skeleton_->BoneCount() : 0;
    if (skeleton_ != nullptr) skeleton_->ComposeWorld(locals);
    Mat44 out = frame_;
    if (int(bone_) < n) out.Multiply(frame_, locals[bone_]);
    return out;
}

void AimBlend::Apply(PoseBuffer* pose) {
    if (pose == nullptr || skeleton_ == nullptr) return;
    const Mat44 b = BoneMatrix(*pose);
    bonePoint_ = AimBlendOrigin(b);
    // SetTarget could only use the bone point of an earlier pose, so it is refreshed here once.
    if (reset_ != 0) {
        wanted_ = bonePoint_;
        reset_ = 0;
    }
    // The first call only seeds current_ at the bone, so that easing starts from there, and leaves
    // the layers untouched.
    if (active_ == 0) {
        current_ = bonePoint_;
        active_ = 1;
        return;
    }
    Vec4 v = Mat44::TransformPoint(AimReferenceInverse(b), current_);
    v.w = 0.0f;
    const AimPhases phases = corners_.Phases(v);
    SetVertical(phases.vertical, phases.verticalAmount);
    SetHorizontal(phases.horizontal, phases.horizontalAmount);
}

void AimBlend::Measure() {
    if (stack_ == nullptr || skeleton_ == nullptr) return;
    ++measures_;
    // Full weight while measuring; Start sets it back to zero afterwards.
    weight_ = 1.0f;
    // Hide the layers above the blend's own while it measures.
    const uint32_t last = LastLayer();
    // If the last layer is 3, slots from 4 up are hidden. An invalid last layer hides nothing.
    const int first = last < uint32_t(AnimLayerStack::kSlots) ? int(last) + 1 : AnimLayerStack::kSlots;
    AnimNode* hidden[AnimLayerStack::kSlots] = {};
    stack_->SwapSlots(hidden, uint32_t(first), AnimLayerStack::kSlots);

    Mat44 moved[AimCorners::kSettingCount];
    // The offset of one unit along z makes a turn of the bone show up as a shift of the measured
    // point.
    const Mat44 step = Mat44::Translation(0.0f, 0.0f, 1.0f);
    auto take = [&](int setting) {
        stack_->Evaluate();
        Mat44 locals[Skeleton::kMaxBones];
        const int n = skeleton_->BoneCount();
        for (int i = 0; i < n && i < Skeleton::kMaxBones; ++i) locals[i] = stack_->PoseMatrix(i);
        moved[setting].Multiply(step, FramedBone(locals));
    };
    // Each setting moves one axis with the other at zero, so the vertical amount must be cleared
    // before the horizontal takes. Both end at zero.
    SetVertical(0, 0.0f);
    SetHorizontal(0, 0.0f);
    take(AimCorners::kNeutral);
    SetVertical(0, 1.0f);
    take(AimCorners::kUpSetting);
    SetVertical(1, 1.0f);
    take(AimCorners::kDownSetting);
    SetVertical(0, 0.0f);
    SetHorizontal(0, 1.0f);
    take(AimCorners::kLeftSetting);
    SetHorizontal(1, 1.0f);
    take(AimCorners::kRightSetting);
    SetHorizontal(0, 0.0f);
    stack_->SwapSlots(hidden, uint32_t(first), AnimLayerStack::kSlots);
    corners_.Measure(moved);
}

void AimBlend::Start(AnimLayerStack* stack, const Skeleton* skeleton, uint32_t bone, const Mat44& frame,
                     const char* baseName, bool reverse) {
    stack_ = stack;
    skeleton_ = skeleton;
    bone_ = bone;
    frame_ = frame;
    Setup(baseName, reverse);
    if (IsNewBase(baseName)) {
        Measure();
        measuredBase_ = baseName;
    }
    weight_ = 0.0f;
    AnimNode* node = HookedNode();
    // Remembered only if the hook was accepted, so Stop removes nothing it did not add.
    if (node != nullptr && node->Hooks().Add(this)) hookedOn_ = node;
}

void AimBlend::Stop() {
    // Unhooked before the layers are popped, while the node is still in place.
    if (hookedOn_ != nullptr) hookedOn_->Hooks().Remove(this);
    hookedOn_ = nullptr;
    uint32_t layers[5];
    const int count = TakeLayers(layers);
    if (stack_ == nullptr) return;
    for (int i = 0; i < count; ++i)
        if (layers[i] < uint32_t(AnimLayerStack::kSlots)) stack_->PopLayer(layers[i]);
}

// On any failure the result is null and the layer stays kNoLayer.
AnimNode* AimBlend::PlaceNode(NodeKind kind, AnimInstance* instance, bool reverse, uint32_t* layer) {
    *layer = kNoLayer;
    if (instance == nullptr || stack_ == nullptr) return nullptr;
    AnimNode* node = CreateNode(kind, instance, PlayClock::kUpdateStep, -1.0f, -1.0f, nullptr, skeleton_, 0.0f,
                                nullptr);
    if (node == nullptr) return nullptr;
    PlayClock& clock = node->Clock();
    // Puts the clock under manual control, so the phase is set from outside instead of running
    // with time.
    clock.EnterManual();
    clock.state = PlayClock::kManual;
    if (reverse) clock.Reverse();
    // The stack destroys a node it could not place.
    const uint32_t slot = stack_->Push(node, node->Slot());
    // The node is already gone at this point, so it must not be touched or returned.
    if (slot >= uint32_t(AnimLayerStack::kSlots)) return nullptr;
    *layer = slot;
    return node;
}
