// The character's spawns, its state record and its despawn.
#include "characters/Character.h"
#include "characters/CharacterEventPorts.h"
#include "characters/TargetFinder.h"
#include "core/Random.h"
#include "core/ScalarMath.h"
#include "input/ReplayBuffer.h"
#include "platform/Debug.h"
#include "world/LevelSetupQueries.h"

namespace {

constexpr int32_t kAllWeaponsCheat = 1;
constexpr int32_t kCharacterSpawnUnlimitedAmmoCheat = 2;
constexpr int32_t kPistol = 0;
constexpr int32_t kFirstBikeDrive = 5, kLastBikeDrive = 7;

int32_t DayNightIndex() {
    LevelSetupQueries* level = LevelSetupQueries::Live();
    // Without a live level the answer is 1, the day index, so such a spawn gets the day detail
    // flags and has its daylight flag set.
    return level != nullptr ? level->DayNightIndex() : 1;
}

int32_t GameMode() {
    LevelSetupQueries* level = LevelSetupQueries::Live();
    return level != nullptr ? level->GameMode() : 0;
}

}  // namespace

// Each spawn path runs this first and places the character afterwards. The heights stored here
// therefore come from the old transform_, and the caller must follow with TakeSnapshot to bring
// them and previousTransform_ into line.
void Character::CommonSpawn(const SpawnParams& p) {
    const bool player = p.category == kPlayerCategory;
    voice_ = p.voice;
    externalTurn_ = 0.0f;
    drawOverride_ = 0;
    filterOverride_ = 0;
    deathTime_ = -1.0f;
    locked_ = 0;
    shallowWater_ = 0;
    waterTicks_ = 0;
    hitCooldown_ = 0;
    vehicle_ = nullptr;
    reducedDamage_ = 0;
    deferDamage_ = 0;
    pendingDamage_ = 0.0f;
    storedFlag_ = 0;
    capsuleMode_ = 1;
    forceGroundCheck_ = 1;
    collisionFilter_ = player ? kPlayerFilter : kOtherFilter;
    waterDistance_ = -1.0f;
    noIdleChoice_ = 0;
    reacted_ = 0;

    ResetCellSets();
    appearance_ = random_ != nullptr && random_->NextBool() ? 1u : 0u;
    aim_.Reset();
    recoil_ = 0.0f;
    damageScale_ = 1.0f;

    animation_.Init(uint32_t(p.condition), uint32_t(p.driveMode), uint32_t(p.firstAction), p.spawnSource, player);
    // The root height is read after Init so that it belongs to the condition and action this spawn
    // starts with.
    standingRootHeight_ = animation_.GetRootHeight();
    minRootHeight_ = kMinRootHeight;

    // The motion state goes back to its defaults as a whole, dropping the gait, speed and velocity
    // of an earlier life. The speed and acceleration limits are set after it for that reason.
    motion_ = CharacterMotion();
    motion_.owner = this;
    motion_.ownerActions = this;
    motion_.lastPosition = transform_.Row(3);

    if (player) {
        SetMaxSpeed(kPlayerMaxSpeed);
        SetAcceleration(kPlayerAcceleration);
        weapons_.AddWeapon(kPistol, kPlayerPistolClips, true);
        GiveStartingWeapons();
    } else if (p.category == 1) {
        SetMaxSpeed(kCategory1MaxSpeed);
        SetAcceleration(kCategory1Acceleration);
    }
    if (TargetFinder* finder = Finder()) finder->SetCategory(p.category);
    ClearTargets();

    airState_ = 0;
    inAirStarted_ = 0;
    landingStarted_ = 0;
    airVelocity_ = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    groundPlane_ = GroundPlane();
    heightNow_ = heightBefore_ = transform_.m[3][1];
    heightChange_ = 0.0f;
    groundVelocity_ = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    groundYawRate_ = 0.0f;
    collisionCorrection_ = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    pushVelocity_ = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    stuckCounter_ = 0;
    takeOffAction_ = inAirAction_ = landingAction_ = 0;
    stepDownSpeed_ = -1.0f;
    probeReuse_ = 0;
    crouchRequest_ = 0;
    crouchState_ = 0;
    rollCooldown_ = 0;
    // A character spawned crouched starts with the crouch complete. RequestAction refuses every
    // action of a crouched character until crouchState_ is 2.
    if (p.condition == kCrouched) {
        crouchRequest_ = 1;
        crouchState_ = 2;
        crouchPoseAction_ = kActIdle;
    }

    // category_ must be set before PerSpawnReset runs, since the detail mode and the idle delay
    // chosen there depend on it. Code above this line uses p.category instead.
    category_ = p.category;
    health_ = 1.0f;
    spawnSource_ = p.spawnSource;
    runningAction_ = -1;
    snapshotPeriod_ = player ? kPlayerSnapshotPeriod : kOtherSnapshotPeriod;
    snapshotTicks_ = 0;
    previousCondition_ = GetAnimCondition();
    PerSpawnReset();

    capsuleLength_ = kCapsuleLength;
    capsuleRadius_ = kCapsuleRadius;
    capsuleLift_ = kCapsuleLift;
    moveInput_ = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    rawMoveInput_ = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    wallContact_ = 0;
    contact_.probePosition = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    buttonState_ = 0;
    aimTimer_ = 0;
    shootingPoseMoving_ = 0;
    ReleaseSplashEmitters();
    splashTimer_ = -1;
    ladderState_ = 0;
    doorState_ = 0;

    // One look at the level serves the detail flags and the daylight flag, which only a day
    // level (index 1) sets: lit on foot or on a bike, unlit seated in anything else.
    const int32_t dayNight = DayNightIndex();
    SetDetailFlags(dayNight == 2 ? kNightDetailFlags : kDayDetailFlags);
    if (dayNight == 1) {
        const int32_t drive = GetDriveMode();
        // A spawn on foot is lit, as is one seated with a drive mode from 5 to 7. A spawn seated
        // with drive mode 8 is not, and ChooseDraw then adds the night flag.
        daylight_ = p.driveMode != kOnFoot && (drive < kFirstBikeDrive || drive > kLastBikeDrive) ? 0 : 1;
    }
    groundSurface_ = -1;
}

void Character::PerSpawnReset() {
    // Clearing source_ here detaches the character, so InitFromObject has to store its source
    // after CommonSpawn and not before.
    source_ = nullptr;
    attachOffset_ = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    extraDisplacement_ = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    turnRequest_ = 0.0f;
    yaw_ = 0.0f;
    overridePending_ = 0;
    // Mode 1 draws the player with the first detail flags at any distance, while mode 0 picks the
    // flags by distance and can cull.
    detailMode_ = category_ == kPlayerCategory ? 1 : 0;
    ResetIdle();
    switcher_.Init(this, this, &weapons_);
    aimObject_ = nullptr;
}

void Character::GiveStartingWeapons() {
    const GameplayOptions& options = RunGameplayOptions();
    const bool allWeapons = options.IsCheatOn(kAllWeaponsCheat);
    const int32_t mode = GameMode();
    // The cheat hands out every starting kind in any game mode. Without it the mode must lie in
    // the armed range, and each kind must also be available.
    if (allWeapons || (mode >= kArmedFirstMode && mode <= kArmedLastMode)) {
        const bool unlimited = options.IsCheatOn(kCharacterSpawnUnlimitedAmmoCheat);
        for (int32_t kind : kStartingKinds)
            if (allWeapons || options.IsWeaponAvailable(kind)) weapons_.AddWeapon(kind, kStartingClips, unlimited);
    }
    // Selection waits until all weapons are in, and it also runs when none were added here, since
    // the player already holds the pistol by then.
    weapons_.SelectBestUsable();
}

void Character::TakeSnapshot() {
    // Making both transforms equal leaves the draw blend nothing to cross, so a fresh spawn does
    // not slide in from its previous place. The zero height change keeps the jump from counting as
    // a fall.
    previousTransform_ = transform_;
    heightNow_ = heightBefore_ = transform_.m[3][1];
    heightChange_ = 0.0f;
}

void Character::Reseed(float product) {
    if (random_ != nullptr) random_->Seed(uint32_t(SeedFromFloat(product)));
}

void Character::InitAtPosition(const Vec4& position, float heading, const CharacterModel* spawnSource, uint32_t voice,
                               int32_t condition, int32_t firstAction, int32_t category) {
    CommonSpawn({spawnSource, voice, condition, firstAction, kOnFoot, category});
    // Heading 0 faces +z with +x on the right. A quarter turn gives c = 0 and s = 1, so forward
    // becomes (1, 0, 0) and right becomes (0, 0, -1).
    const float c = CosApprox(heading), s = SinApprox(heading);
    transform_.SetRow(0, Vec4(c, 0.0f, -s, 0.0f));
    transform_.SetRow(1, Vec4(0.0f, 1.0f, 0.0f, 0.0f));
    transform_.SetRow(2, Vec4(s, 0.0f, c, 0.0f));
    transform_.SetRow(3, position);
    // The seed depends on the place alone, so a spawn at x = 10, z = 20 seeds with 200 whatever
    // its height. The appearance was drawn earlier, in CommonSpawn, and does not follow from this
    // seed.
    Reseed(position.z * position.x);
    TakeSnapshot();
    capsuleMode_ = groundCheckOn_ = groundSnapOn_ = 1;
    // The probe comes after the transform is set, since it has to look for ground under the new
    // position.
    ProbeGroundNow();
    alwaysDrawn_ = category == kPlayerCategory ? 1 : 0;
}

void Character::InitFromObject(AiPositionedObject* source, const Vec4& offset, const CharacterModel* spawnSource,
                               uint32_t voice, int32_t condition, int32_t driveMode, int32_t firstAction,
                               int32_t category) {
    CommonSpawn({spawnSource, voice, condition, firstAction, driveMode, category});
    source_ = source;
    attachOffset_ = offset;
    PlaceOnSource();
    const Vec4 position = transform_.Row(3);
    Reseed(position.w * position.y);
    TakeSnapshot();
    alwaysDrawn_ = category == kPlayerCategory ? 1 : 0;
    // This replaces the idle action that CommonSpawn stores for a crouched spawn, so it has to
    // come after that call.
    crouchPoseAction_ = kActCrouchPose;
}

bool Character::InitFromRecord(const uint8_t* record, size_t size, const CharacterModel* spawnSource, uint32_t voice,
                               int32_t category) {
    CharacterStateRecord r;
    if (!ReadCharacterStateRecord(record, size, &r)) return false;
    // The form is checked before CommonSpawn, so a refused record leaves the character as it was.
    if (r.attached) {
        platform::DebugOutput("Character::InitFromRecord: an attached record, not spawned\n");
        return false;
    }
    CommonSpawn({spawnSource, voice, int32_t(r.condition), kActIdle, kOnFoot, category});
    Reseed(r.position.z * r.position.x);
    const Vec4 up(0.0f, 1.0f, 0.0f, 0.0f);
    Vec4 right;
    // Up crossed with forward gives the right axis: a forward of (0, 0, 1) yields (1, 0, 0), the
    // same frame InitAtPosition builds for heading 0.
    right.Cross(up, r.forward);
    transform_.SetRow(0, right);
    transform_.SetRow(1, up);
    transform_.SetRow(2, r.forward);
    transform_.SetRow(3, r.position);
    TakeSnapshot();
    capsuleMode_ = groundCheckOn_ = groundSnapOn_ = 1;
    ProbeGroundNow();
    alwaysDrawn_ = 1;
    aimObjectFlag_ = 0;
    return true;
}

bool Character::InitFromAttachedRecord(const uint8_t* record, size_t size, AiPositionedObject* source,
                                       const CharacterModel* spawnSource, uint32_t voice, int32_t category) {
    CharacterStateRecord r;
    if (!ReadCharacterStateRecord(record, size, &r)) return false;
    if (!r.attached) {
        platform::DebugOutput("Character::InitFromAttachedRecord: a free record, not spawned\n");
        return false;
    }
    InitFromObject(source, r.offset, spawnSource, voice, int32_t(r.condition), r.driveMode, kActDrive, category);
    // InitFromObject sets this flag by category, so it is raised again afterwards. A character
    // from a record is exempt from the seated distance cull whatever its category.
    alwaysDrawn_ = 1;
    return true;
}

// The same test of source_ picks the form in WriteStateRecord, so the size holds only while the
// character is neither attached nor detached between the two calls.
void Character::GetStateRecordSize(int32_t* size, int32_t* alignment) {
    *size = int32_t(source_ != nullptr ? CharacterStateRecord::kAttachedSize : CharacterStateRecord::kFreeSize);
    *alignment = int32_t(CharacterStateRecord::kAlignment);
}

void Character::WriteStateRecord(uint8_t* out) {
    CharacterStateRecord r;
    r.category = uint32_t(category_);
    r.condition = uint32_t(GetAnimCondition());
    if (source_ != nullptr) {
        r.attached = true;
        r.offset = attachOffset_;
        r.driveMode = GetDriveMode();
    } else {
        // A free character caught in the air is stored as standing, because the record holds no
        // fall velocity to resume from.
        if (r.condition == uint32_t(kAirborne)) r.condition = uint32_t(kStanding);
        r.position = transform_.Row(3);
        r.forward = transform_.Row(2);
    }
    WriteCharacterStateRecord(r, out);
}

void Character::Despawn() {
    source_ = nullptr;
    animation_.Reset();
    weapons_.RemoveAll();
    locked_ = 0;
    ResetCellSets();
    ReleaseSplashEmitters();
}

void Character::ReleaseSplashEmitters() {
    CharacterEventPorts* ports = GetCharacterEventPorts();
    for (void*& handle : splashHandles_) {
        if (handle != nullptr && ports != nullptr) ports->ReleaseSplashEmitter(handle);
        // Each handle is cleared as it is handed back, so a second call, such as a despawn
        // followed by a spawn, releases nothing twice.
        handle = nullptr;
    }
}
