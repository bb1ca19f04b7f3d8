/*
 * Finds points by nearness instead of identity, walking the list in the order of adding, so when
 * several entries match, the oldest answers lookups, flag changes and removal alike.
 */
#include "session/PointFlagSet.h"

#include <cmath>

#include "platform/Debug.h"

VELKOR_REGISTER_SERVICE(PointFlagSet, CreateOnHeap<PointFlagSet>);

PointFlagSet* PointFlagSet::Instance() { return ServiceTable::Get<PointFlagSet>(ServiceId::PointFlagSet); }

// The strict test per axis makes a box and ignores w: (1, 0, 0) matches (1.05, 0.09, 0) but not
// (1.2, 0, 0).
bool PointFlagSet::Matches(const Vec4& a, const Vec4& b) {
    return std::fabs(a.x - b.x) < kMatchDistance && std::fabs(a.y - b.y) < kMatchDistance &&
           std::fabs(a.z - b.z) < kMatchDistance;
}

const PointFlagSet::Entry* PointFlagSet::Find(const Vec4& point) const {
    for (int16_t node = list_.First(); node != list_.kEnd; node = list_.Next(node))
        if (Matches(list_.At(node).point, point)) return &list_.At(node);
    return nullptr;
}

bool PointFlagSet::IsFlagged(const Vec4& point) const {
    const Entry* entry = Find(point);
    return entry != nullptr && entry->flag != 0;
}

void PointFlagSet::SetFlag(const Vec4& point, uint32_t flag) {
    if (const Entry* entry = Find(point)) entry->flag = flag;
}

// Duplicates are not looked for: a second entry at a known point stays hidden behind the first
// until that one is removed.
void PointFlagSet::Add(const Vec4& point, uint32_t flag) {
    if (!list_.Append(Entry{point, flag})) {
        overflow_ = 1;
        platform::DebugOutput("PointFlagSet: all 15 points in use, point not added\n");
    }
}

void PointFlagSet::Remove(const Vec4& point) {
    bool removed = false;
    list_.RemoveIf([&](const Entry& entry) {
        // RemoveIf visits every entry, so the removed flag is what limits this to the first match.
        if (removed || !Matches(entry.point, point)) return false;
        removed = true;
        return true;
    });
}
