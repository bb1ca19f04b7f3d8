#pragma once
// The mission script's node base and the services that schedule nodes. A node is started and
// stopped by wires and by other code; Start and Stop only post notices to the ScriptSignalQueue
// (SF 46), whose Flush appends started nodes to the node scheduling list (SF 41, 128 entries) and
// removes stopped ones. The scheduling list ticks each listed node every `interval` ticks, the
// interval being what the node's Update returned. ScriptUpdateLists (SF 45) holds two plain
// lists, updated per tick and drawn per frame. The MissionRuntime drives all of it once per tick.
// Capacities are fixed: a full queue or list refuses with a debug line.
#include <cstdint>

#include "core/Factory.h"

class RenderView;
class PropertyReader;

// The memory pool small node classes take their blocks from; sized per mission run.
inline constexpr int kScriptNodePool = 14;

class ScriptNode : public RootObject {
public:
    // Draw mode 0: never drawn.
    ScriptNode() = default;
    // Draw mode 1 when drawnWhileRunning, else 0.
    explicit ScriptNode(bool drawnWhileRunning) : drawMode_(drawnWhileRunning ? 1u : 0u) {}
    // Draw mode 0, 1 or 2; mode 2 is on the draw list from here on.
    explicit ScriptNode(uint32_t drawMode);
    // Leaves every list and queue that still names it.
    ~ScriptNode() override;

    // Ticks until the next Update; the base asks for every tick.
    virtual int32_t Update() { return 1; }
    virtual void Draw(RenderView*) {}
    // Base: nothing when running; otherwise joins the draw list in mode 1, posts a start notice
    // and sets running.
    virtual void Start();
    // Base: nothing when idle; otherwise leaves the draw list in mode 1, posts a stop notice.
    virtual void Stop();
    // The running flag, for every node class: final, so that the scheduling pass reads the flag of
    // each due node at once rather than through a call.
    virtual bool IsRunning() const final { return running_; }
    virtual void LoadProperties(PropertyReader&) {}

    uint32_t DrawMode() const { return drawMode_; }

private:
    friend class ScheduledUpdateList;
    friend class ScriptSignalQueue;
    uint32_t drawMode_ = 0;
    bool running_ = false;
    // Entry index in the node scheduling list, kept by that list so that a stop notice finds
    // its entry at once; kNotListed when not listed there.
    static constexpr uint32_t kNotListed = UINT32_MAX;
    uint32_t scheduledSlot_ = kNotListed;
};

// "pFlags" bit 1 clear: one start for the whole mission (mode 1, then 2); set: any (mode 0).
struct StartOnceMode {
    uint32_t mode = 1;
    void SetFromFlags(uint32_t flags) { mode = (flags & 2u) ? 0u : 1u; }
    // Whether a start may go ahead; a start asked in mode 1 uses the one start up either way.
    bool Allow(bool running) {
        const bool allowed = !running && mode != 2;
        if (mode == 1) mode = 2;
        return allowed;
    }
};

// Counted, interval-driven list of nodes. Entries 0 .. Count()-1 are in use; removal moves the
// last entry into the freed place. An owning list destroys the nodes still listed when it goes.
class ScheduledUpdateList final : public RootObject {
public:
    struct Entry {
        int32_t counter;
        int32_t interval;
        ScriptNode* object;
    };

    // A list that does not own its nodes keeps each node's entry index in the node (the node
    // scheduling list); the owning ones (the NodeTable) leave it alone.
    ScheduledUpdateList(uint32_t capacity, bool ownsObjects);
    ~ScheduledUpdateList() override;
    ScheduledUpdateList(const ScheduledUpdateList&) = delete;
    ScheduledUpdateList& operator=(const ScheduledUpdateList&) = delete;

    virtual uint32_t Count() const { return count_; }
    virtual void Remove(ScriptNode* object);
    virtual void RemoveAt(uint32_t index);
    // {counter 0, interval 1, object} at the end; false (debug line) when full.
    virtual bool Append(ScriptNode* object);
    virtual ScriptNode* GetAt(uint32_t index) const { return index < count_ ? entries_[index].object : nullptr; }
    // Counts each entry up; at its interval a running node is updated and gives the next one.
    virtual void Tick();
    virtual void DrawAll(RenderView* view);

    // Empties the list without destroying anything.
    void EraseAll();
    // Removes every entry naming the object (a node being destroyed, listed more than once).
    void Forget(ScriptNode* object);
    uint32_t Capacity() const { return capacity_; }
    const Entry& EntryAt(uint32_t index) const { return entries_[index]; }

private:
    friend class ScriptSignalQueue;
    void SetSlot(ScriptNode* object, uint32_t slot) {
        if (!owns_ && object) object->scheduledSlot_ = slot;
    }
    void RemoveEntry(uint32_t index) {
        const uint32_t last = count_ - 1;
        SetSlot(entries_[index].object, ScriptNode::kNotListed);
        if (index != last) {
            Entry& to = entries_[index];
            const Entry& from = entries_[last];
            to.counter = from.counter;
            to.interval = from.interval;
            to.object = from.object;
            SetSlot(to.object, index);
        }
        entries_[last] = Entry{};
        count_ = last;
        if (count_ == 0) duplicates_ = false;
    }

    Entry* const entries_;
    uint32_t capacity_;
    uint32_t count_ = 0;
    bool owns_;
    // Some node was appended while already listed: removals walk the list for its first entry.
    bool duplicates_ = false;
};

// The start and stop notices posted between two flushes (64). Owns the node scheduling list,
// which it creates into SF 41 and destroys with itself.
class ScriptSignalQueue final : public RootObject {
public:
    static constexpr uint32_t kCapacity = 64;
    static constexpr uint32_t kStart = 0;
    static constexpr uint32_t kStop = 1;

    ScriptSignalQueue();
    ~ScriptSignalQueue() override;

    // Applies the notices in order: start appends to the scheduling list, stop removes; then the
    // queue is empty. Applying a notice never runs node code, so nothing posts meanwhile.
    virtual void Flush();
    // False (debug line) when the queue is full.
    virtual bool Post(uint32_t kind, ScriptNode* node) {
        if (count_ >= kCapacity) return Refuse(kind);
        notices_[count_++] = Notice{kind, node};
        return true;
    }

    uint32_t Count() const { return count_; }
    // Drops every notice naming the node (a node being destroyed).
    void Forget(ScriptNode* node);

private:
    struct Notice {
        uint32_t kind;
        ScriptNode* node;
    };
    static bool Refuse(uint32_t kind);
    // A start the full scheduling list refused leaves the node idle, as a refused notice does, so
    // that a later start can schedule it; a node still listed from before keeps running.
    static void Unstart(const ScheduledUpdateList* list, ScriptNode* node);
    // Applies notices from `from` on to a list that keeps entry indices in its nodes and has
    // every node listed at most once; returns the first notice it left for the plain path
    // (`to` when none).
    static const Notice* FlushKept(ScheduledUpdateList* list, const Notice* from, const Notice* to);
    Notice notices_[kCapacity] = {};
    uint32_t count_ = 0;
};

// The node scheduling list of the run (SF 41), or null.
ScheduledUpdateList* NodeSchedulingList();

// Two plain lists: objects updated once per tick (the mission entities register here) and
// objects drawn once per frame. Additions during a pass are visited in it; removals during a
// pass wait for its end. 32 entries each, 32 deferred removals each.
class ScriptUpdateLists : public RootObject {
public:
    static constexpr uint32_t kCapacity = 32;

    virtual void Reset();
    virtual void UpdateAll();
    virtual void DrawAll(RenderView* view);
    virtual void AddUpdated(ScriptNode* object);
    // Mode 0 always, 1 only in live play, 2 only in replay playback (play-mode switch not 0).
    virtual void AddDrawnIf(ScriptNode* object, uint32_t mode);
    virtual void AddDrawn(ScriptNode* object);
    virtual void RemoveUpdated(ScriptNode* object);
    virtual void RemoveDrawnIf(ScriptNode* object, uint32_t mode);
    virtual void RemoveDrawn(ScriptNode* object);

    uint32_t UpdatedCount() const { return updated_.count; }
    uint32_t DrawnCount() const { return drawn_.count; }
    ScriptNode* UpdatedAt(uint32_t i) const { return i < updated_.count ? updated_.items[i] : nullptr; }
    ScriptNode* DrawnAt(uint32_t i) const { return i < drawn_.count ? drawn_.items[i] : nullptr; }
    bool Lists(const ScriptNode* object) const;
    // Takes the object off both lists and their deferred removals at once (a node being destroyed).
    void Forget(ScriptNode* object);

private:
    struct List {
        ScriptNode* items[kCapacity] = {};
        uint32_t count = 0;
        bool Append(ScriptNode* object, const char* what);
        void RemoveFirst(ScriptNode* object);
        void RemoveAll(ScriptNode* object);
    };
    static bool ModeAllows(uint32_t mode);

    bool updating_ = false;
    bool drawing_ = false;
    List updated_;
    List drawn_;
    List deferredUpdated_;
    List deferredDrawn_;
};
