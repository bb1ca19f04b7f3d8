#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/AnimationLookup.h"
#include "animation/BlendMacro.h"
#include "animation/BlendMacroText.h"
#include "animation/CharacterModel.h"
#include "animation/SkeletonSet.h"
#include "animation/kit/KitRig.h"
#include "core/Factory.h"
#include "core/GameClock.h"
#include "core/TaskList.h"
#include "core/kit/BorrowedServices.h"
#include "core/kit/FileServices.h"
#include "kit/LevelStandIns.h"
#include "kit/city/LevelStepWriters.h"
#include "kit/city/MiniCity.h"
#include "platform/Debug.h"
#include "tests/world/RegionFakes.h"
#include "world/ContactDispatch.h"
#include "world/GepdChunkHandler.h"
#include "world/LevelLoadSequencer.h"
#include "world/LevelSetup.h"
#include "world/ModelBank.h"
#include "world/MoodSettings.h"
#include "world/ProviderFaces.h"

namespace {

using S = ServiceId;
using animkit::KitRig;

class KitRigTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        StartServices();
        tasks = CreateService<TaskList>(S::TaskList);
    }
    void TearDown() override {
        // The rig unloads while the task list and the file services it was loaded with are still
        // up. Google Test runs TearDown after a failed ASSERT too, so a test that stops early also
        // unloads.
        rig.Unload();
        ServiceTable::Destroy(S::TaskList);
        FileServicesTest::TearDown();
    }
    TaskList* tasks = nullptr;
    KitRig rig{folder};
};

TEST_F(KitRigTest, RigLoadsThroughTheRealServices) {
    rig.AddFile("ANIMS\\ANIMATION_NICE.AB3", {1, 2, 3});
    rig.WriteFiles();
    // The file is added under a backslash name and read back under a forward slash one, so the
    // writer has to bring both to the same place. None of the three bytes is zero, which would end
    // the C string literal early and shorten the expected text.
    EXPECT_EQ(folder.Read("ANIMS/ANIMATION_NICE.AB3"), std::string("\x01\x02\x03"));
    ASSERT_TRUE(rig.Load(*tasks));
    EXPECT_EQ(ServiceTable::Get(S::SkeletonSet), rig.skeletons);

    ASSERT_EQ(rig.skeletons->Count(), 2);
    const Skeleton* male = rig.skeletons->GetSkeleton(0);
    EXPECT_STREQ(male->Name(), KitRig::kMaleSkeleton);
    EXPECT_EQ(male->BoneCount(), 22);
    EXPECT_EQ(rig.skeletons->GetSkeleton(1)->BoneCount(), 5);
    // The bone is found by name hash, and its index must equal the constant that the player
    // model's gun hand attach point is compared with further down, so skeleton and model agree on
    // the bone.
    EXPECT_EQ(male->FindBone(HashName("ArmR3")), KitRig::kGunHandBone);
    const SkeletonMacro* maleMacro = rig.skeletons->GetMacro(0);
    EXPECT_TRUE(maleMacro->loaded);
    EXPECT_STREQ(maleMacro->idle, "M_IDLE");
    EXPECT_STREQ(maleMacro->movement[SkeletonMacro::kJogRight], "M_JOG_RIGHT");
    EXPECT_FLOAT_EQ(maleMacro->maxVerticalBlend, 0.7f);
    EXPECT_TRUE(rig.skeletons->GetMacro(1)->loaded);  // CR LF
    EXPECT_STREQ(rig.skeletons->GetMacro(1)->idle, "F_IDLE");

    ASSERT_EQ(rig.models->ModelCount(), 2);
    const CharacterModel* player = rig.models->FindModel(HashName(KitRig::kPlayerModel));
    EXPECT_EQ(player->DrawId(), KitRig::kPlayerDrawId);
    EXPECT_EQ(player->ShadowId(), KitRig::kPlayerShadowId);
    EXPECT_EQ(player->FindAttachPoint(AttachPoint::kGunHand)->BoneIndex(), KitRig::kGunHandBone);
    EXPECT_EQ(rig.models->FindModel(HashName(KitRig::kPedModel))->SkeletonIndex(), 1u);

    ASSERT_EQ(rig.macros->Count(), 3);
    EXPECT_FLOAT_EQ(rig.macros->Find(HashName("M_WALK"))->Settings().blendIn, 0.25f);
    EXPECT_EQ(rig.macros->Find(HashName("M_SHOOT"))->Settings().flags, 0xE0u);
    EXPECT_EQ(rig.macros->Find(HashName("M_IDLE"))->Settings().flags, 0x28u);

    // Gives an empty string when no entry is found, so a failed lookup shows up as a readable name
    // mismatch instead of a null dereference.
    auto name = [&](int kind, uint32_t condition, uint32_t drive, uint32_t carry, uint32_t action, uint32_t gender) {
        const AnimLookupEntry* e = rig.lookup->Find(kind, condition, drive, carry, action, gender);
        return std::string(e != nullptr ? e->name : "");
    };
    // This query and the next differ only in the action, both with gender 1: action 2 gives
    // F_IDLE, action 4 gives M_WALK. A gender 1 query can therefore end at an M_ clip.
    EXPECT_EQ(name(AnimationLookup::kNormal, 1, 0, 1, 2, 1), "F_IDLE");
    EXPECT_EQ(name(AnimationLookup::kNormal, 1, 0, 1, 4, 1), "M_WALK");
    EXPECT_EQ(name(AnimationLookup::kNormal, 3, 0, 6, 2, 0), "M_CROUCH_IDLE");
    EXPECT_EQ(name(AnimationLookup::kOverlay, 1, 0, 6, 139, 0), "M_SHOOT");
    EXPECT_EQ(name(AnimationLookup::kAiming, 1, 0, 1, 131, 0), "M_AIM");
    EXPECT_EQ(name(AnimationLookup::kNormal, 1, 1, 1, 76, 0), "M_DRIVE_SEDAN");

    // Every name the rig's files use is among the clip names a bank writer is given.
    const std::vector<std::string> clips = KitRig::ClipNames();
    for (const char* used : {"M_IDLE", "M_WALK", "M_SHOOT", "M_AIM", "F_IDLE", "M_DRIVE_SEDAN", "M_JOG_LEFT"})
        EXPECT_NE(std::find(clips.begin(), clips.end(), used), clips.end()) << used;
}

// Takes the place of the render setting sink while the mood loads, so its settings go nowhere.
// TearDown sets the sink back to null.
void IgnoreSetting(const char*, int32_t) {}

// The level load sequencer with the higher subsystems' stand-ins, but the real character
// model set and skeleton set.
class AnimationLevelLoadTest : public FileServicesTest {
protected:
    // Reads the factory entries and provider faces in its member initialisers, at the moment the
    // object is constructed. SetUp later hands these copies back in.
    struct RealProviders {
        CreateFunction skeletons = ServiceFactory::Entry(int(S::SkeletonSet)).create;
        CreateFunction models = ServiceFactory::Entry(int(S::CharacterModelSet)).create;
        ProviderFace skeletonFace = ProviderFaces::Get(S::SkeletonSet);
        ProviderFace modelFace = ProviderFaces::Get(S::CharacterModelSet);
    };

    void SetUp() override {
        FileServicesTest::SetUp();
        ASSERT_NE(real.skeletons, nullptr);
        ASSERT_NE(real.modelFace, nullptr);
        // Both real create functions and both faces are in place before StartServices and before
        // the services further down are created.
        lent.Borrow(S::SkeletonSet, real.skeletons);
        lent.Borrow(S::CharacterModelSet, real.models);
        ProviderFaces::Set(S::SkeletonSet, real.skeletonFace);
        ProviderFaces::Set(S::CharacterModelSet, real.modelFace);
        MiniCity::Write(folder);
        StartServices();
        MoodSettings::SetRenderSettingSink(&IgnoreSetting);
        // The clock is a member of the fixture, so the table only points at it. That is why
        // TearDown clears this slot and destroys the others.
        ServiceTable::Set(S::GameClock, &clock);
        tasks = CreateService<TaskList>(S::TaskList);
        level = CreateService<LevelSetup>(S::LevelSetup);
        // The mission is selected before the mood number is asked for, since that number decides
        // which mood is loaded.
        level->SelectMission(MiniCity::kMission);
        mood = CreateService<MoodSettings>(S::MoodSettings);
        mood->Load(level->MoodNumber());
        // Runs the queued work until the list is empty. The cap of 100 rounds makes a task that
        // never finishes end in a failed check, not in a hang.
        for (int n = 0; n < 100 && !tasks->IsEmpty(); ++n) tasks->Run();
        CreateService<ModelBank>(S::ModelBank);
        CreateService<GepdProvider>(S::WorldChunkHandler82);
        // Comes last because it needs the level with its mission selected and the skydome name
        // from the mood loaded above.
        MiniCityLevelFiles::Write(folder, *level, mood->SkydomeName());
    }
    void TearDown() override {
        // Services go in the exact reverse of the order in which they were created, the sequencer
        // first, as it was made last by LoadLevel.
        ServiceTable::Destroy(S::LevelLoadSequencer);
        ServiceTable::Destroy(S::WorldChunkHandler82);
        ServiceTable::Destroy(S::ModelBank);
        ServiceTable::Destroy(S::MoodSettings);
        ServiceTable::Destroy(S::LevelSetup);
        ServiceTable::Destroy(S::TaskList);
        ServiceTable::Clear(S::GameClock);
        MoodSettings::SetRenderSettingSink(nullptr);
        FileServicesTest::TearDown();
    }
    // Queues the level and polls it until loaded.
    void LoadLevel() {
        auto* seq = CreateService<LevelLoadSequencer>(S::LevelLoadSequencer);
        seq->Prepare();
        seq->QueueLevel();
        bool done = false;
        for (int n = 0; n < 2000 && !done; ++n) done = seq->Poll();
        ASSERT_TRUE(done);
        for (int i = 0; i < seq->StepCount(); ++i) EXPECT_EQ(seq->Step(i).state, LevelLoadSequencer::kLoaded) << i;
    }

    RealProviders real;
    LevelStandIns stand;
    BorrowedServices lent;
    PackagesInstalled display;
    CountingBodies bodies;
    GameClock clock;
    TaskList* tasks = nullptr;
    LevelSetup* level = nullptr;
    MoodSettings* mood = nullptr;
};

TEST_F(AnimationLevelLoadTest, MissionDamStepLoadsKitChunksIntoTheRealSets) {
    KitRig rig(folder);
    rig.WriteFiles();
    char path[LevelSetup::kPathCapacity];
    std::vector<citykit::StepChunk> chunks;
    for (const animkit::TaggedChunk& c : KitRig::LevelChunks()) chunks.push_back({c.tag, c.bytes});
    // Written after SetUp has put down the city's level files and before LoadLevel reads them, at
    // the path the level setup gives for the selected mission.
    folder.Write(citykit::FolderPath(level->MissionDamPath(path)),
                 citykit::AsString(citykit::LevelStepFile(citykit::StepChunks(7, chunks))));
    LoadLevel();

    auto* models = ServiceTable::Get<CharacterModelSet>(S::CharacterModelSet);
    auto* skeletons = ServiceTable::Get<SkeletonSet>(S::SkeletonSet);
    ASSERT_NE(models, nullptr);
    ASSERT_NE(skeletons, nullptr);
    EXPECT_EQ(models->ModelCount(), 2);
    EXPECT_EQ(models->FindModel(HashName(KitRig::kPedModel))->DrawId(), KitRig::kPedDrawId);
    ASSERT_EQ(skeletons->Count(), 2);
    EXPECT_EQ(skeletons->GetSkeleton(0)->BoneCount(), 22);
    EXPECT_TRUE(skeletons->GetMacro(0)->loaded);
    EXPECT_STREQ(skeletons->GetMacro(1)->idle, "F_IDLE");

    // Leaving the level unloads the chunks: the models and skeletons go with them.
    ServiceTable::Get<LevelLoadSequencer>(S::LevelLoadSequencer)->UnloadLevel();
    // The further polls give an unload that is spread over several of them time to finish before
    // the counts are read.
    for (int n = 0; n < 100; ++n) ServiceTable::Get<LevelLoadSequencer>(S::LevelLoadSequencer)->Poll();
    // The pointers fetched before the unload are used again, so both sets must outlive the level
    // and merely become empty.
    EXPECT_EQ(models->ModelCount(), 0);
    EXPECT_EQ(skeletons->Count(), 0);
}

TEST_F(AnimationLevelLoadTest, MiniCityFillersLoadNone) {
    // Drops what SetUp logged, so the tags searched for at the end can only come from this load.
    platform::headless::ClearDebugLog();
    LoadLevel();
    auto* models = ServiceTable::Get<CharacterModelSet>(S::CharacterModelSet);
    auto* skeletons = ServiceTable::Get<SkeletonSet>(S::SkeletonSet);
    ASSERT_NE(models, nullptr);
    ASSERT_NE(skeletons, nullptr);
    EXPECT_EQ(models->ModelCount(), 0);
    EXPECT_EQ(skeletons->Count(), 0);
    // Zero counts would look the same if the load had never met the chunks. Both tags in the log
    // show that it did.
    EXPECT_NE(platform::headless::DebugLog().find("UPXD"), std::string::npos);
    EXPECT_NE(platform::headless::DebugLog().find("UPCB"), std::string::npos);
}

}  // namespace
