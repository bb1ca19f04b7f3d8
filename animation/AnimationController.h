#pragma once
// The animation of one on-foot character, embedded in it. It owns the character's
// AnimLayerStack and runs its players over it: the move queue (layer 0, the main action), the
// locomotion blender (layers 1 and 2), overlays, the gun aim, the head look, input-driven
// animations and the seated vehicle animations. Each tick Step advances the nodes and gives
// the root motion that moves the character; Draw evaluates the pose, composes the skinning
// palette and submits the character (lit inside interiors and at night), its shadow copy and
// what it holds; a shot's muzzle burst, puff and shell go out through the ShotEffectPort.
#include <cstdint>

#include "animation/AimPlayer.h"
#include "animation/InputAnimPlayer.h"
#include "animation/LookAtPlayer.h"
#include "animation/MoveQueuePlayer.h"
#include "animation/OverlayPlayer.h"
#include "animation/VehicleAnimPlayer.h"
#include "core/Matrix.h"
#include "core/Quat.h"
#include "core/Vec4.h"

class AnimLayerStack;
class CharacterModel;
class LocomotionBlender;
class MuzzleBurst;
class SceneRenderer;
class Skeleton;

class AnimationController {
public:
    static constexpr uint16_t kHandleBase = 0x8C00;  // container 35
    static constexpr uint32_t kPaletteSize = 22;
    static constexpr uint32_t kGunHand = 0x873F08AFu;
    static constexpr uint32_t kShadowFlag = 32;
    static constexpr int kWeaponTypes = 9;
    static constexpr int32_t kNoShell = -1;
    // Muzzle offset in the gun-hand frame and shell kind, by weapon type 0 to 8.
    struct Muzzle {
        float x, y, z;
        int32_t shell;
    };
    static const Muzzle kMuzzles[kWeaponTypes];

    // Creates the layer stack.
    AnimationController();
    ~AnimationController() { Shutdown(); }
    AnimationController(const AnimationController&) = delete;
    AnimationController& operator=(const AnimationController&) = delete;

    void Init(uint32_t condition, uint32_t drive, uint32_t action, const CharacterModel* model, bool locomotionWanted);
    // Update, then Evaluate.
    void Step(const Vec4& movement);
    void Update(const Vec4& movement);
    void Evaluate();
    // Draw flags: bits 0-4 the body's levels, 32 the shadow copy (alone when the flags are 32).
    // With attachment set the held object (model handle (c << 10) | (d & 0xFF)) goes at the
    // model's attach point of attachHash.
    void Draw(SceneRenderer& scene, const Mat44& world, const CharacterModel* model, uint32_t drawFlags,
              uint32_t appearance, bool attachment, uint32_t codeC, uint32_t codeD, uint32_t attachHash);
    // An overlay layer index, 0, or -1 (nothing new plays).
    int32_t RequestMove(uint32_t action, uint32_t carry);
    // Stops the action wherever it plays.
    void OnEvent(uint32_t action);

    void SetAnimCondition(uint32_t condition) { condition_ = condition; }
    void SetDriveMode(uint32_t drive) { drive_ = drive; }
    uint32_t GetAnimSet() const { return condition_; }
    uint32_t GetAnimVariant() const { return drive_; }
    uint32_t GetCurrentMove() const { return currentMove_; }
    void GetRootMotion(Vec4* translation, Quat* rotation) const {
        *translation = rootTranslation_;
        *rotation = rootRotation_;
    }
    // The root height when strictly between -10 and 10, else 1.0.
    float GetRootHeight() const;
    uint32_t GetLayerFlags() const;

    void SetAimTarget(const Vec4& target) { aim_.SetAimTarget(target); }
    void SetLookTarget(const Vec4& target) { look_.SetLookTarget(target); }
    void StopLook() { look_.StopLook(); }
    void StartInputAnim(uint32_t action, uint32_t carry, float value);
    void StartVehicleAnim(uint32_t action, uint32_t carry, float value, float scale);

    bool IsActionRunning(int32_t layer) const;
    bool IsActionFinished(uint32_t action) const;
    // 3 queued, 4 not in layer 0, 0 faded out, 2 about to fade out, 1 started, else 3.
    int32_t GetActionState(uint32_t action) const;
    void GetScriptedActionState(int32_t* action, float* phase, bool* backwards) const;
    void GetActionRootTravel(uint32_t condition, uint32_t drive, uint32_t carry, uint32_t action, Vec4* start,
                             Vec4* end) const;
    // The aim ramp starts; the effects go out at the next Draw, or at once with flag set.
    void QueueShotEffects(const Mat44& world, const float aim[4], const CharacterModel* model, uint32_t attachHash,
                          uint32_t weaponType, uint8_t flag);
    // Releases every player and node; the stack stays.
    void Reset();
    // Reset, and the stack is destroyed.
    void Shutdown();
    // The locomotion gait class (0 without a blender).
    int32_t GetActionPhase(float* baseWeight, float* forwardBlend) const;

    AnimLayerStack* Stack() const { return stack_; }
    const Skeleton* GetSkeleton() const { return skeleton_; }
    LocomotionBlender* Locomotion() const { return locomotion_; }
    bool LocomotionActive() const { return locomotionActive_ != 0; }
    bool ShotPending() const { return shotPending_ != 0; }
    const MoveQueue& Moves() const { return moves_; }
    const OverlayPlayer& Overlays() const { return overlays_; }
    const AimPlayer& Aim() const { return aim_; }
    const LookAtPlayer& LookAt() const { return look_; }
    const InputAnimPlayer& InputAnims() const { return input_; }
    const VehicleAnimPlayer& VehicleAnims() const { return vehicle_; }
    const Vec4& Movement() const { return movement_; }
    // The skinning palette of the last Draw.
    const Mat44* Palette() const { return palette_; }

private:
    struct ShotRecord {
        Mat44 transform = Mat44::Identity();
        float aim[4] = {};
        const CharacterModel* model = nullptr;
        uint32_t attachHash = 0;
        uint32_t weaponType = 0;
        uint8_t flag = 0;
    };

    void ComposePalette();
    void SpawnShotEffects(const Mat44* skinning);
    void ReleaseLocomotion();
    void DestroyNodes();
    const AnimNode* LayerZeroNode(uint32_t action) const;

    uint32_t spare_[2] = {0, 0};
    Vec4 movement_{0, 0, 0, 0};
    OverlayPlayer overlays_;
    MoveQueue moves_;
    AimPlayer aim_;
    LookAtPlayer look_;
    InputAnimPlayer input_;
    VehicleAnimPlayer vehicle_;
    LocomotionBlender* locomotion_ = nullptr;
    ShotRecord shot_;
    AnimLayerStack* stack_ = nullptr;
    MuzzleBurst* burst_ = nullptr;
    const Skeleton* skeleton_ = nullptr;
    Vec4 rootTranslation_{0, 0, 0, 0};
    Quat rootRotation_ = Quat::Identity();
    float rootHeight_ = 0.0f;
    uint32_t condition_ = 1, drive_ = 0, currentMove_ = 0;
    uint8_t codeControlled_ = 0, continuous_ = 0, locomotionActive_ = 0, locomotionWanted_ = 0, shotPending_ = 0;
    Mat44 palette_[kPaletteSize];
};
