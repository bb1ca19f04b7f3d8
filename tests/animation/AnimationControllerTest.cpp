// The animation controller of a character: requests and the move queue, locomotion's idle,
// root height, OnEvent, the shot effects by weapon type, drawing (flags, shadow copy, lighting,
// the held weapon, the palette) and a scripted character that must pose the same twice.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "AnimRuntimeFixture.h"
#include "animation/AnimLayerStack.h"
#include "animation/AnimationController.h"
#include "animation/AttachPoint.h"
#include "animation/GunAimBlend.h"
#include "animation/LocomotionBlender.h"
#include "animation/kit/DrawReadBack.h"
#include "animation/kit/LightingStandIns.h"
#include "animation/kit/PoseHash.h"
#include "animation/kit/ShotEffectLog.h"
#include "render/SceneRenderer.h"

namespace {

using animkit::ShotEffectEvent;
using animtest::AnimRuntimeTest;

// Positions in AnimationLookup::kActionNames; 139, for example, is eAct_Shoot. A request for an
// action succeeds only if the fixture's lookup text leads to an entry for it.
constexpr uint32_t kControllerIdle = 2, kControllerWalk = 4, kControllerRun = 6, kBored = 3, kWalkBack = 5, kCrouch = 36, kControllerShoot = 139, kDie = 142;

class ControllerTest : public AnimRuntimeTest {
protected:
    // The controller goes first, since it was set up with a model that the base class destroys.
    void TearDown() override {
        controller.reset();
        AnimRuntimeTest::TearDown();
    }
    // Replaces the controller of an earlier call, which is destroyed before the new one's Init, so
    // a reference returned before must not be used again. A null model means the player.
    AnimationController& Make(uint32_t action = kControllerIdle, bool locomotion = false, const CharacterModel* model = nullptr,
                              uint32_t drive = kOnFoot) {
        controller = std::make_unique<AnimationController>();
        controller->Init(kStanding, drive, action, model != nullptr ? model : player, locomotion);
        return *controller;
    }
    void Steps(int n, const Vec4& movement = Vec4(0, 0, 0, 0)) {
        for (int i = 0; i < n; ++i) controller->Step(movement);
    }

    std::unique_ptr<AnimationController> controller;
};

TEST_F(ControllerTest, ARepeatedRequestAnswersMinusOneAndDoesNotRestart) {
    Start();
    AnimationController& c = Make();
    EXPECT_EQ(c.RequestMove(kControllerWalk, kDefaultCarry), 0);
    EXPECT_EQ(c.Moves().Count(), 1);
    EXPECT_EQ(c.RequestMove(kControllerWalk, kDefaultCarry), -1);
    EXPECT_EQ(c.Moves().Count(), 1);
    Steps(3);
    EXPECT_EQ(c.GetCurrentMove(), kControllerWalk);
    // After three steps the walk is the current move and no longer just a waiting one, so the next
    // request tests a second case. The node's address is kept to show that the same animation goes
    // on.
    const AnimNode* walking = c.Stack()->TopOfLayer(0, false);
    EXPECT_EQ(c.RequestMove(kControllerWalk, kDefaultCarry), -1);
    Steps(1);
    EXPECT_EQ(c.Stack()->TopOfLayer(0, false), walking) << "not started again";
    EXPECT_EQ(c.RequestMove(0x7FF, kDefaultCarry), -1) << "no entry";
}

TEST_F(ControllerTest, AContinuouslyBlendedMoveWithLocomotionQueuesIdle) {
    Start();
    AnimationController& c = Make(kControllerIdle, true);
    ASSERT_TRUE(c.LocomotionActive());
    ASSERT_NE(c.Locomotion(), nullptr);
    // A held head stays until its successor has faded: two moves push the idle out of layer 0.
    c.RequestMove(kControllerWalk, kDefaultCarry);
    Steps(60);
    c.RequestMove(8, kDefaultCarry);
    Steps(120);
    // FindAction answers with a negative number when the action is absent. This must hold first,
    // because the next lines expect the run request to queue the idle anew.
    ASSERT_LT(c.Stack()->FindAction(0, int32_t(kControllerIdle), 0x7FFFFFFF), 0) << "the idle has left layer 0";
    // The request succeeds, yet the idle enters the queue and not the run, because eAct_Run has
    // the continuously blended flag and locomotion is active.
    EXPECT_EQ(c.RequestMove(kControllerRun, kDefaultCarry), 0);
    EXPECT_TRUE(c.Moves().Queued(kControllerIdle));
    EXPECT_FALSE(c.Moves().Queued(kControllerRun));
    const Vec4 input(0.3f, 0.0f, 2.0f, 0.0f);
    c.Step(input);
    EXPECT_EQ(c.Movement().z, 2.0f) << "a continuous move hands its input to the blender";
    // Without locomotion the run itself is queued.
    AnimationController& plain = Make(kControllerIdle, false);
    // Make has destroyed the controller behind `c`, which must not be used from here on.
    plain.RequestMove(kControllerRun, kDefaultCarry);
    EXPECT_TRUE(plain.Moves().Queued(kControllerRun));
}

TEST_F(ControllerTest, TheQueueRefusesASeventhMoveAndDeathClearsIt) {
    Start();
    AnimationController& c = Make();
    // Seven requests, 8 to 14: the first six, up to 13, fill the queue and 14 is turned away.
    for (uint32_t action = 8; action <= 14; ++action) c.RequestMove(action, kDefaultCarry);
    EXPECT_EQ(c.Moves().Count(), MoveQueue::kCapacity);
    EXPECT_TRUE(c.Moves().Queued(13));
    EXPECT_FALSE(c.Moves().Queued(14));
    // Death empties the full queue and then enters it alone, so it is not refused for lack of
    // room.
    c.RequestMove(kDie, kDefaultCarry);
    EXPECT_EQ(c.Moves().Count(), 1);
    EXPECT_TRUE(c.Moves().Queued(kDie));
    EXPECT_TRUE(c.IsActionRunning(0)) << "moves still wait";
    // State 3 belongs to a move that is still queued, state 4 here to one that is neither queued
    // nor playing. IsActionFinished goes with state 4, so it is also true for a walk that was
    // never requested.
    EXPECT_EQ(c.GetActionState(kDie), 3);
    EXPECT_FALSE(c.IsActionFinished(kDie));
    EXPECT_EQ(c.GetActionState(kControllerWalk), 4);
    EXPECT_TRUE(c.IsActionFinished(kControllerWalk));
}

TEST_F(ControllerTest, RootHeightIsOneOutsideTenAndTheSkeletonsForControlledMoves) {
    Start();
    const struct {
        uint32_t action;
        float height;
    } cases[] = {{kBored, 1.0f}, {kControllerIdle, 0.0f}};
    // eAct_Bored plays the clip with positions of height 10 and must report 1, while the idle's
    // plain bind pose reports 0. Each round gets a fresh controller, so nothing of the previous
    // clip is blended in.
    for (const auto& k : cases) {
        AnimationController& c = Make(k.action);
        Steps(2);
        EXPECT_EQ(c.GetRootHeight(), k.height) << k.action;
    }
    AnimationController& c = Make();
    c.RequestMove(kCrouch, kDefaultCarry);
    Steps(3);
    // The crouch entry has eAnimFlag_CodeControlled. For such a move the height comes from the
    // skeleton and not from the clip, and the root motion has no z part.
    EXPECT_TRUE(c.Moves().CurrentControlled());
    EXPECT_FLOAT_EQ(c.GetRootHeight(), c.GetSkeleton()->RootHeight());
    Vec4 translation;
    Quat rotation;
    c.GetRootMotion(&translation, &rotation);
    EXPECT_EQ(translation.z, 0.0f);
}

TEST_F(ControllerTest, ShootEventEndsTheAimAndDropsItsOverlayAndInputAnimations) {
    Start();
    AnimationController& c = Make();
    // One request starts both the overlay and the aim, as eAct_Shoot has an entry in each of those
    // tables. The input-driven entry of the same action is started by StartInputAnim below.
    const int32_t layer = c.RequestMove(kControllerShoot, kDefaultCarry);
    EXPECT_GT(layer, 0) << "the overlay's layer";
    EXPECT_TRUE(c.Aim().Active());
    EXPECT_EQ(c.Overlays().Count(), 1);
    c.StartInputAnim(kControllerShoot, kDefaultCarry, 0.3f);
    EXPECT_TRUE(c.InputAnims().Listed(kControllerShoot));
    Steps(20);
    ASSERT_NE(c.Aim().Blend(), nullptr);
    EXPECT_GT(c.Aim().Blend()->Weight(), 0.5f);
    // The overlay and the input animation leave at once, but the aim is only given a target weight
    // of 0. Its blend therefore still exists on the next line, and the aim turns inactive once it
    // has faded.
    c.OnEvent(kControllerShoot);
    EXPECT_EQ(c.Aim().Blend()->TargetWeight(), 0.0f);
    EXPECT_EQ(c.Overlays().Count(), 0);
    EXPECT_FALSE(c.InputAnims().Listed(kControllerShoot));
    Steps(300);
    EXPECT_FALSE(c.Aim().Active()) << "faded out and stopped";
}

class ShotTest : public ControllerTest {
protected:
    Mat44 World() const {
        // A turn of 45 degrees about y, since sin 22.5 = 0.3827 and cos 22.5 = 0.9239, with an
        // offset on each axis. With an identity matrix a wrong order of the matrix products would
        // go unnoticed.
        Mat44 world = Mat44::FromQuatTranslation(Quat(0.0f, 0.38268343f, 0.0f, 0.9238795f), 10.0f, 0.5f, -4.0f);
        return world;
    }
    animkit::ShotEffectLog log;
    const float aim[4] = {0.0f, 0.1f, 0.99f, 0.0f};
};

TEST_F(ShotTest, MuzzleOffsetsAndShellsByWeaponType) {
    Start();
    AnimationController& c = Make();
    const AttachPoint* hand = player->FindAttachPoint(AttachPoint::kGunHand);
    ASSERT_NE(hand, nullptr);
    for (uint32_t type = 0; type < 9; ++type) {
        SCOPED_TRACE(type);
        log.events.clear();
        c.QueueShotEffects(World(), aim, player, AttachPoint::kGunHand, type, 1);
        EXPECT_FALSE(c.ShotPending()) << "the flag spawns at once";
        // Before any draw the palette is identity: the muzzle is the offset in the hand's frame.
        Mat44 m;
        // Points are row vectors here, so the left matrix acts first: the hand's attach matrix,
        // then the world.
        m.Multiply(hand->Matrix(), World());
        const AnimationController::Muzzle& o = AnimationController::kMuzzles[type];
        const Vec4 want = Mat44::TransformPoint(m, Vec4(o.x, o.y, o.z, 1.0f));
        const ShotEffectEvent* burst = log.Last(ShotEffectEvent::kBurst);
        ASSERT_NE(burst, nullptr);
        EXPECT_NEAR(burst->position.x, want.x, 1e-5f);
        EXPECT_NEAR(burst->position.y, want.y, 1e-5f);
        EXPECT_NEAR(burst->position.z, want.z, 1e-5f);
        EXPECT_EQ(burst->direction[2], aim[2]);
        EXPECT_EQ(log.Count(ShotEffectEvent::kPuff), type == 8 ? 0 : 1);
        const ShotEffectEvent* shell = log.Last(ShotEffectEvent::kShell);
        // kNoShell in the muzzle table means that no shell event may appear; the log was cleared
        // at the top of the round, so an earlier type's shell cannot be mistaken for this one's.
        if (o.shell == AnimationController::kNoShell) {
            EXPECT_EQ(shell, nullptr);
        } else {
            ASSERT_NE(shell, nullptr);
            EXPECT_EQ(shell->shellKind, o.shell);
            EXPECT_EQ(shell->muzzle.m[0][3], burst->position.x) << "the muzzle position rides in the rows' w";
            EXPECT_EQ(shell->flags, 1);
        }
    }
}

TEST_F(ShotTest, WithoutAGunHandOrAPortNothingIsSpawned) {
    Start();
    AnimationController& c = Make(kControllerIdle, false, ped);
    // The shoot overlay needs no gun hand and still starts; the aim and the shot effects depend on
    // the attach point.
    EXPECT_GT(c.RequestMove(kControllerShoot, kDefaultCarry), 0) << "the overlay's layer";
    EXPECT_FALSE(c.Aim().Active()) << "no gun hand: no aim";
    c.QueueShotEffects(World(), aim, ped, AttachPoint::kGunHand, 2, 1);
    EXPECT_TRUE(log.events.empty());
    // Without a port even the player, who has the gun hand, must produce no event.
    SetShotEffectPort(nullptr);
    AnimationController& armed = Make();
    armed.QueueShotEffects(World(), aim, player, AttachPoint::kGunHand, 2, 1);
    EXPECT_TRUE(log.events.empty());
    SetShotEffectPort(&log);
}

class DrawTest : public ControllerTest {
protected:
    static constexpr uint16_t kBody = 0x8C00 | 100, kShadow = 0x8C00 | 200;
    void SetUp() override {
        ControllerTest::SetUp();
        ASSERT_TRUE(draws.Start({kBody, kShadow, 0x8C00 | 101}));
    }
    void TearDown() override {
        draws.Stop();
        ControllerTest::TearDown();
    }
    void Draw(uint32_t flags, const CharacterModel* model = nullptr, bool attachment = false) {
        // A new frame drops the records of the draw before, so each call is checked alone. Make
        // must have been called, as the controller is used without a check.
        draws.NewFrame();
        SceneRenderer scene(draws.View());
        controller->Draw(scene, world, model != nullptr ? model : player, flags, 0, attachment, 3, 0x1FF,
                         HashName("HEAD_PROP"));
    }
    std::vector<uint16_t> Handles(int list) {
        std::vector<uint16_t> out;
        for (const DrawRecord* r : draws.Records(list)) out.push_back(r->modelHandle);
        // Sorted, because the tests ask which models were drawn and not in what order.
        std::sort(out.begin(), out.end());
        return out;
    }

    animkit::DrawReadBack draws;
    Mat44 world = Mat44::Translation(2.0f, 0.0f, 3.0f);
};

TEST_F(DrawTest, FlagsChooseTheBodyAndTheShadowModelsCopy) {
    Start();
    animkit::KitLevel level;
    Make();
    Draw(0);
    EXPECT_TRUE(draws.Records(0).empty());
    EXPECT_TRUE(draws.Records(1).empty());

    // 48 is 16 + 32: bit 16 adds the body and bit 32 the shadow model, and together both land in
    // list 0. With 32 alone, below, the shadow goes to list 1.
    Draw(48);
    const std::vector<uint16_t> both = {kBody, kShadow};
    EXPECT_EQ(Handles(0), both);
    for (const SkinnedDrawRecord* r : draws.Skinned(0)) {
        EXPECT_EQ(r->kind, uint32_t(kRecordSkinned));
        EXPECT_EQ(r->effectId, animkit::DrawReadBack::kBodyEffect);
        EXPECT_EQ(r->boneCount, 22u);
        EXPECT_EQ(r->world.m[3][0], 2.0f);
    }

    Draw(32);
    EXPECT_TRUE(draws.Records(0).empty());
    EXPECT_EQ(Handles(1), std::vector<uint16_t>{kShadow}) << "the shadow alone";

    level.dayNight = 2;
    Draw(32);
    EXPECT_TRUE(draws.Records(1).empty()) << "no shadow copy in a night city";
    // Back to the other setting, so that the ped's missing shadow model is the one reason left for
    // an empty list.
    level.dayNight = 1;
    Make(kControllerIdle, false, ped);
    Draw(32, ped);
    EXPECT_TRUE(draws.Records(1).empty()) << "no shadow model";
}

TEST_F(DrawTest, LitInsideAnInteriorOrByNightLight) {
    Start();
    animkit::KitLevel level;
    animkit::KitInterior interior;
    animkit::KitNightLight night;
    Make();
    Draw(1);
    ASSERT_EQ(draws.Skinned(0).size(), 1u);
    EXPECT_EQ(draws.Skinned(0)[0]->kind, uint32_t(kRecordSkinned)) << "by day, outside: plain";
    // The interior is asked even when it turns out not to light the character, at the position
    // held in the world matrix. The night light is not asked by day, as its count of 0 below
    // shows.
    EXPECT_EQ(interior.asks, 1);
    EXPECT_EQ(interior.lastPosition.x, 2.0f);

    interior.lit = true;
    Draw(1);
    ASSERT_EQ(draws.Skinned(0).size(), 1u);
    EXPECT_EQ(draws.Skinned(0)[0]->kind, uint32_t(kRecordLitSkinned));
    EXPECT_EQ(draws.Skinned(0)[0]->effectId, 39u) << "the interior's day light";
    EXPECT_EQ(night.asks, 0);

    interior.lit = false;
    // With timeOfDay at 3 and the interior unlit, the night light is asked for the first time and
    // the effect changes from 39 to 38.
    level.timeOfDay = 3;
    Draw(1);
    ASSERT_EQ(draws.Skinned(0).size(), 1u);
    const SkinnedDrawRecord* lit = draws.Skinned(0)[0];
    EXPECT_EQ(lit->kind, uint32_t(kRecordLitSkinned));
    EXPECT_EQ(lit->effectId, 38u);
    EXPECT_EQ(night.asks, 1);
}

TEST_F(DrawTest, TheHeldObjectGoesAtItsAttachPointAndThePaletteEndsInIdentity) {
    Start();
    animkit::KitLevel level;
    // Draw passes 3 and 0x1FF, and the expected handle is 3 << 10 | 0xFF = 0xCFF: of 0x1FF only
    // 0xFF reaches the handle.
    draws.AddPlainModel(uint16_t((3 << 10) | 0xFF));
    AnimationController& c = Make(kWalkBack);  // a clip of 10 tracks
    Draw(1, nullptr, true);
    const std::vector<const DrawRecord*> records = draws.Records(0);
    const DrawRecord* held = nullptr;
    for (const DrawRecord* r : records)
        if (r->modelHandle == ((3 << 10) | 0xFF)) held = r;
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->kind, uint32_t(kRecordModel));
    const AttachPoint* prop = player->FindAttachPoint(HashName("HEAD_PROP"));
    ASSERT_NE(prop, nullptr);
    Mat44 want;
    // From the attach point's frame to its bone, through the bone's palette matrix, then into the
    // world. The second product writes over its own left factor.
    want.Multiply(prop->Matrix(), c.Palette()[prop->BoneIndex()]);
    want.Multiply(want, world);
    EXPECT_LT(animtest::MaxDifference(held->world, want), 1e-6f);

    ASSERT_EQ(c.Stack()->BoneCount(), 10);
    for (int i = 10; i < 22; ++i) EXPECT_EQ(animtest::MaxDifference(c.Palette()[i], Mat44::Identity()), 0.0f) << i;
    // Guards against a palette that is identity throughout, which would pass the loop above
    // without any pose.
    EXPECT_GT(animtest::MaxDifference(c.Palette()[5], Mat44::Identity()), 0.0f);
}

// One character's script: moves, overlays, aim, look, locomotion, shots and draws.
uint64_t RunScript(const CharacterModel* model, animkit::DrawReadBack& draws) {
    BitHash hash;
    AnimationController c;
    c.Init(1, 0, kControllerIdle, model, true);
    SceneRenderer scene(draws.View());
    const float aim[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    for (int tick = 0; tick < 240; ++tick) {
        if (tick == 5) c.RequestMove(kControllerWalk, 1);
        if (tick == 30) c.RequestMove(kControllerRun, 1);
        if (tick == 40) c.RequestMove(188, 1);
        if (tick == 60) c.RequestMove(kControllerShoot, 1);
        // The last argument 0 does not ask for the effects at once, as 1 does in ShotTest; the
        // next draw follows at tick 72.
        if (tick == 70) c.QueueShotEffects(Mat44::Identity(), aim, model, AttachPoint::kGunHand, 3, 0);
        if (tick == 90) c.SetLookTarget(Vec4(0.5f, 1.6f, 4.0f, 1.0f));
        if (tick == 120) c.OnEvent(kControllerShoot);
        if (tick == 150) c.RequestMove(38, 1);
        if (tick == 200) c.OnEvent(38);
        c.SetAimTarget(Vec4(0.2f * float(tick % 7), 1.2f, 5.0f, 1.0f));
        // Rises by 0.03 per tick to 3.57 at tick 119 and drops to 0 at tick 120, so locomotion
        // goes through speeding up and a sudden stop.
        const float speed = tick < 120 ? 0.03f * float(tick) : 0.0f;
        c.Step(Vec4(0.2f, 0.0f, speed, 0.0f));
        Vec4 t;
        Quat q;
        c.GetRootMotion(&t, &q);
        animkit::HashVec(hash, t);
        animkit::HashVec(hash, q);
        if (tick % 4 == 0) {
            draws.NewFrame();
            c.Draw(scene, Mat44::Translation(0.0f, 0.0f, 0.01f * float(tick)), model, 17, 0, false, 0, 0, 0);
            // Hashed after Draw, because drawing fills the palette; before the first draw it is
            // identity.
            animkit::HashMatrices(hash, c.Palette(), 22);
        }
    }
    return hash.value;
}

TEST_F(DrawTest, AScriptedCharacterSteppedAndDrawnTwiceGivesTheSamePoseHash) {
    Start();
    animkit::KitLevel level;
    animkit::ShotEffectLog log;
    const uint64_t first = RunScript(player, draws);
    // The log keeps growing over both runs, so the first count is saved and the second run must
    // add the same number.
    const size_t effects = log.events.size();
    const uint64_t second = RunScript(player, draws);
    EXPECT_EQ(first, second);
    EXPECT_GT(effects, 0u) << "the shot reached the effects";
    EXPECT_EQ(log.events.size(), 2 * effects);
}

}  // namespace
