/*
 * Builds and tears down a character, answers where it is and what it is doing, and takes the
 * requests that steer it. Most answers come from transform_, whose rows 0 to 2 are right, up and
 * forward and whose row 3 is the position, or are passed on to the animation and the weapon
 * inventory. Many setters only store a value or a flag and move nothing at once. While source_ is
 * set, the placement is derived from that object's matrix, and Detach turns it back into a free
 * upright one. Times are counted at 120 ticks per second.
 */
#include "characters/Character.h"

#include "characters/CharacterMotionRecords.h"
#include "characters/Weapon.h"
#include "core/Factory.h"
#include "core/GameClock.h"
#include "core/MemoryPools.h"
#include "core/Random.h"
#include "core/ScalarMath.h"
#include "input/ReplayBuffer.h"
#include "physics/PhysWorld.h"
#include "world/LevelSetupQueries.h"

VELKOR_REGISTER_OBJECT(Character, CreateOnHeap<Character>);

namespace {

constexpr int32_t kUnlimitedAmmoCheat = 2;
constexpr float kHeadHeight = 1.7f;
constexpr float kCharacterTicksPerSecond = 120.0f;

// Made only when the type is registered: asking the factory for an empty id is a fault.
RootObject* CreateIfRegistered(ObjectId id) {
    return ObjectFactory::Entry(int(id)).create != nullptr ? ObjectFactory::Create(id) : nullptr;
}

}  // namespace

Character::Character() {
    PhysCellSet::Init(&cellSets_[0]);
    PhysCellSet::Init(&cellSets_[1]);
    aim_.Reset();
    // The motion block points back at this object, so it holds only while the character stays at
    // its address.
    motion_.owner = this;
    motion_.ownerActions = this;
    SetDetailFlags(kBuiltDetailFlags);
    // This and the random source stay null when their types are not registered, so code that uses
    // them has to allow for null.
    targetFinder_ = CreateIfRegistered(ObjectId::TargetFinder);
    random_ = static_cast<LaggedFibRng*>(CreateIfRegistered(ObjectId::LaggedFibRng));
}

Character::~Character() {
    // Nothing queued may outlive the character.
    CharacterCollisionQueue::Shared().Remove(this);
    MotionRecordList::Shared().Remove(this);
    // Traffic's driver records are dropped through the population (its DropDriver) before a
    // driver is released, so there is nothing to drop here.
    DestroyPooled(targetFinder_);
    targetFinder_ = nullptr;
    DestroyPooled(static_cast<RootObject*>(random_));
    random_ = nullptr;
    weapons_.RemoveAll();
    ResetCellSets();
    animation_.Shutdown();
}

// Without a world there is no broadphase to hand blocks back to, so the sets just start over
// empty. The destructor comes through here too, possibly after the world has gone.
void Character::ResetCellSets() {
    PhysBroadphase* broadphase = g_phys.world != nullptr ? g_phys.world->broadphase : nullptr;
    for (PhysCellSet& set : cellSets_) {
        if (broadphase == nullptr)
            PhysCellSet::Init(&set);
        else if (set.top < 0)
            set.stamp = broadphase->listChanges;  // not built since its last reset: it holds nothing, no blocks
        else
            PhysCellSet::Reset(&set, broadphase);
    }
}

void Character::SetDetailFlags(const int32_t flags[3]) {
    for (int i = 0; i < 3; ++i) detailFlags_[i] = flags[i];
}

// ---- Positioned object ----

void Character::GetPosition(Vec4* out) { *out = transform_.Row(3); }

Vec4 Character::GetPosition() { return transform_.Row(3); }

Vec4* Character::GetPositionInto(Vec4* out) {
    GetPosition(out);
    return out;
}

Mat44* Character::GetTransform(Mat44* out) {
    *out = transform_;
    return out;
}

float Character::GetHeading() {
    // Zero faces along +z and the angle grows towards +x: a forward of (0, 0, 1) gives 0 and (1,
    // 0, 0) gives about 1.57.
    const Vec4 forward = transform_.Row(2);
    return Atan2Approx(forward.x, forward.z);
}

void Character::GetForward(Vec4* out) { *out = transform_.Row(2); }

float Character::GetSpeed() { return motion_.speed; }

void Character::GetVelocity(Vec4* out) { *out = transform_.Row(2).Scale(motion_.speed); }

void Character::EvaluatePose() { animation_.Evaluate(); }

// ---- Queries ----

void Character::GetAttachedVelocity(Vec4* out) {
    if (source_ == nullptr) {
        *out = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    Vec4 moved;
    // The added 1 keeps the divisor above zero right after a snapshot. With snapshotTicks_ at 4, a
    // move of 0.5 gives 0.5 x 120 / 5 = 12 units per second.
    moved.Sub(transform_.Row(3), previousTransform_.Row(3));
    *out = moved.Scale(kCharacterTicksPerSecond / float(snapshotTicks_ + 1));
}

void Character::GetAimDirection(Vec4* out) { *out = aim_.direction; }

void Character::GetHeadPosition(Vec4* out) {
    *out = transform_.Row(3);
    // The root height is taken off first, so the head ends up 1.7 above the point that far below
    // the position. At y 10 with a root height of 1.0 the head is at 10.7.
    out->y = out->y + kHeadHeight - animation_.GetRootHeight();
}

bool Character::IsInBoat() {
    const int32_t drive = GetDriveMode();
    return drive == kBoatDrive || drive == kBoatPassenger;
}

void Character::GetTargetRecords(TargetRecord* first, TargetRecord* second) {
    *first = secondaryTarget_;
    *second = primaryTarget_;
}

// The record is copied even when the answer is false, so its content counts only after a true
// answer.
bool Character::GetWallContact(WallContactRecord* out) {
    *out = contact_;
    return wallContact_ != 0;
}

void Character::GetActionRootTravel(int32_t action, Vec4* start, Vec4* end) {
    animation_.GetActionRootTravel(uint32_t(GetAnimCondition()), uint32_t(GetDriveMode()),
                                   uint32_t(GetActiveWeaponCarryClass()), uint32_t(action), start, end);
}

void Character::GetScriptedActionState(int32_t* action, float* phase, bool* backwards) {
    animation_.GetScriptedActionState(action, phase, backwards);
}

// ---- Setters ----

void Character::SetCrouch(bool on) {
    if (on && shallowWater_ != 0) return;
    crouchRequest_ = on ? 1 : 0;
}

// Turns back on the two ground flags that SetTransformOverride clears.
bool Character::ForceGroundCheck() {
    forceGroundCheck_ = 1;
    groundCheckOn_ = 1;
    groundSnapOn_ = 1;
    return true;
}

void Character::RequestMaxSpeed(float value) {
    // Only a higher value replaces the request, so the order in which callers ask within a step
    // makes no difference.
    if (value > motion_.maxSpeedRequest) motion_.maxSpeedRequest = value;
}

void Character::RequestAcceleration(float value) {
    if (value > motion_.accelerationRequest) motion_.accelerationRequest = value;
}

void Character::SetMaxSpeed(float value) {
    motion_.baseMaxSpeed = value;
    motion_.maxSpeed = value;
}

void Character::SetAcceleration(float value) {
    motion_.baseAcceleration = value;
    motion_.acceleration = value;
}

void Character::AddTurn(float radians) {
    // The value replaces the stored turn and is not summed with it: 0.1 followed by 0.2 leaves
    // 0.2.
    if (GetAnimCondition() != kOnLadder) externalTurn_ = radians;
}

void Character::SetTransformOverrideWithFlags(const Mat44& matrix, uint8_t groundCheck, uint8_t groundSnap) {
    // Must come first, because it clears both ground flags that the next lines set from the
    // arguments.
    SetTransformOverride(matrix);
    groundCheckOn_ = groundCheck;
    groundSnapOn_ = groundSnap;
}

void Character::SetAttachOffset(const Vec4& offset) {
    attachOffset_ = offset;
    PlaceOnSource();
}

void Character::PlaceOnSource() {
    if (source_ == nullptr) return;
    Mat44 frame;
    source_->GetMatrix(&frame);
    transform_ = frame;
    // The offset is given in the source's frame, so it turns with the source.
    transform_.SetRow(3, Mat44::TransformPoint(frame, attachOffset_));
    const int32_t drive = GetDriveMode();
    // In the other drive modes the character takes the source's orientation as it is and yaw_ has
    // no effect.
    if (drive != kOnFoot && drive != kFpsDrive) return;
    // Turns right and forward about the source's own up row, which stays as copied. A yaw of 0
    // changes nothing; a quarter turn (c 0, s 1) makes forward the source's right and right its
    // negated forward.
    const float c = CosApprox(yaw_), s = SinApprox(yaw_);
    const Vec4 right = frame.Row(0), forward = frame.Row(2);
    transform_.SetRow(0, Vec4(c * right.x - s * forward.x, c * right.y - s * forward.y, c * right.z - s * forward.z,
                              c * right.w - s * forward.w));
    transform_.SetRow(2, Vec4(s * right.x + c * forward.x, s * right.y + c * forward.y, s * right.z + c * forward.z,
                              s * right.w + c * forward.w));
}

// Both transforms are written so that the jump does not show up as movement in
// GetAttachedVelocity, which subtracts one from the other.
void Character::SetPosition(const Vec4& position) {
    transform_.SetRow(3, position);
    previousTransform_.SetRow(3, position);
}

void Character::SetForward(const Vec4& forward) {
    // Only this row changes, so GetHeading follows at once while the right and up rows keep their
    // old directions.
    transform_.SetRow(2, forward);
    previousTransform_.SetRow(2, forward);
}

int32_t Character::SetDaylightFlag(const uint8_t* flag) {
    LevelSetupQueries* level = LevelSetupQueries::Live();
    // With no live level the index counts as 1, so the flag is still taken. For another index or a
    // null flag, daylight_ keeps its value.
    const int32_t index = level != nullptr ? level->DayNightIndex() : 1;
    if (index == 1 && flag != nullptr) daylight_ = *flag;
    return index;
}

void Character::MarkDeathTime() {
    auto* clock = ServiceTable::Get<GameClock>(ServiceId::GameClock);
    // Tick 360 gives 3 seconds. Without a clock the time is 0, which still differs from the -1 the
    // field starts with.
    deathTime_ = clock != nullptr ? float(clock->Ticks()) / kCharacterTicksPerSecond : 0.0f;
}

// ---- Weapons ----

bool Character::NeedsWeaponCommit() {
    Weapon* selected = weapons_.GetSelected();
    if (selected == nullptr || selected == weapons_.GetActive()) return false;
    return weapons_.IsUsable(selected);
}

void Character::AddWeaponRounds(int32_t kind, int32_t rounds, uint8_t unlimited) {
    if (category_ == kPlayerCategory && RunGameplayOptions().IsCheatOn(kUnlimitedAmmoCheat)) unlimited = 1;
    // The inventory's rounds are never unlimited: a missing weapon comes limited and the rounds
    // go to its reserve.
    (void)unlimited;
    weapons_.AddWeaponRounds(kind, rounds);
}

// ---- Later behaviour ----

void Character::SetAmmoValue(int32_t, int32_t) {}

// ---- CharacterActionInterface ----

void Character::SetTransformOverride(const Mat44& matrix) {
    // The matrix only waits here behind the pending flag. transform_ is untouched, so GetPosition
    // still answers the old place right after this call.
    override_ = matrix;
    overridePending_ = 1;
    groundCheckOn_ = 0;
    groundSnapOn_ = 0;
}

bool Character::IsActionRunning(int32_t handle) {
    if (handle == kRefusedAction) return false;
    // Handle 0 stands for whatever move is playing now, which is looked up and tested by its
    // action id instead of by handle.
    if (handle == 0) return IsActionIdRunning(int32_t(animation_.GetCurrentMove()));
    return animation_.IsActionRunning(handle);
}

bool Character::IsActionIdRunning(int32_t action) { return !animation_.IsActionFinished(uint32_t(action)); }

void Character::AttachToObject(AiPositionedObject* source, const Vec4& offset) {
    // Only a borrowed pointer is kept, and the destructor does not release it. The character is
    // not moved here, whereas SetAttachOffset places it at once.
    source_ = source;
    attachOffset_ = offset;
    aim_.Reset();
}

void Character::Detach() {
    // The heading has to be read before the rows are overwritten. Rebuilding them from it alone
    // drops any tilt taken from the source: a heading of 90 degrees gives forward (1, 0, 0) and
    // right (0, 0, -1). The position row is kept.
    const float h = GetHeading();
    const float c = CosApprox(h), s = SinApprox(h);
    transform_.SetRow(0, Vec4(c, 0.0f, -s, 0.0f));
    transform_.SetRow(1, Vec4(0.0f, 1.0f, 0.0f, 0.0f));
    transform_.SetRow(2, Vec4(s, 0.0f, c, 0.0f));
    source_ = nullptr;
    ForceGroundCheck();
}

void Character::SetAnimCondition(int32_t condition) {
    const int32_t current = GetAnimCondition();
    // Without this return, setting the same condition twice would overwrite previousCondition_
    // with the current one and lose the one before.
    if (condition == current) return;
    previousCondition_ = current;
    animation_.SetAnimCondition(uint32_t(condition));
}

void Character::StartInputAnim(int32_t action, float value) {
    animation_.StartInputAnim(uint32_t(action), uint32_t(GetActiveWeaponCarryClass()), value);
}

void Character::StartVehicleAnim(int32_t action, float value, float scale) {
    animation_.StartVehicleAnim(uint32_t(action), uint32_t(GetActiveWeaponCarryClass()), value, scale);
}

void Character::SetMoveInput(const Vec4& input) {
    if (locked_ != 0) return;
    rawMoveInput_ = input;
    if (GetAnimCondition() == kOnLadder || IsAirborne()) return;
    moveInput_ = input;
    // Swimming scales x and z only. An input of (1, 0, 1) becomes (0.1, 0, 0.4), and a z of -1
    // becomes -0.1, while rawMoveInput_ keeps the full values.
    if (GetAnimCondition() == kSwimming) {
        moveInput_.x = input.x * 0.1f;
        moveInput_.z = input.z * (input.z < 0.0f ? 0.1f : 0.4f);
    }
}

// ---- Planar position ----

void Character::GetPlanarPosition(float out[2]) {
    // Height is dropped: a character at (3, 8, 5) answers 3 and 5.
    out[0] = transform_.m[3][0];
    out[1] = transform_.m[3][2];
}
