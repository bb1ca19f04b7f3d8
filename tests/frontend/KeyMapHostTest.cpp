/*
 * Checks that KeyMapHost opens the key-binding screen on the right group and that FrontEndState
 * passes the screen's messages on to it. Messages choose the group, scroll and start a rebind;
 * Update then takes the pressed control from a probe and writes it to the live ControlBindings.
 * The bindings' defaults are process-wide, so they are restored around each test.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "core/ControlBindingDefaults.h"
#include "core/Factory.h"
#include "core/MessageBus.h"
#include "frontend/ControlBindings.h"
#include "frontend/FrontEndState.h"
#include "frontend/KeyMapHostState.h"

namespace {

using S = ServiceId;

class KeyMapHostProbe : public KeyMapProbe {
public:
    // Hands out each queued code once and reports no press when the queue is empty, so a test
    // decides which Update sees a key.
    bool PressedControl(uint32_t* code) override {
        if (codes.empty()) return false;
        *code = codes.front();
        codes.pop_front();
        return true;
    }
    bool MovedAxis(int*, bool*) override { return false; }
    std::deque<uint32_t> codes;
};

class KeyMapHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        RestoreDefaultBindings();
        bus = CreateService<MessageBus>(S::MessageBus);
        bus->Init();
        bindings = CreateService<ControlBindings>(S::ControlBindings);
        ASSERT_NE(bindings, nullptr);
    }
    void TearDown() override {
        ServiceTable::Destroy(S::ControlBindings);
        ServiceTable::Destroy(S::MessageBus);
        RestoreDefaultBindings();
    }
    MessageBus* bus = nullptr;
    ControlBindings* bindings = nullptr;
};

TEST_F(KeyMapHostTest, KeymapStartOpensItsGroupOverTheLiveBindings) {
    KeyMapHost host;
    struct Case {
        const char* command;
        const char* argument;
        // The group is the argument less one: "3" opens group 2. Arguments that give no valid
        // group, such as "", "0", "x" and "-2", end up in group 3, while keymap_start2 opens group
        // 1 without one.
        int32_t group;
    } cases[] = {
        {"keymap_start", "1", 0}, {"keymap_start2", "", 1}, {"keymap_start", "3", 2}, {"keymap_start", "4", 3},
        {"keymap_start", "", 3},  {"keymap_start", "0", 3}, {"keymap_start", "x", 3}, {"keymap_start", "-2", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.argument);
        EXPECT_TRUE(host.OnMessage(c.command, c.argument));
        EXPECT_EQ(host.Screen().Group(), c.group);
        EXPECT_EQ(host.Screen().EntryCount(), bindings->CountEntries(c.group));
        EXPECT_EQ(host.Screen().Scroll(), 0);
    }
    // A message that is not a start command is declined, which leaves it for the caller to handle.
    EXPECT_FALSE(host.OnMessage("km_pagedown", ""));
}

TEST_F(KeyMapHostTest, TheFrontEndMadeByItsFactoryHostsTheScreenAndForwardsItsMessages) {
    // The game flow creates the front end through the state factory.
    auto probe = std::make_unique<KeyMapHostProbe>();
    std::unique_ptr<FrontEndState> made(static_cast<FrontEndState*>(ServiceFactory::Create(S::FrontEndState173)));
    ASSERT_NE(made, nullptr);
    // The factory's state has no scripted probe, so a second one is built to feed in the key.
    FrontEndState state(probe.get());
    state.OnMessage("keymap_start", "3");
    const KeyMapScreen& screen = state.KeyMap().Screen();
    ASSERT_EQ(screen.Group(), 2);
    ASSERT_EQ(screen.EntryCount(), 24);
    state.OnMessage("km_pagedown", "");
    EXPECT_EQ(screen.Scroll(), 1);
    state.OnMessage("km_a", "2");
    EXPECT_EQ(screen.GetState(), KeyMapScreen::kWaiting);
    EXPECT_EQ(screen.Rebinding(), 2);
    probe->codes.push_back(0x39);  // space
    // The first Update takes the code and stores it in entry 2 of group 2; a second is needed to
    // return to browsing.
    state.KeyMap().Update();
    EXPECT_EQ(screen.GetState(), KeyMapScreen::kTaken);
    EXPECT_EQ(bindings->GetEntryKeyCode(2, 2), 0x39u);
    state.KeyMap().Update();
    EXPECT_EQ(screen.GetState(), KeyMapScreen::kBrowsing);
    made->KeyMap().OnMessage("keymap_start", "1");
    EXPECT_EQ(made->KeyMap().Screen().Group(), 0);
}

}  // namespace
