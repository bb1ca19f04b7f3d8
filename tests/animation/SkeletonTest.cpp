/*
 * Checks that skeleton chunks and their text macros load correctly and that damaged ones are
 * refused whole. Raw or generated chunk bytes are wrapped in a HeldChunk and handed to a
 * SkeletonSet, whose skeletons are then queried and used to compose bone matrices. Macros are
 * tested both through the set, which finds them by skeleton name, and directly by parsing text or
 * loading a file. The file services and the temporary folder have to be up before the set is
 * created, and the set is destroyed before they go.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "animation/BlendMacroText.h"
#include "animation/SkeletonSet.h"
#include "core/Factory.h"
#include "core/kit/FileServices.h"
#include "platform/Debug.h"
#include "animation/kit/RawFixtures.h"
#include "tests/animation/AnimTestSupport.h"

namespace {

using animtest::Bytes;
using animtest::HeldChunk;
using animtest::MaxDifference;

using animkit::RawFiveBoneUpcb;

// Owns a SkeletonSet registered as a service for the length of one test. The set pointer is valid
// only between SetUp and TearDown, which destroys the service before the base class takes down
// what it was started on.
class SkeletonTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        StartServices();
        set = CreateService<SkeletonSet>(ServiceId::SkeletonSet);
        ASSERT_NE(set, nullptr);
    }
    void TearDown() override {
        ServiceTable::Destroy(ServiceId::SkeletonSet);
        FileServicesTest::TearDown();
    }
    // A failed assertion here returns from this helper only. The calling test runs on, so tests
    // assert Count() before using a skeleton pointer.
    void Load(HeldChunk& chunk) {
        ASSERT_TRUE(chunk.Opened());
        set->Load(chunk.File(), 0);
    }
    SkeletonSet* set = nullptr;
};

TEST_F(SkeletonTest, RawFiveBoneRecordLoadsWithHashesInverseBindsAndComposition) {
    HeldChunk chunk("UPCB", RawFiveBoneUpcb());
    Load(chunk);
    ASSERT_EQ(set->Count(), 1);
    const Skeleton* s = set->GetSkeleton(0);
    // 960 covers a 48-byte head, five bones of 176 bytes (880) and 32 bytes more. The chunk adds
    // its own 16-byte header in front.
    EXPECT_EQ(s->RecordSize(), 960u);
    EXPECT_EQ(chunk.File().GetChunkSize(0), 16u + 960u);
    EXPECT_STREQ(s->Name(), "RAW5");
    EXPECT_EQ(s->BoneCount(), 5);

    // Hashes are written into the chunk at bone offset 44.
    const char* names[] = {"Root", "Spine", "Head", "ArmL", "HandL"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s->FindBone(HashName(names[i])), uint32_t(i)) << names[i];
        // For HandL, i = 4, the hash sits at 16 + 48 + 704 + 44 = 812 in the chunk.
        EXPECT_EQ(LoadU32(chunk.Data() + 16 + 48 + 176 * i + 44), HashName(names[i])) << i;
    }
    // An unknown name gives this marker value, not an index, so callers have to compare before
    // using the result.
    EXPECT_EQ(s->FindBone(HashName("Tail")), 0xDEADDEAFu);

    EXPECT_FLOAT_EQ(s->RootHeight(), 1.0f);
    const Vec4 arm = s->BoneOffset(3);
    EXPECT_EQ((std::vector<float>{arm.x, arm.y, arm.z, arm.w}), (std::vector<float>{0.5f, 0, 0, 1}));
    // An index equal to the bone count is past the end and gives the origin with w = 1.
    const Vec4 past = s->BoneOffset(5);
    EXPECT_EQ((std::vector<float>{past.x, past.y, past.z, past.w}), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(s->Parent(4), 3);

    // Model-space bind pose: (0,1,0), (0,1.5,0), (0,1.75,0), (0.5,1,0), (0.9,1,0).
    Mat44 world[22];
    for (int i = 0; i < 5; ++i) world[i] = s->LocalBind(i);
    // Works in place: local matrices go in, model-space ones come out. Each parent has a lower
    // index than its child, so it is already composed when the child needs it. HandL gets 0.5 +
    // 0.4 = 0.9 along x from its parent ArmL.
    s->ComposeWorld(world);
    const float expected[5][3] = {{0, 1, 0}, {0, 1.5f, 0}, {0, 1.75f, 0}, {0.5f, 1, 0}, {0.9f, 1, 0}};
    for (int i = 0; i < 5; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(world[i].m[3][c], expected[i][c], 1e-6f) << i << " " << c;

    // The stored inverse binds of bones 1-4 are overwritten with the rigid inverses.
    for (int i = 1; i < 5; ++i) {
        Mat44 inverse;
        inverse.RigidInverse(world[i]);
        EXPECT_LT(MaxDifference(s->InverseBind(i), inverse), 1e-6f) << i;
    }

    // The bind pose skins to identity.
    Mat44 skin[22];
    for (int i = 0; i < 5; ++i) skin[i] = s->LocalBind(i);
    s->ComposeSkinning(skin);
    for (int i = 0; i < 5; ++i) EXPECT_LT(MaxDifference(skin[i], Mat44::Identity()), 1e-6f) << i;
}

TEST_F(SkeletonTest, RootInverseBindIsUsedAsStored) {
    // The root stands at height 1 and its stored inverse moves by -2, so skinning leaves 1 - 2 =
    // -1. The hand still comes out as identity because its inverse bind was rebuilt at load.
    HeldChunk chunk("UPCB", RawFiveBoneUpcb(-2.0f));
    Load(chunk);
    const Skeleton* s = set->GetSkeleton(0);
    Mat44 skin[22];
    for (int i = 0; i < 5; ++i) skin[i] = s->LocalBind(i);
    s->ComposeSkinning(skin);
    EXPECT_LT(MaxDifference(skin[0], Mat44::Translation(0, -1, 0)), 1e-6f);
    EXPECT_LT(MaxDifference(skin[4], Mat44::Identity()), 1e-6f);
}

TEST_F(SkeletonTest, TwentyTwoBonesSkinToIdentityInBindPose) {
    animkit::UpcbWriter w;
    w.Add(animkit::TwentyTwoBoneSkeleton("BIG"));
    HeldChunk chunk("UPCB", w.Build());
    Load(chunk);
    ASSERT_EQ(set->Count(), 1);
    const Skeleton* s = set->GetSkeleton(0);
    // 22 is the largest bone count that loads, as 23 is refused in BadChunksLoadNoSkeleton, so
    // arrays of 22 matrices fit every loaded skeleton.
    ASSERT_EQ(s->BoneCount(), 22);
    Mat44 skin[22];
    for (int i = 0; i < 22; ++i) skin[i] = s->LocalBind(i);
    s->ComposeSkinning(skin);
    for (int i = 0; i < 22; ++i) EXPECT_LT(MaxDifference(skin[i], Mat44::Identity()), 2e-6f) << i;
}

TEST_F(SkeletonTest, LookUpsFallBackToSkeletonZero) {
    animkit::UpcbWriter w;
    w.Add(animkit::FiveBoneSkeleton("A")).Add(animkit::FiveBoneSkeleton("B"));
    HeldChunk chunk("UPCB", w.Build());
    // The fallback to entry 0 needs a loaded set; before that even index 0 gives null.
    EXPECT_EQ(set->GetSkeleton(0), nullptr);
    EXPECT_EQ(set->GetMacro(0), nullptr);
    Load(chunk);
    ASSERT_EQ(set->Count(), 2);
    EXPECT_STREQ(set->GetSkeleton(1)->Name(), "B");
    EXPECT_EQ(set->GetSkeleton(7), set->GetSkeleton(0));
    EXPECT_EQ(set->GetSkeleton(-1), set->GetSkeleton(0));
    EXPECT_EQ(set->IndexOf(set->GetSkeleton(1)), 1);
    // Null maps to 0, which cannot be told apart from the first skeleton's index.
    EXPECT_EQ(set->IndexOf(nullptr), 0);
    EXPECT_EQ(set->GetMacro(9), set->GetMacro(0));
    EXPECT_NE(set->GetMacro(1), set->GetMacro(0));
    EXPECT_EQ(set->Tag(), MakeTag("UPCB"));
    set->Unload();
    EXPECT_EQ(set->Count(), 0);
}

TEST_F(SkeletonTest, BadChunksLoadNoSkeleton) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Builds a chunk of two skeletons, a sound "FIRST" and then the changed one. A count of 0
    // afterwards shows that one bad record refuses the whole chunk, not just itself. The change
    // may touch the writer as well as the skeleton, so it runs before Build.
    auto with = [](auto change) {
        animkit::UpcbWriter w;
        animkit::SkeletonDesc s = animkit::FiveBoneSkeleton("S");
        w.Add(animkit::FiveBoneSkeleton("FIRST"));
        change(w, s);
        w.Add(s);
        return w.Build();
    };
    Bytes cut = with([](animkit::UpcbWriter&, animkit::SkeletonDesc&) {});
    // One missing byte is enough: the second record then ends past the chunk.
    cut.pop_back();
    const Bytes good = RawFiveBoneUpcb();
    std::vector<Case> cases = {
        {"short header", Bytes(8, 0)},
        {"five records", with([](animkit::UpcbWriter& w, animkit::SkeletonDesc&) { w.countField = 5; })},
        {"no bones", with([](animkit::UpcbWriter&, animkit::SkeletonDesc& s) { s.boneCountField = 0; })},
        {"23 bones", with([](animkit::UpcbWriter&, animkit::SkeletonDesc& s) { s.boneCountField = 23; })},
        {"parent is the bone", with([](animkit::UpcbWriter&, animkit::SkeletonDesc& s) { s.bones[2].parent = 2; })},
        {"parent after the bone", with([](animkit::UpcbWriter&, animkit::SkeletonDesc& s) { s.bones[1].parent = 4; })},
        {"negative parent", with([](animkit::UpcbWriter&, animkit::SkeletonDesc& s) { s.bones[3].parent = -1; })},
        {"skeleton name unended", with([](animkit::UpcbWriter&, animkit::SkeletonDesc& s) { s.name = std::string(44, 'N'); })},
        {"bone name unended", with([](animkit::UpcbWriter&, animkit::SkeletonDesc& s) { s.bones[4].name = std::string(44, 'B'); })},
        {"record past the chunk", cut},
    };
    // The raw record with one stored bind value not finite: a bone's local bind (body offset
    // 112 + 176 i) or the root's inverse bind (176).
    auto poked = [&good](size_t offset, float value) {
        Bytes b = good;
        std::memcpy(b.data() + offset, &value, 4);
        return b;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Element 13 is row 3, column 1 of the matrix, the root's height, at byte 112 + 52 = 164.
    cases.push_back({"NaN in the root's local bind", poked(112 + 4 * 13, nan)});
    cases.push_back({"infinity in a hand's local bind", poked(112 + 176 * 4 + 4 * 0, -inf)});
    cases.push_back({"NaN in the root's inverse bind", poked(176 + 4 * 5, nan)});
    for (Case& c : cases) {
        // Cleared for each case so that the "UPCB" message found below belongs to this chunk and
        // not to an earlier one.
        platform::headless::ClearDebugLog();
        HeldChunk chunk("UPCB", c.bytes);
        Load(chunk);
        EXPECT_EQ(set->Count(), 0) << c.what;
        EXPECT_NE(platform::headless::DebugLog().find("UPCB"), std::string::npos) << c.what;
        // The chunk is left as it was: nothing is written into a refused chunk.
        EXPECT_EQ(Bytes(chunk.Data(), chunk.Data() + c.bytes.size()), c.bytes) << c.what;
    }
    // A good chunk after them loads.
    HeldChunk chunk("UPCB", good);
    Load(chunk);
    EXPECT_EQ(set->Count(), 1);
}

TEST_F(SkeletonTest, MacroNamesThatLeaveTheirFolderCountAsMissing) {
    struct Case {
        const char* name;
        bool valid;
    };
    const Case cases[] = {{"MALE", true},  {"..", false},   {"A\\B", false}, {"A/B", false},
                          {"C:X", false},  {"", false},     {"X..Y", false}};
    for (const Case& c : cases) {
        char path[SkeletonSet::kPathCapacity];
        EXPECT_EQ(SkeletonSet::MacroPath(c.name, path), c.valid) << c.name;
        if (c.valid) {
            EXPECT_STREQ(path, "ANIMS\\SKELETON_MACROS\\MALE.SKM");
        }
    }
    // A skeleton named "..\EVIL" would read ANIMS\EVIL.SKM: it is not read.
    folder.Write("ANIMS/EVIL.SKM", "IDLE_ANIM EVIL END");
    folder.Write("ANIMS/SKELETON_MACROS/GOOD.SKM", "IDLE_ANIM GOOD END");
    animkit::UpcbWriter w;
    w.Add(animkit::FiveBoneSkeleton("GOOD")).Add(animkit::FiveBoneSkeleton("..\\EVIL"));
    HeldChunk chunk("UPCB", w.Build());
    Load(chunk);
    ASSERT_EQ(set->Count(), 2);
    EXPECT_TRUE(set->GetMacro(0)->loaded);
    EXPECT_STREQ(set->GetMacro(0)->idle, "GOOD");
    // Only the macro is refused. The skeleton itself is loaded and counted, and its macro keeps
    // the empty defaults.
    EXPECT_FALSE(set->GetMacro(1)->loaded);
    EXPECT_STREQ(set->GetMacro(1)->idle, "");
}

TEST(SkeletonMacroTest, KeywordsSelectByPrefixAndTheLastMatchWins) {
    struct Case {
        const char* text;
        const char* idle;
        float minBase;
        const char* jogForwards;
        float maxVertical;
    };
    // A token matches the keywords it is a prefix of. "MIN" fits both MIN_BASE_BLEND_SPEED and
    // MIN_BLEND_FORWARDS_SPEED, and only the base speed is set. An unknown token such as "BOGUS"
    // is skipped alone, without taking the next token as its value, and "END" stops the parse
    // before "LATE".
    const Case cases[] = {
        {"IDLE I", "I", -1.0f, "", -1.0f},
        {"MIN 2.5", "", 2.5f, "", -1.0f},
        {"JOG_F J", "", -1.0f, "J", -1.0f},
        {"MAX_VERTICAL_BLEND 0.7", "", -1.0f, "", 0.7f},
        {"BOGUS IDLE_ANIM I2", "I2", -1.0f, "", -1.0f},
        {"MAGIC IDLE_ANIM I3 END IDLE_ANIM LATE", "I3", -1.0f, "", -1.0f},
        {"IDLE_ANIM A\nMIN_BASE_BLEND_SPEED 1.5", "A", 1.5f, "", -1.0f},  // no "END": to the end
    };
    for (const Case& c : cases) {
        SkeletonMacro m;
        m.Parse(c.text, uint32_t(std::strlen(c.text)));
        EXPECT_TRUE(m.loaded) << c.text;
        EXPECT_STREQ(m.idle, c.idle) << c.text;
        EXPECT_FLOAT_EQ(m.minBaseBlendSpeed, c.minBase) << c.text;
        EXPECT_STREQ(m.movement[SkeletonMacro::kJogForwards], c.jogForwards) << c.text;
        EXPECT_FLOAT_EQ(m.maxVerticalBlend, c.maxVertical) << c.text;
        // -1 marks a speed that the text did not set.
        EXPECT_FLOAT_EQ(m.minBlendForwardsSpeed, -1.0f) << c.text;
    }
    // A token longer than 127 characters is split; the name takes the first 127.
    const std::string text = "IDLE_ANIM " + std::string(200, 'A') + " FAST_LEFT_ANIM L";
    SkeletonMacro m;
    // The other 73 letters form the next token, which matches no keyword and is skipped, so
    // FAST_LEFT_ANIM is still read.
    m.Parse(text.data(), uint32_t(text.size()));
    EXPECT_EQ(std::string(m.idle), std::string(127, 'A'));
    EXPECT_STREQ(m.movement[SkeletonMacro::kFastLeft], "L");
}

// Needs files but no SkeletonSet, as the macros are loaded by path.
class SkeletonMacroFileTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        StartServices();
    }
};

TEST_F(SkeletonMacroFileTest, MissingFileLeavesDefaultsAndNotLoaded) {
    folder.Write("ANIMS/SKELETON_MACROS/M.SKM", "IDLE_ANIM STAND\r\nSLOW_FORWARDS_ANIM WALK\r\nMIN_BLEND_FORWARDS_SPEED 0.25\r\nEND\r\n");
    SkeletonMacro m;
    m.Load("ANIMS\\SKELETON_MACROS\\M.SKM");
    EXPECT_TRUE(m.loaded);
    EXPECT_STREQ(m.idle, "STAND");
    EXPECT_STREQ(m.movement[SkeletonMacro::kSlowForwards], "WALK");
    EXPECT_FLOAT_EQ(m.minBlendForwardsSpeed, 0.25f);

    // Loading into a used macro clears the movement names and speeds before the file is looked
    // for, so a missing file does not leave the old ones behind.
    m.Load("ANIMS\\SKELETON_MACROS\\NONE.SKM");
    EXPECT_FALSE(m.loaded);
    EXPECT_STREQ(m.movement[SkeletonMacro::kSlowForwards], "");
    EXPECT_FLOAT_EQ(m.minBlendForwardsSpeed, -1.0f);
    EXPECT_FLOAT_EQ(m.maxBaseBlendSpeed, -1.0f);
    EXPECT_STREQ(m.idle, "STAND");  // the idle name is not reset

    SkeletonMacro fresh;
    fresh.Load("ANIMS\\SKELETON_MACROS\\NONE.SKM");
    EXPECT_STREQ(fresh.idle, "");
}

}  // namespace
