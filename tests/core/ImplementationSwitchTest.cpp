/*
 * Checks a table in which each switch has one current implementation id, and handlers are
 * registered for a pair of switch and id. Select runs the deactivate handlers of the old id and
 * then the activate handlers of the new one. The handlers here append letters to one shared
 * string, so a single comparison shows which ran and in what order. The later tests cover the
 * table's limits, handlers that install service create functions, and the switches the game itself
 * uses.
 */
#include <gtest/gtest.h>

#include "core/ImplementationSwitch.h"
#include "platform/Debug.h"

#include <string>

namespace {

// The handlers take no arguments, so they can report only through a global. Tests clear it before
// a step whose calls they want to see alone.
std::string g_switchCalls;

// Each handler appends its letter: upper case for activate, lower case for deactivate.
template <char Letter>
void On() {
    g_switchCalls += Letter;
}
template <char Letter>
void Off() {
    // For 'C' this is 'C' - 'A' + 'a' = 'c'. The sum is an int, hence the cast back to char.
    g_switchCalls += static_cast<char>(Letter - 'A' + 'a');
}

TEST(ImplementationSwitch, DefaultIsActivatedAtRegistrationAndDeactivatedFirst) {
    ImplementationSwitchTable table;
    int other = table.NewSwitch();
    int s = table.NewSwitch();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(table.Current(s), ImplementationSwitchTable::kNone);

    g_switchCalls.clear();
    // Registering under kDefault runs the activate handler at once and makes kDefault current. A
    // second default handler runs as well, giving "AB", while C and D wait for a selection.
    table.Register(&On<'A'>, &Off<'A'>, s, ImplementationSwitchTable::kDefault);
    table.Register(&On<'B'>, &Off<'B'>, s, ImplementationSwitchTable::kDefault);
    table.Register(&On<'C'>, &Off<'C'>, s, 1);
    table.Register(&On<'D'>, &Off<'D'>, other, 1);  // same id, other switch
    EXPECT_EQ(g_switchCalls, "AB");
    EXPECT_EQ(table.Current(s), ImplementationSwitchTable::kDefault);
    EXPECT_EQ(table.Current(other), ImplementationSwitchTable::kNone);

    g_switchCalls.clear();
    table.Select(s, 1);
    // Both default handlers are deactivated in registration order, not in reverse, before C is
    // activated.
    EXPECT_EQ(g_switchCalls, "abC");
    EXPECT_EQ(table.Current(s), 1u);

    g_switchCalls.clear();
    table.Select(s, 1);  // already current: nothing runs
    EXPECT_EQ(g_switchCalls, "");

    table.Select(s, 7);  // no handlers for 7: only the deactivation
    EXPECT_EQ(g_switchCalls, "c");
    // The id becomes current even though it has no handlers.
    EXPECT_EQ(table.Current(s), 7u);

    g_switchCalls.clear();
    table.Select(other, 1);  // nothing selected before: nothing deactivated
    EXPECT_EQ(g_switchCalls, "D");
}

TEST(ImplementationSwitch, SameKeyRunsInRegistrationOrder) {
    ImplementationSwitchTable table;
    int s0 = table.NewSwitch();
    int s1 = table.NewSwitch();
    // Interleaved registrations with keys on both sides of the repeated key.
    table.Register(&On<'C'>, &Off<'C'>, s1, 2);
    table.Register(&On<'A'>, &Off<'A'>, s0, 2);
    table.Register(&On<'B'>, &Off<'B'>, s0, 2);
    table.Register(&On<'E'>, &Off<'E'>, s0, 1);
    table.Register(&On<'D'>, &Off<'D'>, s0, 2);
    ASSERT_EQ(table.HandlerCount(), 5);
    for (int i = 1; i < table.HandlerCount(); ++i)
        EXPECT_LE(table.HandlerAt(i - 1).key, table.HandlerAt(i).key);

    g_switchCalls.clear();
    // Activate runs the handlers of a key directly, without a selection.
    table.Activate(ImplementationSwitchTable::Key(s0, 2));
    EXPECT_EQ(g_switchCalls, "ABD");
    g_switchCalls.clear();
    table.Deactivate(ImplementationSwitchTable::Key(s0, 2));
    EXPECT_EQ(g_switchCalls, "abd");
    // An id keeps only its low 16 bits in the key, so 0x1ffff becomes 0xffff and cannot spill into
    // the switch number above it.
    EXPECT_EQ(ImplementationSwitchTable::Key(3, 0x1ffff), 3u * 65536u + 0xffffu);
}

TEST(ImplementationSwitch, CapacitiesRefuseWithDebugMessage) {
    ImplementationSwitchTable table;
    for (int i = 0; i < ImplementationSwitchTable::kMaxSwitches; ++i) EXPECT_EQ(table.NewSwitch(), i);
    // Clearing the log first proves that the message found comes from the refused call.
    platform::headless::ClearDebugLog();
    EXPECT_EQ(table.NewSwitch(), -1);
    EXPECT_NE(platform::headless::DebugLog().find("switches"), std::string::npos);

    for (int i = 0; i < ImplementationSwitchTable::kMaxHandlers; ++i)
        ASSERT_TRUE(table.Register(&On<'A'>, &Off<'A'>, 0, static_cast<std::uint32_t>(i)));
    platform::headless::ClearDebugLog();
    EXPECT_FALSE(table.Register(&On<'A'>, &Off<'A'>, 0, 99));
    EXPECT_NE(platform::headless::DebugLog().find("handler table full"), std::string::npos);
    // Switch 0 is valid only after NewSwitch has returned it, so a fresh table refuses the
    // handler.
    EXPECT_FALSE(ImplementationSwitchTable().Register(&On<'A'>, &Off<'A'>, 0, 1));  // no switch yet

    g_switchCalls.clear();
    table.Select(42, 1);  // unknown switch: ignored
    EXPECT_EQ(g_switchCalls, "");
    EXPECT_EQ(table.Current(42), ImplementationSwitchTable::kNone);
}

// These two are never called here; the test only compares their addresses.
RootObject* CreateFirst() { return nullptr; }
RootObject* CreateSecond() { return nullptr; }

TEST(ImplementationSwitch, ServiceHandlersInstallCreateFunctions) {
    // An id nothing registers, so the test leaves the registry as it found it.
    const ServiceId unused = static_cast<ServiceId>(11);
    // The test relies on this entry being empty, because it later checks that registering alone
    // installs nothing.
    ASSERT_EQ(ServiceFactory::Entry(11).create, nullptr);

    ImplementationSwitchTable table;
    int s = table.NewSwitch();
    table.RegisterService(s, 1, unused, &CreateFirst);
    table.RegisterService(s, 2, unused, &CreateSecond);
    EXPECT_EQ(ServiceFactory::Entry(11).create, nullptr);  // nothing before a selection
    table.Select(s, 1);
    EXPECT_EQ(ServiceFactory::Entry(11).create, &CreateFirst);
    table.Select(s, 2);
    EXPECT_EQ(ServiceFactory::Entry(11).create, &CreateSecond);
    // No handlers exist for 5, so only the deactivation of 2 takes place.
    table.Select(s, 5);  // deactivation leaves the last installed function in place
    EXPECT_EQ(ServiceFactory::Entry(11).create, &CreateSecond);
    // Entries outlive this test's table, so the create function is set back to null by hand.
    ServiceFactory::Register(nullptr, unused);
}

TEST(ImplementationSwitch, GameSwitchesAreDistinctAndStable) {
    int mission = GetMissionSwitchSlot();
    int viewport = GetViewportSwitchSlot();
    int global = GetGlobalSwitchId();
    EXPECT_GE(mission, 0);
    EXPECT_GE(viewport, 0);
    EXPECT_GE(global, 0);
    EXPECT_NE(mission, viewport);
    EXPECT_NE(mission, global);
    EXPECT_NE(viewport, global);
    // A second call returns the same number, so the getters do not take a new switch each time.
    EXPECT_EQ(GetMissionSwitchSlot(), mission);
    EXPECT_EQ(GetViewportSwitchSlot(), viewport);
    EXPECT_EQ(GetGlobalSwitchId(), global);
    // This holds only as long as no earlier test in the same process selects something on the
    // global switch.
    EXPECT_EQ(ImplementationSwitch::Current(global), ImplementationSwitch::kNone);
}

}  // namespace
