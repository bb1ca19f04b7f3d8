/*
 * Turns the start message into a freshly built, opened key-map screen and passes other messages on
 * to it.
 */
#include "frontend/KeyMapHostState.h"

#include <cstdlib>
#include <strings.h>

#include "core/Factory.h"
#include "frontend/ControlBindings.h"

void KeyMapHost::Start(int32_t group) {
    screen_ = KeyMapScreen(ServiceTable::Get<ControlBindings>(ServiceId::ControlBindings), probe_);
    screen_.Open(group);
}

int32_t KeyMapHost::GroupFor(int32_t number) { return number >= 1 && number <= 3 ? number - 1 : kFallbackGroup; }

bool KeyMapHost::OnMessage(const char* command, const char* argument) {
    if (!command) return false;
    static constexpr char kStart[] = "keymap_start";
    if (strncasecmp(command, kStart, sizeof kStart - 1) != 0) {
        screen_.OnMessage(command, argument);
        return false;
    }
    // The number follows the word directly or as the argument.
    const char* digits = command[sizeof kStart - 1] ? command + sizeof kStart - 1 : argument;
    char* end = nullptr;
    const long number = digits ? std::strtol(digits, &end, 10) : 0;
    // The range is tested before narrowing, so a huge number cannot wrap into 1-3.
    Start(GroupFor(digits && end != digits && number >= 1 && number <= 3 ? int32_t(number) : 0));
    return true;
}
