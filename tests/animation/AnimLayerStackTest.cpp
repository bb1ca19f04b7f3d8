// The layer stack: where Push places nodes, hand-overs and what Update removes and advances,
// evaluation with push and collapse weights, hooks, and the root motion of the leading slots.
#include "NodeTestSupport.h"

#include "animation/AnimLayerStack.h"
#include "animation/KeyframeDecode.h"
#include "animation/Skeleton.h"

namespace {

using animkit::BoneClip;
using animkit::HeldClip;
using nodetest::SameRotation;
using nodetest::TurnZ;

// Shared clip set for the tests. The turn angles differ per clip, so a bone's rotation tells which
// clip or blend wrote it. ARM covers bones 6 to 9 and ADD bones 10 to 13; the held clips with 22
// bones cover the whole pose. A length of 256 is one second, which makes time and phase the same
// number for most clips here; STRIDE lasts two seconds.
std::vector<animkit::Ab3RecordDesc> StackClips() {
    std::vector<animkit::Ab3RecordDesc> clips = {
        HeldClip("A", 22, TurnZ(0.4f), 256), HeldClip("B", 22, TurnZ(1.0f), 256),
        HeldClip("C", 22, TurnZ(1.6f), 256), HeldClip("ARM", 4, TurnZ(0.9f), 256, 6),
        HeldClip("ADD", 4, TurnZ(0.3f), 256, 10), BoneClip("WALK", 22, 5, 256, true, 0.2f, 0.5f),
        BoneClip("STRIDE", 22, 5, 512, true, 0.6f, 1.5f)};
    // Depends on order: STRIDE must still be the last record and its root the last track, so new
    // clips belong after this line or before STRIDE in the list.
    clips.back().tracks.back().positions[4][1] = 128;  // the stride's root rises to 1.0 at its end
    // A root-motion clip whose last root rotation lies in the other hemisphere from its first.
    animkit::Ab3RecordDesc turn = HeldClip("TURN", 22, Quat::Identity(), 256);
    turn.flags = 0;
    animkit::Ab3TrackDesc root = animkit::StillTrack("TURN_ROOT", Quat::Identity(), Vec4(0, 0, 0, 1), 256);
    // 0.81 + 0.19 is 1, so the quaternion has unit length: z = 0.9, w = -0.436. Negated it is the
    // same turn with z = -0.9, w = 0.436, which is about 128 degrees about -z. The negative w is
    // what puts it opposite the identity key before it.
    const float n = std::sqrt(0.81f + 0.19f);
    root.rotations[1] = animkit::EncodeQuat(Quat(0.0f, 0.0f, 0.9f / n, -std::sqrt(0.19f) / n));
    turn.tracks.push_back(root);
    clips.push_back(turn);
    return clips;
}

// Fixture whose teardown doubles as a leak check. Nodes given to a stack belong to it; a node a
// test keeps for itself has to be destroyed before the test ends, or the count below fails.
class AnimLayerStackTest : public nodetest::NodeTest {
protected:
    AnimLayerStackTest() : NodeTest(StackClips()) {}
    void TearDown() override {
        // The stack is a member and outlives the test body, so it has to let go of its nodes
        // before they are counted. Stacks local to a test have already been destroyed by now.
        stack.Reset(nullptr);
        EXPECT_EQ(NodesInUse(), 0u);
    }

    AnimLayerStack stack;
};

TEST_F(AnimLayerStackTest, PushTakesTheWantedSlotOnlyWhenEmptyOrOfTheSameKind) {
    stack.Reset(Make(NodeKind::Clip, "A"));
    EXPECT_EQ(stack.OccupiedCount(), 1);
    // Slot 1 stays empty on purpose: the wish for slot 2 is honoured without filling the gap, and
    // the next push can then fall back into it.
    EXPECT_EQ(stack.Push(Make(NodeKind::OverlayClip, "ARM"), 2), 2u);
    // A clip asking for slot 2, which holds an overlay, goes to the first empty slot.
    AnimNode* clip = Make(NodeKind::Clip, "B");
    EXPECT_EQ(stack.Push(clip, 2), 1u);
    EXPECT_EQ(stack.Head(1), clip);
    // Out-of-range wishes are no wish.
    EXPECT_EQ(stack.Push(Make(NodeKind::Clip, "C"), 14), 3u);
    // Slot 3 was taken by the push before, so the first empty slot is now 4. Slots 0 to 4 are then
    // filled, which gives the count of 5.
    EXPECT_EQ(stack.Push(Make(NodeKind::Clip, "C"), -1), 4u);
    EXPECT_EQ(stack.OccupiedCount(), 5);
}

TEST_F(AnimLayerStackTest, TheSameKindChainsAndHoldsTheOldTail) {
    AnimNode* old = Make(NodeKind::Clip, "A");
    // Set beforehand so that the push has something to clear: a tail that gets a successor is held
    // instead of ending by itself.
    old->SetAutoEnd();
    stack.Reset(old);
    AnimNode* node = Make(NodeKind::Clip, "B");
    EXPECT_EQ(stack.Push(node, 0), 0u);
    EXPECT_EQ(old->Next(), node);
    EXPECT_FALSE(old->IsAutoEnd());
    EXPECT_EQ(old->BlendMode(), uint32_t(kBlendNow));
    // The new node joins the end of the chain, so the top of the layer is the newest node while
    // the head is still the old one.
    EXPECT_EQ(stack.TopOfLayer(0, false), node);
    EXPECT_EQ(stack.NodeAt(0, 1), node);
    EXPECT_EQ(stack.NodeAt(0, 2), nullptr);
    // Counts slots, not nodes: a chain of two still occupies one.
    EXPECT_EQ(stack.OccupiedCount(), 1);
    // Static: over the new node's blend-in (0.25, the clip's default).
    EXPECT_FLOAT_EQ(old->FadeLength(), 0.25f);
}

// In a dynamic hand-over the incoming node takes over the phase of the tail, and the tail fades
// over the incoming node's dynamic blend time instead of its blend-in.
TEST_F(AnimLayerStackTest, ADynamicHandOverStartsAtTheTailsPhase) {
    AnimNode* old = Make(NodeKind::Clip, "A");
    old->Clock().time = 0.4f;
    stack.Reset(old);
    AnimNode* node = Make(NodeKind::Clip, "B");
    node->SetDynamicBlendIn(true);
    node->SetDynamicBlendTime(0.1f);
    EXPECT_EQ(stack.Push(node, 0), 0u);
    EXPECT_EQ(old->BlendMode(), uint32_t(kBlendNowDynamic));
    EXPECT_FLOAT_EQ(old->FadeLength(), 0.1f);
    // Both clips last one second, so taking over phase 0.4 shows as time 0.4.
    EXPECT_FLOAT_EQ(node->Clock().time, 0.4f);
    // A tail that forbids it hands over statically from the start.
    AnimNode* third = Make(NodeKind::Clip, "C");
    // The incoming node asks for a dynamic blend, but the tail's refusal wins. The tail stands at
    // 0.6, so a start at 0 shows that no phase was taken over.
    third->SetDynamicBlendIn(true);
    node->ForbidDynamicBlendOut();
    node->Clock().time = 0.6f;
    EXPECT_EQ(stack.Push(third, 0), 0u);
    EXPECT_EQ(node->BlendMode(), uint32_t(kBlendNow));
    EXPECT_FLOAT_EQ(third->Clock().time, 0.0f);
}

TEST_F(AnimLayerStackTest, UnplacedNodesAreDestroyedAndIndicesPastTheSlotsAreEmpty) {
    stack.Reset(Make(NodeKind::Clip, "A"));
    // Fills slots 1 to 13 with overlays, leaving no empty slot to fall back to.
    for (int s = 1; s < AnimLayerStack::kSlots; ++s) ASSERT_EQ(stack.Push(Make(NodeKind::OverlayClip, "ARM"), -1), uint32_t(s));
    const uint32_t inUse = NodesInUse();
    // Slot 3 holds an overlay, a different kind, and nothing else is free. Push owns the node even
    // when it fails and destroys it, so the caller must not use the pointer after kNoSlot; the
    // unchanged count shows this.
    EXPECT_EQ(stack.Push(Make(NodeKind::AdditiveClip, "ADD"), 3), AnimLayerStack::kNoSlot);
    EXPECT_EQ(NodesInUse(), inUse);
    // A weighted tail attaches nothing: the node it would not take is not placed either.
    AnimLayerStack other;
    other.Reset(Make(NodeKind::WeightedClip, "A"));
    EXPECT_EQ(other.Push(Make(NodeKind::WeightedClip, "B"), 0), AnimLayerStack::kNoSlot);
    // One more than before is the head of the other stack; the refused second node is gone.
    EXPECT_EQ(NodesInUse(), inUse + 1);
    EXPECT_EQ(other.Head(0)->Next(), nullptr);

    // The no-slot answer of Push may be handed straight back to the other methods: each treats it
    // as an empty slot and reports nothing found instead of indexing the array.
    const uint32_t none = AnimLayerStack::kNoSlot;
    EXPECT_EQ(stack.TopOfLayer(none, false), nullptr);
    EXPECT_EQ(stack.TopOfLayer(14, true), nullptr);
    EXPECT_EQ(stack.NodeAt(none, 0), nullptr);
    EXPECT_EQ(stack.Head(none), nullptr);
    EXPECT_FALSE(stack.PopLayer(none));
    EXPECT_EQ(stack.FindAction(none, 0, -1), -1);
    AnimNode* loose = Make(NodeKind::Clip, "A");
    EXPECT_FALSE(stack.BlendInto(loose, none, 0.0f));
    EXPECT_EQ(NodesInUse(), inUse + 2);  // BlendInto leaves the node to its caller
    Destroy(loose);
    // A setting for a slot that does not exist is dropped, and reading it back gives zero flags.
    stack.SetPush(none, 0.5f);
    EXPECT_EQ(stack.Settings(none).flags, 0u);
}

// A pop removes the head and moves its successor up, so the slot stays occupied until its last
// node goes. Popping an empty slot answers false.
TEST_F(AnimLayerStackTest, PopLayerDropsTheOldestAndEmptiesTheSlot) {
    stack.Reset(Make(NodeKind::Clip, "A"));
    AnimNode* second = Make(NodeKind::Clip, "B");
    stack.Push(second, 0);
    EXPECT_TRUE(stack.PopLayer(0));
    EXPECT_EQ(stack.Head(0), second);
    EXPECT_EQ(stack.OccupiedCount(), 1);
    EXPECT_TRUE(stack.PopLayer(0));
    EXPECT_EQ(stack.OccupiedCount(), 0);
    EXPECT_FALSE(stack.PopLayer(0));
}

TEST_F(AnimLayerStackTest, FindActionAnswersTheLastMatchingPosition) {
    stack.Reset(Make(NodeKind::Clip, "A"));
    // The first and last ids differ in the top bit alone, so the mask decides whether they count
    // as equal.
    const int32_t actions[] = {int32_t(0x80000005u), 7, 5};
    stack.Head(0)->Clock().actionId = actions[0];
    for (int i = 1; i < 3; ++i) {
        AnimNode* node = Make(NodeKind::Clip, "B");
        node->Clock().actionId = actions[i];
        stack.Push(node, 0);
    }
    // With the top bit masked off, positions 0 and 2 both read 5, and the later one is answered.
    // With all bits compared, as in the next line, 0x80000005 is found at position 0 alone.
    EXPECT_EQ(stack.FindAction(0, 5, 0x7FFFFFFF), 2);
    EXPECT_EQ(stack.FindAction(0, int32_t(0x80000005), -1), 0);
    EXPECT_EQ(stack.FindAction(0, 7, -1), 1);
    EXPECT_EQ(stack.FindAction(0, 9, -1), -1);
}

// A held head keeps its place after fading out, because the node after it is still the one
// playing. It goes when that successor has faded as well, and one update removes one node at most
// from the chain.
TEST_F(AnimLayerStackTest, AFadedHeldHeadStaysUntilItsSuccessorFades) {
    AnimNode* first = Make(NodeKind::Clip, "A");
    // The push below clears this again, which is why the node is held and does not leave the slot
    // once faded.
    first->SetAutoEnd();
    stack.Reset(first);
    AnimNode* second = Make(NodeKind::Clip, "B", 0.1f, 0.1f);
    stack.Push(second, 0);  // first now held, fading over 0.1 s
    for (int i = 0; i < 30; ++i) stack.Update();
    EXPECT_EQ(first->Clock().blendOutState, uint32_t(PlayClock::kFadedOut));
    EXPECT_EQ(stack.Head(0), first);
    // Passing true skips the faded head and finds the node that still plays.
    EXPECT_EQ(stack.TopOfLayer(0, true), second);

    AnimNode* third = Make(NodeKind::Clip, "C", 0.1f, 0.1f);
    stack.Push(third, 0);
    int removedAt = -1;
    for (int i = 0; i < 30 && removedAt < 0; ++i) {
        // Read before the update, since the removing update looks at the state the previous one
        // left. Reading it afterwards could not tell whether the second node had already faded.
        const bool secondFaded = second->Clock().blendOutState == PlayClock::kFadedOut;
        stack.Update();
        if (stack.Head(0) != first) {
            removedAt = i;
            EXPECT_TRUE(secondFaded);  // removed in the update after both had faded
            EXPECT_EQ(stack.Head(0), second);  // one node a tick
        }
    }
    // The loop also ends when nothing was removed in 30 updates; removedAt is then still -1 and
    // fails here.
    EXPECT_GE(removedAt, 0);
    // The second is held in its turn: it stays while the third plays.
    for (int i = 0; i < 30; ++i) stack.Update();
    EXPECT_EQ(stack.Head(0), second);
}

TEST_F(AnimLayerStackTest, AFadedAutoEndingHeadGoesAndTheSlotEmpties) {
    stack.Reset(Make(NodeKind::Clip, "A"));
    AnimNode* overlay = Make(NodeKind::OverlayClip, "ARM", 0.1f, 0.1f);
    // No successor is pushed, so the flag stays set and the node leaves by itself after its fade,
    // unlike the held head in the test before.
    overlay->SetAutoEnd();
    ASSERT_EQ(stack.Push(overlay, 1), 1u);
    // The limit of 120 keeps a node that would not go from hanging the test; the check after the
    // loop then reports it.
    for (int i = 0; i < 120 && stack.Head(1) != nullptr; ++i) stack.Update();
    EXPECT_EQ(stack.Head(1), nullptr);
    EXPECT_EQ(stack.OccupiedCount(), 1);
}

// Within a chain, an update advances nodes from the head on and stops after the first one that is
// not fading out. Successors therefore start their clocks when the node before them begins to hand
// over.
TEST_F(AnimLayerStackTest, UpdatesStopAtTheFirstPlayingNode) {
    AnimNode* a = Make(NodeKind::Clip, "A");
    AnimNode* b = Make(NodeKind::Clip, "B");
    AnimNode* c = Make(NodeKind::Clip, "C");
    // ChainTo links without starting a fade: the blend window is the last 0.1 s of the clip, which
    // a single update does not reach. Push would have set the tail fading at once.
    a->ChainTo(b, 0.0f, 0.1f);
    b->ChainTo(c, 0.0f, 0.1f);
    stack.Reset(a);
    stack.Update();
    // a plays: b and c wait.
    EXPECT_GT(a->Clock().time, 0.0f);
    EXPECT_EQ(b->Clock().time, 0.0f);
    // a fading: b advances and plays, c still waits.
    a->SetBlendMode(kBlendNow);
    stack.Update();
    EXPECT_EQ(a->Clock().blendOutState, uint32_t(PlayClock::kFadingOut));
    EXPECT_GT(b->Clock().time, 0.0f);
    EXPECT_EQ(c->Clock().time, 0.0f);
}

TEST_F(AnimLayerStackTest, EventsOfTheUpdateAreCollected) {
    // The event sits at time 0 with value 2, so it fires in the first update.
    shelf.AddMacro({{"NAME", "B"}, {"EVENT", "0.0 2"}});
    stack.Reset(Make(NodeKind::Clip, "A"));
    stack.Push(Make(NodeKind::OverlayClip, "B"), 1);
    stack.Update();
    // The event comes from slot 1, so the mask gathers from slots above the base too.
    EXPECT_EQ(stack.EventMask(), 2);
    stack.Update();
    // Each update starts a new mask; an event not read before the next update is lost.
    EXPECT_EQ(stack.EventMask(), 0);
}

// The push weight of a slot says how far its pose moves towards the result of the slot above, with
// the topmost slot marked as collapsing. The blend runs from the top down.
TEST_F(AnimLayerStackTest, PushAndCollapseBlendSlotPosesByTheirWeights) {
    const float a = 0.25f, b = 0.5f;
    stack.Reset(Make(NodeKind::Clip, "A"));
    ASSERT_EQ(stack.Push(Make(NodeKind::WeightedClip, "B"), 1), 1u);
    ASSERT_EQ(stack.Push(Make(NodeKind::WeightedClip, "C"), 2), 2u);
    stack.SetPush(0, a);
    stack.SetPush(1, b);
    stack.SetCollapse(2);
    stack.Evaluate();
    // buffer 1 = blend(slot 1, slot 2, b); buffer 0 = blend(slot 0, buffer 1, a).
    const Quat inner = Quat::Slerp(TurnZ(1.0f), TurnZ(1.6f), b);
    const Quat want = Quat::Slerp(TurnZ(0.4f), inner, a);
    for (int bone = 0; bone < 22; ++bone)
        EXPECT_TRUE(SameRotation(AnimLayerStack::Pose().entries[bone].rotation, want, 1e-5f)) << bone;
    // Checks the expected value itself by plain angles: halfway from 1.0 to 1.6 is 1.3, and a
    // quarter of the way from 0.4 to 1.3 is 0.625.
    EXPECT_TRUE(SameRotation(want, TurnZ(0.4f + 0.25f * 0.9f), 1e-4f));
    const Mat44 m = stack.PoseMatrix(3);
    // Row 3 of the matrix is the translation, and the clip leaves the bone at the skeleton's own
    // offset.
    EXPECT_FLOAT_EQ(m.m[3][1], shelf.Male()->BoneOffset(3).y);

    // Without the settings a later slot wins.
    AnimLayerStack plain;
    plain.Reset(Make(NodeKind::Clip, "A"));
    plain.Push(Make(NodeKind::Clip, "C"), 1);
    plain.Evaluate();
    EXPECT_TRUE(SameRotation(AnimLayerStack::Pose().entries[5].rotation, TurnZ(1.6f)));
    EXPECT_EQ(plain.BoneCount(), 22);
}

// The pose is static and shared by all stacks, so a result has to be read before another stack
// evaluates, and each evaluation has to clear what the last one left.
TEST_F(AnimLayerStackTest, EachEvaluationStartsFromAFreshPose) {
    stack.Reset(Make(NodeKind::Clip, "A"));
    stack.Evaluate();
    AnimLayerStack partial;
    partial.Reset(Make(NodeKind::OverlayClip, "ARM"));
    partial.Evaluate();
    // Bones the overlay does not touch are identity, not the other stack's pose.
    EXPECT_TRUE(SameRotation(AnimLayerStack::Pose().entries[2].rotation, Quat::Identity(), 1e-6f));
    EXPECT_TRUE(SameRotation(AnimLayerStack::Pose().entries[7].rotation, TurnZ(0.9f)));
}

TEST_F(AnimLayerStackTest, HooksSeeThePoseBeforeTheirNodeWrites) {
    // Records what it was called with. Bone 8 is one that ARM writes, so its value tells whether
    // the hook ran before or after the overlay.
    struct Hook : NodeHook {
        void BeforeEvaluate(AnimNode& node, PoseBuffer& pose) override {
            seen = &node;
            rotation = pose.entries[8].rotation;
            ++calls;
        }
        AnimNode* seen = nullptr;
        Quat rotation;
        int calls = 0;
    } hook;
    stack.Reset(Make(NodeKind::Clip, "A"));
    AnimNode* overlay = Make(NodeKind::OverlayClip, "ARM");
    stack.Push(overlay, 1);
    overlay->Hooks().Add(&hook);
    stack.Evaluate();
    EXPECT_EQ(hook.calls, 1);
    EXPECT_EQ(hook.seen, overlay);
    // 0.4 is the base clip's turn: lower slots have written by the time the hook runs, its own
    // node has not.
    EXPECT_TRUE(SameRotation(hook.rotation, TurnZ(0.4f)));
    EXPECT_TRUE(SameRotation(AnimLayerStack::Pose().entries[8].rotation, TurnZ(0.9f)));
}

TEST_F(AnimLayerStackTest, SwapSlotsHidesUpperSlots) {
    stack.Reset(Make(NodeKind::Clip, "A"));
    stack.Push(Make(NodeKind::Clip, "C"), 1);
    AnimNode* saved[AnimLayerStack::kSlots] = {};
    // Exchanges the entries from slot 1 up with the array at the same indices. The nulls go into
    // the stack, clip C goes into saved[1], and the stack no longer owns it.
    stack.SwapSlots(saved, 1, AnimLayerStack::kSlots);
    stack.Evaluate();
    EXPECT_TRUE(SameRotation(AnimLayerStack::Pose().entries[5].rotation, TurnZ(0.4f)));
    // The second swap restores both sides. It also returns ownership, without which C would be
    // left over at teardown.
    stack.SwapSlots(saved, 1, AnimLayerStack::kSlots);
    EXPECT_NE(stack.Head(1), nullptr);
    EXPECT_EQ(saved[1], nullptr);
}

TEST_F(AnimLayerStackTest, UpdateReachesTheLastFilledSlotHoweverItWasFilled) {
    stack.Reset(Make(NodeKind::Clip, "A"));
    AnimNode* high = Make(NodeKind::Clip, "C");
    // Slots 1 to 12 stay empty, so an update that stopped at the first gap or counted filled slots
    // would miss this node.
    ASSERT_EQ(stack.Push(high, 13), 13u);
    stack.Update();
    EXPECT_GT(high->Clock().time, 0.0f);
    // Swapped out and back in: still updated; swapped into an emptied stack: updated too.
    AnimNode* saved[AnimLayerStack::kSlots] = {};
    stack.SwapSlots(saved, 1, AnimLayerStack::kSlots);
    stack.SwapSlots(saved, 1, AnimLayerStack::kSlots);
    const float time = high->Clock().time;
    stack.Update();
    EXPECT_GT(high->Clock().time, time);
    // Destroys both nodes; the pointer named high must not be used from here on.
    stack.Reset(nullptr);
    AnimNode* moved = Make(NodeKind::Clip, "B");
    // The array holds nulls again after the second swap, so the node put in here is all that
    // enters the emptied stack, and the stack then owns it.
    saved[12] = moved;
    stack.SwapSlots(saved, 0, AnimLayerStack::kSlots);
    stack.Update();
    EXPECT_GT(moved->Clock().time, 0.0f);
}

TEST_F(AnimLayerStackTest, AnEmptyStackHasNoRootMotion) {
    // The outputs start with values that are not the answer, so the checks fail if RootMotion
    // returns without writing them.
    Vec4 translation(9, 9, 9, 9);
    Quat rotation(1, 1, 1, 1);
    float height = 9.0f;
    stack.RootMotion(&translation, &rotation, &height);
    EXPECT_EQ(translation.x, 0.0f);
    EXPECT_EQ(translation.y, 0.0f);
    EXPECT_EQ(translation.z, 0.0f);
    EXPECT_EQ(translation.w, 0.0f);
    EXPECT_TRUE(SameRotation(rotation, Quat::Identity(), 0.0f));
    EXPECT_EQ(height, 0.0f);
}

// The result is recomputed here from the clip's own track, between the phase before the last
// update and the phase now.
TEST_F(AnimLayerStackTest, RootMotionIsHalfTheUpdatesChange) {
    AnimNode* walk = Make(NodeKind::Clip, "WALK");
    stack.Reset(walk);
    for (int i = 0; i < 10; ++i) stack.Update();
    const float now = walk->Clock().Phase(), before = walk->Clock().previousPhase;
    Vec4 current, previous;
    PositionDelta(walk->Instance()->rootMotion, now, before, false, true, &current, &previous);
    // Guards against a hollow pass: without movement the comparison below would be zero with zero.
    ASSERT_GT(current.z - previous.z, 0.0f);
    Vec4 translation;
    Quat rotation;
    float height;
    stack.RootMotion(&translation, &rotation, &height);
    EXPECT_FLOAT_EQ(translation.z, (current.z - previous.z) * 0.5f);
    EXPECT_EQ(translation.w, 0.0f);
    // Height is the root's current y, not a change, and so it is not halved.
    EXPECT_FLOAT_EQ(height, current.y);
    Quat q0, q1;
    SampleRotation(walk->Instance()->rootMotion, before, &q0);
    SampleRotation(walk->Instance()->rootMotion, now, &q1);
    Quat change;
    // The turn from the earlier sample to the later one, in the earlier one's frame.
    change.Multiply(q0.Conjugate(), q1);
    Quat half;
    // Averaging a rotation with the identity and normalising gives half its angle. For a turn of
    // 128 degrees, w = 0.436 and |z| = 0.9 become 0.718 and 0.45, and after normalising 0.847 and
    // 0.531, which is a turn of 64 degrees.
    half.Normalise(Quat(change.x / 2, change.y / 2, change.z / 2, (change.w + 1) / 2));
    EXPECT_TRUE(SameRotation(rotation, half, 1e-6f));
}

TEST_F(AnimLayerStackTest, RootMotionTurnsTheShortWayWhenSamplesLieInOppositeHemispheres) {
    AnimNode* turn = Make(NodeKind::Clip, "TURN");
    stack.Reset(turn);
    turn->Clock().time = 1.0f;  // phase 1 now, phase 0 before
    turn->Clock().previousPhase = 0.0f;
    Quat last;
    SampleRotation(turn->Instance()->rootMotion, 1.0f, &last);
    // The stored key has to come back with its negative w, or the two samples would lie in the
    // same hemisphere and the test would prove nothing.
    ASSERT_LT(last.w, 0.0f);
    Vec4 translation;
    Quat rotation;
    float height;
    stack.RootMotion(&translation, &rotation, &height);
    // The change is 2 acos(0.436) = 128 degrees about -z; half of it is 64 degrees about -z.
    const float angle = 2.0f * std::acos(std::sqrt(0.19f));
    EXPECT_TRUE(SameRotation(rotation, TurnZ(-angle / 2.0f), 2e-3f));
    // Tells the short way from the long one: half of 128 degrees has w = cos 32 = 0.85, while
    // averaging with the unflipped sample would give about 0.53.
    EXPECT_GT(rotation.w, 0.8f);
}

TEST_F(AnimLayerStackTest, AFadingClipHandsItsRootMotionToItsSuccessor) {
    auto* walk = static_cast<RootClipNode*>(Make(NodeKind::Clip, "WALK"));
    auto* stride = static_cast<RootClipNode*>(Make(NodeKind::Clip, "STRIDE"));
    walk->ChainTo(stride, 0.0f, 0.4f);  // window 0.6 .. 1.0 of the walk
    walk->Clock().time = 0.7f;          // fade 0.25
    walk->Clock().previousPhase = 0.65f;
    // Phase 0.95 of the two-second stride, close to the end where its root has risen, so the two
    // clips differ in height.
    stride->Clock().time = 1.9f;
    stride->Clock().previousPhase = 0.9f;
    const float f = walk->Clock().FadeOut();
    EXPECT_NEAR(f, 0.25f, 1e-5f);

    RootSample mine, theirs, both;
    // The stride has no successor, so this is its own unblended sample.
    stride->RootMotionSample(&theirs);
    // The walk alone: the same clock with nothing after it.
    auto* alone = static_cast<RootClipNode*>(Make(NodeKind::Clip, "WALK"));
    // A copy of the clock on a node without a successor yields the walk's own part at the same
    // phases.
    alone->Clock() = walk->Clock();
    alone->RootMotionSample(&mine);
    Destroy(alone);
    walk->RootMotionSample(&both);
    EXPECT_TRUE(SameRotation(both.current, Quat::Slerp(mine.current, theirs.current, 1.0f - f), 1e-5f));
    EXPECT_TRUE(SameRotation(both.previous, Quat::Slerp(mine.previous, theirs.previous, 1.0f - f), 1e-5f));
    const float ownDelta = mine.currentPosition.z - mine.previousPosition.z;
    const float nextDelta = theirs.currentPosition.z - theirs.previousPosition.z;
    EXPECT_NEAR(both.currentPosition.z - both.previousPosition.z, nextDelta * (1.0f - f) + ownDelta * f, 1e-5f);
    // The current position stays the walk's own, so the blended change is carried by the previous
    // position. Use the difference of the two, not either one as a blended place.
    EXPECT_FLOAT_EQ(both.currentPosition.z, mine.currentPosition.z);
    ASSERT_GT(theirs.height, 0.5f);
    EXPECT_NEAR(both.height, mine.height * (1.0f - f) + theirs.height * f, 1e-6f);

    // Through the stack: half of that change.
    stack.Reset(walk);
    Vec4 translation;
    Quat rotation;
    float height;
    stack.RootMotion(&translation, &rotation, &height);
    EXPECT_NEAR(translation.z, (both.currentPosition.z - both.previousPosition.z) * 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(height, both.height);
}

TEST_F(AnimLayerStackTest, AnOverlayPlacedInAnEmptySlotStartsItsFadeUp) {
    shelf.AddMacro({{"NAME", "ARM"}, {"FADEUPTIME", "0.4"}});
    auto* overlay = static_cast<OverlayClipNode*>(Make(NodeKind::OverlayClip, "ARM"));
    // Cleared by hand so that the push is what turns the fade on.
    overlay->FadeRecord().active = 0;
    ASSERT_EQ(stack.Push(overlay, 5), 5u);
    // Both times of the record come from the macro's single FADEUPTIME.
    EXPECT_FLOAT_EQ(overlay->FadeRecord().first, 0.4f);
    EXPECT_FLOAT_EQ(overlay->FadeRecord().second, 0.4f);
    EXPECT_EQ(overlay->FadeRecord().active, 1);
}

TEST_F(AnimLayerStackTest, AFadingOverlayMovesTheNextOnesBonesTowardsIt) {
    auto* first = static_cast<OverlayClipNode*>(Make(NodeKind::OverlayClip, "ARM", 0.5f, 0.5f));
    AnimNode* next = Make(NodeKind::OverlayClip, "ADD");  // bones 10 .. 13
    stack.Reset(first);
    stack.Push(next, 0);
    ASSERT_EQ(first->Next(), next);
    first->Clock().time = 0.25f;
    first->Clock().UpdateBlendOut(kBlendNow);  // fading from 0.25 over the next's 0.5
    // 0.25 s into a fade of 0.5 s, so the factor is 0.5.
    first->Clock().time = 0.5f;
    ASSERT_EQ(first->Clock().blendOutState, uint32_t(PlayClock::kFadingOut));
    const float f = first->Clock().FadeOut();
    ASSERT_NEAR(f, 0.5f, 1e-6f);
    // The node is evaluated directly into a pose of its own, without the stack. Evaluating the
    // head covers its successor as well.
    PoseBuffer pose;
    pose.Reset();
    first->Evaluate(pose);
    EXPECT_TRUE(SameRotation(pose.entries[7].rotation, TurnZ(0.9f)));
    // Bone 11 belongs to the second overlay and comes in by the fade factor: from identity half
    // the way to 0.3, so 0.15. Bone 7 is the first overlay's alone and keeps its full turn above.
    EXPECT_TRUE(SameRotation(pose.entries[11].rotation, TurnZ(0.3f * f)));
    EXPECT_TRUE(SameRotation(pose.entries[2].rotation, Quat::Identity(), 1e-6f));
}

// Root motion is gathered from slot 0 upwards and stops at the first additive node, so what lies
// beyond it adds nothing.
TEST_F(AnimLayerStackTest, AnAdditiveHeadEndsTheRootMotionScan) {
    stack.Reset(Make(NodeKind::AdditiveClip, "ADD"));
    AnimNode* walk = Make(NodeKind::Clip, "WALK");
    ASSERT_EQ(stack.Push(walk, 1), 1u);
    // Lets the walk really move, so the zeros below come from the scan ending and not from a clip
    // at rest.
    for (int i = 0; i < 5; ++i) stack.Update();
    Vec4 translation;
    Quat rotation;
    float height;
    stack.RootMotion(&translation, &rotation, &height);
    EXPECT_EQ(translation.z, 0.0f);
    EXPECT_EQ(height, 0.0f);

    // A clip first, then the additive: the clip's motion alone; a clip after them gives none.
    AnimLayerStack led;
    AnimNode* first = Make(NodeKind::Clip, "WALK");
    led.Reset(first);
    led.Push(Make(NodeKind::AdditiveClip, "ADD"), 1);
    // Lies behind the additive in slot 1, so the expected motion below is computed from the first
    // walk alone.
    led.Push(Make(NodeKind::Clip, "TURN"), 2);
    for (int i = 0; i < 5; ++i) led.Update();
    led.RootMotion(&translation, &rotation, &height);
    Vec4 current, previous;
    PositionDelta(first->Instance()->rootMotion, first->Clock().Phase(), first->Clock().previousPhase, false, true,
                  &current, &previous);
    EXPECT_FLOAT_EQ(translation.z, (current.z - previous.z) * 0.5f);
}

TEST_F(AnimLayerStackTest, DestroyingTheStackDestroysItsNodes) {
    {
        // The inner scope runs the destructor before the count: the chain of two in slot 0 and the
        // overlay in slot 4 all have to go.
        AnimLayerStack own;
        own.Reset(Make(NodeKind::Clip, "A"));
        own.Push(Make(NodeKind::Clip, "B"), 0);
        own.Push(Make(NodeKind::OverlayClip, "ARM"), 4);
        EXPECT_EQ(NodesInUse(), 3u);
    }
    EXPECT_EQ(NodesInUse(), 0u);
    // Reset keeps the base node even when it was in a chain.
    AnimNode* base = Make(NodeKind::Clip, "A");
    // The base is chained behind B in slot 0. Resetting to it must destroy B yet spare the node it
    // is about to install.
    stack.Reset(Make(NodeKind::Clip, "B"));
    stack.Push(base, 0);
    stack.Reset(base);
    EXPECT_EQ(NodesInUse(), 1u);
    EXPECT_EQ(stack.Head(0), base);
}

}  // namespace

// A node keeps its last root sample for the next update's phase before: through repeats, wraps
// both ways, held and jumping clocks, fades into a successor and a block handed to another
// clip, every sample is bit for bit what sampling the track afresh gives.
TEST_F(AnimLayerStackTest, AKeptRootSampleIsWhatSamplingAfreshGives) {
    // The reference: samples the track at both phases on every call and keeps nothing between
    // calls.
    auto fresh = [](const RootClipNode& node, RootSample* out) {
        const AnimTrack& track = node.RootTrack();
        const PlayClock& c = node.Clock();
        const float now = c.Phase(), before = c.previousPhase;
        // A ping-pong clock runs forward in its first two segments; otherwise the forward flag
        // decides.
        const bool forward = c.pingPong ? c.Segment() < 2 : c.forward != 0;
        SampleRotation(track, now, &out->current);
        SampleRotation(track, before, &out->previous);
        PositionDelta(track, now, before, c.repeat != 0, forward, &out->currentPosition, &out->previousPosition);
        out->height = out->currentPosition.y;
    };
    auto same = [](const RootSample& a, const RootSample& b) {
        // The values are copied into plain arrays so that memcmp sees no padding and skips the w
        // of the positions. Comparing bits also tells 0 from -0, which == would not.
        const float x[] = {a.current.x, a.current.y, a.current.z, a.current.w, a.previous.x, a.previous.y,
                           a.previous.z, a.previous.w, a.currentPosition.x, a.currentPosition.y,
                           a.currentPosition.z, a.previousPosition.x, a.previousPosition.y,
                           a.previousPosition.z, a.height};
        const float y[] = {b.current.x, b.current.y, b.current.z, b.current.w, b.previous.x, b.previous.y,
                           b.previous.z, b.previous.w, b.currentPosition.x, b.currentPosition.y,
                           b.currentPosition.z, b.previousPosition.x, b.previousPosition.y,
                           b.previousPosition.z, b.height};
        return std::memcmp(x, y, sizeof x) == 0;
    };
    // A fixed seed makes each run take the same steps, so a failure's round and step can be
    // reproduced.
    uint32_t seed = 12345u;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are shifted away
        // before the remainder is taken.
        return (seed >> 8) % n;
    };
    const char* clips[] = {"WALK", "STRIDE", "TURN"};
    int checked = 0, wraps = 0;
    auto* node = static_cast<RootClipNode*>(Make(NodeKind::Clip, clips[0]));
    ASSERT_NE(node, nullptr);
    // Hands back a result instead of asserting inside the lambda, so that ASSERT_TRUE at the call
    // stops the whole test.
    auto check = [&](const char* what, int step) {
        RootSample kept, expected;
        node->RootMotionSample(&kept);
        fresh(*node, &expected);
        ++checked;
        return same(kept, expected) ? ::testing::AssertionSuccess()
                                    : ::testing::AssertionFailure() << what << " step " << step;
    };
    // Rounds take WALK, STRIDE and TURN twice over. Rounds 1 and 4 run backwards, round 2 goes
    // back and forth, and round 5 does not repeat.
    for (int round = 0; round < 6; ++round) {
        // The reference is taken before Init and used after it, so Init has to keep the node's
        // clock in place.
        PlayClock& clock = node->Clock();
        // Each round the node plays another clip, first at the middle, the phase its last sample kept.
        if (round > 0) {
            // The same node is given another clip, so a kept sample now belongs to the wrong
            // track.
            node->Init(shelf.Clip(clips[round % 3]), PlayClock::kUpdateStep, -1.0f, -1.0f, nullptr, shelf.Male(),
                       1.0f, nullptr);
            // The round before ended at this same phase. A kept sample matched by phase alone
            // would be taken for the new clip's, so this check fails if Init does not discard it.
            clock.time = clock.MarkerTime(2);
            clock.previousPhase = clock.Phase();
            ASSERT_TRUE(check("the middle", 0)) << "round " << round;
        }
        clock.repeat = round != 5 ? 1 : 0;
        if (round == 1 || round == 4) clock.Reverse();
        if (round == 2) clock.PingPong();
        for (int step = 0; step < 200; ++step) {
            // Three cases of eight disturb the clock; the other five are ordinary updates, where
            // keeping the sample pays.
            switch (next(8)) {
                case 0:  // held: the phase stays
                    clock.previousPhase = clock.Phase();
                    break;
                case 1:  // a jump anywhere, or beyond the ends
                    clock.previousPhase = clock.Phase();
                    // Gives -200 to 1199 over 500, so -0.4 to about 2.4 s: before the start and
                    // past the end of even the two-second clip.
                    clock.time = float(int32_t(next(1400)) - 200) / 500.0f;
                    break;
                case 2:
                    // Speeds from 0 to 9.75 in quarters; 0 leaves the clock standing, high ones
                    // can wrap within a few updates.
                    clock.speed = float(next(40)) / 4.0f;
                    clock.Update(true, -1.0f);
                    break;
                default:
                    clock.speed = 1.0f;
                    clock.Update(true, -1.0f);
                    break;
            }
            const bool forward = clock.pingPong ? clock.Segment() < 2 : clock.forward != 0;
            // A wrap shows as a phase that moved against the playing direction.
            if (clock.repeat != 0 && (forward ? clock.previousPhase > clock.Phase() : clock.previousPhase < clock.Phase()))
                ++wraps;
            ASSERT_TRUE(check(clips[round % 3], step)) << "round " << round;
        }
        // Leaves the kept sample at the middle, the phase at which the next round's clip starts.
        clock.time = clock.MarkerTime(2);
        clock.previousPhase = clock.Phase();
        ASSERT_TRUE(check("the middle", 200)) << "round " << round;
    }
    // Without its clip the node has no root motion, whatever it kept.
    node->Reset();
    ASSERT_TRUE(check("no clip", 0));
    Destroy(node);
    // Six rounds of 200 steps, six checks at the end of a round, five at the start of rounds 1 to
    // 5 and one without a clip: 1200 + 6 + 5 + 1. Changing a loop changes this number.
    EXPECT_EQ(checked, 1212);
    // Makes sure the random steps really crossed the ends of the clips, where the position change
    // needs its wrap handling.
    EXPECT_GT(wraps, 20);
}
