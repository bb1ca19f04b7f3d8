// The motorbike state record (raw bytes from the record's table, written and read back,
// short and hostile containers) and the snapshot.
#include "dynamics/BikeStateRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "dynamics/BikeDynamics.h"
#include "dynamics/kit/BikeKit.h"
#include "physics/PhysBody.h"

namespace {

// Body height given to the bikes whose pose height carries no meaning for the check. The write
// test uses a height of 2 instead, so that its position floats differ from each other.
constexpr float kBikeRecordRest = 0.363f;

// Little-endian byte writer for fixtures written from the record table.
struct Bytes {
    std::vector<uint8_t> b;
    void U8(uint8_t v) { b.push_back(v); }
    // The low byte goes first, so U16(8) appends 08 00. The byte order comes from the shifts and
    // not from the host.
    void U16(uint16_t v) {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    // The bit pattern is copied with memcpy, so the NaN and infinite fixtures below reach the
    // record unchanged.
    void F(float f) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(w >> (8 * i)));
    }
    float FAt(size_t at) const {
        float f;
        std::memcpy(&f, b.data() + at, 4);
        return f;
    }
};

// A container: 8 bytes whose word at 4 is the record's offset (8), then the record.
Bytes Container() {
    // The EEEE words are filler around the offset. A reader that took 32 bits at byte 4 would get
    // 0xEEEE0008 and land far outside the container.
    Bytes c;
    c.U16(0xEEEE);
    c.U16(0xEEEE);
    c.U16(8);
    c.U16(0xEEEE);
    return c;
}

// The stated length counts the four prefix bytes, so 4 means no values, 8 adds front and 12 adds
// rear. A length above 12 still writes 12 bytes, which lets a test claim more than is there.
void Header(Bytes& c, uint8_t length, uint16_t flags, float front, float rear) {
    c.U8(1);
    c.U8(length);
    c.U16(flags);
    if (length >= 8) c.F(front);
    if (length >= 12) c.F(rear);
}

// The length is written as given and is not checked against the values: 36 fits eight floats (4 +
// 8 x 4) and 16 fits three. The caller has to keep the two in step.
void Section(Bytes& c, uint8_t length, std::initializer_list<float> values) {
    c.U8(1);
    c.U8(length);
    c.U16(0);
    for (float v : values) c.F(v);
}

}  // namespace

TEST(BikeStateRecord, WrittenBytesFollowTheTable) {
    KitBikeScene scene;
    BikeDynamics* bike = scene.AddBike(Vec4(1.5f, 2.0f, -3.0f, 0), 0.6f);
    bike->frontWheel.compression = 0.125f;
    bike->rearWheel.compression = 0.25f;
    Vec4 v(0, 0, 0, 0);
    PhysBody::SetLinearVelocity(bike->GetPhysBody(), &v);
    // 12 bytes of header plus 36 of pose; a bike at rest gets no velocity section.
    EXPECT_EQ(bike->StateRecordSize(), 48);
    uint8_t out[96];
    std::memset(out, 0xCD, sizeof out);
    uint16_t descriptor[2] = {0xAAAA, 0};
    bike->WriteStateRecord(out, descriptor);
    EXPECT_EQ(descriptor[1], 12);
    EXPECT_EQ(descriptor[0], 0xAAAA);
    // The orientation is read back from the body, so the byte comparison doesn't depend on how the
    // 0.6 passed to AddBike becomes a quaternion.
    const Quat q = *PhysBody::GetOrientation(bike->GetPhysBody());
    Bytes expected;
    Header(expected, 12, 0, 0.125f, 0.25f);
    Section(expected, 36, {1.5f, 2.0f, -3.0f, 1.0f, q.x, q.y, q.z, q.w});
    ASSERT_EQ(expected.b.size(), 48u);
    EXPECT_EQ(std::memcmp(out, expected.b.data(), 48), 0);
    uint32_t first;
    std::memcpy(&first, out, 4);
    // 3073 is 0x00000C01, which is bytes 01 0C 00 00: the leading 1, length 12 and no flags.
    EXPECT_EQ(first, 3073u);
    EXPECT_EQ(out[48], 0xCD) << "nothing written past a short record";

    // Moving from a squared speed of exactly 0.015625: the velocity section follows.
    struct Case {
        // Linear and angular speed are tested separately. In the second case each squares to
        // 0.015376, below the limit, and although their sum of 0.030752 is above it the record
        // stays at 48 bytes. A velocity section adds 36 and gives 84.
        Vec4 linear, angular;
        int32_t size;
    } cases[] = {{Vec4(0, 0.125f, 0, 0), Vec4(0, 0, 0, 0), 84},
                 {Vec4(0.124f, 0, 0, 0), Vec4(0, 0, 0.124f, 0), 48},
                 {Vec4(0, 0, 0, 0), Vec4(0.126f, 0, 0, 0), 84}};
    for (const Case& c : cases) {
        PhysBody::SetLinearVelocity(bike->GetPhysBody(), &c.linear);
        PhysBody::SetAngularVelocity(bike->GetPhysBody(), &c.angular);
        EXPECT_EQ(bike->StateRecordSize(), c.size);
    }
    const Vec4 lin(1, -2, 3, 0), ang(0.5f, 0.25f, -0.75f, 0);
    PhysBody::SetLinearVelocity(bike->GetPhysBody(), &lin);
    PhysBody::SetAngularVelocity(bike->GetPhysBody(), &ang);
    Vec4 w;
    PhysBody::GetAngularVelocity(bike->GetPhysBody(), &w);
    bike->WriteStateRecord(out, descriptor);
    std::memcpy(&first, out, 4);
    // 68609 is 3073 + 65536: the same header with bit 0 of the flags set, which announces the
    // velocity section.
    EXPECT_EQ(first, 68609u);
    Bytes velocity;
    Section(velocity, 36, {1, -2, 3, 0, w.x, w.y, w.z, 0});
    EXPECT_EQ(std::memcmp(out + 48, velocity.b.data(), 36), 0);
}

TEST(BikeStateRecord, InitFromRawRecordStartsRidingAboveTwo) {
    struct Case {
        // A stored speed of exactly 2.0 still starts in state 7 and mode 2, so the limit itself
        // doesn't count as riding.
        float speed;
        int32_t state, mode;
    } cases[] = {{2.5f, 0, 0}, {2.0f, 7, 2}};
    for (const Case& c : cases) {
        KitBikeScene scene;
        Bytes r = Container();
        Header(r, 12, 1, 0.9f, std::numeric_limits<float>::quiet_NaN());
        // Half angles of 0.2 make a yaw of 0.4 while the velocity stays along world z. The forward
        // speed is therefore a projection: 2.5 x cos(0.4) is about 2.30.
        const float s = std::sin(0.2f), k = std::cos(0.2f);
        Section(r, 36, {4, kBikeRecordRest, 5, 1, 0, s, 0, k});
        Section(r, 36, {0, 0, c.speed, 0, 0, 0.5f, 0, 0});
        BikeDynamics bike;
        ASSERT_TRUE(bike.InitSized(r.b.data(), r.b.size(), &scene.body));
        EXPECT_EQ(bike.riderState, c.state) << c.speed;
        EXPECT_EQ(bike.riderMode, c.mode) << c.speed;
        Vec4 p;
        bike.GetPosition(&p);
        EXPECT_NEAR(p.x, 4.0f, 1e-6f);
        EXPECT_NEAR(p.z, 5.0f, 1e-6f);
        EXPECT_EQ(bike.frontWheel.compression, 0.4f);  // clamped to HP[3]
        EXPECT_EQ(bike.frontWheel.previousCompression, 0.4f);
        EXPECT_EQ(bike.rearWheel.compression, 0.0f);  // NaN
        // The stored velocity also seeds previousVelocity. With zero there, the first riding step
        // would see the whole speed as a sudden change, which is what the crash triggers in
        // BikeRidingTest.cpp react to.
        EXPECT_EQ(bike.previousVelocity.z, c.speed);
        EXPECT_NEAR(bike.forwardSpeed, c.speed * std::cos(0.4f), 1e-5f);
        Vec4 w;
        PhysBody::GetAngularVelocity(bike.GetPhysBody(), &w);
        EXPECT_NEAR(w.y, 0.5f, 1e-5f);
        // The interface form reads the same record.
        BikeDynamics again;
        ASSERT_TRUE(again.Init(r.b.data(), &scene.body));
        EXPECT_EQ(again.riderState, c.state);
    }
}

TEST(BikeStateRecord, ShortLengthsAndHostileValuesTakeTheDefaults) {
    KitBikeScene scene;
    const float* hp = scene.body.HandlingParams();
    {  // A 4-byte header, a 16-byte pose, a 16-byte velocity: the rest defaults.
        // Each section begins where the stated length of the one before it ends, so here the pose
        // sits 4 bytes into the record and not 12. A reader with fixed positions would fail on
        // this fixture.
        Bytes r = Container();
        Header(r, 4, 1, 0, 0);
        Section(r, 16, {7, 1, 8});
        Section(r, 16, {0, 0, 3});
        const BikeStateInit s = ReadBikeStateRecord(r.b.data(), r.b.size(), hp[3]);
        EXPECT_EQ(s.header.front, 0.0f);
        EXPECT_EQ(s.header.rear, 0.0f);
        EXPECT_EQ(s.pose.position[0], 7.0f);
        EXPECT_EQ(s.pose.orientation[3], 1.0f);
        EXPECT_EQ(s.pose.orientation[1], 0.0f);
        EXPECT_EQ(s.velocity.linear[2], 3.0f);
        EXPECT_EQ(s.velocity.angular[0], 0.0f);
    }
    {  // Every cut of a full record reads without leaving the container.
        Bytes r = Container();
        Header(r, 12, 1, 0.1f, 0.2f);
        Section(r, 36, {1, 2, 3, 1, 0, 0, 0, 1});
        Section(r, 36, {4, 5, 6, 0, 0, 0, 0, 0});
        for (size_t n = 0; n <= r.b.size(); ++n) {
            // Each cut gets its own vector of exactly n bytes, so a read past the end leaves the
            // allocation and a memory checker can see it. The rear value starts at byte 16 (8 +
            // 8), hence the zero expected below that.
            std::vector<uint8_t> cut(r.b.begin(), r.b.begin() + static_cast<long>(n));
            const BikeStateInit s = ReadBikeStateRecord(cut.data(), cut.size(), hp[3]);
            EXPECT_TRUE(std::isfinite(s.pose.position[0]) && std::isfinite(s.velocity.linear[2])) << n;
            if (n < 8 + 8) {
                EXPECT_EQ(s.header.rear, 0.0f) << n;
            }
        }
    }
    {  // Non-finite and absurd values: origin, identity, zero velocity.
        const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
        Bytes r = Container();
        Header(r, 12, 1, inf, -1.0f);
        Section(r, 36, {nan, 1, 2, 1, nan, 0, 0, 1});
        Section(r, 36, {inf, 0, 0, 0, 1e9f, 0, 0, 0});
        // One bad component discards its whole group in the checks below: NaN in x gives the
        // origin, and NaN in the quaternion gives identity. The 1e9 spin is finite but still
        // dropped. Compressions are clamped instead, infinity to HP[3] and -1 to 0.
        const BikeStateInit s = ReadBikeStateRecord(r.b.data(), r.b.size(), hp[3]);
        EXPECT_EQ(s.header.front, hp[3]);
        EXPECT_EQ(s.header.rear, 0.0f);
        EXPECT_EQ(s.pose.position[0], 0.0f);
        EXPECT_EQ(s.pose.orientation[3], 1.0f);
        EXPECT_EQ(s.velocity.linear[0], 0.0f);
        EXPECT_EQ(s.velocity.angular[0], 0.0f);
    }
    {  // Without the velocity flag the velocity section is not read.
        Bytes r = Container();
        Header(r, 12, 0, 0.1f, 0.1f);
        Section(r, 36, {1, 2, 3, 1, 0, 0, 0, 1});
        Section(r, 36, {9, 9, 9, 0, 9, 9, 9, 0});
        const BikeStateInit s = ReadBikeStateRecord(r.b.data(), r.b.size(), hp[3]);
        EXPECT_EQ(s.velocity.linear[0], 0.0f);
    }
}

TEST(BikeStateRecord, SnapshotSavesAndBlends) {
    KitBikeScene scene;
    BikeDynamics* bike = scene.AddBike(Vec4(0, kBikeRecordRest, 0, 0));
    alignas(16) uint8_t a[72], b[72];
    bike->frontWheel.compression = 0.1f;
    bike->rearWheel.compression = 0.2f;
    bike->SaveState(a, 0);
    const Vec4 moved(4, kBikeRecordRest, 0, 0);
    PhysBody::SetPosition(bike->GetPhysBody(), &moved);
    bike->frontWheel.compression = 0.3f;
    bike->rearWheel.compression = 0.4f;
    bike->SaveState(b, 0);
    // Changed after both saves, so the later check shows that a restore leaves previousCompression
    // as it was.
    bike->frontWheel.previousCompression = 0.05f;
    // The weight belongs to the second snapshot: x becomes 0.75 x 0 + 0.25 x 4 = 1 and the front
    // compression 0.15.
    bike->RestoreState(a, b, 0.25f);
    EXPECT_FLOAT_EQ(bike->frontWheel.compression, 0.75f * 0.1f + 0.25f * 0.3f);
    EXPECT_FLOAT_EQ(bike->rearWheel.compression, 0.75f * 0.2f + 0.25f * 0.4f);
    EXPECT_EQ(bike->frontWheel.previousCompression, 0.05f);
    Vec4 p;
    bike->GetPosition(&p);
    EXPECT_NEAR(p.x, 1.0f, 1e-5f);
    // Without a second snapshot the weight has no effect and the first is restored as it stands.
    bike->RestoreState(b, nullptr, 0.25f);
    EXPECT_EQ(bike->frontWheel.compression, 0.3f);
    bike->GetPosition(&p);
    EXPECT_NEAR(p.x, 4.0f, 1e-5f);
    // Through the vehicle-facing snapshot interface.
    DynamicsSnapshot* snapshot = bike->GetSnapshotInterface();
    EXPECT_EQ(snapshot->GetSnapshotSize(), 72);
    snapshot->ReadSnapshot(a);
    EXPECT_EQ(bike->rearWheel.compression, 0.2f);
}

// The interface's Init has no container size: it reads no further than the longest record
// after the offset, whatever lengths are stored, and a pose stated past it makes no bike.
TEST(BikeStateRecord, InitWithoutASizeStopsAfterTheLongestRecord) {
    KitBikeScene scene;
    Bytes r = Container();
    Header(r, 200, 1, 0.1f, 0.1f);  // a pose claimed 200 bytes on
    const size_t end = r.b.size();
    // 92 bytes is the offset of 8 plus the longest record, 12 + 36 + 36. The header's claim of 200
    // places the pose at byte 208, beyond that bound, so Init must fail before any body exists.
    r.b.resize(8 + 84, 0);
    BikeDynamics bike;
    EXPECT_FALSE(bike.Init(r.b.data(), &scene.body));
    EXPECT_EQ(bike.GetPhysBody(), nullptr);
    EXPECT_LE(end, r.b.size());
}
