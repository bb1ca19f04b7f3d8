#pragma once
// For the mission entity classes: their "EMOB" data written as raw little-endian words from the
// documented layouts, a cursor over one entity's data at a 64-aligned address (with a record read
// first when given), actors standing for placed test entities, and the services a pickup or a
// marker reaches (lists, sounds, the player's character) recording what they were asked.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/MissionCharacterFaces.h"
#include "session/MissionEntityLists.h"
#include "session/MissionEntityTemplate.h"
#include "session/kit/MissionFileWriter.h"

class FollowedCharacter;

namespace entitykit {

class Words {
public:
    Words& U(uint32_t value);
    Words& F(float value);
    Words& Fs(std::initializer_list<float> values);
    std::vector<uint8_t> bytes;
};

// An "EMOB" object as the entity classes read it: the type word at a multiple of 4, an optional
// record (header size | alignment << 24 at a multiple of 2), then the object's own words.
struct RawObject {
    uint32_t type = 3;
    std::optional<std::vector<uint8_t>> record;
    std::vector<uint8_t> own;
};
std::vector<uint8_t> RawEmob(const std::vector<RawObject>& objects);

// One entity's data (record first when given) with a cursor at its own words.
class EntityStream {
public:
    explicit EntityStream(const std::vector<uint8_t>& own, const std::vector<uint8_t>* record = nullptr);
    MissionStreamCursor cursor;
    // The record read from the stream, or null without one.
    MissionRecordReader* Record() { return record_.get(); }

private:
    std::unique_ptr<testkit::AlignedBytes> bytes_;
    std::unique_ptr<MissionRecordReader> record_;
};

// A mission entity the test places: kinds 6 and 10 from its matrix (each can be withheld),
// kind 1 or 12 on request with the real character or live vehicle behind them.
class PlacedEntity : public MissionEntity, public PositionedObject {
public:
    bool LoadFromStream(MissionRecordReader*, MissionStreamCursor&) override { return true; }
    void* GetInterface(int32_t kind) override;
    FollowedCharacter* GetRealCharacter() override { return realCharacter; }
    VehicleEntityBase* GetLiveVehicle() override { return liveVehicle; }

    void GetPosition(Vec4* out) override { *out = matrix.Row(3); }
    void GetMatrix(Mat44* out) override { *out = matrix; }
    float GetHeading() override { return heading; }
    float GetScalarState() override { return speed; }
    void GetVelocity(Vec4* out) override { *out = velocity; }
    float GetLength() override { return 0.0f; }
    float GetHeight() override { return 0.0f; }
    float GetWidth() override { return 0.0f; }

    Mat44 matrix = Mat44::Identity();
    float heading = 0.0f;
    float speed = 0.0f;
    Vec4 velocity{0, 0, 0, 0};
    bool position = true;    // answers kind 6
    bool positioned = true;  // answers kind 10
    bool characterKind = false;
    bool vehicleKind = false;
    FollowedCharacter* realCharacter = nullptr;
    VehicleEntityBase* liveVehicle = nullptr;

private:
    char marker_[2] = {};
};

// An actor standing for an entity: answers every kind its entity answers.
class Actor : public MissionEntityTemplate {
public:
    explicit Actor(MissionEntity* entity);
    MissionStreamObject* Spawn(ObjectId, MissionRecordReader*, MissionStreamCursor&) override { return nullptr; }
};

struct StubService : RootObject {};

// The lists, the two sounds and the player's character behind their faces for the kit's
// lifetime; every call goes into the log ("update +", "draw -", "pickup", "heal", ...).
class PickupServices {
public:
    PickupServices();
    ~PickupServices();
    PickupServices(const PickupServices&) = delete;
    PickupServices& operator=(const PickupServices&) = delete;
    static PickupServices* Live();

    // The listed entities' Update answers, in list order, for one tick.
    std::vector<int32_t> TickAll();
    void DrawAll(RenderView* view);

    std::vector<MissionListedEntity*> updated;
    std::vector<MissionListedEntity*> drawn;
    std::vector<std::string> log;
    MissionCharacterFace* character = nullptr;  // what the population answers for any subject
    Vec4 healAt{0, 0, 0, 0};                      // where the last heal sound was asked

private:
    StubService lists_, sounds_, voices_, population_;
    const void* saved_[4] = {};
};

// A character as the pickup gives to it: health and weapons.
class PickupCharacter : public MissionCharacterFace {
public:
    ControlledCharacter* GetControlled() override { return nullptr; }
    HittableCharacter* GetHittable() override { return nullptr; }
    bool IsDead() override { return false; }
    void MarkDeathTime() override {}
    int32_t GetCategory() override { return 0; }
    float GetHealth() override { return health; }
    void SetHealth(float h) override { health = h; }
    void SetVulnerability(float) override {}
    void SetReducedDamage(uint8_t) override {}
    void SetFlagB(uint8_t) override {}
    bool HasReacted() override { return false; }
    void AddWeapon(int32_t kind, int32_t clips, uint8_t unlimited) override;
    void AddAmmo(int32_t, int32_t) override {}
    bool HasWeapon() override { return !weapons.empty(); }
    int32_t GetAmmo(int32_t) override { return 0; }
    int32_t GetActiveKind() override { return -1; }
    int32_t GetActiveStateValue() override { return 0; }
    int32_t GetCurrentKind() override { return -1; }
    void SelectNextUsable() override {}
    void CommitSelection() override {}
    void RemoveAllWeapons() override { weapons.clear(); }
    void PlaceCharacter(const Mat44&, int32_t, int32_t) override {}
    void GetStateRecordSize(int32_t* size, int32_t* alignment) override {
        *size = 20;
        *alignment = 4;
    }
    void WriteStateRecord(uint8_t*) override {}

    float health = 0.5f;
    std::vector<std::string> weapons;  // "kind clips unlimited"
};

}  // namespace entitykit
