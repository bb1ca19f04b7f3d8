// The character's tick, its action requests (priorities, capsules, the idle choice), the motion
// step that turns a controller's wish into move input and a gait, and the aim block.
#include <bit>
#include <cmath>

#include "characters/Character.h"
#include "characters/CharacterMotionRecords.h"
#include "core/Random.h"
#include "core/ScalarMath.h"
#include "core/WholeNumber.h"

namespace {

constexpr float kCharacterTickTicksPerSecond = 120.0f;
constexpr float kZeroSquared = 1e-10f;
constexpr float kCharacterTickSmall = 0.00001f;
constexpr int32_t kDirectMode = 11;
// The player's idle waits 60 ticks, half a second. Others wait a random time of up to 600 ticks,
// or five seconds.
constexpr int32_t kPlayerIdleDelay = 60;
constexpr float kOtherIdleDelayRange = 600.0f;
constexpr int32_t kIdleRepeatLimit = 240;
constexpr int32_t kIdleStanding = 184;
constexpr int32_t kPlayerIdle = 182, kPlayerArmedIdle = 183;
constexpr int32_t kPedIdles[4] = {185, 186, 187, 189};
constexpr int32_t kGaitHoldTicks = 32;
constexpr int32_t kGaitIdle = 2, kGaitWalk = 4, kGaitRun = 6;
constexpr float kRunSpeed = 2.2f, kWalkSpeed = 0.01f;
constexpr float kCos22 = 0.9238795f, kCos67 = 0.38268343f, kCos45 = 0.707f;
constexpr float kRecoilDecay = 0.015f;
constexpr int32_t kNoGroundCheckAction = 89;

bool InRange(int32_t a, int32_t lo, int32_t hi) { return a >= lo && a <= hi; }

bool IsIdleAction(int32_t a) { return a == 2 || InRange(a, 180, 189) || a == 204 || a == 205; }

struct Capsule {
    float length, radius, lift;
};

// Direct-mode gaits: sector (backwards .. forwards) by walking/running, right/left hand.
constexpr int32_t kGaitTable[5][4] = {
    {5, 5, 7, 7}, {33, 34, 26, 25}, {10, 11, 30, 29}, {31, 32, 27, 28}, {4, 4, 6, 6},
};

Vec4 Planar(const Vec4& v) { return Vec4(v.x, 0.0f, v.z, 0.0f); }

Vec4 LimitLength(const Vec4& v, float limit) {
    // For example, (3, 0, 4) has length 5 and with a limit of 2.5 becomes (1.5, 0, 2). The second
    // test keeps a zero vector from being divided by its length.
    const float length = v.LengthXyz();
    if (length > limit && length > 0.0f) return v.Scale(limit / length);
    return v;
}

}  // namespace

// A higher number is harder to interrupt, and 0 never blocks anything. While action 52 (3) runs,
// 54 (2) and 217 (3) are refused, but 142 (4) gets through.
int32_t Character::ActionPriority(int32_t a) {
    if (a == 36 || a == 37 || InRange(a, 41, 47) || InRange(a, 168, 171) || InRange(a, 173, 177) || a == 194 ||
        a == 195 || InRange(a, 200, 209) || a == 214 || InRange(a, 219, 231) || InRange(a, 234, 244))
        return 1;
    if (a == 54 || a == 141 || a == 178 || a == 179 || InRange(a, 196, 199) || InRange(a, 210, 213) || a == 215 ||
        a == 216 || a == 218 || a == 232 || a == 233)
        return 2;
    if (a == 52 || a == 217) return 3;
    if (InRange(a, 142, 145)) return 4;
    return 0;
}

void Character::SetCapsuleFor(int32_t action) {
    // Action 0 stands for the move now playing. An action that no branch below names keeps the
    // present capsule, and swimming is tested first because it overrides the action's usual shape.
    if (action == 0) action = int32_t(animation_.GetCurrentMove());
    const int32_t a = action;
    Capsule c{capsuleLength_, capsuleRadius_, capsuleLift_};
    if (GetAnimCondition() == kSwimming) {
        c = (a == 6 || a == 27 || a == 28) ? Capsule{0.6f, 0.9f, 0.45f} : Capsule{0.6f, 0.4f, 0.45f};
    } else if (a == 1 || a == 2 || InRange(a, 4, 13) || InRange(a, 15, 34)) {
        c = GetAnimCondition() == kCrouched ? Capsule{0.7f, 0.45f, 0.25f} : Capsule{1.3f, 0.4f, 0.05f};
    } else if (a == 41 || a == 44 || a == 47) {
        c = {1.3f, 0.4f, 0.05f};
    } else if (InRange(a, 36, 40) || a == 42 || a == 43 || a == 45 || a == 46 || a == 175 || a == 241) {
        c = {0.7f, 0.45f, 0.25f};
    } else if (InRange(a, 52, 54) || InRange(a, 142, 145) || a == 178 || a == 179) {
        c = {0.4f, 0.25f, 0.2f};
    } else if (InRange(a, 89, 92) || InRange(a, 122, 124)) {
        c = {0.05f, 0.35f, 0.0f};
    } else if (InRange(a, 93, 96)) {
        c = {0.4f, 0.35f, 0.22f};
    } else if (a == 168 || a == 170) {
        c = {0.4f, 0.35f, 0.25f};
    } else if (a == 173 || a == 174) {
        c = {0.01f, 0.01f, 0.0f};
    }
    capsuleLength_ = c.length;
    capsuleRadius_ = c.radius;
    capsuleLift_ = c.lift;
}

// ---- The tick ----

void Character::Update() {
    if (hitCooldown_ > 0) --hitCooldown_;
    ApplyPendingDamage();
    const float y = transform_.m[3][1];
    // The change is measured before this tick moves anything, so it is the height gained or lost
    // since the last Update, outside changes included.
    heightChange_ = y - heightBefore_;
    heightNow_ = heightBefore_ = y;

    WaterCheck();
    SwimStep();
    LadderStep();
    DoorStep();
    wallContact_ = 0;

    if (IsDead() && !IsActionRunning(0) && category_ != kPlayerCategory) {
        turnRequest_ = 0.0f;
        groundCheckOn_ = 0;
        // For a dead non-player whose last action has ended, this makes the snapshot test below
        // pass on every tick, so the draw blend spans one tick.
        snapshotTicks_ = kOtherSnapshotPeriod;
    }
    const int32_t condition = GetAnimCondition();
    if (condition != kOnLadder && condition != kSwimming && condition != kAirborne) {
        CrouchStep();
        ButtonStep();
    }
    // The shooting pose runs only while no tracked action holds the body. On the tick such an
    // action ends, its handle is just cleared, and the pose resumes on the next tick.
    if (runningAction_ == -1)
        ShootingPoseStep();
    else if (!IsActionRunning(runningAction_))
        runningAction_ = -1;

    UpdateAim();
    switcher_.Update();
    AirStep();

    // The snapshot is taken before the move, so it keeps the place the character is about to
    // leave. ChooseDraw counts on that when it divides by the ticks plus one.
    if (++snapshotTicks_ >= snapshotPeriod_) {
        previousTransform_ = transform_;
        snapshotTicks_ = 0;
    }
    // An override beats an attachment, and an attachment beats walking. The override also resets
    // the stored heights so that the next tick does not read the jump as a rise or fall.
    if (overridePending_ != 0) {
        transform_ = override_;
        heightNow_ = heightBefore_ = transform_.m[3][1];
        heightChange_ = 0.0f;
    } else if (source_ != nullptr) {
        PlaceOnSource();
    } else {
        MoveOnFoot();
    }

    // These inputs last one tick and must be given again for the next. UpdateAnimation reads
    // moveInput_, so it sees a wish only if one was set after the last Update.
    extraDisplacement_ = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    overridePending_ = 0;
    moveInput_ = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    rawMoveInput_ = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    if (aimObject_ != nullptr) {
        previousAimPoint_ = aimPoint_;
        aimObject_->GetPosition(&aimPoint_);
    }
    externalTurn_ = 0.0f;
}

void Character::UpdateAnimation() {
    Vec4 movement = moveInput_;
    // The vertical part is the height gained since the last snapshot, which can span several
    // ticks, while x and z come from the current move input.
    movement.y = transform_.m[3][1] - previousTransform_.m[3][1];
    animation_.Step(movement);
}

void Character::UpdateAim() {
    // Pitch turns the aim down from the forward axis, then the heading turns it about the vertical.
    aim_.appliedPitch = aim_.pitch;
    const float heading = GetHeading();
    // Most ticks neither turn: the last direction is this one (the same bits give the same turn).
    if (aimTurnKept_ == 0 || std::bit_cast<uint32_t>(aim_.pitch) != std::bit_cast<uint32_t>(aimTurnPitch_) ||
        std::bit_cast<uint32_t>(heading) != std::bit_cast<uint32_t>(aimTurnHeading_)) {
        const float cp = CosApprox(aim_.pitch), sp = SinApprox(aim_.pitch);
        const float ch = CosApprox(heading), sh = SinApprox(heading);
        Vec4 direction(sh * cp, -sp, ch * cp, 0.0f);
        // The approximate sine and cosine do not give an exact unit vector, so the result is
        // scaled back to length 1. Pitch 0 at heading 0 gives (0, 0, 1), and a positive pitch
        // lowers y.
        const float length = direction.LengthXyz();
        if (length > 0.0f) direction = direction.Scale(1.0f / length);
        aimTurnPitch_ = aim_.pitch;
        aimTurnHeading_ = heading;
        aimTurned_ = direction;
        aimTurnKept_ = 1;
    }
    aim_.direction = aimTurned_;
    // Recoil shifts the applied pitch alone; the stored pitch and the direction stay free of it.
    // It then loses 1.5 percent each tick and halves in about 46 ticks.
    aim_.appliedPitch = AimDirection::ClampPitch(aim_.pitch + recoil_);
    recoil_ = recoil_ - recoil_ * kRecoilDecay;
}

// ---- Action requests ----

int32_t Character::RequestAction(const ActionRequest& request) {
    // Only the behaviours give the hold reaction; given is enough, taken or not.
    if (request.action == kActHoldReaction) reacted_ = 1;
    // A locked character is refused everything, and its last turn request is zeroed so that it
    // does not go on turning.
    if (locked_ != 0) {
        turnRequest_ = 0.0f;
        return kRefusedAction;
    }
    ActionRequest r = request;
    switch (GetAnimCondition()) {
        case kCrouched:
            // State 2 is the finished crouch; requests made while going down or getting up are
            // refused. Once down, a plain idle becomes the crouch pose action.
            if (crouchState_ != 2) return kRefusedAction;
            if (r.action == kActIdle) r.action = crouchPoseAction_;
            break;
        case kOnLadder:
            r.turn = 0.0f;
            break;
        case kSwimming:
            r.turn = r.turn * 0.5f;
            break;
        case kSitting:
            // Any action but idle makes a sitting character stand. This happens before the later
            // checks, so the condition changes even if the action itself is then refused.
            if (r.action != kActIdle) SetAnimCondition(kStanding);
            break;
        default:
            break;
    }
    if (buttonState_ != 0 && buttonState_ != 3) return kRefusedAction;
    return RequestPlainAction(r);
}

int32_t Character::PlainRequest(int32_t action) {
    ActionRequest r;
    r.action = action;
    return RequestPlainAction(r);
}

bool Character::ActionOutranked(int32_t action) {
    if (!IsActionRunning(0)) return false;
    const int32_t running = ActionPriority(int32_t(animation_.GetCurrentMove()));
    // Equal rank also counts as outranked, so a ranked action cannot restart itself while it runs.
    return running != 0 && running >= ActionPriority(action);
}

bool Character::DeathMoveRunning() {
    const int32_t current = int32_t(animation_.GetCurrentMove());
    return (InRange(current, 141, 145) || current == 178 || current == 179) && IsActionRunning(0);
}

int32_t Character::RequestPlainAction(ActionRequest r) {
    // The rank test uses the action as asked for, before ChooseIdle may replace it. A request
    // stopped here changes no turn, pitch or ground flag.
    if (ActionOutranked(r.action)) return kRefusedAction;
    if (noIdleChoice_ == 0) ChooseIdle(&r);
    const int32_t handle = animation_.RequestMove(uint32_t(r.action), uint32_t(GetActiveWeaponCarryClass()));
    if (noIdleChoice_ == 0 && IsIdleAction(r.action)) idleHandle_ = handle;
    const int32_t condition = GetAnimCondition();
    // Turn, pitch and ground flags are applied even when the animation refuses the move, so a
    // character can steer while its action carries on. In the air they are left alone.
    if (condition != kAirborne) {
        turnRequest_ = r.turn;
        groundCheckOn_ = (condition == kOnLadder || r.action == kNoGroundCheckAction) ? 0 : r.groundCheck;
        yaw_ += r.turn;
        groundSnapOn_ = groundCheckOn_;
        aim_.AddPitch(r.pitchStep);
    }
    // The capsule follows accepted moves only, so a refused one cannot give the body a shape that
    // its animation does not have.
    if (handle != kRefusedAction) {
        SetCapsuleFor(r.action);
        lastAction_ = r.action;
    }
    return handle;
}

void Character::ResetIdle() {
    idleTicks_ = 0;
    // PerSpawnReset calls this, so category_ must already be that of the new spawn.
    idleDelay_ = category_ == kPlayerCategory
                     ? kPlayerIdleDelay
                     : (random_ != nullptr ? WholePartOr<int32_t>(random_->NextFloat() * kOtherIdleDelayRange, 0) : 0);
    idleRepeats_ = 0;
    idleLimit_ = kIdleRepeatLimit;
    idleHandle_ = kRefusedAction;
    idleChoice_ = 0;
}

int32_t Character::PickIdleAction() {
    if (category_ == kPlayerCategory) return HasSelectedWeapon() ? kPlayerArmedIdle : kPlayerIdle;
    // An armed non-player picks nothing new: it gets back idleChoice_, which ResetIdle left at 0.
    if (HasSelectedWeapon()) return idleChoice_;
    const float r = random_ != nullptr ? random_->NextFloat() : 0.0f;
    // A draw of 0.6 gives 2.4, cut to index 2 and so action 187. The clamp covers a draw of
    // exactly 1.0, which would index past the table.
    int32_t i = WholePartOr<int32_t>(4.0f * r, 0);
    if (i > 3) i = 3;
    return kPedIdles[i];
}

void Character::ChooseIdle(ActionRequest* r) {
    if (IsSeated() || GetAnimCondition() != kStanding) return;
    // Any other action breaks the idle: the chosen idle gets its event, and the wait starts again
    // from zero.
    if (!IsIdleAction(r->action)) {
        if (idleChoice_ != 0) animation_.OnEvent(uint32_t(idleChoice_));
        idleTicks_ = 0;
        idleRepeats_ = 0;
        return;
    }
    ++idleTicks_;
    const bool player = category_ == kPlayerCategory;
    // Until the delay has passed, a non-player's plain idle is swapped for the standing idle,
    // while the player's stays as asked.
    if (idleTicks_ < idleDelay_) {
        if (r->action == kActIdle && !player) r->action = kIdleStanding;
        return;
    }
    if (idleTicks_ == idleDelay_) {
        animation_.OnEvent(uint32_t(player ? kActIdle : kIdleStanding));
        idleChoice_ = PickIdleAction();
        r->action = idleChoice_;
        return;
    }
    // Past the delay the chosen idle is already under way, so the request becomes 0. When it ends,
    // 187 and 189 may go on until the repeat count reaches the limit, the player's idles stay
    // chosen, and the others finish and start a new wait.
    r->action = 0;
    if (IsActionRunning(idleHandle_)) return;
    ++idleRepeats_;
    const bool repeats = (idleChoice_ == 187 || idleChoice_ == 189) && idleRepeats_ < idleLimit_;
    if (repeats || idleChoice_ == kPlayerIdle || idleChoice_ == kPlayerArmedIdle) return;
    animation_.OnEvent(uint32_t(idleChoice_));
    ResetIdle();
}

// ---- The motion step ----

void Character::MoveStep(const Vec4& direction, int32_t mode, float turnInput) {
    // The step does not move the character. It works out a wanted velocity, a gait and a turn, and
    // appends them as a record to the shared motion list.
    CharacterMotion& m = motion_;
    // A request of zero means none is waiting, and a request is used once, so a limit of zero
    // cannot be asked for this way.
    if (m.maxSpeedRequest != 0.0f) {
        m.maxSpeed = m.maxSpeedRequest;
        m.maxSpeedRequest = 0.0f;
    }
    if (m.accelerationRequest != 0.0f) {
        m.acceleration = m.accelerationRequest;
        m.accelerationRequest = 0.0f;
    }
    const Vec4 f = transform_.Row(2);
    const Vec4 d = Vec4(direction.x, direction.y, direction.z, 0.0f);
    const bool direct = mode == kDirectMode;
    const bool zero = d.LengthSquaredXyz() < kZeroSquared;
    if (zero) {
        m.velocity = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
        // Without input the speed falls by the acceleration per second, or by a tenth of itself
        // per tick once that is less. At speed 2 and acceleration 6 it loses 0.05 this tick, and
        // near rest it fades without going negative.
        m.speed -= MinF(12.0f * m.speed, m.acceleration) / kCharacterTickTicksPerSecond;
    }

    Vec4 w = d;
    if (!direct && !zero && m.speed <= 0.2f * m.maxSpeed) {
        // Slow steering turns within 45 degrees of the facing; d keeps its length.
        const float length = d.LengthXyz();
        const Vec4 fp = Planar(f);
        const float fl = fp.LengthXyz();
        if (fl > 0.0f && Vec4::DotXyz(d, fp) < kCos45 * length * fl) {
            const Vec4 fn = fp.Scale(1.0f / fl);
            Vec4 side = Planar(d);
            // Taking out the part along the facing leaves the sideways part of the wish. Facing +z
            // with a wish of (2, 0, 0), the result is about (1.41, 0, 1.41). A wish straight
            // backwards has no sideways part, so the right axis stands in.
            side.SubXyzInPlace(fn.Scale(Vec4::DotXyz(side, fn)));
            const float sl = side.LengthXyz();
            side = sl * sl > kZeroSquared ? side.Scale(1.0f / sl) : Planar(transform_.Row(0));
            w = Vec4(fn.x * kCos45 + side.x * kCos45, 0.0f, fn.z * kCos45 + side.z * kCos45, 0.0f);
            w = w.Scale(length / w.LengthXyz());
        }
    }
    WallContactRecord contact;
    // Touching a wall throws away the speed built up so far, and this tick's wish then starts
    // again from rest.
    if (GetWallContact(&contact)) {
        m.speed = 0.0f;
        m.velocity = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    }
    w = LimitLength(w, m.acceleration);
    const float t = category_ == kPlayerCategory ? 1.0f : 0.15f;
    Vec4 change;
    change.SubXyz(w, m.velocity);
    // The player takes on the wish at once, and others close 15 percent of the gap each tick: from
    // 0 towards 4 they reach 0.6, then 1.11.
    m.velocity.AddXyzInPlace(change.Scale(t));

    // Outside direct mode the character travels along its facing at the kept speed and is steered
    // by turning. In direct mode the wish itself is the velocity, so it can move sideways or
    // backwards.
    Vec4 g = direct ? d : f.ScaleXyz(m.speed);
    g.AddXyzInPlace(m.velocity.Scale(1.0f / kCharacterTickTicksPerSecond));
    g = LimitLength(g, m.maxSpeed);
    m.speed = g.LengthXyz();

    if (m.gaitTimer > 0) --m.gaitTimer;

    MotionRecord record;
    record.owner = this;
    record.actions = this;
    record.hasInput = 1;
    record.request.pitchStep = 0.0f;
    record.request.groundCheck = 1;
    const Vec4 position = transform_.Row(3);
    if (g.LengthSquaredXyz() < kZeroSquared) {
        record.moveInput = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
        const bool turning = std::fabs(turnInput) > kCharacterTickSmall;
        record.request.turn = turning ? -turnInput / kCharacterTickTicksPerSecond : 0.0f;
        // The record carries the gait held until now. A change to idle made just below shows from
        // the next step on.
        record.request.action = int32_t(m.gaitAction);
        if ((turning || std::fabs(m.speed) < kCharacterTickSmall) && m.gaitTimer == 0) {
            m.gaitAction = kGaitIdle;
            m.gaitTimer = kGaitHoldTicks;
        }
    } else {
        const Vec4 right = transform_.Row(0);
        // The velocity is put into the character's own axes, x to the right and z forward, as a
        // distance per tick: 2.4 straight ahead becomes 0.02 in z.
        record.moveInput = Vec4(Vec4::DotXyz(g, right) / kCharacterTickTicksPerSecond, 0.0f,
                                Vec4::DotXyz(g, f) / kCharacterTickTicksPerSecond, 0.0f);
        int32_t gait = int32_t(m.gaitAction);
        if (direct) {
            Vec4 back;
            // This points from the present position back to the last one, against the real
            // movement, which is why sector 0 is backwards and 4 is forwards. A character that has
            // hardly moved keeps its gait.
            back.SubXyz(m.lastPosition, position);
            back = Planar(back);
            const float bl = back.LengthXyz();
            const Vec4 fp = Planar(f);
            const float fl = fp.LengthXyz();
            if (bl * bl >= kZeroSquared && fl > 0.0f) {
                const Vec4 b = back.Scale(1.0f / bl), fn = fp.Scale(1.0f / fl);
                const float c = Vec4::DotXyz(b, fn);
                const int sector = c > kCos22 ? 0 : c > kCos67 ? 1 : c > -kCos67 ? 2 : c > -kCos22 ? 3 : 4;
                const bool rightHand = b.z * fn.x - fn.z * b.x < 0.0f;
                const bool running = m.speed > kRunSpeed;
                // Facing +z, a walking step towards -x gives c = 0, so sector 2, and b.x > 0, so
                // rightHand: the table answers 10, or 30 when running.
                gait = kGaitTable[sector][(running ? 2 : 0) + (rightHand ? 0 : 1)];
            }
        } else {
            gait = m.speed > kRunSpeed ? kGaitRun : m.speed > kWalkSpeed ? kGaitWalk : kGaitIdle;
        }
        // Leaving idle is immediate. Any other change waits for the timer, so a speed hovering
        // around a threshold cannot flip the gait more than once in 32 ticks.
        if (gait != int32_t(m.gaitAction) && (m.gaitAction == uint32_t(kGaitIdle) || m.gaitTimer == 0)) {
            m.gaitAction = uint32_t(gait);
            m.gaitTimer = kGaitHoldTicks;
        }
        if (direct) {
            record.request.turn = -turnInput / kCharacterTickTicksPerSecond;
        } else {
            const Vec4 fp = Planar(f), gp = Planar(g);
            const float fl = fp.LengthXyz(), gl = gp.LengthXyz();
            float angle = 0.0f;
            if (fl > 0.0f && gl > 0.0f) {
                const float c = Vec4::DotXyz(fp, gp) / (fl * gl);
                // Rounding can push the cosine just past 1, where it has no angle, and then no
                // turn is asked for.
                angle = (c < -1.0f || c > 1.0f) ? 0.0f : AcosApprox(c);
                // The cross product gives the side. Facing +z with g towards (1, 0, 1), it is
                // negative, so the angle is -45 degrees and the request turns +45, towards +x as a
                // growing heading does.
                if (fp.x * gp.z - fp.z * gp.x < 0.0f) angle = -angle;
            }
            record.request.turn = -angle;
        }
        record.request.action = int32_t(m.gaitAction);
    }
    MotionRecordList::Shared().Append(record);
    // The position is kept for the next step, where direct mode compares it with the new one to
    // find the real direction of travel.
    m.lastPosition = position;
}
