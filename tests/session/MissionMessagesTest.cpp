/*
 * Runs the mission text queue and headline as a service, with a recorded message bus, viewports
 * and text printer around it. Texts enter through Add and SetHeadline, time passes through Tick at
 * 120 ticks to the second, and Draw sends what is showing to the printer, where position, scale
 * and alpha are checked. Bus messages can empty everything. The play mode must be set before the
 * service is made, because Init decides from it whether to install the overlay drawer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "session/MissionChunkHandler.h"
#include "session/MissionMessages.h"
#include "session/kit/MissionRunKit.h"

namespace {

using testkit::BusRecorder;
using testkit::KitTextPrinter;
using testkit::KitViewports;
using testkit::PlayMode;

// Text and priority come first here so that the seconds can be left out; MissionMessages::Add
// takes the seconds before the priority.
struct Queued {
    int32_t text;
    int32_t priority;
    float seconds = 1.0f;
};

class MissionMessagesTest : public ::testing::Test {
protected:
    // Made in the play mode the test chose.
    MissionMessages* Make() {
        messages = CreateService<MissionMessages>(ServiceId::MissionMessages);
        messages->Init();
        return messages;
    }
    // This also runs after tests that have destroyed the service themselves. The bus, viewports
    // and printer are members, so they still exist when the service shuts down.
    void TearDown() override { ServiceTable::Destroy(ServiceId::MissionMessages); }
    std::vector<int32_t> Shown() const {
        std::vector<int32_t> texts;
        for (uint32_t i = 0; i < messages->Count(); ++i) texts.push_back(messages->TextAt(i));
        return texts;
    }
    void Tick(int n) {
        for (int i = 0; i < n; ++i) messages->Tick();
    }

    BusRecorder bus;
    KitViewports viewports;
    KitTextPrinter printer;
    MissionMessages* messages = nullptr;
};

TEST_F(MissionMessagesTest, TheQueueRunsByPriorityNewestFirstAndAFullOneDropsItsLast) {
    PlayMode live(0);
    struct Case {
        const char* name;
        std::vector<Queued> added;
        std::vector<int32_t> shown;
    };
    // A full queue drops its last entry before the new one is placed, so the newcomer itself is
    // never the one lost. With 1 to 5 queued at priorities 5 to 1, a sixth at priority 0 pushes
    // out text 5 and takes its place at the end.
    const Case cases[] = {
        {"equal priorities: newest first", {{1, 1}, {2, 1}}, {2, 1}},
        {"higher first", {{1, 5}, {2, 1}}, {1, 2}},
        {"higher goes before", {{1, 1}, {2, 5}}, {2, 1}},
        {"between", {{1, 5}, {2, 1}, {3, 3}}, {1, 3, 2}},
        {"sixth below the last drops the last", {{1, 5}, {2, 4}, {3, 3}, {4, 2}, {5, 1}, {6, 0}}, {1, 2, 3, 4, 6}},
        {"sixth on top drops the last", {{1, 5}, {2, 4}, {3, 3}, {4, 2}, {5, 1}, {6, 9}}, {6, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        // Each case gets a new service, so nothing is left from the one before.
        Make();
        for (const Queued& q : c.added) messages->Add(q.text, q.seconds, q.priority);
        EXPECT_EQ(Shown(), c.shown) << c.name;
        ServiceTable::Destroy(ServiceId::MissionMessages);
    }
}

TEST_F(MissionMessagesTest, TheCurrentMessageCountsDownInFloatStepsAndFadesOverItsLastHalfSecond) {
    PlayMode live(0);
    struct Case {
        float seconds;
        int leavesInTick;
    };
    // At 120 ticks a second, 2 s would be 240 ticks, but the repeated float subtraction leaves a
    // small remainder and the message goes one tick later. For 3 s the rounding falls the other
    // way and it leaves in tick 360 exactly.
    for (const Case c : {Case{2.0f, 241}, Case{3.0f, 360}}) {
        Make();
        messages->Add(7, c.seconds, 1);
        Tick(c.leavesInTick - 1);
        EXPECT_EQ(messages->Count(), 1u) << c.seconds;
        EXPECT_GT(messages->SecondsAt(0), 0.0f);
        Tick(1);
        EXPECT_EQ(messages->Count(), 0u) << c.seconds;
        ServiceTable::Destroy(ServiceId::MissionMessages);
    }

    Make();
    messages->Add(7, 2.0f, 1);
    // The ticks add up over the rows to 0, 179, 210 and 239. Alpha is the time left divided by 0.5
    // and capped at 1: after 210 ticks 0.25 s remain, giving 0.5, and after 239 ticks 1/120 s
    // remains, giving 0.0167.
    const struct {
        int ticks;
        float alpha;
    } fades[] = {{0, 1.0f}, {179, 1.0f}, {31, 0.5f}, {29, 0.0166667f}};
    for (const auto& f : fades) {
        Tick(f.ticks);
        printer.printed.clear();
        messages->Draw(nullptr);
        ASSERT_EQ(printer.printed.size(), 1u);
        EXPECT_NEAR(printer.printed[0].style.alpha, f.alpha, 1e-4f) << f.ticks;
    }

    messages->Clear();
    // Every ordered comparison with NaN is false, so a queue that only dropped messages at zero or
    // below would keep this one for good.
    messages->Add(8, std::nanf(""), 1);
    Tick(1);
    EXPECT_EQ(messages->Count(), 0u) << "a time that is not a number does not hold the queue";
}

TEST_F(MissionMessagesTest, AHigherMessageKeepsTheScreenUntilItsTimeIsUp) {
    PlayMode live(0);
    Make();
    messages->Add(1, 0.5f, 5);
    messages->Add(2, 1.0f, 1);
    // Only the first message counts down. The second gets none of the tick in which the first one
    // leaves, so it still has its full second.
    Tick(61);
    EXPECT_EQ(Shown(), (std::vector<int32_t>{2})) << "0.5 s leaves in its 61st tick";
    EXPECT_FLOAT_EQ(messages->SecondsAt(0), 1.0f) << "B waited with its whole time";
    // A current message pushed back by a newer equal one keeps what is left of its time.
    messages->Add(3, 1.0f, 1);
    EXPECT_EQ(Shown(), (std::vector<int32_t>{3, 2}));
    EXPECT_FLOAT_EQ(messages->SecondsAt(1), 1.0f);
}

TEST_F(MissionMessagesTest, TheHeadlineShowsForItsSecondsAndClearHidesItAtOnce) {
    PlayMode live(0);
    Make();
    messages->SetHeadline(9, 3.0f);
    Tick(359);
    messages->Draw(nullptr);
    ASSERT_EQ(printer.printed.size(), 1u) << "shown through the 359th tick";
    Tick(1);
    messages->Draw(nullptr);
    // The printer's list is not cleared, so a count still at 1 means the second draw printed
    // nothing.
    EXPECT_EQ(printer.printed.size(), 1u) << "gone in the 360th";

    messages->SetHeadline(9, 3.0f);
    messages->Add(4, 2.0f, 1);
    messages->Clear();
    // A headline time of -1 means that none is showing.
    EXPECT_EQ(messages->HeadlineSeconds(), -1.0f);
    EXPECT_EQ(messages->Count(), 0u);
    messages->Draw(nullptr);
    EXPECT_EQ(printer.printed.size(), 1u);
}

TEST_F(MissionMessagesTest, HeadlineAndMessageKeepTheirPlacesOnScreen) {
    PlayMode live(0);
    Make();
    messages->SetHeadline(9, 3.0f);
    messages->Add(4, 2.0f, 1);
    // The message is placed by its measured height so that its lower edge stays at 0.97: with 0.12
    // its y is 0.85. The headline has a fixed y and is not measured.
    printer.height = 0.12f;
    messages->Draw(nullptr);
    ASSERT_EQ(printer.printed.size(), 2u);
    ASSERT_EQ(printer.measured.size(), 1u);
    struct Layout {
        int32_t text;
        float x, y, wrap, scale;
        int32_t alignment;
    };
    const Layout expected[] = {{9, 0.225f, 0.3f, 0.55f, 0.9f, 2}, {4, 0.02f, 0.97f - 0.12f, 0.45f, 0.7f, 0}};
    for (int i = 0; i < 2; ++i) {
        const TextStyle& s = printer.printed[i].style;
        EXPECT_EQ(printer.printed[i].text, expected[i].text);
        EXPECT_FLOAT_EQ(s.x, expected[i].x);
        EXPECT_FLOAT_EQ(s.y, expected[i].y);
        EXPECT_FLOAT_EQ(s.wrapWidth, expected[i].wrap);
        EXPECT_FLOAT_EQ(s.scaleX, expected[i].scale);
        EXPECT_FLOAT_EQ(s.scaleY, expected[i].scale);
        EXPECT_EQ(s.alignment, expected[i].alignment);
        EXPECT_EQ(s.alpha, 1.0f);
        EXPECT_EQ(s.red, 1.0f);
        EXPECT_EQ(s.fontSlot, 0);
        EXPECT_EQ(s.textBank, GetMissionTextHandle());
    }
    EXPECT_EQ(printer.measured[0].text, 4);
    // The text must be measured with the wrap width and scale it is printed with, or the line
    // breaks and so the height would differ.
    EXPECT_FLOAT_EQ(printer.measured[0].style.wrapWidth, 0.45f);
    EXPECT_FLOAT_EQ(printer.measured[0].style.scaleX, 0.7f);
}

TEST_F(MissionMessagesTest, OutcomesRestartAndMissionEndClearTheTexts) {
    PlayMode live(0);
    Make();
    // Case does not matter, and further words after missionend do not stop the match. The texts
    // tried below show that a longer word such as completed, or complete in second place, does not
    // count.
    for (const char* text : {"complete", "FAIL", "restart", "MissionEnd", "missionend now"}) {
        messages->Add(1, 2.0f, 1);
        messages->SetHeadline(2, 2.0f);
        bus.bus.Post(text);
        EXPECT_EQ(messages->Count(), 0u) << text;
        EXPECT_EQ(messages->HeadlineSeconds(), -1.0f) << text;
    }
    messages->Add(1, 2.0f, 1);
    for (const char* text : {"completed", "message complete", "thrillcam"}) bus.bus.Post(text);
    EXPECT_EQ(messages->Count(), 1u);

    messages->Add(5, 2.0f, 3);
    messages->Add(1, 2.0f, 2);
    // The queue now holds 5, 1, 1 by priority, and both entries with text 1 must go.
    messages->RemoveText(1);
    EXPECT_EQ(Shown(), (std::vector<int32_t>{5}));
}

TEST_F(MissionMessagesTest, OnlyLivePlayInstallsTheOverlayAndDrawsButTheQueueAlwaysTicks) {
    // The recorder may have listeners of its own, so later counts are compared with this one.
    const int listeners = bus.bus.ListenerCount();
    {
        PlayMode replay(2);
        Make();
        EXPECT_EQ(viewports.drawers[0], nullptr);
        messages->Add(1, 2.0f, 1);
        messages->SetHeadline(2, 2.0f);
        // Outside live play Draw prints nothing even when it is called directly, while the ticks
        // below still run the queue down.
        messages->Draw(nullptr);
        EXPECT_TRUE(printer.printed.empty());
        Tick(241);
        EXPECT_EQ(messages->Count(), 0u);
        ServiceTable::Destroy(ServiceId::MissionMessages);
    }
    PlayMode live(0);
    Make();
    EXPECT_EQ(viewports.drawers[0], static_cast<OverlayDrawer*>(messages));
    EXPECT_EQ(bus.bus.ListenerCount(), listeners + 1);
    ServiceTable::Destroy(ServiceId::MissionMessages);
    EXPECT_EQ(viewports.drawers[0], nullptr);
    EXPECT_EQ(bus.bus.ListenerCount(), listeners);

    // A drawer that borrowed the slot meanwhile stays installed.
    Make();
    struct Borrower : OverlayDrawer {
        void Draw(RenderView*) override {}
    } borrower;
    // On destruction the service may clear the slot only if its own drawer is still there, or it
    // would remove someone else's.
    viewports.drawers[0] = &borrower;
    ServiceTable::Destroy(ServiceId::MissionMessages);
    EXPECT_EQ(viewports.drawers[0], &borrower);
}

}  // namespace
