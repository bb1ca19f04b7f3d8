// Aim blends on a character's stack: the look blend's nodes and hook, measuring once per base
// name, the weight scaling a corner's phase, the cone, full hook lists, and missing or
// overlong corner names.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "AnimRuntimeFixture.h"
#include "animation/AnimLayerStack.h"
#include "animation/AnimationController.h"
#include "animation/GunAimBlend.h"
#include "animation/LookAimBlend.h"
#include "animation/OverlayClipNode.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"

namespace {

using animtest::AnimRuntimeTest;

// A quarter turn about x: m[1] becomes (0, 0, -1) and m[2] becomes (0, 1, 0), so the frame's z
// runs along the bone's y.
Mat44 HeadFrame() {
    Mat44 m = Mat44::Identity();
    m.m[1][1] = 0.0f;
    m.m[1][2] = -1.0f;
    m.m[2][1] = 1.0f;
    m.m[2][2] = 0.0f;
    return m;
}

// A look blend that hooks onto a node the test chooses.
class HookedElsewhere : public LookAimBlend {
public:
    // Must be set before Start, which is when the blend hooks on.
    AnimNode* target = nullptr;

protected:
    AnimNode* HookedNode() const override { return target; }
};

// Does nothing when called; it is there to take up a slot in a hook list.
struct DummyHook : NodeHook {
    void BeforeEvaluate(AnimNode&, PoseBuffer&) override {}
};

// Gives each test a standing character and keeps a list of its blends, so that teardown can stop
// them even when a test ends early.
class AimBlendTest : public AnimRuntimeTest {
protected:
    // Called by the tests rather than from a set-up step, so that a test can change the clips
    // first.
    void StartCharacter() {
        Start();
        controller = std::make_unique<AnimationController>();
        controller->Init(kStanding, kOnFoot, 2, player, false);
        stack = controller->Stack();
        ASSERT_NE(stack, nullptr);
        ASSERT_NE(controller->GetSkeleton(), nullptr);
    }
    void TearDown() override {
        // Blends go before the controller because they hold nodes on its stack; stopping them
        // later would reach into a stack that is gone.
        for (AimBlend* blend : blends) {
            blend->Stop();
            DestroyPooled(blend);
        }
        controller.reset();
        AnimRuntimeTest::TearDown();
    }
    LookAimBlend* NewLook() {
        auto* blend = static_cast<LookAimBlend*>(ObjectFactory::Create(ObjectId::LookAimBlend));
        EXPECT_NE(blend, nullptr);
        blends.push_back(blend);
        return blend;
    }
    // The default hands over the same literal on each call. That matters because the blend tells
    // base names apart by address, not by text.
    void Look(LookAimBlend* blend, const char* base = "male_look") {
        blend->Start(stack, controller->GetSkeleton(), 21, HeadFrame(), base, false);
    }
    // The framed bone matrix of bone 21 in the stack's current pose.
    Mat44 HeadMatrix() {
        // Evaluating also runs the blend's hook, so calling this has an effect on the blend and is
        // not just a read.
        stack->Evaluate();
        Mat44 bones[22];
        for (int i = 0; i < 22; ++i) bones[i] = stack->PoseMatrix(i);
        // Turns the 22 local matrices into world ones in place; bone 21 is the last of them.
        controller->GetSkeleton()->ComposeWorld(bones);
        Mat44 out;
        out.Multiply(HeadFrame(), bones[21]);
        return out;
    }

    std::unique_ptr<AnimationController> controller;
    AnimLayerStack* stack = nullptr;
    std::vector<AimBlend*> blends;
};

TEST_F(AimBlendTest, StartPlacesHandDrivenNodesMeasuresAndHooks) {
    StartCharacter();
    // Taken before the blend starts, so the counts below do not depend on how many nodes the
    // character itself uses.
    const int32_t before = stack->OccupiedCount();
    LookAimBlend* look = NewLook();
    Look(look);
    ASSERT_NE(look->VerticalNode(), nullptr);
    ASSERT_NE(look->HorizontalNode(), nullptr);
    EXPECT_EQ(stack->OccupiedCount(), before + 2);
    EXPECT_EQ(look->VerticalNode()->Kind(), NodeKind::AdditiveClip);
    // A manual clock stands where it is put, so the phase follows the aim and not the time.
    EXPECT_EQ(look->VerticalNode()->Clock().state, uint32_t(PlayClock::kManual));
    EXPECT_TRUE(look->Hooked());
    // A fresh blend has no influence until a target weight is set and updates raise it.
    EXPECT_EQ(look->Weight(), 0.0f);
    EXPECT_EQ(look->Measures(), 1);
    // Each corner turns the bone (seen from the reference point on the bone's depth-zeroed origin).
    for (int x = 0; x < kAimCornerCount; ++x) EXPECT_GT(look->Corners().angle[x], 0.1f) << "corner " << x;

    // The same base name again is not measured again; another one is.
    look->Stop();
    // Stopping gives back both nodes, so the blend can be started again on the same stack.
    EXPECT_EQ(stack->OccupiedCount(), before);
    Look(look);
    EXPECT_EQ(look->Measures(), 1);
    look->Stop();
    static const char kOther[] = "male_look";  // equal text, another name: measured
    Look(look, kOther);
    EXPECT_EQ(look->Measures(), 2);
}

TEST_F(AimBlendTest, ATargetAheadIsTheNeutralPoseAndTheWeightScalesThePhase) {
    StartCharacter();
    LookAimBlend* look = NewLook();
    Look(look);
    look->SetTargetWeight(1.0f);
    // The weight moves a step per update instead of jumping, so the loop runs long enough for it
    // to settle at 1.
    for (int i = 0; i < 300; ++i) look->Update();
    // Straight along the measured ahead axis of the head's reference frame.
    const Mat44 head = HeadMatrix();  // the first Apply: the current target becomes the bone point
    Mat44 reference;
    // AimReferenceInverse leads from the world into the bone's reference frame. Inverting it leads
    // back, which turns two units along the ahead axis into a world point to aim at.
    reference.Invert(AimReferenceInverse(head));
    const Vec4 ahead = look->Corners().ahead;
    const Vec4 target = Mat44::TransformPoint(reference, Vec4(2 * ahead.x, 2 * ahead.y, 2 * ahead.z, 1.0f));
    look->SetTarget(target);
    // The target is eased as well, so the phases are read only after it has had time to arrive.
    for (int i = 0; i < 400; ++i) look->Update();
    stack->Evaluate();
    EXPECT_NEAR(look->VerticalNode()->Clock().manualPhase, 0.0f, 1e-3f);
    EXPECT_NEAR(look->HorizontalNode()->Clock().manualPhase, 0.0f, 1e-3f);

    look->SetTargetWeight(0.5f);
    for (int i = 0; i < 400; ++i) look->Update();
    // The first argument picks the corner, 0 for up or left and 1 for down or right. At weight 0.5
    // an amount of 1 gives phase 0.5, and an amount of 0.5 gives 0.25.
    look->SetVertical(0, 1.0f);
    look->SetHorizontal(1, 0.5f);
    EXPECT_NEAR(look->VerticalNode()->Clock().manualPhase, 0.5f, 1e-5f);
    EXPECT_NEAR(look->HorizontalNode()->Clock().manualPhase, 0.25f, 1e-5f);
}

TEST_F(AimBlendTest, ATargetOutsideTheConeFadesOutToTheBonePoint) {
    StartCharacter();
    LookAimBlend* look = NewLook();
    Look(look);
    look->SetTargetWeight(1.0f);
    // The bone point is known only after an evaluation, and the target falls back to it below.
    stack->Evaluate();  // the bone point
    look->SetConeLimit(0.5f);
    const float a = 70.0f * kPi / 180.0f;
    // At 70 degrees off +z this is x 4.70 and z 1.71. The later target, 0.5 across for 5 ahead, is
    // under 6 degrees off.
    look->SetTarget(Vec4(5.0f * std::sin(a), 1.5f, 5.0f * std::cos(a), 1.0f));
    // A target outside the cone is not just ignored: the wanted weight drops to 0 and the wanted
    // point returns to the bone, so the aim fades out instead of sticking at the edge.
    EXPECT_EQ(look->TargetWeight(), 0.0f);
    EXPECT_EQ(look->WantedTarget().x, look->BonePoint().x);
    EXPECT_EQ(look->WantedTarget().z, look->BonePoint().z);
    look->SetTarget(Vec4(0.5f, 1.5f, 5.0f, 1.0f));  // inside
    EXPECT_EQ(look->WantedTarget().z, 5.0f);
}

TEST_F(AimBlendTest, AFullHookListLeavesTheBlendUnhooked) {
    StartCharacter();
    AnimNode* base = stack->Head(0);
    ASSERT_NE(base, nullptr);
    DummyHook others[NodeHooks::kCapacity];
    // Takes every slot, so that the blend's own attempt to hook on finds none.
    for (DummyHook& hook : others) ASSERT_TRUE(base->Hooks().Add(&hook));
    // Built in pool memory by hand because the factory makes only the plain look blend, while
    // teardown destroys all blends as pooled objects.
    auto* blend = new (MemoryPools::Alloc(6)) HookedElsewhere();
    blends.push_back(blend);
    blend->target = base;
    blend->Start(stack, controller->GetSkeleton(), 21, HeadFrame(), "male_look", false);
    EXPECT_FALSE(blend->Hooked());
    EXPECT_EQ(base->Hooks().count, NodeHooks::kCapacity);
    // The hooks are locals, so they must leave the node before this function returns and the node
    // is evaluated or torn down.
    for (DummyHook& hook : others) base->Hooks().Remove(&hook);
}

TEST_F(AimBlendTest, MissingCornersAndOverlongNamesAreSkipped) {
    // Has to come before StartCharacter, which starts the system with these clips.
    clips = animkit::Without(clips, {"male_look_down", "male_look_right"});
    StartCharacter();
    LookAimBlend* look = NewLook();
    Look(look);
    ASSERT_NE(look->VerticalNode(), nullptr);
    EXPECT_EQ(look->Corners().angle[kAimDown], 0.0f) << "a missing corner does not turn the bone";
    EXPECT_EQ(look->Corners().angle[kAimRight], 0.0f);
    look->SetTargetWeight(1.0f);
    for (int i = 0; i < 50; ++i) look->Update();
    const AnimInstance* shown = look->VerticalNode()->Instance();
    // Asks for the missing down corner. The node keeps its clip but goes to phase 0, so the wrong
    // corner is not shown in full.
    look->SetVertical(1, 1.0f);
    EXPECT_EQ(look->VerticalNode()->Instance(), shown) << "kept on the clip it has";
    EXPECT_EQ(look->VerticalNode()->Clock().manualPhase, 0.0f);
    look->SetTarget(Vec4(-3.0f, -1.0f, 5.0f, 1.0f));
    // The missing corners have angle 0, and a division by it must not reach the clocks as NaN.
    for (int i = 0; i < 20; ++i) {
        look->Update();
        stack->Evaluate();
    }
    EXPECT_FALSE(std::isnan(look->VerticalNode()->Clock().manualPhase));
    EXPECT_FALSE(std::isnan(look->HorizontalNode()->Clock().manualPhase));

    const int32_t before = stack->OccupiedCount();
    // 60 letters, 5 for "_down" and the closing NUL make 66 bytes.
    const std::string longName(60, 'x');  // "_down" would not fit in 64 bytes
    EXPECT_EQ(AimBlend::FindCorner(longName.c_str(), "down"), nullptr);
    LookAimBlend* other = NewLook();
    other->Start(stack, controller->GetSkeleton(), 21, HeadFrame(), longName.c_str(), false);
    // With no corner found, Start places no node and adds no hook, yet the blend can still be
    // stopped in teardown.
    EXPECT_EQ(other->VerticalNode(), nullptr);
    EXPECT_EQ(stack->OccupiedCount(), before);
    EXPECT_FALSE(other->Hooked());
}

TEST_F(AimBlendTest, GunAimPlacesFiveNodesAndItsOverlaysFollowTheWeight) {
    StartCharacter();
    auto* gun = static_cast<GunAimBlend*>(ObjectFactory::Create(ObjectId::GunAimBlend));
    ASSERT_NE(gun, nullptr);
    blends.push_back(gun);
    gun->Start(stack, controller->GetSkeleton(), animkit::kGunBone, Mat44::Identity(), "M_GUN", false);
    for (int n = 0; n < GunAimBlend::kNodeCount; ++n) ASSERT_NE(gun->NodeOf(n), nullptr) << n;
    EXPECT_EQ(gun->NodeOf(GunAimBlend::kAheadV2)->Hooks().count, 1);
    EXPECT_EQ(gun->LastLayer(), gun->LayerOf(GunAimBlend::kHorizontalAdditive));
    for (int x = 0; x < kAimCornerCount; ++x) EXPECT_GT(gun->Corners().angle[x], 0.1f) << "corner " << x;
    gun->SetTargetWeight(1.0f);
    gun->Update();
    const float weight = gun->Weight();
    // One update lifts the weight from 0 to 0.1, and the checks below build on that value.
    EXPECT_NEAR(weight, 0.1f, 1e-6f);
    // The overlay gives way as the aim gains: weight 0.1 leaves it at 0.9.
    EXPECT_EQ(static_cast<OverlayClipNode*>(gun->NodeOf(GunAimBlend::kAhead))->FadeRecord().value, 1.0f - weight);
    gun->SetAheadPhase(0.25f);
    // The ahead phase reaches both nodes unscaled, 0.25 in spite of the weight of 0.1.
    EXPECT_EQ(gun->NodeOf(GunAimBlend::kAheadV2)->Clock().manualPhase, 0.25f);
    EXPECT_EQ(gun->NodeOf(GunAimBlend::kVerticalOverlay)->Clock().manualPhase, 0.25f);
    // The full down corner splits by weight: the overlay fades to 0.9, while the additive node
    // gets phase 1 x 0.1.
    gun->SetVertical(1, 1.0f);
    EXPECT_NEAR(static_cast<OverlayClipNode*>(gun->NodeOf(GunAimBlend::kVerticalOverlay))->FadeRecord().value,
                1.0f - weight, 1e-6f);
    EXPECT_NEAR(gun->NodeOf(GunAimBlend::kVerticalAdditive)->Clock().manualPhase, weight, 1e-6f);
}

}  // namespace
