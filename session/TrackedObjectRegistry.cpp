/*
 * Hands out ids for tracked objects and answers queries by category, using a fixed block of nodes
 * so that tracking allocates nothing. A node sits either in the circular list around head_ or on
 * the free_ chain: Add moves it one way and Unlink the other. Vehicle changes arrive through
 * OnTrackedEvent, which uses the same Add and Remove as the direct calls. The id lookup and the
 * order of the category walks depend on the list staying sorted by ascending id.
 */
#include "session/TrackedObjectRegistry.h"

#include "cameras/CameraSubjects.h"
#include "core/Factory.h"
#include "platform/Debug.h"
#include "vehicles/VehicleEntityBase.h"

VELKOR_REGISTER_SERVICE(TrackedObjectRegistry, CreateOnHeap<TrackedObjectRegistry>);

namespace {

// Index of the highest set bit: the category of a flag.
uint32_t CategoryIndex(uint32_t flag) {
    // Flags 1, 2, 4 and 8 give 0, 1, 2 and 3. A flag of 0 also gives 0, and the final mask keeps
    // the result within the two bits an id has for it.
    uint32_t index = 0;
    while (flag > 1) {
        flag >>= 1;
        ++index;
    }
    return index & 3u;
}

// Keys are stored untyped and cast back later, so a pointer must first be exactly a TrackedPlayer*
// or a PositionedObject*. An object with several bases can have a different address for each, and
// a key made from another type would neither match nor cast back correctly.
const void* KeyOf(TrackedPlayer* player) { return player; }

const void* KeyOf(PositionedObject* object) { return object; }

}  // namespace

TrackedObjectRegistry::TrackedObjectRegistry() { Clear(); }

// Listeners are dropped without hearing of the entries that go. The sequence restarts too, so an
// id kept from before a Clear may name another object afterwards.
void TrackedObjectRegistry::Clear() {
    head_.prev = head_.next = &head_;
    free_ = nullptr;
    for (int32_t i = kCapacity - 1; i >= 0; --i) {
        nodes_[i].next = free_;
        free_ = &nodes_[i];
    }
    for (TrackedObjectListener*& listener : listeners_) listener = nullptr;
    listenerCount_ = 0;
    nextSequence_ = 0;
}

TrackedObjectRegistry::Node* TrackedObjectRegistry::FindKey(const void* key) {
    for (Node* n = head_.next; n != &head_; n = n->next) {
        if (n->entry.key == key) return n;
    }
    return nullptr;
}

TrackedObjectRegistry::Node* TrackedObjectRegistry::FindId(uint32_t id) const {
    for (Node* n = head_.next; n != &head_; n = n->next) {
        // Ids ascend along the list, so the first one not below the wanted id settles the search.
        if (n->entry.id >= id) return n->entry.id == id ? n : nullptr;
    }
    return nullptr;
}

const TrackedObjectRegistry::Entry* TrackedObjectRegistry::Add(uint32_t flag, const void* key) {
    // A key already in the list keeps its id and category, even when flag names another category.
    if (Node* existing = FindKey(key)) return &existing->entry;
    if (free_ == nullptr) {
        platform::DebugOutput("TrackedObjectRegistry: all 32 entries in use, object not tracked\n");
        return nullptr;
    }
    Node* node = free_;
    free_ = free_->next;
    ++nextSequence_;
    // The category fills the top two bits and the sequence the lower 30. If an AI vehicle is added
    // first it gets 0xC0000001; a player added next gets 0x00000002 and sorts ahead of it.
    node->entry.id = (nextSequence_ & 0x3FFFFFFFu) | (CategoryIndex(flag) << 30);
    node->entry.key = key;
    // The walk ends at the first id that is not smaller, or at head_. Inserting before head_
    // appends, so an empty list needs no case of its own.
    Node* after = head_.next;
    while (after != &head_ && after->entry.id < node->entry.id) after = after->next;
    node->next = after;
    node->prev = after->prev;
    after->prev->next = node;
    after->prev = node;
    return &node->entry;
}

void TrackedObjectRegistry::Unlink(Node* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    // From here next belongs to the free chain, so a loop must not step on from a node it has
    // unlinked.
    node->next = free_;
    node->prev = nullptr;
    free_ = node;
}

void TrackedObjectRegistry::Remove(uint32_t flag, const void* key) {
    (void)flag;
    Node* node = FindKey(key);
    if (node == nullptr) return;
    // The listeners are called after the unlinking, so one that looks this id up no longer finds
    // it.
    const uint32_t id = node->entry.id;
    Unlink(node);
    for (int32_t i = 0; i < listenerCount_; ++i) listeners_[i]->OnUntracked(id);
}

void TrackedObjectRegistry::AddCategory8(VehicleEntityBase* vehicle) {
    Add(kAiVehicle, vehicle != nullptr ? KeyOf(static_cast<PositionedObject*>(vehicle)) : nullptr);
}

void TrackedObjectRegistry::RemoveCategory8(VehicleEntityBase* vehicle) {
    Remove(kAiVehicle, vehicle != nullptr ? KeyOf(static_cast<PositionedObject*>(vehicle)) : nullptr);
}

void TrackedObjectRegistry::TrackPlayer(TrackedPlayer* player) {
    if (player == nullptr) return;
    Add(kPlayer, KeyOf(player));
    if (PositionedObject* vehicle = player->CurrentVehicle()) Add(kPlayerVehicle, KeyOf(vehicle));
    player->AddTrackListener(this);
}

void TrackedObjectRegistry::UntrackPlayer(TrackedPlayer* player) {
    if (player == nullptr) return;
    // The player's own entry, silently; an untracked player leaves the list alone.
    if (Node* node = FindKey(KeyOf(player))) Unlink(node);
    if (PositionedObject* vehicle = player->CurrentVehicle()) Remove(kPlayerVehicle, KeyOf(vehicle));
    player->RemoveTrackListener(this);
}

void TrackedObjectRegistry::OnTrackedEvent(int32_t event, int32_t ignored, TrackedPlayer* object) {
    (void)ignored;
    if (object == nullptr || (event != kEventLeftVehicle && event != kEventEnteredVehicle)) return;
    const Node* node = FindKey(KeyOf(object));
    // An object listed as a player puts its vehicle in category 2; any other object's vehicle goes
    // in category 8.
    const uint32_t category = (node != nullptr && CategoryFlag(node->entry.id) == kPlayer) ? kPlayerVehicle : kAiVehicle;
    // On a left event the object must still name the vehicle it is leaving, because Remove finds
    // the entry by that pointer.
    PositionedObject* vehicle = object->CurrentVehicle();
    if (event == kEventLeftVehicle)
        Remove(category, KeyOf(vehicle));
    else
        Add(category, KeyOf(vehicle));
}

int32_t TrackedObjectRegistry::CountInCategories(uint32_t mask) const {
    int32_t count = 0;
    for (const Node* n = head_.next; n != &head_; n = n->next) {
        // A mask may join several flags: 10 counts categories 2 and 8 together.
        if (CategoryFlag(n->entry.id) & mask) ++count;
    }
    return count;
}

uint32_t TrackedObjectRegistry::FirstInCategories(uint32_t mask) const {
    for (const Node* n = head_.next; n != &head_; n = n->next) {
        if (CategoryFlag(n->entry.id) & mask) return n->entry.id;
    }
    return 0;
}

uint32_t TrackedObjectRegistry::NextInCategories(uint32_t id, uint32_t mask) const {
    const Node* start = FindId(id);
    if (start == nullptr) return FirstInCategories(mask);
    // Goes once round the circle, stepping over head_. With one entry each in categories 1, 2 and
    // 8 and mask 10, the step from the last wraps past the player to the category 2 entry. When no
    // other entry matches, the given id comes back, whatever its own category.
    for (const Node* n = start->next; n != start; n = n->next) {
        if (n == &head_) continue;
        if (CategoryFlag(n->entry.id) & mask) return n->entry.id;
    }
    return id;
}

const void* TrackedObjectRegistry::FindObject(uint32_t id) const {
    const Node* node = FindId(id);
    return node != nullptr ? node->entry.key : nullptr;
}

bool TrackedObjectRegistry::FindSubject(uint32_t id, TrackedSubject* out) const {
    const Node* node = FindId(id);
    if (node == nullptr || node->entry.key == nullptr) return false;
    // Filled as a local copy, so *out stays unchanged whenever the answer is false.
    TrackedSubject s;
    s.flag = CategoryFlag(id);
    if (s.flag == kPlayer) {
        // Only TrackPlayer adds flag 1, with the player as key.
        auto* player = static_cast<TrackedPlayer*>(const_cast<void*>(node->entry.key));
        PositionedObject* seat = player->CurrentVehicle();
        s.control = player->CameraContext();
        FollowedCharacter* character = s.control ? s.control->GetCharacter() : nullptr;
        // The character is preferred to the vehicle as the object to follow. A player with neither
        // ends in the null check below.
        s.object = character ? static_cast<AiPositionedObject*>(character) : seat;
        s.vehicle = seat ? seat->GetVehicle() : nullptr;
        if (seat)
            seat->GetVelocity(&s.velocity);
        else
            player->GetCharacterVelocity(&s.velocity);
    } else {
        auto* object = static_cast<PositionedObject*>(const_cast<void*>(node->entry.key));
        s.object = object;
        s.vehicle = object->GetVehicle();
        object->GetVelocity(&s.velocity);
    }
    if (s.object == nullptr) return false;
    *out = s;
    return true;
}

bool TrackedObjectRegistry::AddListener(TrackedObjectListener* listener) {
    if (listenerCount_ >= kMaxListeners) {
        platform::DebugOutput("TrackedObjectRegistry: 4 listeners registered, listener refused\n");
        return false;
    }
    // Duplicates are not checked: a listener added twice is called twice and needs two removals.
    listeners_[listenerCount_++] = listener;
    return true;
}

void TrackedObjectRegistry::RemoveListener(TrackedObjectListener* listener) {
    for (int32_t i = 0; i < listenerCount_; ++i) {
        if (listeners_[i] != listener) continue;
        // Closing the gap keeps the calling order and leaves the first listenerCount_ slots
        // filled, as the loop in Remove expects.
        for (int32_t j = i + 1; j < listenerCount_; ++j) listeners_[j - 1] = listeners_[j];
        listeners_[--listenerCount_] = nullptr;
        return;
    }
}
