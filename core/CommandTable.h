#pragma once
// The attachment point for an external command menu: commands are named message texts that
// the menu's handler shows as items; executing an item posts its text on the MessageBus. No
// handler is attached in the game, so the table stays empty there.
// ServiceFactory CommandTable (slot 15), created and reset by the Application; a
// CommandBinding (ObjectFactory 13) is a sub-group with its own items.
#include "core/RootObject.h"

#include <cstdint>

// Answers the value and the state of a named command for a query.
class CommandValueProvider : public TwoMethodInterface {
public:
    virtual std::int32_t GetValue(const char* name) = 0;
    virtual std::int32_t GetState(const char* name) = 0;
};

// Receives the answer of a query.
class CommandQueryTarget : public TwoMethodInterface {
public:
    virtual void SetValue(std::int32_t value) = 0;
    virtual void SetState(std::int32_t state) = 0;
};

// What the table offers its handler.
class CommandClient : public TwoMethodInterface {
public:
    // Posts the command's text; false for an unknown id.
    virtual bool Execute(std::int32_t id) = 0;
    virtual void Query(CommandQueryTarget* target, std::int32_t id) = 0;
};

// An external command menu: groups of items, each item a command id.
class CommandHandler {
public:
    virtual ~CommandHandler() = default;
    virtual std::uint32_t RootGroup() = 0;
    // Null: the handler has no client any more.
    virtual void SetClient(CommandClient* client) = 0;
    virtual std::uint32_t CreateGroup(std::uint32_t parent, const char* key) = 0;
    virtual void RemoveGroup(std::uint32_t group) = 0;
    // Creates an item for text in group; answers its command id.
    virtual std::int32_t AddItem(std::uint32_t group, const char* text) = 0;
    virtual void RemoveItem(std::uint32_t group, std::int32_t id) = 0;
};

class CommandBinding;

// A group of commands with its handler, group value and name -> id map.
class CommandGroup : public RootObject {
public:
    static constexpr int kMaxCommands = 32;
    static constexpr int kNameCapacity = 32;

    ~CommandGroup() override;

    // Creates a CommandBinding under this group: same handler, group value from the handler
    // for (group, key), 0 without a handler.
    virtual void NewBinding(CommandBinding** result, const char* key);
    // Destroys the binding in the slot and clears the slot.
    virtual void DestroyBinding(CommandBinding** slot);
    // Only with a handler: the handler makes an item for text and the command is recorded.
    // False, with a debug message, when the group or the process-wide table is full or the
    // name or text does not fit.
    virtual bool AddCommand(const char* name, const char* text, CommandValueProvider* provider);
    // The handler removes the item; both map entries are erased.
    virtual void RemoveCommand(const char* name);

    CommandHandler* Handler() const { return m_handler; }
    std::uint32_t Group() const { return m_group; }
    int CommandCount() const { return m_count; }
    // The command id recorded under name; -1 when there is none.
    std::int32_t FindCommand(const char* name) const;

protected:
    void Attach(CommandHandler* handler, std::uint32_t group) {
        m_handler = handler;
        m_group = group;
    }
    // Forgets every command of the group (its items stay with the handler).
    void ForgetAll();

    CommandHandler* m_handler = nullptr;
    std::uint32_t m_group = 0;

private:
    struct NameEntry {
        char name[kNameCapacity];
        std::int32_t id;
    };
    NameEntry m_names[kMaxCommands] = {};
    int m_count = 0;
};

class CommandBinding : public CommandGroup {
public:
    // Asks the handler to remove the group and forgets the commands.
    ~CommandBinding() override;
    void Bind(CommandHandler* handler, std::uint32_t group) { Attach(handler, group); }
};

class CommandTable : public CommandGroup, public CommandClient {
public:
    ~CommandTable() override;
    // Root group value = 0.
    virtual void Reset();
    // With a handler: stores it, takes its root group and hands it the client interface.
    // With null: the previous handler loses its client and is forgotten.
    virtual void SetHandler(CommandHandler* handler);

    bool Execute(std::int32_t id) override;
    void Query(CommandQueryTarget* target, std::int32_t id) override;

    // Entries of the process-wide id map (all groups).
    static int EntryCount();
};
