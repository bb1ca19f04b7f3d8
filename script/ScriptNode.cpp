/*
 * Carries a script node from its start to regular updates and back. Start and Stop change the
 * running flag at once but only queue a notice; Flush turns notices into entries of the scheduling
 * list, and Tick updates the entries that are due. A started node therefore waits for a Flush and
 * then a Tick, while a stopped one is passed over even before its entry is gone. Node, queue and
 * list share the node's kept entry index, which has to follow each move of an entry. The update
 * and draw lists work apart from this and change directly, except for removals during a pass.
 */
#include "script/ScriptNode.h"

#include "core/ImplementationSwitch.h"
#include "core/MemoryPools.h"
#include "platform/Debug.h"
#include "session/MissionScriptFaces.h"

namespace {

// Either service may be absent; each caller here tests for null.
ScriptSignalQueue* SignalQueue() { return ServiceTable::Get<ScriptSignalQueue>(ServiceId::ScriptSignalQueue); }
ScriptUpdateLists* UpdateLists() { return ServiceTable::Get<ScriptUpdateLists>(ServiceId::ScriptUpdateLists); }

// The nodes of a run belong to the NodeTable; the scheduling list only points at them.
RootObject* CreateSchedulingList() { return new ScheduledUpdateList(128, false); }
// The capacity is a template argument because the registered creator takes none. These lists own
// their nodes and destroy those still listed.
template <uint32_t kCapacity>
RootObject* CreateList() {
    return new ScheduledUpdateList(kCapacity, true);
}
RootObject* CreateUpdateLists() { return new ScriptUpdateLists(); }
RootObject* CreateSignalQueue() { return new ScriptSignalQueue(); }

}  // namespace

VELKOR_REGISTER_OBJECT(ScheduledUpdateList64, &CreateList<64>);
VELKOR_REGISTER_OBJECT(ScheduledUpdateList8, &CreateList<8>);
VELKOR_REGISTER_OBJECT(ScheduledUpdateList32, &CreateList<32>);
VELKOR_REGISTER_OBJECT(ScheduledUpdateList128, &CreateList<128>);
VELKOR_REGISTER_SERVICE(ScriptService41, &CreateSchedulingList);
VELKOR_REGISTER_SERVICE(ScriptSignalQueue, &CreateSignalQueue);
VELKOR_REGISTER_SERVICE(ScriptUpdateLists, &CreateUpdateLists);

// ---- node ----

ScriptNode::ScriptNode(uint32_t drawMode) : drawMode_(drawMode) {
    // Start and Stop touch the draw list for mode 1 only, so a mode 2 node is drawn whether it
    // runs or not, until it is removed or destroyed.
    if (drawMode_ == 2)
        if (auto* lists = UpdateLists()) lists->AddDrawn(this);
}

ScriptNode::~ScriptNode() {
    // All three hold bare pointers. A notice left behind, for instance, would have the next Flush
    // write to a dead node.
    if (auto* lists = UpdateLists()) lists->Forget(this);
    if (auto* queue = SignalQueue()) queue->Forget(this);
    if (auto* list = NodeSchedulingList()) list->Forget(this);
}

void ScriptNode::Start() {
    if (running_) return;
    // Set only in mode 1, so the undo below touches the draw list only if this start did.
    auto* lists = drawMode_ == 1 ? UpdateLists() : nullptr;
    if (lists) lists->AddDrawn(this);
    // A refused notice leaves the node idle, so that a later start can still schedule it.
    if (auto* queue = SignalQueue(); queue && !queue->Post(ScriptSignalQueue::kStart, this)) {
        if (lists) lists->RemoveDrawn(this);
        return;
    }
    running_ = true;
}

void ScriptNode::Stop() {
    if (!running_) return;
    if (drawMode_ == 1)
        if (auto* lists = UpdateLists()) lists->RemoveDrawn(this);
    // If the full queue refuses the stop, the entry stays listed and Tick skips it while the node
    // is idle. A later start may then list the node a second time, the case duplicates_ covers.
    if (auto* queue = SignalQueue()) queue->Post(ScriptSignalQueue::kStop, this);
    running_ = false;
}

// ---- scheduled update list ----

ScheduledUpdateList::ScheduledUpdateList(uint32_t capacity, bool ownsObjects)
    : entries_(new Entry[capacity]()), capacity_(capacity), owns_(ownsObjects) {}

ScheduledUpdateList::~ScheduledUpdateList() {
    if (owns_) {
        // Each node's destructor looks for itself here; take it off first.
        while (count_ > 0) {
            ScriptNode* object = entries_[count_ - 1].object;
            entries_[--count_] = Entry{};
            DestroyPooled(object);
        }
    } else {
        // The nodes outlive this list, so their kept indices are reset before the array goes.
        EraseAll();
    }
    delete[] entries_;
    // The comparison keeps a list that has already been replaced in the table from clearing its
    // successor.
    if (!owns_ && ServiceTable::Get(ServiceId::ScriptService41) == this) ServiceTable::Clear(ServiceId::ScriptService41);
}

void ScheduledUpdateList::Remove(ScriptNode* object) {
    // The kept index is usable only in a list that does not own its nodes and has none listed
    // twice. It is still checked against the entry before use; a mismatch falls through to the
    // walk.
    if (!owns_ && !duplicates_ && object) {
        const uint32_t slot = object->scheduledSlot_;
        if (slot < count_ && entries_[slot].object == object) return RemoveAt(slot);
        if (slot == ScriptNode::kNotListed) return;
    }
    for (uint32_t i = 0; i < count_; ++i)
        if (entries_[i].object == object) return RemoveAt(i);
}

// The bound matters: on an empty list RemoveEntry's count_ - 1 would wrap. Removing index 1 from A
// B C D leaves A D C, so order is not kept.
void ScheduledUpdateList::RemoveAt(uint32_t index) {
    if (index < count_) RemoveEntry(index);
}

bool ScheduledUpdateList::Append(ScriptNode* object) {
    if (count_ >= capacity_) {
        platform::DebugPrintf("ScheduledUpdateList: full at %u entries, node refused\n", capacity_);
        return false;
    }
    // Must come before SetSlot, which overwrites the old index that shows the node is already
    // listed. The mark stays until the list is empty.
    if (!owns_ && object && object->scheduledSlot_ != ScriptNode::kNotListed) duplicates_ = true;
    SetSlot(object, count_);
    entries_[count_++] = Entry{0, 1, object};
    return true;
}

// With interval 3 the counter goes 1, 2, and on the third tick reaches 3 and calls Update; a
// return of 5 then makes the node due on the fifth tick after. A fresh entry has interval 1 and is
// due on the first tick.
void ScheduledUpdateList::Tick() {
    Entry* const entries = entries_;
    Entry* end = entries + count_;
    for (Entry* entry = entries; entry < end; ++entry) {
        // Wraps like the 32-bit counter it is: an interval of 0 or less is met again only after 2^32 ticks.
        const int32_t counter = static_cast<int32_t>(static_cast<uint32_t>(entry->counter) + 1u);
        if (counter != entry->interval) {
            entry->counter = counter;
            continue;
        }
        ScriptNode* const object = entry->object;
        if (!object || !object->IsRunning()) {
            // An idle node keeps its entry and interval and is looked at again a full interval
            // later.
            entry->counter = 0;
            continue;
        }
        entry->counter = counter;
        const int32_t next = object->Update();
        // The node's update may have removed entries; find its own again (an entry past the count
        // is zeroed, so it never names the node).
        end = entries + count_;
        if (entry->object == object) [[likely]] {
            entry->interval = next;
            entry->counter = 0;
        }
    }
}

// Draws every listed node without asking whether it is running.
void ScheduledUpdateList::DrawAll(RenderView* view) {
    for (uint32_t i = 0; i < count_; ++i)
        if (entries_[i].object) entries_[i].object->Draw(view);
}

void ScheduledUpdateList::Forget(ScriptNode* object) {
    if (!duplicates_) return Remove(object);
    // Walks backwards because RemoveAt fills the hole with the last entry, which this walk has
    // already checked. In X A X the last X goes first, then A moves into place 0.
    for (uint32_t i = count_; i-- > 0;)
        if (entries_[i].object == object) RemoveAt(i);
}

void ScheduledUpdateList::EraseAll() {
    for (uint32_t i = 0; i < count_; ++i) {
        SetSlot(entries_[i].object, ScriptNode::kNotListed);
        entries_[i] = Entry{};
    }
    count_ = 0;
    duplicates_ = false;
}

ScheduledUpdateList* NodeSchedulingList() {
    return ServiceTable::Get<ScheduledUpdateList>(ServiceId::ScriptService41);
}

// ---- signal queue ----

ScriptSignalQueue::ScriptSignalQueue() {
    // The old list has to go before the new one is set, or Destroy would take down the new one.
    ServiceTable::Destroy(ServiceId::ScriptService41);
    ServiceTable::Set(ServiceId::ScriptService41, ServiceFactory::Create(ServiceId::ScriptService41));
}

ScriptSignalQueue::~ScriptSignalQueue() {
    ServiceTable::Destroy(ServiceId::ScriptService41);
    if (ServiceTable::Get(ServiceId::ScriptSignalQueue) == this) ServiceTable::Clear(ServiceId::ScriptSignalQueue);
}

void ScriptSignalQueue::Flush() {
    ScheduledUpdateList* list = NodeSchedulingList();
    const Notice* notice = notices_;
    const Notice* const end = notices_ + count_;
    // Without a list the loop below never runs, and the notices are dropped.
    if (list == nullptr) notice = end;
    else if (!list->owns_ && !list->duplicates_) notice = FlushKept(list, notice, end);
    for (; notice < end; ++notice) {
        // Emptied by Forget when the node was destroyed.
        if (!notice->node) continue;
        if (notice->kind == kStart) {
            if (!list->Append(notice->node)) Unstart(list, notice->node);
        } else if (notice->kind == kStop) {
            list->Remove(notice->node);
        }
    }
    count_ = 0;
}

// The usual notices with the list's count held here: a start of an unlisted node, a stop of a node
// found at its kept entry, and a stop at once followed by a start of the same node, which moves
// the last entry into the node's place and gives the node a fresh last entry, as the two would
// one after the other. Any other notice goes through the list's own Append and Remove.
const ScriptSignalQueue::Notice* ScriptSignalQueue::FlushKept(ScheduledUpdateList* list, const Notice* notice,
                                                              const Notice* const end) {
    using Entry = ScheduledUpdateList::Entry;
    Entry* const entries = list->entries_;
    const uint32_t capacity = list->capacity_;
    // While this local count is in use list->count_ is stale; it is written back before the list's
    // own methods run and read again after them.
    uint32_t listed = list->count_;
    for (; notice < end; ++notice) {
        ScriptNode* const node = notice->node;
        const uint32_t kind = notice->kind;
        if (!node) continue;
        if (kind == kStop) {
            const uint32_t slot = node->scheduledSlot_;
            // kNotListed is the largest index and fails the first test, so a stop for an unlisted
            // node goes to Remove, which does nothing.
            if (slot < listed && entries[slot].object == node) {
                const uint32_t last = listed - 1;
                if (slot != last) {
                    // Field by field: the last entry was often just written, and one wide load over
                    // its separately stored fields would stall on store forwarding.
                    Entry& to = entries[slot];
                    const Entry& from = entries[last];
                    to.counter = from.counter;
                    to.interval = from.interval;
                    to.object = from.object;
                    if (to.object) to.object->scheduledSlot_ = slot;
                }
                // Stop and start of B in A B C gives A C B with the count still 3. It works on a
                // full list too, as the stop frees the place the start takes.
                if (notice + 1 < end && notice[1].node == node && notice[1].kind == kStart) {
                    node->scheduledSlot_ = last;
                    entries[last] = Entry{0, 1, node};
                    ++notice;
                    continue;
                }
                node->scheduledSlot_ = ScriptNode::kNotListed;
                // Tick relies on entries past the count being zero.
                entries[last] = Entry{};
                listed = last;
                continue;
            }
        } else if (kind == kStart) {
            // A node already listed, or a full list, goes to Append below, which marks the
            // duplicate or refuses.
            if (node->scheduledSlot_ == ScriptNode::kNotListed && listed < capacity) {
                node->scheduledSlot_ = listed;
                entries[listed] = Entry{0, 1, node};
                ++listed;
                continue;
            }
        } else {
            continue;
        }
        list->count_ = listed;
        if (kind == kStart) {
            if (!list->Append(node)) Unstart(list, node);
        } else {
            list->Remove(node);
        }
        listed = list->count_;
        // This notice is already applied. From here the kept indices no longer suffice, so Flush
        // takes the rest through the plain path.
        if (list->duplicates_) return notice + 1;
    }
    list->count_ = listed;
    return end;
}

void ScriptSignalQueue::Unstart(const ScheduledUpdateList* list, ScriptNode* node) {
    // A stop posted later in the same batch has already cleared the flag, so there is nothing to
    // undo.
    if (!node->running_) return;
    // With a node listed twice its kept index may be cleared while another entry still names it.
    if (!list->duplicates_ && node->scheduledSlot_ != ScriptNode::kNotListed) return;
    for (uint32_t i = 0; list->duplicates_ && i < list->count_; ++i)
        if (list->entries_[i].object == node) return;
    node->running_ = false;
    if (node->drawMode_ == 1)
        if (auto* lists = UpdateLists()) lists->RemoveDrawn(node);
}

bool ScriptSignalQueue::Refuse(uint32_t kind) {
    platform::DebugPrintf("ScriptSignalQueue: %u notices queued, notice %u refused\n", kCapacity, kind);
    return false;
}

void ScriptSignalQueue::Forget(ScriptNode* node) {
    // Emptied in place, so the other notices keep their order; the place still counts towards the
    // capacity until the next Flush.
    for (uint32_t i = 0; i < count_; ++i)
        if (notices_[i].node == node) notices_[i].node = nullptr;
}

// ---- update lists ----

bool ScriptUpdateLists::List::Append(ScriptNode* object, const char* what) {
    if (count >= kCapacity) {
        platform::DebugPrintf("ScriptUpdateLists: %s full at %u, object refused\n", what, kCapacity);
        return false;
    }
    items[count++] = object;
    return true;
}

void ScriptUpdateLists::List::RemoveFirst(ScriptNode* object) {
    // Shifts the rest down, unlike the scheduling list, so the order of updating and drawing is
    // kept.
    for (uint32_t i = 0; i < count; ++i) {
        if (items[i] != object) continue;
        for (uint32_t j = i + 1; j < count; ++j) items[j - 1] = items[j];
        items[--count] = nullptr;
        return;
    }
}

void ScriptUpdateLists::List::RemoveAll(ScriptNode* object) {
    // Packs the kept objects forward in order: A X B X becomes A B with two nulls behind, count 2.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (items[i] != object) items[kept++] = items[i];
    for (uint32_t i = kept; i < count; ++i) items[i] = nullptr;
    count = kept;
}

bool ScriptUpdateLists::ModeAllows(uint32_t mode) {
    // A mode above 2 is allowed in neither case.
    const bool live = ImplementationSwitch::Current(GetGlobalSwitchId()) == 0;
    return mode == 0 || (mode == 1 && live) || (mode == 2 && !live);
}

void ScriptUpdateLists::Reset() {
    updated_.count = 0;
    drawn_.count = 0;
}

void ScriptUpdateLists::UpdateAll() {
    updating_ = true;
    for (uint32_t i = 0; i < updated_.count; ++i) updated_.items[i]->Update();
    // Must be cleared before the removals below, or RemoveUpdated would append each one to the
    // very list being walked.
    updating_ = false;
    for (uint32_t i = 0; i < deferredUpdated_.count; ++i) RemoveUpdated(deferredUpdated_.items[i]);
    deferredUpdated_.count = 0;
}

void ScriptUpdateLists::DrawAll(RenderView* view) {
    // Separate from updating_, so a Draw that removes an object from the update list takes effect
    // at once.
    drawing_ = true;
    for (uint32_t i = 0; i < drawn_.count; ++i) drawn_.items[i]->Draw(view);
    drawing_ = false;
    for (uint32_t i = 0; i < deferredDrawn_.count; ++i) RemoveDrawn(deferredDrawn_.items[i]);
    deferredDrawn_.count = 0;
}

// Takes no notice of duplicates: an object added twice is updated twice per pass and needs two
// removals. The object must not be null, as the pass calls straight through it.
void ScriptUpdateLists::AddUpdated(ScriptNode* object) { updated_.Append(object, "update list"); }

void ScriptUpdateLists::AddDrawnIf(ScriptNode* object, uint32_t mode) {
    if (ModeAllows(mode)) AddDrawn(object);
}

void ScriptUpdateLists::AddDrawn(ScriptNode* object) { drawn_.Append(object, "draw list"); }

void ScriptUpdateLists::RemoveUpdated(ScriptNode* object) {
    // Removing at once would shift later objects down under the running index and make the pass
    // miss one. Until the pass ends, an object waiting here can still get its turn.
    if (updating_) deferredUpdated_.Append(object, "deferred update removals");
    else updated_.RemoveFirst(object);
}

void ScriptUpdateLists::RemoveDrawnIf(ScriptNode* object, uint32_t mode) {
    // The switch is read again here, so the removal takes effect only if the mode is allowed now,
    // whatever held at the add.
    if (ModeAllows(mode)) RemoveDrawn(object);
}

void ScriptUpdateLists::RemoveDrawn(ScriptNode* object) {
    if (drawing_) deferredDrawn_.Append(object, "deferred draw removals");
    else drawn_.RemoveFirst(object);
}

// An object whose removal is still deferred counts as listed.
bool ScriptUpdateLists::Lists(const ScriptNode* object) const {
    for (uint32_t i = 0; i < updated_.count; ++i)
        if (updated_.items[i] == object) return true;
    for (uint32_t i = 0; i < drawn_.count; ++i)
        if (drawn_.items[i] == object) return true;
    return false;
}

// Does not wait for the end of a pass, since the object is about to vanish. The deferred lists are
// cleared too, or a new object at the same address could be removed in its place.
void ScriptUpdateLists::Forget(ScriptNode* object) {
    updated_.RemoveAll(object);
    drawn_.RemoveAll(object);
    deferredUpdated_.RemoveAll(object);
    deferredDrawn_.RemoveAll(object);
}
