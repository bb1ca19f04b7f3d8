/*
 * Answers the script kit's ports from channel maps made by the input recorder, and turns drive
 * controls into a velocity over the terrain. The recorder is looked up at each creation and
 * release; without one, no map is made and the crane and look queries answer false or zero. For
 * the drive, KitDrive::Step runs first and KitGroundVelocity then reads its speed and heading.
 */
#include "script/kit/RecordedPorts.h"

#include <cmath>

#include "cameras/ChaseCamera.h"
#include "core/Factory.h"
#include "input/InputRecorder.h"
#include "input/InputStream.h"
#include "dynamics/DynamicsModel.h"
#include "world/TerrainHeight.h"

namespace testkit {

namespace {

InputRecorder* KitRecordedRecorder() { return ServiceTable::Get<InputRecorder>(ServiceId::InputRecorder); }

InputChannelMap* KitRecordedMap(ObjectId scheme) {
    InputRecorder* recorder = KitRecordedRecorder();
    return recorder ? recorder->CreateChannelMap(0, scheme) : nullptr;
}

void KitRecordedRelease(InputChannelMap** map) {
    if (!*map) return;
    // With no recorder left the map is not handed back, but the pointer is still cleared, so a
    // second release does nothing.
    if (InputRecorder* recorder = KitRecordedRecorder()) recorder->ReleaseChannelMap(*map);
    *map = nullptr;
}

}  // namespace

ActionTarget* KitRecordedNodePorts::CreateChannelMap(ObjectId scheme) {
    Note("map");
    return KitRecordedMap(scheme);
}

void KitRecordedNodePorts::ReleaseChannelMap(ActionTarget* map) {
    Note("release");
    // The cast is unchecked, so `map` must come from CreateChannelMap. Only this local copy is
    // cleared, and the caller's pointer must not be used again.
    auto* channels = static_cast<InputChannelMap*>(map);
    KitRecordedRelease(&channels);
}

void KitRecordedSetPieces::TakeCraneControls() {
    log.push_back("take controls");
    // Fills only empty slots, so taking the controls twice leaks no map.
    if (!crane_) crane_ = KitRecordedMap(ObjectId::CraneActionSet);
    if (!look_) look_ = KitRecordedMap(ObjectId::LookControlScheme);
}

void KitRecordedSetPieces::ReleaseCraneControls() {
    // Logs only when a map is held, so the destructor adds no line after an explicit release.
    if (crane_ || look_) log.push_back("release controls");
    KitRecordedRelease(&crane_);
    KitRecordedRelease(&look_);
}

bool KitRecordedSetPieces::CraneActionActive(int32_t action) { return crane_ && crane_->IsActive(action); }

bool KitRecordedSetPieces::CraneActionHeld(int32_t action) { return crane_ && crane_->IsPressed(action); }

float KitRecordedSetPieces::LookHeading() { return look_ ? HeadingFollower::TargetAngle(look_) : 0.0f; }

void KitDrive::Step(const DriveControls& controls) {
    // A tick is 1/120 second: full throttle at acceleration 3 adds 0.025 to the speed.
    speed += acceleration * controls.values[0] / 120.0f;
    if (speed < 0.0f) speed = 0.0f;
    heading += turn * controls.values[1];
}

Vec4 KitDrive::Forward() const { return Vec4(std::sin(heading), 0.0f, std::cos(heading), 0.0f); }

Vec4 KitGroundVelocity(const Vec4& at, const KitDrive& drive, float ride) {
    Vec4 v = drive.Forward().ScaleXyz(drive.speed);
    const Vec4 next(at.x + v.x / 120.0f, at.y, at.z + v.z / 120.0f, 1.0f);
    const float ground = TerrainHeight::GetGroundHeight(Vec4(next.x, at.y + 2.0f, next.z, 1.0f));
    // Closes the whole height gap in one tick: ground 1, ride 0.5 and at.y 1.4 give 0.1 * 120 =
    // 12. Without ground the height is kept.
    v.y = ground <= TerrainHeight::kNoGround ? 0.0f : (ground + ride - at.y) * 120.0f;
    v.w = 0.0f;
    return v;
}

}  // namespace testkit
