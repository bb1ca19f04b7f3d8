/*
 * Checks that a body's pose, velocities and wheel compressions survive being written to bytes and
 * read back. In the record path, WriteCarStateRecord emits a header, a pose and, for a moving
 * body, a velocity section; ReadCarStateRecord finds them through an offset stored in a container
 * and ApplyCarState puts the result on a body. The snapshot path saves a PhysBodyState with the
 * wheels and restores it, optionally blended with a second snapshot. Further tests feed the reader
 * overlong, truncated and non-finite data, and check the interpolation and the momentum of
 * articulation links directly.
 */
#include "dynamics/CarStateRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"
#include "physics/kit/PhysKit.h"

namespace {

// Members are destroyed in reverse order, so the shapes go before the world. Bodies made here
// share shape 0.
struct Scene {
    PhysBody* Body(const Vec4& at, const Quat& q = Quat::Identity()) { return KitCreateBody(world.world, shapes.Get(0), at, q); }
    KitWorld world;
    KitShapes shapes;
};

// Reads little-endian: 01 1C 00 00 gives 0x1C01. The cast on the top byte matters, since a byte of
// 0x80 or more shifted by 24 would not fit a signed int.
uint32_t Word(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Emits the low byte first, matching Word, so 1.0f becomes 00 00 80 3F whatever the host's byte
// order.
void PutFloat(std::vector<uint8_t>& out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// Stricter than comparing floats: +0 and -0 differ, and the unused w components count too.
template <class T>
bool SameBytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Every value lies below the 0.3 limit the tests pass to the reader, so a round trip returns them
// unchanged.
const float kWheels[6] = {0.01f, 0.02f, 0.03f, 0.04f, 0.0f, 0.0f};

}  // namespace

TEST(CarStateRecord, RestingCarWritesShortRecord) {
    Scene scene;
    PhysBody* body = scene.Body(Vec4(1, 2, 3, 0), Quat(0, 0.6f, 0, 0.8f));
    EXPECT_EQ(CarStateRecordSize(body), 64);
    uint8_t out[100];
    // The fill makes a write past the 64 bytes visible; zeros could hide one.
    std::memset(out, 0xEE, sizeof out);
    // Slot 1 receives the header length, 28. The 7 in slot 0 is a marker that must come back
    // untouched.
    uint16_t descriptor[2] = {7, 0};
    EXPECT_EQ(WriteCarStateRecord(out, body, kWheels, descriptor), 64);
    EXPECT_EQ(descriptor[1], 28);
    EXPECT_EQ(descriptor[0], 7);
    // Low byte 1 is the format, the next byte 0x1C is the length 28, and the upper half holds the
    // flags, zero here as no velocity follows.
    EXPECT_EQ(Word(out), 0x1C01u);
    EXPECT_EQ(Word(out + 28), 0x2401u);  // pose: format 1, length 36
    float f;
    // The pose starts at 28 with a 4-byte head, so x, y and z sit at 32, 36 and 40, the constant 1
    // at 44 and the orientation from 48.
    std::memcpy(&f, out + 44, 4);
    EXPECT_EQ(f, 1.0f);
    std::memcpy(&f, out + 36, 4);
    EXPECT_EQ(f, 2.0f);  // position y
    std::memcpy(&f, out + 52, 4);
    EXPECT_NEAR(f, 0.6f, 1e-6f);  // orientation y
    EXPECT_EQ(out[64], 0xEE);  // nothing past the short record

    // Read back from a container whose offset word points at it: no velocities.
    std::vector<uint8_t> container(8, 0);
    // Bytes 4 and 5 hold the record's offset, low byte first. Here the record follows the 8-byte
    // prefix directly.
    container[4] = 8;
    container.insert(container.end(), out, out + 64);
    const CarStateInit s = ReadCarStateRecord(container.data(), container.size(), 0.3f);
    EXPECT_EQ(s.header.flags, 0);
    EXPECT_EQ(s.velocity.linear[0], 0.0f);
    EXPECT_EQ(s.velocity.angular[2], 0.0f);
    EXPECT_EQ(s.header.wheels[3], 0.04f);
}

// A velocity section adds 36 bytes, taking 64 to 100, once either velocity reaches 0.125. The two
// are judged apart: in the last case 0.1 and 0.1 would pass the threshold if combined, yet the
// record stays short.
TEST(CarStateRecord, VelocitySectionFromThreshold) {
    struct Case {
        const char* name;
        Vec4 linear;
        Vec4 angular;
        int32_t size;
    } cases[] = {
        {"angular alone at the threshold", Vec4(0, 0, 0, 0), Vec4(0.125f, 0, 0, 0), 100},
        {"angular just below", Vec4(0, 0, 0, 0), Vec4(0.12f, 0, 0, 0), 64},
        {"linear at the threshold", Vec4(0, 0.125f, 0, 0), Vec4(0, 0, 0, 0), 100},
        {"both small", Vec4(0.1f, 0, 0, 0), Vec4(0, 0.1f, 0, 0), 64},
    };
    for (const Case& c : cases) {
        Scene scene;
        PhysBody* body = scene.Body(Vec4(0, 1, 0, 0));
        PhysBody::SetLinearVelocity(body, &c.linear);
        PhysBody::SetAngularVelocity(body, &c.angular);
        EXPECT_EQ(CarStateRecordSize(body), c.size) << c.name;
        uint8_t out[100] = {};
        EXPECT_EQ(WriteCarStateRecord(out, body, kWheels, nullptr), c.size) << c.name;
        // The velocity flag is bit 0 of the upper half, hence the extra 0x10000.
        EXPECT_EQ(Word(out), c.size == 100 ? 0x11C01u : 0x1C01u) << c.name;
        if (c.size == 100) {
            EXPECT_EQ(Word(out + 64), 0x2401u) << c.name;
            float f;
            // Angular x is at 64 + 4 for the head + 12 for the linear velocity + 4 for a filler
            // word = 84.
            std::memcpy(&f, out + 84, 4);
            EXPECT_NEAR(f, c.angular.x, 1e-6f) << c.name;
        }
    }
}

TEST(CarStateRecord, InitRestoresRecordExactly) {
    Scene scene;
    PhysBody* a = scene.Body(Vec4(5.25f, 1.5f, -3.75f, 0), Quat(0, 0.6f, 0, 0.8f));
    const Vec4 v(3, -1, 2, 0), w(0.5f, 0.25f, -1, 0);
    PhysBody::SetLinearVelocity(a, &v);
    PhysBody::SetAngularVelocity(a, &w);
    std::vector<uint8_t> container(20, 0xAB);
    container[4] = 20;
    // The high offset byte must be cleared because the prefix was filled with 0xAB; left alone,
    // the offset would read 0xAB14 instead of 20.
    container[5] = 0;
    container.resize(120);
    ASSERT_EQ(WriteCarStateRecord(container.data() + 20, a, kWheels, nullptr), 100);

    const CarStateInit s = ReadCarStateRecord(container.data(), container.size(), 0.3f);
    // The sections start at 20, 20 + 28 = 48 and 48 + 36 = 84, and fill the container to byte 120.
    EXPECT_EQ(std::memcmp(&s.header, container.data() + 20, 28), 0);
    EXPECT_EQ(std::memcmp(&s.pose, container.data() + 48, 36), 0);
    EXPECT_EQ(std::memcmp(&s.velocity, container.data() + 84, 36), 0);

    PhysBody* b = scene.Body(Vec4(0, 0, 0, 0));
    ApplyCarState(s, b);
    EXPECT_TRUE(SameBytes(*PhysBody::GetPosition(b), *PhysBody::GetPosition(a)));
    const Quat& qa = *PhysBody::GetOrientation(a);
    const Quat& qb = *PhysBody::GetOrientation(b);
    EXPECT_NEAR(qa.y, qb.y, 1e-6f);
    EXPECT_NEAR(qa.w, qb.w, 1e-6f);
    Vec4 vb, wb;
    PhysBody::GetLinearVelocity(b, &vb);
    PhysBody::GetAngularVelocity(b, &wb);
    EXPECT_EQ(vb.x, 3.0f);
    EXPECT_EQ(vb.z, 2.0f);
    EXPECT_NEAR(wb.z, -1.0f, 1e-5f);
    // The same body writes the same record again.
    uint8_t again[100];
    WriteCarStateRecord(again, b, s.header.wheels, nullptr);
    // Covers header and pose, including the flag that announces a velocity section. The velocity
    // bytes are left out; angular velocity is checked above only within a tolerance.
    EXPECT_EQ(std::memcmp(again, container.data() + 20, 64), 0);
}

// Written byte by byte from the record layout: a header of 32 bytes and a pose section of 40,
// each longer than this reader knows; the sections still follow the stored lengths.
TEST(CarStateRecord, LongerSectionsReadToKnownSizes) {
    // With stored lengths of 32, 40 and 36, the sections start at 6, 38 and 78 and the data ends
    // at 114.
    std::vector<uint8_t> c = {0, 0, 0, 0, 6, 0};  // record at offset 6
    c.insert(c.end(), {1, 32, 1, 0});              // header: velocity flag
    for (int i = 0; i < 6; ++i) PutFloat(c, 0.05f * static_cast<float>(i));
    PutFloat(c, 99.0f);                            // unknown header tail
    c.insert(c.end(), {1, 40, 0, 0});              // pose
    PutFloat(c, 10.0f);
    PutFloat(c, 20.0f);
    PutFloat(c, 30.0f);
    PutFloat(c, 1.0f);
    PutFloat(c, 0.0f);
    PutFloat(c, 0.0f);
    PutFloat(c, 0.0f);
    PutFloat(c, 1.0f);
    PutFloat(c, 77.0f);                            // unknown pose tail
    c.insert(c.end(), {1, 36, 0, 0});              // velocity
    PutFloat(c, 4.0f);
    PutFloat(c, 5.0f);
    PutFloat(c, 6.0f);
    PutFloat(c, 0.0f);
    PutFloat(c, 0.5f);
    PutFloat(c, 0.0f);
    PutFloat(c, 0.0f);
    PutFloat(c, 0.0f);

    // A reader stepping by its own 28-byte header would look for the pose at 34 and take the bytes
    // of 99.0 as its head. The stored length leads it to 38.
    const CarStateInit s = ReadCarStateRecord(c.data(), c.size(), 0.3f);
    EXPECT_EQ(s.header.length, 32);
    EXPECT_FLOAT_EQ(s.header.wheels[5], 0.25f);
    EXPECT_EQ(s.pose.position[0], 10.0f);
    EXPECT_EQ(s.pose.position[2], 30.0f);
    EXPECT_EQ(s.pose.orientation[3], 1.0f);
    EXPECT_EQ(s.velocity.linear[0], 4.0f);
    EXPECT_EQ(s.velocity.linear[2], 6.0f);
    EXPECT_EQ(s.velocity.angular[0], 0.5f);

    // Cut anywhere: reads stop at the end and the rest stays zero.
    for (size_t n = 0; n < c.size(); ++n) {
        // Each cut is copied into its own buffer, so the removed bytes are not sitting just past
        // the end. At n = 0 the data pointer may be null, which the reader has to accept.
        const std::vector<uint8_t> cut(c.begin(), c.begin() + n);
        const CarStateInit t = ReadCarStateRecord(cut.data(), cut.size(), 0.3f);
        EXPECT_TRUE(std::isfinite(t.pose.orientation[3])) << n;
        // Position z ends at byte 54, angular x at byte 98.
        if (n < 50) {
            EXPECT_EQ(t.pose.position[2], 0.0f) << n;
        }
        // Angular x starts at byte 98, so these cuts contain none of it.
        if (n < 94) {
            EXPECT_EQ(t.velocity.angular[0], 0.0f) << n;
        }
    }
}

TEST(CarStateRecord, UntrustedValuesMadeSafe) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // An all-zero quaternion has no length to divide by, so the reader must answer the identity
    // for it.
    CarStateInit raw = CarStateInitAt(Vec4(nan, 1, 2, 0), Quat(0, 0, 0, 0));
    raw.header.flags = CarStateHeader::kHasVelocity;
    // The infinity is in the linear part only, which shows that the two velocities are checked
    // separately: the linear one is zeroed and the angular one survives.
    raw.velocity = CarVelocitySection{1, 36, 0, {inf, 0, 0}, 0, {1, 2, 3}, 0};
    const float wheels[6] = {-1.0f, nan, 0.5f, 0.1f, inf, 0.0f};
    std::memcpy(raw.header.wheels, wheels, sizeof wheels);
    std::vector<uint8_t> c(8, 0);
    c[4] = 8;
    // Uses the struct's own memory as the record, which relies on header, pose and velocity lying
    // back to back as 28 + 36 + 36 = 100 bytes.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&raw);
    c.insert(c.end(), bytes, bytes + 100);
    CarStateInit s = ReadCarStateRecord(c.data(), c.size(), 0.3f);
    EXPECT_EQ(s.pose.position[0], 0.0f);
    EXPECT_EQ(s.pose.position[1], 0.0f);  // a non-finite position goes to the origin whole
    EXPECT_EQ(s.pose.orientation[3], 1.0f);
    EXPECT_EQ(s.velocity.linear[0], 0.0f);
    EXPECT_EQ(s.velocity.angular[2], 3.0f);  // finite: kept
    // Wheels are clamped to 0 through 0.3: -1 becomes 0, 0.5 and infinity become 0.3, and 0.1 is
    // kept. NaN has no order, so it becomes 0.
    const float expected[6] = {0.0f, 0.0f, 0.3f, 0.1f, 0.3f, 0.0f};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(s.header.wheels[i], expected[i]) << i;

    // A non-unit orientation is normalised; a NaN one is the identity.
    raw.pose.orientation[0] = 0.0f;
    // The length of (0, 3, 0, 4) is 5, which gives 0.6 and 0.8.
    raw.pose.orientation[1] = 3.0f;
    raw.pose.orientation[3] = 4.0f;
    std::memcpy(c.data() + 8, &raw, 100);
    s = ReadCarStateRecord(c.data(), c.size(), 0.3f);
    EXPECT_FLOAT_EQ(s.pose.orientation[1], 0.6f);
    EXPECT_FLOAT_EQ(s.pose.orientation[3], 0.8f);
    // One NaN component discards the whole quaternion, so the y that read 0.6 before now reads 0.
    raw.pose.orientation[2] = nan;
    std::memcpy(c.data() + 8, &raw, 100);
    s = ReadCarStateRecord(c.data(), c.size(), 0.3f);
    EXPECT_EQ(s.pose.orientation[1], 0.0f);
    EXPECT_EQ(s.pose.orientation[3], 1.0f);

    // An offset past the container reads nothing.
    c[4] = 0xFF;
    c[5] = 0xFF;
    s = ReadCarStateRecord(c.data(), c.size(), 0.3f);
    EXPECT_EQ(s.header.format, 0);
    EXPECT_EQ(s.pose.orientation[3], 1.0f);
}

TEST(CarStateRecord, InitAtBuildsZeroState) {
    // The w of 9 must not reach the pose, whose fourth word stays 1.
    const CarStateInit s = CarStateInitAt(Vec4(1, 2, 3, 9), Quat(0, 0.6f, 0, 0.8f));
    EXPECT_EQ(s.header.format, 1);
    EXPECT_EQ(s.header.length, 28);
    EXPECT_EQ(s.header.flags, 0);
    EXPECT_EQ(s.header.wheels[0], 0.0f);
    EXPECT_EQ(s.pose.one, 1.0f);
    EXPECT_EQ(s.pose.position[2], 3.0f);
    EXPECT_EQ(s.pose.orientation[1], 0.6f);
    EXPECT_EQ(s.velocity.linear[0], 0.0f);
}

TEST(CarSnapshot, RoundTripAndBlend) {
    Scene scene;
    PhysBody* body = scene.Body(Vec4(1, 2, 3, 0), Quat(0, 0.6f, 0, 0.8f));
    const Vec4 v(2, 0, 0, 0), w(0, 0.5f, 0, 0);
    PhysBody::SetLinearVelocity(body, &v);
    PhysBody::SetAngularVelocity(body, &w);
    alignas(16) uint8_t a[kCarSnapshotSize];
    SaveCarSnapshot(a, body, kWheels);
    PhysBodyState captured;
    captured.Capture(body);
    // A snapshot begins with the same 64 bytes that Capture produces.
    EXPECT_EQ(std::memcmp(a, &captured, 64), 0);

    // Move the body away, then restore: t is ignored without b.
    const Vec4 far(50, 50, 50, 0);
    const Quat level = Quat::Identity();
    PhysBody::SetPositionOrientation(body, &far, &level);
    float wheels[6] = {};
    // With no second snapshot the 0.7 must have no effect: the body returns to the first one in
    // full.
    RestoreCarSnapshot(a, nullptr, 0.7f, body, wheels);
    PhysBodyState restored;
    restored.Capture(body);
    EXPECT_TRUE(SameBytes(restored.position, captured.position));
    EXPECT_NEAR(restored.orientation.y, 0.6f, 1e-6f);
    EXPECT_TRUE(SameBytes(restored.linearVelocity, captured.linearVelocity));
    EXPECT_NEAR(restored.angularMomentum.y, captured.angularMomentum.y, 1e-4f);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(wheels[i], kWheels[i]);

    // Blend with a second snapshot at rest elsewhere.
    PhysBody* other = scene.Body(Vec4(3, 2, 3, 0));
    alignas(16) uint8_t b[kCarSnapshotSize];
    const float otherWheels[6] = {0.03f, 0.04f, 0.05f, 0.06f, 0.0f, 0.1f};
    SaveCarSnapshot(b, other, otherWheels);
    RestoreCarSnapshot(a, b, 0.5f, body, wheels);
    restored.Capture(body);
    // Halfway between x = 1 and x = 3. The wheels blend one by one in the same way: 0.01 and 0.03
    // give 0.02, 0 and 0.1 give 0.05.
    EXPECT_FLOAT_EQ(restored.position.x, 2.0f);
    EXPECT_NEAR(PhysBody::GetLinearVelocityPtr(body)->x, 1.0f, 1e-5f);  // length blends 2 -> 0
    EXPECT_FLOAT_EQ(wheels[0], 0.02f);
    EXPECT_FLOAT_EQ(wheels[5], 0.05f);
}

TEST(PhysBodyStateTest, InterpolateVelocitiesByDirectionAndLength) {
    PhysBodyState a{}, b{};
    a.orientation = Quat::Identity();
    b.orientation = Quat(0, 1, 0, 0);
    a.position = Vec4(0, 0, 0, 0);
    b.position = Vec4(4, 8, 0, 0);
    a.linearVelocity = Vec4(2, 0, 0, 0);
    b.linearVelocity = Vec4(0, 4, 0, 0);
    // Velocities blend direction and length separately. Averaging components would give (1, 2, 0)
    // with length 2.24, slower than the blended speed of 3.
    const PhysBodyState m = PhysBodyState::Interpolate(a, b, 0.5f);
    EXPECT_FLOAT_EQ(m.position.x, 2.0f);
    EXPECT_EQ(m.position.w, 0.0f);
    // Direction of (1, 2, 0), length 0.5 x 2 + 0.5 x 4 = 3.
    EXPECT_NEAR(m.linearVelocity.x, 3.0f / std::sqrt(5.0f), 1e-5f);
    EXPECT_NEAR(m.linearVelocity.y, 6.0f / std::sqrt(5.0f), 1e-5f);
    // Two rests blend to rest without dividing by zero.
    EXPECT_EQ(m.angularMomentum.x, 0.0f);
    EXPECT_EQ(m.angularMomentum.y, 0.0f);
    EXPECT_FALSE(std::isnan(m.angularMomentum.z));
    // Opposite velocities cancel to zero direction: zero, not NaN.
    b.linearVelocity = Vec4(-2, 0, 0, 0);
    // The lengths alone would blend to 2, but the directions sum to zero and leave nothing to
    // scale.
    const PhysBodyState z = PhysBodyState::Interpolate(a, b, 0.5f);
    EXPECT_EQ(z.linearVelocity.x, 0.0f);

    // Slerp: tiny t answers a exactly; 179 degrees apart takes the shorter arc.
    const PhysBodyState early = PhysBodyState::Interpolate(a, b, 0.000005f);
    EXPECT_TRUE(SameBytes(early.orientation, a.orientation));
    // 179 degrees apart in quaternion space: b is negated and the blend stays near a.
    const float apart = 179.0f * 3.14159265f / 180.0f;
    const Quat q0 = Quat::Identity();
    const Quat q1(0, std::sin(apart), 0, std::cos(apart));
    const Quat mid = Quat::Slerp(q0, q1, 0.5f);
    // The negated q1 lies 1 degree from q0, so the midpoint is at half a degree with y about
    // -0.0087. Without the negation w would be about 0.0087 and y positive.
    EXPECT_NEAR(mid.w, std::cos(0.5f * 3.14159265f / 180.0f), 1e-4f);
    EXPECT_LT(mid.y, 0.0f);
}

// An articulation link keeps no momentum of its own: it is rebuilt as R diag(v) R^T w.
TEST(PhysBodyStateTest, LinkMomentumFromAngularVelocity) {
    Scene scene;
    PhysBody* car = scene.Body(Vec4(0, 3, 0, 0));
    // Sine and cosine of 22.5 degrees, since a quaternion stores half the rotation angle.
    const float s = 0.38268343f, c = 0.9238795f;  // 45 degrees about y
    PhysBody* door = scene.Body(Vec4(0, 3, 2.2f, 0), Quat(0, s, 0, c));
    PhysChain* chain = nullptr;
    ASSERT_EQ(PhysWorld::CreateArticulation(car, &chain), 2);
    const Vec4 axis(0, 1, 0, 0), ref(1, 0, 0, 0), ca(1, 0, -1.1f, 0), pa(1, 0, 1.1f, 0);
    ASSERT_EQ(PhysBody::AttachLink(door, &ca, &axis, &ref, car, &pa, &axis, &ref, 1), 2);
    ASSERT_TRUE(PhysBody::IsAttachedLink(door));
    // Three different values, so that mixing up two axes changes the result.
    const Vec4 moments(2, 3, 4, 0);
    PhysBody::SetInverseInertia(door, &moments);
    const Vec4 spin(0.5f, 1.0f, -0.25f, 0);
    // Motion is set on the car alone; the door is expected to pick up its share through the joint
    // during the step.
    PhysBody::SetAngularVelocity(car, &spin);
    const Vec4 push(0, 0, 2, 0);
    PhysBody::SetLinearVelocity(car, &push);
    PhysWorld::Step(scene.world.world, 1.0f / 30.0f);

    Vec4 w;
    PhysBody::GetAngularVelocity(door, &w);
    // With a door at rest, both sides of the comparison would be zero and prove nothing.
    ASSERT_GT(w.LengthSquaredXyz(), 0.0f);
    const Quat q = *PhysBody::GetOrientation(door);
    // For a unit quaternion the conjugate is the inverse. It turns the world angular velocity into
    // the door's own axes, where the moments apply, and the second rotation brings the product
    // back to world axes.
    const Quat inverse(-q.x, -q.y, -q.z, q.w);
    Vec4 local = Quat::Rotate(w, inverse);
    local = Vec4(local.x * 2, local.y * 3, local.z * 4, 0);
    const Vec4 expected = Quat::Rotate(local, q);
    PhysBodyState state;
    state.Capture(door);
    EXPECT_NEAR(state.angularMomentum.x, expected.x, 1e-4f);
    EXPECT_NEAR(state.angularMomentum.y, expected.y, 1e-4f);
    EXPECT_NEAR(state.angularMomentum.z, expected.z, 1e-4f);
    EXPECT_EQ(state.angularMomentum.w, 0.0f);
    // Taken down while the world inside scene still exists.
    PhysWorld::DestroyArticulation(chain);
}
