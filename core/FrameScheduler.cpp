/*
 * Runs up to four periodic timers against the performance counter and decides when a frame is
 * presented. Each timer node sits in a fixed array and is linked either into a list sorted by due
 * time or into the free list. Tick reads the counter, RunDue calls the due clients and re-arms
 * them, and Tick then sends the fractions and presents if enough time and enough runs have passed.
 * When both rate limits are equal, Tick instead moves simulated time by one frame period per call.
 * Before Start, a Tick just presents.
 */
#include "core/FrameScheduler.h"

#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/WholeNumber.h"
#include "platform/Clock.h"
#include "platform/Debug.h"

#include <cstdio>
#include <cstring>

VELKOR_REGISTER_SERVICE(FrameScheduler, CreateOnHeap<FrameScheduler>);
VELKOR_REGISTER_OBJECT(FrameScheduler, CreateOnHeap<FrameScheduler>);

std::int64_t ReadCounter() { return platform::PerformanceCounter(); }

float CounterFrequency() {
    static const float frequency = static_cast<float>(platform::PerformanceFrequency());
    return frequency;
}

FrameScheduler::FrameScheduler() {
    for (int i = 0; i < kMaxTimers; ++i) {
        m_timers[i] = {};
        m_timers[i].next = i + 1 < kMaxTimers ? &m_timers[i + 1] : nullptr;
    }
    m_free = &m_timers[0];
}

FrameScheduler::~FrameScheduler() {
    if (m_started) {
        if (MessageBus* bus = ServiceTable::Get<MessageBus>(ServiceId::MessageBus)) bus->Unsubscribe(this);
    }
    m_presenter = nullptr;
}

void FrameScheduler::Start() {
    if (MessageBus* bus = ServiceTable::Get<MessageBus>(ServiceId::MessageBus)) bus->Subscribe(this);
    m_now = m_lastPresent = ReadCounter();
    float frequency = CounterFrequency();
    m_minFps = kDefaultMinFps;
    m_maxFrameTime = WholePartOr<std::int64_t>(frequency * 0.1, m_maxFrameTime);
    m_maxFps = kDefaultMaxFps;
    m_minFrameTime = WholePartOr<std::int64_t>(frequency * 0.001, m_minFrameTime);
    m_averageRuns = 0;
    m_runsSincePresent = 0;
    m_current = nullptr;
    m_started = true;
}

// After every timer due at or before it: equal due times keep their insertion order. The list
// holds at most four timers, so the walk from the latest end is as short as any search.
void FrameScheduler::Insert(Timer* timer) {
    Timer* after = m_tail;
    while (after && after->due > timer->due) after = after->prev;
    timer->prev = after;
    timer->next = after ? after->next : m_head;
    if (timer->next)
        timer->next->prev = timer;
    else
        m_tail = timer;
    if (after)
        after->next = timer;
    else
        m_head = timer;
}

void FrameScheduler::Unlink(Timer* timer) {
    if (timer->prev)
        timer->prev->next = timer->next;
    else
        m_head = timer->next;
    if (timer->next)
        timer->next->prev = timer->prev;
    else
        m_tail = timer->prev;
    timer->prev = timer->next = nullptr;
}

void FrameScheduler::Release(Timer* timer) {
    *timer = {};
    timer->next = m_free;
    m_free = timer;
}

FrameScheduler::Timer* FrameScheduler::Find(const TimerClient* client) const {
    for (Timer* t = m_tail; t; t = t->prev)
        if (t->client == client) return t;
    return nullptr;
}

bool FrameScheduler::AddTimer(TimerClient* client, float rate) {
    if (!m_free) {
        platform::DebugPrintf("FrameScheduler: %d timers in use, timer refused\n", kMaxTimers);
        return false;
    }
    Timer* timer = m_free;
    m_free = timer->next;
    float frequency = CounterFrequency();
    float interval = 1.0f / rate;
    *timer = {};
    timer->client = client;
    // RunDue leaves a timer only when its due time lies beyond the given time, so rate must be
    // positive and give a period of at least one count.
    timer->period = WholePartOr<std::int64_t>(frequency * interval, 0);
    // The early due time gives a new client calls to catch up on: with m_now 1000 and period 100
    // it is due at 800, 900 and 1000 by the next advance.
    timer->due = m_now - WholePartOr<std::int64_t>(frequency * interval * 2.0f, 0);
    Insert(timer);
    ++m_used;
    return true;
}

void FrameScheduler::RemoveTimer(TimerClient* client) {
    Timer* timer = Find(client);
    if (!timer) {
        platform::DebugOutput("FrameScheduler: RemoveTimer of a client that has no timer\n");
        return;
    }
    // Tells RunDue that the running timer is gone. Comparing nodes alone would not do: the client
    // may add itself again inside OnTimer and get the same node back from the free list.
    if (m_current == timer) m_current = nullptr;
    Unlink(timer);
    Release(timer);
    --m_used;
}

int FrameScheduler::RunDue(std::int64_t time) {
    int runs = 0;
    Timer* timer = m_head;
    while (timer && time - timer->due >= 0) {
        m_current = timer;
        ++timer->runs;
        ++runs;
        timer->client->OnTimer();
        if (m_current == timer) {
            // Counted from the old due time, not from now, so lateness does not add up: due 100
            // with period 50, run at 170, is called for 100 and 150 and is next due at 200.
            timer->due += timer->period;
            // A lone timer is still the head, so it keeps its place and m_current stays set. With
            // others present its new due time may lie behind theirs, so it is sorted in again.
            if (m_used > 1) {
                Unlink(timer);
                Insert(timer);
                m_current = nullptr;
            }
        }
        // Re-armed or removed: start again at the earliest; a lone timer is tested again.
        if (!m_current) timer = m_head;
    }
    m_current = nullptr;
    return runs;
}

void FrameScheduler::RunDueUntil(std::int64_t time) { RunDue(time); }

void FrameScheduler::Rebase(std::int64_t time) {
    // One shift for all keeps the order of the list and the fractions: going from 1000 to 1500
    // moves a due time of 1100 to 1600.
    std::int64_t shift = time - m_now;
    m_now = time;
    for (Timer* t = m_head; t; t = t->next) t->due += shift;
    // The fixed step runs the timers against its own time: it moves with them, or the skipped
    // time would stop every timer for as many fixed steps as it spans.
    m_virtualTime += shift;
}

void FrameScheduler::RebaseNow() { Rebase(ReadCounter()); }

void FrameScheduler::SetMinFps(int fps) {
    m_minFps = fps;
    m_maxFrameTime = WholePartOr<std::int64_t>(CounterFrequency() / static_cast<float>(fps), m_maxFrameTime);
}

void FrameScheduler::SetMaxFps(int fps) {
    m_maxFps = fps;
    m_minFrameTime = WholePartOr<std::int64_t>(CounterFrequency() / static_cast<float>(fps), m_minFrameTime);
}

void FrameScheduler::Present() {
    ++m_presentCount;
    if (m_presenter) m_presenter->PresentFrame();
}

void FrameScheduler::Tick() {
    m_now = ReadCounter();
    if (!m_started) {
        Present();
        return;
    }

    if (m_maxFps == m_minFps) {
        // Fixed step: simulated time moves by exactly one frame per advance.
        if (m_resyncVirtualTime) m_virtualTime = m_now;
        m_resyncVirtualTime = false;
        RunDue(m_virtualTime);
        Present();
        // With both limits at 60 this adds a sixtieth of a second per Tick, so a 120 Hz timer runs
        // about twice per frame however long the frame took.
        m_virtualTime += m_minFrameTime;
        return;
    }

    m_resyncVirtualTime = true;
    bool overran = false;
    int runs = 0;
    if (m_head) {
        runs = RunDue(m_now);
        m_runsSincePresent += runs;
        std::int64_t t = ReadCounter();
        if (t - m_now > m_maxFrameTime) {
            // Too slow to keep up: fall behind real time instead of catching up.
            Rebase(t);
            overran = true;
        }
        long double frequency = CounterFrequency();
        for (Timer* timer = m_tail; timer; timer = timer->prev) {
            // Due 1100, period 100 and m_now 1050 give 0.5; a timer that was due exactly now has
            // just been re-armed and gives 0.
            long double fraction = 1.0L - (static_cast<long double>(timer->due - m_now) / frequency) /
                                              (static_cast<long double>(timer->period) / frequency);
            timer->client->SetInterpolation(static_cast<float>(fraction));
        }
    }
    // Integer halving keeps the threshold low: from 0, ticks with 2 runs give 1 and stay at 1.
    // Ticks without runs bring 4 down to 2, 1 and 0, and then the time limit alone decides.
    m_averageRuns = (m_averageRuns + runs) / 2;
    // After an overrun at least one timer run must have happened since the last frame.
    if (overran && m_averageRuns == 0) m_averageRuns = 1;
    if (m_now - m_lastPresent > m_minFrameTime && m_runsSincePresent >= m_averageRuns) {
        Present();
        m_lastPresent = m_now;
        m_runsSincePresent = 0;
    }
}

std::int64_t FrameScheduler::RunCount(const TimerClient* client) const {
    const Timer* timer = Find(client);
    return timer ? timer->runs : 0;
}

bool FrameScheduler::TimerOf(const TimerClient* client, std::int64_t* due, std::int64_t* period) const {
    const Timer* timer = Find(client);
    if (!timer) return false;
    if (due) *due = timer->due;
    if (period) *period = timer->period;
    return true;
}

void FrameScheduler::OnMessage(const char* command, const char* argument) {
    bool isMin = std::strcmp(command, "minfps") == 0;
    bool isMax = std::strcmp(command, "maxfps") == 0;
    if (!isMin && !isMax) return;
    MessageBus* bus = ServiceTable::Get<MessageBus>(ServiceId::MessageBus);
    int value = 0;
    // Reads a leading number and ignores what follows, so 30abc counts as 30; an empty argument is
    // not readable.
    bool readable = std::sscanf(argument, "%d", &value) == 1;
    const char* reply = nullptr;
    if (isMin) {
        // Equal limits pass: with maxfps at 60, minfps 60 is accepted and turns on the fixed step
        // in Tick.
        if (!readable || value < 1 || value > 60)
            reply = "message syntax: minfps <1-60>";
        else if (value > m_maxFps)
            reply = "message minfps must be less than maxfps";
        else
            SetMinFps(value);
    } else {
        if (!readable || value < 1 || value > 1000)
            reply = "message syntax: maxfps <1-1000>";
        else if (value < m_minFps)
            reply = "message maxfps must be greater than minfps";
        else
            SetMaxFps(value);
    }
    if (reply && bus) bus->Post(reply);
}
