/*
 * Keeps two fixed-size listener lists and calls them in order, one list in TickAll and the other
 * in DrawAll. Both share one List template whose cursor marks the running entry, so listeners may
 * join or leave from inside their own call.
 */
#include "session/MissionTickLists.h"

#include "core/Factory.h"
#include "platform/Debug.h"

VELKOR_REGISTER_SERVICE(MissionTickLists, CreateOnHeap<MissionTickLists>);

template <class Listener>
bool MissionTickLists::List<Listener>::AddFirst(Listener* listener) {
    if (count == kCapacity) {
        platform::DebugOutput("MissionTickLists: list full, listener refused\n");
        return false;
    }
    for (int i = count; i > 0; --i) entries[i] = entries[i - 1];
    entries[0] = listener;
    ++count;
    // The shift moved the running entry up one place, so the cursor follows; otherwise Run would
    // call that listener again.
    if (cursor >= 0) ++cursor;
    return true;
}

template <class Listener>
void MissionTickLists::List<Listener>::RemoveAll(Listener* listener) {
    int kept = 0;
    const int cursorWas = cursor;
    for (int i = 0; i < count; ++i) {
        if (entries[i] == listener) {
            // With A, B, C and B removing itself at cursor 1, the cursor drops to 0 and Run's
            // increment lands on C, now at 1.
            if (cursorWas >= 0 && i <= cursorWas) --cursor;
            continue;
        }
        entries[kept++] = entries[i];
    }
    for (int i = kept; i < count; ++i) entries[i] = nullptr;
    count = kept;
}

template <class Listener>
template <class Call>
void MissionTickLists::List<Listener>::Run(Call call) {
    // A second pass would overwrite the cursor the outer one still needs.
    if (cursor >= 0) return;  // no nested pass
    for (cursor = 0; cursor < count; ++cursor) call(entries[cursor]);
    cursor = -1;
}

MissionTickLists::~MissionTickLists() {
    if (ServiceTable::Get(ServiceId::MissionTickLists) == this) ServiceTable::Clear(ServiceId::MissionTickLists);
}

void MissionTickLists::TickAll() {
    ticks_.Run([](MissionTickListener* listener) { listener->OnTick(); });
}

void MissionTickLists::DrawAll(RenderView* view) {
    draws_.Run([view](MissionDrawListener* listener) { listener->OnDraw(view); });
}

void MissionTickLists::AddDraw(MissionDrawListener* listener) {
    if (listener) draws_.AddFirst(listener);
}
void MissionTickLists::RemoveDraw(MissionDrawListener* listener) { draws_.RemoveAll(listener); }
void MissionTickLists::AddTick(MissionTickListener* listener) {
    if (listener) ticks_.AddFirst(listener);
}
void MissionTickLists::RemoveTick(MissionTickListener* listener) { ticks_.RemoveAll(listener); }
