// The character's side of weapons: the shooting pose, the shot (origin, direction, spread,
// recoil), reloading, holster, draw and switch, adding weapons, the target operations, the aim
// object and the look-at.
#include "characters/Character.h"
#include "characters/PopulationPorts.h"
#include "characters/TargetFinder.h"
#include "characters/Weapon.h"
#include "core/Random.h"
#include "core/ScalarMath.h"
#include "input/ReplayBuffer.h"
#include "session/ImpactResolver.h"

namespace {

constexpr int32_t kShootAction = 139, kReloadAction = 138;
constexpr int32_t kTurnLeftAction = 8, kTurnRightAction = 9;
constexpr int32_t kCharacterCombatPedestrianCategory = 12;
constexpr uint32_t kPoseTicks = 240;
constexpr float kChestLift = 0.3f;
constexpr float kAimObjectReach = 20.0f, kAimObjectLead = 1.5f;
constexpr float kPlayerSpread = 0.03f, kLightSpread = 0.087f, kHeavySpread = 0.118f;
constexpr float kRecoilStep = 0.0005f, kRecoilFloor = -0.02f;
constexpr int32_t kThrownKind = 8;
constexpr float kThrowClearance = 0.1f;
constexpr uint32_t kGunHandBone = 0x873F08AFu;
constexpr int32_t kHiddenMode = 2, kShadowMode = 4;
constexpr int32_t kCharacterCombatUnlimitedAmmoCheat = 2;
constexpr int kWeaponToggleByte = 3;
constexpr int32_t kBailOutKind = 3;
constexpr int32_t kHitClasses = 12;
constexpr float kOrthoTolerance = 1e-10f, kUnitTolerance = 0.00001f;

// Idle and turning on the spot count as standing; the rest counts as moving for the shooting pose.
bool Standing(uint32_t action) {
    return action == uint32_t(Character::kActIdle) || action == uint32_t(kTurnLeftAction) ||
           action == uint32_t(kTurnRightAction);
}

// Light weapons scatter less in other hands.
bool LightKind(int32_t kind) { return kind == 0 || kind == 1 || kind == 2 || kind == 7; }

// Looked up on each use and may be null, so callers test the result.
ImpactResolver* Resolver() { return ServiceTable::Get<ImpactResolver>(ServiceId::ImpactResolver); }

ShotRecord MakeShot(const Vec4& origin, const Vec4& direction, int32_t kind, HittableCharacter* shooter) {
    ShotRecord shot;
    shot.origin = origin;
    shot.direction = direction;
    shot.weaponKind = uint32_t(kind);
    shot.shooter = shooter;
    return shot;
}

}  // namespace

TargetFinder* Character::Finder() const { return static_cast<TargetFinder*>(targetFinder_); }

Vec4 Character::ChestPoint() {
    Vec4 p = GetPosition();
    p.y += kChestLift;
    return p;
}

// Slides the origin along the line of fire until it is level with the character, then on by
// advance. With o at zero, d along z, the character at (1, 0, 5) and advance 1, the result is (0,
// 0, 6): the sideways offset of 1 is not taken over.
Vec4 Character::OntoLineOfFire(const Vec4& o, const Vec4& d, float advance) {
    Vec4 unit;
    unit.Normalise(d);
    Vec4 toCharacter;
    toCharacter.Sub(GetPosition(), o);
    Vec4 out = o;
    out.AddInPlace(unit.Scale(Vec4::Dot(toCharacter, unit)));
    out.AddInPlace(unit.Scale(advance));
    return out;
}

// ---- Shooting pose and shot ----

void Character::ShootingPoseStep() {
    if (category_ == kCharacterCombatPedestrianCategory || !switcher_.AllowsAction()) return;
    const bool standing = Standing(animation_.GetCurrentMove());
    const ActionRequest pose{kShootAction, 0.0f, 0.0f, 1};
    // A positive aimTimer_ means the pose is on, and shootingPoseMoving_ remembers whether it was
    // requested standing or moving. When that no longer matches, the pose is requested again and
    // this step ends without counting or moving the aim target.
    if (aimTimer_ > 0) {
        if (standing && shootingPoseMoving_ != 0) {
            RequestPlainAction(pose);
            shootingPoseMoving_ = 0;
            return;
        }
        if (!standing && shootingPoseMoving_ == 0) {
            RequestPlainAction(pose);
            shootingPoseMoving_ = 1;
            return;
        }
    } else {
        // With the timer at zero only a valid target starts the pose here; Fire can also start it.
        if (primaryTarget_.valid == 0) return;
        RequestPlainAction(pose);
        shootingPoseMoving_ = standing ? 0 : 1;
        aimTimer_ = 1;
    }
    ++aimTimer_;
    Vec4 point;
    if (primaryTarget_.valid != 0) {
        point = primaryTarget_.aimPoint;
    } else if (aimObject_ != nullptr) {
        Vec4 at, direction, d;
        aimObject_->GetPosition(&at);
        aimObject_->GetDirection(&direction);
        // The aim point lies beyond the character as seen from the object: an object 4 units away
        // aims at a point 5.5 units along its direction.
        d.SubXyz(at, GetPosition());
        point = at;
        point.AddInPlace(direction.Scale(d.LengthXyz() + kAimObjectLead));
    } else {
        Vec4 direction;
        GetAimDirection(&direction);
        point = ChestPoint();
        point.AddInPlace(direction.Scale(kAimObjectReach));
    }
    // The animation takes its aim target in the character's own space.
    Mat44 toLocal;
    GetWorldToLocal(&toLocal);
    animation_.SetAimTarget(Mat44::TransformPoint(toLocal, point));
    // Fire sets the timer to 1, so without a target the pose ends on the 240th counted step after
    // a shot, when the timer reaches 241. A valid target holds the pose while the count runs on,
    // so losing it late ends the pose at the next counted step.
    if (aimTimer_ > kPoseTicks && primaryTarget_.valid == 0) {
        aimTimer_ = 0;
        animation_.OnEvent(uint32_t(kShootAction));
    }
}

// Returns true once the shooting action is accepted, even when shootNow is zero or no weapon is
// active. The pose, recoil and last shot are updated in those cases too, but nothing is sent to
// the resolver.
bool Character::Fire(uint8_t shootNow, float advance) {
    // Reload keeps its action in runningAction_, so a shot is refused until that is back to -1.
    if (runningAction_ != -1 || !switcher_.AllowsAction()) return false;
    const bool moving = !Standing(animation_.GetCurrentMove());
    if (RequestPlainAction(ActionRequest{kShootAction, 0.0f, 0.0f, 1}) == kRefusedAction) return false;
    // Uses the move read before the request, so the flag does not depend on what the request does
    // to the current move.
    shootingPoseMoving_ = moving ? 1 : 0;
    const int32_t kind = weapons_.GetActiveKind();

    const bool hadTarget = primaryTarget_.valid != 0;
    Vec4 objectAt, objectDirection;
    if (aimObject_ != nullptr) {
        aimObject_->GetPosition(&objectAt);
        aimObject_->GetDirection(&objectDirection);
    }
    // A valid target decides the direction first, then the aim object, then the character's own
    // aim.
    Vec4 d;
    if (hadTarget)
        d = primaryTarget_.aimDirection;
    else if (aimObject_ != nullptr)
        d = objectDirection;
    else
        GetAimDirection(&d);
    Vec4 o = aimObject_ != nullptr && !hadTarget ? objectAt : ChestPoint();
    o = OntoLineOfFire(o, d, advance);
    // With the flag set, the object's own point and direction win even over a target, and the
    // slide by advance is dropped.
    if (aimObjectFlag_ != 0 && aimObject_ != nullptr) {
        o = objectAt;
        d = objectDirection;
    }
    // A thrown weapon starts in front of the body, clear of the capsule: with a radius of 0.4 that
    // is 0.5 ahead of the chest. Only the origin changes; the direction chosen above stays.
    if (kind == kThrownKind) {
        o = ChestPoint();
        o.AddInPlace(transform_.Row(2).Scale(capsuleRadius_ + kThrowClearance));
    }
    const bool player = category_ == kPlayerCategory;
    // The player's shot stays exact with a valid target or when the unscattered line already
    // classifies as a hit. Other shots are scattered, and those of other characters are so even
    // with a target.
    if (!(player && (hadTarget || IsShotOnTarget(o, d, kind)))) {
        float u[3] = {0.0f, 0.0f, 0.0f};
        if (random_ != nullptr)
            for (float& value : u) value = random_->NextFloat();
        const float spread = player ? kPlayerSpread : (LightKind(kind) ? kLightSpread : kHeavySpread);
        // Maps 0..1 to -1..1 on each axis before scaling: a value of 0.75 with the player's spread
        // of 0.03 shifts that axis by 0.015. The sum is no longer unit length, hence the normalise
        // after it.
        d.AddInPlace(Vec4(2.0f * u[0] - 1.0f, 2.0f * u[1] - 1.0f, 2.0f * u[2] - 1.0f, 0.0f).Scale(spread));
        d.Normalise(d);
    }
    // Recoil builds downwards and stops at the floor, about 40 shots from zero.
    recoil_ -= kRecoilStep;
    if (recoil_ < kRecoilFloor) recoil_ = kRecoilFloor;
    aimTimer_ = 1;
    lastShotOrigin_ = o;
    lastShotDirection_ = d;
    // Nothing is fired without an active weapon.
    if (shootNow != 0 && kind >= 0) {
        if (ImpactResolver* resolver = Resolver()) resolver->Fire(MakeShot(o, d, kind, this));
        aimTimer_ = 1;
        weapons_.FireActive();
        Vec4 aim;
        GetAimDirection(&aim);
        const float effect[4] = {aim.x, aim.y, aim.z, aim.w};
        const bool evaluateNow = detailModeDrawn_ == kHiddenMode || detailModeDrawn_ == kShadowMode;
        animation_.QueueShotEffects(transform_, effect, spawnSource_, kGunHandBone, uint32_t(kind),
                                    evaluateNow ? 1 : 0);
    }
    return true;
}

// Classes 0 to 11 count as a hit. Without a resolver or an active weapon the answer is false, so a
// player's shot without a target then gets its spread.
bool Character::IsShotOnTarget(const Vec4& origin, const Vec4& direction, int32_t kind) {
    ImpactResolver* resolver = Resolver();
    if (resolver == nullptr || kind < 0) return false;
    const int32_t c = resolver->ClassifyShot(MakeShot(origin, direction, kind, this));
    return c >= 0 && c < kHitClasses;
}

// ---- Weapon operations ----

void Character::Reload() {
    Weapon* w = weapons_.GetSelected();
    if (w == nullptr || !w->CanReload()) return;
    // The shooting pose is ended before the reload action is requested; the timer and the
    // animation event go together, as at the pose's timeout.
    aimTimer_ = 0;
    animation_.OnEvent(uint32_t(kShootAction));
    runningAction_ = RequestPlainAction(ActionRequest{kReloadAction, 0.0f, 0.0f, 1});
    // The reload is started on the weapon only if the action was accepted, and the port is called
    // only if the weapon then really reloads.
    if (runningAction_ != kRefusedAction && weapons_.ReloadActive())
        GetPopulationPorts().PlayReload(GetPosition(), w->GetKind());
}

void Character::HolsterWeapon() {
    if (IsDead()) return;
    aimTimer_ = 0;
    animation_.OnEvent(uint32_t(kShootAction));
    // The switcher is told whether the character is idle at this moment; DrawWeapon passes the
    // same.
    switcher_.Holster(animation_.GetCurrentMove() == uint32_t(kActIdle));
}

void Character::DrawWeapon() {
    const int32_t condition = GetAnimCondition();
    if (IsDead() || condition == kSwimming || condition == kOnLadder) return;
    // Being airborne blocks drawing only for this one air kind; in other kinds the weapon may
    // still be drawn.
    if (condition == kAirborne && airKind_ == kBailOutKind) return;
    switcher_.Draw(animation_.GetCurrentMove() == uint32_t(kActIdle));
}

void Character::SwitchWeapon() {
    aimTimer_ = 0;
    animation_.OnEvent(uint32_t(kShootAction));
    switcher_.Switch();
}

// For the player, the unlock is recorded and the cheat may turn the ammunition unlimited before
// the weapon is added, so both apply whatever the add returns.
void Character::AddWeapon(int32_t kind, int32_t clips, uint8_t unlimited) {
    const GameplayOptions& options = RunGameplayOptions();
    if (category_ == kPlayerCategory) {
        // Through the options service, so a locked block (a replay's) keeps its unlocks.
        if (GameOptionsQueries* live = GameOptionsQueries::Live()) live->SetWeaponUnlocked(kind, 1);
        if (options.IsCheatOn(kCharacterCombatUnlimitedAmmoCheat)) unlimited = 1;
    }
    if (weapons_.AddWeapon(kind, clips, unlimited != 0)) return;
    // The toggle is read by its byte offset in the options block, so moving fields within the
    // first four bytes of GameplayOptions would change which option this tests.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&options);
    if (bytes[kWeaponToggleByte] == 0) return;
    SelectBestWeapon();
    if (HasSelectedWeapon()) SwitchWeapon();
}

// ---- Targets, aim object and look-at ----

void Character::UpdateTargets() {
    TargetFinder* finder = Finder();
    if (finder == nullptr) return;
    Vec4 origin, direction;
    // The search starts from the aim object if there is one, otherwise from the chest. Its two
    // result records are what Fire and ShootingPoseStep read later.
    if (aimObject_ != nullptr) {
        aimObject_->GetPosition(&origin);
        aimObject_->GetDirection(&direction);
    } else {
        origin = ChestPoint();
        GetAimDirection(&direction);
    }
    finder->Update(origin, direction, this, &primaryTarget_, &secondaryTarget_);
}

void Character::NextTarget() {
    TargetFinder* finder = Finder();
    if (finder == nullptr) return;
    Vec4 direction;
    GetAimDirection(&direction);
    // Unlike UpdateTargets, this starts at the chest even when an aim object is set, and hands
    // over no records to fill.
    finder->NextTarget(ChestPoint(), direction, this);
}

void Character::ClearTargets() {
    if (TargetFinder* finder = Finder()) finder->Reset();
    // Only the valid flags are cleared; the aim point and direction keep old values, so readers
    // must test valid first.
    primaryTarget_.valid = 0;
    secondaryTarget_.valid = 0;
}

void Character::SetForcedTargets(const TargetRecord* first, const TargetRecord* second) {
    if (TargetFinder* finder = Finder()) finder->SetForcedTargets(first, second);
    // Searching again at once brings the records up to date before the caller goes on.
    UpdateTargets();
}

void Character::GetAimObjectPoint(Vec4* out) {
    if (aimObject_ == nullptr) {
        *out = ChestPoint();
        return;
    }
    Vec4 at, direction;
    aimObject_->GetPosition(&at);
    aimObject_->GetDirection(&direction);
    at.AddInPlace(direction.Scale(kAimObjectReach));
    *out = at;
}

void Character::SetAimObject(AiPositionedObject* object, uint8_t flag) {
    aimObjectFlag_ = flag;
    // On going from no object to one, the current and previous aim points both start at the new
    // object's point, so there is no jump between them. The object is stored first because
    // GetAimObjectPoint reads it. Replacing one object by another leaves both points alone.
    if (object != nullptr && aimObject_ == nullptr) {
        aimObject_ = object;
        GetAimObjectPoint(&aimPoint_);
        previousAimPoint_ = aimPoint_;
    }
    aimObject_ = object;
}

// Besides giving the inverse, this may straighten transform_ itself, so callers can see the
// character's axes change slightly.
void Character::GetWorldToLocal(Mat44* out) {
    Vec4 right = transform_.Row(0), up = transform_.Row(1), forward = transform_.Row(2);
    Vec4 cross;
    cross.Cross(right, up);
    Vec4 drift;
    drift.SubXyz(cross, forward);
    // Compares a squared length, so the drift allowed is 0.00001.
    bool repair = drift.LengthSquaredXyz() >= kOrthoTolerance;
    // Catches stretching that the cross product misses: right (2, 0, 0), up (0, 0.5, 0) and
    // forward (0, 0, 1) pass the first test, but the first column sums to 4 instead of 1.
    for (int c = 0; c < 3 && !repair; ++c) {
        const float column = transform_.m[0][c] * transform_.m[0][c] + transform_.m[1][c] * transform_.m[1][c] +
                             transform_.m[2][c] * transform_.m[2][c];
        const float off = column - 1.0f;
        repair = (off < 0.0f ? -off : off) >= kUnitTolerance;
    }
    if (repair) {
        // Forward keeps its direction and the other two axes are rebuilt around it, right before
        // up because up is derived from the new right.
        forward.NormaliseXyz(forward);
        right.Cross(up, forward);
        right.NormaliseXyz(right);
        up.Cross(forward, right);
        up.NormaliseXyz(up);
        transform_.SetRow(0, right);
        transform_.SetRow(1, up);
        transform_.SetRow(2, forward);
    }
    // A rigid inverse holds only for perpendicular unit axes, which is why the repair comes first.
    out->RigidInverse(transform_);
}

void Character::LookAt(const Vec4& point, float value, uint8_t startNow) {
    (void)value, (void)startNow;
    Mat44 toLocal;
    GetWorldToLocal(&toLocal);
    // Like the aim target, the look target is handed over in the character's own space.
    animation_.SetLookTarget(Mat44::TransformPoint(toLocal, point));
}
