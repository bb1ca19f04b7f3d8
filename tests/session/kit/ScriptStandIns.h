#pragma once
// Stand-ins for what the session calls of the script services and the mission entity
// classes, each noting its calls in one log: the logic section receivers (ServiceFactory 40,
// 42-44, 47-49, 51) with their section faces, the world section providers 71, 79 and 68, the
// entity classes 199-210 (they read a length word and that many bytes of own data) and a
// spawning template.
#include <cstdint>
#include <string>
#include <vector>

#include "core/kit/BorrowedServices.h"
#include "session/MissionObjectSet.h"

namespace testkit {

struct SectionDelivery {
    int service;
    const uint8_t* data;
    uint32_t size;
};

class ScriptStandIns {
public:
    ScriptStandIns();
    ~ScriptStandIns();
    ScriptStandIns(const ScriptStandIns&) = delete;
    ScriptStandIns& operator=(const ScriptStandIns&) = delete;

    static ScriptStandIns& Live();
    std::vector<std::string> log;
    std::vector<SectionDelivery> deliveries;
    // The file each logic table and world section was handed with, in order.
    std::vector<std::string> sources;

private:
    BorrowedServices borrowed_;
    CreateFunction savedClasses_[12] = {};
    void* savedFaces_[3] = {};
    // The section faces the real script services registered, put back afterwards.
    const void* savedSectionFaces_[8] = {};
};

// A template that spawns through the stand-in class and notes "spawn <class>".
class StandInTemplate : public MissionSpawnTemplate {
public:
    MissionStreamObject* Spawn(ObjectId classId, MissionRecordReader* record, MissionStreamCursor& cursor) override;
    int spawns = 0;
};

}  // namespace testkit
