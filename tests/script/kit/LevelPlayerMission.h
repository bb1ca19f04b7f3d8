#pragma once
// A level mission whose own actors make the player, his car and those riding with him, as a
// mission's data does: "EMOB" mission vehicles (type 1) with a vehicle configuration record
// placing the car, mission characters (type 2) seated in an earlier vehicle entry through an
// attached character state record, a "LEAD" actor for each entry (vehicle template 3,
// character template 2, started at spawn or brought in later by a node) and, beside the logic,
// the "EMPR" prop records. Actor i is "EMOB" entry i. Records are written as raw bytes from
// their layouts. Once the mission runs, its actors are read back from the level's actor table.
#include <array>
#include <cstdint>
#include <vector>

#include "core/Vec4.h"
#include "physics/kit/PhysKit.h"
#include "kit/city/LevelStepWriters.h"
#include "script/kit/LeldWriter.h"

class CarDynamics;
class MissionEntityTemplate;
class ScriptNode;
class MissionVehicleBase;
class TempFolder;
class VehicleEntityBase;

namespace testkit {

// The vehicle configuration record of a car standing at rest: the 12-byte container header
// (format 4, the car state record at 12 and the appearance section after it) and the car state
// record (28-byte header, all wheel values 0, the 36-byte pose: body at `at`, turned by
// `heading` about +y); no appearance section, so the vehicle's defaults stand.
std::vector<uint8_t> ParkedCarRecord(const Vec4& at, float heading);
// An attached character state record (20 bytes): seated (condition 7) at `seat` in the
// vehicle's frame with the drive mode.
std::vector<uint8_t> SeatedCharacterRecord(const Vec4& seat, int32_t driveMode, uint8_t category);
// A free character state record (28 bytes): standing (condition 1) at `at`, facing `forward`.
std::vector<uint8_t> StandingCharacterRecord(const Vec4& at, const Vec4& forward, uint8_t category);

class LevelPlayerMission {
public:
    static constexpr uint32_t kStartedAtSpawn = 1;
    // Left out of play until a node brings the actor in.
    static constexpr uint32_t kBroughtInLater = 0;
    static constexpr int32_t kPlayerRole = 1;

    // A mission vehicle of the model, its body at `at` facing `heading`; its actor index.
    int32_t Vehicle(const Vec4& at, float heading, int32_t model, uint32_t flags = kStartedAtSpawn);
    // A mission character of the model seated at `seat` in the vehicle of actor `vehicle` (its
    // start vehicle); role 1 makes him the player. Its actor index.
    int32_t Rider(int32_t vehicle, uint32_t model, int32_t role, const Vec4& seat, int32_t driveMode,
                  uint32_t flags = kStartedAtSpawn);
    // A mission character of the model standing on foot at `at`, facing `heading` (about +y from
    // +z); role 1 makes him the player. Its actor index.
    int32_t Walker(const Vec4& at, float heading, uint32_t model, int32_t role, uint32_t flags = kStartedAtSpawn);
    // The actor's property block (more properties for it).
    PropertyBlock& ActorProperties(int32_t actor) { return logic.Actors()[size_t(actor)].properties; }
    // The "EMOB" stream as it lies from a 64-aligned address.
    std::vector<uint8_t> ObjectStream() const;
    // The "EM__" section: the logic's "LELD", the "EMOB" stream and, with props, "EMPR".
    std::vector<uint8_t> Section() const;

    LeldWriter logic;
    // "EMPR" records {model word, object type, shape index}.
    std::vector<std::array<uint32_t, 3>> props;
    // World sections the section carries after the rest ("SCND", "JNR!", "GEBI"), which the
    // mission hands to the world's providers.
    std::vector<citykit::StepChunk> worldSections;

private:
    struct Entry {
        uint32_t type;
        std::vector<uint8_t> record;
        std::vector<uint32_t> words;
    };
    std::vector<Entry> entries_;
};

// MiniCity's vehicle package and vehicle sounds written again with `model` as one more drivable
// car (the city's car record and seats under that code, no render package): a model the
// mission can ask for beyond the city's own.
void WriteLevelMissionModel(const TempFolder& folder, int32_t model);

// The level mission's actor `index` (null outside the table or without it).
MissionEntityTemplate* LevelMissionActor(uint32_t index);
MissionVehicleBase* LevelMissionActorVehicle(uint32_t index);
// The live car of that actor, and its car dynamics (null without).
VehicleEntityBase* LevelMissionActorCar(uint32_t index);
CarDynamics* LevelMissionCarDynamics(VehicleEntityBase* car);
// The level mission's node `index` (null outside the table or without it).
ScriptNode* LevelMissionNode(uint32_t index);
// Each of the first `count` nodes' running state into the hash (-1 for a missing node).
void HashLevelMissionNodes(KitHasher& hash, uint32_t count);

}  // namespace testkit
