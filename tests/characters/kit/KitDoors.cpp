/*
 * Answers door queries from a plain vector and logs every start request as text. A record's
 * address is the door's identity: queries hand it out, and starts and progress look it up again by
 * pointer. The door list must therefore not reallocate while a caller still holds a record.
 */
#include "characters/kit/KitDoors.h"

#include <cstdio>
#include <cstring>

#include "core/Factory.h"
#include "session/PointFlagSet.h"
#include "world/SectorDrawing.h"

namespace charkit {

KitDoors::KitDoors() {
    // Sixteen doors fit before push_back would reallocate and leave record pointers already handed
    // out dangling.
    doors.reserve(16);
    ServiceTable::Set(ServiceId::AnimatedObjectManager, this);
    locks = CreateService<PointFlagSet>(ServiceId::PointFlagSet);
}

KitDoors::~KitDoors() {
    ServiceTable::Destroy(ServiceId::PointFlagSet);
    ServiceTable::Clear(ServiceId::AnimatedObjectManager);
}

void KitDoors::Add(const Vec4& at, float open) {
    Door d;
    const float p[3] = {at.x, at.y, at.z};
    std::memcpy(d.record, p, sizeof p);
    d.open = open;
    doors.push_back(d);
}

void KitDoors::QueryInstances(const Vec4& centre, float radius, SectorQueryHit* out, int32_t* count,
                              int32_t capacity) {
    *count = 0;
    for (Door& d : doors) {
        float p[3];
        std::memcpy(p, d.record, sizeof p);
        const float dx = p[0] - centre.x, dy = p[1] - centre.y, dz = p[2] - centre.z;
        // Squared distances are compared, so a door exactly on the radius counts; once the output
        // is full, the remaining doors are passed over.
        if (dx * dx + dy * dy + dz * dz > radius * radius || *count >= capacity) continue;
        out[(*count)++] = SectorQueryHit{d.record, 1.0f};
    }
}

void KitDoors::StartRecord(const uint8_t* record, bool forward, bool negated, float speed, int32_t mode) {
    // Stays -1 in the log line when the record belongs to no door here.
    int index = -1;
    for (size_t i = 0; i < doors.size(); ++i)
        if (doors[i].record == record) index = int(i);
    char line[96];
    std::snprintf(line, sizeof line, "start %d %d %d %.2f %d", index, int(forward), int(negated), double(speed),
                  int(mode));
    starts.push_back(line);
}

float KitDoors::Progress(const uint8_t* record) {
    for (const Door& d : doors)
        if (d.record == record) return d.open;
    return 0.0f;
}

}  // namespace charkit
