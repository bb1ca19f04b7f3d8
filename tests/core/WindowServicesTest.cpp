/*
 * Exercises the document path and stream, the forwarding proxy and the command table, with small
 * recording classes standing in for the parts they talk to. A command goes from the table to the
 * menu handler, which gives it an id; executing that id posts the command's text on the
 * MessageBus, where Posts records it. Services that live on the stack or in the fixture are put
 * into the ServiceTable with Set and taken out with Clear, because the table must not destroy
 * them. The last test only creates services and objects by id.
 */
#include <gtest/gtest.h>

#include "core/CommandTable.h"
#include "core/DocumentPath.h"
#include "core/Factory.h"
#include "core/ForwardingProxy.h"
#include "core/MemoryPools.h"
#include "core/MessageBus.h"
#include "kit/TempFolder.h"
#include "platform/Debug.h"
#include "platform/File.h"

#include <string>
#include <vector>

namespace {

TEST(DocumentPath, KindComesFromTheLowerCasedExtensionOfTheFileName) {
    struct Case {
        const char* path;
        std::int32_t kind;
    };
    // Only the text after the last dot of the file name counts: "archive.x.bak" gives 0, and so
    // does a dot in a folder name, with either kind of slash. An empty extension, as in
    // "trailing.", also gives 0.
    const Case cases[] = {
        {"C:\\Models\\car.x", 1},          {"C:\\Models\\CAR.X", 1},
        {"Cities\\Miami_Day_PC.vkc", 2},   {"model.VKM", 3},
        {"Missions\\Mission01.mpc", 4},    {"a.mps", 4},
        {"b.MxB", 4},                      {"notes.txt", 0},
        {"C:\\my.folder\\document", 0},    {"C:/my.folder/document", 0},
        {"archive.x.bak", 0},              {"noextension", 0},
        {"", 0},                           {"trailing.", 0},
    };
    DocumentPath document;
    EXPECT_EQ(document.GetKind(), 0);
    EXPECT_EQ(document.GetPath(), "");
    for (const Case& c : cases) {
        document.SetPath(c.path);
        EXPECT_EQ(document.GetKind(), c.kind) << c.path;
        EXPECT_EQ(document.GetPath(), c.path);
    }
}

TEST(DocumentStream, OpensOnlyADocumentOfKindOne) {
    TempFolder folder;
    folder.Write("scene.x", "xof 0302");
    folder.Write("city.vkc", "CHNK");
    DocumentPath document;
    // The stream finds its document through this service, so it has to be set before Open is
    // called.
    ServiceTable::Set(ServiceId::DocumentPath, &document);
    {
        DocumentStream stream;
        EXPECT_FALSE(stream.Open());  // the document is empty
        document.SetPath((folder.GamePath() + "city.vkc").c_str());
        // This file exists but is of kind 2, so the refusal comes from the kind; missing.X below
        // has the right kind and fails for want of a file.
        EXPECT_FALSE(stream.Open());
        EXPECT_FALSE(stream.IsOpen());
        document.SetPath((folder.GamePath() + "missing.X").c_str());
        EXPECT_FALSE(stream.Open());

        // The file was written as scene.x, so opening it under this name also needs a lookup that
        // ignores case.
        document.SetPath((folder.GamePath() + "SCENE.X").c_str());
        ASSERT_TRUE(stream.Open());
        // Zero-filled, so the four bytes read below are followed by a terminator when they are
        // turned into a string.
        char text[16] = {};
        EXPECT_EQ(stream.Read(text, 4), 4u);
        EXPECT_EQ(std::string(text), "xof ");
        EXPECT_TRUE(stream.IsGood());
        // The file holds 8 bytes and 4 are already read, so a request for 10 gets the remaining 4,
        // and the short read ends the good state.
        EXPECT_EQ(stream.Read(text, 10), 4u);  // past the end
        EXPECT_FALSE(stream.IsGood());
    }
    EXPECT_EQ(platform::headless::OpenFileCount(), 0);  // the destructor closed it
    ServiceTable::Clear(ServiceId::DocumentPath);
}

class Collector : public TextTarget {
public:
    void Receive(const char* text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

TEST(ForwardingProxy, ForwardsOnlyWithATarget) {
    ForwardingProxy proxy;
    proxy.Init();
    proxy.Forward("Game stalled!");  // goes nowhere
    Collector collector;
    proxy.SetTarget(&collector);
    proxy.Forward("Stall over");
    // A second Init drops the target, so the next text is not collected.
    proxy.Init();
    proxy.Forward("Game stalled!");
    EXPECT_EQ(collector.lines, (std::vector<std::string>{"Stall over"}));
}

// A command menu that records what the table asks of it.
class MenuHandler : public CommandHandler {
public:
    std::uint32_t RootGroup() override { return 7; }
    void SetClient(CommandClient* c) override { client = c; }
    std::uint32_t CreateGroup(std::uint32_t parent, const char* key) override {
        calls.push_back("group " + std::to_string(parent) + " " + key);
        // The first group is 101, well away from the root group 7 and the item ids, so the numbers
        // in the recorded calls cannot be mixed up.
        return ++lastGroup;
    }
    void RemoveGroup(std::uint32_t group) override { calls.push_back("remove group " + std::to_string(group)); }
    std::int32_t AddItem(std::uint32_t group, const char* text) override {
        calls.push_back("item " + std::to_string(group) + " " + text);
        // Ids start at 1 and are not reused, so a command added again gets a different id; the
        // replacement check in the full-table test relies on this.
        return ++lastItem;
    }
    void RemoveItem(std::uint32_t group, std::int32_t id) override {
        calls.push_back("remove item " + std::to_string(group) + " " + std::to_string(id));
    }
    CommandClient* client = nullptr;
    std::vector<std::string> calls;
    std::uint32_t lastGroup = 100;
    std::int32_t lastItem = 0;
};

class Posts : public MessageListener {
public:
    void OnMessage(const char* command, const char* argument) override {
        // The bus delivers command and argument apart; they are joined with a space only when
        // there is an argument, so "maxfps" and "30" become "maxfps 30".
        texts.push_back(std::string(command) + (*argument ? " " : "") + argument);
    }
    std::vector<std::string> texts;
};

class Values : public CommandValueProvider, public CommandQueryTarget {
public:
    // Answers the length of the name it is asked about, which shows what the table passes on:
    // "fps" gives 3, while the command text "maxfps 30" would give 9.
    std::int32_t GetValue(const char* name) override { return static_cast<std::int32_t>(std::string(name).size()); }
    std::int32_t GetState(const char*) override { return 1; }
    void SetValue(std::int32_t v) override { value = v; }
    void SetState(std::int32_t s) override { state = s; }
    // The provider answers no negative value, so -1 means that a query has set nothing.
    std::int32_t value = -1, state = -1;
};

class CommandTableTest : public testing::Test {
protected:
    void SetUp() override {
        ServiceTable::Set(ServiceId::MessageBus, &bus);
        bus.Subscribe(&posts);
        platform::headless::ClearDebugLog();
    }
    void TearDown() override { ServiceTable::Clear(ServiceId::MessageBus); }
    MessageBus bus;
    Posts posts;
};

TEST_F(CommandTableTest, WithoutAHandlerTheTableStaysEmpty) {
    CommandTable table;
    table.Reset();
    EXPECT_FALSE(table.AddCommand("sound", "sound off", nullptr));
    EXPECT_EQ(table.CommandCount(), 0);
    EXPECT_FALSE(table.Execute(1));
    CommandBinding* binding = nullptr;
    // A binding is handed out even without a handler, but its group is 0. DestroyBinding also sets
    // the caller's pointer to null.
    table.NewBinding(&binding, "sub");
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->Group(), 0u);
    table.DestroyBinding(&binding);
    EXPECT_EQ(binding, nullptr);
    EXPECT_TRUE(posts.texts.empty());
}

TEST_F(CommandTableTest, CommandsExecuteAndAnswerQueriesThroughTheHandler) {
    MenuHandler menu;
    Values values;
    {
        CommandTable table;
        table.SetHandler(&menu);
        EXPECT_EQ(menu.client, static_cast<CommandClient*>(&table));
        EXPECT_EQ(table.Group(), 7u);
        ASSERT_TRUE(table.AddCommand("pause", "framework_pause", nullptr));
        ASSERT_TRUE(table.AddCommand("fps", "maxfps 30", &values));
        std::int32_t fps = table.FindCommand("fps");
        // The count is static: it covers the entries of the whole process, not of this table
        // alone, which is why the test can still read it after the table is gone.
        EXPECT_EQ(CommandTable::EntryCount(), 2);

        EXPECT_TRUE(menu.client->Execute(fps));
        // No item was given the id 99, so Execute answers false and posts nothing.
        EXPECT_FALSE(menu.client->Execute(99));
        EXPECT_EQ(posts.texts, (std::vector<std::string>{"maxfps 30"}));
        menu.client->Query(&values, fps);
        EXPECT_EQ(values.value, 3);
        EXPECT_EQ(values.state, 1);
        // Put back to -1, so that a query which writes nothing can be told from the earlier answer
        // of 3.
        values.value = -1;
        menu.client->Query(&values, table.FindCommand("pause"));  // no provider
        EXPECT_EQ(values.value, -1);

        table.RemoveCommand("pause");
        EXPECT_EQ(table.FindCommand("pause"), -1);
        EXPECT_EQ(CommandTable::EntryCount(), 1);

        // A binding is a group of the menu under the table's group.
        CommandBinding* binding = nullptr;
        table.NewBinding(&binding, "camera");
        ASSERT_NE(binding, nullptr);
        EXPECT_EQ(binding->Group(), 101u);
        EXPECT_TRUE(binding->AddCommand("toggle", "defaultcamera_toggle", nullptr));
        EXPECT_TRUE(menu.client->Execute(binding->FindCommand("toggle")));
        // Destroying the binding also drops its toggle entry, taking the count from 2 back to 1.
        // The menu is asked to remove the group only, not the item in it.
        table.DestroyBinding(&binding);
        EXPECT_EQ(CommandTable::EntryCount(), 1);

        // Detaching clears the client of the old menu. The menu is then attached again so that the
        // table's destructor has a client to clear.
        table.SetHandler(nullptr);
        EXPECT_EQ(menu.client, nullptr);
        table.SetHandler(&menu);
    }
    // A destroyed table leaves the menu without a client and the process map clean.
    EXPECT_EQ(menu.client, nullptr);
    EXPECT_EQ(CommandTable::EntryCount(), 0);
    // The calls end with the removed group: neither detaching the handler nor destroying the table
    // asks the menu to remove the fps item.
    EXPECT_EQ(menu.calls, (std::vector<std::string>{"item 7 framework_pause", "item 7 maxfps 30", "remove item 7 1",
                                                    "group 7 camera", "item 101 defaultcamera_toggle",
                                                    "remove group 101"}));
}

TEST_F(CommandTableTest, FullTablesAndLongNamesAreRefused) {
    MenuHandler menu;
    CommandTable table;
    table.SetHandler(&menu);
    for (int i = 0; i < CommandGroup::kMaxCommands; ++i)
        ASSERT_TRUE(table.AddCommand(("c" + std::to_string(i)).c_str(), "quit", nullptr));
    EXPECT_FALSE(table.AddCommand("one_more", "quit", nullptr));
    EXPECT_NE(platform::headless::DebugLog().find("command table full"), std::string::npos);
    std::string longName(CommandGroup::kNameCapacity, 'n');
    EXPECT_FALSE(table.AddCommand(longName.c_str(), "quit", nullptr));
    // A name given again replaces its command.
    std::int32_t old = table.FindCommand("c0");
    EXPECT_TRUE(table.AddCommand("c0", "restart", nullptr));
    // Replacing works even in a full table. The menu issues a new id for the new text, while the
    // number of commands stays the same.
    EXPECT_NE(table.FindCommand("c0"), old);
    EXPECT_EQ(table.CommandCount(), CommandGroup::kMaxCommands);
    table.SetHandler(nullptr);
}

TEST(WindowServicesRegistration, ServicesAreCreatedByTheirIds) {
    for (ServiceId id : {ServiceId::CommandTable, ServiceId::ForwardingProxy, ServiceId::DocumentPath,
                         ServiceId::FrameScheduler, ServiceId::GameBootstrap, ServiceId::GameClock,
                         ServiceId::LoadingState}) {
        // Each object is given back before the next id is tried, and a failing id is printed as a
        // number.
        RootObject* object = ServiceFactory::Create(id);
        EXPECT_NE(object, nullptr) << static_cast<int>(id);
        DestroyPooled(object);
    }
    for (ObjectId id : {ObjectId::CommandBinding, ObjectId::FrameScheduler, ObjectId::DocumentStream}) {
        RootObject* object = ObjectFactory::Create(id);
        EXPECT_NE(object, nullptr) << static_cast<int>(id);
        DestroyPooled(object);
    }
}

}  // namespace
