// The pooled effect kinds: one-shot timelines, starts, strengths, presets and the owner-held
// kinds' operations.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/EffectKinds.h"
#include "effects/kit/EffectKit.h"
#include "render/RenderPackage.h"

namespace {
using effects::ContactBurst;
using effects::ContactEffect;
using effects::DustPuff;
using effects::GroundBurst;
using effects::ImpactPuffEffect;
using effects::LightPartBurst;
using effects::MissionEmitterTriple;
using effects::VehicleBurst;
using effects_kit::EffectStage;

const Vec4 kAt(1.0f, 2.0f, 3.0f, 1.0f);
const Vec4 kUp(0.0f, 1.0f, 0.0f, 0.0f);

// Dust puffs take their emitters from dust, the other kinds from store. Both packages come from
// the stage; the fixture keeps plain pointers and frees nothing itself.
class KindsTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = stage.MakeStore();
        dust = stage.MakeStore();
    }
    EffectStage stage;
    RenderPackage* store = nullptr;
    RenderPackage* dust = nullptr;
};

// Runs a one-shot's updates and notes the ticks at which its emitters were on and when it ended.
template <class Effect, class Emitting>
void Timeline(Effect& effect, Emitting emitting, int ticks, int* firstOn, int* lastOn, int* endedAt) {
    *firstOn = *lastOn = *endedAt = -1;
    for (int i = 0; i < ticks; ++i) {
        // Read before Update moves it on, so the noted number is the tick the update worked with;
        // read afterwards, an effect that ends would show its reset counter instead.
        const int tick = effect.timeline.tick;
        effect.Update();
        if (emitting()) {
            if (*firstOn < 0) *firstOn = tick;
            *lastOn = tick;
        }
        if (*endedAt < 0 && !effect.timeline.active) *endedAt = tick;
    }
}

TEST_F(KindsTest, OneShotsRunTheirTimelines) {
    struct Row {
        const char* name;
        int off, finish;
        int firstOn, lastOn, endedAt;
    };
    int first, last, ended;

    // Emission covers ticks 0 to 4 and the end comes at 30, after 31 updates. The other nine of
    // the 40 leave the tick at 0, so an ended timeline stands still.
    DustPuff puff(dust);
    ASSERT_TRUE(puff.StartIfIdle(kAt, kUp, 1.0f));
    Timeline(puff, [&] { return puff.emitter[0].emitting != 0; }, 40, &first, &last, &ended);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 4);
    EXPECT_EQ(ended, 30);
    EXPECT_EQ(puff.timeline.tick, 0);  // -1 at the end, then + 1

    GroundBurst burst(store, stage.services);
    burst.ResetForAcquire();
    burst.Start(kAt);
    // Uses up tick -1, so sampling starts at tick 0. Timeline also uses -1 for a tick not seen,
    // and a first tick of -1 could not be told from it.
    burst.Update();  // the reset left the counter at -1
    Timeline(burst, [&] { return burst.emitter[0].emitting != 0; }, 220, &first, &last, &ended);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 9);
    EXPECT_EQ(ended, 200);

    effects::MuzzleBurst muzzle(store, stage.services);
    muzzle.ResetForAcquire();
    ASSERT_TRUE(muzzle.StartAt(kAt, kUp));
    // Finished is false straight after a start, before an update has run; a MuzzlePuff in the same
    // state answers true.
    EXPECT_FALSE(muzzle.Finished());
    muzzle.Update();
    Timeline(muzzle, [&] { return muzzle.emitter[0].emitting != 0; }, 170, &first, &last, &ended);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 9);
    EXPECT_EQ(ended, 160);
    EXPECT_TRUE(muzzle.Finished());

    // The finish counts of the 16.120 one-shots, each started from its reset.
    ImpactPuffEffect impact(store, stage.services);
    impact.ResetForAcquire();
    impact.StartAt(kAt, kUp);
    impact.Update();
    Timeline(impact, [&] { return impact.emitters[1].emitting != 0; }, 420, &first, &last, &ended);
    EXPECT_EQ(ended, 200);
    ContactBurst contactBurst(store, stage.services);
    // Timeline follows the start directly, so the first tick is left uncompared. Even from a
    // counter of -1, reaching 400 takes 402 updates, within the 420 allowed.
    contactBurst.ResetForAcquire();
    contactBurst.StartAt(kAt);
    Timeline(contactBurst, [&] { return contactBurst.emitter[0].emitting != 0; }, 420, &first, &last, &ended);
    EXPECT_EQ(last, 9);
    EXPECT_EQ(ended, 100);
    ContactEffect contact(store, stage.services);
    contact.ResetForAcquire();
    contact.StartAt(kAt, kUp);
    Timeline(contact, [&] { return contact.emitters[2].emitting != 0; }, 420, &first, &last, &ended);
    EXPECT_EQ(ended, 400);
    LightPartBurst glass(store, stage.services);
    glass.ResetForAcquire();
    glass.Start(kAt, kUp, nullptr);
    Timeline(glass, [&] { return glass.emitter[0].emitting != 0; }, 420, &first, &last, &ended);
    EXPECT_EQ(ended, 400);
    VehicleBurst tyre(store, stage.services);
    tyre.ResetForAcquire();
    tyre.StartAt(kAt, kUp);
    Timeline(tyre, [&] { return tyre.emitters[0].emitting != 0; }, 420, &first, &last, &ended);
    EXPECT_EQ(ended, 400);
}

TEST_F(KindsTest, AStartOnAnActiveEffectIsRefusedAndChangesNothing) {
    const Vec4 elsewhere(9.0f, 9.0f, 9.0f, 1.0f);
    const Vec4 sideways(1.0f, 0.0f, 0.0f, 0.0f);
    DustPuff puff(dust);
    ASSERT_TRUE(puff.StartIfIdle(kAt, kUp, 1.0f));
    EXPECT_EQ(puff.emitter[0].rate, 10.0f);
    EXPECT_FALSE(puff.StartIfIdle(elsewhere, sideways, 2.0f));
    EXPECT_EQ(puff.emitter[0].a.x, 1.0f);
    // StartWithDirection does not ask whether the puff is idle. The third argument rises from 1 to
    // 2 and the rate falls from 10 to 5.
    puff.StartWithDirection(elsewhere, sideways, 2.0f);  // restarts it
    EXPECT_EQ(puff.emitter[0].a.x, 9.0f);
    EXPECT_EQ(puff.emitter[0].rate, 5.0f);
    EXPECT_FLOAT_EQ(puff.emitter[0].startSpeed, 0.1f);
    EXPECT_FLOAT_EQ(puff.emitter[0].startSpeedSpread, 0.07f);

    effects::MuzzleBurst muzzle(store, stage.services);
    ImpactPuffEffect impact(store, stage.services);
    ContactEffect contact(store, stage.services);
    ContactBurst contactBurst(store, stage.services);
    VehicleBurst tyre(store, stage.services);
    ASSERT_TRUE(muzzle.StartAt(kAt, kUp));
    ASSERT_TRUE(impact.StartAt(kAt, kUp));
    ASSERT_TRUE(contact.StartAt(kAt, kUp));
    ASSERT_TRUE(contactBurst.StartAt(kAt));
    ASSERT_TRUE(tyre.StartAt(kAt, kUp));
    const float yaw = muzzle.emitter[0].yaw;
    EXPECT_FALSE(muzzle.StartAt(elsewhere, sideways));
    EXPECT_FALSE(impact.StartAt(elsewhere, sideways));
    EXPECT_FALSE(contact.StartAt(elsewhere, sideways));
    EXPECT_FALSE(contactBurst.StartAt(elsewhere));
    EXPECT_FALSE(tyre.StartAt(elsewhere, sideways));
    EXPECT_EQ(muzzle.emitter[0].a.x, 1.0f);
    EXPECT_EQ(muzzle.emitter[0].yaw, yaw);
    EXPECT_EQ(impact.emitters[0].a.x, 1.0f);
    EXPECT_EQ(contact.emitters[2].a.x, 1.0f);
    EXPECT_EQ(contactBurst.emitter[0].a.x, 1.0f);
    EXPECT_EQ(tyre.emitters[1].a.x, 1.0f);
}

TEST_F(KindsTest, StrengthIsClampedAndScaledRateTruncated) {
    ContactEffect contact(store, stage.services);
    struct Case {
        float strength, spread, startSpeed;
    };
    // Strength is held to 0 to 35 and divided by 60 for the speed: -1 counts as 0, and 50 counts
    // as 35 and gives 0.5833, the same as the last row. The spread is (35 - speed) x 0.02991993,
    // so it goes from 1.0471976 (60 degrees) at strength 0 down to about 1.0297 at 35.
    const Case cases[] = {{-1.0f, 1.0471976f, 0.0f}, {50.0f, (35.0f - 35.0f / 60.0f) * 0.02991993f, 35.0f / 60.0f},
                          {35.0f, (35.0f - 35.0f / 60.0f) * 0.02991993f, 35.0f / 60.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strength);
        contact.SetStrength(c.strength);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(contact.emitters[i].yawSpread, c.spread);
            EXPECT_FLOAT_EQ(contact.emitters[i].pitchSpread, c.spread);
            EXPECT_FLOAT_EQ(contact.emitters[i].startSpeed, c.startSpeed);
            EXPECT_FLOAT_EQ(contact.emitters[i].endSpeed, 0.5f * c.startSpeed);
        }
    }
    contact.SetRate(0.5f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(contact.emitters[i].rate, 12.0f);
    // The contact's colour in 0-1 channels gives the third emitter a third of it (its bytes / 768),
    // not black.
    contact.SetColour(0.75f, 0.375f, 0.0f);
    EXPECT_FLOAT_EQ(contact.emitters[2].startColour[0], 0.75f * 255.0f / 768.0f);
    EXPECT_FLOAT_EQ(contact.emitters[2].startColour[1], 0.375f * 255.0f / 768.0f);
    EXPECT_EQ(contact.emitters[2].startColour[2], 0.0f);
    contact.SetColour(1.0f, 1.0f, 1.0f);
    // White gives 255 / 768 = 0.332 a channel, or 84.7 when scaled by 255, which clears the 64
    // here.
    for (int i = 0; i < 3; ++i) EXPECT_GT(contact.emitters[2].startColour[i] * 255.0f, 64.0f) << "white grit is not black";

    LightPartBurst glass(store, stage.services);
    ContactBurst burst(store, stage.services);
    // The limits are the contact's: -5 counts as 0 and 1e9 as 35. The slowing down differs: this
    // burst ends at a quarter of its start speed, the contact at half.
    glass.SetStrength(-5.0f);
    burst.SetStrength(1e9f);
    EXPECT_FLOAT_EQ(glass.emitter[0].yawSpread, 1.0471976f);
    EXPECT_EQ(glass.emitter[0].startSpeed, 0.0f);
    EXPECT_FLOAT_EQ(burst.emitter[0].startSpeed, 35.0f / 60.0f);
    EXPECT_FLOAT_EQ(burst.emitter[0].endSpeed, 0.25f * 35.0f / 60.0f);
}

TEST_F(KindsTest, AMuzzlePuffStartedTwiceBeforeItsStepEmitsTwo) {
    effects::MuzzlePuff puff(store, stage.services);
    store->RebuildStream();
    // Unlike the one-shots above, a second start is accepted: starts add up until the next step,
    // one particle each.
    EXPECT_TRUE(puff.StartAt(kAt, kUp));
    EXPECT_TRUE(puff.StartAt(kAt, kUp));
    EXPECT_TRUE(puff.Finished());  // nothing live yet
    // Two updates make one step, as each adds half a step. Draw turns the pending time into clock
    // time, so the count is read after it.
    puff.Update();
    puff.Update();
    puff.Draw(nullptr, 0.0f);
    EXPECT_EQ(puff.emitter[0].LiveCount(), 2u);
    EXPECT_FALSE(puff.Finished());
    puff.Update();
    puff.Update();
    puff.Draw(nullptr, 0.0f);
    EXPECT_EQ(puff.emitter[0].LiveCount(), 2u);  // rate 0: nothing more
}

TEST_F(KindsTest, ImpactPresetsWriteOnlyOnChange) {
    ImpactPuffEffect impact(store, stage.services);
    EXPECT_EQ(impact.preset, 2);
    EXPECT_FLOAT_EQ(impact.emitters[0].startColour[0], 0.703125f);
    impact.emitters[0].startColour[0] = 0.0f;  // a write would restore it
    // Asking for the current preset must leave the 0 standing; 7 differs from the stored 2, so it
    // writes, and the overwritten channel comes back.
    impact.SetPreset(2);
    EXPECT_EQ(impact.emitters[0].startColour[0], 0.0f);
    impact.SetPreset(7);  // any other value gives preset 2's colours
    EXPECT_FLOAT_EQ(impact.emitters[0].startColour[0], 0.703125f);
    impact.SetPreset(3);
    EXPECT_FLOAT_EQ(impact.emitters[0].startColour[3], 0.15625f);
    impact.SetPreset(0);
    EXPECT_FLOAT_EQ(impact.emitters[1].startColour[0], 0.41015625f);
}

TEST_F(KindsTest, WheelEmitterSetDirectionAndSurfaceMode) {
    effects::WheelEmitterSet set(store, stage.services);
    // One call reaches the emitters differently: emitter 2 gets twice the start speed of emitter
    // 1, 0.1 against 0.05, but keeps its own pitch of 20 degrees and an end speed of 0.
    set.SetDirection(0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(set.emitters[1].startSpeed, 0.05f);
    EXPECT_FLOAT_EQ(set.emitters[1].startSpeedSpread, 0.035f);
    EXPECT_FLOAT_EQ(set.emitters[2].rate, 12.0f);
    EXPECT_FLOAT_EQ(set.emitters[2].startSpeed, 0.1f);
    EXPECT_FLOAT_EQ(set.emitters[2].pitch, 0.34906584f);  // its pitch stays
    EXPECT_EQ(set.emitters[2].endSpeed, 0.0f);

    // Read first, so the checks hold whatever construction wrote. Two calls with mode 1 add one
    // write, and the change to mode 5 adds the second.
    const uint32_t writes = set.colourWrites;
    set.SetSurfaceMode(1);
    set.SetSurfaceMode(1);
    EXPECT_EQ(set.colourWrites, writes + 1);
    EXPECT_FLOAT_EQ(set.emitters[0].startColour[0], 0.75390625f);
    set.SetSurfaceMode(5);
    EXPECT_FLOAT_EQ(set.emitters[2].startColour[0], 0.1953125f);
    EXPECT_EQ(set.colourWrites, writes + 2);
}

TEST_F(KindsTest, AMissionTripleIsSizedByItsLength) {
    MissionEmitterTriple triple;
    // The segment spans 6 by 8, so its length is 10 and the capacities come to 16, 2.5 and 8 slots
    // a unit. Heights are shifted as well: the first emitter starts 0.8 below the line (0 - 0.8)
    // and the third ends 0.4 above it (8 + 0.4).
    triple.Reset(store, Vec4(0, 0, 0, 1), Vec4(6, 8, 0, 1), stage.services);
    EXPECT_EQ(triple.Emitter(0)->Capacity(), 160u);
    EXPECT_EQ(triple.Emitter(1)->Capacity(), 25u);
    EXPECT_EQ(triple.Emitter(2)->Capacity(), 80u);
    EXPECT_FLOAT_EQ(triple.Emitter(0)->rate, 3.0f);
    EXPECT_FLOAT_EQ(triple.Emitter(0)->a.y, -0.8f);
    EXPECT_FLOAT_EQ(triple.Emitter(2)->b.y, 8.4f);
    EXPECT_EQ(triple.Emitter(1)->b.x, 6.0f);
    // A zero-length segment holds nothing and runs without faults.
    MissionEmitterTriple empty;
    // Both ends coincide, so the length is 0. Emitting and a rate of 5 are forced on below so that
    // the step really tries to emit with no slot to write to.
    empty.Reset(store, Vec4(1, 1, 1, 1), Vec4(1, 1, 1, 1), stage.services);
    for (int i = 0; i < 3; ++i) {
        empty.Emitter(i)->emitting = 1;
        empty.Emitter(i)->rate = 5.0f;
    }
    empty.Update();
    empty.Update();
    empty.Draw(nullptr, 0.0f);
    EXPECT_EQ(empty.LiveCount(), 0u);
}

TEST_F(KindsTest, TheUnselectedSmokeTripleCatchesUpWhenSelected) {
    effects::VehicleSmokeSet smoke(store, stage.services);
    smoke.ResetForAcquire();
    EXPECT_EQ(smoke.countdown, 120);
    // One point selects emitters 0 to 2 (selector 1); two points select 3 to 5 (selector 0). The
    // flame sits 0.2 below the point given: 2 - 0.2 = 1.8.
    smoke.SetPosition(kAt);
    EXPECT_EQ(smoke.selector, 1);
    EXPECT_FLOAT_EQ(smoke.emitters[effects::VehicleSmokeSet::kFlame].a.y, 1.8f);
    // Six updates are three steps. Both triples collect them as pending time, but Draw runs just
    // the selected one, so the other keeps its three steps waiting.
    for (int i = 0; i < 6; ++i) smoke.Update();
    smoke.Draw(nullptr, 0.0f);
    EXPECT_EQ(smoke.emitters[0].clock, 3.0f);
    EXPECT_EQ(smoke.emitters[3].clock, 0.0f);
    EXPECT_EQ(smoke.emitters[3].pending, 3.0f);
    const Vec4 ends[2] = {Vec4(0, 5, 0, 1), Vec4(2, 5, 0, 1)};
    smoke.SetSecondPosition(ends);
    EXPECT_EQ(smoke.selector, 0);
    EXPECT_EQ(smoke.emitters[3].a.x, 2.0f);  // from q to p
    EXPECT_FLOAT_EQ(smoke.emitters[5].b.y, 4.8f);
    // No update has run since the switch: the three waiting steps are worked off in this one draw.
    smoke.Draw(nullptr, 0.0f);
    EXPECT_EQ(smoke.emitters[3].clock, 3.0f);
    smoke.SetIntensity(2.0f);
    EXPECT_FLOAT_EQ(smoke.emitters[1].startColour[3], 100.0f / 256.0f);
    EXPECT_FLOAT_EQ(smoke.emitters[5].startColour[3], 100.0f / 128.0f);
}

TEST_F(KindsTest, ABoatWakeFirstPlacedFillsItsHistory) {
    effects::BoatWake wake(store, stage.services);
    wake.ResetForAcquire();
    const Vec4 p1(10, 0, 10, 1), p2(11, 0, 10, 1), p3(12, 0, 10, 1), p4(13, 0, 10, 1);
    // The first placement after a reset copies its point into the history, so segments that reach
    // back to placements not yet made end at x = 10 and not at a stale point.
    wake.SetPosition(p1);
    EXPECT_EQ(wake.emitters[0].a.x, 10.0f);
    EXPECT_EQ(wake.emitters[0].b.x, 10.0f);  // a zero-length segment at the point
    // Placements 2 and 3 trail back to the first point, not to the origin.
    wake.SetPosition(p2);
    EXPECT_EQ(wake.emitters[1].b.x, 10.0f);
    wake.SetPosition(p3);
    EXPECT_EQ(wake.emitters[2].b.x, 10.0f);
    wake.SetPosition(p4);
    EXPECT_EQ(wake.emitters[2].b.x, 10.0f);  // three placements back
    // The fifth placement: three back from x = 14 is the second one, x = 11, so the first point
    // has now dropped out.
    wake.SetPosition(Vec4(14, 0, 10, 1));
    EXPECT_EQ(wake.emitters[2].b.x, 11.0f);
    wake.SetDirection(Vec4(0, 0, 1, 0), 0.5f);
    EXPECT_FLOAT_EQ(wake.emitters[1].startColour[3], 0.5f * 0.3515625f);
    EXPECT_FLOAT_EQ(wake.emitters[2].startAlphaSpread, 0.5f * 0.1171875f);
    EXPECT_FLOAT_EQ(wake.emitters[2].startSpeed, 0.025f);
    wake.StartAll();
    EXPECT_EQ(wake.emitters[1].emitting, 1);
    wake.StopAll();
    EXPECT_EQ(wake.emitters[1].emitting, 0);
    // A wake taken again starts unplaced.
    wake.ResetForAcquire();
    // The last four placements lay at x = 11 to 14, so b at 10 shows that this call refilled the
    // history.
    wake.SetPosition(p1);
    EXPECT_EQ(wake.emitters[0].b.x, 10.0f);
}

TEST_F(KindsTest, DebrisTrailFollowsItsPath) {
    effects::DebrisTrail trail(store, stage.services);
    // The first call has no previous point, so b takes the new one; the next call moves a and
    // leaves b at the point before.
    trail.SetPosition(1, 2, 3);
    EXPECT_EQ(trail.emitter[0].b.x, 1.0f);
    trail.SetPosition(4, 5, 6);
    EXPECT_EQ(trail.emitter[0].a.x, 4.0f);
    EXPECT_EQ(trail.emitter[0].b.x, 1.0f);
    trail.ResetForAcquire();
    trail.SetPosition(7, 8, 9);
    EXPECT_EQ(trail.emitter[0].b.x, 7.0f);
}

TEST_F(KindsTest, TheMoodTintsTheTintedPresets) {
    // Set before the effects are built: nothing here refreshes them later, so the checks see the
    // tint taken at construction. The first three components are the tint, the fourth the
    // brightness.
    stage.services.particle = Vec4(0.5f, 0.25f, 0.125f, 2.0f);
    GroundBurst burst(store, stage.services);
    EXPECT_EQ(burst.emitter[0].tint[1], 0.25f);
    EXPECT_EQ(burst.emitter[0].brightness, 2.0f);
    effects::VehicleSmokeSet smoke(store, stage.services);
    EXPECT_EQ(smoke.emitters[effects::VehicleSmokeSet::kFlame].tint[0], 1.0f);  // the flame is not tinted
    EXPECT_EQ(smoke.emitters[effects::VehicleSmokeSet::kDark].tint[0], 0.5f);
}

}  // namespace
