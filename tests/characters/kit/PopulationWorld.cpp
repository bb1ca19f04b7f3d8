/*
 * Sets up a pedestrian population whose outside calls end in a scripted port. The street supplies
 * the two lanes the port hands out, and the port notes each request in its log before answering
 * from settable fields. The world creates street, ports and focus before the population that uses
 * them, and takes them down in the opposite order.
 */
#include "characters/kit/PopulationWorld.h"

#include <gtest/gtest.h>

#include "animation/AnimRegistry.h"
#include "animation/AttachPoint.h"
#include "animation/CharacterModel.h"
#include "animation/kit/KitRig.h"
#include "animation/kit/UpcbWriter.h"
#include "characters/Character.h"
#include "characters/PedPopulation.h"
#include "characters/kit/PopulationModels.h"
#include "core/Factory.h"
#include "traffic/kit/RoadNetWriter.h"

namespace charkit {

const std::vector<uint32_t>& ListedModels() {
    // The order matters: SpawnAt takes entry 0 as its pedestrian model, so that entry must stay
    // one of the first six.
    static const std::vector<uint32_t> hashes = {
        0x4dac5b99, 0x24807206, 0x3dc6af16, 0x3f92b120, 0x54b76ad8, 0x26898061,  // 0x10
        0x021af0c1, 0x12f16281,                                                  // 0x4
        0x09b548db, 0x681351a6, 0x076eb88c, 0xba125961,
    };
    return hashes;
}

uint32_t PlayerModelHash() { return HashName(animkit::KitRig::kPlayerModel); }

// ---- Street ----

KitStreet::KitStreet() {
    RoadNetWriter w = StraightRoadWriter();
    const uint32_t section = 0;
    for (int s = 0; s < 2; ++s) {
        // Side 0 lies at -6 and side 1 at 6, both in the same section.
        const uint32_t lane = w.AddLane(w.AddLanePath(0, s == 0 ? -6.0f : 6.0f), section);
        w.AddSectionLane(section, 2, lane);
    }
    block_ = w.Build();
    if (!RoadNet::Open(block_.data(), uint32_t(block_.size()), &net_)) {
        // A constructor cannot use a fatal assertion, so the failure is recorded and both
        // pavements stay null, for which PositionAt answers the origin.
        ADD_FAILURE() << "the street does not open";
        return;
    }
    // Indices 2 and 3 are the lanes added above, which relies on the straight road bringing two
    // lanes of its own.
    pavements_[0] = net_.Lane(2);
    pavements_[1] = net_.Lane(3);
}

Vec4 KitStreet::PositionAt(const void* lane, float t) const {
    if (lane == nullptr) return Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    Vec4 p = static_cast<const RoadLane*>(lane)->PositionAt(net_, t);
    p.w = 1.0f;
    return p;
}

// ---- Ports ----

KitPopulationPorts::KitPopulationPorts(const KitStreet& street) : street_(street) { SetPopulationPorts(this); }

KitPopulationPorts::~KitPopulationPorts() {
    // Uninstalls only itself, so ports installed later by someone else stay in place.
    if (&GetPopulationPorts() == this) SetPopulationPorts(nullptr);
}

int KitPopulationPorts::Count(const std::string& prefix) const {
    int n = 0;
    // A match at position 0 means the line starts with the prefix, so "personality" also counts
    // the "personality index" lines.
    for (const std::string& line : log) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

bool KitPopulationPorts::PickLanePoint(bool normal, int32_t band, int32_t kind, LaggedFibRng*, const void** lane,
                                       float* at) {
    // Recorded even when the log is quiet, and refused picks are included too.
    normalPicks.push_back(normal);
    Note("pick " + std::string(normal ? "normal" : "random") + " " + std::to_string(band) + " " +
         std::to_string(kind));
    // On refusal the outputs are left untouched. The generator is never drawn from, so the answer
    // depends on the fields alone.
    if (!hasLane) return false;
    *lane = street_.Pavement(side);
    *at = t;
    return true;
}

const void* KitPopulationPorts::FindNearestLane(const Vec4&, int32_t a, int32_t b, int32_t c) {
    Note("nearest " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
    return street_.Pavement(0);
}

bool KitPopulationPorts::DropDriver(Character* driver) {
    Note("drop driver");
    if (!dropDrivers) return false;
    // The driver goes back to the live population, if there is one, before the call answers true;
    // with dropDrivers off the request is only logged.
    if (PedPopulation* p = PedPopulation::Live()) p->Release(driver);
    return true;
}

bool KitPopulationPorts::AssociatePersonalityDirect(Character*, int32_t personality, int32_t flag) {
    Note("personality " + std::to_string(personality) + " " + std::to_string(flag));
    return acceptPersonality;
}

bool KitPopulationPorts::AssociatePersonalityByIndex(Character*, int32_t index, int32_t flag) {
    Note("personality index " + std::to_string(index) + " " + std::to_string(flag));
    return acceptPersonality;
}

void KitPopulationPorts::SetFollowLane(Character*, const void* lane) {
    // Lanes are told apart by address; one that is neither pavement is logged as "follow ?".
    Note(lane == street_.Pavement(0) ? "follow 0" : lane == street_.Pavement(1) ? "follow 1" : "follow ?");
}

void KitPopulationPorts::SetTargetPosition(Character*, const Vec4& p) {
    Note("target position " + std::to_string(p.x));
}

void KitPopulationPorts::UpdateTargetArrow(RenderView*, const TargetRecord& record, const float colour[4],
                                           int32_t flag) {
    Note("arrow " + std::to_string(flag));
    arrows.push_back(record);
    // The four components are copied, as the caller's array need not outlive the call.
    colours.push_back({colour[0], colour[1], colour[2], colour[3]});
}

// ---- World ----

void PopulationWorld::SetUp() {
    ActionWorld::SetUp();
    // A fatal assertion in the base set-up only leaves that function, so it has to be checked
    // before going on.
    if (HasFatalFailure()) return;
    // The population's model set replaces the rig's two models.
    modelImage_ = PopulationModelImage(PlayerModelHash(), ListedModels());
    ASSERT_TRUE(modelChunks_.OpenFromMemory(modelImage_.data(), uint32_t(modelImage_.size()), true));
    models->Load(modelChunks_, 0);
    // Twelve listed models plus the player's make 13.
    ASSERT_EQ(models->ModelCount(), int(ListedModels().size()) + 1);

    street = std::make_unique<KitStreet>();
    ports = std::make_unique<KitPopulationPorts>(*street);
    ServiceTable::Set(ServiceId::StreamScheduler, &focus);
    population = CreateService<PedPopulation>(ServiceId::PedPopulation);
    ASSERT_NE(population, nullptr);
    ASSERT_EQ(PedPopulation::Live(), population);
    population->Init();
}

void PopulationWorld::TearDown() {
    // The population goes first, while the ports, street and character services it uses still
    // exist.
    ServiceTable::Destroy(ServiceId::PedPopulation);
    population = nullptr;
    ServiceTable::Clear(ServiceId::StreamScheduler);
    ports.reset();
    street.reset();
    ActionWorld::TearDown();
    // Reset last, so the chunk data stays in place through the base tear-down.
    modelChunks_.Reset();
}

Character* PopulationWorld::SpawnAt(int32_t category, const Vec4& at) {
    const uint32_t model = category == Character::kPlayerCategory ? PlayerModelHash() : ListedModels()[0];
    return population->SpawnAtPosition(model, at, 0.0f, Character::kStanding, Character::kActIdle, category);
}

void PopulationWorld::Updates(int n) {
    for (int i = 0; i < n; ++i) population->Update();
}

}  // namespace charkit
