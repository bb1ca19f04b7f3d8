// The ".acp" image: numbering across the two files, entry defaults in both modes, the raw-byte
// fixtures, the limits a bad image breaks, and the loader's file reads on the level's TaskList.
#include <gtest/gtest.h>

#include "ai/BehaviourState.h"
#include "ai/CBehaviourManager.h"
#include "ai/PersonalityFile.h"
#include "ai/PersonalityLoader.h"
#include "ai/kit/AcpWriter.h"
#include "ai/kit/BehaviourKit.h"
#include "platform/Debug.h"

namespace {

// Each personality gets one group with a single wander entry, so the files differ only in how many
// personalities and instances they hold.
std::vector<uint8_t> AcpFileWith(int personalities, uint32_t instances) {
    AcpWriter w(false);
    for (int i = 0; i < personalities; ++i) w.Personality(instances).Group().Entry(acp::kWander, 1.0f);
    return w.Bytes();
}

// Implicit lengths, from the documented tables: two personalities.
const uint8_t kImplicitAcpFixture[] = {
    0x02, 0x00, 0x00, 0x00,                          // count 2, implicit
    0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // 1 instance, 1 group
    0x01, 0x00, 0x00, 0x00,                          // 1 entry
    0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F,  // type 11, weight 1.0
    0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,  // 2 instances, 2 groups
    0x02, 0x00, 0x00, 0x00,                          // 2 entries
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40,  // type 0, weight 2.0
    0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0xA0, 0x40,  // arrive 3.0, slow 5.0
    0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F,  // type 6, weight 1.0
    0x00, 0x00, 0x10, 0x41,                          // parameter 9.0
    0x01, 0x00, 0x00, 0x00,                          // 1 entry
    0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F,  // type 4, weight 0.5
    0x00, 0x00, 0x80, 0x40, 0x01, 0x00, 0x00, 0x00,  // arrive distance squared 4.0, end signal 1
};

// Explicit size words: one personality of three instances.
const uint8_t kExplicitAcpFixture[] = {
    0x01, 0x00, 0x00, 0x80,                          // count 1, explicit
    0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // 3 instances, 1 group
    0x02, 0x00, 0x00, 0x00,                          // 2 entries
    0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // size 16, type 0
    0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40,  // weight 1.0, arrive 2.0
    0x10, 0x00, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x00,  // size 16, type 11
    0x00, 0x00, 0x80, 0x3F, 0x01, 0x00, 0x00, 0x00,  // weight 1.0, report-only 1
};

// Takes the bytes as a vector and supplies a fixed name, for the cases that only ask whether an
// image parses.
bool ParsesAcp(const std::vector<uint8_t>& bytes, AcpImage* image) {
    return ParseAcpImage(bytes.data(), bytes.size(), "test.acp", image);
}

}  // namespace

TEST(PersonalityFile, DefaultThenMissionNumbersAndIndexesThroughTheBase) {
    // Five defaults take numbers 0 to 4, and the three mission personalities follow at 5 to 7, so
    // the mission base is 5.
    BehaviourScene scene(AcpFileWith(5, 2), AcpFileWith(3, 2));
    EXPECT_EQ(scene.loader->Count(), 8);
    EXPECT_EQ(scene.loader->MissionBase(), 5);
    EXPECT_EQ(scene.manager->MissionBase(), 5);
    for (int n = 0; n < 8; ++n) EXPECT_EQ(scene.loader->Slot(n).count, 2) << n;
    struct Case {
        int32_t index;
        int32_t number;
    };
    // A plain index counts from the mission base, so 2 becomes 5 + 2 = 7. With the top bit set,
    // the remaining bits are the number itself, so 0x80000003 is default personality 3.
    const Case cases[] = {{0, 5}, {2, 7}, {int32_t(0x80000003u), 3}, {int32_t(0x80000001u), 1}};
    for (const Case& c : cases) {
        Character* ch = scene.world.Add(KitActor{});
        ASSERT_TRUE(scene.manager->AssociatePersonalityByIndex(ch, c.index, nullptr)) << c.index;
        EXPECT_EQ(scene.manager->FindRecord(ch)->personality, c.number) << c.index;
    }
    // Index 3 is past the mission's last personality (8 is empty), 27 and more name no slot.
    for (int32_t bad : {3, 27, 100, int32_t(0x80000000u | 40u)}) {
        Character* ch = scene.world.Add(KitActor{});
        EXPECT_FALSE(scene.manager->AssociatePersonalityByIndex(ch, bad, nullptr)) << bad;
    }
}

TEST(PersonalityFile, RawImplicitFixtureTakesDefaultsForTheWordsNotGiven) {
    AcpImage image;
    ASSERT_TRUE(ParseAcpImage(kImplicitAcpFixture, sizeof kImplicitAcpFixture, "implicit", &image));
    ASSERT_EQ(image.count, 2u);
    EXPECT_FALSE(image.explicitSizes);
    const AcpPersonality& p = image.personalities[1];
    EXPECT_EQ(p.instanceCount, 2u);
    ASSERT_EQ(p.groupCount, 2u);
    const AcpEntry& go = p.groups[0].entries[0];
    // The implicit form stores no size word; 16 bytes are the type, the weight and the two
    // parameters this type has in the file.
    EXPECT_EQ(go.Size(), 16u);
    EXPECT_FLOAT_EQ(go.Weight(), 2.0f);
    EXPECT_FLOAT_EQ(go.ParamF(0), 3.0f);
    EXPECT_FLOAT_EQ(go.ParamF(1), 5.0f);
    EXPECT_EQ(go.Word(2), 0u);
    const AcpEntry& attack = p.groups[0].entries[1];
    EXPECT_EQ(attack.Type(), 6u);
    EXPECT_FLOAT_EQ(attack.ParamF(0), 9.0f);
    // The file gives this entry just its first parameter, 9.0. The 1.5 and 1.0 are defaults filled
    // in by the parser, and the remaining words default to zero.
    EXPECT_FLOAT_EQ(attack.ParamF(3), 1.5f);
    EXPECT_FLOAT_EQ(attack.ParamF(4), 1.0f);
    for (int flag : {1, 2, 5, 6, 7, 8}) EXPECT_EQ(attack.Word(flag), 0u) << flag;
    const AcpEntry& path = p.groups[1].entries[0];
    EXPECT_FLOAT_EQ(path.ParamF(0), 4.0f);
    // The end signal comes from the file, while word 4 lies past the stored parameters and so
    // takes its default.
    EXPECT_EQ(path.Word(1), 1u);
    EXPECT_EQ(path.Word(4), 0u);

    // Built: slot timing 60/120/60/1/60, the path follower's all zero.
    BehaviourScene scene(std::vector<uint8_t>(std::begin(kImplicitAcpFixture), std::end(kImplicitAcpFixture)));
    // With a single file the numbering starts at 0, so slot 1 is the fixture's second personality
    // and states[0] the first of its two instances.
    BehaviourState* state = scene.loader->Slot(1).states[0];
    ASSERT_EQ(state->GroupCount(), 2);
    const BehaviourSlot& timed = state->Slot(0, 0);
    EXPECT_EQ(timed.interval, 60.0f);
    EXPECT_EQ(timed.elapsed, 120.0f);
    EXPECT_EQ(timed.maxInterval, 60.0f);
    EXPECT_EQ(timed.minInterval, 1.0f);
    EXPECT_EQ(timed.step, 60.0f);
    // The attack entry, second in group 0, is untimed just like the path entry in group 1.
    for (const BehaviourSlot* s : {&state->Slot(0, 1), &state->Slot(1, 0)}) {
        EXPECT_EQ(s->interval + s->elapsed + s->maxInterval + s->minInterval + s->step, 0.0f) << s->type;
    }
    EXPECT_NE(state->GoTo(), nullptr);
    EXPECT_NE(state->Attack(), nullptr);
    EXPECT_NE(state->PathFollow(), nullptr);
}

TEST(PersonalityFile, RawExplicitFixtureKeepsTheDefaultsPastTheSizeWord) {
    AcpImage image;
    ASSERT_TRUE(ParseAcpImage(kExplicitAcpFixture, sizeof kExplicitAcpFixture, "explicit", &image));
    ASSERT_TRUE(image.explicitSizes);
    // An explicit size counts its own word: 16 bytes are size, type, weight and one parameter.
    // Arrive is therefore read as 2.0, and the next parameter, not in the file, keeps its default
    // of 12.0.
    const AcpEntry& go = image.personalities[0].groups[0].entries[0];
    EXPECT_EQ(go.Size(), 16u);
    EXPECT_FLOAT_EQ(go.ParamF(0), 2.0f);
    EXPECT_FLOAT_EQ(go.ParamF(1), 12.0f);
    const AcpEntry& flee = image.personalities[0].groups[0].entries[1];
    EXPECT_EQ(flee.Type(), 11u);
    // This entry is read correctly only if the parser stepped exactly 16 bytes over the one before
    // it.
    EXPECT_EQ(flee.Word(0), 1u);
    BehaviourScene scene(std::vector<uint8_t>(std::begin(kExplicitAcpFixture), std::end(kExplicitAcpFixture)));
    EXPECT_EQ(scene.loader->Slot(0).count, 3);
}

TEST(PersonalityFile, TimingOfEveryTypeAndUntimedTypes) {
    struct Case {
        uint32_t type;
        bool untimed;
    };
    // Types 1 and 10 are left out because an image that uses them is refused, as the limits test
    // below checks.
    const Case cases[] = {{0, false}, {2, false}, {3, false}, {4, true},  {5, true},  {6, true},
                          {7, false}, {8, false}, {9, true},  {11, false}};
    for (const Case& c : cases) {
        BehaviourScene scene(OneBehaviourImage(c.type));
        BehaviourState* state = scene.loader->Slot(1).states[0];
        ASSERT_EQ(state->SlotCount(0), 1) << c.type;
        EXPECT_EQ(state->Slot(0, 0).interval, c.untimed ? 0.0f : 60.0f) << c.type;
        // The elapsed time of a timed slot starts at twice its interval, 120 against 60; an
        // untimed slot has zero in both.
        EXPECT_EQ(state->Slot(0, 0).elapsed, c.untimed ? 0.0f : 120.0f) << c.type;
    }
}

TEST(PersonalityFile, ZeroInstancesNeverLendAndAnEmptyGroupIsSkipped) {
    // Personalities 0 and 1 have no instances, one with an empty group and one with a real entry.
    // Personality 2 has two instances and an empty group ahead of its wander group.
    AcpWriter w;
    w.Personality(0).Group();
    w.Personality(0).Group().Entry(acp::kWander, 1.0f);
    w.Personality(2).Group().EntryCountOverride(0);
    w.Group().Entry(acp::kWander, 1.0f);
    BehaviourScene scene(w.Bytes());
    Character* c = scene.world.Add(KitActor{});
    // The log is cleared first so that the message found below must come from the failed call.
    platform::headless::ClearDebugLog();
    EXPECT_FALSE(scene.manager->AssociatePersonality(c, 1, nullptr));
    EXPECT_NE(platform::headless::DebugLog().find("NO MORE PERSONALITIES LEFT"), std::string::npos);
    // The refusal leaves the character unassociated, so the same character can still take
    // personality 2.
    ASSERT_TRUE(scene.manager->AssociatePersonality(c, 2, nullptr));
    scene.Run(1);
    // The empty first group falls through to the wanderer.
    EXPECT_EQ(scene.world.Count("MoveStep", c), 1);
}

TEST(PersonalityFile, ImagesBreakingALimitAreRefusedWholeWithAMessage) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Builds an image of equal personalities from four counts, so a case can push one count over
    // its limit and keep the others at 1. The writer adds each group and entry to what was opened
    // last, which fixes the order of the nested loops.
    auto tooMany = [](uint32_t personalities, uint32_t instances, uint32_t groups, uint32_t entries) {
        AcpWriter w(true);
        for (uint32_t p = 0; p < personalities; ++p) {
            w.Personality(instances);
            for (uint32_t g = 0; g < groups; ++g) {
                w.Group();
                for (uint32_t e = 0; e < entries; ++e) w.Entry(acp::kWander, 1.0f);
            }
        }
        return w.Bytes();
    };
    // Each image has one thing wrong with it. In "past the end", for example, an implicit go-to
    // entry supplies one of the two parameters its type requires, so reading it would run beyond
    // the data.
    std::vector<Case> cases = {
        {"33 personalities", tooMany(33, 1, 1, 1)},
        {"5 groups", tooMany(1, 1, 5, 1)},
        {"5 entries", tooMany(1, 1, 1, 5)},
        {"33 instances", tooMany(1, 33, 1, 1)},
        {"size under 8", AcpWriter(true).Entry(acp::kWander, 1.0f, {}, 7).Bytes()},
        {"size over the record", AcpWriter(true).Entry(acp::kGoTo, 1.0f, {0, 0, 0, 0}, 28).Bytes()},
        {"type 1", AcpWriter(true).Entry(1, 1.0f).Bytes()},
        {"type 10", AcpWriter(true).Entry(10, 1.0f).Bytes()},
        {"type 12", AcpWriter(false).Entry(12, 1.0f).Bytes()},
        {"nan weight", AcpWriter(false).Entry(acp::kWander, std::nanf("")).Bytes()},
        {"infinite radius",
         AcpWriter(false).Entry(acp::kGoTo, 1.0f, {AcpWriter::F(INFINITY), AcpWriter::F(2.0f)}).Bytes()},
        {"past the end", AcpWriter(false).Entry(acp::kGoTo, 1.0f, {AcpWriter::F(1.0f)}).Bytes()},
        {"count past the data", AcpWriter(false).CountOverride(2).Personality(1).Group().Entry(3, 1.0f).Bytes()},
    };
    // Four waypoint entries in the first group and one in the second keep both groups within the
    // limit of four entries, so the image can be refused only for its total of five waypoints.
    AcpWriter fiveWaypoints;
    fiveWaypoints.Personality(1);
    for (int g = 0; g < 2; ++g) {
        fiveWaypoints.Group();
        for (int e = 0; e < (g == 0 ? 4 : 1); ++e) fiveWaypoints.Entry(acp::kWaypoint, 1.0f);
    }
    cases.push_back({"5 waypoint entries", fiveWaypoints.Bytes()});
    for (const Case& c : cases) {
        AcpImage image;
        // Cleared for each case, or the message of an earlier refusal would satisfy the search
        // below.
        platform::headless::ClearDebugLog();
        EXPECT_FALSE(ParsesAcp(c.bytes, &image)) << c.name;
        EXPECT_NE(platform::headless::DebugLog().find("refused"), std::string::npos) << c.name;
        // The same bytes go through the loader too: a refused image must add no personality at
        // all, not even the ones before the bad entry.
        BehaviourScene scene(c.bytes);
        EXPECT_EQ(scene.loader->Count(), 0) << c.name;
    }
    // Limits met exactly load.
    AcpImage image;
    // The accepted maxima are 32 personalities, 32 instances, 4 groups, 4 entries to a group and
    // 10 parameters for a follow-path entry.
    EXPECT_TRUE(ParsesAcp(tooMany(32, 0, 1, 1), &image));
    EXPECT_TRUE(ParsesAcp(tooMany(1, 32, 4, 4), &image));
    EXPECT_TRUE(ParsesAcp(AcpWriter(true).Entry(acp::kFollowPath, 1.0f, std::vector<uint32_t>(10, 0)).Bytes(), &image));
}

TEST(PersonalityFile, MissionPersonalitiesPastSlot31AreRefused) {
    // Two of the three mission personalities would still fit, as 30 + 2 = 32, but the file is
    // refused whole. The count therefore stays at 30, not 32, and the mission base still marks the
    // end of the defaults.
    BehaviourScene scene(AcpFileWith(30, 1), AcpFileWith(3, 1));
    EXPECT_EQ(scene.loader->Count(), 30);
    EXPECT_EQ(scene.loader->MissionBase(), 30);
}
