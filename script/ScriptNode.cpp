#include "script/ScriptNode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/ImplementationSwitch.h"
#include "core/MemoryPools.h"
#include "platform/Debug.h"
#include "session/MissionScriptFaces.h"

namespace {

ScriptSignalQueue* SignalQueue() { return ServiceTable::Get<ScriptSignalQueue>(ServiceId::ScriptSignalQueue); }
ScriptUpdateLists* UpdateLists() { return ServiceTable::Get<ScriptUpdateLists>(ServiceId::ScriptUpdateLists); }

// The nodes of a run belong to the NodeTable; the scheduling list only points at them.
RootObject* CreateSchedulingList() { return new ScheduledUpdateList(128, false); }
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
    if (drawMode_ == 2)
        if (auto* lists = UpdateLists()) lists->AddDrawn(this);
}

ScriptNode::~ScriptNode() {
    if (auto* lists = UpdateLists()) lists->Forget(this);
    if (auto* queue = SignalQueue()) queue->Forget(this);
    if (auto* list = NodeSchedulingList()) list->Forget(this);
}

void ScriptNode::Start() {
    if (running_) return;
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
    if (auto* queue = SignalQueue()) queue->Post(ScriptSignalQueue::kStop, this);
    running_ = false;
}

// ---- scheduled update list ----

// The due ticks are compared four at a time: room for a whole last group.
ScheduledUpdateList::ScheduledUpdateList(uint32_t capacity, bool ownsObjects)
    : due_(new uint32_t[(capacity + 3) / 4 * 4]()),
      interval_(new int32_t[capacity]()),
      objects_(new ScriptNode*[capacity]()),
      capacity_(capacity),
      owns_(ownsObjects) {}

ScheduledUpdateList::~ScheduledUpdateList() {
    if (owns_) {
        // Each node's destructor looks for itself here; take it off first.
        while (count_ > 0) {
            ScriptNode* object = objects_[count_ - 1];
            RemoveAt(count_ - 1);
            DestroyPooled(object);
        }
    } else {
        EraseAll();
    }
    delete[] due_;
    delete[] interval_;
    delete[] objects_;
    if (!owns_ && ServiceTable::Get(ServiceId::ScriptService41) == this) ServiceTable::Clear(ServiceId::ScriptService41);
}

ScheduledUpdateList::Entry ScheduledUpdateList::EntryAt(uint32_t index) const {
    // An entry the pass in progress has not reached yet is still one tick behind.
    const uint32_t counted = scan_ == kNoPass || Counted(index) ? now_ : now_ - 1u;
    const int32_t interval = interval_[index];
    return Entry{static_cast<int32_t>(static_cast<uint32_t>(interval) - (due_[index] - counted)), interval,
                 objects_[index]};
}

void ScheduledUpdateList::Remove(ScriptNode* object) {
    if (!owns_ && !duplicates_ && object) {
        const uint32_t slot = object->scheduledSlot_;
        if (slot < count_ && objects_[slot] == object) return RemoveAt(slot);
        if (slot == ScriptNode::kNotListed) return;
    }
    for (uint32_t i = 0; i < count_; ++i)
        if (objects_[i] == object) return RemoveAt(i);
}

void ScheduledUpdateList::RemoveAt(uint32_t index) {
    if (index >= count_) return;
    const uint32_t last = count_ - 1;
    changed_ = true;
    SetSlot(objects_[index], ScriptNode::kNotListed);
    if (index != last) {
        // Moved from the part of the pass still to come into the part already counted: it
        // misses this tick's count.
        due_[index] = due_[last] + (Counted(index) && !Counted(last) ? 1u : 0u);
        interval_[index] = interval_[last];
        objects_[index] = objects_[last];
        SetSlot(objects_[index], index);
    }
    objects_[last] = nullptr;
    count_ = last;
    if (count_ == 0) duplicates_ = false;
}

bool ScheduledUpdateList::Append(ScriptNode* object) {
    if (count_ >= capacity_) {
        platform::DebugPrintf("ScheduledUpdateList: full at %u entries, node refused\n", capacity_);
        return false;
    }
    if (!owns_ && object && object->scheduledSlot_ != ScriptNode::kNotListed) duplicates_ = true;
    const uint32_t index = count_++;
    changed_ = true;
    SetSlot(object, index);
    // Counter 0, interval 1: due next tick, or in this one when a pass in progress still counts it.
    due_[index] = scan_ != kNoPass && !Counted(index) ? now_ : now_ + 1u;
    interval_[index] = 1;
    objects_[index] = object;
    return true;
}

uint64_t ScheduledUpdateList::DueMask(uint32_t first, uint32_t tick) const {
    if (first >= count_) return 0;
    const uint32_t n = count_ - first < 64 ? count_ - first : 64;
    uint64_t mask = 0;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi32(static_cast<int32_t>(tick));
    for (uint32_t k = 0; k < n; k += 4) {
        const __m128i due = _mm_loadu_si128(reinterpret_cast<const __m128i*>(due_ + first + k));
        const int lanes = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(due, wanted)));
        mask |= static_cast<uint64_t>(static_cast<uint32_t>(lanes)) << k;
    }
    if (n < 64) mask &= (1ull << n) - 1u;
#else
    for (uint32_t k = 0; k < n; ++k) mask |= static_cast<uint64_t>(due_[first + k] == tick) << k;
#endif
    return mask;
}

void ScheduledUpdateList::Tick() {
    const uint32_t outerScan = scan_;
    const uint32_t tick = ++now_;
    for (uint32_t first = 0; first < count_; first += 64) {
        uint64_t bits = DueMask(first, tick);
        while (bits != 0) {
            const uint32_t index = first + static_cast<uint32_t>(__builtin_ctzll(bits));
            bits &= bits - 1u;
            ScriptNode* object = objects_[index];
            int32_t interval = interval_[index];
            if (object && object->IsRunning()) {
                changed_ = false;
                scan_ = index;
                interval = object->Update();
                if (changed_) {
                    // The node's update moved, removed or added entries; only its own is reset.
                    const uint32_t done = index - first + 1;
                    bits = done == 64 ? 0 : DueMask(first, tick) & (~0ull << done);
                    if (index >= count_ || objects_[index] != object) continue;
                }
            }
            interval_[index] = interval;
            due_[index] = tick + static_cast<uint32_t>(interval);
        }
    }
    scan_ = outerScan;
}

void ScheduledUpdateList::DrawAll(RenderView* view) {
    for (uint32_t i = 0; i < count_; ++i)
        if (objects_[i]) objects_[i]->Draw(view);
}

void ScheduledUpdateList::Forget(ScriptNode* object) {
    if (!duplicates_) return Remove(object);
    for (uint32_t i = count_; i-- > 0;)
        if (objects_[i] == object) RemoveAt(i);
}

void ScheduledUpdateList::EraseAll() {
    for (uint32_t i = 0; i < count_; ++i) {
        SetSlot(objects_[i], ScriptNode::kNotListed);
        objects_[i] = nullptr;
    }
    count_ = 0;
    changed_ = true;
    duplicates_ = false;
}

ScheduledUpdateList* NodeSchedulingList() {
    return ServiceTable::Get<ScheduledUpdateList>(ServiceId::ScriptService41);
}

// ---- signal queue ----

ScriptSignalQueue::ScriptSignalQueue() {
    ServiceTable::Destroy(ServiceId::ScriptService41);
    ServiceTable::Set(ServiceId::ScriptService41, ServiceFactory::Create(ServiceId::ScriptService41));
}

ScriptSignalQueue::~ScriptSignalQueue() {
    ServiceTable::Destroy(ServiceId::ScriptService41);
    if (ServiceTable::Get(ServiceId::ScriptSignalQueue) == this) ServiceTable::Clear(ServiceId::ScriptSignalQueue);
}

void ScriptSignalQueue::Flush() {
    ScheduledUpdateList* list = NodeSchedulingList();
    for (uint32_t i = 0; i < count_; ++i) {
        // Field by field: the notices were often just posted, and one wide load over their
        // separately stored fields would stall on store forwarding.
        const uint32_t kind = notices_[i].kind;
        ScriptNode* node = notices_[i].node;
        if (!list || !node) continue;
        if (kind == kStart) list->Append(node);
        else if (kind == kStop) list->Remove(node);
    }
    count_ = 0;
}

bool ScriptSignalQueue::Refuse(uint32_t kind) {
    platform::DebugPrintf("ScriptSignalQueue: %u notices queued, notice %u refused\n", kCapacity, kind);
    return false;
}

void ScriptSignalQueue::Forget(ScriptNode* node) {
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
    for (uint32_t i = 0; i < count; ++i) {
        if (items[i] != object) continue;
        for (uint32_t j = i + 1; j < count; ++j) items[j - 1] = items[j];
        items[--count] = nullptr;
        return;
    }
}

void ScriptUpdateLists::List::RemoveAll(ScriptNode* object) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (items[i] != object) items[kept++] = items[i];
    for (uint32_t i = kept; i < count; ++i) items[i] = nullptr;
    count = kept;
}

bool ScriptUpdateLists::ModeAllows(uint32_t mode) {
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
    updating_ = false;
    for (uint32_t i = 0; i < deferredUpdated_.count; ++i) RemoveUpdated(deferredUpdated_.items[i]);
    deferredUpdated_.count = 0;
}

void ScriptUpdateLists::DrawAll(RenderView* view) {
    drawing_ = true;
    for (uint32_t i = 0; i < drawn_.count; ++i) drawn_.items[i]->Draw(view);
    drawing_ = false;
    for (uint32_t i = 0; i < deferredDrawn_.count; ++i) RemoveDrawn(deferredDrawn_.items[i]);
    deferredDrawn_.count = 0;
}

void ScriptUpdateLists::AddUpdated(ScriptNode* object) { updated_.Append(object, "update list"); }

void ScriptUpdateLists::AddDrawnIf(ScriptNode* object, uint32_t mode) {
    if (ModeAllows(mode)) AddDrawn(object);
}

void ScriptUpdateLists::AddDrawn(ScriptNode* object) { drawn_.Append(object, "draw list"); }

void ScriptUpdateLists::RemoveUpdated(ScriptNode* object) {
    if (updating_) deferredUpdated_.Append(object, "deferred update removals");
    else updated_.RemoveFirst(object);
}

void ScriptUpdateLists::RemoveDrawnIf(ScriptNode* object, uint32_t mode) {
    if (ModeAllows(mode)) RemoveDrawn(object);
}

void ScriptUpdateLists::RemoveDrawn(ScriptNode* object) {
    if (drawing_) deferredDrawn_.Append(object, "deferred draw removals");
    else drawn_.RemoveFirst(object);
}

bool ScriptUpdateLists::Lists(const ScriptNode* object) const {
    for (uint32_t i = 0; i < updated_.count; ++i)
        if (updated_.items[i] == object) return true;
    for (uint32_t i = 0; i < drawn_.count; ++i)
        if (drawn_.items[i] == object) return true;
    return false;
}

void ScriptUpdateLists::Forget(ScriptNode* object) {
    updated_.RemoveAll(object);
    drawn_.RemoveAll(object);
    deferredUpdated_.RemoveAll(object);
    deferredDrawn_.RemoveAll(object);
}
