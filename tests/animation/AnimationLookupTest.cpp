/*
 * Checks how the animation lookup turns its text form into entries and how it finds them again.
 * The rules for fallback, flags and limits are tried on texts composed with a writer, parsed
 * straight from memory and queried by condition, drive, carry, action and gender. Where line ends
 * decide the outcome the text is spelled out by hand instead. A small fixture turns a missing
 * entry into a marker value, so hits and misses are compared alike. The last test goes through the
 * file services and loads from a folder.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "animation/AnimationLookup.h"
#include "animation/kit/TextWriters.h"
#include "core/Factory.h"
#include "core/kit/FileServices.h"
#include "platform/Debug.h"

namespace {

using L = AnimationLookup;
constexpr uint32_t kLookupIdle = 2, kLookupWalk = 4, kLookupRun = 6, kGunPose = 131, kLookupShoot = 139;
// Parts of the lookup key, numbered as the keyword tables of AnimationLookup number their names;
// carry 6 is the one the text calls eACarry_Rifle.
constexpr uint32_t kStand = 1, kLookupCrouch = 3, kDefaultCarry = 1, kRifle = 6, kOnFoot = 0, kSedan = 1;

class AnimationLookupTest : public ::testing::Test {
protected:
    void Parse(const std::string& text) { lookup.Parse(text.data(), text.size()); }
    // The name found, "" for none.
    std::string Name(int kind, uint32_t condition, uint32_t drive, uint32_t carry, uint32_t action, uint32_t gender) {
        const AnimLookupEntry* e = lookup.Find(kind, condition, drive, carry, action, gender);
        return e != nullptr ? e->name : "";
    }
    uint32_t Flags(int kind, uint32_t action) {
        const AnimLookupEntry* e = lookup.Find(kind, kStand, kOnFoot, kDefaultCarry, action, 0);
        return e != nullptr ? e->flags : 0xFFFFFFFFu;
    }
    L lookup;
};

TEST_F(AnimationLookupTest, FallbackRelaxesGenderThenCarryThenConditionAndBlockStopsIt) {
    animkit::LookupWriter w;
    w.Skeleton("male").Carry("eACarry_Default").Entry("eAct_Walk", "M_WALK").Entry("eAct_Shoot", "M_SHOOT");
    w.Condition("eACond_Crouch").Carry("eACarry_Default").Entry("eAct_Shoot", "M_CROUCH_SHOOT");
    // BLOCK is written like a clip name, for the crouching rifle alone. The crouching default
    // carry has no walk of its own and so still falls back to the standing M_WALK.
    w.Carry("eACarry_Rifle").Entry("eAct_Walk", "BLOCK");
    w.Skeleton("female").Condition("eACond_Default").Carry("eACarry_Default").Entry("eAct_Run", "F_RUN");
    w.EndFile();
    Parse(w.Text());
    EXPECT_EQ(Name(L::kNormal, kStand, kOnFoot, kDefaultCarry, kLookupWalk, 1), "M_WALK");  // female -> male
    EXPECT_EQ(Name(L::kNormal, kStand, kOnFoot, kDefaultCarry, kLookupRun, 1), "F_RUN");
    EXPECT_EQ(Name(L::kNormal, kStand, kOnFoot, kDefaultCarry, kLookupRun, 0), "");
    // A crouching rifle: the default carry of the crouch before the default condition.
    EXPECT_EQ(Name(L::kNormal, kLookupCrouch, kOnFoot, kRifle, kLookupShoot, 0), "M_CROUCH_SHOOT");
    // Both gender and carry are relaxed here: there is no female shoot entry and none for the
    // standing rifle, which leaves the male entry with the default carry.
    EXPECT_EQ(Name(L::kNormal, kStand, kOnFoot, kRifle, kLookupShoot, 1), "M_SHOOT");
    // "BLOCK" for (crouch, rifle) stops the fallback though a default entry exists.
    EXPECT_EQ(lookup.Find(L::kNormal, kLookupCrouch, kOnFoot, kRifle, kLookupWalk, 0), nullptr);
    EXPECT_EQ(Name(L::kNormal, kLookupCrouch, kOnFoot, kDefaultCarry, kLookupWalk, 0), "M_WALK");
    // Drive and action are never relaxed; other kinds have their own tables.
    EXPECT_EQ(Name(L::kNormal, kStand, kSedan, kDefaultCarry, kLookupWalk, 0), "");
    EXPECT_EQ(Name(L::kNormal, kStand, kOnFoot, kDefaultCarry, kLookupIdle, 0), "");
    EXPECT_EQ(Name(L::kOverlay, kStand, kOnFoot, kDefaultCarry, kLookupWalk, 0), "");
    // 7 lies outside the four kinds and must give no entry.
    EXPECT_EQ(Name(7, kStand, kOnFoot, kDefaultCarry, kLookupWalk, 0), "");
}

TEST_F(AnimationLookupTest, FlagsChooseTheTableAndALaterDuplicateWins) {
    animkit::LookupWriter w;
    w.Drive("eADrive_Default", "eACarry_Default");
    w.Entry("eAct_Walk", "PLAIN");
    w.Entry("eAct_Run", "OVER", {"eAnimFlag_Repeat", "eAnimFlag_Overlay"});
    w.Entry("eAct_GunPose", "AIM", {"eAnimFlag_Aiming", "eAnimFlag_NoBlending"});
    w.Entry("eAct_Idle", "INPUT", {"eAnimFlag_Overlay", "eAnimFlag_InputDriven"});
    // The unknown word is skipped without losing the entry, and Reverse alone remains, 0x4. The
    // key equals that of PLAIN, so that entry is replaced and the table still counts one.
    w.Entry("eAct_Walk", "PLAIN2", {"not_a_flag", "eAnimFlag_Reverse"});
    Parse(w.Text());
    EXPECT_EQ(Flags(L::kNormal, kLookupWalk), 0x4u);
    EXPECT_EQ(Name(L::kNormal, kStand, kOnFoot, kDefaultCarry, kLookupWalk, 0), "PLAIN2");
    // Repeat 0x2 and Overlay 0x10 give 0x12. The overlay flag moves the entry to its own table, so
    // the normal one has no run.
    EXPECT_EQ(Flags(L::kOverlay, kLookupRun), 0x12u);
    EXPECT_EQ(Flags(L::kNormal, kLookupRun), 0xFFFFFFFFu);
    EXPECT_EQ(Flags(L::kAiming, kGunPose), 0x8040u);
    // Overlay 0x10 and InputDriven 0x80 make 0x90; with both set the input-driven table gets the
    // entry.
    EXPECT_EQ(Flags(L::kInputDriven, kLookupIdle), 0x90u);
    EXPECT_EQ((std::vector<int>{lookup.Count(0), lookup.Count(1), lookup.Count(2), lookup.Count(3)}),
              (std::vector<int>{1, 1, 1, 1}));
    // The flags follow the name at byte 68 of what a caller receives.
    const AnimLookupEntry* e = lookup.Find(L::kOverlay, kStand, kOnFoot, kDefaultCarry, kLookupRun, 0);
    ASSERT_NE(e, nullptr);
    uint32_t flags;
    std::memcpy(&flags, reinterpret_cast<const uint8_t*>(e->name) + 68, 4);
    EXPECT_EQ(flags, 0x12u);

    L plain;
    const std::string text = "CARRY eACarry_Default\neAct_Walk W\n\n";
    plain.Parse(text.data(), text.size());
    const AnimLookupEntry* d = plain.Find(L::kNormal, kStand, kOnFoot, kDefaultCarry, kLookupWalk, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->flags, 1u);  // no flag names: eAnimFlag_Default
}

TEST_F(AnimationLookupTest, LineEndsCommitEntries) {
    struct Case {
        const char* what;
        std::string text;
        uint32_t walkFlags;  // 0: no walk entry
        bool run;
    };
    const std::string head = "CARRY eACarry_Default\n";
    // In the first case a single LF leaves the entry open, so Repeat 0x2 and Reverse 0x4 add up to
    // 0x6. In the second, eAct_Run is swallowed as a word of the open walk entry and no run is
    // stored. With CR LF the walk is committed at the end of its own line; Repeat on the next line
    // comes too late and the walk keeps the default 1.
    const Case cases[] = {
        {"LF: flags run over lines, a blank line commits",
         head + "eAct_Walk W eAnimFlag_Repeat\neAnimFlag_Reverse\n\neAct_Run R\n\n", 0x6, true},
        {"LF: without a blank line the next action is only a token", head + "eAct_Walk W\neAct_Run R\n\n", 1, false},
        {"CR LF: every line end commits",
         "CARRY eACarry_Default\r\neAct_Walk W\r\neAnimFlag_Repeat\r\neAct_Run R\r\n", 1, true},
        {"ENDFILE commits and stops", head + "eAct_Walk W eAnimFlag_Repeat\nENDFILE\neAct_Run R\n\n", 0x2, false},
        {"no line end at the end: not committed", head + "eAct_Walk W", 0, false},
        {"a comment hides flags; its line end commits", head + "eAct_Walk W // eAnimFlag_Repeat\neAct_Run R\n\n", 1,
         true},
        {"0xFF ends a line", head + "eAct_Walk W eAnimFlag_Repeat\xFF\xFF", 0x2, false},
        {"a section keyword commits an open entry", head + "eAct_Walk W eAnimFlag_Repeat\nCONDITION eACond_Dead\n",
         0x2, false},
    };
    for (const Case& c : cases) {
        L l;
        l.Parse(c.text.data(), c.text.size());
        const AnimLookupEntry* walk = l.Find(L::kNormal, kStand, kOnFoot, kDefaultCarry, kLookupWalk, 0);
        // 0 is free to mean a missing entry, because an entry without flag names is stored with
        // the default 1.
        EXPECT_EQ(walk != nullptr ? walk->flags : 0u, c.walkFlags) << c.what;
        if (walk != nullptr) {
            EXPECT_STREQ(walk->name, "W") << c.what;
        }
        EXPECT_EQ(l.Find(L::kNormal, kStand, kOnFoot, kDefaultCarry, kLookupRun, 0) != nullptr, c.run) << c.what;
    }
    // A single slash inside a token is skipped.
    Parse(head + "eAct_Walk WA/LK\n\n");
    // Only the slash goes, and the letters on both sides join into one name. Two slashes would
    // begin a comment.
    EXPECT_EQ(Name(L::kNormal, kStand, kOnFoot, kDefaultCarry, kLookupWalk, 0), "WALK");
}

TEST_F(AnimationLookupTest, FullTablesAndLongNamesDropTheEntry) {
    animkit::LookupWriter w;
    w.Carry("eACarry_Default");
    // Actions 2 to 17 make 16 entries for a table of 15, so 2 to 16 are kept and 17 is dropped.
    for (int action = 2; action < 18; ++action) w.Entry(L::kActionNames[action], "AIM" + std::to_string(action), {"eAnimFlag_Aiming"});
    // A name may have 63 characters at most; one of 64 loses its whole entry and is not cut short.
    w.Entry("eAct_Walk", std::string(64, 'N')).Entry("eAct_Run", std::string(63, 'N'));
    platform::headless::ClearDebugLog();
    Parse(w.Text());
    EXPECT_EQ(lookup.Count(L::kAiming), 15);
    EXPECT_EQ(Name(L::kAiming, kStand, kOnFoot, kDefaultCarry, 16, 0), "AIM16");
    EXPECT_EQ(Name(L::kAiming, kStand, kOnFoot, kDefaultCarry, 17, 0), "");
    EXPECT_NE(platform::headless::DebugLog().find("full"), std::string::npos);
    EXPECT_EQ(Name(L::kNormal, kStand, kOnFoot, kDefaultCarry, kLookupWalk, 0), "");
    EXPECT_EQ(Name(L::kNormal, kStand, kOnFoot, kDefaultCarry, kLookupRun, 0), std::string(63, 'N'));
}

TEST(AnimationLookupNamesTest, KeywordTablesNumberTheirNames) {
    // A set drops repeats, so 245 counts different names. Positions near the end are checked as
    // well, because one name missing in the middle would shift the numbers after it.
    std::set<std::string> actions(std::begin(L::kActionNames), std::end(L::kActionNames));
    EXPECT_EQ(actions.size(), 245u);
    EXPECT_STREQ(L::kActionNames[0], "eAct_Invalid");
    EXPECT_STREQ(L::kActionNames[139], "eAct_Shoot");
    EXPECT_STREQ(L::kActionNames[193], "EAct_Mission_Animaions_Start");
    EXPECT_STREQ(L::kActionNames[218], "eAct_Male_IGCS_M01A_Idle_Cop_01");
    EXPECT_STREQ(L::kActionNames[221], "eAct_Male_IGCS_M07A_Int_Crv_01");
    EXPECT_STREQ(L::kActionNames[244], "eAct_Male_IGCS_M16A_Mid_Crv_01");
    EXPECT_STREQ(L::kConditionNames[9], "eACond_GettingOnToBoat");
    EXPECT_STREQ(L::kCarryNames[8], "eACarry_GLauncher");
    EXPECT_STREQ(L::kDriveNames[17], "eADrive_Passenger_Boat");
    // Shows the key's layout: the first part takes 12 bits from bit 0, the second 5 bits from bit
    // 12, and the others start at bits 17, 22 and 27. 0xFFF and 0x1F together fill the low 17
    // bits, 0x1FFFF.
    EXPECT_EQ(L::MakeKey(0xFFF, 0x1F, 0, 0, 0), 0x1FFFFu);
    EXPECT_EQ(L::MakeKey(0, 0, 1, 1, 1), (1u << 17) | (1u << 22) | (1u << 27));
}

class AnimationLookupFileTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        StartServices();
    }
};

TEST_F(AnimationLookupFileTest, LoadReadsTheLookupFile) {
    auto* lookup = CreateService<AnimationLookup>(ServiceId::AnimationLookup);
    ASSERT_NE(lookup, nullptr);
    // The lookup file has not been written yet, so the load must report failure.
    EXPECT_FALSE(lookup->Load());
    animkit::LookupWriter w;
    w.Carry("eACarry_Default").Entry("eAct_Walk", "WALK");
    folder.Write("ANIMS/ANIMATIONLOOKUP.TXT", w.Text(true));
    EXPECT_TRUE(lookup->Load());
    ASSERT_NE(lookup->Find(L::kNormal, kStand, kOnFoot, kDefaultCarry, kLookupWalk, 0), nullptr);
    // Loading again starts from empty tables.
    folder.Write("ANIMS/ANIMATIONLOOKUP.TXT", "ENDFILE");
    // A file with no entries is still a successful load; the count of 0 shows that the walk from
    // the first load is gone.
    EXPECT_TRUE(lookup->Load());
    EXPECT_EQ(lookup->Count(L::kNormal), 0);
    ServiceTable::Destroy(ServiceId::AnimationLookup);
}

}  // namespace
