// The threat behaviours: attack in bursts (with cover, sidesteps and the police hold), dodge
// vehicles about to run the character over, and flee from armed hostiles and the alarm point.
#include "ai/Behaviours.h"
#include "ai/CBehaviourManager.h"
#include "ai/PersonalityFile.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/ScalarMath.h"
#include "core/WholeNumber.h"

VELKOR_REGISTER_OBJECT(AttackBehaviour, CreateOnHeap<AttackBehaviour>);
VELKOR_REGISTER_OBJECT(DodgeVehicleBehaviour, CreateOnHeap<DodgeVehicleBehaviour>);
VELKOR_REGISTER_OBJECT(FleeBehaviour, CreateOnHeap<FleeBehaviour>);

namespace {
BehaviourWorld& ThreatBehavioursW() { return CBehaviourManager::World(); }
const CurrentCharacterBlock& ThreatBehavioursBlock() { return behaviour_globals::Current(); }
// Burst and pause times drop by this much per Update call, so they hold as seconds when Update
// runs 120 times a second.
constexpr float kTickSeconds = 1.0f / 120.0f;
constexpr float kStill = 0.00001f;

// Does nothing when no manager is live. The control matters only for weapon codes; an action drops
// it.
void Queue(Character* c, int32_t code, bool weapon, RootObject* control = nullptr) {
    if (CBehaviourManager* m = CBehaviourManager::Live()) {
        if (weapon)
            m->QueueWeapon(c, code, control);
        else
            m->QueueAction(c, code);
    }
}

// Without a live manager the word is 0, which ChooseSidestep reads as no sidestep, since it needs
// the low two bits to equal 1.
uint32_t ThreatBehavioursWord() {
    CBehaviourManager* m = CBehaviourManager::Live();
    return m != nullptr ? m->RandomWord() : 0u;
}

Vec4 Diff(const Vec4& a, const Vec4& b) { return Vec4(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w); }
}  // namespace

// ---- AttackBehaviour ----

AttackBehaviour::~AttackBehaviour() {
    // Init creates both objects once and Stop merely unbinds them, so they last until here.
    if (weaponControl_) DestroyPooled(weaponControl_);
    if (task_) DestroyPooled(task_);
}

// Turns rounds per minute into updates between shots, dropping the fraction: 600 gives 60 / 600 *
// 120 = 12, and 700 gives 10. A rate of zero or less gives 0, which lets Update queue the trigger
// on every call of a burst.
int32_t AttackBehaviour::ShotUpdates(int32_t fireRate) {
    if (fireRate <= 0) return 0;
    return WholePartOr<int32_t>(60.0f / float(fireRate) * 120.0f, 0);
}

// May run again on the same object: the two pooled objects are created only while their pointers
// are null. Clearing character_ keeps Update idle until Start. A null entry takes the default
// attack parameters.
void AttackBehaviour::Init(const AcpEntry* entry, BehaviourState* state) {
    const AcpEntry e = entry ? *entry : acp::DefaultEntry(acp::kAttack);
    voiceA_ = voiceB_ = cover_ = holdCounter_ = 0;
    burst_ = pause_ = 0.0f;
    shotCountdown_ = 0;
    state_ = state;
    character_ = nullptr;
    if (weaponControl_ == nullptr) weaponControl_ = ObjectFactory::Create(ObjectId::CharacterWeaponControl);
    if (task_ == nullptr) task_ = ObjectFactory::Create(ObjectId::CharacterTask);
    weaponType_ = -1;
    burstTime_ = e.ParamF(3);
    pauseTime_ = e.ParamF(4);
    takeCover_ = e.Flag(1);
    sidestep_ = e.Flag(2);
    secondSidestep_ = e.Flag(5);
    reloadStance_ = e.Flag(6);
    pauseStance_ = e.Flag(7);
    provocable_ = e.Flag(8);
    if (state_) state_->provocable = provocable_;
}

// Both burst_ and pause_ at zero is what Update reads as the signal to begin a fresh burst. Health
// is sampled here so that damage taken before this point does not set off cover or a sidestep.
void AttackBehaviour::Start(Character* character) {
    character_ = character;
    voiceA_ = voiceB_ = cover_ = holdCounter_ = 0;
    burst_ = pause_ = 0.0f;
    shotCountdown_ = 0;
    BehaviourWorld& w = ThreatBehavioursW();
    w.BindWeaponControl(weaponControl_, task_, character);
    w.SetTargetingHint(character, nullptr);
    w.ResetTargeting(character);
    lastHealth_ = w.Health(character);
}

// Targeting is reset while character_ is still known. Binding null detaches the control and task
// but keeps them for the next Start.
void AttackBehaviour::Stop() {
    BehaviourWorld& w = ThreatBehavioursW();
    if (character_) w.ResetTargeting(character_);
    character_ = nullptr;
    w.BindWeaponControl(weaponControl_, task_, nullptr);
}

// Ignored unless the entry allows provocation and the behaviour is running. The world receives a
// pointer to the member hint_, which outlives this call, rather than to a local.
void AttackBehaviour::SetTargetPoint(const Vec4& point) {
    if (!provocable_ || character_ == nullptr) return;
    hint_.aimPoint = point;
    hint_.aimFlag = 1;
    ThreatBehavioursW().SetTargetingHint(character_, &hint_);
}

// Tells a category 1 attacker whether heat permits firing. Heat strictly between kLowHeat and
// kFireHeat forbids it; both end values permit it. While firing is forbidden, a target that stays
// close is eventually put in a hold.
bool AttackBehaviour::HoldCheck(float distanceSq, float heat, Character* target) {
    BehaviourWorld& w = ThreatBehavioursW();
    const bool allowed = !(heat > kLowHeat && heat < kFireHeat);
    // The counter starts at 0, so the first call speaks at once and later ones speak every kVoiceA
    // calls, whether or not firing is allowed.
    if (voiceA_ == 0) {
        voiceA_ = kVoiceA;
        w.PlayVariantSet4For(character_, w.ModelKey(character_));
    }
    --voiceA_;
    if (allowed) {
        // Permission to fire clears the count, whereas a target stepping out of range only pauses
        // it.
        holdCounter_ = 0;
        return true;
    }
    // Category 1 targets are exempt, and the held test stops the action from being queued again on
    // each update. The count stays above the limit after a hold, so a target released under the
    // same conditions is held again at the next check.
    if (distanceSq < kHoldRangeSq && target != nullptr && w.Category(target) != 1 && !w.IsHeld(target)) {
        if (++holdCounter_ > kHoldUpdates) {
            Queue(target, kHoldAction, false);
            w.SetHeld(target, 1);
        }
    }
    return false;
}

// Maps the trace result to a category and allows the shot when the relation to it is nonzero.
// Results 0 to 11 mean categories 1 to 12, so 4 asks about category 5, while 12 means category 0.
// Other results refuse the shot.
bool AttackBehaviour::LineOfFireClear(const Vec4& p, const Vec4& f, int32_t category) {
    BehaviourWorld& w = ThreatBehavioursW();
    const int32_t k = w.TraceShot(p, f, weaponType_, character_);
    if (k >= 0 && k <= 11) return w.CategoryRelation(category, k + 1) != 0;
    if (k == 12) return w.CategoryRelation(category, 0) != 0;
    return false;
}

// Returns an action code, or 0 for no sidestep. Only a random word ending in binary 01 goes on,
// about one call in four, and the sign bit of a second word picks the first side to try.
int32_t AttackBehaviour::ChooseSidestep(bool flag) {
    if ((ThreatBehavioursWord() & 3u) != 1u) return 0;
    bool b = int32_t(ThreatBehavioursWord()) < 0;
    const Vec4& f = ThreatBehavioursBlock().forward;
    const Vec4& p = ThreatBehavioursBlock().position;
    // Both candidates are the forward vector turned a quarter turn about y: forward (0, 0, 1)
    // gives (1, 0, 0) when b is set and (-1, 0, 0) otherwise.
    Vec4 d = b ? Vec4(f.z, f.y, -f.x, 0.0f) : Vec4(-f.z, f.y, f.x, 0.0f);
    const Vec4 origin(p.x, p.y + kSidestepLift, p.z, p.w);
    BehaviourWorld& w = ThreatBehavioursW();
    float hit = w.RayCast(origin, d, kSidestepProbe, kSidestepMask);
    // A negative hit counts as no obstacle. A blocked side is swapped for the opposite one, with b
    // flipped so that the action code still matches the direction. If that side is blocked too,
    // the character stays put.
    if (hit >= 0.0f && hit < kSidestepRoom) {
        d = Vec4(-d.x, d.y, -d.z, 0.0f);
        b = !b;
        hit = w.RayCast(origin, d, kSidestepProbe, kSidestepMask);
        if (hit >= 0.0f && hit < kSidestepRoom) return 0;
    }
    const uint32_t r = ThreatBehavioursWord();
    // Codes 168 and 170 need the whole probe to be free and come up for one word in three. An
    // obstacle at kSidestepRoom or beyond still leaves 169 or 171.
    if (hit < 0.0f && flag && r % 3u == 1u) return b ? 168 : 170;
    return b ? 169 : 171;
}

// Runs in a fixed order: stance, target, reaction to damage, the checks on whether to engage,
// trigger, then timers. kBusy means cover or a sidestep used up this update. The early returns
// leave the burst, pause and shot timers where they were.
int32_t AttackBehaviour::Update(int32_t*, float*, Vec4*, int32_t*) {
    if (character_ == nullptr) return kProposeNothing;
    BehaviourWorld& w = ThreatBehavioursW();
    Character* c = character_;
    const CurrentCharacterBlock& b = ThreatBehavioursBlock();
    const bool aiming = w.HasController(c);
    const float speed = FabsF(b.speed);
    const AiWeaponInfo weapon = w.CurrentWeapon(c);
    const bool set3 = w.InAnimationSet(c, 3);
    if (reloadStance_ && weapon.present) {
        // An empty clip sets stance 1 and keeps queuing the trigger. Stance 0 returns only once
        // there are rounds again, the character is in animation set 3 and no action is running.
        if (weapon.roundsInClip == 0) {
            w.SetStance(c, 1);
            Queue(c, CBehaviourManager::kTriggerOn, true, weaponControl_);
        } else if (set3 && !w.HasAction(c)) {
            w.SetStance(c, 0);
        }
    }
    w.SetWeaponMoving(weaponControl_, task_, speed > 0.1f);
    // Exact comparison with zero works because the timer code below stores a literal 0 when either
    // period ends.
    if (pause_ == 0.0f && burst_ == 0.0f) burst_ = burstTime_;
    w.RefreshTargetInfo(c);
    const AiTargetInfo info = w.TargetInfo(c);
    // Zero means not in cover. A hit sets cover_ to 1, and it then counts updates until it passes
    // kCoverHold and the character is in animation set 3, when the stance is restored.
    if (takeCover_ && cover_ > 0) {
        if (cover_ > kCoverHold && set3) {
            w.SetStance(c, 0);
            cover_ = 0;
        } else {
            ++cover_;
        }
    }
    const float h = w.Health(c);
    // lastHealth_ is the lowest health seen since Start, so only a drop below it counts as a new
    // hit. It is stored even when the character is moving and cannot react.
    if (h < lastHealth_) {
        lastHealth_ = h;
        if (speed <= kStill) {
            if (takeCover_ && cover_ == 0) {
                w.SetStance(c, 1);
                cover_ = 1;
                return kBusy;
            }
            // Reached when cover is switched off or already being taken. Characters in animation
            // set 3 do not sidestep.
            if (!set3 && (sidestep_ || secondSidestep_)) {
                const int32_t a = ChooseSidestep(true);
                if (a != 0) {
                    Queue(c, a, false);
                    return kBusy;
                }
            }
        }
    }
    const int32_t category = w.Category(c);
    float heat = 0.0f;
    // Category 1 needs a reason to engage: a category 0 target must have heat of at least
    // kLowHeat, and a bare point needs a nonzero provocation count. Other categories skip these
    // tests.
    if (category == 1) {
        if (!info.valid) return kProposeNothing;
        if (info.target != nullptr) {
            heat = w.GetHeat(info.target, 0);
            if (w.Category(info.target) == 0 && heat < kLowHeat) return kProposeNothing;
        } else if (GetProvocationCount(1) == 0) {
            return kProposeNothing;
        }
    }
    // FleeBehaviour writes this same cosine to its state when it finds a threat, so here it serves
    // as the alert mark for drawing a weapon.
    if (aiming && state_ && state_->viewCosine == BehaviourState::kAlertedCosine && !weapon.present)
        Queue(c, CBehaviourManager::kDrawWeapon, true);
    int32_t result = kProposeNothing;
    if (info.valid && weapon.present) {
        // Category 1 is left out because HoldCheck runs its own voice counter.
        if (category != 1) {
            if (voiceB_ == 0) {
                voiceB_ = kVoiceB;
                w.PlayVariantSet4For(c, w.ModelKey(c));
            }
            --voiceB_;
        }
        // Clears the wait left by the previous weapon, so the interval of a slow one does not
        // delay the first shot of the next.
        if (weapon.typeId != weaponType_) {
            weaponType_ = weapon.typeId;
            shotCountdown_ = 0;
        }
        const Vec4 aim = info.target != nullptr ? w.Position(info.target) : info.point;
        const float dSq = Diff(aim, b.position).LengthSquared();
        // HoldCheck is called even without a target, because it also drives the voice line. The
        // next line then replaces its answer: firing at a bare point needs the provocation count
        // to be at its maximum.
        bool permission = category == 1 ? HoldCheck(dSq, heat, info.target) : true;
        if (info.target == nullptr) permission = GetProvocationCount(category) == CBehaviourManager::kMaxProvocation;
        // The line of fire is traced only when a shot is due. A refused shot queues trigger off
        // and still waits the full interval. At 600 rounds per minute the countdown is set to 12
        // and drops once in this same update, so the trigger is queued every 12 updates.
        if (shotCountdown_ <= 0 && burst_ > 0.0f && aiming) {
            if (permission && info.target != nullptr) permission = LineOfFireClear(b.position, b.forward, category);
            Queue(c, permission ? CBehaviourManager::kTriggerOn : CBehaviourManager::kTriggerOff, true, weaponControl_);
            shotCountdown_ = ShotUpdates(weapon.fireRate);
        }
        // Claims the movement without writing any steering, for a category 1 attacker within
        // standing range during a burst.
        if (category == 1 && burst_ > 0.0f && dSq < kStandRangeSq) result = kProposeMove;
    }
    // Returns before shotCountdown_ is reduced, so the wait for the next shot freezes during a
    // pause. A remainder under 0.01 is snapped to 0 so that the next update can begin a burst.
    if (pause_ > 0.01f) {
        if (pauseStance_ && speed <= kStill) w.SetStance(c, 1);
        pause_ -= kTickSeconds;
        if (pause_ < 0.01f) {
            pause_ = 0.0f;
            if (pauseStance_) w.SetStance(c, 0);
        }
        return kProposeNothing;
    }
    if (shotCountdown_ > 0) --shotCountdown_;
    burst_ -= kTickSeconds;
    // A burst time of 0.5 lasts about 60 updates. With a pause time of 0 both timers end at zero
    // and the next update starts another burst.
    if (burst_ < 0.0f) {
        pause_ = pauseTime_;
        burst_ = 0.0f;
    }
    return result;
}

// ---- DodgeVehicleBehaviour ----

void DodgeVehicleBehaviour::Init(const AcpEntry*, BehaviourState* state) {
    character_ = nullptr;
    // -1 means idle, a positive value counts the dodge updates left, and 0 means the dodge is over
    // but the movement limits still have to be restored.
    countdown_ = -1;
    state_ = state;
}

void DodgeVehicleBehaviour::Start(Character* character) {
    character_ = character;
    countdown_ = -1;
}

// Finds the vehicle whose closest approach comes soonest, within kHorizon and nearer than
// kMissDistance, then steers sideways off its path. The dodge carries on for its countdown after
// the danger is gone.
int32_t DodgeVehicleBehaviour::Update(int32_t*, float*, Vec4* steering, int32_t*) {
    CBehaviourManager* m = CBehaviourManager::Live();
    if (character_ == nullptr || m == nullptr) return kProposeNothing;
    BehaviourWorld& w = ThreatBehavioursW();
    const CurrentCharacterBlock& b = ThreatBehavioursBlock();
    const Vec4& p = b.position;
    const Vec4& f = b.forward;
    const float s = b.speed;
    const DangerEntry* dangers[kDangers];
    const int32_t n = m->QueryDanger(p, kRadius, kMinSpeed, dangers, kDangers);
    const DangerEntry* best = nullptr;
    float bestTime = kHorizon;
    for (int32_t i = 0; i < n; ++i) {
        const DangerEntry& v = *dangers[i];
        // Time of closest approach from relative motion: a vehicle moving at 10 straight towards a
        // standing character 20 away gives 200 / 100 = 2. A negative time means it has already
        // passed. With nearly equal velocities the division is avoided and the present distance
        // decides.
        const Vec4 u = Diff(v.direction.Scale(v.speed), f.Scale(s));
        const float uSq = u.LengthSquared();
        const float t = SqrtF(uSq) <= 0.00001f ? 0.0f : Vec4::Dot(Diff(p, v.position), u) / uSq;
        if (t < 0.0f || t >= bestTime) continue;
        Vec4 me, it;
        me.Add(p, f.Scale(t * s));
        it.Add(v.position, v.direction.Scale(t * v.speed));
        if (Diff(me, it).Length() >= kMissDistance) continue;
        // Reported for each fast vehicle that beats the best time so far, so one update can report
        // several.
        if (v.speed > kNearMissSpeed) w.OnNearMiss(v.position);
        best = &v;
        bestTime = t;
    }
    if (best != nullptr) {
        // The normal is flipped to point away from the vehicle. With the vehicle at the origin
        // heading along z and the character at x = 1, the normal is (-1, 0, 0), the dot product is
        // 1, and the dodge becomes (1, 0, 0).
        const Vec4 nrm(-best->direction.z, 0.0f, best->direction.x, 0.0f);
        const float sign = Vec4::Dot(nrm, Diff(best->position, p)) > 0.0f ? -1.0f : 1.0f;
        const Vec4 dodge = nrm.Scale(sign);
        // Refilled on each update that still finds a danger, which also brings the speed back to
        // full.
        countdown_ = kDodgeUpdates;
        speed_ = dodge.Length() * 120.0f;
        direction_.Normalise(dodge);
    }
    // Tested after the danger search, so a new threat can extend the dodge before its limits are
    // restored.
    if (countdown_ == 0) {
        w.SetDodging(character_, 0);
        w.RequestDefaultSpeedLimit(character_);
        w.RequestDefaultAccelerationLimit(character_);
        w.ResetMove(character_);
        countdown_ = -1;
    }
    if (countdown_ == -1) return kProposeNothing;
    w.RequestSpeedLimit(character_, 5.0f);
    w.RequestAccelerationLimit(character_, 64.0f);
    --countdown_;
    *steering = direction_.Scale(speed_);
    // The push halves with each update that has no fresh danger: 120, 60, 30 for a level unit
    // direction.
    speed_ *= 0.5f;
    w.SetDodging(character_, 1);
    if (best != nullptr) {
        if (state_) state_->SetRun(0);
        w.LookAtThreat(character_, best->position);
        // The cooldown is a global taken by reference, so one character's shout silences the other
        // dodging characters as well.
        int32_t& shout = behaviour_globals::ShoutCooldown();
        if (shout == 0) {
            shout = CBehaviourManager::kShoutCooldown;
            if (w.Category(character_) == 12)
                w.PlayVariantSet4For(character_, w.ModelKey(character_));
            else
                w.PlayVariantSet2For(character_, w.ModelKey(character_));
        }
    }
    return kProposeMove;
}

// ---- FleeBehaviour ----

void FleeBehaviour::Init(const AcpEntry* entry, BehaviourState* state) {
    character_ = nullptr;
    fleeing_ = 0;
    // Flag 0 is read only from an entry of the flee type; a null entry or another type leaves full
    // fleeing on.
    reportOnly_ = entry != nullptr && entry->Type() == acp::kFlee && entry->Flag(0) ? 1 : 0;
    state_ = state;
}

void FleeBehaviour::Start(Character* character) {
    character_ = character;
    fleeing_ = voiced_ = 0;
}

// Adds up a push away from each armed hostile and from the alarm point, then keeps only its
// direction at kFleeSpeed. In report-only mode a sighting adds no push, so the steering is zero
// unless the alarm is near.
int32_t FleeBehaviour::Update(int32_t*, float*, Vec4* steering, int32_t*) {
    CBehaviourManager* m = CBehaviourManager::Live();
    if (character_ == nullptr || m == nullptr) return kProposeNothing;
    BehaviourWorld& w = ThreatBehavioursW();
    const Vec4& p = ThreatBehavioursBlock().position;
    Vec4 sum(0.0f, 0.0f, 0.0f, 0.0f);
    int32_t seenCount = 0;
    Character* const* seen = m->GetSeenList(character_, &seenCount);
    const int32_t category = w.Category(character_);
    int32_t count = 0;
    bool produced = false;
    for (int32_t i = 0; i < seenCount; ++i) {
        Character* o = seen[i];
        if (!w.HasWeapon(o) || w.IsDead(o)) continue;
        // Category 12 flees from anyone armed and alive; the others need a nonzero relation to the
        // armed character.
        if (category != 12 && w.CategoryRelation(category, w.Category(o)) == 0) continue;
        w.OnWitnessFled(o);
        if (reportOnly_) {
            produced = true;
            count = 0;
            break;
        }
        // Dividing by the negative squared distance gives a push away of strength 1 / distance: an
        // offset of (4, 0, 0) yields (-0.25, 0, 0). Hostiles 32 or more units away are ignored,
        // and the lower bound avoids dividing by almost nothing.
        const Vec4 d = Diff(w.Position(o), p);
        const float sq = d.LengthSquared();
        if (sq >= 0.00001f && sq < 1024.0f) {
            sum.AddInPlace(d.Scale(1.0f / -sq));
            ++count;
            produced = true;
        }
    }
    if (behaviour_globals::AlarmCountdown() > 0) {
        const Vec4 a = Diff(behaviour_globals::AlarmPoint(), p);
        // Range is judged on the ground plane, ignoring height. This push grows with distance, so
        // it outweighs the hostiles: 10 units away it is 40, against 0.1 for a hostile at that
        // distance.
        if (a.x * a.x + a.z * a.z <= kAlarmRangeSq) {
            sum.AddInPlace(Vec4(a.x * -4.0f, -0.0f, a.z * -4.0f, a.w * -4.0f));
            ++count;
            produced = true;
        }
    }
    if (produced && count > 0) {
        Vec4 n;
        n.Normalise(sum.Scale(1.0f / float(count)));
        sum = n.Scale(kFleeSpeed);
        w.RequestSpeedLimit(character_, kSpeedLimit);
        w.RequestAccelerationLimit(character_, kAcceleration);
        remembered_ = sum;
    }
    if (produced) {
        if (state_) state_->viewCosine = BehaviourState::kAlertedCosine;
        fleeing_ = 1;
    }
    // Once a full flee has begun, it goes on along the remembered direction with no threat in
    // sight, until Start clears fleeing_. Report-only mode instead drops its limits and ends as
    // soon as an update finds nothing.
    if (fleeing_) {
        if (!produced && !reportOnly_) {
            w.RequestSpeedLimit(character_, kSpeedLimit);
            w.RequestAccelerationLimit(character_, kAcceleration);
            sum = remembered_;
            produced = true;
        } else if (!produced) {
            w.RequestDefaultSpeedLimit(character_);
            w.RequestDefaultAccelerationLimit(character_);
            fleeing_ = 0;
        }
    }
    // voiced_ is cleared only by Start, which limits the cry to one per run.
    if (fleeing_ && !reportOnly_ && !voiced_) {
        w.PlayVariantSet2For(character_, w.ModelKey(character_));
        voiced_ = 1;
    }
    *steering = sum;
    return produced ? kProposeMove : kProposeNothing;
}
