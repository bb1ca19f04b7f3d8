#pragma once
// Run-time choice of the create function behind a ServiceFactory id. Each switch selects one
// implementation id; the handlers registered for (switch, id) install create functions when
// it is selected. Implementation 12345 is a default, activated as soon as it is registered.
// Handlers are registered from static initialisers of the modules that own the types.
#include "core/Factory.h"

#include <cstdint>

using SwitchFunction = void (*)();

// The switch slots and the handler table. The game uses the one table behind
// ImplementationSwitch; tests may build their own.
class ImplementationSwitchTable {
public:
    static constexpr int kMaxSwitches = 8;
    static constexpr int kMaxHandlers = 32;
    static constexpr std::uint32_t kNone = 0xffff;
    static constexpr std::uint32_t kDefault = 12345;

    struct Handler {
        std::uint32_t key;  // switch x 65536 + (implementation id & 0xffff)
        SwitchFunction activate;
        SwitchFunction deactivate;
        // For handlers that install a service: activation registers `create` under
        // `service`, deactivation unregisters it.
        bool installsService;
        ServiceId service;
        CreateFunction create;
    };

    static constexpr std::uint32_t Key(int switchIndex, std::uint32_t id) {
        return static_cast<std::uint32_t>(switchIndex) * 65536u + (id & 0xffffu);
    }

    // Hands out the next switch index with nothing selected; -1 (debug message) when all
    // eight are in use.
    int NewSwitch();
    // The selected implementation id; kNone when none (or for a switch never handed out).
    std::uint32_t Current(int switchIndex) const;
    // Inserts the handler after every record whose key is not greater, so handlers of one key
    // run in registration order. A kDefault id is activated at once and becomes current.
    // Refused with a debug message when the table is full or the switch unknown.
    bool Register(SwitchFunction activate, SwitchFunction deactivate, int switchIndex, std::uint32_t id);
    bool RegisterService(int switchIndex, std::uint32_t id, ServiceId service, CreateFunction create);
    // Deactivates the current implementation's handlers (unless id is already current, in
    // which case nothing runs), activates those of id and makes id current.
    void Select(int switchIndex, std::uint32_t id);
    // Run every handler of the key, in table order.
    void Activate(std::uint32_t key);
    void Deactivate(std::uint32_t key);

    int SwitchCount() const { return m_switchCount; }
    int HandlerCount() const { return m_handlerCount; }
    const Handler& HandlerAt(int index) const { return m_handlers[index]; }

private:
    bool Insert(const Handler& handler, int switchIndex, std::uint32_t id);

    std::uint32_t m_slots[kMaxSwitches] = {};
    int m_switchCount = 0;
    Handler m_handlers[kMaxHandlers] = {};
    int m_handlerCount = 0;
};

// The game's switches.
class ImplementationSwitch {
public:
    static constexpr std::uint32_t kNone = ImplementationSwitchTable::kNone;
    static constexpr std::uint32_t kDefault = ImplementationSwitchTable::kDefault;

    static int NewSwitch();
    static std::uint32_t Current(int switchIndex);
    static bool Register(SwitchFunction activate, SwitchFunction deactivate, int switchIndex, std::uint32_t id);
    static bool RegisterService(int switchIndex, std::uint32_t id, ServiceId service, CreateFunction create);
    static void Select(int switchIndex, std::uint32_t id);
    static void Activate(std::uint32_t key);
    static void Deactivate(std::uint32_t key);
    static const ImplementationSwitchTable& Table();
};

// The three switches; each index is handed out on first call.
// Mission: its default (12345) installs MissionChunkHandler and WorldSession.
int GetMissionSwitchSlot();
// Viewport: 1 installs the player-viewport service and the recording InputRecorder,
// 2 the playback InputRecorder.
int GetViewportSwitchSlot();
// Play mode: 0 normal play, 1 replay, 2 film director; installs the play session.
int GetGlobalSwitchId();

// Registers, from a static initialiser, a create function that the switch installs under a
// ServiceFactory id when it selects the implementation, e.g.
//   VELKOR_REGISTER_SWITCH_SERVICE(GetMissionSwitchSlot, ImplementationSwitch::kDefault,
//                                  WorldSession, CreateOnHeap<WorldSession>);
#define VELKOR_REGISTER_SWITCH_SERVICE(switchGetter, implementation, idName, createFunction)    \
    static const bool VELKOR_CONCAT(g_switchService_, __COUNTER__) [[maybe_unused]] =          \
        ImplementationSwitch::RegisterService(switchGetter(), (implementation), ServiceId::idName, \
                                              (createFunction))
