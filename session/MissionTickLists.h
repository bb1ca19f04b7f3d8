#pragma once
// Two lists of up to 32 listeners each that script nodes join for one call per game tick
// (tick list) and one per drawn frame (draw list), outside the node scheduling. A listener
// that needs both joins both and leaves both. New listeners go first. The lists do not own
// their listeners. ServiceFactory MissionTickLists (slot 125), made and destroyed by the
// MissionRuntime.
#include <cstdint>

#include "core/RootObject.h"

class RenderView;

class MissionTickListener {
public:
    virtual ~MissionTickListener() = default;
    virtual void OnTick() = 0;
};

class MissionDrawListener {
public:
    virtual ~MissionDrawListener() = default;
    virtual void OnDraw(RenderView* view) = 0;
};

class MissionTickLists : public RootObject {
public:
    static constexpr int kCapacity = 32;

    ~MissionTickLists() override;
    virtual void TickAll();
    virtual void DrawAll(RenderView* view);
    // Puts the listener at the head; a full list refuses (debug message).
    virtual void AddDraw(MissionDrawListener* listener);
    // Removes every entry holding the listener.
    virtual void RemoveDraw(MissionDrawListener* listener);
    virtual void AddTick(MissionTickListener* listener);
    virtual void RemoveTick(MissionTickListener* listener);

    int TickCount() const { return ticks_.count; }
    int DrawCount() const { return draws_.count; }

    // Listeners in call order. A pass runs each listener once: one added during the pass is
    // not called in it, one removed during the pass is not called after its removal.
    template <class Listener>
    struct List {
        Listener* entries[kCapacity] = {};
        int count = 0;
        int cursor = -1;  // the entry being called during a pass

        bool AddFirst(Listener* listener);
        void RemoveAll(Listener* listener);
        template <class Call>
        void Run(Call call);
    };

private:
    List<MissionTickListener> ticks_;
    List<MissionDrawListener> draws_;
};
