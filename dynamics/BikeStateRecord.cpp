// The motorbike's state record and snapshot, and the model slots that use them.
#include "dynamics/BikeStateRecord.h"

#include <cstring>

#include "dynamics/BikeDynamics.h"
#include "dynamics/BikeMath.h"
#include "dynamics/CarStateRecord.h"
#include "dynamics/VehicleBody.h"
#include "platform/Debug.h"
#include "physics/PhysBody.h"

// Leaves the moving test to the car record's size, so bike and car switch to the long layout at
// the same speed.
int32_t BikeStateRecordSize(const PhysBody* body) {
    return CarStateRecordSize(body) == kCarStateRecordLong ? kBikeStateRecordLong : kBikeStateRecordShort;
}

// The buffer needs as many bytes as BikeStateRecordSize gives for the body, so the body must not
// change between sizing and writing.
int32_t WriteBikeStateRecord(uint8_t* out, const PhysBody* body, float front, float rear, uint16_t* descriptor) {
    const int32_t size = BikeStateRecordSize(body);
    BikeStateHeader header{};
    header.format = 1;
    header.length = sizeof header;
    // The flag and the velocity section below hang on the same size value. The reader looks for
    // velocity on the flag alone, so the two must agree.
    header.flags = size == kBikeStateRecordLong ? BikeStateHeader::kHasVelocity : 0;
    header.front = front;
    header.rear = rear;
    std::memcpy(out, &header, sizeof header);
    CarPoseSection pose{};
    PhysBodyState::CaptureFull(body, &pose);
    std::memcpy(out + sizeof header, &pose, sizeof pose);
    if (size == kBikeStateRecordLong) {
        CarVelocitySection velocity{};
        PhysBodyState::CaptureFromBody(body, &velocity);
        std::memcpy(out + sizeof header + sizeof pose, &velocity, sizeof velocity);
    }
    // Only the second 16-bit word is written; the descriptor's first word stays as the caller left
    // it.
    if (descriptor != nullptr) descriptor[1] = sizeof header;
    return size;
}

// Fills in the defaults first and then copies the stored sections over them, so whatever the
// container lacks keeps its default.
BikeStateInit ReadBikeStateRecord(const uint8_t* container, size_t size, float maxCompression) {
    BikeStateInit s{};
    // Format 1 in the low byte and length 12 in the high byte make the first word 1 + 12 * 256 =
    // 3073.
    s.header.format = 1;
    s.header.length = sizeof s.header;
    s.pose.format = 1;
    s.pose.length = sizeof s.pose;
    s.pose.one = 1.0f;
    s.pose.orientation[3] = 1.0f;
    // The offset is little-endian: bytes 0x10 and 0x01 give 16 + 256 = 272. Under six bytes it
    // cannot be read, so reading starts at the end, where nothing is left.
    size_t at = size >= 6 ? static_cast<size_t>(container[4] | container[5] << 8) : size;
    // Each copy answers how far to advance, so the sections must be read in the order the writer
    // lays them out.
    at += CopyStateSection(&s.header, sizeof s.header, container, size, at);
    at += CopyStateSection(&s.pose, sizeof s.pose, container, size, at);
    if (s.header.flags & BikeStateHeader::kHasVelocity) CopyStateSection(&s.velocity, sizeof s.velocity, container, size, at);
    s.header.front = ClampStoredCompression(s.header.front, maxCompression);
    s.header.rear = ClampStoredCompression(s.header.rear, maxCompression);
    MakeStateSectionsSafe(&s.pose, &s.velocity);
    return s;
}

// ---- Model slots ----

bool BikeDynamics::Init(const void* container, VehicleBody* body) {
    // The interface passes no size: the container is taken to end with the longest record
    // the writer makes, so stored lengths never lead the reader further.
    const auto* bytes = static_cast<const uint8_t*>(container);
    // The null test must precede the read of bytes 4 and 5; any other container needs at least six
    // readable bytes.
    if (bytes == nullptr) return false;
    const size_t offset = static_cast<size_t>(bytes[4] | bytes[5] << 8);
    return InitSized(bytes, offset + kBikeStateRecordLong, body);
}

// Rejects a bad record or missing handling parameters before CommonInit runs, so those failures
// leave the model untouched.
bool BikeDynamics::InitSized(const void* container, size_t size, VehicleBody* body) {
    // A record shorter than its layout (or not finite) makes no vehicle rather than one at the origin.
    if (const char* fault =
            StateRecordFault(static_cast<const uint8_t*>(container), container ? size : 0, sizeof(BikeStateHeader))) {
        platform::DebugPrintf("BikeDynamics: state record not whole (%s), no vehicle made\n", fault);
        return false;
    }
    if (body == nullptr || body->HandlingParams() == nullptr) return false;
    // Handling parameter 3 is the upper limit for both stored compressions, hence the null test on
    // the parameters above.
    const BikeStateInit s =
        ReadBikeStateRecord(static_cast<const uint8_t*>(container), container ? size : 0, body->HandlingParams()[3]);
    const Vec4 position(s.pose.position[0], s.pose.position[1], s.pose.position[2], 0.0f);
    const Quat orientation(s.pose.orientation[0], s.pose.orientation[1], s.pose.orientation[2], s.pose.orientation[3]);
    if (!CommonInit(position, orientation, body)) return false;
    PhysBodyState::ApplyPose(s.pose, body_);
    PhysBodyState::ApplyVelocity(s.velocity, body_);
    // Previous and current compression start equal, so their difference is zero at first and the
    // restored bike gets no false suspension movement.
    frontWheel.compression = frontWheel.previousCompression = s.header.front;
    rearWheel.compression = rearWheel.previousCompression = s.header.rear;
    PhysBody::GetLinearVelocity(body_, &previousVelocity);
    previousVelocity.w = 0.0f;
    // Projects the velocity on matrix row 2: with row (0, 0, 1) and velocity (3, 0, 4) the forward
    // speed is 4.
    forwardSpeed = bike::Dot(previousVelocity, bike::RowOf(*PhysBody::GetMatrix(body_), 2));
    // The test uses total speed, so sideways or falling motion counts too. At 2 or below, both
    // rider fields keep their values.
    if (previousVelocity.LengthXyz() > 2.0f) {
        riderState = 0;
        riderMode = 0;
    }
    return true;
}

// The descriptor is written despite its const type, so it must point to writable memory or be
// null.
void BikeDynamics::WriteStateRecord(void* out, const void* descriptor) {
    WriteBikeStateRecord(static_cast<uint8_t*>(out), body_, frontWheel.compression, rearWheel.compression,
                         static_cast<uint16_t*>(const_cast<void*>(descriptor)));
}

int32_t BikeDynamics::StateRecordSize() { return BikeStateRecordSize(body_); }

StateSize* BikeDynamics::GetStateSize(StateSize* out) {
    *out = StateSize{kBikeSnapshotSize, kBikeSnapshotAlignment};
    return out;
}

// The body state comes first, then front and rear compression; RestoreState relies on this order.
void BikeDynamics::SaveState(void* buffer, int32_t) {
    PhysBodyState state;
    state.Capture(body_);
    auto* bytes = static_cast<uint8_t*>(buffer);
    std::memcpy(bytes, &state, sizeof state);
    const float c[2] = {frontWheel.compression, rearWheel.compression};
    std::memcpy(bytes + sizeof state, c, sizeof c);
}

// With b null, a is applied as it stands and t is not used.
void BikeDynamics::RestoreState(const void* a, const void* b, float t) {
    PhysBodyState sa;
    float ca[2];
    std::memcpy(static_cast<void*>(&sa), a, sizeof sa);
    std::memcpy(ca, static_cast<const uint8_t*>(a) + sizeof sa, sizeof ca);
    if (b != nullptr) {
        PhysBodyState sb;
        float cb[2];
        std::memcpy(static_cast<void*>(&sb), b, sizeof sb);
        std::memcpy(cb, static_cast<const uint8_t*>(b) + sizeof sb, sizeof cb);
        sa = PhysBodyState::Interpolate(sa, sb, t);
        // A weight of 0 gives a and 1 gives b: compressions 0.1 and 0.3 at t = 0.25 give 0.15.
        for (int i = 0; i < 2; ++i) ca[i] = (1.0f - t) * ca[i] + t * cb[i];
    }
    sa.Apply(body_);
    frontWheel.compression = ca[0];
    rearWheel.compression = ca[1];
}
