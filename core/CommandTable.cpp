/*
 * Keeps named commands in two places: each group maps names to ids, and one process-wide table
 * maps an id to the text and provider behind it. AddCommand gets the id from the handler and fills
 * both, and RemoveCommand and ForgetAll clear both. The handler later comes back with just an id,
 * which Execute turns into a message on the bus and Query into a value and a state from the
 * provider.
 */
#include "core/CommandTable.h"

#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/MessageBus.h"
#include "platform/Debug.h"

#include <cstring>

VELKOR_REGISTER_SERVICE(CommandTable, CreateOnHeap<CommandTable>);
VELKOR_REGISTER_OBJECT(CommandBinding, CreateOnHeap<CommandBinding>);

namespace {

// Shared by all groups: four full groups of 32 use it up, so AddCommand checks this limit as well
// as the group's own.
constexpr int kMaxEntries = 128;
constexpr int kTextCapacity = MessageBus::kMaxTextLength + 1;

// Process-wide: command id -> what executing and querying it needs.
struct CommandEntry {
    bool used;
    std::int32_t id;
    char name[CommandGroup::kNameCapacity];
    char text[kTextCapacity];
    // Not owned. Query calls through it, so the provider must live until the command is removed.
    CommandValueProvider* provider;
};

struct CommandEntries {
    CommandEntry entries[kMaxEntries];
    int count;
};

CommandEntries& Entries() {
    static CommandEntries table{};
    return table;
}

// Answers the first match, whatever group it belongs to, so ids must be unique across all groups.
CommandEntry* FindEntry(std::int32_t id) {
    CommandEntries& table = Entries();
    for (CommandEntry& e : table.entries)
        if (e.used && e.id == id) return &e;
    return nullptr;
}

CommandEntry* FreeEntry() {
    for (CommandEntry& e : Entries().entries)
        if (!e.used) return &e;
    return nullptr;
}

void EraseEntry(std::int32_t id) {
    if (CommandEntry* e = FindEntry(id)) {
        *e = {};
        --Entries().count;
    }
}

// Strictly less, to leave room for the terminator: with a capacity of 32, 31 characters fit and 32
// do not. Null does not fit either.
bool Fits(const char* text, std::size_t capacity) { return text && std::strlen(text) < capacity; }

}  // namespace

CommandGroup::~CommandGroup() = default;

std::int32_t CommandGroup::FindCommand(const char* name) const {
    for (int i = 0; i < m_count; ++i)
        if (std::strcmp(m_names[i].name, name) == 0) return m_names[i].id;
    return -1;
}

void CommandGroup::NewBinding(CommandBinding** result, const char* key) {
    CommandBinding* binding = static_cast<CommandBinding*>(ObjectFactory::Create(ObjectId::CommandBinding));
    // Without a handler the binding is still created, but its AddCommand answers false.
    if (binding) binding->Bind(m_handler, m_handler ? m_handler->CreateGroup(m_group, key) : 0);
    if (result) *result = binding;
}

void CommandGroup::DestroyBinding(CommandBinding** slot) {
    if (!slot) return;
    DestroyPooled(static_cast<RootObject*>(*slot));
    *slot = nullptr;
}

bool CommandGroup::AddCommand(const char* name, const char* text, CommandValueProvider* provider) {
    if (!m_handler) return false;
    if (!Fits(name, kNameCapacity) || !Fits(text, kTextCapacity)) {
        platform::DebugOutput("CommandTable: command name or text too long, command refused\n");
        return false;
    }
    // A name given again replaces its earlier command.
    if (FindCommand(name) >= 0) RemoveCommand(name);
    // Runs after the removal above, so replacing a command works even in a full group or table.
    // The count test also guarantees that FreeEntry below finds a slot.
    if (m_count >= kMaxCommands || Entries().count >= kMaxEntries) {
        platform::DebugPrintf("CommandTable: command table full, \"%s\" refused\n", name);
        return false;
    }
    // Asked only once nothing can be refused any more, so no item has to be taken back.
    std::int32_t id = m_handler->AddItem(m_group, text);
    NameEntry& named = m_names[m_count++];
    std::strcpy(named.name, name);
    named.id = id;
    CommandEntry* entry = FreeEntry();
    entry->used = true;
    entry->id = id;
    std::strcpy(entry->name, name);
    std::strcpy(entry->text, text);
    entry->provider = provider;
    ++Entries().count;
    return true;
}

void CommandGroup::RemoveCommand(const char* name) {
    for (int i = 0; i < m_count; ++i) {
        if (std::strcmp(m_names[i].name, name) != 0) continue;
        std::int32_t id = m_names[i].id;
        if (m_handler) m_handler->RemoveItem(m_group, id);
        EraseEntry(id);
        // The last name fills the gap, so order is not kept: removing the first of three moves the
        // third to slot 0.
        m_names[i] = m_names[--m_count];
        return;
    }
}

void CommandGroup::ForgetAll() {
    for (int i = 0; i < m_count; ++i) EraseEntry(m_names[i].id);
    m_count = 0;
}

CommandBinding::~CommandBinding() {
    // The handler is called here, so it must outlive every binding made under it.
    if (m_handler) m_handler->RemoveGroup(m_group);
    ForgetAll();
}

CommandTable::~CommandTable() {
    // The handler must not call back into a table that is gone.
    if (m_handler) m_handler->SetClient(nullptr);
    ForgetAll();
}

void CommandTable::Reset() { m_group = 0; }

void CommandTable::SetHandler(CommandHandler* handler) {
    if (handler) {
        // The group is set before the handler receives the client, so a call back from SetClient
        // finds the table attached.
        Attach(handler, handler->RootGroup());
        handler->SetClient(this);
    } else {
        if (m_handler) m_handler->SetClient(nullptr);
        m_handler = nullptr;
    }
}

bool CommandTable::Execute(std::int32_t id) {
    const CommandEntry* entry = FindEntry(id);
    if (!entry) return false;
    // The result tells only whether the id is known: without a bus nothing is posted and the
    // answer is still true.
    if (MessageBus* bus = ServiceTable::Get<MessageBus>(ServiceId::MessageBus)) bus->Post(entry->text);
    return true;
}

void CommandTable::Query(CommandQueryTarget* target, std::int32_t id) {
    const CommandEntry* entry = FindEntry(id);
    // For an unknown id or a command without a provider the target is not called at all, so it
    // keeps what it held.
    if (!entry || !entry->provider || !target) return;
    target->SetValue(entry->provider->GetValue(entry->name));
    target->SetState(entry->provider->GetState(entry->name));
}

int CommandTable::EntryCount() { return Entries().count; }
