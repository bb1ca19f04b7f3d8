// Animation nodes on the kit's 22-bone skeleton: creation with and without blend macros, the
// hand-over times of ChainTo and BlendTo, events, updates and what each kind writes into a pose.
#include "NodeTestSupport.h"

#include "animation/BlendMacro.h"
#include "animation/Skeleton.h"
#include "core/Factory.h"

namespace {

using animkit::HeldClip;
using nodetest::SameRotation;
using nodetest::TurnZ;

// Lengths count in 1/256 units: 256 plays for 1.0, 128 for 0.5, 1024 for 4.0 and 307 for about
// 1.199. The last argument, where given, is the first bone driven, so ARM's four tracks turn bones
// 6 to 9 and ADD's turn 10 to 13. The clips all turn about z, so a blend of two of them can be
// checked as a plain mix of their angles.
std::vector<animkit::Ab3RecordDesc> NodeClips() {
    return {HeldClip("A", 22, TurnZ(0.4f), 256),
            HeldClip("B", 22, TurnZ(1.0f), 256),
            HeldClip("C", 22, TurnZ(1.6f), 128),
            HeldClip("EMPTY", 22, TurnZ(0.2f), 0),
            HeldClip("LONG", 22, TurnZ(0.1f), 1024),
            HeldClip("ONE_TWO", 22, TurnZ(0.1f), 307),
            HeldClip("ARM", 4, TurnZ(0.9f), 256, 6),
            HeldClip("ADD", 4, TurnZ(0.3f), 256, 10)};
}

class AnimNodeTest : public nodetest::NodeTest {
protected:
    AnimNodeTest() : NodeTest(NodeClips()) {}
    // A test has to destroy the nodes it makes, chained ones included; a node left over fails
    // here.
    void TearDown() override { EXPECT_EQ(NodesInUse(), 0u); }

    // A pose of every bone turned about x by 0.25 at position (1, 2, 3).
    static PoseBuffer MarkedPose() {
        // A quaternion holds the sine and cosine of half the angle, hence 0.125 for a turn of
        // 0.25. The clips turn about z, so an entry still turned about x was not written by a
        // node.
        PoseBuffer pose;
        for (PoseEntry& e : pose.entries) {
            e.rotation = Quat(std::sin(0.125f), 0.0f, 0.0f, std::cos(0.125f));
            e.position = Vec4(1.0f, 2.0f, 3.0f, 1.0f);
        }
        return pose;
    }
};

// Each kind is made along two paths, with a clip through Make and bare by its object id, and must
// report the same kind from both. The pool is looked up from the node's address.
TEST_F(AnimNodeTest, KindsComeFromTheirPoolsAndTheirIds) {
    const struct {
        NodeKind kind;
        ObjectId id;
        int pool;
    } cases[] = {{NodeKind::Clip, ObjectId::ClipNode, 1},
                 {NodeKind::WeightedClip, ObjectId::WeightedClipNode, 2},
                 {NodeKind::CrossClip, ObjectId::CrossClipNode, 3},
                 {NodeKind::OverlayClip, ObjectId::OverlayClipNode, 4},
                 {NodeKind::AdditiveClip, ObjectId::AdditiveClipNode, 5}};
    for (const auto& c : cases) {
        AnimNode* node = Make(c.kind, "A");
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->Kind(), c.kind);
        EXPECT_TRUE(node->IsPlayingKind());
        EXPECT_EQ(MemoryPools::FindPool(node), c.pool);
        // The kinds of pools 1 to 3 answer as root clips; the overlay in pool 4 and the additive
        // node in pool 5 answer null.
        EXPECT_EQ(node->AsRootClip() != nullptr, c.pool <= 3);
        Destroy(node);
        RootObject* bare = ObjectFactory::Create(c.id);
        ASSERT_NE(bare, nullptr);
        EXPECT_EQ(static_cast<AnimNode*>(bare)->Kind(), c.kind);
        DestroyPooled(bare);
    }
    // The base kind is refused with null, even with a valid clip and skeleton.
    EXPECT_EQ(CreateNode(NodeKind::Base, shelf.Clip("A"), PlayClock::kUpdateStep, 0, 0, nullptr, shelf.Male()), nullptr);
}

TEST_F(AnimNodeTest, WithoutAMacroCallersTimesOrTheClipsDefaultsAndHold) {
    AnimNode* given = Make(NodeKind::Clip, "A", 0.7f, 0.1f);
    EXPECT_FLOAT_EQ(given->BlendIn(), 0.7f);
    EXPECT_FLOAT_EQ(given->BlendOut(), 0.1f);
    // Until ChainTo or BlendTo picks a fade, the fade length is the node's own blend-out.
    EXPECT_FLOAT_EQ(given->FadeLength(), 0.1f);
    EXPECT_FALSE(given->IsAutoEnd());
    EXPECT_EQ(given->Flags(), kNodeHold);
    EXPECT_EQ(given->Slot(), -1);
    EXPECT_EQ(given->Events(), nullptr);
    EXPECT_FLOAT_EQ(given->Clock().marker3.time, 1.0f);
    // A negative time asks for the clip's own default, here 0.25 in and 0.3 out.
    AnimNode* defaults = Make(NodeKind::Clip, "A", -1.0f, -1.0f);
    EXPECT_FLOAT_EQ(defaults->BlendIn(), 0.25f);
    EXPECT_FLOAT_EQ(defaults->BlendOut(), 0.3f);
    // The overlay keeps what it is given.
    AnimNode* overlay = Make(NodeKind::OverlayClip, "ARM", -1.0f, -1.0f);
    EXPECT_FLOAT_EQ(overlay->BlendIn(), -1.0f);
    for (AnimNode* n : {given, defaults, overlay}) Destroy(n);
}

TEST_F(AnimNodeTest, AMacrosBlendTimesWinEvenMinusOneAndItsSettingsAreCopied) {
    // The macro has to be in place before Make, because the node takes its settings over while it
    // is created.
    shelf.AddMacro({{"NAME", "A"},
                    {"BLENDOUT", "0.4"},
                    {"SLOT#", "3"},
                    {"BLENDTYPE", "ENDANIMATION"},
                    {"ZEROBLENDOK", "TRUE"},
                    {"DYNAMICBLENDIN", "TRUE"},
                    {"DYNAMICBLENDTIME", "0.15"},
                    {"NODYNAMICBLENDOUT", "TRUE"},
                    {"FADEUP", "TRUE"},
                    {"FADEUPTIME", "0.6"},
                    {"EVENT", "0.5 4"}});
    // The macro's blend-in is -1.0: it replaces the caller's 0.7, and -1.0 becomes the clip's 0.25.
    AnimNode* node = Make(NodeKind::Clip, "A", 0.7f, 0.1f);
    EXPECT_FLOAT_EQ(node->BlendIn(), 0.25f);
    // The macro's 0.4 beats the caller's 0.1 in the same way, and needs no default because it is
    // not negative.
    EXPECT_FLOAT_EQ(node->BlendOut(), 0.4f);
    EXPECT_EQ(node->Slot(), 3);
    EXPECT_EQ(node->BlendType(), kBlendTypeEnd);
    EXPECT_TRUE(node->ZeroBlendOk());
    EXPECT_TRUE(node->HasDynamicBlendIn());
    EXPECT_FALSE(node->HasDynamicBlendOut());
    EXPECT_TRUE(node->ForbidsDynamicBlendOut());
    EXPECT_FALSE(node->ForbidsDynamicBlendIn());
    EXPECT_FLOAT_EQ(node->DynamicBlendTime(), 0.15f);
    EXPECT_FLOAT_EQ(node->FadeUpTime(), 0.6f);
    EXPECT_FALSE(node->HasFadeUp());  // the macro's fade flags are not copied
    EXPECT_FALSE(node->HasStaticBlendIn());  // a dynamic blend-in replaces the static one
    EXPECT_TRUE(node->HasStaticBlendOut());
    ASSERT_NE(node->Events(), nullptr);
    EXPECT_EQ(node->Events()->eventCount, 1u);
    EXPECT_FALSE(node->IsAutoEnd());
    Destroy(node);
}

// Setting a type adds to what is already set instead of replacing it, so the order of calls
// matters and a node cannot be taken back to a weaker type.
TEST_F(AnimNodeTest, BlendTypesSetBitsThatStay) {
    AnimNode* node = Make(NodeKind::Clip, "A");
    EXPECT_EQ(node->BlendType(), kBlendTypeMid);
    node->SetBlendType(kBlendTypeEnd);
    EXPECT_EQ(node->BlendType(), kBlendTypeEnd);
    // Asking for Mid clears nothing, so End is still reported.
    node->SetBlendType(kBlendTypeMid);
    EXPECT_EQ(node->BlendType(), kBlendTypeEnd);
    // Overlap is reported in preference to End once both have been set.
    node->SetBlendType(kBlendTypeOverlap);
    EXPECT_EQ(node->BlendType(), kBlendTypeOverlap);
    Destroy(node);
}

// The fade asked for is adjusted in steps. A negative time gives 0.033 even when both nodes accept
// zero; an exact 0.0 stays 0.0 if either node accepts it and otherwise becomes 0.033. A next clip
// that does not repeat limits the fade to half its length, so 0.8 into ONE_TWO becomes 1.199 / 2 =
// 0.5996, while a repeating one keeps 0.8. Into LONG half would be 2.0, yet 1.5 still comes down
// to 1.0.
TEST_F(AnimNodeTest, ChainToTimes) {
    const struct {
        const char* next;
        float t;
        bool thisZeroOk, nextZeroOk, nextRepeats;
        float fade;
    } cases[] = {
        {"A", -1.0f, false, false, false, 0.033f},  {"A", 0.0f, false, false, false, 0.033f},
        {"A", 0.0f, false, true, false, 0.0f},      {"A", 0.0f, true, false, false, 0.0f},
        {"A", -1.0f, true, true, false, 0.033f},    {"ONE_TWO", 0.8f, false, false, false, 0.5996f},
        {"ONE_TWO", 0.8f, false, false, true, 0.8f}, {"LONG", 1.5f, false, false, false, 1.0f},
        {"A", 0.3f, false, false, false, 0.3f},
    };
    for (const auto& c : cases) {
        AnimNode* node = Make(NodeKind::Clip, "LONG");
        AnimNode* next = Make(NodeKind::Clip, c.next);
        node->SetZeroBlendOk(c.thisZeroOk);
        next->SetZeroBlendOk(c.nextZeroOk);
        next->Clock().repeat = c.nextRepeats ? 1 : 0;
        node->ChainTo(next, 0.25f, c.t);
        EXPECT_EQ(node->Next(), next);
        EXPECT_NEAR(node->FadeLength(), c.fade, 1e-4f) << c.next << " " << c.t;
        // Mid-animation: the window ends at the clip's end.
        EXPECT_FLOAT_EQ(node->Clock().forwardEnd, 4.0f);
        // With a fade of 0.3, for example, the window runs from 3.7 to 4.0.
        EXPECT_NEAR(node->Clock().forwardStart, 4.0f - c.fade, 1e-4f);
        // The second argument of ChainTo is a phase, not a time: 0.25 puts A at 0.25 but LONG at
        // 1.0.
        EXPECT_FLOAT_EQ(next->Clock().time, next->Clock().marker3.time * 0.25f);
        // A chained next node is not destroyed along with the node before it, so both are released
        // here.
        Destroy(node);
        Destroy(next);
    }
}

// A next blend-in above zero decides the fade; zero or a negative one falls back to this node's
// blend-out of 0.45. The dynamic mode ignores both and takes next's dynamic time of 0.15.
TEST_F(AnimNodeTest, BlendToTakesNextsBlendInOrThisBlendOut) {
    const struct {
        uint32_t mode;
        float nextBlendIn;
        float fade;
    } cases[] = {{kBlendNow, 0.2f, 0.2f}, {kBlendNow, -1.0f, 0.45f}, {kBlendNow, 0.0f, 0.45f},
                 {kBlendNowDynamic, 0.2f, 0.15f}, {kBlendCut, 0.2f, 0.2f}};
    for (const auto& c : cases) {
        AnimNode* node = Make(NodeKind::Clip, "LONG", 0.1f, 0.45f);
        AnimNode* next = Make(NodeKind::Clip, "LONG");
        next->SetBlendIn(c.nextBlendIn);
        next->SetDynamicBlendTime(0.15f);
        node->BlendTo(next, 0.5f, c.mode);
        EXPECT_NEAR(node->FadeLength(), c.fade, 1e-6f) << c.mode << " " << c.nextBlendIn;
        EXPECT_EQ(node->BlendMode(), c.mode);
        EXPECT_EQ(node->Next(), next);
        Destroy(node);
        Destroy(next);
    }
}

// On these two kinds BlendTo records the mode but leaves the next pointer null, so a caller cannot
// rely on Next() to find the node it passed in.
TEST_F(AnimNodeTest, WeightedAndCrossNodesAttachNothing) {
    for (NodeKind kind : {NodeKind::WeightedClip, NodeKind::CrossClip}) {
        AnimNode* node = Make(kind, "A");
        AnimNode* next = Make(NodeKind::Clip, "A");
        node->BlendTo(next, 0.0f, kBlendNow);
        EXPECT_EQ(node->Next(), nullptr);
        EXPECT_EQ(node->BlendMode(), uint32_t(kBlendNow));
        Destroy(node);
        Destroy(next);
    }
}

TEST_F(AnimNodeTest, AnEventFiresInTheUpdateThatPassesItOnly) {
    // The zero blend-out lets the clock reach 0.9. A held node stops short of its blend-out
    // window, so a longer blend-out could stop it before the second event.
    shelf.AddMacro({{"NAME", "A"}, {"BLENDOUT", "0.0"}, {"EVENT", "0.5 4"}, {"EVENT", "0.9 8"}});
    AnimNode* node = Make(NodeKind::Clip, "A");
    // 0.1 of the one-unit clip per update, from 0.35.
    node->Clock().speed = 6.0f;
    node->Clock().time = 0.35f;
    // The phases after the six updates are 0.45, 0.55, 0.65, 0.75, 0.85 and 0.95, so 0.5 is passed
    // in the second and 0.9 in the sixth. The updates between must report 0, which shows that
    // fired events do not linger.
    const int32_t fired[] = {0, 4, 0, 0, 0, 8};
    for (int i = 0; i < 6; ++i) {
        const float before = node->Clock().Phase();
        EXPECT_EQ(node->Update(), AnimNode::kPlaying);
        EXPECT_EQ(node->FiredEvents(), fired[i]) << before << " -> " << node->Clock().Phase();
    }
    Destroy(node);
}

// Reaching the window makes an auto-ending node start its own fade, without a BlendTo from
// outside; the blend mode checked at the end shows it. A node that only holds never leaves
// kPlaying.
TEST_F(AnimNodeTest, AnAutoEndingNodeFadesOutThenAnswersFadedOut) {
    AnimNode* node = Make(NodeKind::Clip, "A", 0.1f, 0.2f);
    node->SetAutoEnd();
    std::vector<int32_t> results;
    // The limit of 200 updates, about 3.3 s for a 1.0 s clip, ends the loop if the node never
    // answers faded out.
    for (int i = 0; i < 200 && (results.empty() || results.back() != AnimNode::kFadedOut); ++i)
        results.push_back(node->Update());
    ASSERT_EQ(results.back(), AnimNode::kFadedOut);
    // Playing, then fading for about the blend-out (0.2 s at 1/60 a tick), then faded.
    const auto fading = std::count(results.begin(), results.end(), AnimNode::kFadingOut);
    // 0.2 s at 60 updates a second is 12; one either way allows for where the first tick lands in
    // the window.
    EXPECT_NEAR(double(fading), 12.0, 1.0);
    EXPECT_EQ(results.front(), AnimNode::kPlaying);
    EXPECT_EQ(node->BlendMode(), uint32_t(kBlendNow));

    // Held with nothing after it: it stops before its window and keeps playing.
    AnimNode* held = Make(NodeKind::Clip, "A", 0.1f, 0.2f);
    // The window would start at 1.0 - 0.2 = 0.8, so the clock must come to rest just below that,
    // however many updates follow.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(held->Update(), AnimNode::kPlaying);
    EXPECT_LT(held->Clock().time, 0.8f);
    EXPECT_GT(held->Clock().time, 0.79f);
    Destroy(node);
    Destroy(held);
}

// Evaluate first writes the node's own clip over the pose, then turns it towards next by the
// fade-out fraction. What the pose held before does not mix in, so the same buffer can be
// evaluated twice.
TEST_F(AnimNodeTest, ClipNodeReplacesThePoseAndTurnsTowardsNextByItsFade) {
    AnimNode* node = Make(NodeKind::Clip, "A");
    PoseBuffer pose = MarkedPose();
    node->Evaluate(pose);
    for (int b = 0; b < 22; ++b) EXPECT_TRUE(SameRotation(pose.entries[b].rotation, TurnZ(0.4f))) << b;
    // The marked pose has y = 2.0 here, so 1.0 can only have been written by the node.
    EXPECT_FLOAT_EQ(pose.entries[0].position.y, 1.0f);  // the root from its track
    const Vec4 offset = shelf.Male()->BoneOffset(5);
    EXPECT_FLOAT_EQ(pose.entries[5].position.y, offset.y);  // the others from the skeleton
    EXPECT_FLOAT_EQ(pose.entries[22].position.x, 1.0f);     // past the tracks: untouched

    AnimNode* next = Make(NodeKind::Clip, "B");
    // Half of B's length is 0.5, so the fade is kept as asked and the window runs from 0.5 to 1.0.
    node->ChainTo(next, 0.0f, 0.5f);
    node->Clock().time = 0.75f;  // halfway through the window
    ASSERT_FLOAT_EQ(node->Clock().FadeOut(), 0.5f);
    node->Evaluate(pose);
    // Halfway from A's 0.4 to B's 1.0 is 0.7.
    for (int b = 0; b < 22; ++b) EXPECT_TRUE(SameRotation(pose.entries[b].rotation, TurnZ(0.7f))) << b;
    Destroy(node);
    Destroy(next);
}

// The record holds the weight of what is already in the pose, not of the clip: 0.0 shows the clip
// alone and 1.0 leaves the pose alone. At 0.25 the clip counts for 0.75, so 0.2 + 0.75 * (1.0 -
// 0.2) = 0.8.
TEST_F(AnimNodeTest, WeightedNodeBlendsByWhatItsFadeAwayWeightLeaves) {
    auto* node = MakeAs<WeightedClipNode>(NodeKind::WeightedClip, "B");
    const struct {
        float weight;
        float angle;  // expected about z, from a pose turned about z by 0.2
    } cases[] = {{0.0f, 1.0f}, {1.0f, 0.2f}, {0.25f, 0.8f}};
    for (const auto& c : cases) {
        PoseBuffer pose = MarkedPose();
        // Turning the pose about the clip's own axis lets the expected result be a single angle.
        for (PoseEntry& e : pose.entries) e.rotation = TurnZ(0.2f);
        node->WeightRecord().value = c.weight;
        node->Evaluate(pose);
        EXPECT_TRUE(SameRotation(pose.entries[3].rotation, TurnZ(c.angle))) << c.weight;
    }
    Destroy(node);
}

TEST_F(AnimNodeTest, CrossNodeBlendsOwnBAndCByItsParameter) {
    auto* node = MakeAs<CrossClipNode>(NodeKind::CrossClip, "A", -1.0f, -1.0f, shelf.Clip("C"));
    EXPECT_EQ(node->ClipC(), shelf.Clip("C"));
    // Only C comes in at creation; B stays null until it is set.
    EXPECT_EQ(node->ClipB(), nullptr);
    EXPECT_FLOAT_EQ(node->LengthRatio(), 2.0f);  // 1.0 / 0.5
    node->SetClipB(shelf.Clip("B"));
    const struct {
        float p;
        float angle;
    } cases[] = {{0.0f, 0.4f}, {0.25f, 0.7f}, {0.5f, 1.0f}, {0.75f, 1.3f}, {1.0f, 1.6f}};
    for (const auto& c : cases) {
        PoseBuffer pose = MarkedPose();
        node->ParameterRecord().value = c.p;
        node->Evaluate(pose);
        // Bone 0 is the root and 21 the last bone with a track, so both ends of the range are
        // covered.
        for (int b : {0, 7, 21}) EXPECT_TRUE(SameRotation(pose.entries[b].rotation, TurnZ(c.angle))) << c.p << " " << b;
    }
    // p = 0.75: B and C exactly half and half.
    PoseBuffer pose = MarkedPose();
    node->ParameterRecord().value = 0.75f;
    node->Evaluate(pose);
    EXPECT_TRUE(SameRotation(pose.entries[4].rotation, Quat::Slerp(TurnZ(1.0f), TurnZ(1.6f), 0.5f), 1e-5f));
    Destroy(node);
}

TEST_F(AnimNodeTest, CrossNodeLeavesMissingClipsOutAndAZeroLengthCGivesRatioOne) {
    auto* node = MakeAs<CrossClipNode>(NodeKind::CrossClip, "A", -1.0f, -1.0f, nullptr);
    EXPECT_FLOAT_EQ(node->LengthRatio(), 1.0f);
    // A clip of zero length would otherwise be a divisor of zero in the ratio.
    node->SetClipC(shelf.Clip("EMPTY"));
    EXPECT_FLOAT_EQ(node->LengthRatio(), 1.0f);
    node->SetClipC(nullptr);
    for (float p : {0.25f, 0.75f, 1.0f}) {
        PoseBuffer pose = MarkedPose();
        node->ParameterRecord().value = p;
        node->Evaluate(pose);
        EXPECT_TRUE(nodetest::Finite(pose));
        // With B and C missing only the own clip shows (p <= 0.5), else nothing.
        EXPECT_TRUE(SameRotation(pose.entries[2].rotation, p <= 0.5f ? TurnZ(0.4f) : MarkedPose().entries[2].rotation));
    }
    // Now only B is left. At 0.25 it would get half the blend, but with no partner it shows in
    // full, so the angle is 1.0 and not a mix with the pose.
    node->SetInstance(nullptr);
    node->SetClipB(shelf.Clip("B"));
    PoseBuffer pose = MarkedPose();
    node->ParameterRecord().value = 0.25f;
    node->Evaluate(pose);
    EXPECT_TRUE(SameRotation(pose.entries[2].rotation, TurnZ(1.0f)));
    Destroy(node);
}

// The fade record counts away from the overlay: 0.0 shows it in full and 1.0 hides it, so a new
// overlay with its value of 0.0 is fully visible at once.
TEST_F(AnimNodeTest, OverlayWritesItsBonesByItsFadeAndNotTheRoot) {
    auto* node = MakeAs<OverlayClipNode>(NodeKind::OverlayClip, "ARM");
    EXPECT_FLOAT_EQ(node->FadeRecord().value, 0.0f);
    EXPECT_EQ(node->FadeRecord().active, 1);
    // The map leads from a bone to its track, with 0xFF for none: bone 6 reads track 0 and bone 9
    // track 3.
    for (int b = 0; b < 22; ++b) EXPECT_EQ(node->BoneMapEntry(b), b >= 6 && b <= 9 ? uint8_t(b - 6) : 0xFF) << b;
    EXPECT_EQ(node->BoneMapEntry(22), 0xFF);

    const PoseBuffer before = MarkedPose();
    PoseBuffer pose = before;
    node->FadeRecord().value = 1.0f;
    node->Evaluate(pose);
    // The comparison is byte for byte, so even a tiny rounding change at full fade would fail.
    EXPECT_EQ(std::memcmp(&pose, &before, sizeof pose), 0);

    node->FadeRecord().value = 0.0f;
    node->Evaluate(pose);
    for (int b = 0; b < 22; ++b) {
        const bool mapped = b >= 6 && b <= 9;
        EXPECT_TRUE(SameRotation(pose.entries[b].rotation, mapped ? TurnZ(0.9f) : before.entries[b].rotation)) << b;
        EXPECT_FLOAT_EQ(pose.entries[b].position.y, mapped ? shelf.Male()->BoneOffset(b).y : 2.0f) << b;
    }
    // The root is never written, even when a track names it.
    node->SetBoneMapEntry(0, 0);
    pose = before;
    node->Evaluate(pose);
    EXPECT_EQ(std::memcmp(&pose.entries[0], &before.entries[0], sizeof(PoseEntry)), 0);
    Destroy(node);
}

// ChainTo passes the fade value on, so a following overlay goes on at 0.4 instead of jumping to
// full strength. The user byte travels with it.
TEST_F(AnimNodeTest, OverlayHandsItsFadeRecordOnAndStartsItsFadeUp) {
    auto* node = MakeAs<OverlayClipNode>(NodeKind::OverlayClip, "ARM");
    auto* next = MakeAs<OverlayClipNode>(NodeKind::OverlayClip, "ARM");
    node->FadeRecord().value = 0.4f;
    node->FadeRecord().userByte = 3;
    node->ChainTo(next, 0.0f, 0.2f);
    EXPECT_FLOAT_EQ(next->FadeRecord().value, 0.4f);
    EXPECT_EQ(next->FadeRecord().userByte, 3);
    node->StartFadeUp(0.5f);
    EXPECT_FLOAT_EQ(node->FadeRecord().first, 0.5f);
    EXPECT_FLOAT_EQ(node->FadeRecord().second, 0.5f);
    Destroy(node);
    Destroy(next);
}

// The clip's turn is multiplied onto the pose instead of replacing it, and bones outside 10 to 13
// stay as they were.
TEST_F(AnimNodeTest, AdditiveMultipliesItsRotationsOnAndKeepsPositions) {
    AnimNode* node = Make(NodeKind::AdditiveClip, "ADD");
    EXPECT_FLOAT_EQ(node->BlendIn(), 0.25f);  // negative times take the clip's defaults
    const PoseBuffer before = MarkedPose();
    PoseBuffer pose = before;
    node->Evaluate(pose);
    for (int b = 0; b < 22; ++b) {
        Quat want = before.entries[b].rotation;
        // The order of the factors counts: the pose turns about x and the clip about z, and
        // swapping them would give another rotation.
        if (b >= 10 && b <= 13) want.Multiply(before.entries[b].rotation, TurnZ(0.3f));
        EXPECT_TRUE(SameRotation(pose.entries[b].rotation, want, 1e-4f)) << b;
        EXPECT_FLOAT_EQ(pose.entries[b].position.y, 2.0f);
    }
    Destroy(node);
}

// The list holds pointers to hooks the caller owns. A fifth is refused with false, and so is
// removing a hook that is no longer listed.
TEST_F(AnimNodeTest, HooksHoldFourAndResetReleasesThem) {
    struct Hook : NodeHook {
        void BeforeEvaluate(AnimNode&, PoseBuffer&) override {}
    } hooks[5];
    AnimNode* node = Make(NodeKind::Clip, "A");
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(node->Hooks().Add(&hooks[i]));
    EXPECT_FALSE(node->Hooks().Add(&hooks[4]));
    EXPECT_TRUE(node->Hooks().Remove(&hooks[1]));
    EXPECT_FALSE(node->Hooks().Remove(&hooks[1]));
    EXPECT_EQ(node->Hooks().count, 3);
    // Removal closes the gap and keeps the order, so the third hook moves up into the second
    // place.
    EXPECT_EQ(node->Hooks().entries[1], &hooks[2]);
    // Reset empties the node but does not return it to its pool, so Destroy is still needed.
    node->Reset();
    EXPECT_EQ(node->Hooks().count, 0);
    EXPECT_EQ(node->Instance(), nullptr);
    Destroy(node);
}

}  // namespace
