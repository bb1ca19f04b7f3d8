/*
 * Checks how an action map turns the registrations of a control scheme into values, active flags
 * and pressed flags. A scripted scheme takes over one factory id for the length of a test, so
 * binding a map to that id runs the registrations the test supplied. Input goes from a pushed
 * driver event through Sample and then through Poll into the map, so a new event needs both calls
 * before the map shows it. The script and the event list are globals that the fixture resets
 * before each test.
 */
#include "InputKit.h"

#include "core/MemoryPools.h"
#include "input/ActionMap.h"
#include "input/InputAction.h"

#include <vector>

namespace {
constexpr uint32_t kKeySpace = 0x39;
constexpr ObjectId kTestSchemeId = ObjectId::FrontEndActionSet;

// What the test scheme registers when bound.
struct SchemeScript {
    // A plain function pointer, so the lambdas passed in cannot capture; what they register has to
    // come from their arguments or from globals.
    void (*bind)(ActionTarget* target, ActionRecordList& records) = nullptr;
};
SchemeScript g_script;
std::vector<std::string> g_events;

class TestScheme : public ControlScheme {
public:
    // Leaves a trace in the event list, since the test holds no pointer to the scheme that the
    // factory made.
    ~TestScheme() override { g_events.push_back("scheme destroyed"); }
    void Bind(ActionTarget* target, int player) override {
        g_events.push_back("bind player " + std::to_string(player));
        if (g_script.bind) g_script.bind(target, records_);
    }

private:
    // A member of the scheme, so records handed to the target stay valid for as long as the scheme
    // lives.
    ActionRecordList records_;
};

struct ActionMapTest : InputFixture {
    void SetUp() override {
        InputFixture::SetUp();
        // The factory table outlives the test, so the usual creator is kept before it is replaced
        // and TearDown puts it back for later tests.
        previous_ = ObjectFactory::Entry(static_cast<int>(kTestSchemeId)).create;
        ObjectFactory::Register(CreateOnHeap<TestScheme>, kTestSchemeId);
        g_events.clear();
        g_script = {};
        AttachPad();
        Start();
    }
    void TearDown() override {
        ObjectFactory::Register(previous_, kTestSchemeId);
        InputFixture::TearDown();
    }
    ActionMap* NewMap(void (*bind)(ActionTarget*, ActionRecordList&)) {
        // The factory creates the scheme without arguments, so the script must be in place before
        // Bind, which creates the scheme and runs it.
        g_script.bind = bind;
        auto* map = static_cast<ActionMap*>(ObjectFactory::Create(ObjectId::ActionMap));
        map->Bind(0, kTestSchemeId);
        return map;
    }
    CreateFunction previous_ = nullptr;
};
}  // namespace

TEST_F(ActionMapTest, IsPressedLagsOnePollBehindTheValue) {
    ActionMap* map = NewMap([](ActionTarget* t, ActionRecordList&) { t->AddButtonFromCode(kKeySpace, 5, 1); });
    EXPECT_EQ(g_events, std::vector<std::string>{"bind player 0"});
    EXPECT_EQ(map->GetPlayer(), 0);

    hl::PushKeyEvent(kKeySpace, true);
    Sample();
    map->Poll();
    EXPECT_EQ(map->GetValue(5), 1.0f);
    EXPECT_TRUE(map->IsActive(5));
    EXPECT_FALSE(map->IsPressed(5));
    // No new sample here: the second poll alone brings the pressed state up to the value the first
    // one saw.
    map->Poll();
    EXPECT_TRUE(map->IsPressed(5));

    hl::PushKeyEvent(kKeySpace, false);
    Sample();
    map->Poll();
    EXPECT_FALSE(map->IsActive(5));
    EXPECT_TRUE(map->IsPressed(5));
    map->Poll();
    EXPECT_FALSE(map->IsPressed(5));
    DestroyPooled(map);
}

TEST_F(ActionMapTest, AnAxisEntryIsPreferredOverAButtonEntry) {
    ActionMap* map = NewMap([](ActionTarget* t, ActionRecordList&) {
        t->AddButtonFromCode(kKeySpace, 7, 1);
        t->AddAxisFromCode(0, 7, 8);
        t->AddButtonFromCode(kKeySpace, 8, 1);
    });
    hl::PushKeyEvent(kKeySpace, true);
    hl::SetControllerAxis(0, 0, -1.0f);
    Sample();
    // Two polls, because IsPressed trails the value by one.
    map->Poll();
    map->Poll();
    EXPECT_EQ(map->GetValue(7), -1.0f);  // the axis, not the held button
    EXPECT_TRUE(map->IsActive(7));
    EXPECT_TRUE(map->IsPressed(7));      // the button entry still answers IsPressed
    EXPECT_EQ(map->GetValue(8), 1.0f);
    hl::SetControllerAxis(0, 0, 0.0f);
    Sample();
    map->Poll();
    EXPECT_EQ(map->GetValue(7), 0.0f);
    EXPECT_FALSE(map->IsActive(7));
    DestroyPooled(map);
}

TEST_F(ActionMapTest, UnboundAndUnregisteredActionsAreNeverActive) {
    ActionMap* map = NewMap([](ActionTarget* t, ActionRecordList&) {
        t->AddButtonFromCode(kUnboundCode, 9, 1);
        t->AddButtonFromCode(kKeySpace, 64, 1);  // past the action ids: refused
        t->AddAxisFromCode(0, -1, 8);
    });
    hl::PushKeyEvent(kKeySpace, true);
    Sample();
    map->Poll();
    map->Poll();
    // 9 is registered without a key, 10 and 63 are not registered, and 64, -1 and 1000 lie outside
    // the action ids. Each must read as idle.
    for (int action : {9, 10, 63, 64, -1, 1000}) {
        EXPECT_FALSE(map->IsActive(action)) << action;
        EXPECT_FALSE(map->IsPressed(action)) << action;
        EXPECT_EQ(map->GetValue(action), 0.0f) << action;
    }
    EXPECT_NE(hl::DebugLog().find("action 64 out of range"), std::string::npos);
    DestroyPooled(map);
}

TEST_F(ActionMapTest, SchemeRecordsRegisterWithTheirCachedState) {
    bindings->SetButtons(34, kKeySpace, kUnboundCode);
    bindings->Set(30, {kUnboundCode, 1, 0, 0}, {kUnboundCode, 1, 0, 1});
    hl::PushKeyEvent(kKeySpace, true);
    Sample();
    ActionMap* map = NewMap([](ActionTarget* t, ActionRecordList& records) {
        BindingReader reader;
        BindingReader::Build(&reader, 34);
        t->AddButton(records.Add(reader), 34, 8);
        InputAction steer;
        InputAction::CreateFromBinding(&steer, 30);
        t->AddAxis(records.Adopt(new AnalogActionRecord(steer, false)), 30, 16);
        t->AddButton(nullptr, 35, 1);  // a refused record is ignored
    });
    // Registered while held: pressed at once, and Bind's poll keeps it.
    EXPECT_TRUE(map->IsPressed(34));
    hl::SetControllerAxis(0, 0, 1.0f);
    Sample();
    map->Poll();
    EXPECT_EQ(map->GetValue(30), 1.0f);
    EXPECT_TRUE(map->IsActive(34));
    EXPECT_FALSE(map->IsActive(35));
    DestroyPooled(map);
    // The map takes its scheme with it, and nothing is logged after that.
    EXPECT_EQ(g_events.back(), "scheme destroyed");
}

TEST_F(ActionMapTest, BindWithAnUnknownSchemePollsAnEmptyMap) {
    auto* map = static_cast<ActionMap*>(ObjectFactory::Create(ObjectId::ActionMap));
    ASSERT_NE(map, nullptr);
    map->Bind(0, static_cast<ObjectId>(217));  // an id no type registers
    EXPECT_FALSE(map->IsActive(0));
    DestroyPooled(map);
}
