// Jumps, falls, throws and knock-downs: the airborne block's starts, its tick and the landing
// and impact damage.
#include <cmath>

#include "characters/Character.h"
#include "characters/CharacterEventPorts.h"
#include "core/Factory.h"
#include "input/ReplayBuffer.h"
#include "physics/PhysBody.h"
#include "session/RumbleEffects.h"
#include "vehicles/VehicleEntityBase.h"

namespace {

constexpr int32_t kInvincibleCheat = 3;
constexpr float kCharacterAirTicksPerSecond = 120.0f;
// Squared lengths below this are zero (as the motion step takes them).
constexpr float kCharacterAirZeroSquared = 1e-10f;
// Health at or below this counts as dead when a landing ends. ImpactDamage also uses it as the
// least damage share that rumbles.
constexpr float kAlive = 0.00001f;
// The longest a bail-out or a throw slides on once its landing move has ended: a second.
constexpr uint16_t kMaxSlideTicks = 120;
// Landing started: its move accepted, or the landing goes on without one.
constexpr uint8_t kLandingPlayed = 1, kLandedWithoutMove = 2;

// Air states and kinds.
constexpr int32_t kOnGround = 0, kTakeOff = 1, kInAir = 2, kLanding = 3, kGettingUp = 4;
// The order matters: StartFall and LandingEffects test the range kBailOut to kOffBike, and
// KnockDown tests kBailOut to kKnockedDown. A new kind has to be placed with those ranges in mind.
constexpr int32_t kRunJump = 0, kSpotJump = 1, kSlowFall = 2, kBailOut = 3, kThrown = 4, kKnockedDown = 5,
                  kOffBike = 6;

// Actions.
constexpr int32_t kActRunJump = 12, kActRunLand = 13, kActRunAir = 14;
constexpr int32_t kActSpotStart = 16, kActSpotAir = 17, kActSpotLand = 18;
// Each set holds the take-off, in-air and landing action in that order, as kStraight in
// StartRunJump does.
constexpr int32_t kActLeftJump[3] = {19, 21, 23}, kActRightJump[3] = {20, 22, 24};
constexpr int32_t kActKnockLand = 52, kActKnockUp = 53, kActKnockAir = 54;
constexpr int32_t kActBailAir = 90, kActBailLand = 91, kActGetUp = 92;
constexpr int32_t kActThrownAir = 94, kActThrownLand = 95;
constexpr int32_t kActWaterAir = 100, kActWaterLand = 101;
constexpr int32_t kActBikeAir = 123, kActBikeLand = 124;
constexpr int32_t kCharacterAirActDie = 142;

// Factors for the x, y and z of airVelocity_ when the take-off move ends. The x and z factors are
// equal, so the launch keeps its horizontal direction.
constexpr float kRunLaunch[3] = {2.469f, 10.715f, 2.469f};
constexpr float kSpotLaunch[3] = {1.0f, 1.395f, 1.0f};

constexpr float kThrowLift = 1.0f, kThrowSidePush = 1.0f, kHitLift = 3.0f, kHitPushScale = 5.0f;
// Impacts shorter than this leave the character on his feet; one exactly this long knocks him
// down.
constexpr float kPlayerKnockDown = 15.0f, kOtherKnockDown = 0.5f;
constexpr float kKnockSpeed = 0.6f, kKnockLiftPerUnit = 0.18f;
constexpr int32_t kActDriving = 76;

float Length3(const Vec4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
float Dot3(const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec4 Scaled3(const Vec4& v, float s) { return Vec4(v.x * s, v.y * s, v.z * s, v.w); }

// The part of r at right angles to the unit vector u, normalised; false when it is zero.
bool SideDirection(const Vec4& r, const Vec4& u, Vec4* out) {
    // This is a true projection only while u has length 1, so callers normalise it first. With r =
    // (3, 4, 0) and u = (1, 0, 0), along is 3, the side part is (0, 4, 0) and the result is (0, 1,
    // 0).
    const float along = Dot3(r, u);
    const Vec4 side(r.x - u.x * along, r.y - u.y * along, r.z - u.z * along, 0.0f);
    const float sq = Dot3(side, side);
    if (sq < kCharacterAirZeroSquared) return false;
    *out = Scaled3(side, 1.0f / std::sqrt(sq));
    return true;
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

// Picks the height for landingHeight_ from the landing action. The group that returns current
// keeps the height already stored, which lets StartFall hold a body at its animation's root
// height. Callers must set landingAction_ before they ask.
float Character::LandingHeightOf(int32_t action, float current) {
    switch (action) {
        case 13:
        case 18:
            return 1.028f;
        case 40:
        case 43:
        case 46:
            return 0.122f;
        case 52:
        case 124:
            return 0.305f;
        case 91:
        case 95:
            return 0.527f;
        case 142:
        case 143:
        case 144:
        case 145:
        case 178:
        case 179:
            return current;
        default:
            return 1.072f;
    }
}

// Needs both the player category and the cheat, so other characters take damage whatever the cheat
// says.
bool Character::IsInvinciblePlayer() {
    return category_ == kPlayerCategory && RunGameplayOptions().IsCheatOn(kInvincibleCheat);
}

void Character::PainSound() {
    if (CharacterEventPorts* ports = GetCharacterEventPorts()) ports->PlayPain(transform_.Row(3), voice_);
}

void Character::StartRumble() {
    if (auto* rumble = ServiceTable::Get<RumbleEffects>(ServiceId::RumbleEffects)) rumble->PulseRumble(0);
}

// ---- Starts ----

int32_t Character::StartRunJump() {
    // Only a character on the ground can jump. Nothing is launched here: the take-off move is
    // started, and AirStep applies the launch factors once that move has finished.
    if (airState_ != kOnGround) return kRefusedAction;
    const float x = rawMoveInput_.x, z = rawMoveInput_.z;
    const int32_t* set = nullptr;
    static constexpr int32_t kStraight[3] = {kActRunJump, kActRunAir, kActRunLand};
    // Positive x leans left. With z = 1, an x of 0.5 or more takes the left set, -0.5 or less the
    // right set, and 0.4 goes straight.
    if (x >= z * 0.5f)
        set = kActLeftJump;
    else if (x <= -z * 0.5f)
        set = kActRightJump;
    else
        set = kStraight;
    // The request comes before any state is written, so a refused jump leaves him on the ground
    // with his old actions and condition.
    const int32_t handle = PlainRequest(set[0]);
    if (handle == kRefusedAction) return kRefusedAction;
    takeOffAction_ = set[0];
    inAirAction_ = set[1];
    landingAction_ = set[2];
    airState_ = kTakeOff;
    airKind_ = kRunJump;
    SetAnimCondition(kAirborne);
    if (CharacterEventPorts* ports = GetCharacterEventPorts()) ports->PlayJump(transform_.Row(3), voice_);
    return handle;
}

int32_t Character::StartSpotJump() {
    if (airState_ != kOnGround) return kRefusedAction;
    const int32_t handle = PlainRequest(kActSpotStart);
    if (handle == kRefusedAction) return kRefusedAction;
    takeOffAction_ = kActSpotStart;
    inAirAction_ = kActSpotAir;
    landingAction_ = kActSpotLand;
    airState_ = kTakeOff;
    airKind_ = kSpotJump;
    SetAnimCondition(kAirborne);
    if (CharacterEventPorts* ports = GetCharacterEventPorts()) ports->PlayJump(transform_.Row(3), voice_);
    return handle;
}

// Skips the take-off state and puts him in the air at once, carrying on at the speed he was
// already moving with.
void Character::BailOut() {
    if (airState_ != kOnGround) return;
    airState_ = kInAir;
    airKind_ = kBailOut;
    // In water no move is requested. Marking it as started keeps AirStep from requesting one, and
    // the velocity stays as it was.
    if (IsSubmerged()) {
        inAirAction_ = kActWaterAir;
        landingAction_ = kActWaterLand;
        inAirStarted_ = 1;
    } else {
        inAirAction_ = kActBailAir;
        landingAction_ = kActBailLand;
        // A refusal leaves the flag at 0, and AirStep then asks again on each tick in the air.
        inAirStarted_ = PlainRequest(kActBailAir) != kRefusedAction ? 1 : 0;
        Vec4 moved;
        moved.Sub(transform_.Row(3), previousTransform_.Row(3));
        // Turns the distance moved since the previous transform into units per second, taking that
        // transform as snapshotTicks_ + 1 ticks old. Half a unit with snapshotTicks_ = 1 gives 0.5
        // * 120 / 2 = 30.
        airVelocity_ = Scaled3(moved, kCharacterAirTicksPerSecond / float(snapshotTicks_ + 1));
        airVelocity_.w = 0.0f;
        if (airVelocity_.y < kThrowLift) airVelocity_.y = kThrowLift;
        // The car's displacement handed this tick is in that velocity already: not twice.
        extraDisplacement_ = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    }
    SetAnimCondition(kAirborne);
    landingHeight_ = LandingHeightOf(landingAction_, landingHeight_);
}

// Sets airVelocity_ to the vehicle's velocity plus a push of kThrowSidePush away from its line of
// travel. For velocity (10, 1, 0) and a character 2 units off along z, the result is (10, 1, 1).
void Character::ThrowVelocity(VehicleEntityBase* vehicle) {
    Vec4 velocity(0.0f, 0.0f, 0.0f, 0.0f), at(0.0f, 0.0f, 0.0f, 1.0f);
    if (vehicle != nullptr) {
        vehicle->GetVelocity(&velocity);
        vehicle->GetPosition(&at);
    }
    velocity.w = 0.0f;
    // Besides giving lift, this keeps the velocity's length at 1 or more, which the division by
    // Length3 below relies on.
    if (velocity.y < kThrowLift) velocity.y = kThrowLift;
    const Vec4 position = transform_.Row(3);
    const Vec4 r(position.x - at.x, position.y - at.y, position.z - at.z, 0.0f);
    Vec4 side;
    // A zero side part (r along the velocity) gives no push rather than a division by zero.
    if (Dot3(r, r) >= kCharacterAirZeroSquared && SideDirection(r, Scaled3(velocity, 1.0f / Length3(velocity)), &side))
        velocity = Vec4(velocity.x + side.x * kThrowSidePush, velocity.y + side.y * kThrowSidePush,
                        velocity.z + side.z * kThrowSidePush, 0.0f);
    airVelocity_ = velocity;
    // The vehicle's displacement handed this tick is in that velocity already: not twice.
    extraDisplacement_ = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
}

// Works like BailOut, but takes the speed from the vehicle instead of from his own last movement.
void Character::ThrownFromVehicle(VehicleEntityBase* vehicle) {
    if (airState_ != kOnGround) return;
    airState_ = kInAir;
    airKind_ = kThrown;
    if (IsSubmerged()) {
        inAirAction_ = kActWaterAir;
        landingAction_ = kActWaterLand;
        inAirStarted_ = 1;
    } else {
        inAirAction_ = kActThrownAir;
        landingAction_ = kActThrownLand;
        inAirStarted_ = PlainRequest(kActThrownAir) != kRefusedAction ? 1 : 0;
        ThrowVelocity(vehicle);
    }
    SetAnimCondition(kAirborne);
    landingHeight_ = LandingHeightOf(landingAction_, landingHeight_);
}

void Character::ThrownFromBike(VehicleEntityBase* vehicle) {
    if (airState_ != kOnGround) return;
    // Here a refused move cancels the whole throw, before any state has changed. The throw from
    // other vehicles goes ahead and retries its move in AirStep.
    if (PlainRequest(kActBikeAir) == kRefusedAction) return;
    inAirStarted_ = 1;
    airState_ = kInAir;
    airKind_ = kOffBike;
    inAirAction_ = kActBikeAir;
    landingAction_ = kActBikeLand;
    ThrowVelocity(vehicle);
    SetAnimCondition(kAirborne);
    landingHeight_ = LandingHeightOf(landingAction_, landingHeight_);
}

// Has no test of airState_, so it also strikes a character who is already in the air.
void Character::HitByVehicle(const Vec4& push, float amount) {
    if (!IsInvinciblePlayer()) {
        const bool seatedPlayer = category_ == kPlayerCategory && IsSeated();
        // Everyone but a seated player takes triple damage. With amount 0.2 and a scale of 1, a
        // player on foot loses 0.6 and a seated one 0.2.
        health_ -= amount * damageScale_ * (seatedPlayer ? 1.0f : 3.0f);
        if (health_ < 0.0f) {
            health_ = 0.0f;
            StopWeaponActions();
        }
    }
    // The exact comparison works because health is clamped to 0 when it drops below. A character
    // already bound for the knock-down landing keeps it, even if this hit leaves him alive.
    if (health_ == 0.0f || landingAction_ == kActKnockLand) {
        inAirAction_ = kActKnockAir;
        landingAction_ = kActKnockLand;
    } else {
        inAirAction_ = kActRunAir;
        landingAction_ = kActRunLand;
    }
    // The damage above stands even when the move is refused; only the launch is dropped.
    if (PlainRequest(inAirAction_) == kRefusedAction) return;
    airVelocity_ = Vec4(push.x * amount * kHitPushScale, push.y * amount * kHitPushScale,
                        push.z * amount * kHitPushScale, 0.0f);
    // A level push of amount 0.5 along x gives (2.5, 0, 0), which this raises to (2.5, 3, 0).
    if (airVelocity_.y < kHitLift) airVelocity_.y = kHitLift;
    airState_ = kInAir;
    landingHeight_ = LandingHeightOf(landingAction_, landingHeight_);
    // Someone already airborne keeps his air kind, and with it the way his landing will end.
    if (GetAnimCondition() != kAirborne) {
        airKind_ = kKnockedDown;
        SetAnimCondition(kAirborne);
    }
}

// Returns true only when he is actually knocked down. The impact sets his speed, and relative,
// when given, adds a push to the side.
bool Character::KnockDown(const Vec4& impact, const Vec4* relative, PhysBody* body) {
    if (hitCooldown_ > 0) return false;
    // A character already bailing out, thrown or knocked down is not knocked down again until he
    // has left the air and landing states. kOffBike lies outside this range, so a rider thrown off
    // a bike still can be.
    if ((airState_ == kInAir || airState_ == kLanding) && airKind_ >= kBailOut && airKind_ <= kKnockedDown)
        return false;
    if (int32_t(animation_.GetCurrentMove()) == kActDriving) return false;
    const float d = Length3(impact);
    // Both limits are above zero, so the later division by d cannot be by zero.
    if (d < (category_ == kPlayerCategory ? kPlayerKnockDown : kOtherKnockDown)) return false;

    // For an impact of length 20 the lift is 20 * 0.18 + 1 = 4.6, and the speed taken from the
    // impact is 12.
    const float lift = d * kKnockLiftPerUnit + 1.0f;
    airVelocity_ = Scaled3(impact, kKnockSpeed);
    airVelocity_.w = 0.0f;
    // ImpactDamage reads airVelocity_, so it has to run before the lift and the side push are
    // added. Otherwise those would count as harm.
    ImpactDamage();
    airVelocity_.y += lift;
    Vec4 side;
    if (relative != nullptr && SideDirection(*relative, Scaled3(impact, 1.0f / d), &side)) {
        // The side direction is flattened after it was normalised, so a steeply tilted one pushes
        // less than the full lift sideways.
        side.y = 0.0f;
        airVelocity_ = Vec4(airVelocity_.x + side.x * lift, airVelocity_.y, airVelocity_.z + side.z * lift, 0.0f);
    }

    crouchState_ = 0;
    SetAnimCondition(kStanding);
    StopWeaponActions();
    inAirStarted_ = PlainRequest(kActKnockAir) != kRefusedAction ? 1 : 0;
    inAirAction_ = kActKnockAir;
    landingAction_ = kActKnockLand;
    airState_ = kInAir;
    airKind_ = kKnockedDown;
    SetAnimCondition(kAirborne);
    landingHeight_ = LandingHeightOf(kActKnockLand, landingHeight_);

    CharacterEventPorts* ports = GetCharacterEventPorts();
    if (body != nullptr && ports != nullptr) {
        if (auto* link = static_cast<OwnerLink*>(PhysBody::GetListener(body))) {
            VehicleEntityBase* vehicle = nullptr;
            link->GetOwner(&vehicle);
            ContactListener* listener = nullptr;
            link->GetPointer(&listener);
            // Only the listener is tested. The vehicle is still null here if GetOwner filled none
            // in.
            if (listener != nullptr) ports->OnCharacterStruck(vehicle, this);
        }
    }
    if (ports != nullptr) ports->PlayHitCry(transform_.Row(3));
    return true;
}

// Begins a fall that no jump led to, or carries on one already begun by a throw or bail-out. The
// moves depend on whether he is dead, crouching, already thrown or simply walking off an edge, and
// in the last case on his forward speed.
void Character::StartFall() {
    pushVelocity_ = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    airState_ = kInAir;
    inAirStarted_ = 0;
    landingStarted_ = 0;
    if (GetAnimCondition() == kDead) {
        airKind_ = kKnockedDown;
        // A body goes on with the move it is in. Both started flags are set, so neither AirStep
        // nor BeginLanding requests another move for it.
        inAirAction_ = landingAction_ = int32_t(animation_.GetCurrentMove());
        inAirStarted_ = landingStarted_ = 1;
        landingHeight_ = animation_.GetRootHeight();
    } else if (crouchState_ != 0) {
        airVelocity_.y += 1.0f;
        airKind_ = kSpotJump;
        // In these crouch states he straightens up and falls as in a spot jump. In the others the
        // roll's own start and end actions serve as the in-air and landing moves.
        if (crouchState_ == 2 || crouchState_ == 5 || crouchState_ == 7) {
            crouchState_ = 0;
            crouchRequest_ = 0;
            inAirAction_ = kActSpotAir;
            landingAction_ = kActSpotLand;
            SetAnimCondition(kStanding);
        } else {
            inAirAction_ = rollStartAction_;
            landingAction_ = rollEndAction_;
            crouchState_ = 2;
            inAirStarted_ = 1;
            SetCapsuleFor(rollStartAction_);
        }
    } else if (inAirAction_ != 0 && landingAction_ != 0 && airKind_ >= kBailOut && airKind_ <= kOffBike) {
        // The starter has already chosen the moves and the kind, so only the lift is added.
        // AirStep zeroes both actions after a landing, which keeps an old pair from being taken
        // for a current throw.
        airVelocity_.y += 1.0f;
    } else {
        airVelocity_.y += 1.0f;
        // Speed along his facing picks the fall: 1.5 is a slow fall, 3 a spot jump and 6 a run
        // jump. The first two share their moves and differ only in kind.
        const float forward = Dot3(airVelocity_, transform_.Row(2));
        if (forward < 2.0f) {
            airKind_ = kSlowFall;
            inAirAction_ = kActSpotAir;
            landingAction_ = kActSpotLand;
        } else if (forward < 5.0f) {
            airKind_ = kSpotJump;
            inAirAction_ = kActSpotAir;
            landingAction_ = kActSpotLand;
        } else {
            airKind_ = kRunJump;
            inAirAction_ = kActRunAir;
            landingAction_ = kActRunLand;
        }
    }
    SetAnimCondition(kAirborne);
    landingHeight_ = LandingHeightOf(landingAction_, landingHeight_);
}

// ---- The air step ----

void Character::EndAirState() {
    // Leaves the air state and undoes the snapshot period that AirStep sets for characters other
    // than the player.
    airState_ = kOnGround;
    if (category_ != kPlayerCategory) snapshotPeriod_ = kOtherSnapshotPeriod;
}

// Marks him dead without requesting the die move, so he stays as his landing left him.
void Character::DieFromAir() {
    SetAnimCondition(kDead);
    EndAirState();
}

void Character::AirStep() {
    const bool player = category_ == kPlayerCategory;
    if (airState_ != kOnGround && airState_ != kGettingUp && !player) snapshotPeriod_ = 2;
    switch (airState_) {
        case kTakeOff: {
            // The launch waits until the take-off move has finished.
            if (IsActionIdRunning(takeOffAction_)) return;
            airState_ = kInAir;
            landingHeight_ = LandingHeightOf(landingAction_, landingHeight_);
            const float* f = airKind_ == kRunJump ? kRunLaunch : kSpotLaunch;
            // The factors multiply the velocity already there: in a run jump (2, 1, 2) becomes
            // (4.938, 10.715, 4.938). An upward speed of 0 would stay 0.
            airVelocity_ = Vec4(airVelocity_.x * f[0], airVelocity_.y * f[1], airVelocity_.z * f[2], airVelocity_.w);
            pushVelocity_ = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
            return;
        }
        case kInAir:
            if (inAirStarted_ == 0) inAirStarted_ = PlainRequest(inAirAction_) != kRefusedAction ? 1 : 0;
            // A body keeps the flag StartFall set, so no landing move is requested over its death
            // pose.
            if (previousCondition_ != kDead) landingStarted_ = 0;
            // Letting go of forward in mid-air turns a run jump into a spot jump. Only the moves,
            // the kind and the landing height change; the velocity stays.
            if (airKind_ == kRunJump && rawMoveInput_.z < 0.01f) {
                inAirAction_ = kActSpotAir;
                airKind_ = kSpotJump;
                landingAction_ = kActSpotLand;
                inAirStarted_ = PlainRequest(kActSpotAir) != kRefusedAction ? 1 : 0;
                landingHeight_ = LandingHeightOf(kActSpotLand, landingHeight_);
            }
            return;
        case kLanding: {
            inAirStarted_ = 0;
            if (landingStarted_ == 0) {
                // Refused with nothing running that outranks it, the landing has no move to play
                // (none in the animation set, or asked twice): he lands without it. Waiting for an
                // accept that never comes would hold him airborne, his walk ignored, for ever.
                // Nor is the move left playing his landing's to wait for.
                const bool outranked = ActionOutranked(landingAction_);
                landingStarted_ = PlainRequest(landingAction_) != kRefusedAction ? kLandingPlayed
                                  : outranked                                    ? 0
                                                                                 : kLandedWithoutMove;
                // Returns even when the move was accepted, so the wait for its end starts on the
                // next tick. If it was outranked, the flag is still 0 and the request is repeated
                // then.
                return;
            }
            if (landingStarted_ == kLandingPlayed && IsActionRunning(0)) return;
            // Kept because the flag is cleared just below, and a slide that is not over has to put
            // it back.
            const uint8_t started = landingStarted_;
            inAirAction_ = 0;
            landingAction_ = 0;
            landingStarted_ = 0;
            const bool alive = health_ > kAlive;
            switch (airKind_) {
                case kRunJump:
                case kSpotJump:
                case kSlowFall:
                    EndAirState();
                    if (!alive) {
                        // After a jump or a slow fall, a character without health gets the die
                        // move requested here, unlike in DieFromAir.
                        SetAnimCondition(kDead);
                        PlainRequest(kCharacterAirActDie);
                    } else {
                        SetAnimCondition(previousCondition_);
                    }
                    return;
                case kBailOut:
                case kThrown:
                    // The slide ends when he moves with the ground, or at the latest after
                    // kMaxSlideTicks: a move that keeps carrying him (a looped clip left playing
                    // where the set has no slide of its own) would hold him down for ever.
                    if ((std::fabs(airVelocity_.x - groundVelocity_.x) >= 0.01f ||
                         std::fabs(airVelocity_.z - groundVelocity_.z) >= 0.01f) &&
                        ++slideTicks_ < kMaxSlideTicks) {
                        // landingAction_ is already 0 by now. The restored flag keeps the next
                        // tick from requesting it and brings control back to this slide test.
                        landingStarted_ = started;
                        return;
                    }
                    if (!alive) break;
                    GetUp(IsSubmerged() ? kActWaterLand : kActGetUp);
                    return;
                case kKnockedDown:
                    if (!alive) break;
                    GetUp(kActKnockUp);
                    return;
                default:
                    break;
            }
            DieFromAir();
            return;
        }
        case kGettingUp:
            if (IsActionRunning(0)) return;
            StoodUp();
            return;
        default:
            return;
    }
}

void Character::GetUp(int32_t action) {
    // Asked before the request, as in the landing step. If something outranks the move, he stays
    // in kGettingUp until the current action ends and then counts as up.
    const bool outranked = ActionOutranked(action);
    airState_ = kGettingUp;
    // Without a move to get up with (none in the set), he is up at once: the move left playing
    // is not his getting up.
    if (PlainRequest(action) == kRefusedAction && !outranked) StoodUp();
}

// Gives back the condition he had before, ends the air state and clears any crouch. GetUp calls it
// directly when there is no move to wait for.
void Character::StoodUp() {
    SetAnimCondition(previousCondition_);
    EndAirState();
    crouchState_ = 0;
}

// ---- Landing and impact damage ----

void Character::BeginLanding() {
    // The ticks he hung in the air end with this stay: a count carried into the next fall would
    // call him stuck at its first tick and put him down in mid-air again, on and on.
    stuckCounter_ = 0;
    // Each landing slides its whole cap, its move accepted here or at the air step.
    slideTicks_ = 0;
    // A refusal leaves 0 here, and the landing step of AirStep asks again. A falling body arrives
    // with the flag set and skips the request.
    if (landingStarted_ == 0) landingStarted_ = PlainRequest(landingAction_) != kRefusedAction ? 1 : 0;
    airState_ = kLanding;
    // The damage is worked out from airVelocity_, so the speed of the fall must still be in it
    // when BeginLanding is called.
    LandingEffects();
}

void Character::LandingEffects() {
    if (airKind_ >= kBailOut && airKind_ <= kOffBike)
        if (CharacterEventPorts* ports = GetCharacterEventPorts()) ports->PlayLanding(transform_.Row(3));
    // If the fall takes the last of his health, SlideDamage returns at once and he cries out only
    // once.
    FallDamage();
    if (airKind_ == kBailOut) SlideDamage();
}

// Clamps health to exactly 0, which HitByVehicle compares against. A zero amount makes no sound,
// while a fatal one still does.
void Character::TakeAirDamage(float amount) {
    health_ -= amount;
    if (amount > 0.0f) PainSound();
    if (health_ <= 0.0f) {
        StopWeaponActions();
        health_ = 0.0f;
    }
}

void Character::FallDamage() {
    if (health_ <= 0.0f || IsInvinciblePlayer()) return;
    const float v = airVelocity_.y;
    // Squaring makes the direction irrelevant. Damage starts at a vertical speed of about 8.5 and
    // reaches its full share of 1 at about 12.6; a speed of -10 gives (3.333 - 2.42) * 0.34965,
    // about 0.32.
    const float t = Clamp01((v * v / 30.0f - 2.42f) * 0.34965032f);
    if (category_ == kPlayerCategory && t != 0.0f) StartRumble();
    TakeAirDamage(t * damageScale_);
}

void Character::SlideDamage() {
    if (health_ <= 0.0f || IsInvinciblePlayer()) return;
    const float s = airVelocity_.x * airVelocity_.x + airVelocity_.z * airVelocity_.z;
    // The limits are squared horizontal speeds, which saves a square root. A slide of x = 6 and z
    // = 8 gives 100 and costs 0.1 before scaling.
    const float amount = s < 33.773766f   ? 0.0f
                         : s < 79.937904f ? 0.05f
                         : s < 319.75162f ? 0.1f
                         : s < 719.4412f  ? 0.3f
                                          : 0.5f;
    TakeAirDamage(amount * damageScale_);
}

void Character::ImpactDamage() {
    if (health_ <= 0.0f || IsInvinciblePlayer()) return;
    const bool player = category_ == kPlayerCategory;
    const float lo = player ? 5.0f : 2.0f, hi = player ? 20.0f : 12.0f;
    // The share rises evenly from 0 at lo to 1 at hi. A player hit with an impact of 15 arrives
    // here at speed 9, so he loses (9 - 5) / 15, about 0.27, times his damage scale.
    const float t = Clamp01((Length3(airVelocity_) - lo) / (hi - lo));
    if (player && t > kAlive) StartRumble();
    TakeAirDamage(t * damageScale_);
}
