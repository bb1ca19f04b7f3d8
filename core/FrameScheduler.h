#pragma once
// The program's clock. Periodic clients (the 120 Hz game tick, the sound engine, the music
// stream) run once per elapsed period at each advance; the advance then tells every client how
// far it is into its next period and decides whether a frame is presented. The Application's
// frame loop advances it as often as it can; it never sleeps.
// ServiceFactory FrameScheduler (slot 12); the same create function is ObjectFactory 11.
#include "core/FramePresenter.h"
#include "core/MessageBus.h"
#include "core/RootObject.h"

#include <cstdint>

// A periodic client of the FrameScheduler.
class TimerClient : public TwoMethodInterface {
public:
    // Once per elapsed period.
    virtual void OnTimer() = 0;
    // Fraction of the next period already elapsed (normally 0 to 1), after every advance.
    virtual void SetInterpolation(float fraction) = 0;
};

// Counter readings and conversions; every conversion uses the frequency as a 32-bit float,
// read once for the whole process.
float CounterFrequency();
std::int64_t ReadCounter();

class FrameScheduler : public RootObject, public MessageListener {
public:
    static constexpr int kMaxTimers = 4;
    static constexpr int kDefaultMinFps = 10;
    static constexpr int kDefaultMaxFps = 1000;

    FrameScheduler();
    // Unsubscribes and forgets the presenter; the timers still registered are dropped.
    ~FrameScheduler() override;

    // Subscribes to the MessageBus, sets the time base to now and the default rates.
    virtual void Start();
    // What a due frame is presented through (the application's display); null only counts.
    void SetPresenter(FramePresenter* presenter) { m_presenter = presenter; }
    // Registers client at rate calls per second; its first due time lies two periods before
    // the last advance. A full list refuses (false) with a debug message.
    virtual bool AddTimer(TimerClient* client, float rate);
    // Safe inside the client's own OnTimer: a removed timer is not re-armed.
    virtual void RemoveTimer(TimerClient* client);
    // One advance: runs the due timers, sends the fractions and presents when it is time.
    virtual void Tick();
    // Runs every timer due at or before time (the fixed-step advance).
    virtual void RunDueUntil(std::int64_t time);
    // Moves now and every due time by time - now; the last present stays.
    virtual void Rebase(std::int64_t time);
    virtual void RebaseNow();
    virtual void SetMinFps(int fps);
    virtual void SetMaxFps(int fps);
    // "minfps" and "maxfps" console commands; replies are posted as "message ..." texts.
    void OnMessage(const char* command, const char* argument) override;

    int MinFps() const { return m_minFps; }
    int MaxFps() const { return m_maxFps; }
    std::int64_t Now() const { return m_now; }
    std::int64_t MaxFrameTime() const { return m_maxFrameTime; }
    std::int64_t MinFrameTime() const { return m_minFrameTime; }
    int AverageRuns() const { return m_averageRuns; }
    int TimerCount() const { return m_used; }
    bool IsStarted() const { return m_started; }
    // Frames presented since creation (for the run summary).
    std::int64_t PresentCount() const { return m_presentCount; }
    // OnTimer calls of client since it was added; 0 for a client not registered.
    std::int64_t RunCount(const TimerClient* client) const;
    // Due time and period of client's timer; false for a client not registered.
    bool TimerOf(const TimerClient* client, std::int64_t* due, std::int64_t* period) const;

private:
    // A timer and its list node in one: re-arming moves it between the list and the free list.
    struct Timer {
        Timer* prev;
        Timer* next;
        TimerClient* client;
        std::int64_t due;
        std::int64_t period;
        std::int64_t runs;
    };

    void Insert(Timer* timer);
    void Unlink(Timer* timer);
    void Release(Timer* timer);
    Timer* Find(const TimerClient* client) const;
    // Runs the due timers against time; answers the number of runs.
    int RunDue(std::int64_t time);
    void Present();

    FramePresenter* m_presenter = nullptr;
    Timer* m_current = nullptr;
    std::int64_t m_now = 0;
    std::int64_t m_lastPresent = 0;
    int m_averageRuns = 0;
    int m_runsSincePresent = 0;
    int m_minFps = kDefaultMinFps;
    int m_maxFps = kDefaultMaxFps;
    std::int64_t m_maxFrameTime = 0;
    std::int64_t m_minFrameTime = 0;
    Timer m_timers[kMaxTimers];
    Timer* m_free = nullptr;
    Timer* m_head = nullptr;  // earliest due
    Timer* m_tail = nullptr;  // latest due
    int m_used = 0;
    bool m_started = false;
    // Fixed-step mode: the simulated time, taken from now again after a variable advance.
    std::int64_t m_virtualTime = 0;
    bool m_resyncVirtualTime = true;
    std::int64_t m_presentCount = 0;
};
