#pragma once
// The front end's host of the key-map screen: builds the screen over the live ControlBindings
// when the front end starts, opens it with the group "keymap_start 1-4" names (1-3 give groups
// 0-2, anything else 3), hands it every other message and ticks it.
#include <cstdint>

#include "frontend/KeyMapScreen.h"

class KeyMapHost {
public:
    static constexpr int32_t kFallbackGroup = 3;

    // Without a probe the screen asks the live input manager.
    explicit KeyMapHost(KeyMapProbe* probe = nullptr) : probe_(probe), screen_(nullptr, probe) {}

    // Takes the bindings in their slot (none: an empty screen) and opens group.
    void Start(int32_t group);
    // "keymap_start" starts its group (bindings taken again); the rest goes to the screen. True when it was the start.
    bool OnMessage(const char* command, const char* argument);
    void Update() { screen_.Update(); }

    // The group "keymap_start" selects for its number.
    static int32_t GroupFor(int32_t number);

    KeyMapScreen& Screen() { return screen_; }
    const KeyMapScreen& Screen() const { return screen_; }

private:
    KeyMapProbe* probe_;
    KeyMapScreen screen_;
};
