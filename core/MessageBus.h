#pragma once
// Console-style text messages between subsystems: "command argument". Post delivers at once,
// on the caller's stack, to every subscribed listener in subscription order. Replies meant for
// the player are messages whose command is "message".
#include "core/RootObject.h"

// Receives every posted message; ignores the commands it does not know.
class MessageListener : public OneMethodInterface {
public:
    // command: the first word, lower-cased; argument: the rest after the separating blanks.
    virtual void OnMessage(const char* command, const char* argument) = 0;
};

// ServiceFactory MessageBus, ServiceTable slot MessageBus. Listeners are not owned.
class MessageBus : public RootObject {
public:
    static constexpr int kMaxListeners = 64;
    // Longest text carried; longer texts are cut to this length.
    static constexpr int kMaxTextLength = 263;

    ~MessageBus() override;
    virtual void Init();
    // Appends the listener (no duplicate check). A full bus refuses with a debug message.
    virtual bool Subscribe(MessageListener* listener);
    // Removes the first equal pointer, keeping the order of the others.
    virtual void Unsubscribe(MessageListener* listener);
    // Splits and delivers the text; the second argument is unused (callers pass 0).
    virtual void Post(const char* text, int unused = 0);

    int ListenerCount() const { return m_count; }

private:
    // One delivery in progress; nested posts stack them. Unsubscribing clears the pending
    // entries of every active delivery so that a removed listener is not called afterwards.
    struct Delivery {
        MessageListener* listeners[kMaxListeners];
        int count;
        Delivery* outer;
    };

    MessageListener* m_listeners[kMaxListeners] = {};
    int m_count = 0;
    Delivery* m_deliveries = nullptr;
};
