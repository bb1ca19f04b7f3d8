/*
 * Checks how the overlay list stores, steps, draws and releases its tasks, and which sprite its
 * rectangles use. AddTask copies the caller's task into one of four places; its first flag keeps
 * or releases the tasks already there, its second picks the real-time or the step pass. Tasks that
 * write letters into a shared string make the order of steps, draws and destructions comparable as
 * text, and a recording view captures the submitted sprites. Play mode and bus messages are
 * changed around Draw to see the sprite key switch, and a flash is run until it has faded.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Factory.h"
#include "core/ImplementationSwitch.h"
#include "core/MessageBus.h"
#include "frontend/FlashTask.h"
#include "frontend/OverlayTaskList.h"

namespace {

// Records the sprite batches submitted to it.
class TaskListRecordingView : public SpriteBatchTarget {
public:
    // The ASSERT returns from this method alone, so a batch of another size fails the test and
    // records nothing. The sprite is copied, which keeps it readable after the draw.
    void DrawSpriteBatch(const SpriteBatch& batch) override {
        ASSERT_EQ(batch.count, 1u);
        keys.push_back(batch.texture);
        quads.push_back(batch.sprites[0]);
    }
    std::vector<uint32_t> keys;
    std::vector<Sprite> quads;
};

// A task that logs its steps, draws and destruction into a shared text, and finishes after a
// number of steps.
class LoggingTask : public OverlayTask {
public:
    // The list holds a copy, so the caller's temporary logs its own destruction as well. Tests
    // clear the log after adding for that reason.
    LoggingTask(std::string* log, char name, int steps) : log_(log), name_(name), steps_(steps) {}
    LoggingTask(const LoggingTask&) = default;
    ~LoggingTask() override { *log_ += std::string("~") + name_; }
    bool Step() override {
        *log_ += name_;
        // True asks for another step: a task made with 3 steps returns true, true, false, and one
        // made with 1 finishes on its first.
        return --steps_ > 0;
    }
    void Draw(OverlayTaskList& list) override {
        *log_ += std::string("d") + name_;
        list.DrawRect(0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f);
    }

private:
    std::string* log_;
    char name_;
    int steps_;
};

// Makes normal play the current play mode for the test, then puts the previous one back.
class NormalPlay {
public:
    NormalPlay() : saved_(ImplementationSwitch::Current(GetGlobalSwitchId())) {
        ImplementationSwitch::Select(GetGlobalSwitchId(), 0);
    }
    ~NormalPlay() { ImplementationSwitch::Select(GetGlobalSwitchId(), saved_); }

private:
    uint32_t saved_;
};

// Both keys share 44 in the upper 16 bits and differ in the lower: 2883586 for the flat sprite,
// 2883584 for the plain one.
constexpr uint32_t kFlatKey = (44u << 16) | 2u;
constexpr uint32_t kPlainKey = 44u << 16;

TEST(OverlayTaskList, AFifthTaskIsRefusedUntilOneFinishes) {
    std::string log;  // outlives the list, whose destructor still logs
    OverlayTaskList list;
    list.Init();
    // Named objects, not temporaries, so their destructors stay out of the log until the test
    // ends.
    const LoggingTask shortTask(&log, 'a', 1), longTask(&log, 'b', 100);
    EXPECT_NE(list.AddTask(shortTask, true, true), nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_NE(list.AddTask(longTask, true, true), nullptr);
    EXPECT_EQ(list.AddTask(LoggingTask(&log, 'e', 1), true, true), nullptr);
    EXPECT_EQ(list.TaskCount(), 4);
    EXPECT_EQ(log, "~e") << "only the refused caller's temporary";
    // Only 'a' has a single step, so this pass frees exactly one place.
    list.RunRealTimeTasks();
    EXPECT_EQ(list.TaskCount(), 3);
    LoggingTask* fifth = list.AddTask(LoggingTask(&log, 'f', 1), true, true);
    ASSERT_NE(fifth, nullptr);
    EXPECT_EQ(list.TaskCount(), 4);
}

TEST(OverlayTaskList, ATaskFinishingOnItsFirstStepGoesInTheSamePassAndItsNeighboursStillRun) {
    std::string log;  // outlives the list, whose destructor still logs
    OverlayTaskList list;
    list.Init();
    list.AddTask(LoggingTask(&log, 'a', 3), true, true);
    list.AddTask(LoggingTask(&log, 'b', 1), true, true);
    list.AddTask(LoggingTask(&log, 'c', 3), true, true);
    // The last flag is false, which puts 's' in the step pass; Draw still covers both kinds.
    list.AddTask(LoggingTask(&log, 's', 1), true, false);
    log.clear();
    list.RunRealTimeTasks();
    EXPECT_EQ(log, "ab~bc") << "b destroyed in the pass; the step task untouched";
    log.clear();
    TaskListRecordingView view;
    list.Draw(&view);
    EXPECT_EQ(log, "dadcds") << "list order without b";
    log.clear();
    list.RunStepTasks();
    EXPECT_EQ(log, "s~s");
    log.clear();
    list.RunRealTimeTasks();
    list.RunRealTimeTasks();
    // After the first pass a and c have two steps left: the second pass logs "ac", the third
    // "a~ac~c".
    EXPECT_EQ(log, "aca~ac~c");
    EXPECT_EQ(list.TaskCount(), 0);
}

TEST(OverlayTaskList, AddingWithoutKeepingReleasesTheOthersAndReleaseAllEmptiesTheList) {
    std::string log;
    {
        OverlayTaskList list;
        list.AddTask(LoggingTask(&log, 'a', 5), true, true);
        list.AddTask(LoggingTask(&log, 'b', 5), true, false);
        log.clear();
        // The false flag releases real-time and step tasks alike before the new one is stored.
        list.AddTask(LoggingTask(&log, 'c', 5), false, true);
        EXPECT_EQ(log, "~a~b~c") << "the two released in order, then the caller's temporary";
        EXPECT_EQ(list.TaskCount(), 1);
        // With c in the list, three more must fit, which shows that the places of a and b were
        // freed.
        for (int i = 0; i < 3; ++i) EXPECT_NE(list.AddTask(LoggingTask(&log, 'x', 5), true, true), nullptr);
        log.clear();
        list.ReleaseAll();
        EXPECT_EQ(log, "~c~x~x~x");
        for (int i = 0; i < 4; ++i) EXPECT_NE(list.AddTask(LoggingTask(&log, 'y', 5), true, true), nullptr);
        log.clear();
    }
    EXPECT_EQ(log, "~y~y~y~y") << "the destructor releases what is left";
}

// A task that, on its step, replaces every task by another.
class ReplacingTask : public OverlayTask {
public:
    ReplacingTask(OverlayTaskList* list, std::string* log) : list_(list), log_(log) {}
    bool Step() override {
        *log_ += "r";
        // This call destroys the task that is running it. Both members are read before that
        // happens, and nothing after the call may touch this object.
        list_->AddTask(LoggingTask(log_, 'n', 1), false, true);
        return true;  // already destroyed by then; the list must not touch it again
    }
    void Draw(OverlayTaskList&) override {}

private:
    OverlayTaskList* list_;
    std::string* log_;
};

TEST(OverlayTaskList, AStepThatReplacesEveryTaskEndsThePass) {
    std::string log;
    OverlayTaskList list;
    list.AddTask(LoggingTask(&log, 'a', 5), true, true);
    list.AddTask(ReplacingTask(&list, &log), true, true);
    list.AddTask(LoggingTask(&log, 'c', 5), true, true);
    log.clear();
    list.RunRealTimeTasks();
    // Neither c nor the new task is stepped in this pass. The replacing task is released too, but
    // its destructor logs nothing.
    EXPECT_EQ(log, "ar~a~c~n") << "a stepped, the two released, the new one's temporary";
    EXPECT_EQ(list.TaskCount(), 1);
    log.clear();
    list.RunRealTimeTasks();
    EXPECT_EQ(log, "n~n");
}

TEST(OverlayTaskList, CutScenesAndMenusNestAndPickThePlainSpriteUntilBothAreLeft) {
    NormalPlay play;
    MessageBus bus;
    // The bus must be in the table before Init, which subscribes the list there, and stay until
    // the list is destroyed. The inner scope ends the list first.
    ServiceTable::Set(ServiceId::MessageBus, &bus);
    TaskListRecordingView view;
    std::string log;
    {
        OverlayTaskList list;
        list.Init();
        list.Init();  // subscribed once
        EXPECT_EQ(bus.ListenerCount(), 1);
        list.AddTask(LoggingTask(&log, 'a', 5), true, true);
        list.Draw(&view);
        bus.Post("igcs_enter");
        // The argument after the command does not matter; the nesting still rises to 2.
        bus.Post("ingamemenu_enter now");
        EXPECT_EQ(list.Nesting(), 2);
        list.Draw(&view);
        bus.Post("igcs_leave");
        // A longer word in capitals must not count as an enter: if it did, the nesting would end
        // at 1 and the last draw would use the plain key.
        bus.Post("IGCS_ENTERED");
        list.Draw(&view);
        bus.Post("ingamemenu_leave");
        list.Draw(&view);
        EXPECT_EQ(list.Nesting(), 0);
        ASSERT_EQ(view.keys.size(), 4u);
        EXPECT_EQ(view.keys[0], kFlatKey);
        EXPECT_EQ(view.keys[1], kPlainKey);
        EXPECT_EQ(view.keys[2], kPlainKey) << "one still open";
        EXPECT_EQ(view.keys[3], kFlatKey);
        const Sprite& q = view.quads[0];
        EXPECT_EQ(q.x + q.y + q.width + q.height, 0.1f + 0.2f + 0.3f + 0.4f);
        EXPECT_EQ(q.red, 0.5f);
        EXPECT_EQ(q.alpha, 0.8f);
        EXPECT_EQ(q.u0 + q.v0 + q.u1 + q.v1, 0.0f);
    }
    EXPECT_EQ(bus.ListenerCount(), 0) << "unsubscribed on destruction";
    ServiceTable::Clear(ServiceId::MessageBus);
}

TEST(OverlayTaskList, OutsideNormalPlayRectanglesUseThePlainSprite) {
    std::string log;
    OverlayTaskList list;
    list.Init();
    TaskListRecordingView view;
    list.AddTask(LoggingTask(&log, 'a', 5), true, true);
    {
        // Used here for its destructor, which restores the earlier mode after the change to 1. No
        // cut-scene or menu is open, so the mode alone selects the plain sprite.
        NormalPlay play;
        ImplementationSwitch::Select(GetGlobalSwitchId(), 1);  // replay
        list.Draw(&view);
    }
    ASSERT_EQ(view.keys.size(), 1u);
    EXPECT_EQ(view.keys[0], kPlainKey);
}

TEST(FlashTask, FadesByItsShareOf120StepsASecondAndFillsTheScreen) {
    OverlayTaskList list;
    list.Init();
    // The returned pointer is to the stored copy, so Alpha follows the passes. It is valid only
    // while the task is in the list.
    FlashTask* flash = list.AddTask(FlashTask(1.0f, 0.5f, 0.25f, 1.0f, 0.5f), false, true);
    ASSERT_NE(flash, nullptr);
    NormalPlay play;
    TaskListRecordingView view;
    list.Draw(&view);
    ASSERT_EQ(view.quads.size(), 1u);
    const Sprite& q = view.quads[0];
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.width, 1.0f);
    EXPECT_EQ(q.height, 1.0f);
    EXPECT_EQ(q.green, 0.5f);
    EXPECT_EQ(q.blue, 0.25f);
    EXPECT_EQ(q.alpha, 1.0f);
    list.RunRealTimeTasks();
    // Half a second is 60 steps at 120 a second, so one step takes 1/60 off an alpha of 1 and
    // leaves about 0.9833.
    EXPECT_NEAR(flash->Alpha(), 1.0f - 1.0f / 60.0f, 1e-6f);
    // Counts the pass already run above; the limit of 1000 stops a flash that never finishes.
    int steps = 1;
    while (list.TaskCount() > 0 && steps < 1000) {
        list.RunRealTimeTasks();
        ++steps;
    }
    EXPECT_NEAR(steps, 60, 1) << "half a second at 120 steps";

    // A flash that could never fade ends at once.
    FlashTask backwards(1, 1, 1, 1, -2.0f);
    // False on the first step means a list would drop such a task in its first pass.
    EXPECT_FALSE(backwards.Step());
}

}  // namespace
