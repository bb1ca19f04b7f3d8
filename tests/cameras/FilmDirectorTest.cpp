/*
 * Drives the film director with the text commands and questions of its page and reads the outcome
 * from the keyframe list, preview, time scale, screen and log. A rig is seeded, started, brought
 * into a state by posted commands or direct writes, and then given the command under test. Later
 * tests let ticks run to check automatic shots, lost subjects and cut-scenes. The last group saves
 * the cut, loads it into a second buffer and compares the keyframes byte by byte, ending with long
 * pseudo-random command sequences.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <functional>
#include <set>

#include "cameras/kit/DirectorKit.h"
#include "core/Random.h"
#include "platform/Debug.h"

namespace {

using Step = std::function<void(DirectorRig&)>;

// A rig with the replay seeded (a chase on the player at 0), started by hand: paused, "Main".
std::unique_ptr<DirectorRig> StartedRig(int32_t endTick = 10000) {
    // Seeding comes before the start, so the list already holds the chase at tick 0 and a keyframe
    // index of 1 in these tests means the first one added.
    auto rig = std::make_unique<DirectorRig>(endTick);
    rig->Seed();
    rig->Start(true);
    return rig;
}

void Fill(DirectorRig& r, uint32_t count) {
    // Starts at 5000 to stay clear of the low ticks the tests work at, and puts 10 ticks between
    // keyframes. The count must not exceed Capacity(), or the condition would stay true for good.
    for (int32_t t = 5000; r.list->Count() < count; t += 10) r.list->Put(KeyframeRecordType4(t, 1, 0, r.aiCarId));
}

KeyframeRecord Tripod(int32_t t, float zoom = 1.0f) {
    // Eye and direction are fixed, so two of these differ just in start and zoom.
    return KeyframeRecordType3(t, 1, 0, Vec4(0, 5, 0, 1), Vec4(0, 0, 1, 0), zoom);
}

}  // namespace

TEST(FilmDirectorTest, StartsPausedByHandAndPlayingWhenAutomatic) {
    auto manual = StartedRig();
    EXPECT_EQ(manual->timeScale.scaleB, 0.0f);
    EXPECT_EQ(manual->screens.screen, "Main");
    EXPECT_TRUE(manual->timeline->IsVisible());
    // A director started by hand has no shot length at all, while the automatic one below draws a
    // length from 330 to 449.
    EXPECT_EQ(manual->director->autoShotLength, 0);
    EXPECT_EQ(manual->director->endTick, 10000);
    // The first rig is destroyed before the second is built, because the director is registered in
    // the ServiceTable, which is reached through static calls and not through a rig.
    manual.reset();

    DirectorRig automatic;
    automatic.Seed();
    automatic.Start(false);
    EXPECT_EQ(automatic.timeScale.scaleB, 1.0f);
    EXPECT_EQ(automatic.screens.screen, "FullScreen");
    EXPECT_FALSE(automatic.timeline->IsVisible());
    EXPECT_GE(automatic.director->autoShotLength, 330);
    EXPECT_LE(automatic.director->autoShotLength, 449);
}

TEST(FilmDirectorTest, LeavingSetsTheSpeedBackAndUnsubscribes) {
    auto rig = StartedRig();
    // Read after the start, so the number includes the director's own subscription. Destroying the
    // director must lower it by exactly one.
    const int listeners = rig->bus->ListenerCount();
    ServiceTable::Destroy(ServiceId::FilmDirector);
    // The rig's pointer would otherwise still refer to the director just destroyed.
    rig->director = nullptr;
    EXPECT_EQ(rig->timeScale.scaleB, 1.0f);
    EXPECT_EQ(rig->bus->ListenerCount(), listeners - 1);
    EXPECT_TRUE(rig->tracked.listeners.empty());
}

TEST(FilmDirectorTest, RandomShotLengthsRunFrom330To449) {
    // The fixed seed makes the draws repeatable. There are 120 possible lengths, so 5000 draws
    // give about 42 of each and both ends of the range turn up.
    SetFastRandomSeedForTesting(0);
    std::set<int32_t> seen;
    for (int i = 0; i < 5000; ++i) seen.insert(FilmDirector::RandomShotLength());
    EXPECT_EQ(*seen.begin(), 330);
    EXPECT_EQ(*seen.rbegin(), 449);
}

TEST(FilmDirectorTest, Commands) {
    // Each case runs setup, then one command, then check. Setup may be null when the freshly
    // started rig is already in the right state, but check is called without a test for null.
    struct Case {
        const char* name;
        Step setup;
        const char* command;
        Step check;
    };
    const Case cases[] = {
        {"new camera while playing does nothing", [](DirectorRig& r) { r.Post("fd_play"); }, "fd_newcamera",
         [](DirectorRig& r) { EXPECT_EQ(r.director->mode, 0); }},
        {"new camera after stop", [](DirectorRig& r) { r.Post("fd_play"), r.Post("fd_stop"); }, "fd_newcamera",
         [](DirectorRig& r) {
             // Mode 1 is the adding state. A preview camera exists at once, but input stays off
             // until a kind that can be moved is selected, as the tripod case further down shows.
             EXPECT_EQ(r.director->mode, 1);
             EXPECT_NE(r.stack->previewCamera, nullptr);
             EXPECT_FALSE(r.stack->InputEnabled());
         }},
        {"new camera at the end", [](DirectorRig& r) { r.SetNow(10000); }, "fd_newcamera",
         [](DirectorRig& r) { EXPECT_EQ(r.director->mode, 0); }},
        {"new camera on a full list", [](DirectorRig& r) { Fill(r, r.list->Capacity()); }, "fd_newcamera",
         [](DirectorRig& r) { EXPECT_EQ(r.director->mode, 0); }},
        {"select kind 2", [](DirectorRig& r) { r.Post("fd_newcamera"); }, "fd_selectcamera 2",
         [](DirectorRig& r) { EXPECT_EQ(r.director->working.type, 0u); }},
        {"select kind 3 builds a tripod at the eye", [](DirectorRig& r) { r.SetNow(40), r.Post("fd_newcamera"); },
         "fd_selectcamera 3",
         [](DirectorRig& r) {
             // The matrix is read after the command and must still give the stored eye, because
             // the new tripod stands where the view already was. Its time is the current tick, 40.
             const KeyframeRecord& w = r.director->working;
             Mat44 m;
             r.stack->GetMatrix(&m);
             EXPECT_EQ(w.type, 3u);
             EXPECT_EQ(w.time, 40);
             EXPECT_EQ(w.shot[0], m.Row(3).x);
             EXPECT_EQ(w.shot[2], m.Row(3).z);
             EXPECT_EQ(w.shot[kTripodZoom], 1.0f);
             EXPECT_TRUE(r.stack->InputEnabled());
             EXPECT_EQ(r.director->newCamera, 1);
         }},
        {"select kind 1 follows the first of mask 9", [](DirectorRig& r) { r.Post("fd_newcamera"); },
         "fd_selectcamera 1",
         [](DirectorRig& r) {
             // Mask 9 holds the player first and the AI car after it. The next-car case depends on
             // the same order when it steps to aiCarId.
             EXPECT_EQ(r.director->working.target, r.playerId);
             EXPECT_EQ(r.director->working.shot[kChaseSpare], 5.0f);
         }},
        {"select kind 4 with an empty mask", [](DirectorRig& r) { r.tracked.entries.resize(1), r.Post("fd_newcamera"); },
         "fd_selectcamera 4", [](DirectorRig& r) { EXPECT_EQ(r.director->working.type, 0u); }},
        {"select 3 in an edit of a locked tripod keeps the stored one",
         [](DirectorRig& r) {
             // The clock stands at 30, but the keyframe in force there started at 20, so that is
             // the one the edit takes.
             r.list->Put(KeyframeRecordType6(20, 0.5f, 0.2f, r.playerId, Vec4(4, 5, 6, 1), 2.0f));
             r.SetNow(30);
             r.Post("fd_editcamera");
         },
         "fd_selectcamera 3",
         [](DirectorRig& r) {
             // Asking for a tripod while a locked tripod is edited keeps type 6 with its eye,
             // start and target, so the stored work is not lost. A plain tripod at the current eye
             // would have type 3 and other shot data.
             EXPECT_EQ(r.director->working.type, 6u);
             EXPECT_EQ(r.director->working.time, 20);
             EXPECT_EQ(r.director->working.shot[0], 4.0f);
             EXPECT_TRUE(r.stack->InputEnabled());
         }},
        {"delete the first keyframe", [](DirectorRig& r) { r.Post("fd_editcamera"); }, "fd_delete",
         [](DirectorRig& r) { EXPECT_EQ(r.list->Count(), 1u); }},
        {"delete a later keyframe",
         [](DirectorRig& r) { r.list->Put(Tripod(20)), r.SetNow(25), r.Post("fd_editcamera"); }, "fd_delete",
         [](DirectorRig& r) {
             // With the keyframe at 20 gone, tick 25 belongs to the chase at 0 again, and the
             // preview has to follow to type 1.
             EXPECT_EQ(r.list->Count(), 1u);
             EXPECT_EQ(r.stack->preview.type, 1u);
         }},
        {"speed up from pause", nullptr, "fd_speed_up", [](DirectorRig& r) { EXPECT_EQ(r.timeScale.scaleB, 0.2f); }},
        {"speed up stops at 1", [](DirectorRig& r) { r.Post("fd_play"); }, "fd_speed_up",
         [](DirectorRig& r) { EXPECT_EQ(r.timeScale.scaleB, 1.0f); }},
        {"speed down from pause", nullptr, "fd_speed_down",
         [](DirectorRig& r) { EXPECT_EQ(r.timeScale.scaleB, 0.2f); }},
        {"speed down while playing", [](DirectorRig& r) { r.Post("fd_play"); }, "fd_speed_down",
         [](DirectorRig& r) { EXPECT_FLOAT_EQ(r.timeScale.scaleB, 0.95f); }},
        {"fast forward", nullptr, "fd_ffwd",
         [](DirectorRig& r) {
             // Fast forward runs at three times normal speed even from pause. Which focus is set
             // depends on the screen: 0 here, 7 on the pause screen in the next case.
             EXPECT_EQ(r.timeScale.scaleB, 3.0f);
             EXPECT_EQ(CountInLog("focus 0"), 1);
         }},
        {"fast forward on the pause screen", [](DirectorRig& r) { r.screens.screen = "xbl_PAU"; }, "fd_ffwd",
         [](DirectorRig&) { EXPECT_EQ(CountInLog("focus 7"), 1); }},
        {"frame advance", [](DirectorRig& r) { r.Post("fd_play"); }, "fd_frameadvance",
         [](DirectorRig& r) {
             // Advancing a frame pauses a running replay first and then asks for exactly one step.
             EXPECT_EQ(r.timeScale.scaleB, 0.0f);
             EXPECT_EQ(r.timeScale.advances, 1);
         }},
        {"play at the end is ignored", [](DirectorRig& r) { r.SetNow(10000); }, "fd_play",
         [](DirectorRig& r) { EXPECT_EQ(r.timeScale.scaleB, 0.0f); }},
        {"blur up stops at 0.8", [](DirectorRig& r) { r.Post("fd_newcamera"), r.director->working.motionBlur = 0.75f; },
         "fd_motionblurup", [](DirectorRig& r) { EXPECT_EQ(r.director->working.motionBlur, 0.8f); }},
        {"blur down stops at 0", [](DirectorRig& r) { r.Post("fd_newcamera"), r.director->working.motionBlur = 0.05f; },
         "fd_motionblurdown", [](DirectorRig& r) { EXPECT_EQ(r.director->working.motionBlur, 0.0f); }},
        {"blur toggle does nothing", [](DirectorRig& r) { r.Post("fd_newcamera"), r.director->working.motionBlur = 0.5f; },
         "fd_motionblur_toggle", [](DirectorRig& r) { EXPECT_EQ(r.director->working.motionBlur, 0.5f); }},
        {"slow motion up lowers the speed to 0.2", [](DirectorRig& r) { r.Post("fd_newcamera"), r.director->working.speed = 0.25f; },
         "fd_slowmoup", [](DirectorRig& r) { EXPECT_EQ(r.director->working.speed, 0.2f); }},
        {"slow motion down raises it to 1", [](DirectorRig& r) { r.Post("fd_newcamera"), r.director->working.speed = 0.95f; },
         "fd_slowmodown", [](DirectorRig& r) { EXPECT_EQ(r.director->working.speed, 1.0f); }},
        {"multiplier down stops at 0.1", [](DirectorRig& r) { r.Post("fd_editcamera"), r.director->working.speed = 0.15f; },
         "fd_speedmultiplier_down", [](DirectorRig& r) { EXPECT_EQ(r.director->working.speed, 0.1f); }},
        {"multiplier up stops at 1", [](DirectorRig& r) { r.Post("fd_editcamera"), r.director->working.speed = 0.95f; },
         "fd_speedmultiplier_up", [](DirectorRig& r) { EXPECT_EQ(r.director->working.speed, 1.0f); }},
        {"zoom up stops at 3",
         [](DirectorRig& r) { r.Post("fd_newcamera"), r.Post("fd_selectcamera 3"), r.stack->preview.shot[5] = 2.9f; },
         "fd_zoomup", [](DirectorRig& r) { EXPECT_EQ(r.director->working.shot[kTripodZoom], 3.0f); }},
        {"zoom down on a locked tripod stops at 1",
         [](DirectorRig& r) {
             // A zoom of 1.1 is less than a full step above the floor, so one step down must end
             // at 1.0 exactly and not below it.
             r.list->Put(KeyframeRecordType6(20, 1, 0, r.playerId, Vec4(4, 5, 6, 1), 1.1f));
             r.SetNow(30);
             r.Post("fd_editcamera");
             // Selecting the same kind takes the stored shot into the edit, so that the zoom
             // command has a shot to change.
             r.Post("fd_selectcamera 6");
         },
         "fd_zoomdown", [](DirectorRig& r) { EXPECT_EQ(r.director->working.shot[kLockedZoom], 1.0f); }},
        {"zoom on a chase does nothing",
         [](DirectorRig& r) { r.Post("fd_newcamera"), r.Post("fd_selectcamera 1"); }, "fd_zoomup",
         [](DirectorRig& r) { EXPECT_EQ(r.director->working.shot[1], 5.0f); }},
        {"new-camera editors start at 2.0, 0.6 and 0.4",
         [](DirectorRig& r) { r.Post("fd_newcamera"), r.Post("fd_selectcamera 3"); }, "fd_generic_enter_zoom",
         [](DirectorRig& r) {
             // Entering an editor for a new camera presets a visible effect. Leaving it with quit
             // puts back the value from before, so blur goes from 0.4 to 0, while confirming keeps
             // the value, clears newCamera and logs one step back.
             EXPECT_EQ(r.director->working.shot[kTripodZoom], 2.0f);
             r.Post("fd_generic_enter_slowmo");
             EXPECT_EQ(r.director->working.speed, 0.6f);
             r.Post("fd_generic_enter_motionblur");
             EXPECT_EQ(r.director->working.motionBlur, 0.4f);
             r.Post("fd_generic_quit_motionblur");
             EXPECT_EQ(r.director->working.motionBlur, 0.0f);
             r.Post("fd_generic_confirm_zoom");
             EXPECT_EQ(r.director->newCamera, 0);
             EXPECT_EQ(CountInLog("back"), 1);
         }},
        {"ok adds the new camera", [](DirectorRig& r) { r.SetNow(40), r.Post("fd_newcamera"), r.Post("fd_selectcamera 3"); },
         "fd_ok",
         [](DirectorRig& r) {
             // The new record starts at the current tick, 40, behind the seeded chase. The visit
             // is over: browsing mode, no preview camera.
             EXPECT_EQ(r.director->mode, 0);
             ASSERT_EQ(r.list->Count(), 2u);
             EXPECT_EQ(r.list->At(1)->type, 3u);
             EXPECT_EQ(r.list->At(1)->time, 40);
             EXPECT_EQ(r.stack->previewCamera, nullptr);
         }},
        {"ok in an edit overwrites in place",
         [](DirectorRig& r) { r.SetNow(40), r.Post("fd_editcamera"), r.Post("fd_selectcamera 4"); }, "fd_ok",
         [](DirectorRig& r) {
             // The edit happens at tick 40, but the shot being replaced started at 0 and the new
             // one keeps that start. A record at 40 would have made the count 2.
             ASSERT_EQ(r.list->Count(), 1u);
             EXPECT_EQ(r.list->At(0)->type, 4u);
             EXPECT_EQ(r.list->At(0)->time, 0);
         }},
        {"lock a tripod onto mask 13's first",
         [](DirectorRig& r) { r.Post("fd_newcamera"), r.Post("fd_selectcamera 3"); }, "fd_togglecarlock",
         [](DirectorRig& r) {
             EXPECT_EQ(r.director->working.type, 6u);
             EXPECT_EQ(r.director->working.target, r.playerId);
             // Counted before the second toggle, so the 1 belongs to the locking alone.
             EXPECT_EQ(CountInLog("refresh"), 1);
             r.Post("fd_togglecarlock");
             EXPECT_EQ(r.director->working.type, 3u);
             // Unlocking also drops the target. A type 3 record that kept the player's id would
             // differ from a tripod that had not been locked.
             EXPECT_EQ(r.director->working.target, kNoTarget);
         }},
        {"next car steps through mask 9", [](DirectorRig& r) { r.Post("fd_newcamera"), r.Post("fd_selectcamera 1"); },
         "fd_nextcar", [](DirectorRig& r) { EXPECT_EQ(r.director->working.target, r.aiCarId); }},
        {"cancel", [](DirectorRig& r) { r.Post("fd_newcamera"); }, "fd_cancel",
         [](DirectorRig& r) {
             EXPECT_EQ(r.director->mode, 0);
             EXPECT_EQ(r.stack->previewCamera, nullptr);
         }},
        {"full screen off_tri pauses and shows the strip",
         [](DirectorRig& r) { r.Post("fd_play"), r.Post("fd_fullscreen_on"); }, "fd_fullscreen_off_tri",
         [](DirectorRig& r) {
             EXPECT_EQ(r.timeScale.scaleB, 0.0f);
             // Leaving full screen this way does two things at once: it stops the running replay
             // and brings the strip back.
             EXPECT_TRUE(r.timeline->IsVisible());
         }},
        {"rotate toggles between 0 and 0.01", [](DirectorRig& r) { r.Post("fd_newcamera"), r.Post("fd_selectcamera 1"); },
         "fd_rotate_toggle", [](DirectorRig& r) { EXPECT_EQ(r.director->working.shot[0], 0.01f); }},
        {"edit camera focus by type", [](DirectorRig& r) { r.Post("fd_newcamera"), r.Post("fd_selectcamera 7"); },
         "fd_enter_editcam", [](DirectorRig&) { EXPECT_EQ(CountInLog("focus 16"), 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig per case keeps modes, keyframes and speeds of one case out of the next.
        auto rig = StartedRig();
        if (c.setup) c.setup(*rig);
        // The setup's own commands may log the same words, so the log is emptied just before the
        // command that is counted.
        CameraLog().clear();
        rig->Post(c.command);
        c.check(*rig);
    }
}

TEST(FilmDirectorTest, ScreenFollowsTheEndAndAFullList) {
    auto rig = StartedRig();
    rig->Post("fdd_auto");
    EXPECT_EQ(rig->screens.screen, "Main");
    EXPECT_EQ(rig->Ask("fdd_nomorecam"), 1);
    // With one free place or more the answer is 1. Filling the list turns it to 0 and makes the
    // next fdd_auto change the screen.
    Fill(*rig, rig->list->Capacity());
    EXPECT_EQ(rig->Ask("fdd_nomorecam"), 0);
    rig->Post("fdd_auto");
    EXPECT_EQ(rig->screens.screen, "BufferF");
    CameraLog().clear();
    rig->Post("fdd_auto");
    EXPECT_EQ(CountInLog("screen BufferF"), 0);  // only when it differs
    // The list is still full here, so this also shows that the end of the replay takes precedence
    // over the full list when the screen is chosen.
    rig->SetNow(10000);
    rig->Post("fdd_newcamera");
    EXPECT_EQ(rig->screens.screen, "Main_RewindAsDefault");
}

TEST(FilmDirectorTest, TheReplayStopsAtItsEnd) {
    auto rig = StartedRig(50);
    rig->Post("fd_play");
    // Ten ticks more than the replay has. The world is updated 50 times and no more, and the speed
    // drops to 0 by itself.
    rig->Tick(60);
    EXPECT_EQ(rig->Now(), 50);
    EXPECT_EQ(CountInLog("world.U"), 50);
    EXPECT_EQ(rig->timeScale.scaleB, 0.0f);
    EXPECT_EQ(rig->screens.screen, "Main_RewindAsDefault");
}

TEST(FilmDirectorTest, Questions) {
    struct Case {
        const char* name;
        Step setup;
        const char* question;
        int32_t answer;  // -1: none
    };
    // Many setups write the director's fields directly, so a question is tested without the
    // commands that would normally lead to that state. Answer 2 stands with options that cannot be
    // used at that moment. Highlights and dots answer 0 for what applies and 1 for what does not:
    // at blur 0.4, dot 4 gives 0 and dot 5 gives 1.
    const Case cases[] = {
        {"delete on the first", nullptr, "fdd_delete", 2},
        {"delete after a marker",
         [](DirectorRig& r) { r.list->Put(KeyframeRecordCutMarker(10)), r.list->Put(Tripod(20)), r.SetNow(25); },
         "fdd_delete", 2},
        {"delete elsewhere", [](DirectorRig& r) { r.list->Put(Tripod(20)), r.SetNow(25); }, "fdd_delete", -1},
        {"new camera on a marker", [](DirectorRig& r) { r.list->Put(KeyframeRecordCutMarker(10)), r.SetNow(15); },
         "fdd_newcamera", 2},
        {"new camera in a cut-scene", [](DirectorRig& r) { r.director->inCutScene = 1; }, "fdd_editcamera", 2},
        {"new camera elsewhere", nullptr, "fdd_newcamera", -1},
        {"set start time on a lone keyframe", nullptr, "fdd_setstarttime", 2},
        {"select an empty kind", [](DirectorRig& r) { r.tracked.entries.resize(1); }, "fdd_selectcamera 4", 2},
        {"select a tripod", [](DirectorRig& r) { r.tracked.entries.clear(); }, "fdd_selectcamera 3", -1},
        {"next car on a tripod", [](DirectorRig& r) { r.director->working = Tripod(0); }, "fdd_nextcar", 2},
        {"next car with two in mask 9", [](DirectorRig& r) { r.director->working.type = 1; }, "fdd_nextcar", -1},
        {"add while adding", [](DirectorRig& r) { r.Post("fd_newcamera"); }, "fdd_generic_add", 0},
        {"edit while adding", [](DirectorRig& r) { r.Post("fd_newcamera"); }, "fdd_generic_edit", 1},
        {"unknown generic word", nullptr, "fdd_generic_other", -1},
        {"highlight slow motion at 1", [](DirectorRig& r) { r.director->working.speed = 1.0f; }, "fdd_hlite_slowmo", 1},
        {"highlight chase shown", nullptr, "fdd_hlite_chase", 0},
        {"highlight tripod not shown", nullptr, "fdd_hlite_tripod", 1},
        {"highlight zoom of a chase", [](DirectorRig& r) { r.director->working.type = 1; }, "fdd_hlite_zoom", 1},
        {"start or end", [](DirectorRig& r) { r.director->editingStart = 1; }, "fdd_start_end_time", 0},
        {"both ends", [](DirectorRig& r) { r.director->startMovable = r.director->endMovable = 1; },
         "fdd_desc_start_end_time", 0},
        {"blur dots at 0.4", [](DirectorRig& r) { r.director->working.motionBlur = 0.4f; }, "fdd_dot_blur 4", 0},
        {"blur dots at 0.4, index 5", [](DirectorRig& r) { r.director->working.motionBlur = 0.4f; }, "fdd_dot_blur 5", 1},
        {"zoom dots with a huge stored zoom", [](DirectorRig& r) { r.director->working.shot[3] = 1e30f; },
         "fdd_dot_zoom 3", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rig = StartedRig();
        if (c.setup) c.setup(*rig);
        EXPECT_EQ(rig->Ask(c.question), c.answer);
    }
    auto rig = StartedRig();
    rig->director->working.speed = 1.0f;
    EXPECT_EQ(rig->Ask("fdd_dot_slow 1"), 1);
    rig->director->working.speed = 0.2f;
    // A speed of 0.2 lies 0.8 below full speed, so every dot from 0 to 8 answers 0. At full speed
    // even dot 1 answers 1.
    for (int i = 0; i <= 8; ++i) EXPECT_EQ(rig->Ask("fdd_dot_slow " + std::to_string(i)), 0) << i;
    rig->Post("val_controller");
    EXPECT_EQ(rig->replies.value, 0);  // no input manager: not connected
}

// Keyframes at 0, 100, 200, 300 of a 1000-tick replay.
TEST(FilmDirectorTest, StartTimesMoveBetweenTheirNeighbours) {
    auto rig = StartedRig(1000);
    for (int32_t t : {100, 200, 300}) rig->list->Put(Tripod(t));
    // Reads the list anew on each call, so it can be used before and after every move.
    auto times = [&] {
        std::vector<int32_t> out;
        for (const KeyframeRecord& k : rig->Keyframes()) out.push_back(k.time);
        return out;
    };
    rig->Post("fd_starttime_back");  // outside an edit: nothing
    EXPECT_EQ(times(), (std::vector<int32_t>{0, 100, 200, 300}));

    // Tick 150 lies in the tripod that starts at 100, so the edit concerns that start and, as its
    // end, the start at 200.
    rig->SetNow(150);
    rig->Post("fd_editcamera");
    rig->Post("fd_setstarttime");
    EXPECT_EQ(rig->director->editingStart, 1);
    EXPECT_EQ(rig->timeline->cursor, 100);
    // More steps than there is room for: each moves one tick, and the start stops at 1 because it
    // must stay one tick behind the keyframe at 0.
    for (int i = 0; i < 200; ++i) rig->Post("fd_starttime_back");
    EXPECT_EQ(times(), (std::vector<int32_t>{0, 1, 200, 300}));
    EXPECT_EQ(rig->timeline->cursor, 1);
    for (int i = 0; i < 300; ++i) rig->Post("fd_starttime_forward");
    EXPECT_EQ(times(), (std::vector<int32_t>{0, 199, 200, 300}));
    // The end of a shot is stored as the start of the next one, so the cursor jumps to 200 and the
    // moves below change that keyframe instead.
    rig->Post("fd_starttime_end");
    EXPECT_EQ(rig->timeline->cursor, 200);
    for (int i = 0; i < 300; ++i) rig->Post("fd_starttime_forward");
    EXPECT_EQ(times(), (std::vector<int32_t>{0, 199, 299, 300}));
    // Undoes both moves of this edit, 199 back to 100 and 299 back to 200, and returns the cursor
    // from the edited boundary to the current tick, 150.
    rig->Post("fd_starttime_cancel");
    EXPECT_EQ(times(), (std::vector<int32_t>{0, 100, 200, 300}));
    EXPECT_EQ(rig->timeline->cursor, 150);
    rig->Post("fd_starttime_accept");
    EXPECT_EQ(rig->director->mode, 0);
    rig->Post("fd_starttime_forward");  // the edit is over
    EXPECT_EQ(times(), (std::vector<int32_t>{0, 100, 200, 300}));

    // The first keyframe moves only its end; the last keyframe's start stops before endTick.
    rig->SetNow(50);
    rig->Post("fd_editcamera");
    rig->Post("fd_setstarttime");
    // The start at tick 0 cannot move, so the edit begins on the end, and asking for the start
    // below leaves it there.
    EXPECT_EQ(rig->director->editingStart, 0);
    EXPECT_EQ(rig->Ask("fdd_desc_start_end_time"), 1);
    rig->Post("fd_starttime_start");
    EXPECT_EQ(rig->director->editingStart, 0);
    rig->Post("fd_starttime_back");
    EXPECT_EQ(times(), (std::vector<int32_t>{0, 99, 200, 300}));
    rig->Post("fd_starttime_accept");
    // Tick 400 belongs to the last keyframe, at 300. It has no successor to stop it, so 1000 steps
    // carry it to 999, one tick before the end of the replay.
    rig->SetNow(400);
    rig->Post("fd_editcamera");
    rig->Post("fd_setstarttime");
    for (int i = 0; i < 1000; ++i) rig->Post("fd_starttime_forward");
    EXPECT_EQ(times(), (std::vector<int32_t>{0, 99, 200, 999}));
}

TEST(FilmDirectorTest, AKeyframeAfterAMarkerKeepsItsStart) {
    auto rig = StartedRig(1000);
    rig->list->Put(KeyframeRecordCutMarker(100));
    rig->list->Put(Tripod(200));
    rig->SetNow(250);
    // The tripod at 200 directly follows a marker, which fixes its start, and it is the last
    // keyframe, so it has no end to move either.
    EXPECT_EQ(rig->director->MovableEnds(250), 0);
    EXPECT_EQ(rig->Ask("fdd_setstarttime"), 2);
    rig->Post("fd_editcamera");
    rig->Post("fd_setstarttime");
    // The commands are posted although the question already answered that nothing can move. They
    // must leave the start alone by themselves, since the page is not the one keeping this rule.
    rig->Post("fd_starttime_back");
    rig->Post("fd_starttime_forward");
    EXPECT_EQ(rig->list->At(2)->time, 200);
    EXPECT_EQ(rig->director->MovableEnds(50), 0);  // followed by a marker
}

TEST(FilmDirectorTest, AutomaticShotsCutAfter390TicksWithTheirSettings) {
    std::set<uint32_t> kinds;
    int slow = 0;
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        DirectorRig rig(20000);
        rig.Seed();
        rig.Start(false);
        // Seeded after Start, because an automatic start already draws a shot length. The length
        // is then set by hand, so the first cut falls on a known tick for every seed.
        SetFastRandomSeedForTesting(seed);
        rig.director->autoShotLength = 400;
        // On the 390th call the director still sees tick 389, so the list holds one keyframe. The
        // next call sees 390 and cuts there.
        rig.Tick(390);  // the director looks before the world advances
        ASSERT_EQ(rig.list->Count(), 1u);
        rig.Tick();
        ASSERT_EQ(rig.list->Count(), 2u);
        EXPECT_EQ(rig.list->At(1)->time, 390);
        rig.Tick(3000);
        const std::vector<KeyframeRecord> shots = rig.Keyframes();
        // Starts at 1 to skip the seeded chase, which was not chosen by the director.
        for (size_t i = 1; i < shots.size(); ++i) {
            const KeyframeRecord& k = shots[i];
            SCOPED_TRACE(testing::Message() << "seed " << seed << " shot " << i);
            kinds.insert(k.type);
            // 330 is also the shortest length that RandomShotLength draws.
            EXPECT_GE(k.time - shots[i - 1].time, 330);
            // Speed and blur come as a pair, either 0.4 with 0.5 or 1 with 0. A mixed pair fails
            // the check below.
            const bool isSlow = k.speed == 0.4f && k.motionBlur == 0.5f;
            slow += isSlow ? 1 : 0;
            EXPECT_TRUE(isSlow || (k.speed == 1.0f && k.motionBlur == 0.0f));
            if (k.type == 8) {
                EXPECT_FALSE(isSlow);
            }
            if (k.type == 6) {
                EXPECT_TRUE(k.shot[kLockedZoom] == 1.0f || k.shot[kLockedZoom] == 2.0f);
            }
            // Kinds 3 and 6 may follow themselves. The others must change from one shot to the
            // next.
            if (k.type != 6 && k.type != 3) {
                EXPECT_NE(k.type, shots[i - 1].type);
            }
        }
    }
    // Gathered over all six seeds, since a single run may miss a kind. Types 1 and 3 are absent
    // although the director uses them as fallbacks for a lost subject.
    EXPECT_EQ(kinds, (std::set<uint32_t>{4, 6, 7, 8}));
    EXPECT_GT(slow, 0);
}

TEST(FilmDirectorTest, EarlyKeyframesArePostponedOrDropped) {
    auto rig = StartedRig();
    rig->list->Put(Tripod(100));
    rig->director->autoShotLength = 400;
    rig->SetNow(100);
    // Called directly and not through a tick, so the clock stays put and a single decision can be
    // examined. The keyframe due at 100 moves to 101.
    rig->director->AutoDirect();
    EXPECT_EQ(rig->list->At(1)->time, 101);

    rig->list->Put(Tripod(102));
    rig->SetNow(101);
    // Moving the keyframe from 101 on by one tick would put it on 102, which is taken. One of the
    // two goes, and the list shrinks from 3 to 2.
    rig->director->AutoDirect();
    ASSERT_EQ(rig->list->Count(), 2u);
    EXPECT_EQ(rig->list->At(1)->time, 102);
}

TEST(FilmDirectorTest, NothingDrawableKeepsTheShot) {
    auto rig = StartedRig();
    rig->tracked.entries.clear();
    // Leaves one place free, so a full list cannot be the reason why no shot is added.
    Fill(*rig, rig->list->Capacity() - 1);
    rig->director->autoShotLength = 400;
    // With a length of 400, tick 390 is where the test of automatic shots gets its cut, so a cut
    // is due here as well.
    rig->SetNow(390);
    rig->director->AutoDirect();
    EXPECT_EQ(rig->list->Count(), rig->list->Capacity() - 1);
}

TEST(FilmDirectorTest, ALostSubjectCutsToAFallbackAtNowMinusOne) {
    auto rig = StartedRig();
    rig->list->Put(KeyframeRecordType4(20, 1, 0, rig->aiCarId));
    rig->SetNow(50);
    // SetNow moves the clock. The notification makes playback build the shot for tick 50, so the
    // car is the subject on screen when it is removed.
    rig->list->NotifyObservers();
    rig->tracked.Remove(rig->aiCarId);
    ASSERT_EQ(rig->list->Count(), 3u);
    // The fallback starts at 50 - 1 = 49, so it is already in force at the current tick. The lost
    // shot stays in the list and covers 20 to 48.
    EXPECT_EQ(rig->list->At(2)->time, 49);
    EXPECT_EQ(rig->list->At(2)->type, 1u);
    EXPECT_EQ(rig->list->At(2)->target, rig->playerId);

    // With nobody to chase: a tripod at the camera's eye.
    rig->list->Put(KeyframeRecordType4(60, 1, 0, rig->playerCarId));
    rig->SetNow(70);
    // The order matters. The player goes first, so there is nobody left to chase when the car that
    // is the subject of the shot disappears, and the fallback has to be a tripod.
    rig->tracked.Remove(rig->playerId);
    rig->tracked.Remove(rig->playerCarId);
    EXPECT_EQ(rig->list->KeyframeAt(70)->time, 69);
    EXPECT_EQ(rig->list->KeyframeAt(70)->type, 3u);
}

TEST(FilmDirectorTest, AFullListOverwritesTheShotKeepingItsStart) {
    auto rig = StartedRig();
    rig->list->Put(KeyframeRecordType4(20, 1, 0, rig->aiCarId));
    // No place is left for a third shot, so the fallback takes over the record of the lost one. It
    // keeps that record's start, 20, where the case above used 49.
    Fill(*rig, rig->list->Capacity());
    rig->SetNow(50);
    rig->list->NotifyObservers();
    rig->tracked.Remove(rig->aiCarId);
    EXPECT_EQ(rig->list->Count(), rig->list->Capacity());
    EXPECT_EQ(rig->list->At(1)->time, 20);
    EXPECT_EQ(rig->list->At(1)->type, 1u);
}

TEST(FilmDirectorTest, DriftingPast160FromTheFocusCutsOutsideCutScenes) {
    struct Case {
        float x;
        bool cutScene;
        bool cut;
    };
    // The first two cases lie just to either side of the limit. The third repeats the far one in a
    // cut-scene, where the distance must not cause a cut.
    const Case cases[] = {{160.1f, false, true}, {159.9f, false, false}, {160.1f, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << (c.cutScene ? " in a cut-scene" : ""));
        DirectorRig rig;
        rig.Seed();
        // Takes the place of the seeded chase at tick 0. Otherwise the type 1 that marks a cut
        // would be there from the beginning.
        rig.list->Put(KeyframeRecordType3(0, 1, 0, Vec4(c.x, 30, 0, 1), Vec4(0, 0, 1, 0), 1));
        rig.Start();
        rig.services.focus.present = true;
        rig.director->inCutScene = c.cutScene ? 1 : 0;
        // At tick 0 the cut replaces the tripod, so the keyframe in force at 0 shows the outcome:
        // 1 after a cut, 3 without.
        rig.director->CheckCamera();
        EXPECT_EQ(rig.list->KeyframeAt(0)->type, c.cut ? 1u : 3u);
    }
}

TEST(FilmDirectorTest, CutScenesMarkNowAndPushTheShotOn) {
    auto rig = StartedRig();
    rig->list->Put(KeyframeRecordType4(20, 1, 0, rig->aiCarId));
    // Entering the cut-scene needs two more records, the marker and the copy of the running shot.
    // On a full list both must fit without raising the count and without losing the first
    // keyframe.
    Fill(*rig, rig->list->Capacity());
    rig->SetNow(30);
    rig->Post("fd_play");
    rig->Post("igcs_enter");
    EXPECT_EQ(rig->list->Count(), rig->list->Capacity());
    EXPECT_EQ(rig->list->KeyframeAt(30)->type, 10u);
    EXPECT_EQ(rig->list->KeyframeAt(30)->time, 30);
    // The copy of the interrupted shot starts one tick after the marker, so it takes over as soon
    // as the cut-scene ends.
    EXPECT_EQ(rig->list->KeyframeAt(31)->type, 4u);
    EXPECT_EQ(rig->list->KeyframeAt(31)->time, 31);
    EXPECT_EQ(rig->list->At(0)->time, 0);
    rig->Tick(5);  // the copy always starts at the tick being shown
    EXPECT_EQ(rig->Now(), 35);
    // The marker now covers 30 to 34. The copy has been moved on tick by tick from 31 to 35.
    EXPECT_EQ(rig->list->KeyframeAt(34)->type, 10u);
    EXPECT_EQ(rig->list->KeyframeAt(35)->type, 4u);
    EXPECT_EQ(rig->list->KeyframeAt(35)->time, 35);
    rig->Post("igcs_leave");
    rig->Tick(5);
    // After the cut-scene the copy stays at 35 while the clock runs on to 40.
    EXPECT_EQ(rig->list->KeyframeAt(40)->time, 35);
}

// A cut saved with the replay plays back alike after loading.
TEST(FilmDirectorTest, AReloadedCutReplaysAlike) {
    std::vector<uint8_t> saved;
    std::vector<std::string> first;
    {
        auto rig = StartedRig();
        rig->list->Put(KeyframeRecordType4(100, 1, 0, rig->aiCarId));
        rig->list->Put(Tripod(200, 2.0f));
        uint32_t size = 0;
        const uint8_t* raw = rig->replay->GetRawBlock(&size);
        // The raw block is reached through the rig's replay, which goes away with this scope, so
        // its bytes are copied out.
        saved.assign(raw, raw + size);
        rig->Post("fd_play");
        // Emptied after fd_play in both runs, so the two logs begin at the same point and can be
        // compared whole.
        CameraLog().clear();
        rig->Tick(300);
        first = CameraLog();
    }
    DirectorRig rig;
    ASSERT_TRUE(rig.replay->LoadReplay(saved.data(), saved.size()));
    // Takes the keyframes from the loaded replay instead of seeding, so all three must have come
    // through the save.
    ASSERT_TRUE(rig.list->Attach());
    rig.Start();
    rig.Post("fd_play");
    CameraLog().clear();
    rig.Tick(300);
    // The 300 ticks pass both cuts, at 100 and at 200, so the logs also compare the switches.
    EXPECT_EQ(CameraLog(), first);
    EXPECT_EQ(rig.list->Count(), 3u);
}

// ---- What "fd_ok" writes, through a save and a load ----

namespace {

// Posts each step; "now N" moves the clock instead.
void RunSteps(DirectorRig& r, const std::vector<std::string>& steps) {
    for (const std::string& step : steps) {
        // rfind from position 0 is a test for the beginning of the text, and substr(4) leaves the
        // number: "now 40" sets the clock to 40. The text after "now " must be a number, or stoi
        // throws.
        if (step.rfind("now ", 0) == 0)
            r.SetNow(std::stoi(step.substr(4)));
        else
            r.Post(step);
    }
}

// The rig's replay saved and loaded into a buffer of its own: the loader's answer and the
// keyframes it holds.
struct LoadedCut {
    // When this is false the keyframes stay empty, so callers check it before they look at them.
    bool loaded = false;
    std::vector<KeyframeRecord> keyframes;
};

// The target buffer is overwritten by each load, so one can serve a whole table of cases.
LoadedCut SaveAndLoad(const DirectorRig& r, ReplayBuffer& into) {
    LoadedCut out;
    uint32_t size = 0;
    const uint8_t* raw = r.replay->GetRawBlock(&size);
    out.loaded = into.LoadReplay(raw, size);
    if (!out.loaded) return out;
    uint32_t sectionSize = 0;
    const uint8_t* section = into.GetDirectorSection(&sectionSize);
    uint32_t count = 0;
    // The section begins with a 4-byte count, and the records follow without a gap. Copying with
    // memcpy avoids any demand on the alignment of the section.
    std::memcpy(&count, section, sizeof count);
    out.keyframes.resize(count);
    std::memcpy(out.keyframes.data(), section + 4, count * sizeof(KeyframeRecord));
    return out;
}

bool SameRecords(const std::vector<KeyframeRecord>& a, const std::vector<KeyframeRecord>& b) {
    // The sizes are compared first, so memcmp reads no further than both vectors reach. Comparing
    // bytes is stricter than comparing values: 0.0 and -0.0 count as different.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(KeyframeRecord)) == 0;
}

}  // namespace

// Sequences of page commands whose last one ("fd_ok", or leaving a visit) had no shot of this
// visit to write: the cut stays as the page showed it before that command, and the saved replay
// loads.
TEST(FilmDirectorTest, OkWithoutAShotBuiltInThisVisitChangesNothing) {
    // Adds a tripod at 40 behind the seeded chase, which is why the cases that begin with it start
    // from two keyframes.
    const std::vector<std::string> addTripod = {"now 40", "fd_newcamera", "fd_selectcamera 3", "fd_ok"};
    struct Case {
        const char* name;
        std::vector<std::string> before;  // their result is the cut the page shows
        std::vector<std::string> steps;
    } cases[] = {
        {"new camera then ok", {}, {"fd_newcamera", "fd_ok"}},
        {"a tripod cancelled, ok in a later visit", {}, {"fd_newcamera", "fd_selectcamera 3", "fd_cancel", "fd_newcamera", "fd_ok"}},
        {"a tripod taken back with cancel camera", {}, {"fd_newcamera", "fd_selectcamera 3", "fd_cancelcamera", "fd_ok"}},
        {"edit then ok on the chase", {}, {"fd_editcamera", "fd_ok"}},
        {"edit of the chase after adding a tripod", addTripod, {"now 10", "fd_editcamera", "fd_ok"}},
        {"edit of the tripod after adding it", addTripod, {"fd_editcamera", "fd_ok"}},
        {"delete then ok", addTripod, {"now 50", "fd_editcamera", "fd_delete", "fd_ok"}},
        {"delete of the shot taken for editing, then ok", addTripod,
         {"now 50", "fd_editcamera", "fd_selectcamera 3", "fd_delete", "fd_ok"}},
    };
    auto loaded = std::make_unique<ReplayBuffer>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rig = StartedRig();
        RunSteps(*rig, c.before);
        ASSERT_EQ(rig->list->Count(), c.before.empty() ? 1u : 2u);
        // Everything but the last step. In the delete cases the deletion therefore happens before
        // the snapshot, and the final command must not bring the keyframe back.
        RunSteps(*rig, std::vector<std::string>(c.steps.begin(), c.steps.end() - 1));
        const std::vector<KeyframeRecord> shown = rig->Keyframes();
        rig->Post(c.steps.back());
        // Ending the visit is required even when nothing is written.
        EXPECT_EQ(rig->director->mode, 0);
        const LoadedCut cut = SaveAndLoad(*rig, *loaded);
        EXPECT_TRUE(cut.loaded);
        EXPECT_TRUE(SameRecords(cut.keyframes, shown));
    }
}

// A shot built in the visit is written as the page last previewed it, and a sub-editor left
// puts back the value it had on entry.
TEST(FilmDirectorTest, OkWritesTheShotThePagePreviewed) {
    struct Case {
        const char* name;
        std::vector<std::string> steps;  // then "fd_ok"
        // A new camera brings the count to 2, while an edit replaces the chase and leaves it at 1.
        uint32_t count;
    } cases[] = {
        {"a new tripod, zoomed in its sub-editor", {"now 40", "fd_newcamera", "fd_selectcamera 3", "fd_generic_enter_zoom",
                                                   "fd_generic_confirm_zoom"}, 2},
        {"a new chase, slow motion left again", {"now 40", "fd_newcamera", "fd_selectcamera 1", "fd_generic_enter_slowmo",
                                                "fd_generic_quit_slowmo"}, 2},
        {"the chase edited into a rear camera", {"now 40", "fd_editcamera", "fd_selectcamera 4"}, 1},
        {"the chase taken with its own data and turned", {"fd_editcamera", "fd_selectcamera 1", "fd_rotate_toggle"}, 1},
        {"a sub-editor left that was never entered", {"now 40", "fd_newcamera", "fd_selectcamera 3", "fd_generic_quit_slowmo",
                                                     "fd_generic_quit_zoom"}, 2},
        {"zoom left after motion blur was entered", {"now 40", "fd_newcamera", "fd_selectcamera 3",
                                                    "fd_generic_enter_motionblur", "fd_generic_quit_zoom"}, 2},
    };
    auto loaded = std::make_unique<ReplayBuffer>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rig = StartedRig();
        RunSteps(*rig, c.steps);
        // Copied before fd_ok, because that command ends the preview.
        KeyframeRecord shown = rig->stack->preview;
        const KeyframeRecord* at = rig->list->KeyframeAt(rig->Now());
        // An edit keeps the start of the stored keyframe. With the clock at 40 and the chase at 0,
        // the written record must say 0.
        if (rig->director->mode == FilmDirector::kEditing) shown.time = at->time;
        rig->Post("fd_ok");
        const LoadedCut cut = SaveAndLoad(*rig, *loaded);
        EXPECT_TRUE(cut.loaded);
        // After a refused load there are no keyframes, and back() on an empty vector is undefined.
        if (!cut.loaded) continue;
        ASSERT_EQ(cut.keyframes.size(), c.count);
        EXPECT_TRUE(SameRecords({cut.keyframes.back()}, {shown}));
    }
}

// A cut-scene's marker is never a shot to edit: entered before or during a visit, selecting
// its kind and changing speed or blur writes nothing the loader refuses, and the marker stays.
TEST(FilmDirectorTest, ACutSceneMarkerIsNeverEditedIntoAShotTheLoaderRefuses) {
    const std::vector<std::vector<std::string>> cases = {
        {"now 40", "igcs_enter", "fd_editcamera", "fd_selectcamera 10", "fd_speedmultiplier_down", "fd_ok"},
        {"now 40", "igcs_enter", "fd_editcamera", "fd_selectcamera 10", "fd_speedmultiplier_up", "fd_ok"},
        {"now 40", "igcs_enter", "fd_editcamera", "fd_selectcamera 10", "fd_motionblurdown", "fd_ok"},
        {"now 40", "igcs_enter", "fd_newcamera", "fd_selectcamera 1", "fd_ok"},
        {"now 40", "fd_editcamera", "igcs_enter", "fd_selectcamera 10", "fd_speedmultiplier_down", "fd_ok"},
        {"now 40", "fd_editcamera", "fd_selectcamera 4", "igcs_enter", "fd_ok"},
        {"now 40", "fd_newcamera", "igcs_enter", "fd_selectcamera 10", "fd_motionblurup", "fd_ok"},
    };
    auto loaded = std::make_unique<ReplayBuffer>();
    for (const std::vector<std::string>& steps : cases) {
        // Joins the second to fifth steps into a readable name, so every sequence needs at least
        // five steps.
        SCOPED_TRACE(steps[1] + " " + steps[2] + " " + steps[3] + " " + steps[4]);
        auto rig = StartedRig();
        RunSteps(*rig, steps);
        EXPECT_EQ(rig->director->mode, FilmDirector::kBrowsing);
        const LoadedCut cut = SaveAndLoad(*rig, *loaded);
        ASSERT_TRUE(cut.loaded);
        int markers = 0;
        for (const KeyframeRecord& k : cut.keyframes) markers += k.type == kKeyframeCutMarker ? 1 : 0;
        // Exactly one: the marker was neither turned into a shot nor written a second time.
        EXPECT_EQ(markers, 1);
        const KeyframeRecord* at = rig->list->KeyframeAt(40);
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(at->type, uint32_t(kKeyframeCutMarker));
    }
}

// Random page command sequences (with ticks of play between them): every saved cut loads, and
// every "fd_ok" either changes nothing or writes the shot the page previewed (its camera: type,
// target and shot data; speed and blur the page shows in its dots).
TEST(FilmDirectorTest, NoPageCommandSequenceSavesACutTheLoaderRefuses) {
    // Every command the table takes, each with every kind of argument or suffix: those the page
    // sends, kinds it never offers, and text that is no argument at all. The page's own building
    // commands, "fd_ok" and the ticks are drawn more often so that sequences write shots.
    std::vector<std::string> commands = {
        "fd_newcamera", "fd_editcamera", "fd_cancel", "fd_cancelcamera", "fd_nextcar", "fd_togglecarlock", "fd_ok",
        "fd_ok", "fd_ok", "fd_ok", "fd_frameadvance", "fd_auto", "fd_play", "fd_ffwd", "fd_stop", "fd_stop",
        "fd_delete", "fd_speedmultiplier_up", "fd_speedmultiplier_down", "fd_setstarttime", "fd_enter_editcam",
        "fd_rotate_toggle", "igcs_enter", "igcs_leave", "fd_selectcamera", "fd_selectcamera x", "fd_selectcamera 3x",
        "fd_selectcamera -1", "fd_selectcamera 2147483647", "fd_selectcamera 99999999999", "fdd_selectcamera",
        "fdd_selectcamera 10", "fdd_newcamera", "fdd_auto", "fdd_editcamera", "fdd_delete", "fdd_setstarttime",
        "fdd_nextcar", "fdd_start_end_time", "fdd_desc_start_end_time", "fdd_nomorecam", "val_controller",
        "fd_unknown"};
    // Kinds 0 to 11 go beyond the ones the page offers, so kinds the director has to turn down are
    // drawn too.
    for (int kind = 0; kind <= 11; ++kind) commands.push_back("fd_selectcamera " + std::to_string(kind));
    // Commands are drawn evenly from the list, so repeating an entry raises its share. "fd_ok"
    // stands in it four times above and three times here, 7 in all.
    for (int copy = 0; copy < 3; ++copy)
        for (const char* building : {"fd_newcamera", "fd_editcamera", "fd_selectcamera 1", "fd_selectcamera 3",
                                     "fd_selectcamera 4", "fd_selectcamera 7", "fd_selectcamera 8", "fd_ok", "fd_stop",
                                     "igcs_leave"})
            commands.push_back(building);
    const struct {
        const char* prefix;
        std::vector<const char*> suffixes;
    } families[] = {
        {"fd_motionblur", {"up", "down", "_toggle", "", "x"}},
        {"fd_slowmo", {"up", "down", "_toggle", "", "x"}},
        {"fd_zoom", {"up", "down", "", "x"}},
        {"fd_speed_", {"up", "down", "x"}},
        {"fd_starttime_", {"back", "forward", "cancel", "accept", "start", "end", "x"}},
        {"fd_fullscreen_", {"on", "off", "off_tri", "x"}},
        {"fd_generic_enter_", {"zoom", "slowmo", "motionblur", "x"}},
        {"fd_generic_quit_", {"zoom", "slowmo", "motionblur", "x"}},
        {"fd_generic_confirm_", {"zoom", "slowmo", "motionblur", "x"}},
        {"fdd_generic_", {"add", "edit", "chase", "incar", "rear", "tripod", "wheel", "x"}},
        {"fdd_hlite_", {"togglecarlock", "slowmo", "motionblur", "zoom", "rotate", "chase", "incar", "rear", "wheel",
                        "tripod", "x"}},
        {"fdd_dot_", {"blur", "slow", "x"}},
    };
    // Joins each prefix with each of its suffixes. An empty suffix gives the bare prefix, such as
    // "fd_zoom", as a command.
    for (const auto& family : families)
        for (const char* suffix : family.suffixes) commands.push_back(std::string(family.prefix) + suffix);
    constexpr int kSequences = 10000, kSteps = 24;
    const uint32_t kCommandCount = uint32_t(commands.size());
    auto rig = StartedRig(2000);
    auto loaded = std::make_unique<ReplayBuffer>();
    // A fixed start value makes every run draw the same commands, so the sequence and step in a
    // failure message can be reached again.
    uint32_t state = 12345u;
    auto next = [&state](uint32_t n) {
        state = state * 1664525u + 1013904223u;
        // The state wraps at 32 bits. The low 8 bits are dropped because in a generator of this
        // kind they repeat after short periods. The result lies between 0 and n - 1.
        return (state >> 8) % n;
    };
    int written = 0, held = 0;  // shots written; shots fd_ok held back as the loader would refuse them
    for (int s = 0; s < kSequences; ++s) {
        // Back to browsing, paused, at a chase at 0.
        rig->SetNow(0);
        // One rig serves all sequences, so an open visit, a cut-scene or running playback left by
        // the last one has to be ended before the list is rebuilt.
        RunSteps(*rig, {"fd_cancel", "igcs_leave", "fd_stop"});
        rig->list->Clear();
        rig->list->Put(KeyframeRecordType1(0, 1.0f, 0.0f, rig->playerId, 0.0f, 0.0f));
        // At most 1899 of 2000, so at least 101 ticks remain. At the very end of the replay a new
        // camera would be refused.
        rig->SetNow(int32_t(next(1900)));
        for (int i = 0; i < kSteps; ++i) {
            // The four numbers above the last command stand for playing on, by 0 to 39 ticks.
            const uint32_t pick = next(kCommandCount + 4);
            if (pick >= kCommandCount) {
                rig->Tick(int(next(40)));
                continue;
            }
            const std::string command = commands[pick];
            if (command != "fd_ok") {
                rig->Post(command);
                continue;
            }
            // Read before the command, because fd_ok returns the director to browsing.
            const bool building = rig->director->mode != FilmDirector::kBrowsing;
            const std::vector<KeyframeRecord> before = rig->Keyframes();
            const KeyframeRecord shown = rig->stack->preview;
            // Emptied so that a "shot not written" found afterwards belongs to this fd_ok.
            platform::headless::ClearDebugLog();
            rig->Post(command);
            const std::vector<KeyframeRecord> after = rig->Keyframes();
            held += platform::headless::DebugLog().find("shot not written") != std::string::npos ? 1 : 0;
            // Outside a visit, or when no byte has changed, there is no written shot to compare.
            if (!building || SameRecords(before, after)) continue;
            ++written;
            // One keyframe differs (or one was added): it is the previewed shot.
            int changed = 0;
            // Looks for records that did not exist before in exactly this form. This finds an
            // added keyframe and one replaced in place alike, and does not depend on their
            // position.
            for (const KeyframeRecord& k : after) {
                bool found = false;
                for (const KeyframeRecord& b : before) found = found || SameRecords({k}, {b});
                if (found) continue;
                ++changed;
                // The start is left out because an edit keeps the stored keyframe's start instead
                // of the preview's.
                EXPECT_TRUE(k.type == shown.type && k.target == shown.target &&
                            std::memcmp(k.shot, shown.shot, sizeof k.shot) == 0)
                    << "sequence " << s << " step " << i;
            }
            // 0 would mean that fd_ok merely removed something, and 2 or more that it touched
            // keyframes besides the previewed one.
            EXPECT_EQ(changed, 1) << "sequence " << s << " step " << i;
        }
        const LoadedCut cut = SaveAndLoad(*rig, *loaded);
        // Stops at the first cut the loader refuses, because a comparison with the empty result
        // would add nothing.
        ASSERT_TRUE(cut.loaded) << "sequence " << s;
        ASSERT_TRUE(SameRecords(cut.keyframes, rig->Keyframes())) << "sequence " << s;
    }
    // Without this the test would also pass if every fd_ok wrote nothing.
    EXPECT_GT(written, 100) << "the sequences wrote shots";
    // Both counts go into the test report, where a drop in written or held-back shots can be
    // noticed even while the test passes.
    RecordProperty("written", written);
    RecordProperty("held_back", held);
}
