/*
 * Checks circular zones on the ground plane, two-point markers and prop switches by loading each
 * from hand-built stream bytes and reading the results back. A zone is loaded first and then asked
 * for containment, distance and position, on its own or through the actor that carries it. The
 * switch tests share one point set, registered as a service by their fixture, and a world whose
 * sector holds the hidden and animation state, so the world is built before the switches act.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/Factory.h"
#include "session/MissionZones.h"
#include "session/MissionTemplates.h"
#include "session/PointFlagSet.h"
#include "session/kit/EntityKit.h"
#include "session/kit/PropWorld.h"

namespace {

using entitykit::Actor;
using entitykit::AnimatedAt;
using entitykit::EntityStream;
using entitykit::PlacedEntity;
using entitykit::PropWorld;
using entitykit::Words;

std::vector<float> ZoneParts(const Vec4& v) { return {v.x, v.y, v.z, v.w}; }

// The 16 stored bytes: disabled word, centre x, centre z, radius.
std::vector<uint8_t> ZoneData(uint32_t disabled, float x, float z, float radius) {
    return Words().U(disabled).Fs({x, z, radius}).bytes;
}

TEST(MissionZone, SmallRadiiAreReplacedAfterTheOverride) {
    struct Case {
        float stored, override_, expected;
    };
    // A non-zero override first takes the place of the stored radius, and the lower limit is
    // applied to the outcome: 5 with override 0.25 ends as 2, not as 5 or 0.25. The limit lies
    // somewhere from 0.25 to 0.3, as 0.3 is kept. NaN has to end as 2 as well.
    for (const Case& c : {Case{0.2f, 0.0f, 2.0f}, Case{5.0f, 0.25f, 2.0f}, Case{0.3f, 0.0f, 0.3f},
                          Case{0.2f, 4.0f, 4.0f}, Case{NAN, 0.0f, 2.0f}}) {
        MissionZone zone;
        EntityStream stream(ZoneData(0, 1, 2, c.stored));
        ASSERT_TRUE(zone.InitAttached(nullptr, stream.cursor, nullptr, c.override_));
        EXPECT_FLOAT_EQ(zone.GetRadius(), c.expected) << c.stored << " " << c.override_;
    }
    MissionZone zone;
    std::vector<uint8_t> shortData = ZoneData(0, 1, 2, 3);
    // Twelve bytes hold the disabled word and the centre but no radius, so the load must fail.
    shortData.resize(12);
    EntityStream cut(shortData);
    EXPECT_FALSE(zone.LoadFromStream(nullptr, cut.cursor));
}

TEST(MissionZone, RimIsOutsideAndDistanceCountsOneUnderTheRoot) {
    MissionZone zone;
    EntityStream stream(ZoneData(0, 10, 20, 3));
    ASSERT_TRUE(zone.LoadFromStream(nullptr, stream.cursor));
    auto* area = QueryInterface<ZoneInterface>(static_cast<MissionEntity*>(&zone));
    ASSERT_NE(area, nullptr);
    EXPECT_FALSE(area->Contains(Vec4(13, 50, 20, 1))) << "strict: the rim is outside";
    EXPECT_TRUE(area->Contains(Vec4(12.9f, -50, 20, 1))) << "height is not tested";
    // The distance is sqrt(dx² + dz² + 1) - radius, so it is not zero on the rim: 3² + 1 gives
    // sqrt(10) - 3, about 0.16, and the centre gives 1 - 3 = -2. A point 2.9 out is contained and
    // still has a small positive distance, so the sign cannot stand in for Contains.
    EXPECT_FLOAT_EQ(area->SignedDistance(Vec4(13, 0, 20, 1)), std::sqrt(10.0f) - 3.0f);
    EXPECT_FLOAT_EQ(area->SignedDistance(Vec4(10, 0, 20, 1)), 1.0f - 3.0f);

    auto* positioned = QueryInterface<PositionedObject>(static_cast<MissionEntity*>(&zone));
    ASSERT_NE(positioned, nullptr);
    EXPECT_FLOAT_EQ(positioned->GetRadius(), 3.0f);
    EXPECT_FLOAT_EQ(positioned->GetWidth(), 6.0f);
    EXPECT_FLOAT_EQ(positioned->GetLength(), 6.0f);
    EXPECT_FLOAT_EQ(positioned->GetHeight(), 6.0f);
    EXPECT_FLOAT_EQ(positioned->GetHeading(), 0.0f);
    EXPECT_EQ(positioned->GetVehicle(), nullptr);
    Vec4 at;
    QueryInterface<AiObjectInterface>(static_cast<MissionEntity*>(&zone))->GetPosition(&at);
    EXPECT_EQ(ZoneParts(at), (std::vector<float>{10, 0, 20, 1}));
    for (int32_t kind : {1, 2, 7, 11, 15, 16, 17, 18}) EXPECT_EQ(zone.GetInterface(kind), nullptr) << kind;
}

TEST(MissionZone, DisabledContainsNothingAtDistanceZero) {
    MissionZone zone;
    // The word is 7 to show that a value other than 1 disables too. A distance of 0 then says
    // nothing about position, as the points 0 and 100 away both get it.
    EntityStream stream(ZoneData(7, 0, 0, 5));
    ASSERT_TRUE(zone.LoadFromStream(nullptr, stream.cursor));
    EXPECT_FALSE(zone.Contains(Vec4(0, 0, 0, 1)));
    EXPECT_EQ(zone.SignedDistance(Vec4(0, 0, 0, 1)), 0.0f);
    EXPECT_EQ(zone.SignedDistance(Vec4(100, 0, 0, 1)), 0.0f);
}

TEST(MissionZone, AnAttachActorCarriesTheCentre) {
    PlacedEntity carrier;
    carrier.matrix.SetRow(0, Vec4(0, 0, -1, 0));
    carrier.matrix.SetRow(2, Vec4(1, 0, 0, 0));
    carrier.matrix.SetRow(3, Vec4(100, 5, 200, 1));
    carrier.heading = 1.5f;
    carrier.velocity = Vec4(3, 0, 4, 0);
    Actor actor(&carrier);
    MissionZone zone;
    EntityStream stream(ZoneData(0, 2, 0, 1));
    ASSERT_TRUE(zone.InitAttached(nullptr, stream.cursor, &actor, 0.0f));
    Vec4 at;
    zone.GetPosition(&at);
    // The stored centre (2, 0) goes through the carrier's matrix: 2 times row 0 is (0, 0, -2), and
    // adding row 3 gives (100, 5, 198).
    EXPECT_EQ(ZoneParts(at), (std::vector<float>{100, 5, 198, 1}));
    EXPECT_TRUE(zone.Contains(Vec4(100, 0, 198.5f, 1)));
    EXPECT_FLOAT_EQ(zone.GetHeading(), 1.5f);
    Vec4 v;
    zone.GetVelocity(&v);
    EXPECT_EQ(ZoneParts(v), (std::vector<float>{3, 0, 4, 0}));
}

TEST(MissionZone, AnAttachmentCycleEndsAtTheZoneAskedTwice) {
    // Two zones carried by each other's actors, as hostile mission data can say.
    MissionZone a, b;
    Actor actorA(&a), actorB(&b);
    EntityStream sa(ZoneData(0, 1, 0, 1)), sb(ZoneData(0, 0, 2, 1));
    // Asking a for its position asks b for a matrix, and b in turn asks a. Unless the second visit
    // to a zone ends the chain, the calls would recurse until the stack ran out.
    ASSERT_TRUE(a.InitAttached(nullptr, sa.cursor, &actorB, 0.0f));
    ASSERT_TRUE(b.InitAttached(nullptr, sb.cursor, &actorA, 0.0f));
    Vec4 at;
    a.GetPosition(&at);
    EXPECT_EQ(ZoneParts(at), (std::vector<float>{1, 0, 0, 1})) << "b's matrix is the identity when it meets a again";
    EXPECT_EQ(a.GetHeading(), 0.0f);
    EXPECT_TRUE(b.Contains(Vec4(0, 0, 2, 1)));
    Mat44 m;
    b.GetMatrix(&m);
    EXPECT_EQ(ZoneParts(m.Row(3)), (std::vector<float>{0, 0, 0, 1}));
}

TEST(MissionMarker, ReadsTwoPointsAValueAndTheFlagsLowByte) {
    MissionMarker marker;
    // Each point is stored as three floats and gets w = 1 on reading. The value word follows, then
    // a flags word of which the low byte is kept, so 0x1234 comes back as 0x34.
    EntityStream stream(Words().Fs({1, 2, 3, 4, 5, 6}).U(77).U(0x1234).bytes);
    ASSERT_TRUE(marker.LoadFromStream(nullptr, stream.cursor));
    Vec4 p;
    QueryInterface<AiObjectInterface>(static_cast<MissionEntity*>(&marker))->GetPosition(&p);
    EXPECT_EQ(ZoneParts(p), (std::vector<float>{1, 2, 3, 1}));
    marker.GetSecondPoint(&p);
    EXPECT_EQ(ZoneParts(p), (std::vector<float>{4, 5, 6, 1}));
    EXPECT_EQ(marker.GetValue(), 77u);
    EXPECT_EQ(marker.GetFlag(), 0x34);
    EXPECT_FLOAT_EQ(marker.GetRadius(), 3.0f);
    EXPECT_EQ(marker.GetInterface(10), nullptr);
}

// A prop switch at a point, loaded from the stream and given its type.
class PropSwitchTest : public testing::Test {
protected:
    PropSwitchTest() { ServiceTable::Set(ServiceId::PointFlagSet, &points); }
    // Switches made in a test body are destroyed before this runs, so one that is still active can
    // take its point out of the set as it goes.
    ~PropSwitchTest() override { ServiceTable::Clear(ServiceId::PointFlagSet); }
    std::unique_ptr<AnimatedPropSwitch> Switch(float x, float y, float z, int32_t type) {
        auto prop = std::make_unique<AnimatedPropSwitch>();
        EntityStream stream(Words().Fs({x, y, z}).bytes);
        EXPECT_TRUE(prop->LoadFromStream(nullptr, stream.cursor));
        prop->SetType(type);
        return prop;
    }
    PointFlagSet points;
};

TEST_F(PropSwitchTest, TheNearestObjectIsSwitchedAndDestructionLeavesItsBitSet) {
    using citykit::kDoorOnce;
    // Instances 0 and 2 lie equally far from the switch; 1 is farther; 3 is beyond 30.
    PropWorld world({AnimatedAt(3, 0, 0, kDoorOnce), AnimatedAt(0, 0, 5, kDoorOnce), AnimatedAt(-3, 0, 0, kDoorOnce),
                     AnimatedAt(40, 0, 0, kDoorOnce)});
    ASSERT_NE(world.sector, nullptr);
    auto prop = Switch(0, 0, 0, 2);
    ASSERT_TRUE(prop->Search());
    EXPECT_EQ(prop->index, 0) << "the first of equal distances";
    EXPECT_EQ(prop->owner, world.sector);
    EXPECT_EQ(prop->found, world.Record(0));

    world.sector->hidden.set(0);
    prop->Activate();
    EXPECT_FALSE(world.sector->Hidden(0));
    // IsOn follows the hidden bit and not the activation: it is false while the object shows after
    // Activate, and true once Deactivate has hidden it.
    EXPECT_FALSE(prop->IsOn());
    EXPECT_TRUE(points.IsFlagged(Vec4(0, 0, 0, 1))) << "type 2 adds its point flagged";
    prop->Deactivate();
    EXPECT_TRUE(world.sector->Hidden(0));
    EXPECT_TRUE(prop->IsOn());
    EXPECT_EQ(points.Count(), 0u);
    EXPECT_EQ(prop->GetTarget(), reinterpret_cast<uintptr_t>(world.sector));

    prop->Activate();
    EXPECT_FALSE(world.sector->Hidden(0));
    prop.reset();
    EXPECT_TRUE(world.sector->Hidden(0)) << "destruction deactivates";
    EXPECT_FALSE(world.sector->Hidden(2));
}

TEST_F(PropSwitchTest, NothingWithinReachStillHandlesThePoint) {
    PropWorld world({AnimatedAt(40, 0, 0, citykit::kDoorOnce)});
    // The only object is 40 away, past the reach of 30, but the point is handled by type alone: 0
    // adds none, 1 adds a plain one and 2 a flagged one. Deactivate takes it out again before the
    // next type.
    for (int32_t type : {0, 1, 2}) {
        auto prop = Switch(0, 0, 0, type);
        prop->Activate();
        EXPECT_EQ(prop->index, AnimatedPropSwitch::kNotFound);
        EXPECT_FALSE(prop->IsOn());
        EXPECT_EQ(prop->GetTarget(), 0u);
        EXPECT_EQ(points.Count(), type == 0 ? 0u : 1u) << type;
        EXPECT_EQ(points.IsFlagged(Vec4(0, 0, 0, 1)), type == 2) << type;
        prop->Deactivate();
        EXPECT_EQ(points.Count(), 0u);
    }
    EXPECT_FALSE(world.sector->Hidden(0));

    // Without the managers nothing is found either.
    ServiceTable::Clear(ServiceId::AnimatedObjectManager);
    auto prop = Switch(40, 0, 0, 0);
    // The switch stands right on the object, so the missing manager alone makes this search fail.
    // The same switch succeeds below, so a failed search does not stick.
    EXPECT_FALSE(prop->Search());
    ServiceTable::Set(ServiceId::AnimatedObjectManager, &world.objects);
    EXPECT_TRUE(prop->Search());
}

TEST_F(PropSwitchTest, AnimationOperationsActOnlyInsideTheRanges) {
    using citykit::kSlideOnce;
    citykit::InstanceRanges ranges;
    ranges.w[0] = 1;  // first range [1, 2): instance 0 is outside every range
    ranges.w[1] = 2;
    ranges.w[2] = 2;
    ranges.w[3] = 2;
    ranges.w[4] = 2;
    PropWorld world({AnimatedAt(2, 0, 0, kSlideOnce), AnimatedAt(25, 0, 0, kSlideOnce)}, ranges);
    ASSERT_NE(world.sector, nullptr);
    ASSERT_FALSE(world.sector->InRanges(0));
    ASSERT_TRUE(world.sector->InRanges(1));

    // Instance 0 is nearest but outside the ranges: never a candidate.
    auto outside = Switch(-10, 0, 0, 0);
    // From x = -10, instance 0 is 12 away but outside the ranges, and instance 1 is 35 away, past
    // the reach of 30. A switch at x = 0 would find instance 1 at 25 instead.
    EXPECT_FALSE(outside->Search());
    outside->Play(1.0f, 0, -1);
    EXPECT_FALSE(world.sector->Animated(0));
    EXPECT_FALSE(outside->IsAnimating());
    EXPECT_EQ(outside->Progress(), 0.0f);

    auto inside = Switch(25, 0, 0, 0);
    inside->Play(1.0f, 0, -1);
    EXPECT_TRUE(world.sector->Animated(1));
    EXPECT_TRUE(inside->IsAnimating());
    world.Steps(2);
    EXPECT_GT(inside->Progress(), 0.0f);
    inside->Stop();
    EXPECT_FALSE(world.sector->Animated(1));
    EXPECT_FALSE(inside->IsAnimating());
}

}  // namespace
