// The locomotion blender on a layer stack whose layer 0 holds the main move: set-up, the base
// weight ramps, direction trios and weights, gait classes, jump starts, degenerate macros, and a
// scripted walk evaluated twice to the same pose.
#include "NodeTestSupport.h"

#include <algorithm>
#include <bit>

#include "animation/AnimLayerStack.h"
#include "animation/AnimRegistry.h"
#include "animation/LocomotionBlender.h"
#include "animation/SkeletonMacro.h"

namespace {

using LocoBlender = LocomotionBlender;

// The kit rig's male speeds: base 1.0 .. 3.5, forwards 0.5 .. 6.0.
constexpr float kLimits[LocoBlender::kLimitCount] = {1.0f, 3.5f, -0.3f, 0.7f, 6.0f, 0.5f};

// The idle clip gets 22 bones, the bone count of the kit's male skeleton, and serves as the main
// move on layer 0 below the blender's own layers.
std::vector<animkit::Ab3RecordDesc> LocomotionClips() {
    std::vector<animkit::Ab3RecordDesc> clips = animkit::LocomotionTrios();
    clips.push_back(animkit::BoneClip("M_IDLE", 22, 3, 512, true, 0.05f, 0.0f));
    return clips;
}

// Each test starts with the idle clip on layer 0 and builds its own blender on the shared stack.
// The blender is a local of the test body, so it is gone before TearDown empties the stack and
// counts the nodes.
class LocomotionBlenderTest : public nodetest::NodeTest {
protected:
    LocomotionBlenderTest() : NodeTest(LocomotionClips()) {}
    void SetUp() override {
        NodeTest::SetUp();
        names = animkit::LocomotionClipNames();
        // The pointers refer to the strings held in names, so that vector must not be changed or
        // reassigned once they are taken.
        for (int i = 0; i < LocoBlender::kClipCount; ++i) namePointers[i] = names[size_t(i)].c_str();
        stack.Reset(Make(NodeKind::Clip, "M_IDLE"));
    }
    void TearDown() override {
        stack.Reset(nullptr);
        // Covers every node a test made, including those the blender placed and those pushed by
        // hand: whatever the stack took over must be back in its pool by now.
        EXPECT_EQ(NodesInUse(), 0u);
    }
    // Does the full set-up, names first and then limits. Tests that look at weights alone skip it
    // and call SetLimits directly, as the weights are computed without clips.
    void Start(LocoBlender& blender) {
        ASSERT_TRUE(blender.Setup(namePointers, &shelf.Registry()));
        blender.SetLimits(kLimits);
    }
    // The cast is unchecked, so it holds only for the layers the blender fills with cross nodes: 1
    // for forwards and backwards, 2 for left and right.
    CrossClipNode* Layer(uint32_t slot) { return static_cast<CrossClipNode*>(stack.TopOfLayer(slot, false)); }

    std::vector<std::string> names;
    const char* namePointers[LocoBlender::kClipCount] = {};
    AnimLayerStack stack;
};

TEST_F(LocomotionBlenderTest, SetupPlacesTwoRepeatingCrossNodesAndTheWeights) {
    LocoBlender blender(&stack, shelf.Male());
    Start(blender);
    // Set-up alone leaves the blender inactive. It takes an Update with a true second argument to
    // change that, as the direction test shows.
    EXPECT_TRUE(blender.Inactive());
    CrossClipNode* forward = Layer(1);
    CrossClipNode* lateral = Layer(2);
    ASSERT_NE(forward, nullptr);
    ASSERT_NE(lateral, nullptr);
    ASSERT_EQ(forward->Kind(), NodeKind::CrossClip);
    EXPECT_EQ(forward->Instance(), shelf.Clip("M_WALK"));
    EXPECT_EQ(forward->ClipB(), shelf.Clip("M_JOG"));
    EXPECT_EQ(forward->ClipC(), shelf.Clip("M_RUN"));
    EXPECT_EQ(lateral->Instance(), shelf.Clip("M_WALK_LEFT"));
    EXPECT_EQ(lateral->ClipC(), shelf.Clip("M_RUN_LEFT"));
    EXPECT_EQ(forward->Clock().actionId, 1);
    EXPECT_EQ(lateral->Clock().actionId, 2);
    EXPECT_EQ(forward->Clock().repeat, 1);
    EXPECT_EQ(forward->ParameterRecord().userByte, 1);
    // This ratio sets how far the clock can speed up: the speed is (ratio - 1) times the forward
    // blend plus 1, so with 2.0 it runs from 1 to 2.
    EXPECT_FLOAT_EQ(forward->LengthRatio(), 2.0f);
    EXPECT_FLOAT_EQ(forward->BlendIn(), 0.0f);
    EXPECT_EQ(stack.Settings(0).flags, uint32_t(AnimLayerStack::kPush));
    EXPECT_EQ(stack.Settings(1).flags, uint32_t(AnimLayerStack::kPush));
    EXPECT_EQ(stack.Settings(2).flags, uint32_t(AnimLayerStack::kCollapse));

    // Nothing of another kind goes into the blender's layers.
    EXPECT_EQ(stack.Push(Make(NodeKind::OverlayClip, "M_IDLE"), 1), 3u);
    blender.Release();
    EXPECT_EQ(stack.Head(1), nullptr);
    EXPECT_EQ(stack.Head(2), nullptr);
}

TEST_F(LocomotionBlenderTest, SetupFromTheSkeletonMacroTakesItsNamesAndSpeeds) {
    SkeletonMacro macro;
    // Maps the blender's clip index to the macro's movement index. The blender counts in trios of
    // slow, jog and fast, going forwards, backwards, left, right, so index 4 is the backwards jog.
    // The names are copied through this table and must come out again in the blender's own order.
    const int order[LocoBlender::kClipCount] = {SkeletonMacro::kSlowForwards,  SkeletonMacro::kJogForwards,
                                      SkeletonMacro::kFastForwards,  SkeletonMacro::kSlowBackwards,
                                      SkeletonMacro::kJogBackwards,  SkeletonMacro::kFastBackwards,
                                      SkeletonMacro::kSlowLeft,      SkeletonMacro::kJogLeft,
                                      SkeletonMacro::kFastLeft,      SkeletonMacro::kSlowRight,
                                      SkeletonMacro::kJogRight,      SkeletonMacro::kFastRight};
    for (int i = 0; i < LocoBlender::kClipCount; ++i) std::strcpy(macro.movement[order[i]], names[size_t(i)].c_str());
    macro.minBaseBlendSpeed = 1.0f;
    macro.maxBaseBlendSpeed = 3.5f;
    macro.minBlendForwardsSpeed = 0.5f;
    macro.maxBlendForwardsSpeed = 6.0f;
    macro.minVerticalBlend = -0.3f;
    macro.maxVerticalBlend = 0.7f;
    LocoBlender blender(&stack, shelf.Male());
    ASSERT_TRUE(blender.Setup(macro, &shelf.Registry()));
    for (int i = 0; i < LocoBlender::kClipCount; ++i) EXPECT_EQ(blender.ClipAt(i), shelf.Clip(names[size_t(i)])) << i;
    // The limit array does not pair up like the macro's fields: the forwards maximum, 6.0, sits at
    // index 4 and the minimum, 0.5, at index 5 after it.
    for (int i = 0; i < LocoBlender::kLimitCount; ++i) EXPECT_FLOAT_EQ(blender.LimitAt(i), kLimits[i]) << i;
}

TEST_F(LocomotionBlenderTest, StoppingDropsTheBaseWeightATwentiethATick) {
    LocoBlender blender(&stack, shelf.Male());
    Start(blender);
    // 5.0 is above the base maximum of 3.5, so the weight heads for 1. At 0.05 a tick that takes
    // 20 updates, and 30 leave a margin. The forward blend is (5.0 - 0.5) / 5.5 = 0.82.
    for (int i = 0; i < 30; ++i) blender.Update(Vec4(0, 0, 5.0f, 0), true);
    ASSERT_FLOAT_EQ(blender.BaseWeight(), 1.0f);
    EXPECT_GT(blender.ForwardBlend(), 0.8f);
    // The weight reaches zero at tick 20, so the last two ticks check that it stays there and does
    // not go negative. The forward blend has no such ramp and is zero from the first tick.
    for (int i = 1; i <= 22; ++i) {
        blender.Update(Vec4(0, 0, 0, 0), true);
        EXPECT_EQ(blender.ForwardBlend(), 0.0f);
        EXPECT_NEAR(blender.BaseWeight(), std::max(0.0f, 1.0f - 0.05f * float(i)), 1e-5f) << i;
        EXPECT_FLOAT_EQ(stack.Settings(0).weight, blender.BaseWeight());
    }
    EXPECT_EQ(blender.BaseWeight(), 0.0f);
}

TEST_F(LocomotionBlenderTest, StartingAboveTheMaximumClimbsATwentiethATick) {
    LocoBlender blender(&stack, shelf.Male());
    Start(blender);
    // 3.6 is just over the maximum of 3.5, so the target is a full weight. Tick 10 gives 0.5, tick
    // 20 gives 1, and the last five check the clamp.
    for (int i = 1; i <= 25; ++i) {
        blender.Update(Vec4(0, 0, 3.6f, 0), true);
        EXPECT_NEAR(blender.BaseWeight(), std::min(1.0f, 0.05f * float(i)), 1e-5f) << i;
    }
    // Between the limits the weight eases: sin(f pi - pi/2) / 2 + 1/2 of the fraction.
    LocoBlender eased(&stack, shelf.Male());
    eased.SetLimits(kLimits);
    // 2.25 lies halfway between 1.0 and 3.5, so the fraction is 0.5, the sine is sin(0) = 0 and
    // the eased weight is 0.5. The forward blend does not ease: 1.75 / 5.5 = 0.318.
    for (int i = 0; i < 40; ++i) eased.Update(Vec4(0, 0, 2.25f, 0), true);
    EXPECT_NEAR(eased.BaseWeight(), 0.5f, 1e-3f);
    EXPECT_NEAR(eased.ForwardBlend(), (2.25f - 0.5f) / 5.5f, 1e-6f);
}

TEST_F(LocomotionBlenderTest, BackwardsAndLeftTriosAndTheLateralWeight) {
    LocoBlender blender(&stack, shelf.Male());
    Start(blender);
    // A positive x means left and a negative z means backwards. The lateral weight is the sideways
    // share of the input's length, 0.5 / sqrt(0.25 + 1) = 0.447.
    blender.Update(Vec4(0.5f, 0, -1.0f, 0), true);
    // Both pointers are kept across the updates below, so a change of direction has to swap the
    // clips inside the nodes and must not replace the nodes.
    CrossClipNode* forward = Layer(1);
    CrossClipNode* lateral = Layer(2);
    EXPECT_EQ(forward->Instance(), shelf.Clip("M_WALK_BACK"));
    EXPECT_EQ(forward->ClipB(), shelf.Clip("M_JOG_BACK"));
    EXPECT_EQ(forward->ClipC(), shelf.Clip("M_RUN_BACK"));
    EXPECT_EQ(lateral->Instance(), shelf.Clip("M_WALK_LEFT"));
    EXPECT_NEAR(stack.Settings(1).weight, 0.5f / std::sqrt(1.25f), 1e-6f);
    EXPECT_FALSE(blender.Inactive());

    // Right, then forwards again: both nodes turn to those trios.
    blender.Update(Vec4(-0.5f, 0, 1.0f, 0), true);
    EXPECT_EQ(forward->Instance(), shelf.Clip("M_WALK"));
    EXPECT_EQ(lateral->Instance(), shelf.Clip("M_WALK_RIGHT"));
    EXPECT_EQ(lateral->ClipB(), shelf.Clip("M_JOG_RIGHT"));
    EXPECT_EQ(lateral->ClipC(), shelf.Clip("M_RUN_RIGHT"));
    // Straight ahead: no lateral weight, the lateral node keeps its trio.
    blender.Update(Vec4(0, 0, 1.0f, 0), true);
    EXPECT_EQ(stack.Settings(1).weight, 0.0f);
    EXPECT_EQ(lateral->Instance(), shelf.Clip("M_WALK_RIGHT"));
    // The parameter records and the clock speed follow the forward blend.
    const float fb = blender.ForwardBlend();
    EXPECT_FLOAT_EQ(forward->ParameterRecord().value, fb);
    EXPECT_FLOAT_EQ(lateral->ParameterRecord().value, fb);
    EXPECT_EQ(forward->ParameterRecord().active, 1);
    EXPECT_FLOAT_EQ(forward->ParameterRecord().first, 1.0f);
    EXPECT_FLOAT_EQ(forward->Clock().speed, (2.0f - 1.0f) * fb + 1.0f);
    EXPECT_FLOAT_EQ(lateral->Clock().speed, forward->Clock().speed);
}

TEST_F(LocomotionBlenderTest, GaitClasses) {
    // With kLimits, 2.25 settles at weight 0.5 and blend 0.32, giving class 3. 1.2 settles at
    // weight 0.016 and blend 0.13, giving class 2. 6.5 has both at 1 and gives class 4, but class
    // 0 when the blender is told it is not active.
    const struct {
        float input;  // forward speed, held until the weights settle
        bool active;
        int32_t gait;
    } cases[] = {{0.0f, true, 0}, {2.25f, true, 3}, {6.5f, true, 4}, {1.2f, true, 2}, {6.5f, false, 0}};
    for (const auto& c : cases) {
        // A fresh stack for each case keeps weights from carrying over. It has nothing on layer 0
        // and the blender has no clips, so Update must cope with both.
        AnimLayerStack own;
        LocoBlender blender(&own, shelf.Male());
        blender.SetLimits(kLimits);
        for (int i = 0; i < 40; ++i) blender.Update(Vec4(0, 0, c.input, 0), c.active);
        // Neither value can be a weight or a blend, so the comparisons below prove that GaitState
        // wrote both outputs.
        float weight = -1.0f, blend = -1.0f;
        EXPECT_EQ(blender.GaitState(&weight, &blend), c.gait) << c.input;
        EXPECT_EQ(weight, blender.BaseWeight());
        EXPECT_EQ(blend, blender.ForwardBlend());
    }
    // By the weights alone: (0.5, 0.3) 3, (1.0, 0.05) 0, (0.5, 0.05) 1.
    const float limits[LocoBlender::kLimitCount] = {0.0f, 10.0f, 0, 0, 10.0f, 0.0f};
    LocoBlender blender(&stack, shelf.Male());
    // With 0 to 10 on both ranges, a speed of 3.0 has an eased target of about 0.21, but a single
    // update moves the weight only one step of 0.05.
    blender.SetLimits(limits);
    float weight, blend;
    blender.Update(Vec4(0, 0, 3.0f, 0), true);  // base 0.05 after one step, forward 0.3
    EXPECT_EQ(blender.GaitState(&weight, &blend), 3);
    EXPECT_NEAR(blend, 0.3f, 1e-6f);
    const float fast[LocoBlender::kLimitCount] = {0.0f, 0.1f, 0, 0, 10.0f, 0.0f};
    // New limits keep the weight reached so far. Now 0.5 is above the base maximum of 0.1, so the
    // weight climbs on to 1, while the forward blend is just 0.5 / 10 = 0.05.
    blender.SetLimits(fast);
    for (int i = 0; i < 30; ++i) blender.Update(Vec4(0, 0, 0.5f, 0), true);
    EXPECT_EQ(blender.GaitState(&weight, &blend), 0);  // base 1.0, forward 0.05
    EXPECT_FLOAT_EQ(weight, 1.0f);
}

TEST_F(LocomotionBlenderTest, JumpStartsOnLayerZeroHoldTheBaseWeightAtZero) {
    LocoBlender blender(&stack, shelf.Male());
    Start(blender);
    // The fifth value is 16 with the top bit set, which must count like 16 itself. The last, 17,
    // is the counterexample that leaves the weight alone.
    for (int32_t action : {15, 16, 19, 20, int32_t(0x80000010), 17}) {
        // The previous pass left the weight at zero, so the action is cleared and the weight
        // climbs back to 1 before the next one is tried.
        stack.Head(0)->Clock().actionId = 0;
        for (int i = 0; i < 30; ++i) blender.Update(Vec4(0, 0, 5.0f, 0), true);
        ASSERT_FLOAT_EQ(blender.BaseWeight(), 1.0f);
        stack.Head(0)->Clock().actionId = action;
        // One update is enough: a jump start drops the weight to zero at once, not by a twentieth
        // a tick.
        blender.Update(Vec4(0, 0, 5.0f, 0), true);
        const bool jump = action != 17;
        EXPECT_EQ(blender.BaseWeight(), jump ? 0.0f : 1.0f) << action;
        EXPECT_EQ(blender.PreviousBaseWeight(), blender.BaseWeight());
        EXPECT_EQ(stack.Settings(0).weight, blender.BaseWeight());
    }
}

TEST_F(LocomotionBlenderTest, EqualLimitsAndMissingClipsGiveNoNaN) {
    // Only the slow forwards and the jog left clips exist.
    std::vector<std::string> partial(LocoBlender::kClipCount, "NOT_THERE");
    partial[LocoBlender::kSlowForwards] = "M_WALK";
    partial[LocoBlender::kJogLeft] = "M_JOG_LEFT";
    const char* pointers[LocoBlender::kClipCount];
    for (int i = 0; i < LocoBlender::kClipCount; ++i) pointers[i] = partial[size_t(i)].c_str();
    LocoBlender blender(&stack, shelf.Male());
    // Set-up succeeds although only two names resolve, so its result does not tell whether clips
    // are missing.
    EXPECT_TRUE(blender.Setup(pointers, &shelf.Registry()));
    // Both speed ranges have zero width, so a plain (speed - min) / (max - min) would divide by
    // zero.
    const float equal[LocoBlender::kLimitCount] = {2.0f, 2.0f, 0, 0, 2.0f, 2.0f};
    blender.SetLimits(equal);
    // The left trio has a jog clip but no slow one, so the node's first clip stays null. The
    // forward trio has only its slow clip and falls back to a length ratio of 1.
    EXPECT_EQ(Layer(2)->Instance(), nullptr);
    EXPECT_FLOAT_EQ(Layer(1)->LengthRatio(), 1.0f);
    // The inputs are a speed at the equal limit, one below it, then backwards with left, and
    // forwards with right. The backwards and right trios have no clips at all.
    for (const Vec4& input : {Vec4(0, 0, 2.0f, 0), Vec4(0, 0, 1.0f, 0), Vec4(2.0f, 0, -2.0f, 0), Vec4(-1, 0, 3, 0)}) {
        for (int i = 0; i < 5; ++i) {
            blender.Update(input, true);
            stack.Update();
        }
        EXPECT_TRUE(std::isfinite(blender.BaseWeight()));
        EXPECT_TRUE(std::isfinite(blender.ForwardBlend()));
        stack.Evaluate();
        EXPECT_TRUE(nodetest::Finite(AnimLayerStack::Pose()));
        Vec4 t;
        Quat q;
        float h;
        stack.RootMotion(&t, &q, &h);
        EXPECT_TRUE(std::isfinite(t.z) && std::isfinite(q.w) && std::isfinite(h));
    }
    blender.Update(Vec4(0, 0, 2.0f, 0), true);
    EXPECT_EQ(blender.ForwardBlend(), 1.0f);  // at the equal limit: the step is taken
}

TEST_F(LocomotionBlenderTest, AScriptedWalkEvaluatesToTheSamePoseTwice) {
    auto run = [&]() {
        // Each run builds its own stack, idle node and blender, so only state kept outside them
        // could make two runs differ. The blender is declared after the stack it points to and is
        // therefore destroyed first.
        AnimLayerStack own;
        own.Reset(Make(NodeKind::Clip, "M_IDLE"));
        LocoBlender blender(&own, shelf.Male());
        EXPECT_TRUE(blender.Setup(namePointers, &shelf.Registry()));
        blender.SetLimits(kLimits);
        uint64_t hash = 0;
        for (int tick = 0; tick < 240; ++tick) {
            const float t = float(tick) / 60.0f;
            // Over the four seconds the input changes sign on both axes: z turns negative at tick
            // 135 and x at tick 189. The walk therefore goes through forwards, backwards, left and
            // right.
            blender.Update(Vec4(std::sin(t) * 2.0f, 0, std::cos(t * 0.7f) * 4.0f, 0), true);
            own.Update();
            own.Evaluate();
            Vec4 translation;
            Quat rotation;
            float height;
            own.RootMotion(&translation, &rotation, &height);
            // Multiplying before adding makes the order of the ticks count, and the hash works on
            // raw bits, so the smallest rounding difference between runs shows. Unsigned overflow
            // just wraps.
            hash = hash * 31 + nodetest::PoseHash(AnimLayerStack::Pose());
            hash = hash * 31 + uint64_t(std::bit_cast<uint32_t>(translation.z)) + std::bit_cast<uint32_t>(rotation.y);
        }
        return hash;
    };
    const uint64_t first = run();
    EXPECT_EQ(run(), first);
}

}  // namespace
