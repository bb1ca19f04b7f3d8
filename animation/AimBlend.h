#pragma once
// Aim blends turn one bone of a character towards a target by mixing corner clips (neutral at
// phase 0, fully turned up, down, left or right at phase 1). A blend places its own hand-driven
// nodes in the character's AnimLayerStack and hooks itself onto one of them: each evaluation of
// the stack calls Apply with the pose of the lower layers, and Apply sets which corners show and
// how far. A new animation set is measured once, from Start, by evaluating the stack with each
// corner applied in full (the stack's one evaluation scratch, never inside an evaluation).
// Two kinds (memory pool 6): LookAimBlend turns the head, GunAimBlend the gun hand. The aim and
// look-at players create, start, update and stop them.
#include <cstdint>

#include "animation/AimBlendCorners.h"
#include "animation/AnimNode.h"
#include "core/Matrix.h"
#include "core/RootObject.h"

class AnimInstance;
class AnimLayerStack;
class Skeleton;
struct PoseBuffer;

class AimBlend : public RootObject, public NodeHook {
public:
    static constexpr int kNameCapacity = 64;      // base name, "_" and suffix with the NUL
    static constexpr float kRate = 0.1f;          // weight and target smoothing per update
    static constexpr float kVisible = 0.00001f;   // weights at or below count as off
    static constexpr float kNoCone = -1.0f;
    static constexpr uint32_t kNoLayer = 0xFFFF;

    ~AimBlend() override = default;

    // The hook: sees the pose of the lower layers and sets the corners for the target.
    void Apply(PoseBuffer* pose);
    void BeforeEvaluate(AnimNode&, PoseBuffer& pose) override { Apply(&pose); }
    // The target in the character's model space. Outside the cone around the forward axis the
    // blend fades out and the wanted target goes back to the bone point.
    virtual void SetTarget(const Vec4& point);
    // The next Apply makes the bone point the wanted target.
    virtual void ResetTarget() { reset_ = 1; }
    virtual Vec4 CurrentTarget() const { return current_; }
    virtual bool IsActive() const { return active_ != 0; }
    // The cosine of the cone around the forward axis; -1 for none.
    virtual void SetConeLimit(float cosine) { cone_ = cosine; }
    virtual void SetTargetWeight(float weight) { targetWeight_ = weight; }
    virtual float Weight() const { return weight_; }
    virtual bool AtTargetWeight() const;
    // Once a tick: weight and target move a tenth of the way.
    virtual void Update();
    virtual uint32_t BoneIndex() const { return bone_; }
    virtual const Mat44& Frame() const { return frame_; }
    // Whether name is another base name than the one last measured (compared by identity).
    virtual bool IsNewBase(const char* name) const { return name != measuredBase_; }
    virtual void Start(AnimLayerStack* stack, const Skeleton* skeleton, uint32_t bone, const Mat44& frame,
                       const char* baseName, bool reverse);
    // Unhooks, forgets its nodes and pops their layers.
    virtual void Stop();

    // Creates the nodes on the corner clips of the base name and pushes them.
    virtual void Setup(const char* baseName, bool reverse) = 0;
    // The layer of the blend's last node; the layers above are hidden while measuring.
    virtual uint32_t LastLayer() const = 0;
    // Evaluates the stack with each corner in full and builds the corner geometry.
    virtual void Measure();
    // Index 0 up, 1 down (horizontal: 0 left, 1 right); the amount is scaled by the weight.
    virtual void SetVertical(int index, float amount) = 0;
    virtual void SetHorizontal(int index, float amount) = 0;

    const AimCorners& Corners() const { return corners_; }
    const Vec4& WantedTarget() const { return wanted_; }
    const Vec4& BonePoint() const { return bonePoint_; }
    float TargetWeight() const { return targetWeight_; }
    float ConeLimit() const { return cone_; }
    // Whether the blend sits in its hooked node's hook list.
    bool Hooked() const { return hookedOn_ != nullptr; }
    // How many times the corners were measured.
    int Measures() const { return measures_; }

    // The clip base + "_" + suffix, or null when it is missing or the name does not fit.
    static AnimInstance* FindCorner(const char* base, const char* suffix);

protected:
    AimBlend() = default;

    // The node the blend hooks onto (null when it was not placed).
    virtual AnimNode* HookedNode() const = 0;
    // Forgets the nodes and answers their layers (kNoLayer where none), at most 5.
    virtual int TakeLayers(uint32_t* layers) = 0;

    // Creates a hand-driven node of the kind on the instance (none: null) and pushes it with
    // its own slot; the node and its layer, or null and kNoLayer when it could not be placed.
    AnimNode* PlaceNode(NodeKind kind, AnimInstance* instance, bool reverse, uint32_t* layer);
    // The framed model-space matrix of the bone in the pose.
    Mat44 BoneMatrix(const PoseBuffer& pose) const;
    // The same from the bones' local matrices (composed in place).
    Mat44 FramedBone(Mat44* locals) const;

    AnimLayerStack* stack_ = nullptr;
    const Skeleton* skeleton_ = nullptr;
    float weight_ = 0.0f;

private:
    uint32_t bone_ = 0;
    Mat44 frame_ = Mat44::Identity();
    float targetWeight_ = 0.0f;
    Vec4 current_{0, 0, 0, 1};
    Vec4 wanted_{0, 0, 0, 1};
    Vec4 bonePoint_{0, 0, 0, 1};
    uint8_t active_ = 0;
    uint8_t reset_ = 1;
    const char* measuredBase_ = nullptr;
    AimCorners corners_;
    float cone_ = kNoCone;
    AnimNode* hookedOn_ = nullptr;
    int measures_ = 0;
};

// Sets the fade-away record of an overlay node: value, floats 1.0 and 0.0, active.
void SetOverlayFade(AnimNode* node, float value);
// The manual phase of a node's clock (nothing for null).
void SetManualPhase(AnimNode* node, float phase);
