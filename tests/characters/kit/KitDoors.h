#pragma once
// Doors for the door shove: the AnimatedObjectManager slot's stand-in for its lifetime. Each door
// is a 32-byte instance record whose first three floats are its position; queries answer the
// doors within the radius (up to the capacity), Progress the door's set open amount, and every
// StartRecord is logged. The session's PointFlagSet (the mission's door locks) is made into its
// slot with the stand-in and destroyed with it.
#include <cstdint>
#include <string>
#include <vector>

#include "world/AnimatedObjectManager.h"

class PointFlagSet;

namespace charkit {

class KitDoors : public AnimatedObjectManager {
public:
    KitDoors();
    ~KitDoors() override;
    KitDoors(const KitDoors&) = delete;
    KitDoors& operator=(const KitDoors&) = delete;

    // A door at the position, its open amount.
    void Add(const Vec4& at, float open);

    void QueryInstances(const Vec4& centre, float radius, SectorQueryHit* out, int32_t* count,
                        int32_t capacity) override;
    void StartRecord(const uint8_t* record, bool forward, bool negated, float speed, int32_t mode) override;
    float Progress(const uint8_t* record) override;

    struct Door {
        uint8_t record[32] = {};
        float open = 0.0f;
    };
    std::vector<Door> doors;  // reserved: records stay put
    // "start <door> <forward> <negated> <speed> <mode>".
    std::vector<std::string> starts;
    PointFlagSet* locks = nullptr;
};

}  // namespace charkit
