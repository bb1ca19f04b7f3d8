#pragma once
// The on-foot character (ObjectFactory Character): the player out of the vehicle, every
// pedestrian, a driver who left the car, a pursuer or a mission character. All are this one
// class; the category, the spawn parameters and the controllers that feed it differ. The
// pedestrian population makes 64 once per level and spawns them again and again (InitAtPosition,
// InitFromObject, InitFromRecord, InitFromAttachedRecord; Despawn gives back what a spawn took).
//
// Beside its own operations it is reached through the faces other layers declare: the positioned
// object and followed character of the cameras and control code (ControlledCharacter), its
// action interface (weapon switcher, behaviours, controllers), the planar position, the
// level-of-detail face (the cameras' ViewModeHolder: 1 third person, 4 first person), the shot
// and blast target (HittableCharacter), the mission entities' face (MissionCharacterFace), the
// vehicle's occupant (VehicleCharacter) and the contact owner of the world's pair filter.
// PositionedFace() gives the collision registry's PositionedObject of it.
//
// Aiming, firing, weapon operations and drawing live in CharacterCombat.cpp and
// CharacterRender.cpp; the target finder in TargetFinder.h.
// Main thread only.
#include <cstddef>
#include <cstdint>

#include "animation/AnimationController.h"
#include "characters/CharacterActionInterface.h"
#include "characters/CharacterCollisionQueue.h"
#include "characters/CharacterRecords.h"
#include "characters/CharacterStateRecord.h"
#include "characters/WeaponInventory.h"
#include "characters/WeaponSwitcher.h"
#include "core/Matrix.h"
#include "core/RootObject.h"
#include "core/Vec4.h"
#include "physics/PhysBroadphase.h"
#include "session/ControlStateMachine.h"
#include "session/ImpactFaces.h"
#include "session/MissionCharacterFaces.h"
#include "vehicles/VehicleInterfaces.h"
#include "vehicles/VehicleServices.h"
#include "world/ContactListener.h"
#include "world/ProximityRegistry.h"

class CharacterModel;
class LaggedFibRng;
class RenderView;
class TargetFinder;
class SceneRenderer;
class VehicleEntityBase;
class Weapon;

// The character's position in the ground plane, with a weight.
class PlanarPosition {
public:
    virtual ~PlanarPosition() = default;
    // x and z of the position.
    virtual void GetPlanarPosition(float out[2]) = 0;
    virtual float GetPlanarWeight() = 0;
};

class Character : public RootObject,
                  public ControlledCharacter,
                  public CharacterActionInterface,
                  public PlanarPosition,
                  public ViewModeHolder,
                  public HittableCharacter,
                  public MissionCharacterFace,
                  public VehicleCharacter,
                  public ContactOwner,
                  public ProximityTracked {
public:
    // Animation conditions (eACond) and drive modes (eADrive) the character tests.
    static constexpr int32_t kStanding = 1, kDead = 2, kCrouched = 3, kOnLadder = 4, kSwimming = 5,
                             kAirborne = 6, kSitting = 7, kFrozen = 8, kBoardingBoat = 9;
    static constexpr int32_t kOnFoot = 0, kBoatDrive = 8, kFpsDrive = 9, kBoatPassenger = 17;
    // Actions (eAct) of the spawns.
    static constexpr int32_t kActIdle = 2, kActDrive = 76, kActCrouchPose = 175;
    // The hold reaction the behaviours give (HasReacted).
    static constexpr int32_t kActHoldReaction = 172;
    static constexpr int32_t kPlayerCategory = 0;
    static constexpr float kMinRootHeight = 0.55f;
    static constexpr float kCapsuleLength = 1.3f, kCapsuleRadius = 0.4f, kCapsuleLift = 0.05f;
    static constexpr int32_t kPlayerFilter = 7, kOtherFilter = 5, kOverrideFilter = 1;
    static constexpr uint32_t kPlayerSnapshotPeriod = 1, kOtherSnapshotPeriod = 10;
    static constexpr float kPlayerMaxSpeed = 7.0f, kPlayerAcceleration = 32.0f;
    static constexpr float kCategory1MaxSpeed = 5.0f, kCategory1Acceleration = 1.0f;
    // Render flag words of the near, middle and far levels: built, in day cities, at night.
    static constexpr int32_t kBuiltDetailFlags[3] = {16, 8, 4};
    static constexpr int32_t kDayDetailFlags[3] = {48, 40, 68};
    static constexpr int32_t kNightDetailFlags[3] = {80, 72, 68};
    // Starting weapons of the player, in the order they are given, and their clips.
    static constexpr int32_t kStartingKinds[8] = {1, 2, 5, 3, 7, 4, 8, 6};
    static constexpr int32_t kStartingClips = 5;
    static constexpr int32_t kPlayerPistolClips = 999;
    // Game modes in which the player starts with his unlocked weapons.
    static constexpr int32_t kArmedFirstMode = 77, kArmedLastMode = 84;

    // Builds the character: animation, aim block, inventory, motion block, level-of-detail
    // flags 16, 8, 4, its target finder (when that type is registered) and its random source.
    Character();
    // Destroys the target finder and the random source, every weapon and the animation.
    ~Character() override;
    Character(const Character&) = delete;
    Character& operator=(const Character&) = delete;

    // ---- Spawns and the state record ----

    // Standing at the position with the heading.
    virtual void InitAtPosition(const Vec4& position, float heading, const CharacterModel* spawnSource, uint32_t voice,
                                int32_t condition, int32_t firstAction, int32_t category);
    // Attached to the source object at the offset (in its frame).
    virtual void InitFromObject(AiPositionedObject* source, const Vec4& offset, const CharacterModel* spawnSource,
                                uint32_t voice, int32_t condition, int32_t driveMode, int32_t firstAction,
                                int32_t category);
    // From a free-form record of size bytes (the record's category is not used). False, with
    // nothing changed, when the record is refused or is of the attached form.
    virtual bool InitFromRecord(const uint8_t* record, size_t size, const CharacterModel* spawnSource, uint32_t voice,
                                int32_t category);
    // From an attached-form record, on the source object; false as above.
    virtual bool InitFromAttachedRecord(const uint8_t* record, size_t size, AiPositionedObject* source,
                                        const CharacterModel* spawnSource, uint32_t voice, int32_t category);
    // Releases what a spawn took: source object, animation, weapons, lock, splash emitters.
    virtual void Despawn();
    // 20 while attached, else 28; alignment 4.
    void GetStateRecordSize(int32_t* size, int32_t* alignment) override;
    // Writes GetStateRecordSize's bytes.
    void WriteStateRecord(uint8_t* out) override;

    // ---- Positioned object ----

    void GetPosition(Vec4* out) override;
    Vec4 GetPosition() override;
    virtual Vec4* GetPositionInto(Vec4* out);
    virtual Mat44* GetTransform(Mat44* out);
    void GetMatrix(Mat44* out) override { GetTransform(out); }
    // atan2 (x, z) of the forward row.
    float GetHeading() override;
    virtual void GetForward(Vec4* out);
    void GetDirection(Vec4* out) override { GetForward(out); }
    virtual float GetSpeed();
    // Forward row times speed.
    virtual void GetVelocity(Vec4* out);
    virtual float GetRange() { return 0.05f; }
    virtual float GetRadius() { return 1.0f; }
    virtual float GetLength() { return 1.0f; }
    virtual float GetHeight() { return 1.0f; }
    virtual float GetWidth() { return 1.0f; }
    virtual VehicleEntityBase* GetOwningVehicle() { return nullptr; }
    virtual Character* GetOwningCharacter() { return this; }
    virtual ControlHook* GetOwningObject() { return nullptr; }
    // The collision registry's view of the character.
    PositionedObject* PositionedFace() { return &positioned_; }

    // ---- Tick and drawing ----

    virtual void Update();
    virtual void UpdateAnimation();
    virtual void EvaluatePose();
    // One view; the tick offset (0 or -1) is added to the snapshot tick count.
    virtual void Render(RenderView* view, int32_t tickOffset);
    // What Render hands the animation for the body: false when the body is not drawn (then
    // Render also skips the target arrows unless the mode is 2).
    struct DrawCall {
        Mat44 world = Mat44::Identity();
        uint32_t flags = 0;
        bool attachment = false;
        uint32_t codeC = 0, codeD = 0, bone = 0;
    };
    bool ChooseDraw(RenderView* view, int32_t tickOffset, DrawCall* out);

    // ---- Queries ----

    // While attached: (position - previous position) x 120 / (snapshot ticks + 1); else zero.
    virtual void GetAttachedVelocity(Vec4* out);
    virtual void GetAimDirection(Vec4* out);
    // The position raised by 1.7 minus the animation's root height.
    virtual void GetHeadPosition(Vec4* out);
    virtual float GetStandingRootHeight() { return standingRootHeight_; }
    bool IsDead() override { return GetAnimCondition() == kDead; }
    virtual bool IsSeated() { return GetDriveMode() != kOnFoot; }
    virtual bool IsInBoat();
    virtual bool HasSelectedWeapon() { return weapons_.GetSelected() != nullptr; }
    virtual bool IsFrozen() { return GetAnimCondition() == kFrozen; }
    virtual bool IsSwitchingWeapon() { return switcher_.IsBusy(); }
    int32_t GetCategory() override { return category_; }
    virtual uint32_t GetVoice() { return voice_; }
    float GetHealth() override { return health_; }
    // Copies the secondary record into first and the primary into second.
    virtual void GetTargetRecords(TargetRecord* first, TargetRecord* second);
    // Copies the contact record; answers the wall-contact flag.
    virtual bool GetWallContact(WallContactRecord* out);
    virtual bool IsCrouching() { return GetAnimCondition() == kCrouched; }
    virtual bool IsAttached() { return source_ != nullptr; }
    // The object the character is attached to, or null.
    AiPositionedObject* AttachedTo() const { return source_; }
    virtual bool IsAirborne() { return airState_ != 0; }
    virtual bool IsCrouchBusy() { return crouchState_ != 0; }
    virtual bool IsSitting() { return GetAnimCondition() == kSitting; }
    virtual bool IsLocked() { return locked_ != 0; }
    virtual GroundPlane* GetGroundPlane() { return &groundPlane_; }
    virtual int32_t GetGroundSurface() { return groundSurface_; }
    virtual uint32_t GetLayerFlags() { return animation_.GetLayerFlags(); }
    virtual int32_t GetCollisionFilter() { return collisionFilter_; }
    virtual int32_t GetActionPhase(float* phase, float* weight) { return animation_.GetActionPhase(phase, weight); }
    virtual float GetYaw() { return yaw_; }
    virtual void GetAttachOffset(Vec4* out) { *out = attachOffset_; }
    virtual int32_t GetDriveMode() { return int32_t(animation_.GetAnimVariant()); }
    // The root-motion positions at the start and end of the action (condition, active carry
    // class, drive mode).
    virtual void GetActionRootTravel(int32_t action, Vec4* start, Vec4* end);
    virtual void GetScriptedActionState(int32_t* action, float* phase, bool* backwards);
    virtual AnimationController* GetAnimationController() { return &animation_; }
    virtual void GetSpawnSource(const CharacterModel** out) { *out = spawnSource_; }
    virtual uint8_t GetDaylightFlag() { return daylight_; }
    virtual bool IsRunningAction() { return runningAction_ != -1; }

    // ---- Setters ----

    virtual void SetHitCooldown(int32_t ticks) { hitCooldown_ = ticks; }
    virtual void SetVehicle(VehicleEntityBase* vehicle) { vehicle_ = vehicle; }
    virtual void ToggleCrouch() { SetCrouch(crouchRequest_ == 0); }
    // Refused while in shallow water when on; off always clears the request.
    virtual void SetCrouch(bool on);
    // The next movement step probes the ground; true.
    virtual bool ForceGroundCheck();
    // Raise this step's request to the value when it is higher.
    virtual void RequestMaxSpeed(float value);
    virtual void RequestAcceleration(float value);
    virtual float GetMaxSpeed() { return motion_.maxSpeed; }
    // Base and current value.
    virtual void SetMaxSpeed(float value);
    virtual void SetAcceleration(float value);
    virtual void RequestBaseMaxSpeed() { RequestMaxSpeed(motion_.baseMaxSpeed); }
    virtual void RequestBaseAcceleration() { RequestAcceleration(motion_.baseAcceleration); }
    virtual void SetLocked(uint8_t flag) { locked_ = flag; }
    virtual void SetCollisionFilter(int32_t value) { collisionFilter_ = value; }
    virtual void SetDrawOverride(uint8_t flag) { drawOverride_ = flag; }
    virtual void SetYaw(float value) { yaw_ = value; }
    // Ignored on a ladder.
    virtual void AddTurn(float radians);
    // The aim pitch += value / 512, kept within -0.7 .. 0.8.
    virtual void AddPitch(float value) { aim_.AddPitch(value); }
    virtual void SetTransformOverrideWithFlags(const Mat44& matrix, uint8_t groundCheck, uint8_t groundSnap);
    // Stores the offset and places the character on its source object at once.
    virtual void SetAttachOffset(const Vec4& offset);
    virtual void SetDamageScale(float value) { damageScale_ = value; }
    virtual void SetCapsuleMode(uint8_t flag) { capsuleMode_ = flag; }
    virtual void SetStoredFlag(uint8_t flag) { storedFlag_ = flag; }
    virtual void StopLookAt() { animation_.StopLook(); }
    // The level-of-detail mode (0 automatic, 1 near, 2 arrows only, 3 far, 4 shadow).
    void SetDetailMode(int32_t mode) { detailMode_ = mode; }
    void SetAlwaysDrawn(uint8_t flag) { alwaysDrawn_ = flag; }
    void SetReducedDamage(uint8_t flag) override { reducedDamage_ = flag; }
    virtual void SetDeferDamage(uint8_t flag) { deferDamage_ = flag; }
    virtual void SetNoIdleChoice(uint8_t flag) { noIdleChoice_ = flag; }
    // Position of both the transform and the previous transform.
    virtual void SetPosition(const Vec4& position);
    // Forward row of both transforms.
    virtual void SetForward(const Vec4& forward);
    // In a day city the byte becomes the daylight flag; answers the day-night index.
    virtual int32_t SetDaylightFlag(const uint8_t* flag);
    // Death time := game time in seconds.
    void MarkDeathTime() override;
    virtual void SetFilterOverride(uint8_t flag) { filterOverride_ = flag; }

    // ---- Weapons ----

    virtual int32_t SelectNextWeapon() { return weapons_.SelectNextUsable(); }
    virtual bool SelectBestWeapon() { return weapons_.SelectBestUsable(); }
    virtual int32_t GetActiveWeaponCarryClass() { return weapons_.GetActiveCarryClass(); }
    virtual int32_t GetSelectedWeaponCarryClass() { return weapons_.GetSelectedCarryClass(); }
    virtual bool CommitWeaponSelection() { return weapons_.CommitSelection(); }
    // False when the selected weapon is the active one (or none is selected), else whether it
    // is usable.
    virtual bool NeedsWeaponCommit();
    virtual void GetActiveWeapon(Weapon** out) { *out = weapons_.GetActive(); }
    virtual void GetSelectedWeapon(Weapon** out) { *out = weapons_.GetSelected(); }
    virtual void RemoveActiveWeapon() { weapons_.RemoveActive(); }
    virtual void RemoveWeaponOfKind(int32_t kind) { weapons_.RemoveKind(kind); }
    virtual void GetWeaponInventory(WeaponInventory** out) { *out = &weapons_; }
    virtual int32_t GetReserveOfKind(int32_t kind) { return weapons_.GetReserveOfKind(kind); }
    // The player with the unlimited-ammunition cheat gets unlimited; then the inventory's.
    virtual void AddWeaponRounds(int32_t kind, int32_t rounds, uint8_t unlimited);
    virtual bool HasWeapons() { return weapons_.GetWeaponCount() > 0; }

    // ---- Targets, hits, jumps, seats, buttons and ladders ----

    virtual void UpdateTargets();
    virtual void NextTarget();
    // Resets the target finder and clears both records' valid flags.
    virtual void ClearTargets();
    virtual void SetForcedTargets(const TargetRecord* first, const TargetRecord* second);
    void ApplyDamage(float amount, const Vec4& position, HittableCharacter* object, uint8_t oneShot) override;
    virtual void HitByVehicle(const Vec4& push, float amount);
    void SetHealth(float value) override;
    virtual int32_t StartRunJump();
    virtual int32_t StartSpotJump();
    virtual void BailOut();
    virtual void ThrownFromVehicle(VehicleEntityBase* vehicle);
    virtual void ThrownFromBike(VehicleEntityBase* vehicle);
    virtual int32_t PressButton(int32_t kind);
    virtual void MountLadderAtBottom(const void* ladderPoint);
    virtual void MountLadderAtTop(const void* ladderPoint);
    virtual void MoveStep(const Vec4& direction, int32_t mode, float turnInput);
    virtual void DiveRoll(float angle);
    // Answers 2 (success) as a capsule query does.
    virtual int32_t ProbeCapsule(void* probe);
    virtual void LookAt(const Vec4& point, float value, uint8_t startNow);
    virtual void ApplyImpactDamage(float amount, VehicleEntityBase* vehicle);
    virtual void HolsterWeapon();
    virtual void DrawWeapon();
    virtual void SwitchWeapon();
    // Takes the shooting pose; with shootNow the active weapon fires. The advance slides the
    // origin along the line of fire. False when the pose was refused.
    virtual bool Fire(uint8_t shootNow, float advance);
    virtual void Reload();
    void AddWeapon(int32_t kind, int32_t clips, uint8_t unlimited) override;
    // Null clears it; the flag makes the object's line beat a held target.
    virtual void SetAimObject(AiPositionedObject* object, uint8_t flag);
    // The aim object's position plus 20 times its direction.
    virtual void GetAimObjectPoint(Vec4* out);
    // The inverse of the transform (repaired in place first when its rotation drifted).
    virtual void GetWorldToLocal(Mat44* out);
    // A shot along the line would meet a character other than the player within range.
    virtual bool IsShotOnTarget(const Vec4& origin, const Vec4& direction, int32_t kind);
    // Red for a hostile-pair even category, blue for the others, white for nobody; true.
    virtual bool GetTargetArrowColour(const Vec4& origin, const Vec4& direction, int32_t kind, float out[4]);
    // The chest point: position + (0, 0.3, 0, 0).
    Vec4 ChestPoint();
    // The target finder, or null when that type is not registered.
    TargetFinder* Finder() const;
    uint32_t AimTimer() const { return aimTimer_; }
    void SetAimTimer(uint32_t ticks) { aimTimer_ = ticks; }
    uint8_t ShootingPoseMoving() const { return shootingPoseMoving_; }
    float Recoil() const { return recoil_; }
    AiPositionedObject* AimObject() const { return aimObject_; }
    uint8_t AimObjectFlag() const { return aimObjectFlag_; }
    TargetRecord& PrimaryTarget() { return primaryTarget_; }
    TargetRecord& SecondaryTarget() { return secondaryTarget_; }
    int32_t DetailModeDrawn() const { return detailModeDrawn_; }
    // The last shot's origin and direction (for the code that draws tracers and for tests).
    const Vec4& LastShotOrigin() const { return lastShotOrigin_; }
    const Vec4& LastShotDirection() const { return lastShotDirection_; }

    // ---- CharacterActionInterface ----

    // Under the character's own rules (lock, condition, button state), then the plain request.
    int32_t RequestAction(const ActionRequest& request) override;
    void SetTransformOverride(const Mat44& matrix) override;
    bool IsActionRunning(int32_t handle) override;
    bool IsActionIdRunning(int32_t action) override;
    // Also resets the aim block.
    void AttachToObject(AiPositionedObject* source, const Vec4& offset) override;
    void Detach() override;
    void SetAnimCondition(int32_t condition) override;
    int32_t GetAnimCondition() override { return int32_t(animation_.GetAnimSet()); }
    void SetDriveMode(int32_t drive) override { animation_.SetDriveMode(uint32_t(drive)); }
    void SetExtraDisplacement(const Vec4& displacement) override { extraDisplacement_ = displacement; }
    // Carried this tick by the vehicle he is getting into or out of: its displacement moves him
    // in place of his ground's velocity (in its shell the ground under him is that vehicle).
    void RideWithVehicle(const Vec4& displacement);
    void StartInputAnim(int32_t action, float value) override;
    void StartVehicleAnim(int32_t action, float value, float scale) override;
    void StopAction(int32_t action) override { animation_.OnEvent(uint32_t(action)); }
    // Ignored while locked. The raw input is kept; the used input is left as it was on a ladder
    // and while airborne, and scaled while swimming (x 0.1, z 0.1 backwards or 0.4 forwards).
    void SetMoveInput(const Vec4& input) override;

    // ---- Planar position and level of detail ----

    void GetPlanarPosition(float out[2]) override;
    float GetPlanarWeight() override { return GetRadius(); }
    // ProximityTracked: the streaming registry follows the planar position.
    void Position(float* x, float* z) override {
        float at[2];
        GetPlanarPosition(at);
        *x = at[0];
        *z = at[1];
    }
    float ExtraRadius() override { return GetPlanarWeight(); }
    int32_t GetViewMode() override { return detailMode_; }
    void SetViewMode(int32_t mode) override { detailMode_ = mode; }

    // ---- Faces ----

    // FollowedCharacter: the aim direction, and the level-of-detail face.
    void GetLookDirection(Vec4* out) override { GetAimDirection(out); }
    ViewModeHolder* GetViewModes() override { return this; }
    // ControlledCharacter: the ammunition setting the player hook forwards; nothing in the
    // character reads it, so it is ignored.
    void SetAmmoValue(int32_t value, int32_t mode) override;
    // MissionCharacterFace.
    ControlledCharacter* GetControlled() override { return this; }
    HittableCharacter* GetHittable() override { return this; }
    Character* GetCharacterObject() override { return this; }
    void SetVulnerability(float factor) override { SetDamageScale(factor); }
    void SetFlagB(uint8_t on) override { SetNoIdleChoice(on); }
    // Set once the behaviour code has given the character its hold reaction (action 172);
    // clear at spawn.
    bool HasReacted() override { return reacted_ != 0; }
    void AddAmmo(int32_t kind, int32_t rounds) override { AddWeaponRounds(kind, rounds, 0); }
    // An active weapon is held.
    bool HasWeapon() override { return weapons_.GetActive() != nullptr; }
    int32_t GetAmmo(int32_t kind) override { return GetReserveOfKind(kind); }
    int32_t GetActiveKind() override { return weapons_.GetActiveKind(); }
    int32_t GetActiveStateValue() override { return 0; }
    int32_t GetCurrentKind() override { return weapons_.GetCurrentKind(); }
    void SelectNextUsable() override { SelectNextWeapon(); }
    void CommitSelection() override { CommitWeaponSelection(); }
    void RemoveAllWeapons() override { weapons_.RemoveAll(); }
    void PlaceCharacter(const Mat44& matrix, int32_t a, int32_t b) override {
        SetTransformOverrideWithFlags(matrix, uint8_t(a), uint8_t(b));
    }
    // VehicleCharacter: a vehicle's damage is the impact damage; its state changes nothing here.
    void OnVehicleState(int32_t) override {}
    void TakeDamage(float amount, VehicleEntityBase* source) override { ApplyImpactDamage(amount, source); }
    // ContactOwner: no body of its own, so never turned back; its footing is its position.
    int32_t OwnerState() override { return 1; }
    float OwnerHeight() override { return 0.0f; }
    void OwnerFrame(Mat44* out) override { GetTransform(out); }

    // ---- State read by tests and the code that steps the character ----

    const Mat44& Transform() const { return transform_; }
    const Mat44& PreviousTransform() const { return previousTransform_; }
    uint32_t SnapshotPeriod() const { return snapshotPeriod_; }
    const CharacterMotion& Motion() const { return motion_; }
    const AimDirection& Aim() const { return aim_; }
    const WeaponSwitcher& Switcher() const { return switcher_; }
    const int32_t* DetailFlags() const { return detailFlags_; }
    uint8_t AlwaysDrawn() const { return alwaysDrawn_; }
    uint8_t AppearanceBit() const { return uint8_t(appearance_); }
    uint8_t CrouchRequest() const { return crouchRequest_; }
    int32_t CrouchState() const { return crouchState_; }
    int32_t CrouchPoseAction() const { return crouchPoseAction_; }
    float DeathTime() const { return deathTime_; }
    float DamageScale() const { return damageScale_; }
    uint8_t ShallowWater() const { return shallowWater_; }
    void SetShallowWater(uint8_t flag) { shallowWater_ = flag; }
    const Vec4& MoveInput() const { return moveInput_; }
    const Vec4& ExtraDisplacement() const { return extraDisplacement_; }
    const Vec4& RawMoveInput() const { return rawMoveInput_; }
    AiPositionedObject* SourceObject() const { return source_; }
    LaggedFibRng* RandomSource() const { return random_; }
    RootObject* TargetFinderObject() const { return targetFinder_; }
    uint8_t GroundCheckOn() const { return groundCheckOn_; }
    uint8_t GroundSnapOn() const { return groundSnapOn_; }
    uint8_t ForceGroundCheckFlag() const { return forceGroundCheck_; }
    uint8_t TransformOverridePending() const { return overridePending_; }
    float CapsuleLength() const { return capsuleLength_; }
    float CapsuleRadius() const { return capsuleRadius_; }
    float CapsuleLift() const { return capsuleLift_; }
    uint8_t DrawOverride() const { return drawOverride_; }
    uint8_t StoredFlag() const { return storedFlag_; }
    uint8_t NoIdleChoice() const { return noIdleChoice_; }
    uint8_t ReducedDamage() const { return reducedDamage_; }
    VehicleEntityBase* Vehicle() const { return vehicle_; }
    int32_t PreviousAnimCondition() const { return previousCondition_; }
    float WaterDistance() const { return waterDistance_; }
    float ExternalTurn() const { return externalTurn_; }

private:
    // The collision registry's positioned object: every answer is the character's.
    class Positioned : public PositionedObject {
    public:
        explicit Positioned(Character* owner) : owner_(owner) {}
        void GetPosition(Vec4* out) override { owner_->GetPosition(out); }
        void GetMatrix(Mat44* out) override { owner_->GetTransform(out); }
        float GetHeading() override { return owner_->GetHeading(); }
        void GetDirection(Vec4* out) override { owner_->GetForward(out); }
        float GetScalarState() override { return owner_->GetSpeed(); }
        void GetVelocity(Vec4* out) override { owner_->GetVelocity(out); }
        float GetRange() override { return owner_->GetRange(); }
        float GetRadius() override { return owner_->GetRadius(); }
        float GetLength() override { return owner_->GetLength(); }
        float GetHeight() override { return owner_->GetHeight(); }
        float GetWidth() override { return owner_->GetWidth(); }
        VehicleEntityBase* GetVehicle() override { return owner_->GetOwningVehicle(); }
        Character* GetCharacter() override { return owner_->GetOwningCharacter(); }
        ControlHook* GetControlHook() override { return owner_->GetOwningObject(); }

    private:
        Character* owner_;
    };

    // The spawn parameters of the common initialisation.
    struct SpawnParams {
        const CharacterModel* spawnSource;
        uint32_t voice;
        int32_t condition;
        int32_t firstAction;
        int32_t driveMode;
        int32_t category;
    };

    void CommonSpawn(const SpawnParams& p);
    void PerSpawnReset();
    void GiveStartingWeapons();
    void SetDetailFlags(const int32_t flags[3]);
    void TakeSnapshot();
    void Reseed(float product);
    // Transform from the source object, the attach offset and (on foot or first person) the yaw.
    void PlaceOnSource();
    // The idle choice starts over (with the action rules).
    void ResetIdle();
    // Queues this character's ground probe and runs the queue at once (with the ground code).
    void ProbeGroundNow();
    // Both physics cell sets emptied (their blocks back to the current world).
    void ResetCellSets();
    void ReleaseSplashEmitters();

    // Members in the order the character keeps them.
    int32_t hitCooldown_ = 0;
    float deathTime_ = -1.0f;
    uint8_t shallowWater_ = 0;
    int32_t category_ = 0;
    uint32_t voice_ = 0;
    float health_ = 1.0f;
    VehicleEntityBase* vehicle_ = nullptr;
    int32_t previousCondition_ = 0;
    AnimationController animation_;
    float standingRootHeight_ = 0.0f;
    float minRootHeight_ = kMinRootHeight;
    RootObject* targetFinder_ = nullptr;
    TargetRecord primaryTarget_;
    TargetRecord secondaryTarget_;
    Mat44 transform_ = Mat44::Identity();
    Mat44 previousTransform_ = Mat44::Identity();
    uint32_t snapshotTicks_ = 0;
    uint32_t snapshotPeriod_ = kOtherSnapshotPeriod;
    Vec4 groundVelocity_{0.0f, 0.0f, 0.0f, 0.0f};
    float groundYawRate_ = 0.0f;
    float waterDistance_ = -1.0f;
    Vec4 collisionCorrection_{0.0f, 0.0f, 0.0f, 0.0f};
    Vec4 pushVelocity_{0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t stuckCounter_ = 0;
    uint8_t forceGroundCheck_ = 0;
    float ladderX_ = 0.0f, ladderZ_ = 0.0f;
    PhysCellSet cellSets_[2];
    Mat44 override_ = Mat44::Identity();
    uint8_t overridePending_ = 0;
    Vec4 extraDisplacement_{0.0f, 0.0f, 0.0f, 0.0f};
    Vec4 moveInput_{0.0f, 0.0f, 0.0f, 0.0f};
    Vec4 rawMoveInput_{0.0f, 0.0f, 0.0f, 0.0f};
    GroundPlane groundPlane_;
    int32_t groundSurface_ = -1;
    AiPositionedObject* aimObject_ = nullptr;
    uint8_t aimObjectFlag_ = 0;
    float turnRequest_ = 0.0f;
    float yaw_ = 0.0f;
    float externalTurn_ = 0.0f;
    float capsuleLength_ = kCapsuleLength, capsuleRadius_ = kCapsuleRadius, capsuleLift_ = kCapsuleLift;
    int32_t detailMode_ = 0;
    int32_t detailModeDrawn_ = 0;
    uint8_t groundCheckOn_ = 0, groundSnapOn_ = 0, capsuleMode_ = 1, filterOverride_ = 0;
    int32_t collisionFilter_ = kOtherFilter;
    uint8_t storedFlag_ = 0;
    AiPositionedObject* source_ = nullptr;
    const CharacterModel* spawnSource_ = nullptr;
    Vec4 attachOffset_{0.0f, 0.0f, 0.0f, 0.0f};
    AimDirection aim_;
    // The aim direction of the last pitch and heading UpdateAim turned.
    float aimTurnPitch_ = 0.0f, aimTurnHeading_ = 0.0f;
    Vec4 aimTurned_{0.0f, 0.0f, 0.0f, 0.0f};
    uint8_t aimTurnKept_ = 0;
    float recoil_ = 0.0f;
    uint8_t noIdleChoice_ = 0;
    uint8_t reacted_ = 0;
    WeaponInventory weapons_;
    WeaponSwitcher switcher_;
    int32_t runningAction_ = -1;
    int32_t airState_ = 0;
    int32_t airKind_ = 0;
    int32_t takeOffAction_ = 0, inAirAction_ = 0, landingAction_ = 0;
    uint8_t inAirStarted_ = 0, landingStarted_ = 0;
    // Ticks a bail-out or a throw has slid since its landing began.
    uint16_t slideTicks_ = 0;
    Vec4 airVelocity_{0.0f, 0.0f, 0.0f, 0.0f};
    Vec4 previousAirVelocity_{0.0f, 0.0f, 0.0f, 0.0f};
    float landingHeight_ = 0.0f;
    float stepDownSpeed_ = -1.0f;
    uint8_t probeReuse_ = 0;
    Vec4 lastProbedPosition_{0.0f, 0.0f, 0.0f, 1.0f};
    GroundProbeResult lastProbe_;
    uint8_t crouchRequest_ = 0;
    int32_t crouchState_ = 0;
    int32_t crouchInAction_ = 0, crouchPoseAction_ = 0, standUpAction_ = 0;
    int32_t rollStartAction_ = 0, rollEndAction_ = 0, rollAbortAction_ = 0;
    int32_t rollCooldown_ = 0;
    uint32_t aimTimer_ = 0;
    uint8_t shootingPoseMoving_ = 0;
    uint8_t wallContact_ = 0;
    WallContactRecord contact_;
    CharacterMotion motion_;
    int32_t buttonState_ = 0, buttonAction_ = -1, buttonKind_ = 0;
    Vec4 previousAimPoint_{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 aimPoint_{0.0f, 0.0f, 0.0f, 1.0f};
    LaggedFibRng* random_ = nullptr;
    float heightNow_ = 0.0f, heightBefore_ = 0.0f, heightChange_ = 0.0f;
    int32_t splashTimer_ = -1;
    uint8_t splashSide_ = 0;
    int32_t ladderState_ = 0;
    int32_t lastAction_ = 0;
    int32_t doorState_ = 0, doorAction_ = -1;
    int32_t detailFlags_[3] = {0, 0, 0};
    float damageScale_ = 1.0f;
    uint8_t reducedDamage_ = 0;
    int32_t waterTicks_ = 0;
    uint8_t deferDamage_ = 0;
    float pendingDamage_ = 0.0f;
    uint8_t alwaysDrawn_ = 0;
    uint8_t drawOverride_ = 0;
    uint8_t daylight_ = 0;
    uint8_t locked_ = 0;
    uint32_t appearance_ = 0;
    Positioned positioned_{this};
    Vec4 lastShotOrigin_{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 lastShotDirection_{0.0f, 0.0f, 1.0f, 0.0f};

    // ---- Tick, action requests, motion step and ground movement ----
public:
    // The plain request of the character's own operations: priority, idle choice, the move,
    // turn and ground flags, capsule and last action. The handle or -1.
    int32_t RequestPlainAction(ActionRequest request);
    // The on-foot movement step of the tick.
    void MoveOnFoot();
    void MakeProbeRequest(CharacterProbeRequest* out);
    // One queued ground probe: request, query, resolution and result.
    void RunGroundProbe(CharacterCollisionQueue& queue);
    void ApplyGroundResult(const GroundProbeResult& result);
    static int32_t ActionPriority(int32_t action);
    uint8_t WallContactFlag() const { return wallContact_; }
    const Vec4& PushVelocity() const { return pushVelocity_; }
    float StepDownSpeed() const { return stepDownSpeed_; }
    uint32_t StuckCounter() const { return stuckCounter_; }
    uint8_t ProbeReuse() const { return probeReuse_; }
    float TurnRequest() const { return turnRequest_; }
    int32_t IdleChoice() const { return idleChoice_; }
    int32_t IdleDelay() const { return idleDelay_; }
    // For tests and the steps that set them.
    void SetAirState(int32_t state, int32_t kind) {
        airState_ = state;
        airKind_ = kind;
    }
    void SetButtonState(int32_t state) { buttonState_ = state; }
    void SetCrouchState(int32_t state, int32_t poseAction) {
        crouchState_ = state;
        crouchPoseAction_ = poseAction;
    }
    void SetLandingHeight(float height) { landingHeight_ = height; }
    void SetMotionSpeed(float speed) { motion_.speed = speed; }

private:
    void SetCapsuleFor(int32_t action);
    // Rewrites the request's action by the idle rules (not seated, condition 1).
    void ChooseIdle(ActionRequest* request);
    int32_t PickIdleAction();
    void UpdateAim();
    // Query and resolutions of a ground probe; false when a knock-down ended the probe.
    bool ResolveSingleContact(const CharacterProbeRequest& request, const PhysSweepHit& contact);
    bool ResolveContacts(const CharacterProbeRequest& request, PhysSweepHit* contacts, int32_t count,
                         bool sweepReported, const PhysRayHit& ground);
    // Holds, refreshes and ends the shooting pose while no action runs.
    void ShootingPoseStep();
    // Step 6 of the fire command and of the target arrows: o moved onto the line d through the
    // point of that line nearest to the position, then advance along it.
    Vec4 OntoLineOfFire(const Vec4& o, const Vec4& d, float advance);
    void DrawTargetArrows(RenderView* view);

    int32_t idleTicks_ = 0;
    int32_t idleDelay_ = 0;
    int32_t idleChoice_ = 0;
    int32_t idleHandle_ = -1;
    int32_t idleLimit_ = 240;
    int32_t idleRepeats_ = 0;

    // ---- Air, damage, water and postures ----
public:
    // Knock-down test of the contact resolution: impact velocity, the contact's position relative
    // to the character (or null) and the body that struck (or null). True when knocked down.
    virtual bool KnockDown(const Vec4& impact, const Vec4* relative, PhysBody* body);
    // No ground under the feet.
    virtual void StartFall();
    virtual void AirStep();
    // The ground is reached within the landing height: the landing action starts (once), air
    // state 3, then the landing effects.
    virtual void BeginLanding();
    // After a landing has begun: the landing sound (kinds 3 to 6) and the landing damage.
    virtual void LandingEffects();
    virtual void FallDamage();
    virtual void SlideDamage();
    virtual void ImpactDamage();
    // The landing height a landing action starts at; death actions keep the current one.
    static float LandingHeightOf(int32_t action, float current);
    virtual void StopWeaponActions();
    // A shot or blast without a source position or object passes null.
    virtual void ApplyDamageFrom(float amount, const Vec4* position, HittableCharacter* object, uint8_t oneShot);
    // Damage collected while deferred, once the defer flag is clear.
    virtual void ApplyPendingDamage();
    // Height of the water surface (-1000 with none); fromRay tells whether a probe or the ray saw it.
    virtual float WaterSurface(bool* fromRay);
    virtual bool IsSubmerged();
    virtual void WaterCheck();
    virtual void SwimStep();
    virtual void CrouchStep();
    virtual void LadderStep();
    virtual void ButtonStep();
    virtual void DoorStep();
    // Whether the character faces a door point; side 0 or 1.
    virtual bool FindDoorPoint(int32_t* side);
    // The standing capsule, raised to standing height, hits something.
    virtual bool HeadRoomBlocked();

    int32_t AirState() const { return airState_; }
    int32_t AirKind() const { return airKind_; }
    int32_t TakeOffAction() const { return takeOffAction_; }
    int32_t InAirAction() const { return inAirAction_; }
    int32_t LandingAction() const { return landingAction_; }
    uint8_t InAirStarted() const { return inAirStarted_; }
    const Vec4& AirVelocity() const { return airVelocity_; }
    void SetAirVelocity(const Vec4& v) { airVelocity_ = v; }
    float LandingHeight() const { return landingHeight_; }
    int32_t HitCooldown() const { return hitCooldown_; }
    float PendingDamage() const { return pendingDamage_; }
    void SetWaterDistance(float d) { waterDistance_ = d; }
    void SetHeightNow(float y) { heightNow_ = y; }
    float HeightNow() const { return heightNow_; }
    int32_t WaterTicks() const { return waterTicks_; }
    int32_t SplashTimer() const { return splashTimer_; }
    int32_t RollCooldown() const { return rollCooldown_; }
    int32_t LadderState() const { return ladderState_; }
    float LadderX() const { return ladderX_; }
    float LadderZ() const { return ladderZ_; }
    int32_t ButtonState() const { return buttonState_; }
    int32_t DoorState() const { return doorState_; }
    int32_t LastAction() const { return lastAction_; }

private:
    // The character's own request of an action (ground check on) through the plain request.
    int32_t PlainRequest(int32_t action);
    // The getting up after a landing with the action given; the end of it.
    void GetUp(int32_t action);
    void StoodUp();
    // Whether a running action's priority refuses the action now.
    bool ActionOutranked(int32_t action);
    // Whether one of the death moves (falling dead, shot dead) is playing.
    bool DeathMoveRunning();
    bool IsInvinciblePlayer();
    // Air kinds 3 to 6 take off without a take-off action.
    void ThrowVelocity(VehicleEntityBase* vehicle);
    // Health loss of the landing and impact rules.
    void TakeAirDamage(float amount);
    void PainSound();
    void StartRumble();
    void EndAirState();
    void DieFromAir();
    void PlaceOnLadder(const void* ladderPoint, float along);
    int32_t Attached(int32_t free, int32_t attached) const { return source_ != nullptr ? attached : free; }
    void RollEnd();
    void SwitchSplash(int which, bool on, const Vec4& localPoint);
    void SplashesOff() {
        // Without emitters there is nothing to switch off.
        if (splashHandles_[0] != nullptr || splashHandles_[1] != nullptr) SwitchSplashesOff();
        splashTimer_ = -1;
    }
    void SwitchSplashesOff();
    // SwimStep in the water (swimming or dead).
    void SwimInWater();

    void* splashHandles_[2] = {nullptr, nullptr};
};
