// Locomotion on the animation data as the level loads it: the kit rig's files with the
// locomotion bank and lookup, the animation system's registry and macro list, the real male
// skeleton and its ".SKM" macro driving a LocomotionBlender on a layer stack.
#include <gtest/gtest.h>

#include "AnimFixture.h"
#include "AnimTestSupport.h"
#include "NodeTestSupport.h"
#include "animation/AnimLayerStack.h"
#include "animation/AnimationLookup.h"
#include "animation/LocomotionBlender.h"
#include "animation/SkeletonSet.h"
#include "animation/kit/KitRig.h"
#include "core/TaskList.h"

namespace {

using S = ServiceId;
using animkit::KitRig;

class LocomotionJoinTest : public AnimSystemTest {
protected:
    // The files are all written before the system starts and reads them, and the task list exists
    // by then to carry the loading.
    void SetUp() override {
        AnimSystemTest::SetUp();
        tasks = CreateService<TaskList>(S::TaskList);
        rig.AddFile("ANIMS\\ANIMATION_NICE.AB3", animkit::LocomotionBank());
        const std::string lookup = animkit::LocomotionLookupText();
        rig.AddFile("ANIMS\\ANIMATIONLOOKUP.TXT", animkit::Bytes(lookup.begin(), lookup.end()));
        rig.WriteFiles();
        StartSystem();
        // Loading has to be finished before a test looks clips up. The cap keeps a stuck task from
        // hanging the run.
        for (int n = 0; n < 1000 && !tasks->IsEmpty(); ++n) tasks->Run();
        skeletons = CreateService<SkeletonSet>(S::SkeletonSet);
        skeletons->Load(chunk.File(), 0);
    }
    // The skeleton set is destroyed here, before the chunk it was loaded from, which is a member
    // and goes with the fixture.
    void TearDown() override {
        StopSystem();
        ServiceTable::Destroy(S::SkeletonSet);
        ServiceTable::Destroy(S::TaskList);
        AnimSystemTest::TearDown();
    }

    TaskList* tasks = nullptr;
    KitRig rig{folder};
    animtest::HeldChunk chunk{"UPCB", KitRig::Upcb()};
    SkeletonSet* skeletons = nullptr;
};

TEST_F(LocomotionJoinTest, TheRigsMacroDrivesTheBlenderOverTheLoadedBank) {
    ASSERT_NE(registry, nullptr);
    // Checked name by name because the blender's Setup also succeeds when clips are missing, so a
    // gap in the bank would not show there.
    for (const std::string& name : animkit::LocomotionClipNames()) EXPECT_NE(registry->Find(HashName(name.c_str())), nullptr) << name;
    for (const std::string& name : KitRig::ClipNames()) EXPECT_NE(registry->Find(HashName(name.c_str())), nullptr) << name;

    auto* lookup = ServiceTable::Get<AnimationLookup>(S::AnimationLookup);
    ASSERT_NE(lookup, nullptr);
    const AnimLookupEntry* walk = lookup->Find(AnimationLookup::kNormal, 1, 0, 1, 4, 0);
    ASSERT_NE(walk, nullptr);
    EXPECT_STREQ(walk->name, "M_WALK");
    EXPECT_EQ(walk->flags & 0x400u, 0x400u);
    // The same query as for the walk, with action 16 in place of 4. That is one of the action ids
    // on layer 0 at which the blender holds its base weight at zero.
    const AnimLookupEntry* jump = lookup->Find(AnimationLookup::kNormal, 1, 0, 1, 16, 0);
    ASSERT_NE(jump, nullptr);
    EXPECT_STREQ(jump->name, "M_JUMP_START");

    ASSERT_EQ(skeletons->Count(), 2);
    const Skeleton* male = skeletons->GetSkeleton(0);
    const SkeletonMacro* macro = skeletons->GetMacro(0);
    ASSERT_TRUE(macro->loaded);

    AnimLayerStack stack;
    stack.Reset(CreateNode(NodeKind::Clip, registry->Find(HashName("M_IDLE")), PlayClock::kUpdateStep, -1.0f, -1.0f,
                           nullptr, male));
    ASSERT_NE(stack.Head(0), nullptr);
    LocomotionBlender blender(&stack, male);
    ASSERT_TRUE(blender.Setup(*macro, registry));
    // 3.5 and 0.5 come from the loaded macro, as no SetLimits call is made here.
    EXPECT_FLOAT_EQ(blender.LimitAt(LocomotionBlender::kMaxBaseBlendSpeed), 3.5f);
    EXPECT_FLOAT_EQ(blender.LimitAt(LocomotionBlender::kMinBlendForwardsSpeed), 0.5f);
    EXPECT_EQ(blender.ClipAt(LocomotionBlender::kJogRight), registry->Find(HashName("M_JOG_RIGHT")));

    // A forward speed of 4.0 is above the base maximum, so the weight climbs to 1 within 20 ticks,
    // and 60 leave it settled.
    for (int tick = 0; tick < 60; ++tick) {
        blender.Update(Vec4(0.3f, 0, 4.0f, 0), true);
        stack.Update();
    }
    stack.Evaluate();
    EXPECT_TRUE(nodetest::Finite(AnimLayerStack::Pose()));
    float weight, blend;
    EXPECT_EQ(blender.GaitState(&weight, &blend), 4);  // forward blend (4 - 0.5) / 5.5 = 0.64
    EXPECT_FLOAT_EQ(weight, 1.0f);
    Vec4 translation;
    Quat rotation;
    float height;
    stack.RootMotion(&translation, &rotation, &height);
    EXPECT_GT(translation.z, 0.0f);  // the walk's root moves forwards
    // The blender gives up its layers first, then the stack drops the idle node, all while the
    // registry and the skeleton they refer to are still up.
    blender.Release();
    stack.Reset(nullptr);
}

}  // namespace
