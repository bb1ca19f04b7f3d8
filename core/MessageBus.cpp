/*
 * Delivers each text from a snapshot of the listener table, so listeners may subscribe,
 * unsubscribe or post again from inside OnMessage. Post keeps its snapshot on its own stack and
 * links it into the chain at m_deliveries; Unsubscribe walks that chain to blank the entries still
 * waiting, and Post skips the blanks.
 */
#include "core/MessageBus.h"

#include "core/Factory.h"
#include "platform/Debug.h"

#include <cctype>
#include <cstring>

VELKOR_REGISTER_SERVICE(MessageBus, CreateOnHeap<MessageBus>);

namespace {
bool MessageBusIsSeparator(char c) { return c == ' ' || c == '\t'; }
}  // namespace

MessageBus::~MessageBus() = default;

void MessageBus::Init() {}

bool MessageBus::Subscribe(MessageListener* listener) {
    if (m_count >= kMaxListeners) {
        platform::DebugPrintf("MessageBus: listener table full (%d), subscription refused\n",
                              kMaxListeners);
        return false;
    }
    m_listeners[m_count++] = listener;
    return true;
}

void MessageBus::Unsubscribe(MessageListener* listener) {
    int i = 0;
    while (i < m_count && m_listeners[i] != listener) ++i;
    if (i == m_count) return;
    for (; i + 1 < m_count; ++i) m_listeners[i] = m_listeners[i + 1];
    m_listeners[--m_count] = nullptr;

    // A listener still subscribed (it was added twice) keeps receiving the current deliveries.
    for (int j = 0; j < m_count; ++j)
        if (m_listeners[j] == listener) return;
    for (Delivery* d = m_deliveries; d; d = d->outer)
        for (int j = 0; j < d->count; ++j)
            if (d->listeners[j] == listener) d->listeners[j] = nullptr;
}

void MessageBus::Post(const char* text, int) {
    if (!text) return;
    // The command and argument point into this stack copy, so a listener must copy any text it
    // keeps after OnMessage returns.
    char buffer[kMaxTextLength + 1];
    std::size_t length = std::strlen(text);
    if (length > static_cast<std::size_t>(kMaxTextLength)) {
        platform::DebugPrintf("MessageBus: message longer than %d characters cut\n", kMaxTextLength);
        length = kMaxTextLength;
    }
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';

    char* command = buffer;
    char* argument = buffer + length;  // the empty string at the end
    char* p = buffer;
    // Only the command is lower-cased: "Camera  Shake 2" gives "camera" and "Shake 2". A text that
    // starts with a blank gives an empty command.
    while (*p && !MessageBusIsSeparator(*p)) {
        *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        ++p;
    }
    if (*p) {
        *p++ = '\0';
        while (MessageBusIsSeparator(*p)) ++p;
        argument = p;
    }

    // Listeners present now receive the message; ones that subscribe during it do not.
    Delivery delivery;
    std::memcpy(delivery.listeners, m_listeners, sizeof(MessageListener*) * m_count);
    delivery.count = m_count;
    delivery.outer = m_deliveries;
    m_deliveries = &delivery;
    for (int i = 0; i < delivery.count; ++i) {
        MessageListener* listener = delivery.listeners[i];
        if (!listener) continue;
        delivery.listeners[i] = nullptr;
        listener->OnMessage(command, argument);
    }
    // The snapshot ends with this call, so it must leave the chain first; nested posts have
    // already removed theirs.
    m_deliveries = delivery.outer;
}
