/*
 * Builds keyframe records of several camera types and edits a time-sorted array of them in place,
 * inside a byte section that the list points into but never allocates. One of the bind calls has
 * to succeed before the edits have any room; until then the count reads as 0 and insertions are
 * refused. The count lives in the section's first word and is read afresh on each query, so
 * section and list cannot disagree. Put, Remove and Clear change the bytes first and then call the
 * observers, which therefore see the finished state.
 */
#include "cameras/KeyframeList.h"

#include <cstring>

#include "core/Factory.h"
#include "core/ScalarMath.h"
#include "input/ReplayBuffer.h"
#include "platform/Debug.h"

VELKOR_REGISTER_SERVICE(KeyframeList, CreateOnHeap<KeyframeList>);

KeyframeList* GetKeyframeList() { return ServiceTable::Get<KeyframeList>(ServiceId::KeyframeList); }

namespace {

constexpr const char* kNoReplay = "no replay buffer";

const char* Named(const char* source) { return source && source[0] ? source : "an unnamed section"; }

// The value initialisation zeroes the shot words, so those a type does not fill hold 0 rather than
// stack leftovers when the record is copied into the section.
KeyframeRecord Blank(uint32_t type, int32_t time, float speed, float blur, uint32_t target) {
    KeyframeRecord k{};
    k.type = type;
    k.time = time;
    k.speed = speed;
    k.motionBlur = blur;
    k.target = target;
    return k;
}

}  // namespace

KeyframeRecord KeyframeRecordType1(int32_t time, float speed, float blur, uint32_t target, float rotation,
                                   float spare) {
    KeyframeRecord k = Blank(kKeyframeChase, time, speed, blur, target);
    k.shot[kChaseRotation] = rotation;
    k.shot[kChaseSpare] = spare;
    return k;
}

// Stores the direction as two angles, which drops its length, so it should be a unit vector for
// the pitch to be right. For (0, 0, 1) the heading is about 0 and the pitch about pi/2, and
// KeyframeDirection turns these back into (0, 0, 1) within the error of the approximations.
KeyframeRecord KeyframeRecordType3(int32_t time, float speed, float blur, const Vec4& eye, const Vec4& direction,
                                   float zoom) {
    KeyframeRecord k = Blank(kKeyframeTripod, time, speed, blur, kNoTarget);
    k.shot[0] = eye.x;
    k.shot[1] = eye.y;
    k.shot[2] = eye.z;
    k.shot[kTripodHeading] = Atan2Approx(direction.x, direction.z);
    k.shot[kTripodPitch] = AcosApprox(direction.y);
    k.shot[kTripodZoom] = zoom;
    return k;
}

KeyframeRecord KeyframeRecordType4(int32_t time, float speed, float blur, uint32_t target) {
    return Blank(kKeyframeRear, time, speed, blur, target);
}

KeyframeRecord KeyframeRecordType6(int32_t time, float speed, float blur, uint32_t target, const Vec4& eye,
                                   float zoom) {
    KeyframeRecord k = Blank(kKeyframeLockedTripod, time, speed, blur, target);
    k.shot[0] = eye.x;
    k.shot[1] = eye.y;
    k.shot[2] = eye.z;
    k.shot[kLockedZoom] = zoom;
    return k;
}

KeyframeRecord KeyframeRecordType7(int32_t time, float speed, float blur, uint32_t target) {
    return Blank(kKeyframeWheel, time, speed, blur, target);
}

KeyframeRecord KeyframeRecordType8(int32_t time, float speed, float blur, uint32_t target) {
    return Blank(kKeyframeInCar, time, speed, blur, target);
}

// A marker carries no shot: speed and blur are -1 and there is no target.
KeyframeRecord KeyframeRecordCutMarker(int32_t time) {
    return Blank(kKeyframeCutMarker, time, -1.0f, -1.0f, kNoTarget);
}

// Time is left out of the comparison, so two keyframes at different ticks can be equal. Floats are
// compared exactly, without a tolerance.
bool KeyframeEquals(const KeyframeRecord& a, const KeyframeRecord& b) {
    if (a.type != b.type || a.speed != b.speed || a.motionBlur != b.motionBlur || a.target != b.target) return false;
    int words = 0;
    switch (a.type) {
    case kKeyframeChase:
        words = 2;
        break;
    case kKeyframeTripod:
        words = 6;
        break;
    case kKeyframeLockedTripod:
        // Compares just the words KeyframeRecordType6 fills, so a difference elsewhere in the shot
        // does not count.
        return a.shot[0] == b.shot[0] && a.shot[1] == b.shot[1] && a.shot[2] == b.shot[2] &&
               a.shot[kLockedZoom] == b.shot[kLockedZoom];
    default:
        // Types without a case here are unequal even to an identical copy of themselves, so a
        // caller cannot use this to find such a record again.
        return false;
    }
    for (int i = 0; i < words; ++i)
        if (a.shot[i] != b.shot[i]) return false;
    return true;
}

// The results are bit masks that all contain 8: 9 is 8 + 1, 10 is 8 + 2 and 13 is 8 + 4 + 1.
uint32_t CategoryMaskForType(uint32_t type) {
    switch (type) {
    case kKeyframeChase:
    case kKeyframeInCar:
        return 9;
    case kKeyframeRear:
    case kKeyframeWheel:
        return 10;
    case kKeyframeLockedTripod:
        return 13;
    default:
        return 8;
    }
}

// Inverse of the angle step in KeyframeRecordType3, and meaningful just for records that hold a
// heading and pitch. The result has unit length up to the approximation error, and w is 0 because
// it is a direction.
Vec4 KeyframeDirection(const KeyframeRecord& k) {
    const float h = k.shot[kTripodHeading], p = k.shot[kTripodPitch];
    return Vec4(SinApprox(h) * SinApprox(p), CosApprox(p), CosApprox(h) * SinApprox(p), 0.0f);
}

// Valid for the two tripod types, whose first three shot words are the eye; a chase keyframe keeps
// other values in its shot. w is 1 because this is a point.
Vec4 KeyframeEye(const KeyframeRecord& k) { return Vec4(k.shot[0], k.shot[1], k.shot[2], 1.0f); }

// With no replay buffer the section stays null and the size 0, so BindEmpty takes its refusal path
// and logs kNoReplay as the source.
bool KeyframeList::AttachEmpty() {
    auto* replay = ServiceTable::Get<ReplayBuffer>(ServiceId::ReplayBuffer);
    uint32_t size = 0;
    uint8_t* section = replay ? replay->GetDirectorSection(&size) : nullptr;
    return BindEmpty(section, size, replay ? replay->Source() : kNoReplay);
}

bool KeyframeList::Attach() {
    auto* replay = ServiceTable::Get<ReplayBuffer>(ServiceId::ReplayBuffer);
    uint32_t size = 0;
    uint8_t* section = replay ? replay->GetDirectorSection(&size) : nullptr;
    return Bind(section, size, replay ? replay->Source() : kNoReplay);
}

// Drops the old binding first, so a refusal leaves the list unbound instead of still writing to
// the previous section. On success just the count word is reset; old record bytes stay behind it
// until overwritten. Observers are not told.
bool KeyframeList::BindEmpty(uint8_t* section, uint32_t size, const char* source) {
    section_ = nullptr;
    capacity_ = 0;
    if (section == nullptr || CapacityFor(size) == 0) {
        platform::DebugPrintf("KeyframeList: %s: no room for keyframes in the director section\n", Named(source));
        return false;
    }
    section_ = section;
    capacity_ = CapacityFor(size);
    SetCount(0);
    return true;
}

bool KeyframeList::Bind(uint8_t* section, uint32_t size, const char* source) {
    section_ = nullptr;
    capacity_ = 0;
    // The check has to precede the binding, because afterwards Count() and the lookups take the
    // section's count word as it stands and index records by it.
    if (const char* fault = KeyframeSectionFault(section, size)) {
        platform::DebugPrintf("KeyframeList: %s: director section refused: %s\n", Named(source), fault);
        return false;
    }
    section_ = section;
    capacity_ = CapacityFor(size);
    return true;
}

uint32_t KeyframeList::Count() const {
    if (section_ == nullptr) return 0;
    uint32_t count;
    // Copied with memcpy because the section is a plain byte pointer, which avoids reading it
    // through a pointer of another type.
    std::memcpy(&count, section_, sizeof count);
    return count;
}

void KeyframeList::SetCount(uint32_t count) {
    if (section_) std::memcpy(section_, &count, sizeof count);
}

KeyframeRecord* KeyframeList::Records() const {
    // The section starts 16-aligned in the replay buffer, so records are 4-aligned.
    return section_ ? reinterpret_cast<KeyframeRecord*>(section_ + 4) : nullptr;
}

// The pointer aims into the section itself. A later Put or Remove may shift the records, after
// which it can address a different keyframe.
KeyframeRecord* KeyframeList::At(uint32_t index) const { return index < Count() ? Records() + index : nullptr; }

// Scans from the end, so the first match is the latest start. With times 0, 100 and 250, t = 180
// gives the record at 100 and t = -1 gives null. Counting i down to 1 and reading i - 1 keeps the
// unsigned index from wrapping on an empty list.
KeyframeRecord* KeyframeList::KeyframeAt(int32_t t) const {
    KeyframeRecord* records = Records();
    for (uint32_t i = Count(); i > 0; --i)
        if (records[i - 1].time <= t) return &records[i - 1];
    return nullptr;
}

uint32_t KeyframeList::IndexOf(const KeyframeRecord* record) const {
    return static_cast<uint32_t>(record - Records());
}

// Binary search for the first record whose time is not below the new one. With times 0, 100, 250
// and a new 180, mid 1 moves low to 2, then mid 2 moves high to 2, so the record goes to index 2
// and one record shifts up.
bool KeyframeList::Put(const KeyframeRecord& keyframe) {
    KeyframeRecord* records = Records();
    const uint32_t count = Count();
    uint32_t low = 0, high = count;
    while (low < high) {
        const uint32_t mid = (low + high) / 2;
        if (records[mid].time < keyframe.time)
            low = mid + 1;
        else
            high = mid;
    }
    // An equal time overwrites in place, which keeps times strictly rising and also works when the
    // list is full.
    if (low < count && records[low].time == keyframe.time) {
        records[low] = keyframe;
    } else {
        // An unbound list ends here too: its count and capacity are both 0, so the null record
        // pointer is never written through.
        if (count >= capacity_) {
            platform::DebugOutput("KeyframeList: list full, keyframe not added\n");
            return false;
        }
        // The ranges overlap, hence memmove, and the shift must come before the write or the
        // record at low would be lost.
        std::memmove(records + low + 1, records + low, (count - low) * sizeof(KeyframeRecord));
        records[low] = keyframe;
        SetCount(count + 1);
    }
    NotifyObservers();
    return true;
}

// A record outside the current count is ignored without notifying. Removing index 1 of 3 moves 3 -
// 1 - 1 = 1 record down, after which the caller's pointer addresses the record that followed.
void KeyframeList::Remove(KeyframeRecord* record) {
    const uint32_t count = Count();
    const uint32_t index = IndexOf(record);
    if (index >= count) return;
    std::memmove(record, record + 1, (count - index - 1) * sizeof(KeyframeRecord));
    SetCount(count - 1);
    NotifyObservers();
}

// Notifies even if the list was already empty or is unbound.
void KeyframeList::Clear() {
    SetCount(0);
    NotifyObservers();
}

// Calls run synchronously in the order the observers were added, before the edit returns to its
// caller.
void KeyframeList::NotifyObservers() {
    for (int32_t i = 0; i < observerCount_; ++i) observers_[i]->OnKeyframesChanged();
}

// Stores the bare pointer without taking ownership or looking for duplicates: an observer added
// twice is called twice per change and needs two removals.
bool KeyframeList::AddObserver(KeyframeObserver* observer) {
    if (observerCount_ >= kMaxObservers) {
        platform::DebugOutput("KeyframeList: observer table full\n");
        return false;
    }
    observers_[observerCount_++] = observer;
    return true;
}

// Removes the first match and closes the gap, so the others keep their order and the used slots
// stay contiguous for NotifyObservers. An unknown observer changes nothing.
void KeyframeList::RemoveObserver(KeyframeObserver* observer) {
    for (int32_t i = 0; i < observerCount_; ++i) {
        if (observers_[i] != observer) continue;
        for (int32_t j = i + 1; j < observerCount_; ++j) observers_[j - 1] = observers_[j];
        observers_[--observerCount_] = nullptr;
        return;
    }
}
