/*
 * Checks a bus that splits a posted text into a lower-case command and an argument and calls its
 * listeners in subscription order before Post returns. Recording listeners append to one shared
 * Journal, so comparing its lines shows both the content and the order of the calls. An optional
 * hook lets a listener post, subscribe or unsubscribe in the middle of a delivery.
 */
#include <gtest/gtest.h>

#include "core/Factory.h"
#include "core/MessageBus.h"
#include "platform/Debug.h"

#include <string>
#include <vector>

namespace {

// Shared journal so the order across listeners is visible.
struct Journal {
    std::vector<std::string> lines;
};

class RecordingListener : public MessageListener {
public:
    RecordingListener(Journal& journal, std::string name) : m_journal(journal), m_name(std::move(name)) {}
    void OnMessage(const char* command, const char* argument) override {
        m_journal.lines.push_back(m_name + ":" + command + "|" + argument);
        // Runs after the line is recorded, so whatever a nested post adds comes after this
        // listener's own entry.
        if (onMessage) onMessage(command);
    }
    // A plain function pointer takes only lambdas without captures, so the hooks reach the bus and
    // the other listeners through the globals below.
    void (*onMessage)(const char*) = nullptr;

private:
    // Held by reference, so the journal has to outlive the listener.
    Journal& m_journal;
    std::string m_name;
};

struct SplitCase {
    const char* text;
    const char* command;
    const char* argument;
};

// The command ends at the first blank or tab, the whole run of blanks after it is skipped, and the
// rest is kept unchanged, trailing blanks included. A text that starts with a blank therefore has
// an empty command.
TEST(MessageBus, SplitsCommandAndArgument) {
    const SplitCase cases[] = {
        {"MaxFPS 30", "maxfps", "30"},
        {"quit", "quit", ""},
        {"window_size   640  480 ", "window_size", "640  480 "},
        {"   leading Blank", "", "leading Blank"},
        {"cmd\tArg\tWith Tab", "cmd", "Arg\tWith Tab"},
        {"cmd \t \tx", "cmd", "x"},
        {"trailing ", "trailing", ""},
        {"", "", ""},
    };
    for (const SplitCase& c : cases) {
        MessageBus bus;
        Journal journal;
        RecordingListener listener(journal, "L");
        bus.Subscribe(&listener);
        bus.Post(c.text, 0);
        ASSERT_EQ(journal.lines.size(), 1u) << c.text;
        EXPECT_EQ(journal.lines[0], std::string("L:") + c.command + "|" + c.argument) << c.text;
    }
}

TEST(MessageBus, DeliversInSubscriptionOrderAndUnsubscribeKeepsOrder) {
    MessageBus bus;
    Journal journal;
    RecordingListener a(journal, "a"), b(journal, "b"), c(journal, "c");
    bus.Subscribe(&a);
    bus.Subscribe(&b);
    bus.Subscribe(&c);
    bus.Subscribe(&a);  // twice: receives twice
    bus.Post("x", 0);
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"a:x|", "b:x|", "c:x|", "a:x|"}));

    journal.lines.clear();
    bus.Unsubscribe(&b);
    // a was subscribed first and last; removing the first entry leaves c, then a.
    bus.Unsubscribe(&a);  // only the first a goes
    bus.Unsubscribe(&b);  // absent: nothing happens
    bus.Post("y", 0);
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"c:y|", "a:y|"}));
    EXPECT_EQ(bus.ListenerCount(), 2);
}

// Listeners that post or unsubscribe from inside a delivery.
MessageBus* g_bus = nullptr;
MessageListener* g_victim = nullptr;
MessageListener* g_late = nullptr;

TEST(MessageBus, NestedPostIsDeliveredCompletelyFirst) {
    MessageBus bus;
    g_bus = &bus;
    Journal journal;
    RecordingListener a(journal, "a"), b(journal, "b"), c(journal, "c");
    b.onMessage = [](const char* command) {
        // b hears the nested message as well; without this test it would post again from its own
        // delivery and never stop.
        if (std::string(command) == "outer") g_bus->Post("Inner Arg", 0);
    };
    bus.Subscribe(&a);
    bus.Subscribe(&b);
    bus.Subscribe(&c);
    bus.Post("outer", 0);
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"a:outer|", "b:outer|", "a:inner|Arg",
                                                       "b:inner|Arg", "c:inner|Arg", "c:outer|"}));
}

TEST(MessageBus, ListenerRemovedDuringDeliveryIsNotCalledAfterwards) {
    MessageBus bus;
    g_bus = &bus;
    Journal journal;
    RecordingListener a(journal, "a"), b(journal, "b"), c(journal, "c"), late(journal, "late");
    g_victim = &c;
    g_late = &late;
    a.onMessage = [](const char* command) {
        if (std::string(command) == "go") {
            // c is still due in the running delivery and has to be skipped. The nested post goes
            // to a, b and late; the outer one then resumes with b and ends before late, which
            // joined after it began.
            g_bus->Unsubscribe(g_victim);
            g_bus->Subscribe(g_late);  // joins after this delivery
            g_bus->Post("nested", 0);
        }
    };
    bus.Subscribe(&a);
    bus.Subscribe(&b);
    bus.Subscribe(&c);
    bus.Post("go", 0);
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"a:go|", "a:nested|", "b:nested|",
                                                       "late:nested|", "b:go|"}));
}

TEST(MessageBus, CapacityAndLongTexts) {
    MessageBus bus;
    Journal journal;
    std::vector<RecordingListener> listeners;
    listeners.reserve(MessageBus::kMaxListeners + 1);
    // Makes one listener more than the bus can hold, for the refused Subscribe.
    for (int i = 0; i <= MessageBus::kMaxListeners; ++i) listeners.emplace_back(journal, "l");
    for (int i = 0; i < MessageBus::kMaxListeners; ++i) EXPECT_TRUE(bus.Subscribe(&listeners[i]));
    platform::headless::ClearDebugLog();
    EXPECT_FALSE(bus.Subscribe(&listeners.back()));
    EXPECT_NE(platform::headless::DebugLog().find("MessageBus"), std::string::npos);
    EXPECT_EQ(bus.ListenerCount(), MessageBus::kMaxListeners);

    MessageBus small;
    Journal one;
    RecordingListener only(one, "o");
    small.Subscribe(&only);
    std::string text = "say " + std::string(400, 'z');
    small.Post(text.c_str(), 0);
    ASSERT_EQ(one.lines.size(), 1u);
    // The limit counts the whole text, and "say " uses 4 characters of it, so the argument is cut
    // to kMaxTextLength - 4.
    EXPECT_EQ(one.lines[0], "o:say|" + std::string(MessageBus::kMaxTextLength - 4, 'z'));
    std::string exact = "say " + std::string(MessageBus::kMaxTextLength - 4, 'y');
    small.Post(exact.c_str(), 0);
    // A text of exactly the maximum length arrives uncut.
    EXPECT_EQ(one.lines[1], "o:say|" + std::string(MessageBus::kMaxTextLength - 4, 'y'));
}

TEST(MessageBus, RegisteredAsService) {
    RootObject* object = ServiceFactory::Create(ServiceId::MessageBus);
    ASSERT_NE(object, nullptr);
    // Create only builds the object and does not enter it in the ServiceTable, so the test owns it
    // and deletes it.
    EXPECT_EQ(ServiceTable::Get(ServiceId::MessageBus), nullptr);
    delete object;
}

}  // namespace
