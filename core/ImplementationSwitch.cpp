/*
 * Keeps, for each switch, the selected implementation id, and a table of handlers sorted by a key
 * made of switch and id. Registration inserts a handler and runs it at once if it belongs to the
 * default implementation. Select runs the deactivation of the old id's handlers, then the
 * activation of the new id's, which registers create functions with ServiceFactory or calls plain
 * functions. The static ImplementationSwitch calls all forward to one table in this file.
 */
#include "core/ImplementationSwitch.h"

#include "platform/Debug.h"

namespace {
// Constant-initialised: registrations from any static initialiser find it ready.
constinit ImplementationSwitchTable g_switches;

using Handler = ImplementationSwitchTable::Handler;

// A handler without a service may leave either function null; that step is then skipped.
void RunActivate(const Handler& h) {
    if (h.installsService)
        ServiceFactory::Register(h.create, h.service);
    else if (h.activate)
        h.activate();
}

void RunDeactivate(const Handler& h) {
    if (h.installsService)
        ServiceFactory::Unregister(h.service);
    else if (h.deactivate)
        h.deactivate();
}
}  // namespace

int ImplementationSwitchTable::NewSwitch() {
    if (m_switchCount >= kMaxSwitches) {
        platform::DebugPrintf("ImplementationSwitch: all %d switches in use\n", kMaxSwitches);
        return -1;
    }
    // Slots start as 0, which is a usable implementation id, so "nothing selected" has to be
    // written explicitly.
    m_slots[m_switchCount] = kNone;
    return m_switchCount++;
}

std::uint32_t ImplementationSwitchTable::Current(int switchIndex) const {
    return switchIndex >= 0 && switchIndex < m_switchCount ? m_slots[switchIndex] : kNone;
}

bool ImplementationSwitchTable::Insert(const Handler& handler, int switchIndex, std::uint32_t id) {
    if (switchIndex < 0 || switchIndex >= m_switchCount) {
        platform::DebugPrintf("ImplementationSwitch::Register: no switch %d\n", switchIndex);
        return false;
    }
    if (m_handlerCount >= kMaxHandlers) {
        platform::DebugPrintf("ImplementationSwitch::Register: handler table full (%d)\n", kMaxHandlers);
        return false;
    }
    int at = m_handlerCount;
    // The strict comparison puts a new handler behind those of equal key. With keys 65537, 65537,
    // 65538 in the table, another 65537 moves only the last record and lands at position 2.
    while (at > 0 && m_handlers[at - 1].key > handler.key) {
        m_handlers[at] = m_handlers[at - 1];
        --at;
    }
    m_handlers[at] = handler;
    ++m_handlerCount;

    if (id == kDefault) {
        // Runs the new handler alone; Activate would run the default handlers registered earlier a
        // second time.
        RunActivate(m_handlers[at]);
        m_slots[switchIndex] = kDefault;
    }
    return true;
}

bool ImplementationSwitchTable::Register(SwitchFunction activate, SwitchFunction deactivate,
                                         int switchIndex, std::uint32_t id) {
    return Insert({Key(switchIndex, id), activate, deactivate, false, ServiceId{}, nullptr}, switchIndex, id);
}

bool ImplementationSwitchTable::RegisterService(int switchIndex, std::uint32_t id, ServiceId service,
                                                CreateFunction create) {
    return Insert({Key(switchIndex, id), nullptr, nullptr, true, service, create}, switchIndex, id);
}

// Scans the whole table because several handlers can share a key; a key without handlers does
// nothing.
void ImplementationSwitchTable::Activate(std::uint32_t key) {
    for (int i = 0; i < m_handlerCount; ++i)
        if (m_handlers[i].key == key) RunActivate(m_handlers[i]);
}

void ImplementationSwitchTable::Deactivate(std::uint32_t key) {
    for (int i = 0; i < m_handlerCount; ++i)
        if (m_handlers[i].key == key) RunDeactivate(m_handlers[i]);
}

void ImplementationSwitchTable::Select(int switchIndex, std::uint32_t id) {
    if (switchIndex < 0 || switchIndex >= m_switchCount) {
        platform::DebugPrintf("ImplementationSwitch::Select: no switch %d\n", switchIndex);
        return;
    }
    std::uint32_t current = m_slots[switchIndex];
    if (current != kNone) {
        if (current == id) return;
        // The old handlers must go first: both implementations may install the same service id,
        // and unregistering afterwards would remove the new create function. Going from 1 to 2 on
        // switch 1 deactivates key 65537, then activates 65538.
        Deactivate(Key(switchIndex, current));
    }
    Activate(Key(switchIndex, id));
    // Set even when id has no handlers. Handlers that ask for Current during the change still see
    // the old id.
    m_slots[switchIndex] = id;
}

int ImplementationSwitch::NewSwitch() { return g_switches.NewSwitch(); }
std::uint32_t ImplementationSwitch::Current(int switchIndex) { return g_switches.Current(switchIndex); }
bool ImplementationSwitch::Register(SwitchFunction activate, SwitchFunction deactivate, int switchIndex,
                                    std::uint32_t id) {
    return g_switches.Register(activate, deactivate, switchIndex, id);
}
bool ImplementationSwitch::RegisterService(int switchIndex, std::uint32_t id, ServiceId service,
                                           CreateFunction create) {
    return g_switches.RegisterService(switchIndex, id, service, create);
}
void ImplementationSwitch::Select(int switchIndex, std::uint32_t id) { g_switches.Select(switchIndex, id); }
void ImplementationSwitch::Activate(std::uint32_t key) { g_switches.Activate(key); }
void ImplementationSwitch::Deactivate(std::uint32_t key) { g_switches.Deactivate(key); }
const ImplementationSwitchTable& ImplementationSwitch::Table() { return g_switches; }

// The local static asks for an index once, on the first call, so static initialisers can use it in
// any order. The number depends on which getter is called first, so code must go through the
// getter.
int GetMissionSwitchSlot() {
    static const int index = ImplementationSwitch::NewSwitch();
    return index;
}

int GetViewportSwitchSlot() {
    static const int index = ImplementationSwitch::NewSwitch();
    return index;
}

int GetGlobalSwitchId() {
    static const int index = ImplementationSwitch::NewSwitch();
    return index;
}
