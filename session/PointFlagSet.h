#pragma once
// A handful of world points with a flag each (ServiceTable slot 127): the mission's animated
// prop switches mark the point of a door or gate, and the on-foot door handling asks whether a
// point is flagged before it starts the animated object there. Created empty by the game mode,
// never saved. Main thread only.
#include <cstdint>

#include "core/Factory.h"
#include "core/Vec4.h"
#include "session/PooledList.h"

class PointFlagSet : public RootObject {
public:
    static constexpr int kCapacity = 15;
    // Points closer than this on each of x, y and z are the same point.
    static constexpr float kMatchDistance = 0.1f;

    static PointFlagSet* Instance();

    // True when a matching point exists and its flag is set.
    bool IsFlagged(const Vec4& point) const;
    // Sets the flag of the matching point, when there is one.
    void SetFlag(const Vec4& point, uint32_t flag);
    // Appends at the tail; when 15 are held, sets overflow and adds nothing.
    void Add(const Vec4& point, uint32_t flag);
    // Unlinks the first matching point; an unknown one changes nothing.
    void Remove(const Vec4& point);

    uint32_t Count() const { return list_.Count(); }
    bool Overflow() const { return overflow_ != 0; }

private:
    struct Entry {
        Vec4 point;
        mutable uint32_t flag;  // SetFlag changes it in place
    };
    static bool Matches(const Vec4& a, const Vec4& b);
    // The first matching entry, or null.
    const Entry* Find(const Vec4& point) const;

    PooledList<Entry, kCapacity> list_;
    uint32_t reserved_ = 0;
    uint8_t overflow_ = 0;
};
