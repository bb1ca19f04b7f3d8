// The animation services started together as the level starts them: the system made by the
// ServiceFactory loads the kit rig's lookup and macro list and a bank whose clips the macros
// name; the bank's instances carry the list's macros and sample onto the real skeletons.
#include <gtest/gtest.h>

#include <string>

#include "AnimFixture.h"
#include "AnimTestSupport.h"
#include "animation/AnimInstance.h"
#include "animation/AnimationLookup.h"
#include "animation/BlendMacro.h"
#include "animation/KeyframeDecode.h"
#include "animation/PoseSampling.h"
#include "animation/SkeletonSet.h"
#include "animation/kit/KitRig.h"
#include "core/TaskList.h"

namespace {

using S = ServiceId;
using animkit::KitRig;

class AnimationJoinTest : public AnimSystemTest {
protected:
    void SetUp() override {
        AnimSystemTest::SetUp();
        tasks = CreateService<TaskList>(S::TaskList);
        ASSERT_NE(tasks, nullptr);
        animkit::Ab3BankDesc bank;
        // M_WALK gets 22 tracks, one for each bone of the male skeleton, which the sampling test
        // needs.
        bank.records = {animkit::TurningClip("M_WALK", 22, 3, 512, true),
                        animkit::TurningClip("M_SHOOT", 4, 2, 256, false),
                        animkit::TurningClip("M_RUN", 22, 2, 256, true)};
        rig.AddFile("ANIMS\\ANIMATION_NICE.AB3", animkit::Ab3Bank(bank));
        rig.WriteFiles();
    }
    void TearDown() override {
        // Stopping the system also removes its waiting tasks, so the task list must still be alive
        // here.
        StopSystem();
        ServiceTable::Destroy(S::SkeletonSet);
        ServiceTable::Destroy(S::TaskList);
        AnimSystemTest::TearDown();
    }
    void Drain() {
        // Tasks may need several runs to finish. After 1000 the loop gives up and the check below
        // reports it, where an open loop would hang.
        for (int n = 0; n < 1000 && !tasks->IsEmpty(); ++n) tasks->Run();
        ASSERT_TRUE(tasks->IsEmpty());
    }
    // Starts the system and drains the task list; the macro list is then the live one.
    void StartAll() {
        StartSystem();
        ASSERT_NE(registry, nullptr);
        Drain();
        // Fetched after the drain, because the list is read by a queued task and is not finished
        // before that. The pointer ends with the system.
        macros = ServiceTable::Get<BlendMacroList>(S::BlendMacroList);
        ASSERT_NE(macros, nullptr);
        ASSERT_TRUE(macros->Finished());
    }
    const AnimInstance& Clip(const char* name) {
        const AnimInstance* instance = registry->Find(HashName(name));
        EXPECT_NE(instance, nullptr) << name;
        // Returned for a clip that is not found: the failure is recorded, and the caller still
        // gets a reference that stays valid after this call.
        static const AnimInstance kNone;
        return instance != nullptr ? *instance : kNone;
    }

    TaskList* tasks = nullptr;
    KitRig rig{folder};
    BlendMacroList* macros = nullptr;
};

TEST_F(AnimationJoinTest, BankInstancesCarryTheLiveListsMacros) {
    StartAll();
    // The list and the bank both count three, but not in pairs: M_RUN has no macro in the list.
    ASSERT_EQ(macros->Count(), 3);
    auto* lookup = ServiceTable::Get<AnimationLookup>(S::AnimationLookup);
    ASSERT_NE(lookup, nullptr);
    const AnimLookupEntry* walk = lookup->Find(AnimationLookup::kNormal, 1, 0, 1, 4, 1);
    ASSERT_NE(walk, nullptr);
    EXPECT_STREQ(walk->name, "M_WALK");
    ASSERT_EQ(registry->Count(), 3);

    const struct {
        const char* clip;
        bool hasMacro;
    } cases[] = {{"M_WALK", true}, {"M_SHOOT", true}, {"M_RUN", false}};
    for (const auto& c : cases) {
        const BlendMacro* expected = macros->Find(HashName(c.clip));
        EXPECT_EQ(expected != nullptr, c.hasMacro) << c.clip;
        // Compares addresses, so the instance has to point at the list's own macro and not at an
        // equal copy; for M_RUN both sides are null.
        EXPECT_EQ(Clip(c.clip).macro, expected) << c.clip;
    }
    ASSERT_NE(Clip("M_SHOOT").macro, nullptr);
    EXPECT_EQ(Clip("M_SHOOT").macro->Settings().flags, 0xE0u);
}

TEST_F(AnimationJoinTest, SampledTracksTakeTheRealSkeletonsBindOffsets) {
    StartAll();
    auto* skeletons = CreateService<SkeletonSet>(S::SkeletonSet);
    ASSERT_NE(skeletons, nullptr);
    animtest::HeldChunk chunk("UPCB", KitRig::Upcb());
    ASSERT_TRUE(chunk.Opened());
    skeletons->Load(chunk.File(), 0);
    ASSERT_EQ(skeletons->Count(), 2);
    const Skeleton* male = skeletons->GetSkeleton(0);
    const Skeleton* female = skeletons->GetSkeleton(1);
    ASSERT_EQ(male->BoneCount(), 22);
    ASSERT_EQ(female->BoneCount(), 5);

    const AnimTrackList& tracks = Clip("M_WALK").tracks;
    ASSERT_EQ(tracks.Count(), 22);
    // One clip of 22 tracks is sampled onto 22 bones and then onto 5, so the second round covers
    // tracks without a bone.
    for (const Skeleton* skeleton : {male, female}) {
        PoseBuffer pose;
        pose.Reset();
        SampleInstance(tracks, skeleton, 0.5f, &pose);
        Vec4 root;
        SamplePosition(*tracks.Get(0), 0.5f, &root);
        // Track 0 keeps its own animated position; the tracks after it take the skeleton's bind
        // offset instead.
        EXPECT_EQ(pose.entries[0].position.z, root.z);
        bool offsetSeen = false;
        for (int i = 1; i < 22; ++i) {
            // Past the skeleton's last bone the position must be the plain origin: for the female
            // that is entries 5 to 21, with w still 1.
            const Vec4 want = i < skeleton->BoneCount() ? skeleton->BoneOffset(i) : Vec4(0.0f, 0.0f, 0.0f, 1.0f);
            const Vec4& got = pose.entries[i].position;
            EXPECT_TRUE(got.x == want.x && got.y == want.y && got.z == want.z && got.w == want.w)
                << skeleton->Name() << " bone " << i << ": " << got.x << " " << got.y << " " << got.z << " " << got.w;
            // Without one non-zero offset the comparisons would prove little, as they would also
            // pass for positions left at the origin.
            offsetSeen = offsetSeen || want.x != 0.0f || want.y != 0.0f || want.z != 0.0f;
            PoseEntry alone;
            SamplePose(*tracks.Get(i), 0.5f, &alone);
            EXPECT_EQ(pose.entries[i].rotation.w, alone.rotation.w) << i;
        }
        EXPECT_TRUE(offsetSeen) << skeleton->Name();
    }
}

TEST_F(AnimationJoinTest, DestroyingTheSystemEmptiesItsSlotsReadOrNot) {
    // The second round stops the system with its task still queued. That task must leave with the
    // system, or the final Run would call into destroyed objects.
    for (bool drained : {true, false}) {
        SCOPED_TRACE(drained ? "list read" : "list still queued");
        StartSystem();
        ASSERT_NE(registry, nullptr);
        if (drained) Drain();
        StopSystem();
        for (S id : {S::AnimationSystem, S::AnimRegistry, S::AnimationLookup, S::AnimBank, S::BlendMacroList})
            EXPECT_EQ(ServiceTable::Get(id), nullptr) << int(id);
        EXPECT_TRUE(tasks->IsEmpty());
        tasks->Run();
    }
}

}  // namespace
