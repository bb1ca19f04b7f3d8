// Shots, vehicle impacts and scripted health; death reactions; the water surface, swimming and
// drowning.
#include <cmath>

#include "characters/Character.h"
#include "characters/CharacterEventPorts.h"
#include "core/Factory.h"
#include "core/WholeNumber.h"
#include "dynamics/BikeServices.h"
#include "dynamics/DynamicsModelBase.h"
#include "input/ReplayBuffer.h"
#include "physics/PhysQuery.h"
#include "physics/PhysWorld.h"
#include "session/RumbleEffects.h"
#include "vehicles/VehicleEntityBase.h"
#include "world/WaterSurface.h"
#include "world/WaterSystem.h"

namespace {

// Health at or below this counts as dead after a shot, so a rounding residue cannot keep a
// character alive.
constexpr float kCharacterDamageAlive = 0.00001f;
constexpr int32_t kNotMotorbike = 8;
constexpr int32_t kExitKind = 6, kExitValue = 0;
constexpr int32_t kActShot = 141, kActDie = 142, kActDieLeft = 143, kActDieRight = 144, kActDieBackwards = 145,
                  kActDieAttached = 179;
constexpr uint32_t kWeaponActions[5] = {139, 131, 133, 137, 135};
constexpr uint32_t kActReload = 138;
constexpr uint32_t kDeadSnapshotPeriod = 5;
constexpr float kFrontDistance = 10.0f, kFrontCosine = 0.7f;

// Sentinel compared with ==, so it must be returned without any offset added.
constexpr float kNoWater = -1000.0f;
constexpr float kWaterRayLift = 0.6f, kWaterRayLength = 3.0f;
constexpr uint16_t kWaterRayMask = 383;
constexpr int32_t kDrownAfterTicks = 7200;
constexpr float kDrownPerTick = 1.0f / 3600.0f;
constexpr int32_t kSwimActions[3] = {6, 28, 27};

int32_t RiderKind(VehicleEntityBase* vehicle) {
    if (vehicle == nullptr) return kNotMotorbike;
    DynamicsModel* model = nullptr;
    vehicle->GetDynamics(&model);
    // Every dynamics model the game creates derives from DynamicsModelBase.
    return model != nullptr ? static_cast<DynamicsModelBase*>(model)->GetRiderState() : kNotMotorbike;
}

// A motorbike's rider asks out and the bike is gone; a bike without a controller has nobody to ask.
void LeaveBike(VehicleEntityBase* vehicle) {
    void* controller = nullptr;
    vehicle->GetController(&controller);
    if (controller == nullptr) return;
    if (CharacterEventPorts* ports = GetCharacterEventPorts())
        ports->RequestOccupantExit(controller, kExitKind, kExitValue);
    // The lists take the address of a pointer to the bike, not the bike itself.
    VehicleEntityBase* given = vehicle;
    if (EntityListNotifier* lists = EntityListNotifier::Live()) lists->NotifyAllB(&given);
}

}  // namespace

void Character::StopWeaponActions() {
    for (uint32_t action : kWeaponActions) animation_.OnEvent(action);
    if (runningAction_ != -1) {
        animation_.OnEvent(kActReload);
        runningAction_ = -1;
    }
}

void Character::ApplyDamage(float amount, const Vec4& position, HittableCharacter* object, uint8_t oneShot) {
    ApplyDamageFrom(amount, &position, object, oneShot);
}

// The total is cleared before it is applied, so the next call cannot take it again. The stored
// hits arrive as one sum, and with no position or object a death here takes the plain action.
void Character::ApplyPendingDamage() {
    if (deferDamage_ != 0 || pendingDamage_ == 0.0f) return;
    const float pending = pendingDamage_;
    pendingDamage_ = 0.0f;
    ApplyDamageFrom(pending, nullptr, nullptr, 0);
}

// Order matters: deferral comes before the dead test and the scaling, so stored amounts are raw
// and are scaled once, when ApplyPendingDamage sends them back through here. A dead character only
// plays the shot reaction.
void Character::ApplyDamageFrom(float amount, const Vec4* position, HittableCharacter* object, uint8_t oneShot) {
    const bool player = category_ == kPlayerCategory;
    if (amount == 0.0f || IsInvinciblePlayer()) return;
    if (deferDamage_ != 0) {
        pendingDamage_ += amount;
        return;
    }
    if (IsDead()) {
        PlainRequest(kActShot);
        return;
    }
    PainSound();
    // The first matching case wins, so a seated player still takes a tenth. With damageScale_ 1, a
    // 0.5 hit costs a player 0.05 and a category 2 character on foot 0.3, while a oneShot hit
    // turns even a tiny amount into 1.0, the top of the range SetHealth accepts.
    if (player || reducedDamage_ != 0)
        amount *= 0.1f;
    else if (IsSeated() || oneShot != 0)
        amount = 1.0f;
    else if (category_ == 1)
        amount *= 0.5f;
    else if (category_ >= 2 && category_ <= 11)
        amount *= 0.6f;
    if (player) StartRumble();
    health_ -= amount * damageScale_;
    if (health_ > kCharacterDamageAlive) {
        PlainRequest(kActShot);
        return;
    }

    health_ = 0.0f;
    aimTimer_ = 0;
    StopWeaponActions();
    if (IsAirborne()) return;
    SetAnimCondition(kDead);
    if (!player) snapshotPeriod_ = kDeadSnapshotPeriod;

    // In these cases no fall direction is worked out. A motorbike rider gets no death action
    // either: leaving the bike takes its place.
    if (IsSeated() || position == nullptr || object == nullptr || previousCondition_ == kCrouched) {
        if (IsSeated() && vehicle_ != nullptr && RiderKind(vehicle_) != kNotMotorbike) {
            LeaveBike(vehicle_);
            return;
        }
        // Puts the crouched condition back while the death action is requested, then dead is set
        // again, so the request is made as from a crouch.
        if (previousCondition_ == kCrouched) SetAnimCondition(kCrouched);
        PlainRequest(kActDie);
        SetAnimCondition(kDead);
        return;
    }
    if (IsAttached()) {
        PlainRequest(kActDieAttached);
        return;
    }
    const Vec4 at = transform_.Row(3);
    const float vx = position->x - at.x, vy = position->y - at.y, vz = position->z - at.z;
    const float distance = std::sqrt(vx * vx + vy * vy + vz * vz);
    const Vec4 forward = transform_.Row(2);
    // Cosine of the angle between the body's forward row and the line to the hit position; 0.7 is
    // about 45 degrees. A distance of 0 gives 0 instead of a division by zero.
    const float facing =
        distance > 0.0f ? (forward.x * vx + forward.y * vy + forward.z * vz) / distance : 0.0f;
    int32_t action = kActDie;
    if (distance < kFrontDistance && facing > kFrontCosine) {
        action = kActDieBackwards;
    } else {
        // The distance in thousandths stands in for a random pick: 12.345 gives 12345, whose low
        // four bits are 9, so the body falls right. Values 10 to 15 take the plain death.
        const int32_t n = WholePartOr<int32_t>(distance * 1000.0f, 0) & 15;
        action = n < 5 ? kActDieLeft : (n < 10 ? kActDieRight : kActDie);
    }
    PlainRequest(action);
}

// Unlike shots, impacts ignore deferral, category and the alive threshold; only the bike factor
// and damageScale_ change the amount.
void Character::ApplyImpactDamage(float amount, VehicleEntityBase* vehicle) {
    if (health_ <= 0.0f) {
        health_ = 0.0f;
        return;
    }
    if (IsInvinciblePlayer()) return;
    const bool bike = RiderKind(vehicle) != kNotMotorbike;
    if (bike) amount *= 3.0f;
    amount *= damageScale_;
    if (!(amount > 0.0f)) return;
    PainSound();
    health_ -= amount;
    if (health_ > 0.0f) return;
    health_ = 0.0f;
    if (bike) {
        LeaveBike(vehicle);
        return;
    }
    PlainRequest(kActDie);
    SetAnimCondition(kDead);
}

// Values out of range are ignored, not clamped, and the dead cannot be revived here. Only exactly
// 0 starts the death reaction.
void Character::SetHealth(float value) {
    if (IsDead() || value < 0.0f || value > 1.0f) return;
    health_ = value;
    if (value != 0.0f) return;
    if (GetAnimCondition() != kDead) {
        SetAnimCondition(kDead);
        PlainRequest(kActDie);
    }
    if (IsAttached() && !IsSeated()) Detach();
}

// ---- Water ----

float Character::WaterSurface(bool* fromRay) {
    *fromRay = false;
    // Sources are tried in order: the distance from the last ground result, a short ray cast here,
    // then the world's water level. fromRay ends up true only for the first two.
    float h = kNoWater;
    const Vec4 at = transform_.Row(3);
    if (waterDistance_ > 0.0f) {
        *fromRay = true;
        h = at.y - waterDistance_;
    }
    // Only an exact 0 casts the ray; a negative distance goes straight to the water level. The ray
    // starts 0.6 above the position and ends 2.4 below it.
    if (h == kNoWater && waterDistance_ == 0.0f && g_phys.world != nullptr) {
        PhysRay ray{};
        ray.origin = Vec4(at.x, at.y + kWaterRayLift, at.z, 0.0f);
        ray.direction = Vec4(0.0f, -1.0f, 0.0f, 0.0f);
        ray.length = kWaterRayLength;
        ray.mask = kWaterRayMask;
        PhysRayHit hit{};
        PhysWorld::RayCast(g_phys.world, &ray, &hit, 0, 0.0f, &cellSets_[0], &cellSets_[1]);
        if (hit.seeThrough >= 0.0f) {
            *fromRay = true;
            h = (at.y + kWaterRayLift) - hit.seeThrough;
        }
    }
    if (h == kNoWater) {
        auto* area = ServiceTable::Get<::WaterSurface>(ServiceId::WorldChunkHandler84);
        if (area == nullptr) return kNoWater;
        const auto* level = ServiceTable::Get<WaterSystem>(ServiceId::WaterSystem);
        if (level == nullptr || !area->IsOverWater(at.x, at.z)) return kNoWater;
        h = level->WaterHeight();
    }
    return h + 0.1f + (IsDead() ? 0.2f : 0.0f);
}

bool Character::IsSubmerged() {
    if (IsSeated()) return false;
    bool fromRay = false;
    const float s = WaterSurface(&fromRay);
    // Side effect that WaterCheck relies on: with a surface of 5, a height of 5.5 marks shallow
    // water, and one of 4.5 is submerged as well.
    if (s + 1.0f > heightNow_) shallowWater_ = 1;
    return heightNow_ < s - 0.4f;
}

void Character::WaterCheck() {
    shallowWater_ = 0;
    const int32_t condition = GetAnimCondition();
    if (condition == kDead || condition == kOnLadder || condition == kSwimming || condition == kBoardingBoat) return;
    if (!IsSubmerged()) return;
    if (condition == kAirborne) {
        if (CharacterEventPorts* ports = GetCharacterEventPorts()) {
            ports->PlaySplash(transform_.Row(3));
            ports->StartGroundBurst(transform_.Row(3));
        }
    }
    // An airState_ left at 2 would keep MoveOnFoot applying gravity. The period of 1 makes a
    // ground probe due at each step, which keeps the water distance fresh.
    airState_ = 0;
    crouchState_ = 0;
    HolsterWeapon();
    snapshotPeriod_ = 1;
    SetAnimCondition(kSwimming);
}

void Character::SwitchSplash(int which, bool on, const Vec4& localPoint) {
    CharacterEventPorts* ports = GetCharacterEventPorts();
    if (ports == nullptr) return;
    // Taken on first use and kept here after switching off. If none was free the handle stays null
    // and the next switch-on tries again.
    if (on && splashHandles_[which] == nullptr) splashHandles_[which] = ports->AcquireSplashEmitter(this);
    if (splashHandles_[which] != nullptr) ports->SwitchSplashEmitter(splashHandles_[which], on, transform_, localPoint);
}

void Character::SwitchSplashesOff() {
    const Vec4 none(0.0f, 0.0f, 0.0f, 1.0f);
    SwitchSplash(0, false, none);
    SwitchSplash(1, false, none);
}

void Character::SwimStep() {
    const int32_t condition = GetAnimCondition();
    if (condition != kSwimming && condition != kDead) {
        waterTicks_ = 0;
        SplashesOff();
        return;
    }
    SwimInWater();
}

void Character::SwimInWater() {
    bool fromRay = false;
    const float s = WaterSurface(&fromRay);
    if (s == kNoWater) return;

    if (!fromRay && !IsInvinciblePlayer()) {
        ++waterTicks_;
        if (waterTicks_ > kDrownAfterTicks && !IsDead()) {
            health_ -= kDrownPerTick;
            if (health_ <= 0.0f) {
                health_ = 0.0f;
                PlainRequest(kActDie);
                SetAnimCondition(kDead);
            }
        }
    }
    groundVelocity_ = Vec4(0.0f, 0.0f, 0.0f, 0.0f);

    const float f = s + 1.0f;
    Vec4 at = transform_.Row(3);
    // f - 1.3 lies 0.3 below the surface. Above that line the body sinks 0.01 per step. Below it,
    // the body keeps 98% of its last height change, loses a small constant and gains 0.0005 per
    // unit of depth under f, up to a cap.
    if (f - 1.3f < heightNow_) {
        at.y -= 0.01f;
    } else {
        const float c = heightChange_;
        const float move = c - 0.0006808333f + (f - heightNow_) * 0.0005f - 0.02f * c;
        at.y += move < 0.13333334f ? move : 0.13333334f;
    }
    transform_.SetRow(3, at);

    bool stroking = false;
    for (int32_t action : kSwimActions) {
        const int32_t state = animation_.GetActionState(uint32_t(action));
        if (state == 1 || state == 2) stroking = true;
    }
    if (!stroking) {
        SplashesOff();
        return;
    }
    SwitchSplash(0, true, Vec4(0.0f, 0.0f, -0.9f, 1.0f));
    const uint32_t flags = GetLayerFlags();
    if ((flags & 6u) != 0) {
        // Each stroke flag restarts the count: the second emitter stays on for eight steps (8 to
        // 1), the step at 0 switches it off, and -1 is idle. With both bits set, side 1 wins.
        splashTimer_ = 8;
        splashSide_ = (flags & 4u) != 0 ? 1 : 0;
    }
    if (splashTimer_ >= 0) {
        const bool on = splashTimer_ != 0;
        SwitchSplash(1, on, Vec4(splashSide_ != 0 ? -0.3f : 0.3f, 0.2f, 1.3f, 1.0f));
        if (on)
            if (CharacterEventPorts* ports = GetCharacterEventPorts()) ports->PlaySwimSplash(transform_.Row(3), splashSide_);
        --splashTimer_;
    }
}
