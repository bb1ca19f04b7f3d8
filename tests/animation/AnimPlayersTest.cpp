// The controller's players: the look fading for suppressing actions and coming back, the aim
// ramp after a shot, slotless overlays sharing a layer, input-driven phases held by hand, and
// the vehicle player's base alternating between layer 0 and a weighted layer.
#include <gtest/gtest.h>

#include <memory>

#include "AnimRuntimeFixture.h"
#include "animation/AnimLayerStack.h"
#include "animation/AnimationController.h"
#include "animation/AttachPoint.h"
#include "animation/ClipNode.h"
#include "animation/LookAimBlend.h"
#include "animation/OverlayClipNode.h"

namespace {

using animtest::AnimRuntimeTest;

// Action ids as RequestMove, OnEvent and the start calls take them. kShoot is also one of the
// actions that suppress the look.
constexpr uint32_t kIdle = 2, kShoot = 139, kThink = 188, kCurse = 192, kPressButton = 48;
constexpr uint32_t kReverse = 77, kSteerSlow = 146, kSteerFast = 147;

class PlayersTest : public AnimRuntimeTest {
protected:
    void TearDown() override {
        // The controller goes first, while the runtime it was initialised in is still up; the base
        // fixture takes that down next.
        controller.reset();
        AnimRuntimeTest::TearDown();
    }
    // Uses the fixture's player, so a test calls Start() before this.
    AnimationController& Make(uint32_t drive = kOnFoot) {
        controller = std::make_unique<AnimationController>();
        controller->Init(kStanding, drive, kIdle, player, false);
        return *controller;
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) controller->Step(Vec4(0, 0, 0, 0));
    }
    std::unique_ptr<AnimationController> controller;
};

// Suppressing actions are counted, so the look comes back only when the last of them has ended,
// and only if it was showing when the first began.
TEST_F(PlayersTest, TheLookFadesForSuppressingActionsAndReturnsIfItWasVisible) {
    const uint32_t suppressing[] = {38, 40, 41, 52, 54, 90, 91, 92, 95, 96, 139, 142};
    for (uint32_t a : suppressing) EXPECT_TRUE(LookAtPlayer::Suppresses(a)) << a;
    // Several of these lie right beside suppressing ids, such as 39 between 38 and 40, so a range
    // check in place of the exact list would fail.
    for (uint32_t a : {2u, 4u, 39u, 53u, 93u, 140u, 143u}) EXPECT_FALSE(LookAtPlayer::Suppresses(a)) << a;

    Start();
    AnimationController& c = Make();
    const Vec4 target(0.3f, 1.8f, 4.0f, 1.0f);
    c.SetLookTarget(target);
    ASSERT_TRUE(c.LookAt().Active());
    // Thirty steps bring the weight above 0.9, so the look is clearly visible when the roll
    // begins.
    Steps(30);
    ASSERT_GT(c.LookAt().Blend()->Weight(), 0.9f);
    c.RequestMove(38, kDefaultCarry);  // a roll
    c.RequestMove(52, kDefaultCarry);  // and a fall
    EXPECT_EQ(c.LookAt().Suppressing(), 2);
    EXPECT_EQ(c.LookAt().Blend()->TargetWeight(), 0.0f);
    c.SetLookTarget(target);
    EXPECT_EQ(c.LookAt().Blend()->TargetWeight(), 0.0f) << "no look while suppressed";
    Steps(300);
    EXPECT_FALSE(c.LookAt().Active()) << "faded out and stopped";
    // OnEvent with an action's id ends that action. The roll's end takes the count from 2 to 1,
    // which is not enough.
    c.OnEvent(38);
    EXPECT_FALSE(c.LookAt().Active()) << "the fall still runs";
    c.OnEvent(52);
    ASSERT_TRUE(c.LookAt().Active());
    EXPECT_EQ(c.LookAt().Blend()->TargetWeight(), 1.0f);
    EXPECT_EQ(c.LookAt().Blend()->Measures(), 1) << "the same base name is not measured again";

    // Not visible before: it stays away.
    c.StopLook();
    Steps(300);
    ASSERT_FALSE(c.LookAt().Active());
    // A look stopped before the action began must not be revived by the action's end.
    c.RequestMove(40, kDefaultCarry);
    c.OnEvent(40);
    EXPECT_FALSE(c.LookAt().Active());
}

// The ramp rises by 1/64 a step and reaches 62/64 = 0.96875, then drops to 0 at step 63 without
// getting to 1.0. Multiples of 1/64 are exact in a float, so the plain equality holds.
TEST_F(PlayersTest, TheAimRampClimbsFor62TicksAfterAShot) {
    Start();
    AnimationController& c = Make();
    // The aim has to be active before the shot is queued; the shot then starts the ramp with the
    // next step.
    c.RequestMove(kShoot, kDefaultCarry);
    ASSERT_TRUE(c.Aim().Active());
    const float aim[4] = {0, 0, 1, 0};
    c.QueueShotEffects(Mat44::Identity(), aim, player, AttachPoint::kGunHand, 0, 0);
    EXPECT_TRUE(c.ShotPending());
    for (int n = 1; n <= 64; ++n) {
        controller->Step(Vec4(0, 0, 0, 0));
        const float want = n <= 62 ? 0.015625f * float(n) : 0.0f;
        EXPECT_EQ(c.Aim().Ramp(), want) << "tick " << n;
    }
}

// The second overlay gets no layer of its own but goes on top of the first, so the list counts two
// while the stack uses one layer.
TEST_F(PlayersTest, TwoSlotlessOverlaysShareALayerAndFinishedOnesAreDropped) {
    Start();
    AnimationController& c = Make();
    const int32_t first = c.RequestMove(kThink, kDefaultCarry);
    ASSERT_GT(first, 0);
    const int32_t second = c.RequestMove(kCurse, kDefaultCarry);
    EXPECT_EQ(second, first) << "blended into the newest overlay's layer";
    EXPECT_EQ(c.Overlays().Count(), 2);
    // Position 1 is the second node of the layer and also its top, which shows that the first is
    // still beneath it.
    EXPECT_EQ(c.Stack()->NodeAt(uint32_t(first), 1), c.Stack()->TopOfLayer(uint32_t(first), false));
    EXPECT_EQ(c.RequestMove(kIdle, kDefaultCarry), 0) << "idle is never an overlay";
    Steps(400);
    EXPECT_EQ(c.Overlays().Count(), 0) << "the second ends by itself (DeleteOldLayer) and takes the layer with it";
    EXPECT_EQ(c.Stack()->Head(uint32_t(first)), nullptr);
}

TEST_F(PlayersTest, InputDrivenAnimationsHoldTheGivenPhase) {
    Start();
    AnimationController& c = Make();
    c.StartInputAnim(kPressButton, kDefaultCarry, 0.4f);
    const int32_t layer = c.InputAnims().LayerOf(kPressButton);
    ASSERT_GT(layer, 0);
    AnimNode* node = c.Stack()->TopOfLayer(uint32_t(layer), false);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Kind(), NodeKind::Clip);
    // Five steps would move a running clock; in the manual state the phase stays exactly as given.
    Steps(5);
    EXPECT_EQ(node->Clock().state, uint32_t(PlayClock::kManual));
    EXPECT_EQ(node->Clock().Phase(), 0.4f);
    // Starting an action that is already listed hands the new phase to the same node, so the
    // pointer from above can still be read.
    c.StartInputAnim(kPressButton, kDefaultCarry, 0.7f);
    Steps(1);
    EXPECT_EQ(node->Clock().Phase(), 0.7f);
    // The event takes the action off the list and empties its layer, so node must not be used from
    // here on.
    c.OnEvent(kPressButton);
    EXPECT_FALSE(c.InputAnims().Listed(kPressButton));
    EXPECT_EQ(c.Stack()->Head(uint32_t(layer)), nullptr);
}

// Each new base goes to the other kind of place, from layer 0 to a weighted layer and back, so the
// previous base can stay underneath while the new one blends in.
TEST_F(PlayersTest, TheVehiclePlayerAlternatesLayerZeroAndAWeightedLayer) {
    Start();
    AnimationController& c = Make(kSedan);
    c.StartVehicleAnim(kIdle, kDefaultCarry, 0.5f, 1.0f);
    const VehicleAnimPlayer& v = c.VehicleAnims();
    EXPECT_EQ(v.BaseLayer(), 0);
    EXPECT_EQ(c.Stack()->Head(0)->Kind(), NodeKind::Clip);
    EXPECT_GT(v.OverlayLayer(), 0);
    // The rate is a tenth of the value passed in: 0.5 gives 0.05, and 0.25 further down gives
    // 0.025.
    EXPECT_EQ(v.Rate(), 0.05f);

    c.StartVehicleAnim(kReverse, kDefaultCarry, 0.5f, 1.0f);
    const int32_t weighted = v.BaseLayer();
    ASSERT_GT(weighted, 0);
    EXPECT_EQ(v.PreviousBaseLayer(), 0);
    AnimNode* top = c.Stack()->TopOfLayer(uint32_t(weighted), false);
    ASSERT_EQ(top->Kind(), NodeKind::WeightedClip);
    Steps(1);
    // A step closes the remaining distance to 1.0 by the rate, from 0 to 0.05 and then to 0.05 +
    // 0.95 * 0.05 = 0.0975. The weighted node stores the rest, 1 - 0.05 = 0.95, because its weight
    // belongs to the pose below it.
    EXPECT_FLOAT_EQ(v.BaseBlend(), 0.05f);
    EXPECT_FLOAT_EQ(static_cast<WeightedClipNode*>(top)->WeightRecord().value, 0.95f);
    Steps(1);
    EXPECT_FLOAT_EQ(v.BaseBlend(), 0.05f + 0.95f * 0.05f);

    c.StartVehicleAnim(kSteerSlow, kDefaultCarry, 0.5f, 1.0f);
    EXPECT_EQ(v.BaseLayer(), 0) << "back to a clip in layer 0";
    EXPECT_EQ(v.PreviousBaseLayer(), weighted);
    EXPECT_EQ(c.Stack()->TopOfLayer(0, false)->Clock().state, uint32_t(PlayClock::kManual)) << "held at its end";

    c.StartVehicleAnim(kSteerFast, kDefaultCarry, 0.25f, 1.0f);
    EXPECT_EQ(v.Rate(), 0.025f);
    EXPECT_EQ(v.OverlayLayer(), -1);
    const int32_t fast = v.BaseLayer();
    ASSERT_GT(fast, 0);
    // The hand-driven phase is read after a step, and the step must not advance it.
    Steps(1);
    const AnimNode* held = c.Stack()->TopOfLayer(uint32_t(fast), false);
    EXPECT_EQ(held->Clock().Phase(), 0.25f) << "the hand-driven base holds the value";

    c.OnEvent(kSteerFast);
    EXPECT_EQ(v.CurrentAction(), 0u);
    EXPECT_EQ(c.Stack()->Head(uint32_t(fast)), nullptr);
}

}  // namespace
