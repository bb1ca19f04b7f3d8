/*
 * Checks the rotation that keeps a few vehicle models resident and swaps them in turn. A fake bank
 * records the orders it gets as text, and a fake host supplies counts, mission models and traffic
 * answers; both are handed to a real VehicleManager. RotationInit comes before updates and
 * requests, as it sets up the allowed models and fills the ring of recent ones. After that
 * UpdateRotation runs the waits down at 120 ticks a second, and tests shorten a wait or write the
 * round-robin index to reach a case quickly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleManager.h"
#include "world/ModelBank.h"

namespace {

// A model bank whose loads take a set time and can be made to fail; bodies are tokens.
struct FakeBank : RotationModelBank {
    bool IsLoaded(int32_t model) override { return loaded.count(model) != 0; }
    int ListModels(int32_t* out, int capacity) override {
        const int n = std::min<int>(capacity, static_cast<int>(models.size()));
        for (int i = 0; i < n; ++i) out[i] = models[i];
        return n;
    }
    // A failing model reports that no request was made and a time of 0. Success does not add the
    // model to loaded, so tests that need it there insert it themselves; LoadNow does add it.
    float Load(int32_t model, bool* noRequest) override {
        calls.push_back("load " + std::to_string(model));
        *noRequest = failing.count(model) != 0;
        return *noRequest ? 0.0f : loadTime;
    }
    float Replace(int32_t out, int32_t model, bool* noRequest, bool quick) override {
        calls.push_back("replace " + std::to_string(out) + " " + std::to_string(model) + (quick ? " quick" : ""));
        *noRequest = failing.count(model) != 0;
        return *noRequest ? 0.0f : replaceTime;
    }
    void Drop(int32_t model, bool* noRequest) override {
        calls.push_back("drop " + std::to_string(model));
        *noRequest = false;
    }
    void LoadNow(int32_t model, bool* noRequest) override {
        calls.push_back("loadnow " + std::to_string(model));
        *noRequest = false;
        loaded.insert(model);
    }
    void MarkOutgoing(int32_t model) override { calls.push_back("mark " + std::to_string(model)); }
    void ClearOutgoing(int32_t model) override { calls.push_back("clear " + std::to_string(model)); }
    void Update() override { ++updates; }
    // The offset keeps container numbers apart from model codes in the expectations, as in 101 for
    // model 1.
    int32_t ContainerOf(int32_t model) override { return 100 + model; }
    int32_t ModelOfBody(const VehicleBody* body) override {
        auto it = bodyModels.find(body);
        return it == bodyModels.end() ? -1 : it->second;
    }
    bool Called(const std::string& c) const { return std::find(calls.begin(), calls.end(), c) != calls.end(); }

    std::vector<int32_t> models;
    std::set<int32_t> loaded, failing;
    float loadTime = 1.25f, replaceTime = 2.0f;
    std::vector<std::string> calls;
    std::map<const VehicleBody*, int32_t> bodyModels;
    int updates = 0;
};

struct FakeHost : RotationHost {
    int32_t RotatingModelCount() override { return rotating; }
    int32_t MissionModelCount() override { return static_cast<int32_t>(mission.size()); }
    int32_t MissionModel(int32_t i) override { return mission[i]; }
    bool IsMissionModel(int32_t code) override { return missionExcluded.count(code) != 0; }
    bool WorldRunning() override { return running; }
    int32_t TrafficBoatCandidates() override { return boatCandidates; }
    // Counts the ask and frees nothing, so a request that depends on traffic making room stays
    // refused.
    bool TrafficDespawnFarthest() override {
        ++despawnAsks;
        return false;
    }
    void RemoveVehiclePartsOfContainer(int32_t c) override { debrisContainers.push_back(c); }

    int32_t rotating = 8;
    std::vector<int32_t> mission;
    std::set<int32_t> missionExcluded;
    bool running = false;
    int32_t boatCandidates = 0;
    int despawnAsks = 0;
    std::vector<int32_t> debrisContainers;
};

struct RotationFixture {
    RotationFixture() { manager.SetModelServices(&bank, &host); }
    // The bodies are raw byte tokens, not real objects, so the pointers are cleared before removal
    // or destruction could follow them. The vehicles then leave the manager while both still
    // exist.
    ~RotationFixture() {
        for (auto& v : vehicles) v->body = nullptr;
        for (auto& v : vehicles) manager.RemoveVehicle(v.get());
    }
    ModelRotation& rot() { return manager.Rotation(); }
    // A managed vehicle whose body is of the model.
    CoreVehicle* Use(int32_t model, int32_t ownerKind = 1) {
        vehicles.push_back(std::make_unique<CoreVehicle>());
        CoreVehicle* v = vehicles.back().get();
        // The address alone matters, as a key in bodyModels; it gives each vehicle a body pointer
        // of its own.
        tokens.push_back(std::make_unique<char[]>(16));
        v->body = reinterpret_cast<VehicleBody*>(tokens.back().get());
        v->ownerKind = ownerKind;
        bank.bodyModels[v->body] = model;
        manager.AddVehicle(v);
        return v;
    }
    std::vector<int32_t> Recent() {
        std::vector<int32_t> out(9);
        // Nine is the ring's capacity, so the count returned cannot make resize grow the vector
        // and add zeros.
        out.resize(manager.RecentModels(out.data(), 9));
        return out;
    }
    void Tick(int n) {
        for (int i = 0; i < n; ++i) manager.UpdateRotation();
    }

    FakeBank bank;
    FakeHost host;
    std::vector<std::unique_ptr<char[]>> tokens;
    std::vector<std::unique_ptr<CoreVehicle>> vehicles;
    VehicleManager manager;
};

TEST(ModelRotation, InitWaitDependsOnResidentCountPlusTheLongestLoad) {
    struct Case {
        int32_t rotating;
        float wait;
        int32_t resident;
    };
    // The wait without loading time is (1 - n * 0.125) * 2.5 + 7.5 for n resident models: 7.5 for
    // 8 and 9.6875 for 1. Asking for 12 is cut to 8, hence the same 7.5.
    for (const Case& c : {Case{8, 7.5f, 8}, Case{1, 9.6875f, 1}, Case{12, 7.5f, 8}}) {
        RotationFixture f;
        f.bank.models = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        f.host.rotating = c.rotating;
        f.manager.RotationInit();
        EXPECT_EQ(f.rot().residentTarget, c.resident) << c.rotating;
        EXPECT_FLOAT_EQ(f.rot().rotationWait, c.wait + 1.25f) << c.rotating;
        ASSERT_EQ(f.rot().RecentCount(), c.resident);
        EXPECT_EQ(f.rot().Recent(0), c.resident);  // loaded in list order, newest first
        EXPECT_EQ(f.bank.updates, 1);
    }
}

TEST(ModelRotation, InitCountsOnlyUsableModelsAndTakesMissionModelsFirst) {
    RotationFixture f;
    // 20 and 27 are excluded, 45 is a boat, 3 is loaded: four usable codes remain.
    f.bank.models = {20, 27, 45, 3, 4, 5, 6, 7};
    f.bank.loaded = {3};
    f.host.mission = {3, 7, 6};  // 3 is loaded already
    f.manager.RotationInit();
    EXPECT_EQ(f.rot().residentTarget, 4);
    // The wait is set from the asked count (8) before it is cut to the usable four.
    EXPECT_FLOAT_EQ(f.rot().rotationWait, 7.5f + 1.25f);
    // 7 and 6 from the mission, then the rotation fills on (a lone boat is allowed).
    EXPECT_EQ(f.Recent(), (std::vector<int32_t>{4, 45, 6, 7}));

    RotationFixture failing;
    failing.bank.models = {4, 5, 6, 7};
    failing.bank.failing = {5};
    failing.host.rotating = 3;
    failing.manager.RotationInit();
    // The failed load of 5 uses up one of the three turns: the ring holds 4 and 6, and 7 is not
    // fetched in its place.
    EXPECT_EQ(failing.Recent(), (std::vector<int32_t>{6, 4}));
}

TEST(ModelRotation, RotationBringsInTheNextModelOrWaitsAYear) {
    RotationFixture f;
    f.bank.models = {1, 2, 3};
    f.host.rotating = 2;
    f.manager.RotationInit();
    ASSERT_EQ(f.Recent(), (std::vector<int32_t>{2, 1}));
    f.bank.loaded = {1, 2};
    // For two models this is 9.375 + 1.25 = 10.625 seconds, or 1275 ticks. Stopping two short and
    // then running four more leaves room for float rounding.
    const int ticks = static_cast<int>(f.rot().rotationWait * 120.0f + 0.5f);
    f.Tick(ticks - 2);
    // 103 is what outgoing reads while no model is marked. It is not the container of model 3; the
    // kind 1 test reads it too, right after init.
    EXPECT_EQ(f.rot().outgoing, 103);
    f.Tick(4);
    EXPECT_TRUE(f.bank.Called("mark 1"));
    EXPECT_TRUE(f.bank.Called("replace 1 3"));
    EXPECT_EQ(f.host.debrisContainers, std::vector<int32_t>{101});
    EXPECT_EQ(f.Recent(), (std::vector<int32_t>{3, 2}));
    // The new wait is set within the last four ticks, so it may have run down a little from
    // 11.375; 0.05 seconds covers six ticks.
    EXPECT_NEAR(f.rot().rotationWait, (1.0f - 2 * 0.125f) * 2.5f + 7.5f + 2.0f, 0.05f);

    // Nothing left to bring in: 1 is loaded now and in the ring are 3 and 2.
    f.bank.loaded = {1, 2, 3};
    // With one tick left the rotation comes due at once. The year it then waits is 365 * 86400 =
    // 31536000 seconds.
    f.rot().rotationWait = 1.0f / 120.0f;
    f.Tick(2);
    EXPECT_FLOAT_EQ(f.rot().rotationWait, 3.1536e7f);
}

TEST(ModelRotation, AnOutgoingModelStillInUseIsReleasedAfterItsGrace) {
    RotationFixture f;
    f.bank.models = {1, 2, 3};
    f.host.rotating = 2;
    f.manager.RotationInit();
    f.bank.loaded = {1, 2};
    // A vehicle of model 1 does not stop the model from being marked as outgoing, but it does hold
    // up the replacement.
    f.Use(1);
    f.rot().rotationWait = 1.0f / 120.0f;
    f.Tick(1);
    EXPECT_EQ(f.rot().outgoing, 1);
    EXPECT_FLOAT_EQ(f.rot().unloadWait, 10.0f);
    int ticks = 0;
    // Ten seconds of grace are 1200 ticks; the limit of 1300 ends the loop if the release does not
    // come.
    while (!f.bank.Called("clear 1") && ticks < 1300) {
        f.Tick(1);
        ++ticks;
    }
    EXPECT_NEAR(ticks, 1200, 1);
    EXPECT_EQ(f.Recent(), std::vector<int32_t>{2});
    EXPECT_EQ(f.rot().outgoing, 2);  // the next oldest is marked
    EXPECT_FALSE(f.bank.Called("replace 1 3"));
}

TEST(ModelRotation, MissionAndSingleModelDoNotRotate) {
    RotationFixture f;
    f.bank.models = {1, 2};
    f.host.rotating = 2;
    f.manager.RotationInit();
    const float wait = f.rot().rotationWait;
    f.Tick(5000);  // resident target equals the allowed count
    EXPECT_FLOAT_EQ(f.rot().rotationWait, wait);
    // The bank is updated each tick even while the wait stands still: 5000 ticks and the one
    // update from init.
    EXPECT_EQ(f.bank.updates, 5001);

    RotationFixture none;
    none.host.rotating = 0;
    none.manager.RotationInit();
    none.Tick(10);
    EXPECT_EQ(none.bank.updates, 1);  // only the set-up's
}

TEST(ModelRotation, KindOneRequests) {
    RotationFixture f;
    f.bank.models = {1, 2, 3, 4, 5};
    f.host.rotating = 2;
    f.manager.RotationInit();
    const float wait = f.rot().rotationWait;
    const int32_t rr = f.rot().roundRobin;
    // Resident: answers true and leaves the rotation alone.
    EXPECT_TRUE(f.manager.RequestModel(1, 2));
    EXPECT_EQ(f.rot().roundRobin, rr);
    EXPECT_FLOAT_EQ(f.rot().rotationWait, wait);
    EXPECT_EQ(f.rot().outgoing, 103);
    EXPECT_EQ(f.Recent(), (std::vector<int32_t>{2, 1}));
    // Not resident: it becomes next in turn and the rotation starts now.
    EXPECT_TRUE(f.manager.RequestModel(1, 5));
    // The index counts from 0, so model 5, fifth in the list, is at 4.
    EXPECT_EQ(f.rot().roundRobin, 4);
    EXPECT_EQ(f.rot().rotationWait, 0.0f);
    EXPECT_EQ(f.rot().outgoing, 1);
    EXPECT_EQ(f.rot().requestKind, 1);
    EXPECT_EQ(f.rot().requestedModel, 5);
    // Not allowed: refused and the request dropped.
    EXPECT_FALSE(f.manager.RequestModel(1, 77));
    EXPECT_EQ(f.rot().requestKind, 0);
    // Unknown kinds are refused without becoming the request.
    EXPECT_FALSE(f.manager.RequestModel(4, 3));
    EXPECT_EQ(f.rot().requestKind, 0);
}

TEST(ModelRotation, KindTwoAndThreeForceTheModel) {
    RotationFixture f;
    f.bank.models = {1, 2, 3, 4};
    f.host.rotating = 2;
    f.manager.RotationInit();
    f.bank.loaded = {1, 2};
    // Kind 2: the newest unused resident (2) makes way.
    EXPECT_TRUE(f.manager.RequestModel(2, 3));
    EXPECT_TRUE(f.bank.Called("mark 2"));
    EXPECT_TRUE(f.bank.Called("replace 2 3"));  // kind raised to 1 only: no quick load
    EXPECT_EQ(f.Recent(), (std::vector<int32_t>{3, 1}));
    EXPECT_EQ(f.rot().requestKind, 2);
    // A forced swap leaves no grace to run, unlike the 10 seconds an ordinary rotation gives a
    // model in use.
    EXPECT_FLOAT_EQ(f.rot().unloadWait, 0.0f);
    // The same model asked again at kind 2 is refused.
    EXPECT_FALSE(f.manager.RequestModel(2, 3));
    // Kind 3 on the resident model loads it now.
    EXPECT_TRUE(f.manager.RequestModel(3, 3));
    EXPECT_TRUE(f.bank.Called("loadnow 3"));
    EXPECT_EQ(f.rot().requestKind, 3);

    // Every resident model in use and traffic removes nothing: refused.
    RotationFixture busy;
    busy.bank.models = {1, 2, 3, 4};
    busy.host.rotating = 2;
    busy.manager.RotationInit();
    busy.Use(1);
    busy.Use(2);
    EXPECT_FALSE(busy.manager.RequestModel(2, 4));
    EXPECT_EQ(busy.host.despawnAsks, 1);
    // With both models in use and traffic freeing nothing, a refusal must leave the ring as it
    // was.
    EXPECT_EQ(busy.Recent(), (std::vector<int32_t>{2, 1}));
}

TEST(ModelRotation, BoatsAreSkippedWhenTooManyAreResidentUnlessThePlayerIsInOne) {
    RotationFixture f;
    f.bank.models = {45, 46, 47, 83, 1, 2, 3, 4};
    f.host.rotating = 4;
    f.host.mission = {45, 46, 47};
    f.manager.RotationInit();
    // The three mission boats are already resident, so the fill passes over 83 and takes 1.
    ASSERT_EQ(f.Recent(), (std::vector<int32_t>{1, 47, 46, 45}));
    f.rot().roundRobin = 3;
    EXPECT_EQ(f.rot().NextRotationModel(true), 2);  // 83 skipped
    // NextRotationModel moves the index on, so it is put back to 83's place to ask the same
    // question again.
    f.rot().roundRobin = 3;
    f.Use(45, 0);  // the player takes a boat
    EXPECT_EQ(f.rot().NextRotationModel(true), 83);
}

TEST(ModelRotation, BoatPreferenceMovesTheRoundRobinToABoat) {
    RotationFixture f;
    f.bank.models = {1, 2, 3, 84, 4};
    f.host.rotating = 1;
    f.manager.RotationInit();
    f.host.running = true;
    f.host.boatCandidates = 2;
    f.rot().roundRobin = 1;
    EXPECT_EQ(f.rot().NextRotationModel(false), 84);
    // From index 1 the plain turn would give 2. The preference jumps to 84 at index 3 and leaves
    // the index one past it.
    EXPECT_EQ(f.rot().roundRobin, 4);
    f.bank.loaded.insert(84);  // a boat is loaded: no preference
    f.rot().roundRobin = 1;
    EXPECT_EQ(f.rot().NextRotationModel(false), 2);

    RotationFixture noBoats;
    noBoats.bank.models = {1, 2, 3, 4};
    noBoats.host.rotating = 1;
    noBoats.manager.RotationInit();
    noBoats.host.running = true;
    noBoats.host.boatCandidates = 2;
    // With no boat in the list the preference finds nothing, and the turn goes on from index 2,
    // which is model 3.
    noBoats.rot().roundRobin = 2;
    EXPECT_EQ(noBoats.rot().NextRotationModel(false), 3);
}

TEST(ModelRotation, RecentModelsRingAndRelease) {
    RotationFixture f;
    f.host.rotating = 2;
    for (int32_t code : {11, 12, 13, 14, 15}) f.rot().PushRecent(code);
    int32_t out[3] = {};
    // The count returned is that of the ring, 5, although the buffer has room for 3 and gets just
    // the newest three. Callers must not take it as the number written.
    EXPECT_EQ(f.manager.RecentModels(out, 3), 5);
    EXPECT_EQ(std::vector<int32_t>(out, out + 3), (std::vector<int32_t>{15, 14, 13}));
    // A full ring of nine keeps the newest nine.
    for (int32_t code = 16; code <= 21; ++code) f.rot().PushRecent(code);
    // Eleven pushes went into nine places, so 11 and 12 are gone.
    EXPECT_EQ(f.Recent(), (std::vector<int32_t>{21, 20, 19, 18, 17, 16, 15, 14, 13}));

    f.rot().residentTarget = 2;
    EXPECT_TRUE(f.manager.IsRecentUnusedModel(20));
    f.Use(20);
    EXPECT_FALSE(f.manager.IsRecentUnusedModel(20));
    EXPECT_FALSE(f.manager.IsRecentUnusedModel(99));
    // The answer also depends on the resident target: at 3 it is false for 21, though 21 is in the
    // ring and no vehicle uses it.
    f.rot().residentTarget = 3;
    EXPECT_FALSE(f.manager.IsRecentUnusedModel(21));

    f.manager.ReleaseRecentModels();
    EXPECT_EQ(f.rot().RecentCount(), 0);
    // An ASSERT, since front and back must not be called on an empty vector. PushRecent orders
    // nothing from the bank, so the nine calls are the drops, oldest first.
    ASSERT_EQ(f.bank.calls.size(), 9u);
    EXPECT_EQ(f.bank.calls.front(), "drop 13");
    EXPECT_EQ(f.bank.calls.back(), "drop 21");
}

TEST(ModelRotation, TheWorldsModelBankWithoutAPackageGivesNoRotation) {
    ModelBank bank;
    ModelBankPort port(&bank);
    FakeHost host;
    VehicleManager manager;
    manager.SetModelServices(&port, &host);
    manager.RotationInit();
    EXPECT_EQ(manager.Rotation().allowedCount, 0);
    EXPECT_EQ(manager.Rotation().residentTarget, 0);
    EXPECT_FALSE(manager.RequestModel(1, 5));
    // Starts false, so the true expected below has to come from the port.
    bool noRequest = false;
    EXPECT_EQ(port.Load(5, &noRequest), 0.0f);
    EXPECT_TRUE(noRequest);
    EXPECT_EQ(port.ContainerOf(5), -1);
    manager.UpdateRotation();

    VehicleManager bare;  // no bank at all: neutral answers
    bare.RotationInit();
    EXPECT_FALSE(bare.RequestModel(1, 5));
    EXPECT_EQ(bare.RecentModels(nullptr, 0), 0);
}

}  // namespace
