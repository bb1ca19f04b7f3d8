/*
 * Checks the decoding of stored animation keys, the sampling of tracks at a phase, and the
 * combining of whole poses. Most sampling tests describe tracks, have TrackImage write them into a
 * bank image in memory, and sample through its handles. Some results are compared with worked
 * values within a tolerance. Others are compared bit by bit, because sampling a whole pose or
 * sampling through a cursor must give exactly what plain sampling of a single track gives. A
 * change to the order of the floating-point steps in one path can therefore break these tests.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "animation/AnimBank.h"
#include "animation/KeyframeDecode.h"
#include "animation/PoseSampling.h"
#include "animation/kit/Ab3Writer.h"

using animkit::Ab3BankDesc;
using animkit::Ab3TrackDesc;
using animkit::KeyWords;

namespace {
// The tracks of a one-record bank image, checked as the bank checks them, in memory.
class TrackImage {
public:
    // Writes the tracks into a one-record bank, has the bank's own check accept it, then walks the
    // bytes to point one handle at each track. The handles point into bytes_, so the image must
    // live as long as they are used.
    explicit TrackImage(std::vector<Ab3TrackDesc> tracks, uint32_t flags = 1) {
        Ab3BankDesc desc;
        desc.records.push_back({});
        desc.records[0].name = "CLIP";
        desc.records[0].flags = flags;
        desc.records[0].tracks = std::move(tracks);
        bytes_ = animkit::Ab3Bank(desc);
        uint32_t boneTracks = 0;
        EXPECT_TRUE(AnimBank::Check(bytes_.data(), bytes_.size(), &boneTracks));
        // Sized once, before the addresses of the elements go into the list; growing the vector
        // later would leave those pointers dangling.
        handles_.resize(desc.records[0].tracks.size());
        size_t at = sizeof(Ab3Header) + sizeof(Ab3Record);
        for (AnimTrack& h : handles_) {
            h.header = reinterpret_cast<const Ab3Track*>(bytes_.data() + at);
            // Tracks vary in length with their key counts, so the next one is found only by adding
            // up the sizes in order.
            at += Ab3TrackSize(h.header->rotationKeyCount, h.header->positionKeyCount);
        }
        for (AnimTrack& h : handles_) list.Add(&h);
    }
    const AnimTrack& operator[](size_t i) const { return handles_[i]; }
    AnimTrackList list;

private:
    animkit::Bytes bytes_;
    std::vector<AnimTrack> handles_;
};

// Gives the track a single identity rotation key, so that only the position changes with the
// phase.
Ab3TrackDesc Positions(std::vector<uint16_t> times, std::vector<Vec4> positions) {
    Ab3TrackDesc t;
    t.name = "P";
    t.rotationTimes = {0};
    t.rotations = {animkit::EncodeQuat(Quat::Identity())};
    t.positionTimes = std::move(times);
    for (const Vec4& p : positions) t.positions.push_back(animkit::EncodePosition(p));
    return t;
}

// When the dot product is negative, b is negated before comparing: (0, 0, 0, 1) against (0, 0, 0,
// -1) gives sign -1 and passes.
void ExpectQuatNear(const Quat& a, const Quat& b, float tolerance) {
    // q and -q are the same rotation.
    const float sign = Vec4::Dot(a, b) < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(a.x, sign * b.x, tolerance);
    EXPECT_NEAR(a.y, sign * b.y, tolerance);
    EXPECT_NEAR(a.z, sign * b.z, tolerance);
    EXPECT_NEAR(a.w, sign * b.w, tolerance);
}

// BoneOffset does not check its index, so the sampler has to stay below BoneCount().
class SkeletonStandIn : public SkeletonBindPose {
public:
    int32_t BoneCount() const override { return int32_t(offsets.size()); }
    Vec4* BoneOffset(int32_t i, Vec4* out) const override {
        *out = offsets[size_t(i)];
        return out;
    }
    std::vector<Vec4> offsets;
};
}  // namespace

TEST(KeyframeDecode, DecodesTheThreeStoredWords) {
    // One over the length of the stored vector: the second case holds 16383 and 1, the third
    // 16383, -2 and 3, and 4 + 9 = 13.
    const float n12 = 1.0f / std::sqrt(16383.0f * 16383.0f + 1.0f);
    const float n3 = 1.0f / std::sqrt(16383.0f * 16383.0f + 13.0f);
    // The lowest bits of the first two words form the index, worth 1 and 2. The component at that
    // index is 16383, and the words shifted right by one fill the other three in x, y, z, w order.
    // The shift keeps the sign, so -3 becomes -2.
    const struct {
        KeyWords words;
        Quat expected;
    } cases[] = {
        {{0, 0, 0}, Quat(1, 0, 0, 0)},
        // Index 1: y = 16383, x = 1 >> 1 = 0, z = 2 >> 1 = 1, w = 0.
        {{1, 2, 0}, Quat(0, 16383 * n12, n12, 0)},
        // Index 3: w = 16383, x = -2, y = 0, z = 3.
        {{-3, 1, 6}, Quat(-2 * n3, 0, 3 * n3, 16383 * n3)},
        // Index 2 and bit 0 of the third word ignored.
        {{0, 1, 1}, Quat(0, 0, 1, 0)},
    };
    for (const auto& c : cases) {
        const Quat q = DecodeQuat(c.words.data());
        EXPECT_FLOAT_EQ(q.x, c.expected.x);
        EXPECT_FLOAT_EQ(q.y, c.expected.y);
        EXPECT_FLOAT_EQ(q.z, c.expected.z);
        EXPECT_FLOAT_EQ(q.w, c.expected.w);
    }
    // Positions are stored in steps of 1/128, so -256 reads as -2. These values are exact in a
    // float, which allows EXPECT_EQ.
    const int16_t position[3] = {128, -256, 64};
    const Vec4 p = DecodePosition(position);
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.y, -2.0f);
    EXPECT_EQ(p.z, 0.5f);
    EXPECT_EQ(p.w, 1.0f);
}

// Each component divided by the length, to the bit: times the length's reciprocal differs in the
// last place for these keys.
TEST(KeyframeDecode, DividesEachComponentByTheLength) {
    // Both first words are odd, so the index is 3 and w is 16383. For the first key x = -5999 >> 1
    // = -3000 and z = -322 >> 1 = -161, all then divided by the length.
    const struct {
        KeyWords words;
        uint32_t bits[4];
    } cases[] = {
        {{-5999, 1, -322}, {0xbe386f9bu, 0u, 0xbc1e5e78u, 0x3f7bcd1bu}},
        {{-5999, 1, 42}, {0xbe3871c6u, 0u, 0x3aa54320u, 0x3f7bd010u}},
    };
    for (const auto& c : cases) {
        const Quat q = DecodeQuat(c.words.data());
        EXPECT_EQ(std::bit_cast<uint32_t>(q.x), c.bits[0]);
        EXPECT_EQ(std::bit_cast<uint32_t>(q.y), c.bits[1]);
        EXPECT_EQ(std::bit_cast<uint32_t>(q.z), c.bits[2]);
        EXPECT_EQ(std::bit_cast<uint32_t>(q.w), c.bits[3]);
    }
}

TEST(KeyframeDecode, EncodeQuatRoundTrips) {
    // The largest component sits in different places and has either sign. Decoding always makes it
    // positive, so (0, 0, 0, -1) comes back as (0, 0, 0, 1), which ExpectQuatNear accepts as the
    // same rotation.
    const Quat cases[] = {Quat(0, 0, 0, 1),         Quat(0, 0, 0, -1),          Quat(0.5f, -0.5f, 0.5f, -0.5f),
                          Quat(-0.9f, 0.1f, 0.3f, 0.2f), Quat(0.1f, 0.2f, -0.95f, 0.1f), Quat(0.3f, 0.8f, 0.1f, -0.4f)};
    for (const Quat& raw : cases) {
        Quat q;
        q.Normalise(raw);
        ExpectQuatNear(DecodeQuat(animkit::EncodeQuat(q).data()), q, 1e-4f);
    }
}

TEST(KeyframeDecode, FindKeyPicksThePairAndFraction) {
    const uint16_t times[] = {0, 100, 256};
    // The values pointer is null because finding a key pair needs only the times.
    const KeyBlock keys{3, times, nullptr};
    // Phase 0.5 of a last time of 256 is time 128, between keys 1 and 2: (128 - 100) / (256 - 100)
    // = 28/156. Phase 1 stays on the last pair with fraction 1, so second never runs past the last
    // key.
    const struct {
        float phase;
        bool scaled;
        uint32_t first, second;
        float fraction;
    } cases[] = {
        {0.5f, true, 1, 2, 28.0f / 156.0f},
        {1.0f, true, 1, 2, 1.0f},
        {0.0f, true, 0, 1, 0.0f},
        {0.25f, true, 0, 1, 0.64f},
        {0.5f, false, 1, 2, 28.0f / 156.0f},
        // Outside 0 .. 1 (NaN too) reads as the nearer end.
        {-3.0f, true, 0, 1, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), true, 0, 1, 0.0f},
        {7.0f, true, 1, 2, 1.0f},
    };
    for (const auto& c : cases) {
        const KeyPair pair = FindKey(keys, c.phase, c.scaled);
        EXPECT_EQ(pair.first, c.first) << c.phase;
        EXPECT_EQ(pair.second, c.second) << c.phase;
        EXPECT_FLOAT_EQ(pair.fraction, c.fraction) << c.phase;
    }
    // Scaled: the sample time moves in 1/256 of the last key time.
    const uint16_t longTimes[] = {0, 1000, 2000};
    // Phase 0.25 of 2000 is time 500, halfway from 0 to 1000.
    const KeyPair scaled = FindKey({3, longTimes, nullptr}, 0.25f, true);
    EXPECT_EQ(scaled.first, 0u);
    EXPECT_FLOAT_EQ(scaled.fraction, 0.5f);
    const uint16_t one[] = {0};
    for (float phase : {0.0f, 0.3f, 1.0f}) {
        const KeyPair single = FindKey({1, one, nullptr}, phase, true);
        EXPECT_EQ(single.first, 0u);
        EXPECT_EQ(single.second, 0u);
        EXPECT_EQ(single.fraction, 0.0f);
    }
    // Equal times: fraction 0.
    const uint16_t flat[] = {0, 0, 0, 256};
    EXPECT_EQ(FindKey({4, flat, nullptr}, 0.0f, true).fraction, 0.0f);
}

TEST(KeyframeDecode, SamplingInterpolatesBetweenKeys) {
    Ab3TrackDesc turn;
    turn.name = "T";
    turn.rotationTimes = {0, 256};
    // A 90 degree turn about y, so the sample at half phase should be 45 degrees, whose half angle
    // is 0.3926991.
    Quat quarter(0.0f, std::sin(0.7853982f), 0.0f, std::cos(0.7853982f));
    turn.rotations = {animkit::EncodeQuat(Quat::Identity()), animkit::EncodeQuat(quarter)};
    turn.positionTimes = {0, 256};
    turn.positions = {animkit::EncodePosition(Vec4(0, 0, 0, 1)), animkit::EncodePosition(Vec4(4, 2, -8, 1))};
    const TrackImage image({turn, animkit::StillTrack("S", quarter, Vec4(1, 2, 3, 1))});
    Quat q;
    SampleRotation(image[0], 0.5f, &q);
    ExpectQuatNear(q, Quat(0.0f, std::sin(0.3926991f), 0.0f, std::cos(0.3926991f)), 1e-3f);
    Vec4 p;
    SamplePosition(image[0], 0.25f, &p);
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    EXPECT_FLOAT_EQ(p.y, 0.5f);
    EXPECT_FLOAT_EQ(p.z, -2.0f);
    EXPECT_FLOAT_EQ(p.w, 1.0f);
    // One key of each kind: the same key at every phase.
    for (float phase : {0.0f, 0.4f, 1.0f}) {
        SampleRotation(image[1], phase, &q);
        ExpectQuatNear(q, quarter, 1e-4f);
        SamplePosition(image[1], phase, &p);
        EXPECT_EQ(p.z, 3.0f);
    }
    // An empty handle: identity and the origin.
    const AnimTrack none;
    EXPECT_EQ(SampleRotation(none, 0.5f, &q)->w, 1.0f);
    EXPECT_EQ(SamplePosition(none, 0.5f, &p)->x, 0.0f);
}

TEST(KeyframeDecode, PositionDeltaCountsTheWayThroughAWrap) {
    const TrackImage image({Positions({0, 128, 256}, {Vec4(0, 0, 0, 1), Vec4(1, 0, 2, 1), Vec4(1, 0, 6, 1)})});
    const AnimTrack& track = image[0];
    auto at = [&track](float phase) {
        Vec4 p;
        SamplePosition(track, phase, &p);
        return p;
    };
    Vec4 now, before;
    // The phase went from 0.9 through the end to 0.1. In z that is about 6 - 5.2 to the end plus
    // 0.4 from the start, so about 1.2 instead of -4.8. The earlier position stays where it was
    // sampled, and the new one is carried beyond the track's last key to about 6.4.
    PositionDelta(track, 0.1f, 0.9f, true, true, &now, &before);
    const float expected = (at(1.0f).z - at(0.9f).z) + (at(0.1f).z - at(0.0f).z);
    EXPECT_FLOAT_EQ(now.z - before.z, expected);
    EXPECT_FLOAT_EQ(before.z, at(0.9f).z);
    EXPECT_EQ(now.w, 1.0f);
    // Backward through the start.
    PositionDelta(track, 0.9f, 0.1f, true, false, &now, &before);
    EXPECT_FLOAT_EQ(now.z - before.z, (at(0.0f).z - at(0.1f).z) + (at(0.9f).z - at(1.0f).z));
    // No wrap: not repeating, or moving the way of play.
    PositionDelta(track, 0.1f, 0.9f, false, true, &now, &before);
    EXPECT_FLOAT_EQ(now.z, at(0.1f).z);
    PositionDelta(track, 0.9f, 0.1f, true, true, &now, &before);
    EXPECT_FLOAT_EQ(now.z, at(0.9f).z);
    // Equal phases count as no movement, not as a full lap.
    PositionDelta(track, 0.4f, 0.4f, true, true, &now, &before);
    EXPECT_EQ(now.z, before.z);
}

TEST(KeyframeDecode, SampleInstanceTakesBonePositionsFromTheSkeleton) {
    const Quat half(std::sin(0.5f), 0.0f, 0.0f, std::cos(0.5f));
    std::vector<Ab3TrackDesc> tracks;
    for (int i = 0; i < 5; ++i)
        tracks.push_back(animkit::StillTrack("B" + std::to_string(i), half, Vec4(9.0f + i, 0, 0, 1), 256));
    const TrackImage image(tracks);
    SkeletonStandIn skeleton;
    // Bone 0 gets an offset that must not show up: the root position comes from its track, where x
    // is 9, and only the later bones use the skeleton.
    skeleton.offsets = {Vec4(-1, -1, -1, 1), Vec4(0, 1, 0, 1), Vec4(0, 2, 0, 1)};
    PoseBuffer pose;
    pose.Reset();
    SampleInstance(image.list, &skeleton, 0.5f, &pose);
    EXPECT_EQ(pose.entries[0].position.x, 9.0f);
    EXPECT_EQ(pose.entries[1].position.y, 1.0f);
    EXPECT_EQ(pose.entries[2].position.y, 2.0f);
    // Past the skeleton's three bones: the origin, nothing read beyond them.
    for (int i = 3; i < 5; ++i) {
        EXPECT_EQ(pose.entries[i].position.x, 0.0f) << i;
        EXPECT_EQ(pose.entries[i].position.y, 0.0f) << i;
        EXPECT_EQ(pose.entries[i].position.w, 1.0f) << i;
    }
    for (int i = 0; i < 5; ++i) ExpectQuatNear(pose.entries[i].rotation, half, 1e-4f);
    // Entry 5 has no track and keeps what Reset put there.
    EXPECT_EQ(pose.entries[5].rotation.w, 1.0f);
    // The pose is not reset in between, so the 0 below shows that the old y of 1 was overwritten.
    SampleInstance(image.list, nullptr, 0.5f, &pose);
    EXPECT_EQ(pose.entries[1].position.y, 0.0f);
}

TEST(KeyframeDecode, TheWholePoseHasTheBitsOfTrackByTrackSampling) {
    const animkit::Ab3RecordDesc clip = animkit::TurningClip("WALK", 6, 5, 1000, false);
    const TrackImage image(clip.tracks);
    PoseBuffer pose;
    for (float phase : {0.0f, 0.01f, 0.33f, 0.5f, 0.77f, 1.0f}) {
        // Reset for each phase, so a value left from the previous one cannot pass for a fresh
        // sample.
        pose.Reset();
        SampleInstance(image.list, nullptr, phase, &pose);
        for (int i = 0; i < 6; ++i) {
            Quat one;
            SampleRotation(image[size_t(i)], phase, &one);
            EXPECT_EQ(std::memcmp(&one, &pose.entries[i].rotation, sizeof one), 0) << phase << " " << i;
        }
        // Only the root position is compared, since the other bones take theirs from the skeleton,
        // which is null here.
        Vec4 root;
        SamplePosition(image[0], phase, &root);
        EXPECT_EQ(std::memcmp(&root, &pose.entries[0].position, sizeof root), 0) << phase;
    }
}

TEST(KeyframeDecode, CombinePoseCopiesBlendsOrMultiplies) {
    const TrackImage image({animkit::StillTrack("A", Quat::Identity(), Vec4(0, 0, 0, 1)),
                            animkit::StillTrack("B", Quat::Identity(), Vec4(0, 0, 0, 1))});
    PoseBuffer source, destination;
    source.Reset();
    const Quat turn(0.0f, 0.0f, std::sin(0.25f), std::cos(0.25f));
    for (PoseEntry& e : source.entries) {
        e.rotation = turn;
        e.position = Vec4(2, 4, 6, 1);
    }
    destination.Reset();
    // The source turns 0.5 radians about z, so half of it from identity gives 0.25, whose half
    // angle is 0.125. The position y becomes 4 * 0.5 = 2.
    CombinePose(image.list, PoseCombine::Blend, &destination, source, 0.5f);
    EXPECT_FLOAT_EQ(destination.entries[1].position.y, 2.0f);
    ExpectQuatNear(destination.entries[0].rotation, Quat(0.0f, 0.0f, std::sin(0.125f), std::cos(0.125f)), 1e-3f);
    EXPECT_EQ(destination.entries[2].position.y, 0.0f);  // past the two tracks
    // Multiply and Copy take effect although the weight is 0. Multiply adds the source's 0.5
    // radians to the 0.25 already there, giving a half angle of 0.375, and leaves the position at
    // 2.
    CombinePose(image.list, PoseCombine::Multiply, &destination, source, 0.0f);
    ExpectQuatNear(destination.entries[0].rotation, Quat(0.0f, 0.0f, std::sin(0.375f), std::cos(0.375f)), 1e-3f);
    EXPECT_FLOAT_EQ(destination.entries[0].position.y, 2.0f);
    CombinePose(image.list, PoseCombine::Copy, &destination, source, 0.0f);
    EXPECT_EQ(destination.entries[1].position.z, 6.0f);
    EXPECT_EQ(destination.entries[1].rotation.z, turn.z);
}

// A cursor keeps the decoded key pair between samples: whatever the order of phases and tracks,
// every sample has the bits of sampling without one.
TEST(KeyframeDecode, SamplingThroughACursorHasTheBitsOfSamplingWithout) {
    // A fixed seed repeats the same run each time. The low 8 bits are dropped because they repeat
    // after short cycles in a generator of this kind.
    uint32_t seed = 777u;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    auto track = [&](std::vector<uint16_t> times) {
        Ab3TrackDesc t;
        t.name = "T";
        t.rotationTimes = times;
        t.positionTimes = times;
        for (size_t k = 0; k < times.size(); ++k) {
            // The 99.5 keeps w off zero, since it is never a whole number, so the quaternion
            // always has a length to divide by.
            const Quat q(float(next(200)) - 100.0f, float(next(200)) - 100.0f, float(next(200)) - 100.0f,
                         float(next(200)) - 99.5f);
            Quat unit;
            unit.Normalise(q);
            t.rotations.push_back(animkit::EncodeQuat(unit));
            t.positions.push_back(animkit::EncodePosition(
                Vec4(float(next(512)) / 64.0f, float(next(512)) / 64.0f, float(next(512)) / 64.0f, 1.0f)));
        }
        return t;
    };
    std::vector<uint16_t> many;
    for (uint16_t k = 0; k < 30; ++k) many.push_back(uint16_t(k * 9));
    // One key, two, repeated times, uneven spacing, many keys.
    const TrackImage image({track({0}), track({0, 300}), track({0, 10, 10, 20, 255}), track({0, 1, 2, 200, 201, 700}),
                            track(many)});
    const float odd[] = {-0.5f, 1.5f, std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f, -0.0f};
    // The shared cursor jumps between tracks and must notice that its kept pair belongs to another
    // one. Each cursor in own stays with a single track and can reuse its pair.
    TrackCursor shared, own[5];
    int compared = 0;
    // Every sample time of each track, up and down, then phases in any order.
    for (int step = 0; step < 3000 + 5 * 514; ++step) {
        // Negative during the 3000 random steps; from 0 on, each track gets 514 steps in turn.
        const int sweep = step - 3000;
        size_t i = next(5);
        float phase;
        switch (sweep >= 0 ? 4 : next(4)) {
            case 4:
                i = size_t(sweep / 514);
                // Counts 0 to 256 and back: step 256 gives 256/256, step 257 gives 513 - 257 = 256
                // again, and step 513 gives 0.
                phase = float(sweep % 514 < 257 ? sweep % 514 : 513 - sweep % 514) / 256.0f;
                break;
            case 0:
                phase = odd[next(6)];
                break;
            case 1:
                phase = float(next(1001)) / 1000.0f;
                break;
            default:  // small steps either way from the last sample of the track
                phase = float(step % 200) / 199.0f;
                if (next(2) == 0) phase = 1.0f - phase;
                break;
        }
        Quat q, qShared, qOwn;
        Vec4 p, pShared, pOwn;
        SampleRotation(image[i], phase, &q);
        SamplePosition(image[i], phase, &p);
        SampleRotation(image[i], phase, &qShared, &shared);
        SamplePosition(image[i], phase, &pShared, &shared);
        SampleRotation(image[i], phase, &qOwn, &own[i]);
        SamplePosition(image[i], phase, &pOwn, &own[i]);
        // ASSERT stops at the first difference and prints the step, which the fixed seed lets one
        // reach again.
        ASSERT_EQ(std::memcmp(&q, &qShared, sizeof q), 0) << step;
        ASSERT_EQ(std::memcmp(&q, &qOwn, sizeof q), 0) << step;
        ASSERT_EQ(std::memcmp(&p, &pShared, sizeof p), 0) << step;
        ASSERT_EQ(std::memcmp(&p, &pOwn, sizeof p), 0) << step;
        ++compared;
    }
    EXPECT_EQ(compared, 3000 + 5 * 514);
}

// Characters placed one after another sample their root tracks each through a new cursor: keys
// that differ in a single word, and the same keys at a fraction one step apart, still give the
// bits of sampling without a cursor.
TEST(KeyframeDecode, NewCursorsOnKeysOneWordApartHaveTheBitsOfSamplingWithout) {
    auto track = [](const Quat& second) {
        Ab3TrackDesc t;
        t.name = "R";
        t.rotationTimes = {0, 256};
        t.rotations = {animkit::EncodeQuat(Quat(0.0f, 0.0f, 0.0f, 1.0f)), animkit::EncodeQuat(second)};
        t.positionTimes = t.rotationTimes;
        t.positions = {animkit::EncodePosition(Vec4(0.0f, 0.0f, 0.0f, 1.0f)), animkit::EncodePosition(Vec4(1.0f, 0.0f, 0.0f, 1.0f))};
        return t;
    };
    Quat a, b;
    a.Normalise(Quat(0.0f, 0.6f, 0.0f, 0.8f));
    // The 0.001 in z is about 20 stored steps (0.001 / 0.8 * 16383), enough to survive the
    // encoding.
    b.Normalise(Quat(0.0f, 0.6f, 0.001f, 0.8f));
    const TrackImage image({track(a), track(b)});
    // A key takes three words, so values[3] starts the second key and 6 bytes cover it. Equal keys
    // would make the comparison below pointless.
    ASSERT_NE(std::memcmp(&image[0].RotationKeys().values[3], &image[1].RotationKeys().values[3], 6), 0);
    for (int round = 0; round < 4; ++round) {
        for (size_t i = 0; i < 2; ++i) {
            for (float phase : {0.5f, 0.5f + 1.0f / 256.0f, 0.0f, 0.5f}) {
                Quat plain, through;
                // Made anew for each sample, so nothing is carried over in the cursor itself.
                // Alternating the two nearly equal tracks over four rounds would expose a result
                // kept anywhere else and matched too loosely.
                TrackCursor fresh;
                SampleRotation(image[i], phase, &plain);
                SampleRotation(image[i], phase, &through, &fresh);
                ASSERT_EQ(std::memcmp(&plain, &through, sizeof plain), 0) << round << " " << i << " " << phase;
            }
        }
    }
}
