/*
 * Converts a car's state between its physics body and two byte forms: a record built from sections
 * and a fixed-size snapshot. Writing captures the body and adds the velocity section only when it
 * moves. Reading starts at the offset in bytes 4-5 and steps from section to section by their
 * stored lengths. ReadCarStateRecord tolerates short data and repairs values, while
 * StateRecordFault names the first problem and changes nothing. Snapshots skip those checks: they
 * are copied whole and two of them can be blended.
 */
#include "dynamics/CarStateRecord.h"

#include <cmath>
#include <cstring>

#include "physics/PhysBody.h"

namespace {

constexpr uint8_t kFormat = 1;

// The limit 0.015625 is 0.125 squared, so a speed of exactly 0.125 counts as moving, and spin
// alone is enough. The size query and the writer both decide through this test, so they agree only
// while the body's velocities stay unchanged between the two calls.
bool CarStateRecordMoving(const PhysBody* body) {
    Vec4 v;
    Vec4 w;
    PhysBody::GetLinearVelocity(body, &v);
    PhysBody::GetAngularVelocity(body, &w);
    return v.LengthSquaredXyz() >= kCarStateMovingSquared || w.LengthSquaredXyz() >= kCarStateMovingSquared;
}

bool Finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Stored values far past any city or vehicle would overflow the next steps: they read like
// non-finite ones. NaN fails too.
constexpr float kMaxCoordinate = 1.0e6f;
constexpr float kMaxSpeed = 1.0e4f;
bool Within3(const float* v, float limit) {
    return std::fabs(v[0]) <= limit && std::fabs(v[1]) <= limit && std::fabs(v[2]) <= limit;
}

void Zero3(float* v) { v[0] = v[1] = v[2] = 0.0f; }

void MakeSafe(CarStateInit* s, float maxCompression) {
    for (float& w : s->header.wheels) w = ClampStoredCompression(w, maxCompression);
    MakeStateSectionsSafe(&s->pose, &s->velocity);
}

}  // namespace

float ClampStoredCompression(float w, float maxCompression) {
    // The negated test also turns a NaN limit into 0, which forces the result to 0. With a limit
    // of 0.2, a stored 0.3 gives 0.2 and -0.1 gives 0.
    if (!(maxCompression > 0.0f)) maxCompression = 0.0f;
    if (!(w > 0.0f)) w = 0.0f;  // NaN too
    return w > maxCompression ? maxCompression : w;
}

namespace {

// The header, the pose and (when the header's flags word asks) the velocity sections at the
// record offset: null when each lies whole inside the container, else which does not.
const char* ReadStateSections(const uint8_t* container, size_t size, size_t headerSize, CarPoseSection* pose,
                              CarVelocitySection* velocity) {
    if (container == nullptr || size < 6) return "the record offset (bytes 4-5) lies past the record";
    // Low byte first: bytes 0x10, 0x01 give 272.
    size_t at = static_cast<size_t>(container[4] | container[5] << 8);
    // A section of at least need bytes inside the container; its first `copy` bytes to out.
    const auto section = [&](size_t need, void* out, size_t copy) {
        // Checking at against size first keeps the unsigned subtraction from wrapping. Two bytes
        // must remain because the length is the section's second byte.
        if (at >= size || size - at < 2) return false;
        const size_t stored = container[at + 1];
        if (stored < need || stored > size - at) return false;
        std::memcpy(out, container + at, copy);
        // Advances by the stored length rather than the layout's size, so extra bytes of a longer
        // section are skipped.
        at += stored;
        return true;
    };
    uint8_t header[4];  // format, length and the flags word
    // Four bytes are enough to reach the flags, whatever header layout the caller has; headerSize
    // only sets the least stored length. With 28, a stored 27 is refused and a stored 32 puts the
    // pose 32 bytes on.
    if (headerSize < sizeof header || !section(headerSize, header, sizeof header))
        return "the header section (at the record offset) is short or its length runs past the record";
    if (!section(sizeof *pose, pose, sizeof *pose)) return "the pose section is short or its length runs past the record";
    const bool moving = (header[2] & 1) != 0;
    if (moving && !section(sizeof *velocity, velocity, sizeof *velocity))
        return "the velocity section (asked by the header's flags) is short or runs past the record";
    return nullptr;
}

}  // namespace

const char* StateRecordFault(const uint8_t* container, size_t size, size_t headerSize) {
    CarPoseSection pose;
    // Zeroed so that a record without a velocity section passes the finite checks below.
    CarVelocitySection velocity{};
    if (const char* fault = ReadStateSections(container, size, headerSize, &pose, &velocity)) return fault;
    if (!Finite3(pose.position)) return "the pose's position is not finite";
    if (!Finite3(pose.orientation) || !std::isfinite(pose.orientation[3])) return "the pose's orientation is not finite";
    if (!Finite3(velocity.linear)) return "the linear velocity is not finite";
    if (!Finite3(velocity.angular)) return "the angular velocity is not finite";
    return nullptr;
}

bool StatePosePosition(const uint8_t* container, size_t size, size_t headerSize, float position[3]) {
    CarPoseSection pose;
    CarVelocitySection velocity{};
    // On failure position is left untouched.
    if (ReadStateSections(container, size, headerSize, &pose, &velocity)) return false;
    std::memcpy(position, pose.position, sizeof pose.position);
    return true;
}

bool StateRecordFits(const uint8_t* container, size_t size, size_t headerSize) {
    return StateRecordFault(container, size, headerSize) == nullptr;
}

size_t CopyStateSection(void* out, size_t most, const uint8_t* container, size_t size, size_t at) {
    if (at >= size) return 0;
    size_t stored = at + 1 < size ? container[at + 1] : 0;
    size_t n = stored < most ? stored : most;
    // With size 100, at 90 and a stored length of 36, only 10 bytes are copied but 36 is returned.
    // The next section would then start at 126, past the end, and read as empty.
    if (n > size - at) n = size - at;
    std::memcpy(out, container + at, n);
    return stored;
}

void MakeStateSectionsSafe(CarPoseSection* posePtr, CarVelocitySection* velocity) {
    CarPoseSection& pose = *posePtr;
    // One bad component discards the whole vector: (5, 2e6, 3) becomes the origin, not (5, 0, 3).
    if (!Within3(pose.position, kMaxCoordinate)) Zero3(pose.position);
    float* q = pose.orientation;
    const bool finite = Finite3(q) && std::isfinite(q[3]);
    // Finite components can still overflow when squared, as 1e20 does, so the sum is tested again
    // below and falls back to the identity.
    const float lengthSquared = finite ? q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3] : 0.0f;
    if (!finite || !(lengthSquared > 0.0f) || !std::isfinite(lengthSquared)) {
        q[0] = q[1] = q[2] = 0.0f;
        q[3] = 1.0f;
    } else if (std::fabs(lengthSquared - 1.0f) > 1e-6f) {
        // A unit quaternion is kept bit for bit.
        const float inverse = 1.0f / std::sqrt(lengthSquared);
        // For example (0, 0, 0, 2) has squared length 4 and is scaled by 0.5 to (0, 0, 0, 1).
        for (int i = 0; i < 4; ++i) q[i] *= inverse;
    }
    if (!Within3(velocity->linear, kMaxSpeed)) Zero3(velocity->linear);
    if (!Within3(velocity->angular, kMaxSpeed)) Zero3(velocity->angular);
}

namespace {

// The wheels follow the state directly, and LoadSnapshot must mirror this layout. Their byte count
// is spelled out because wheels is a pointer here, so its sizeof would be a pointer's.
void StoreSnapshot(void* buffer, const PhysBodyState& state, const float wheels[6]) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    std::memcpy(bytes, &state, sizeof state);
    std::memcpy(bytes + sizeof state, wheels, 6 * sizeof(float));
}

void LoadSnapshot(const void* buffer, PhysBodyState* state, float wheels[6]) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    std::memcpy(static_cast<void*>(state), bytes, sizeof *state);
    std::memcpy(wheels, bytes + sizeof *state, 6 * sizeof(float));
}

}  // namespace

// Six floats take 24 bytes, leaving exactly 64 for PhysBodyState; a change to its size stops the
// build here.
static_assert(sizeof(PhysBodyState) + 6 * sizeof(float) == kCarSnapshotSize);

int32_t CarStateRecordSize(const PhysBody* body) { return CarStateRecordMoving(body) ? kCarStateRecordLong : kCarStateRecordShort; }

// The sizes add up as 28 + 36 = 64, and 36 more for a moving body makes 100. Wheel values are
// stored as given; clamping happens on reading.
int32_t WriteCarStateRecord(uint8_t* out, const PhysBody* body, const float wheels[6], uint16_t* descriptor) {
    const bool moving = CarStateRecordMoving(body);
    CarStateHeader header{};
    header.format = kFormat;
    header.length = sizeof(CarStateHeader);
    header.flags = moving ? CarStateHeader::kHasVelocity : 0;
    std::memcpy(header.wheels, wheels, sizeof header.wheels);
    std::memcpy(out, &header, sizeof header);
    CarPoseSection pose{};
    PhysBodyState::CaptureFull(body, &pose);
    std::memcpy(out + sizeof header, &pose, sizeof pose);
    if (descriptor) descriptor[1] = sizeof(CarStateHeader);
    if (!moving) return kCarStateRecordShort;
    CarVelocitySection velocity{};
    PhysBodyState::CaptureFromBody(body, &velocity);
    std::memcpy(out + sizeof header + sizeof pose, &velocity, sizeof velocity);
    return kCarStateRecordLong;
}

CarStateInit ReadCarStateRecord(const uint8_t* container, size_t size, float maxCompression) {
    CarStateInit s{};
    // A container too small to hold the offset sets at to size, so every copy below finds nothing.
    size_t at = size >= 6 ? static_cast<size_t>(container[4] | container[5] << 8) : size;
    // A section shorter than its layout leaves the remaining fields at zero. A stored length of 0
    // does not advance at, so the later sections meet the same 0 and stay empty too.
    at += CopyStateSection(&s.header, sizeof s.header, container, size, at);
    at += CopyStateSection(&s.pose, sizeof s.pose, container, size, at);
    if (s.header.flags & CarStateHeader::kHasVelocity) {
        CopyStateSection(&s.velocity, sizeof s.velocity, container, size, at);
    } else {
        s.velocity = CarVelocitySection{};
    }
    MakeSafe(&s, maxCompression);
    return s;
}

// The orientation is taken as given, without the normalising that ReadCarStateRecord does.
CarStateInit CarStateInitAt(const Vec4& position, const Quat& orientation) {
    CarStateInit s{};
    s.header.format = kFormat;
    s.header.length = sizeof(CarStateHeader);
    s.pose.format = kFormat;
    s.pose.length = sizeof(CarPoseSection);
    s.pose.position[0] = position.x;
    s.pose.position[1] = position.y;
    s.pose.position[2] = position.z;
    s.pose.one = 1.0f;
    s.pose.orientation[0] = orientation.x;
    s.pose.orientation[1] = orientation.y;
    s.pose.orientation[2] = orientation.z;
    s.pose.orientation[3] = orientation.w;
    return s;
}

void ApplyCarState(const CarStateInit& state, PhysBody* body) {
    PhysBodyState::ApplyPose(state.pose, body);
    PhysBodyState::ApplyVelocity(state.velocity, body);
}

void SaveCarSnapshot(void* buffer, const PhysBody* body, const float wheels[6]) {
    PhysBodyState state;
    state.Capture(body);
    StoreSnapshot(buffer, state, wheels);
}

void RestoreCarSnapshot(const void* a, const void* b, float t, PhysBody* body, float wheels[6]) {
    PhysBodyState sa;
    float wa[6];
    LoadSnapshot(a, &sa, wa);
    if (b != nullptr) {
        PhysBodyState sb;
        float wb[6];
        LoadSnapshot(b, &sb, wb);
        sa = PhysBodyState::Interpolate(sa, sb, t);
        // t is not clamped; 0 gives a and 1 gives b. Values 0.10 and 0.20 at t = 0.25 give 0.075 +
        // 0.05 = 0.125.
        for (int i = 0; i < 6; ++i) wa[i] = (1.0f - t) * wa[i] + t * wb[i];
    }
    sa.Apply(body);
    std::memcpy(wheels, wa, sizeof wa);
}
