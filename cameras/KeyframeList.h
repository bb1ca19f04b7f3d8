#pragma once
// The film director's cut: 44-byte keyframes kept in the replay buffer's director section
// (count word, then records sorted by strictly rising start tick), so a saved replay carries its
// cut. KeyframeList (ServiceFactory KeyframeList) binds to that section, answers the keyframe
// active at a tick, inserts, replaces and removes, and tells its observers of every change.
// Normal play binds it empty (AttachEmpty) and seeds a chase keyframe at tick 0; the film
// director binds what a replay holds (Attach), which comes from players and is checked whole.
#include <cstddef>
#include <cstdint>

#include "core/RootObject.h"
#include "core/Vec4.h"
#include "input/ReplayBuffer.h"

KeyframeRecord KeyframeRecordType1(int32_t time, float speed, float blur, uint32_t target, float rotation,
                                   float spare);
// Heading and pitch of the back axis d: Atan2Approx(d.x, d.z), AcosApprox(d.y).
KeyframeRecord KeyframeRecordType3(int32_t time, float speed, float blur, const Vec4& eye, const Vec4& direction,
                                   float zoom);
KeyframeRecord KeyframeRecordType4(int32_t time, float speed, float blur, uint32_t target);
KeyframeRecord KeyframeRecordType6(int32_t time, float speed, float blur, uint32_t target, const Vec4& eye,
                                   float zoom);
KeyframeRecord KeyframeRecordType7(int32_t time, float speed, float blur, uint32_t target);
KeyframeRecord KeyframeRecordType8(int32_t time, float speed, float blur, uint32_t target);
KeyframeRecord KeyframeRecordCutMarker(int32_t time);

// Types 1, 3 and 6 compare their defining words; every other type never equals anything.
bool KeyframeEquals(const KeyframeRecord& a, const KeyframeRecord& b);
// The tracked categories a keyframe of the type may follow: 1, 8 -> 9; 4, 7 -> 10; 6 -> 13;
// else 8.
uint32_t CategoryMaskForType(uint32_t type);
// The tripod's back axis (sin h sin p, cos p, cos h sin p, 0).
Vec4 KeyframeDirection(const KeyframeRecord& k);
Vec4 KeyframeEye(const KeyframeRecord& k);

class KeyframeObserver {
public:
    virtual ~KeyframeObserver() = default;
    virtual void OnKeyframesChanged() = 0;
};

class KeyframeList : public RootObject {
public:
    static constexpr int32_t kMaxObservers = 8;
    static constexpr uint32_t kRecordBytes = sizeof(KeyframeRecord);

    // (size - 4) / 44, 0 below 48 bytes.
    static uint32_t CapacityFor(uint32_t sectionSize) { return KeyframeSectionCapacity(sectionSize); }

    // Binds the replay buffer's director section emptied; false (nothing bound) without one.
    bool AttachEmpty();
    // Binds it keeping its keyframes; a section that fails KeyframeSectionFault is refused
    // (false, with a debug message) and nothing is bound.
    bool Attach();
    // The same over any section (the two above use the replay buffer's); a refusal's line names
    // the section by source.
    bool BindEmpty(uint8_t* section, uint32_t size, const char* source);
    bool Bind(uint8_t* section, uint32_t size, const char* source);

    uint32_t Count() const;
    uint32_t Capacity() const { return capacity_; }
    bool IsFull() const { return Count() >= capacity_; }
    KeyframeRecord* Records() const;
    // Null past the count.
    KeyframeRecord* At(uint32_t index) const;
    // The last record whose time <= t; null when none (t before the first, or an empty list).
    KeyframeRecord* KeyframeAt(int32_t t) const;
    // The record's index (it must be one of the list's).
    uint32_t IndexOf(const KeyframeRecord* record) const;
    bool IsFirst(const KeyframeRecord* record) const { return record == Records(); }
    bool IsLast(const KeyframeRecord* record) const { return IndexOf(record) + 1 >= Count(); }

    // Replaces the record of the same time, else inserts in time order; a full list refuses an
    // insertion (false). Notifies on success.
    bool Put(const KeyframeRecord& keyframe);
    // Removes the record (one of the list's) and notifies once.
    void Remove(KeyframeRecord* record);
    // Drops every record (the count to 0) and notifies.
    void Clear();
    void NotifyObservers();
    // False when all 8 places are taken.
    bool AddObserver(KeyframeObserver* observer);
    void RemoveObserver(KeyframeObserver* observer);

private:
    void SetCount(uint32_t count);

    uint8_t* section_ = nullptr;
    uint32_t capacity_ = 0;
    KeyframeObserver* observers_[kMaxObservers] = {};
    int32_t observerCount_ = 0;
};
// The list in its slot, or null.
KeyframeList* GetKeyframeList();
