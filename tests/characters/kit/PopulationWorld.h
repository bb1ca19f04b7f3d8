#pragma once
// The pedestrian population on the real character and animation services of ActionWorld: a
// model set of a dozen listed character models and one unlisted (the player's), a straight
// street whose two pavement lanes the scripted traffic port hands out, a streaming focus, and
// the traffic, AI, pursuit, HUD and sound stand-ins writing to one log.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "characters/PopulationPorts.h"
#include "characters/kit/ActionWorld.h"
#include "core/Vec4.h"
#include "traffic/RoadNet.h"
#include "world/StreamFocus.h"

class Character;
class PedPopulation;
struct RoadLane;

namespace charkit {

// The listed hashes: six pedestrian models (flag 0x10) first, two foot-unit models (0x4), then
// four others; the unlisted player model stands before them all (entry 0).
const std::vector<uint32_t>& ListedModels();
uint32_t PlayerModelHash();
inline constexpr int kPedestrianModels = 6;

// A straight street along +x (300 units) with pavement lanes 6 units either side.
class KitStreet {
public:
    KitStreet();
    const RoadLane* Pavement(int side) const { return pavements_[side]; }
    Vec4 PositionAt(const void* lane, float t) const;

private:
    std::vector<uint8_t> block_;
    RoadNet net_;
    const RoadLane* pavements_[2] = {nullptr, nullptr};
};

class KitPopulationPorts : public PopulationPorts {
public:
    explicit KitPopulationPorts(const KitStreet& street);
    ~KitPopulationPorts() override;

    bool PickLanePoint(bool normal, int32_t band, int32_t kind, LaggedFibRng* rng, const void** lane,
                       float* t) override;
    Vec4 LanePositionAt(const void* lane, float t) override { return street_.PositionAt(lane, t); }
    const void* FindNearestLane(const Vec4& at, int32_t a, int32_t b, int32_t c) override;
    bool DropDriver(Character* driver) override;
    void UpdateBehaviours() override { Note("behaviours"); }
    bool AssociatePersonalityDirect(Character* c, int32_t personality, int32_t flag) override;
    bool AssociatePersonalityByIndex(Character* c, int32_t index, int32_t flag) override;
    void ResetCharacterTimer(Character*) override { Note("timer"); }
    void SetFollowLane(Character*, const void* lane) override;
    void SetReaction(Character*, int32_t reaction, void*) override { Note("reaction " + std::to_string(reaction)); }
    void SetTarget(Character*, void* target) override { Note(target != nullptr ? "target" : "target none"); }
    void SetTargetPosition(Character*, const Vec4& p) override;
    void RemoveCharacter(Character*) override { Note("remove"); }
    void PursuitAdd(Character*, int32_t side) override { Note("pursuit add " + std::to_string(side)); }
    void PursuitRemove(Character*, int32_t side) override { Note("pursuit remove " + std::to_string(side)); }
    void UpdateTargetArrow(RenderView*, const TargetRecord& record, const float colour[4], int32_t flag) override;
    void PlayBump(const Vec4&, uint32_t voice) override { Note("bump " + std::to_string(voice)); }
    void PlayReload(const Vec4&, int32_t kind) override { Note("reload " + std::to_string(kind)); }
    void PlayPickup() override { Note("pickup"); }

    void Note(const std::string& line) {
        if (!quiet) log.push_back(line);
    }
    // Lines of the log that start with the prefix.
    int Count(const std::string& prefix) const;

    std::vector<std::string> log;
    bool quiet = false;
    bool acceptPersonality = true;
    bool dropDrivers = false;  // answers as a traffic manager would (and releases the driver)
    // The pick each call answers: the pavement side and t; none answers false.
    bool hasLane = true;
    int side = 0;
    float t = 0.5f;
    std::vector<bool> normalPicks;
    std::vector<TargetRecord> arrows;
    std::vector<std::vector<float>> colours;

private:
    const KitStreet& street_;
};

class KitFocus : public StreamFocus {
public:
    bool GetFocusPosition(float* x, float* z) const override {
        if (!present) return false;
        *x = fx;
        *z = fz;
        return true;
    }
    bool present = true;
    float fx = 150.0f, fz = 0.0f;
};

class PopulationWorld : public ActionWorld {
protected:
    void SetUp() override;
    void TearDown() override;

    // A character of the population at the position facing +z: the player on the player's model,
    // others on the first pedestrian model.
    Character* SpawnAt(int32_t category, const Vec4& at);
    void Updates(int n);

    std::unique_ptr<KitStreet> street;
    std::unique_ptr<KitPopulationPorts> ports;
    KitFocus focus;
    PedPopulation* population = nullptr;

private:
    std::vector<uint8_t> modelImage_;
    ChunkFile modelChunks_;
};

}  // namespace charkit
