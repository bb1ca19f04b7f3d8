/*
 * Checks the path of a pointer event: the dispatcher finds the views that contain a normalized
 * point, rescales the point to each of them and calls its listeners for each match. The listeners
 * here write to one shared log, so the tests read the order of delivery from it as well as the
 * content. Registration, removal, events and cursor calls need a target, so the tests set one
 * first unless its absence is the point. The later tests cover duplicates, full lists, the cursor
 * counter and creation by the service factory.
 */
#include <gtest/gtest.h>

#include "core/Factory.h"
#include "PointerKit.h"
#include "input/PointerDispatcher.h"
#include "platform/Debug.h"

#include <vector>

namespace {
// GoogleTest builds a new fixture for each test, so no registration, log entry or counter value
// carries over. Both listeners hold a pointer to the fixture's log.
struct PointerDispatcherTest : ::testing::Test {
    PointerDispatcher dispatcher;
    RecordingTarget target;
    std::vector<PointerCall> log;
    LoggingListener first{1, &log};
    LoggingListener second{2, &log};
    // Position and size in pixels, then the size of the surface they are measured on. In
    // normalized terms, left covers x 0 to 0.5 at full height, and right covers x and y from 0.5
    // to 1.
    FixedView full{{0, 0, 640, 480, 640.0f, 480.0f}};
    FixedView left{{0, 0, 320, 480, 640.0f, 480.0f}};
    FixedView right{{320, 240, 320, 240, 640.0f, 480.0f}};
};
}  // namespace

TEST_F(PointerDispatcherTest, NothingRegistersOrDispatchesWithoutATarget) {
    dispatcher.AddView(&full);
    dispatcher.AddListener(&first);
    EXPECT_EQ(dispatcher.ViewCount(), 0);
    EXPECT_EQ(dispatcher.ListenerCount(), 0);
    dispatcher.SetTarget(&target);
    dispatcher.AddView(&full);
    dispatcher.AddListener(&first);
    // Clearing the target stops delivery but keeps the lists, which is why the view count is still
    // 1 at the end.
    dispatcher.SetTarget(nullptr);
    dispatcher.LeftDown(false, false, 0.5f, 0.5f);
    EXPECT_TRUE(log.empty());
    // Without a target the counter must not move, or a later hide would start from the wrong
    // value.
    dispatcher.ShowCursor(nullptr, false);
    EXPECT_EQ(dispatcher.CursorCounter(), 0);
    dispatcher.RemoveView(&full);  // ignored too
    EXPECT_EQ(dispatcher.ViewCount(), 1);
}

TEST_F(PointerDispatcherTest, APointOnTheEdgeBelongsToTheViewsOnBothSides) {
    dispatcher.SetTarget(&target);
    dispatcher.AddView(&left);
    dispatcher.AddView(&right);
    dispatcher.AddListener(&first);

    // The point is pixel (320, 360). In the left view that is 320/320 and 360/480. In the right
    // view it is 0/320 and (360-240)/240, so both edges count as inside.
    dispatcher.Move(false, false, 0.5f, 0.75f);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].view, &left);
    EXPECT_FLOAT_EQ(log[0].x, 1.0f);  // the right edge of the left view
    EXPECT_FLOAT_EQ(log[0].y, 0.75f);
    EXPECT_EQ(log[1].view, &right);
    EXPECT_FLOAT_EQ(log[1].x, 0.0f);
    EXPECT_FLOAT_EQ(log[1].y, 0.5f);

    log.clear();
    dispatcher.Wheel(false, false, 1.0f, 1.0f);  // bottom-right corner: only the right view
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].view, &right);
    EXPECT_FLOAT_EQ(log[0].x, 1.0f);
    EXPECT_FLOAT_EQ(log[0].y, 1.0f);

    log.clear();
    // Pixel (480, 120) is past the left view's width and above the right view's top at 240. The
    // next point, x 1.01, is pixel 646.4 and lies beyond both views.
    dispatcher.Wheel(false, false, 0.75f, 0.25f);  // inside no view: dropped
    dispatcher.Wheel(false, false, 1.01f, 0.9f);
    EXPECT_TRUE(log.empty());
}

TEST_F(PointerDispatcherTest, EveryListenerHearsEveryViewViewByView) {
    FixedView other{{0, 0, 640, 480, 640.0f, 480.0f}};
    dispatcher.SetTarget(&target);
    dispatcher.AddView(&full);
    dispatcher.AddView(&other);
    dispatcher.AddListener(&first);
    dispatcher.AddListener(&second);
    dispatcher.RightUp(true, true, 0.25f, 0.5f);
    ASSERT_EQ(log.size(), 4u);
    // Views form the outer loop and listeners the inner one, each in order of registration.
    const PointerView* views[4] = {&full, &full, &other, &other};
    const int listeners[4] = {1, 2, 1, 2};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(log[i].view, views[i]) << i;
        EXPECT_EQ(log[i].listener, listeners[i]) << i;
        EXPECT_EQ(log[i].kind, kPointerRightUp);
        EXPECT_EQ(log[i].modifiers, kPointerControl | kPointerShift);
    }
}

TEST_F(PointerDispatcherTest, EachEventOperationSendsItsKindAndModifiers) {
    dispatcher.SetTarget(&target);
    dispatcher.AddView(&full);
    dispatcher.AddListener(&first);
    using Op = void (PointerDispatcher::*)(bool, bool, float, float);
    // The kinds are written as plain numbers rather than the named constants, so renumbering a
    // constant makes the test fail.
    struct Case {
        Op op;
        int kind;
    } cases[] = {
        {&PointerDispatcher::LeftDown, 0},          {&PointerDispatcher::MiddleDown, 1},
        {&PointerDispatcher::RightDown, 2},         {&PointerDispatcher::LeftUp, 3},
        {&PointerDispatcher::MiddleUp, 4},          {&PointerDispatcher::RightUp, 5},
        {&PointerDispatcher::LeftDoubleClick, 6},   {&PointerDispatcher::MiddleDoubleClick, 7},
        {&PointerDispatcher::RightDoubleClick, 8},  {&PointerDispatcher::Wheel, 9},
        {&PointerDispatcher::Event10, 10},          {&PointerDispatcher::Move, 11},
    };
    for (const Case& c : cases) {
        // Counts through the four modifier combinations: bit 0 is the first bool argument and bit
        // 1 the second, so flags 2 passes (false, true) and must arrive as 2.
        for (int flags = 0; flags < 4; ++flags) {
            log.clear();
            (dispatcher.*c.op)((flags & 1) != 0, (flags & 2) != 0, 0.1f, 0.2f);
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].kind, c.kind);
            EXPECT_EQ(log[0].modifiers, static_cast<uint32_t>(flags));
        }
    }
}

TEST_F(PointerDispatcherTest, RemovalTakesTheFirstOccurrenceAndFullListsRefuse) {
    platform::headless::ClearDebugLog();
    dispatcher.SetTarget(&target);
    dispatcher.AddListener(&first);
    dispatcher.AddListener(&second);
    dispatcher.AddListener(&first);
    // The list goes from first, second, first to second, first, and then to first alone.
    // Duplicates are kept as separate entries.
    dispatcher.RemoveListener(&first);
    dispatcher.RemoveListener(&second);
    EXPECT_EQ(dispatcher.ListenerCount(), 1);
    dispatcher.AddView(&full);
    dispatcher.Move(false, false, 0.5f, 0.5f);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].listener, 1);  // the later registration of the first listener remains

    // More additions than the list has room for: the surplus is refused with a debug message, and
    // the count stops at the limit.
    for (int i = 0; i < 10; ++i) dispatcher.AddView(&left);
    EXPECT_EQ(dispatcher.ViewCount(), PointerDispatcher::kMaxViews);
    for (int i = 0; i < 5; ++i) dispatcher.AddListener(&second);
    EXPECT_EQ(dispatcher.ListenerCount(), PointerDispatcher::kMaxListeners);
    EXPECT_NE(platform::headless::DebugLog().find("view list full"), std::string::npos);
    EXPECT_NE(platform::headless::DebugLog().find("listener list full"), std::string::npos);
}

TEST_F(PointerDispatcherTest, ShowCursorNotifiesOnlyAtZeroAndMinusOne) {
    dispatcher.SetTarget(&target);
    const int caller = 0;
    // The counter falls on hide and rises on show. The target hears only of a hide that reaches -1
    // and a show that reaches 0, so -2 to -1 and 1 to 0 stay silent.
    struct Step {
        bool show;
        int counter;
        bool notified;
    } steps[] = {{false, -1, true}, {false, -2, false}, {true, -1, false},
                 {true, 0, true},   {true, 1, false},   {false, 0, false}, {false, -1, true}};
    for (const Step& s : steps) {
        std::size_t before = target.calls.size();
        dispatcher.ShowCursor(&caller, s.show);
        EXPECT_EQ(dispatcher.CursorCounter(), s.counter);
        ASSERT_EQ(target.calls.size(), before + (s.notified ? 1 : 0));
        if (s.notified) {
            EXPECT_EQ(target.calls.back().caller, &caller);
            EXPECT_EQ(target.calls.back().visible, s.show);
        }
    }
    // The counter stands at -1 here, so the zero afterwards comes from Reset.
    dispatcher.Reset();
    EXPECT_EQ(dispatcher.Target(), nullptr);
    EXPECT_EQ(dispatcher.CursorCounter(), 0);
}

TEST(PointerDispatcherService, CreatedThroughTheServiceFactory) {
    RootObject* object = ServiceFactory::Create(ServiceId::PointerDispatcher);
    ASSERT_NE(object, nullptr);
    auto* dispatcher = static_cast<PointerDispatcher*>(object);
    EXPECT_EQ(dispatcher->Target(), nullptr);
    EXPECT_EQ(dispatcher->CursorCounter(), 0);
    // The test owns the object the factory returned and deletes it through the base pointer.
    delete object;
}
