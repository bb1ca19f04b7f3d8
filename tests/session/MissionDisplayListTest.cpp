/*
 * Checks two small fixed-size containers. The display list takes objects by pointer and passes
 * them on two ways: DrawAll calls their Draw, which writes to a log shared by the test, and
 * AddRadarBlips hands positions and headings to a radar that records them. The point set is
 * queried directly with coordinates near and far from a stored point. Both are filled one past
 * their capacity to show that the extra entry is refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/MissionDisplayList.h"
#include "session/PointFlagSet.h"
#include "vehicles/VehicleInterfaces.h"

namespace {
using Lines = std::vector<std::string>;

// The heading is non-zero so that a blip that took it can be told from one left at 0.
class DisplayKitOwner : public AiPositionedObject {
public:
    void GetPosition(Vec4* out) override { *out = Vec4(); }
    void GetMatrix(Mat44* out) override { *out = Mat44::Identity(); }
    float GetHeading() override { return 1.25f; }
};

// The log and the owner are borrowed and must outlive the object. The owner may be null, which
// leaves the list no heading to read.
class KitDisplayObject : public MissionDisplayObject {
public:
    KitDisplayObject(std::string name, Lines* log, AiPositionedObject* owner, Vec4 position)
        : name_(std::move(name)), log_(log), owner_(owner), position_(position) {}
    void GetPosition(Vec4* out) override { *out = position_; }
    void Draw(ViewFrameContext*) override { log_->push_back("draw " + name_); }
    AiPositionedObject* GetOwnerPositioned() override { return owner_; }

private:
    std::string name_;
    Lines* log_;
    AiPositionedObject* owner_;
    Vec4 position_;
};

class KitRadar : public RadarBlipTarget {
public:
    void AddBlip(const RadarBlip& blip) override { blips.push_back(blip); }
    std::vector<RadarBlip> blips;
};

TEST(MissionDisplayList, DrawsInOrderAndGivesHeadingsToBlipKindsThreeAndFourOnly) {
    Lines log;
    DisplayKitOwner owner;
    MissionDisplayList list;
    list.Init();
    KitDisplayObject k3("k3", &log, &owner, Vec4(1, 2, 3, 1)), k4("k4", &log, &owner, Vec4(4, 5, 6, 1)),
        k5("k5", &log, &owner, Vec4(7, 8, 9, 1)), k2("k2", &log, &owner, Vec4()), lone("lone", &log, nullptr, Vec4());
    list.Add(&k3, 3, 11);
    list.Add(&k4, 4, 12);
    list.Add(&k5, 5, 13);
    list.Add(&k2, 2, 14);
    list.Add(&lone, 4, 15);
    list.DrawAll(nullptr);
    EXPECT_EQ(log, (Lines{"draw k3", "draw k4", "draw k5", "draw k2", "draw lone"}));
    KitRadar radar;
    list.AddRadarBlips(&radar);
    ASSERT_EQ(radar.blips.size(), 5u);
    // k3 and k4 have an owner and kind 3 or 4, so they carry its 1.25. k5 and k2 stay at 0 despite
    // the owner because of their kinds, and lone stays at 0 because it is kind 4 without an owner.
    const float headings[] = {1.25f, 1.25f, 0.0f, 0.0f, 0.0f};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(radar.blips[i].flag, 11u + i);
        EXPECT_FLOAT_EQ(radar.blips[i].heading, headings[i]) << i;
    }
    EXPECT_EQ(radar.blips[1].kind, 4u);
    EXPECT_FLOAT_EQ(radar.blips[1].position.z, 6.0f);

    // Removing moves the later entries up; an unknown object changes nothing.
    list.Remove(&k4);
    KitDisplayObject stranger("x", &log, nullptr, Vec4());
    list.Remove(&stranger);
    ASSERT_EQ(list.Count(), 4u);
    EXPECT_EQ(list.ObjectAt(1), &k5);
}

TEST(MissionDisplayList, RefusesA33rdEntry) {
    Lines log;
    MissionDisplayList list;
    std::vector<KitDisplayObject> objects;
    // The list keeps the addresses it is given, so the vector must not reallocate while it grows.
    objects.reserve(33);
    for (int i = 0; i < 33; ++i) {
        objects.emplace_back("o" + std::to_string(i), &log, nullptr, Vec4());
        list.Add(&objects.back(), 5, 0);
    }
    EXPECT_EQ(list.Count(), 32u);
    list.DrawAll(nullptr);
    EXPECT_EQ(log.size(), 32u);
    EXPECT_EQ(log.back(), "draw o31");
}

TEST(PointFlagSet, MatchesPointsCloserThanATenthOnEachAxis) {
    struct Case {
        Vec4 asked;
        bool same;
    };
    const Vec4 p(10.0f, 2.0f, -30.0f, 1.0f);
    // An offset of 0.09 matches, even on two axes at once, while 0.1 on a single axis does not.
    // The third case also has a w of 0 against 1, so w takes no part.
    const Case cases[] = {
        {Vec4(10.0f, 2.0f, -30.0f, 1.0f), true},   {Vec4(10.09f, 2.0f, -30.0f, 1.0f), true},
        {Vec4(10.0f, 1.91f, -30.09f, 0.0f), true}, {Vec4(10.1f, 2.0f, -30.0f, 1.0f), false},
        {Vec4(10.0f, 2.0f, -29.9f, 1.0f), false},  {Vec4(10.0f, 2.2f, -30.0f, 1.0f), false},
    };
    for (const Case& c : cases) {
        PointFlagSet set;
        set.Add(p, 1);
        EXPECT_EQ(set.IsFlagged(c.asked), c.same) << c.asked.x << " " << c.asked.y << " " << c.asked.z;
        // Remove finds its point by the same tolerance as IsFlagged, so a near miss leaves the
        // entry in place.
        set.Remove(c.asked);
        EXPECT_EQ(set.Count(), c.same ? 0u : 1u);
    }
}

TEST(PointFlagSet, FlagsSetAndClearAndTheSixteenthAddOverflows) {
    PointFlagSet set;
    const Vec4 door(1.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_FALSE(set.IsFlagged(door));  // never added
    set.Add(door, 0);
    EXPECT_FALSE(set.IsFlagged(door));
    set.SetFlag(door, 1);
    EXPECT_TRUE(set.IsFlagged(door));
    set.SetFlag(Vec4(5.0f, 0.0f, 5.0f, 1.0f), 0);  // unknown point: nothing
    EXPECT_TRUE(set.IsFlagged(door));
    // Fourteen more points join the door and fill the set to 15. They lie 10 apart, so no two
    // match each other.
    for (int i = 1; i < 15; ++i) set.Add(Vec4(float(i) * 10.0f, 0.0f, 0.0f, 1.0f), 1);
    EXPECT_EQ(set.Count(), 15u);
    EXPECT_FALSE(set.Overflow());
    const Vec4 late(999.0f, 0.0f, 0.0f, 1.0f);
    set.Add(late, 1);
    EXPECT_TRUE(set.Overflow());
    EXPECT_EQ(set.Count(), 15u);
    EXPECT_FALSE(set.IsFlagged(late));
    // A freed node is reused.
    set.Remove(door);
    set.Add(late, 1);
    EXPECT_TRUE(set.IsFlagged(late));
    EXPECT_EQ(set.Count(), 15u);
}

}  // namespace
