/*
 * Checks how an animation bank becomes registered instances, and that a damaged bank yields none.
 * A test describes or spells out a bank, writes it as the level's file and starts the animation
 * system, which loads it into the registry; the results are then looked up by name hash. Because
 * the file is read at the start, it must be written first, and a test that tries several files
 * stops the system in between. Key times count 256 to one unit of length.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AnimFixture.h"
#include "animation/AnimBank.h"
#include "animation/AnimInstance.h"
#include "animation/KeyframeDecode.h"
#include "animation/PoseSampling.h"
#include "core/MemoryPools.h"
#include "platform/Debug.h"
#include "world/LevelServiceFaces.h"

using animkit::Ab3BankDesc;
using animkit::Ab3RecordDesc;
using animkit::Ab3TrackDesc;
using animkit::StillTrack;
using animkit::TurningClip;

namespace {
// Tracks are named T0, T1 and so on, which lets a test see which one was taken as root. Each ends
// at key time 256, so the record has length 1.
Ab3RecordDesc Record(const std::string& name, uint32_t flags, int tracks) {
    Ab3RecordDesc r;
    r.name = name;
    r.flags = flags;
    for (int t = 0; t < tracks; ++t)
        r.tracks.push_back(StillTrack("T" + std::to_string(t), Quat::Identity(), Vec4(0, 0, 0, 1), 256));
    return r;
}
}  // namespace

class AnimBankTest : public AnimSystemTest {};

TEST_F(AnimBankTest, TheRawTwoRecordBankLoadsAsItsTablesSay) {
    const animkit::Bytes bytes = animkit::TwoRecordBankBytes();
    // Checked first, so that a changed fixture shows up here and not as odd field values further
    // down.
    ASSERT_EQ(bytes.size(), 204u);
    WriteBank(bytes);
    StartSystem();
    ASSERT_EQ(registry->Count(), 2);

    const AnimInstance* anim = registry->Find(HashName("ANIM"));
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->flags, 0u);
    EXPECT_EQ(anim->blendIn, 0.5f);
    EXPECT_EQ(anim->blendOut, 0.25f);
    EXPECT_EQ(anim->thirdValue, 7u);
    EXPECT_EQ(anim->macro, nullptr);
    // Flags 0 split the last track off as root motion, which leaves BONE as the only bone track.
    ASSERT_EQ(anim->tracks.Count(), 1);
    ASSERT_TRUE(anim->HasRootMotion());
    EXPECT_EQ(anim->tracks.Get(0)->NameHash(), HashName("BONE"));
    EXPECT_EQ(anim->rootMotion.NameHash(), HashName("ROOT"));
    // The length counts bone tracks only: 512 / 256, not the root's 7680.
    EXPECT_EQ(anim->tracks.Length(), 2.0f);
    Vec4 start, end;
    RootMotionEnds(*anim, &start, &end);
    EXPECT_EQ(start.z, 0.0f);
    EXPECT_EQ(end.z, 10.0f);
    PoseEntry pose;
    SamplePose(*anim->tracks.Get(0), 0.5f, &pose);
    // 0.7071 in both x and w is a quarter turn about x.
    EXPECT_NEAR(pose.rotation.x, 0.70710677f, 1e-3f);
    EXPECT_NEAR(pose.rotation.w, 0.70710677f, 1e-3f);
    EXPECT_EQ(pose.position.x, 1.0f);
    EXPECT_EQ(pose.position.y, -2.0f);
    EXPECT_EQ(pose.position.z, 0.5f);

    const AnimInstance* wave = registry->Find(HashName("WAVE"));
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->flags, 9u);
    // Flags 9 have bits 0 and 3 set, so the record's single track stays a bone track.
    EXPECT_FALSE(wave->HasRootMotion());
    ASSERT_EQ(wave->tracks.Count(), 1);
    EXPECT_EQ(wave->tracks.Get(0)->NameHash(), HashName("BONE"));
    EXPECT_EQ(wave->blendIn, 1.0f);
    EXPECT_EQ(wave->blendOut, 2.0f);
    Vec4 p;
    EXPECT_EQ(SamplePosition(*wave->tracks.Get(0), 0.7f, &p)->x, 2.0f);
}

TEST_F(AnimBankTest, OnlyFlagsWithNeitherBitZeroNorThreeEndInARootTrack) {
    const struct {
        uint32_t flags;
        int boneTracks;
        // All records have five tracks. Flags 0, 2 and 0x10 leave bits 0 and 3 clear, so the fifth
        // becomes the root and four remain; 1, 8 and 9 keep all five.
        bool root;
    } cases[] = {{0, 4, true}, {1, 5, false}, {8, 5, false}, {9, 5, false}, {2, 4, true}, {0x10, 4, true}};
    Ab3BankDesc bank;
    for (const auto& c : cases) bank.records.push_back(Record("F" + std::to_string(c.flags), c.flags, 5));
    ASSERT_NE(Load(bank), nullptr);
    ASSERT_EQ(registry->Count(), int(std::size(cases)));
    for (const auto& c : cases) {
        const AnimInstance* a = registry->Find(HashName(("F" + std::to_string(c.flags)).c_str()));
        ASSERT_NE(a, nullptr) << c.flags;
        EXPECT_EQ(a->tracks.Count(), c.boneTracks) << c.flags;
        EXPECT_EQ(a->HasRootMotion(), c.root) << c.flags;
        if (c.root) {
            // T4 is the last of the five, so the root is taken from the end.
            EXPECT_EQ(a->rootMotion.NameHash(), HashName("T4"));
        }
        // The remaining tracks keep their order and start at T0.
        for (int i = 0; i < a->tracks.Count(); ++i) EXPECT_EQ(a->tracks.Get(i)->NameHash(), HashName(("T" + std::to_string(i)).c_str()));
    }
}

TEST_F(AnimBankTest, TheLengthIsTheLatestFinalKeyOfTheBoneTracks) {
    Ab3BankDesc bank;
    Ab3RecordDesc longest = Record("LONG", 1, 2);
    // The second track ends later than the first: 7680 / 256 gives 30, where the first alone would
    // give 1.
    longest.tracks[1] = StillTrack("T1", Quat::Identity(), Vec4(0, 0, 0, 1), 7680);
    Ab3RecordDesc mixed = Record("MIXD", 1, 1);
    mixed.tracks[0].rotationTimes = {0, 512};
    // The keys are resized with the times, because each time needs its own key.
    mixed.tracks[0].rotations.resize(2, mixed.tracks[0].rotations[0]);
    mixed.tracks[0].positionTimes = {0, 100, 768};
    mixed.tracks[0].positions.resize(3, mixed.tracks[0].positions[0]);
    bank.records = {longest, mixed};
    ASSERT_NE(Load(bank), nullptr);
    EXPECT_EQ(registry->Find(HashName("LONG"))->tracks.Length(), 30.0f);
    // Rotation ends at 512 and position at 768; the later one counts, and 768 / 256 is 3.
    EXPECT_EQ(registry->Find(HashName("MIXD"))->tracks.Length(), 3.0f);
}

TEST_F(AnimBankTest, AMissingOrTinyFileLeavesTheRegistryEmpty) {
    // No bank has been written yet. The system still starts and offers an empty registry, so a
    // lookup gives null and does not fail.
    StartSystem();
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(registry->Count(), 0);
    EXPECT_EQ(registry->Find(0u), nullptr);
    StopSystem();
    for (size_t size : {size_t(0), size_t(1), size_t(8)}) {
        WriteBank(animkit::Bytes(size, 0));
        StartSystem();
        EXPECT_EQ(registry->Count(), 0) << size;
        auto* bank = ServiceTable::Get<AnimBank>(ServiceId::AnimBank);
        // Loading once more by hand shows the loader's own answer, which the empty registry alone
        // does not prove.
        EXPECT_EQ(bank->Load(AnimationSystem::BankPath(level.city)), nullptr) << size;
        EXPECT_EQ(bank->RecordCount(), 0u);
        StopSystem();
    }
    // Nine bytes pass the size test but hold no whole header.
    WriteBank(animkit::Bytes(9, 0));
    StartSystem();
    EXPECT_EQ(registry->Count(), 0);
}

// Every check of the bank, one broken bank each; a bad bank is refused whole.
TEST_F(AnimBankTest, AnUnsoundBankIsRefusedWhole) {
    // Each case uses one of the two hooks and leaves the other null: breakIt changes the
    // description before it is encoded, breakBytes the finished bytes.
    struct Case {
        const char* what;
        void (*breakIt)(Ab3BankDesc&);
        void (*breakBytes)(animkit::Bytes&);
    };
    // Cases that damage a single record pick the second one, so a loader that kept what it had
    // read so far would leave GOOD in the registry. The size cases sit one past the limits of 410
    // records and 22 bone tracks; 24 tracks with a root are 23 bone tracks.
    const Case cases[] = {
        {"411 records", [](Ab3BankDesc& d) { d.records.resize(411, Record("X", 1, 1)); }, nullptr},
        {"record count past the file", [](Ab3BankDesc& d) { d.recordCountOverride = 3; }, nullptr},
        {"23 bone tracks", [](Ab3BankDesc& d) { d.records[1] = Record("BIG", 1, 23); }, nullptr},
        {"24 tracks with a root", [](Ab3BankDesc& d) { d.records[1] = Record("BIG", 0, 24); }, nullptr},
        {"root record without tracks", [](Ab3BankDesc& d) { d.records[1].flags = 0; d.records[1].trackCountOverride = 0; }, nullptr},
        {"tracks past the end", [](Ab3BankDesc& d) { d.records[1].trackCountOverride = 40; }, nullptr},
        {"no rotation key", [](Ab3BankDesc& d) { d.records[1].tracks[0].rotationCountOverride = 0; }, nullptr},
        {"no position key", [](Ab3BankDesc& d) { d.records[1].tracks[0].positionCountOverride = 0; }, nullptr},
        {"keys past the end", [](Ab3BankDesc& d) { d.records[1].tracks.back().positionCountOverride = 2000; }, nullptr},
        {"first time not 0", [](Ab3BankDesc& d) { d.records[1].tracks[0].rotationTimes[0] = 5; }, nullptr},
        {"falling times", [](Ab3BankDesc& d) { d.records[1].tracks[0].positionTimes = {0, 300, 200}; d.records[1].tracks[0].positions.resize(3); }, nullptr},
        {"name past the strings", [](Ab3BankDesc& d) { d.records[1].nameOffsetOverride = 100000; }, nullptr},
        {"string area past the file", [](Ab3BankDesc& d) { d.stringAreaOverride = 0x7FFFFFF0; }, nullptr},
        {"name without its NUL", nullptr, [](animkit::Bytes& b) { b.back() = 'Z'; }},
    };
    for (const Case& c : cases) {
        Ab3BankDesc bank;
        bank.records = {TurningClip("GOOD", 3, 3, 512, true), TurningClip("NEXT", 2, 3, 512, false)};
        if (c.breakIt) c.breakIt(bank);
        animkit::Bytes bytes = animkit::Ab3Bank(bank);
        if (c.breakBytes) c.breakBytes(bytes);
        WriteBank(bytes);
        StartSystem();
        EXPECT_EQ(registry->Count(), 0) << c.what;
        // The message must name the bank's path, so a complaint about something else does not
        // pass.
        const std::string refused = std::string("AnimBank: ") + AnimationSystem::BankPath(level.city) + ": ";
        EXPECT_NE(platform::headless::DebugLog().find(refused), std::string::npos) << c.what;
        EXPECT_NE(platform::headless::DebugLog().find("bank refused"), std::string::npos) << c.what;
        StopSystem();
        // Without this the next case would find the previous case's message and pass on it.
        platform::headless::ClearDebugLog();
    }
}

TEST_F(AnimBankTest, AFullBankOf410RecordsFillsThePoolExactly) {
    Ab3BankDesc bank;
    // Flags 9 mean no root, so all 22 tracks count as bone tracks, the most a record may have.
    for (int i = 0; i < 410; ++i) bank.records.push_back(Record("A" + std::to_string(i), 9, 22));
    ASSERT_NE(Load(bank), nullptr);
    EXPECT_EQ(registry->Count(), 410);
    // One block for each instance: 410 in use, with none left over from a helper object.
    EXPECT_EQ(MemoryPools::Table().BlocksInUse(0), 410u);
    EXPECT_EQ(ServiceTable::Get<AnimBank>(ServiceId::AnimBank)->BoneTrackCount(), 410u * 22u);
    // Steps of 37 sample twelve names from A0 to A407, spread over the whole bank.
    for (int i = 0; i < 410; i += 37) EXPECT_NE(registry->Find(HashName(("A" + std::to_string(i)).c_str())), nullptr);
}

namespace {
// Only the address is used, as a mark to recognise; it is never read as a macro.
int g_macroTag = 0;
const BlendMacro* FindTaggedMacro(RootObject*, uint32_t hash) {
    return hash == HashName("WALK") ? reinterpret_cast<const BlendMacro*>(&g_macroTag) : nullptr;
}
const BlendMacroFace kMacroFace = {&FindTaggedMacro};
class MacroListStandIn : public RootObject {};
}  // namespace

TEST_F(AnimBankTest, InstancesBindTheMacroOfTheirNameWhileTheListIsThere) {
    MacroListStandIn list;
    // The list and its face must be in place before Load, because the macros are bound while the
    // instances are made.
    ServiceTable::Set(ServiceId::BlendMacroList, &list);
    LevelFaces<BlendMacroFace>::Set(ServiceId::BlendMacroList, &kMacroFace);
    Ab3BankDesc bank;
    bank.records = {TurningClip("WALK", 2, 2, 256, false), TurningClip("RUNS", 2, 2, 256, false)};
    Load(bank);
    EXPECT_EQ(registry->Find(HashName("WALK"))->macro, reinterpret_cast<const BlendMacro*>(&g_macroTag));
    EXPECT_EQ(registry->Find(HashName("RUNS"))->macro, nullptr);
    // Both are taken out again because the list is a local and would leave the table pointing at a
    // dead object.
    LevelFaces<BlendMacroFace>::Set(ServiceId::BlendMacroList, nullptr);
    ServiceTable::Clear(ServiceId::BlendMacroList);
}

TEST_F(AnimBankTest, TheBankHandsOutEachRecordOnceAndStopsAtARepeat) {
    Ab3BankDesc bank;
    // Two records share one name but differ in their track count, so the second is a true repeat
    // of the name and not of the content.
    bank.records = {TurningClip("AAAA", 2, 2, 256, true), TurningClip("AAAA", 1, 2, 256, false)};
    WriteBank(animkit::Ab3Bank(bank));
    StartSystem();
    // The system's start has already put this bank into its own registry, so a fresh one takes its
    // place to watch the records being handed out from the beginning.
    AnimRegistry own;
    ServiceTable::Set(ServiceId::AnimRegistry, &own);
    auto* loader = ServiceTable::Get<AnimBank>(ServiceId::AnimBank);
    uint8_t* buffer = loader->Load(AnimationSystem::BankPath(level.city));
    ASSERT_NE(buffer, nullptr);
    own.AddBankBuffer(buffer);
    own.AddTrackArray(loader->TrackArray());
    EXPECT_EQ(loader->RecordCount(), 2u);
    // Two bone tracks and one; the first record's root is not counted.
    EXPECT_EQ(loader->BoneTrackCount(), 3u);
    AnimInstance* first = loader->CreateNextInstance();
    ASSERT_NE(first, nullptr);
    // The first instance is registered before the next is asked for, so its name is taken when the
    // repeat comes up.
    own.AddInstance(first);
    EXPECT_EQ(loader->CreateNextInstance(), nullptr);
    // The repeat counts as consumed although it gave no instance, so the call after it is past the
    // end and gives null as well.
    EXPECT_EQ(loader->Consumed(), 2u);
    EXPECT_EQ(loader->CreateNextInstance(), nullptr);
    loader->Close();
    EXPECT_EQ(loader->RecordCount(), 0u);
    // Put back before own goes out of scope, so that teardown finds the system's registry.
    ServiceTable::Set(ServiceId::AnimRegistry, registry);
}
