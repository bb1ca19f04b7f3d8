/*
 * Runs TrainChaseNode from hand-built missions against a kit that stands in for the physics world,
 * paths, sounds, characters and drawing. The usual path is to fill a TrainProps, have Load write
 * it into a mission and build a ScriptRun, call Start on the node, then tick and compare the
 * train's own state with what the kit recorded. The kit outlives a Load while the node does not,
 * so pointers to cars and crews hold only until the next one. Tests about the radar and marker
 * also need a display list in its service slot before the train starts.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "physics/PhysBody.h"
#include "physics/kit/PhysKit.h"
#include "platform/Debug.h"
#include "render/RenderView.h"
#include "script/TrainChaseNode.h"
#include "script/kit/LeldWriter.h"
#include "script/kit/ScriptKit.h"
#include "script/kit/SetPieceFixtures.h"
#include "script/kit/SetPieceKit.h"
#include "core/ImplementationSwitch.h"
#include "session/MissionDisplayList.h"
#include "session/SceneDrawing.h"

namespace {

using testkit::KitSetPieces;
using testkit::LeldWriter;
using testkit::ScriptRun;

// The node factory is a plain function without arguments, so the log and the name counter have to
// reach it through globals. The log pointer is set only between SetUp and TearDown, because it
// points into the running fixture.
std::vector<std::string>* g_trainLog = nullptr;
int g_trainMade = 0;
RootObject* CreateTrainRecorder() { return new testkit::RecordingNode("r" + std::to_string(g_trainMade++), g_trainLog); }

using TrainProps = testkit::KitTrainProps;

// The train is node 0 of the mission and the three recorders follow it, named r0 to r2 in the
// order they are made. Their starts land in log, which is how a test sees which of the train's
// outputs fired.
class TrainChaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_trainLog = &log;
        kit.world = world.world;
        testkit::KitTrainModels(kit, shapes);
    }
    // The run goes first: its nodes still use the kit, the world and the log. The global is
    // cleared afterwards, since log dies with the fixture.
    void TearDown() override {
        run.reset();
        g_trainLog = nullptr;
    }
    // Set empr before calling this, as it is read here to choose the ScriptRun constructor. The
    // name counter goes back to 0 before the mission is built, so a second Load in one test gives
    // r0 to r2 again.
    void Load(const TrainProps& p) {
        g_trainMade = 0;
        LeldWriter w;
        w.Actor(2, 0, 1, 1);
        testkit::KitTrainNode(w, p, w.WireBlock({{1, 1}, {3, 2}, {11, 3}}));
        for (int i = 0; i < 3; ++i) w.Node(7);
        // Without this the new run would be built while the old one still lived, because an
        // assignment makes the new object before it drops the old.
        run.reset();
        run = empr.empty() ? std::make_unique<ScriptRun>(w.Build()) : std::make_unique<ScriptRun>(w.Build(), empr);
    }
    TrainChaseNode* Node() { return static_cast<TrainChaseNode*>(run->Node(0)); }
    void Ticks(int n) { testkit::KitTicks(*run, n); }
    void PlayerAtCar(int32_t i) {
        kit.hasPlayer = true;
        kit.playerPosition = Node()->Car(i).current.TranslationRow();
    }
    int Fired(const char* node) const { return testkit::KitStarts(log, node); }

    std::vector<std::string> log;
    KitWorld world;
    KitShapes shapes;
    KitSetPieces kit;
    testkit::KitActors actors;
    testkit::BorrowedNodeClass recording{ObjectId::ScriptNode, &CreateTrainRecorder};
    std::unique_ptr<ScriptRun> run;
    std::vector<uint8_t> empr;  // the prop records, none when empty
};

TEST_F(TrainChaseTest, PropertyTable) {
    struct Case {
        const char* name;
        TrainProps props;
        int32_t direction;
        bool longRoute;
        int32_t cars, propModels, weapon1;
    };
    // The cases differ from this one set of properties, so the expected values they share
    // (direction 1, five cars, no prop models) are the kit's defaults as the node reads them.
    TrainProps base;
    auto with = [&](auto change) {
        TrainProps p = base;
        change(p);
        return p;
    };
    // Counts past the limit are clamped, not refused: 7 prop models give 5 and 12 cars give 10. A
    // weapon property is one above its kind, so 9 gives 8.
    const Case cases[] = {
        {"direction absent runs backward", with([](TrainProps& p) { p.direction = 0; }), -1, false, 5, 0, 0},
        {"direction 2 runs backward", with([](TrainProps& p) { p.direction = 2; }), -1, false, 5, 0, 0},
        {"track 1 is the long route", with([](TrainProps& p) { p.track = 1; }), 1, true, 5, 0, 0},
        {"track 2 is the short route", with([](TrainProps& p) { p.track = 2; }), 1, false, 5, 0, 0},
        {"seven prop models are five", with([](TrainProps& p) { p.propModels = 7; }), 1, false, 5, 5, 0},
        {"twelve cars are ten", with([](TrainProps& p) { p.cars = 12; }), 1, false, 10, 0, 0},
        {"weapon 1 is kind 0", with([](TrainProps& p) { p.weapon1 = 1; }), 1, false, 5, 0, 0},
        {"weapon 9 is kind 8", with([](TrainProps& p) { p.weapon1 = 9; }), 1, false, 5, 0, 8},
        {"weapon 2 is kind 1", with([](TrainProps& p) { p.weapon1 = 2; }), 1, false, 5, 0, 1},
    };
    for (const Case& c : cases) {
        Load(c.props);
        EXPECT_EQ(Node()->Direction(), c.direction) << c.name;
        EXPECT_EQ(Node()->LongRoute(), c.longRoute) << c.name;
        EXPECT_EQ(Node()->CarCount(), c.cars) << c.name;
        EXPECT_EQ(Node()->PropModelCount(), c.propModels) << c.name;
        EXPECT_EQ(Node()->Weapon1(), c.weapon1) << c.name;
    }
}

// Speed becomes engine revolutions, which cross-fade neighbouring layers. At 15 they are about
// 4014.86, a share e of 0.821 on the way from 2226 to 4404, so the volumes are about 0.423 and
// 0.906. Their squares add up to 1, which keeps the loudness even, and a layer's pitch is the
// revolutions over its own base.
TEST_F(TrainChaseTest, EngineLayersAndClatter) {
    float volumes[3], pitches[3];
    TrainChaseNode::EngineLayers(15.0f, volumes, pitches);
    const float r = 2226.0f + 15.0f / 35.0f * 4174.0f;
    EXPECT_NEAR(r, 4014.86f, 0.01f);
    const float e = (r - 2226.0f) / 2178.0f;
    EXPECT_NEAR(volumes[0], std::sqrt(1.0f - e), 1e-5f);
    EXPECT_NEAR(volumes[1], std::sqrt(e), 1e-5f);
    EXPECT_EQ(volumes[2], 0.0f);
    EXPECT_NEAR(pitches[0], r / 2226.0f, 1e-5f);
    EXPECT_NEAR(pitches[1], r / 4404.0f, 1e-5f);
    TrainProps p;
    p.initialVelocity = 1.0f;
    Load(p);
    Node()->Start();
    run->Tick();
    // A voice of 0 means none is playing; others are one above their index in kit.sounds, hence
    // the minus one below.
    ASSERT_NE(Node()->ClatterVoice(), 0u);
    const testkit::KitSetSound& clatter = kit.sounds[Node()->ClatterVoice() - 1];
    EXPECT_EQ(clatter.sample, 3);
    EXPECT_NEAR(clatter.volume, 0.5f, 1e-6f);
    EXPECT_NEAR(clatter.pitch, 0.5f + 1.0f / 70.0f, 1e-6f);
    // At speed 1 the revolutions are about 2345, between the first two layers, so the third has no
    // voice at all.
    EXPECT_EQ(kit.LiveSounds(54, 0), 1);
    EXPECT_EQ(kit.LiveSounds(54, 1), 1);
    EXPECT_EQ(kit.LiveSounds(54, 2), 0);
}

TEST_F(TrainChaseTest, BrakesToAStopAtTheEnd) {
    // Five cars from the start of a 202.25 route: the locomotive's front is 90 from its end.
    kit.paths[3].length = 202.25f;
    TrainProps p;
    p.initialVelocity = 15.0f;
    Load(p);
    Node()->Start();
    ASSERT_EQ(Node()->State(), TrainChaseNode::kRunning);
    run->Tick();
    EXPECT_TRUE(Node()->Braking());
    // Braking is v * v / (2 * distance): 15 * 15 / (2 * 90) = 1.25. The tolerance is tight enough
    // to show that the distance is taken before the tick moves the train; one tick's travel of
    // 0.125 would already give about 1.252.
    EXPECT_NEAR(Node()->Acceleration(), -1.25f, 1e-4f);
    // Stopping from 15 at 1.25 takes 12 seconds, or 1440 ticks at 120 a second, so the train has
    // long been standing. The acceleration must still read the value chosen at the first tick.
    Ticks(3000);
    EXPECT_NEAR(Node()->Acceleration(), -1.25f, 1e-4f);
    EXPECT_EQ(Node()->Speed(), 0.0f);
    EXPECT_LE(Node()->Car(0).front, 1.0f);
}

TEST_F(TrainChaseTest, StartingAtTheVeryEndStopsInsteadOfDividingByZero) {
    // This is the 112.25 that the start of a five-car train takes up (202.25 less 90 in the test
    // above), so no distance is left to brake over.
    kit.paths[3].length = 97.5f + 14.75f;
    TrainProps p;
    p.initialVelocity = 15.0f;
    Load(p);
    Node()->Start();
    run->Tick();
    EXPECT_TRUE(Node()->Braking());
    EXPECT_EQ(Node()->Speed(), 0.0f);
    EXPECT_TRUE(std::isfinite(Node()->Acceleration()));
}

TEST_F(TrainChaseTest, StartWhileRunningOnlySoundsTheHorn) {
    TrainProps p;
    Load(p);
    Node()->Start();
    const Vec4 loco = Node()->Car(0).current.TranslationRow();
    Node()->Start();
    EXPECT_EQ(kit.LiveSounds(54, 4), 1);
    EXPECT_EQ(Node()->Car(0).current.TranslationRow().z, loco.z);
    Node()->Start();
    EXPECT_EQ(kit.LiveSounds(54, 4), 1);
    EXPECT_EQ(kit.sounds.size(), 2u);
}

TEST_F(TrainChaseTest, RefusedStarts) {
    struct Case {
        const char* name;
        int32_t direction, track;
        float startingPos;
    };
    // Segments count from 0, so the first position past the end is 1 on the short route and 3 on
    // the long one. A refused start leaves the node loaded, not running.
    const Case cases[] = {
        {"direction 3 runs neither way", 3, 0, 0.0f},
        {"short route has one segment", 1, 0, 1.0f},
        {"long route has three", 1, 1, 3.0f},
    };
    for (const Case& c : cases) {
        TrainProps p;
        p.direction = c.direction;
        p.track = c.track;
        p.startingPos = c.startingPos;
        Load(p);
        Node()->Start();
        EXPECT_EQ(Node()->State(), TrainChaseNode::kLoaded) << c.name;
    }
}

// The starting position's whole part picks the start segment; with no "pDirection" the train runs
// backward, which negates it.
TEST_F(TrainChaseTest, AStartingPositionWithNoWholePartInRangeKeepsTheDefault) {
    struct Case {
        float startingPos;
        int32_t state;
    };
    // The last two are the edges of the int32_t range: its lowest value, whose negation no longer
    // fits, and the largest float below 2147483648. They are accepted as numbers, and it is Start
    // that then turns them down.
    const Case cases[] = {
        {std::nanf(""), TrainChaseNode::kRunning},         // default 0: segment 0
        {3.0e9f, TrainChaseNode::kRunning},                // likewise
        {-2147483648.0f, TrainChaseNode::kLoaded},         // in range, far off the route
        {2147483520.0f, TrainChaseNode::kLoaded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startingPos);
        TrainProps p;
        p.direction = 0;
        p.startingPos = c.startingPos;
        platform::headless::ClearDebugLog();
        Load(p);
        // Written as a negated range test so that NaN, for which both comparisons are false,
        // counts as refused.
        const bool refused = !(c.startingPos >= -2147483648.0f && c.startingPos < 2147483648.0f);
        EXPECT_EQ(platform::headless::DebugLog().find("\"pStartingPos\"") != std::string::npos, refused);
        Node()->Start();
        EXPECT_EQ(Node()->State(), c.state);
    }
}

// Crews exist only on cars at most one away from the player's. Those left behind are released, but
// their health is remembered by car and place, and a member who was nearly dead does not come
// back.
TEST_F(TrainChaseTest, CrewsRideNearThePlayerAndKeepTheirHealth) {
    TrainProps p;
    p.missionType = 1;
    Load(p);
    Node()->Start();
    // The player is put where the car is now and does not ride along, so this comes after Start
    // and right before the tick that should see it.
    PlayerAtCar(3);
    run->Tick();
    EXPECT_EQ(Node()->LastCarWithPlayer(), 3);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 2; ++j) EXPECT_EQ(Node()->Car(i).crew[j].character != nullptr, i >= 2) << i << " " << j;
    ASSERT_NE(Node()->Target(), nullptr);
    // The target is the second crew member of the last car, so it too exists only while the player
    // is near that car.
    EXPECT_EQ(Node()->Target(), Node()->Car(4).crew[1].character);
    SetPieceCharacter* weak = Node()->Car(3).crew[0].character;
    // One member on either side of the limit for returning: 0.01 stays away later, 0.7 comes back
    // with the same health.
    KitSetPieces::Of(weak)->health = 0.01f;
    KitSetPieces::Of(Node()->Car(3).crew[1].character)->health = 0.7f;
    // Car 2 is still one away, but cars 3 and 4 are now too far, so their crews go and the target
    // with them.
    PlayerAtCar(1);
    run->Tick();
    EXPECT_NE(Node()->Car(2).crew[0].character, nullptr);
    EXPECT_EQ(Node()->Car(3).crew[0].character, nullptr);
    EXPECT_TRUE(KitSetPieces::Of(weak)->released);
    EXPECT_EQ(Node()->Target(), nullptr);
    PlayerAtCar(3);
    run->Tick();
    EXPECT_EQ(Node()->Car(3).crew[0].character, nullptr);
    ASSERT_NE(Node()->Car(3).crew[1].character, nullptr);
    EXPECT_NEAR(KitSetPieces::Of(Node()->Car(3).crew[1].character)->health, 0.7f, 1e-6f);
    EXPECT_NE(Node()->Target(), nullptr);
    // Reaching the target wins.
    kit.playerPosition = KitSetPieces::Of(Node()->Target())->position;
    run->Tick();
    EXPECT_EQ(Fired("r0"), 1);
    EXPECT_EQ(Node()->MissionType(), 3);
}

// The tick counts sit closely around the due times at 120 ticks a second: 3590 and 3610 around
// 3600, then 7190 and 7220 around 7200. In this mission type the last car's guard is there
// straight after Start, without a tick.
TEST_F(TrainChaseTest, RacingReminderAfterThirtySecondsThenEveryThirty) {
    TrainProps p;
    p.missionType = 2;
    p.weapon1 = 9;
    p.personality = 150;
    Load(p);
    Node()->Start();
    ASSERT_NE(Node()->Car(4).crew[0].character, nullptr);
    const testkit::KitSetCharacter* guard = KitSetPieces::Of(Node()->Car(4).crew[0].character);
    EXPECT_EQ(guard->weapon, 8);
    EXPECT_EQ(guard->personality, 0);
    PlayerAtCar(4);
    Ticks(3590);
    EXPECT_EQ(kit.Count("message 5"), 0);
    Ticks(20);
    EXPECT_EQ(kit.Count("message 5"), 1);
    Ticks(3580);
    EXPECT_EQ(kit.Count("message 5"), 1);
    Ticks(30);
    EXPECT_EQ(kit.Count("message 5"), 2);
    // Ahead of the locomotive the reminder waits.
    const Vec4 loco = Node()->Car(0).current.TranslationRow();
    // 30 further along z than the locomotive counts as ahead. The 3700 ticks are more than a full
    // period, so a reminder that was merely late would show.
    kit.playerPosition = Vec4(loco.x, loco.y, loco.z + 30.0f, 1);
    Ticks(3700);
    EXPECT_EQ(kit.Count("message 5"), 2);
    EXPECT_EQ(Fired("r2"), 0);
}

TEST_F(TrainChaseTest, RunsAlikeTwiceAndStopReleasesEverything) {
    // The kit is not reset between the two runs, so the second also shows that what the first left
    // there, such as the player, has no effect on the train.
    auto runOnce = [&]() {
        TrainProps p;
        p.initialVelocity = 3.0f;
        p.acceleration = 1.0f;
        p.missionType = 1;
        Load(p);
        Node()->Start();
        PlayerAtCar(2);
        Ticks(1800);
        KitHasher hash;
        for (int i = 0; i < 5; ++i) {
            hash.Matrix(Node()->Car(i).current);
            hash.Vector(Node()->Car(i).velocity);
        }
        hash.Float(Node()->Speed());
        return hash.Value();
    };
    const uint64_t first = runOnce();
    EXPECT_EQ(runOnce(), first);
    Node()->Stop();
    EXPECT_EQ(Node()->State(), TrainChaseNode::kLoaded);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Node()->Car(i).body, nullptr);
}

// Boarding game: every carriage (not the locomotive) takes its props on free seats, 0.6 below
// the seat, each with a frozen body of its record's shape riding with the car and drawn with the
// record's model; a record the mission lacks ({1023, 0, 0}) gives props with neither.
TEST_F(TrainChaseTest, CarriagePropsRideDrawAndSkipMissingRecords) {
    // The record {70, 3, 0} used below names model 70 and shape 3; without a shape under that
    // number its props could have no body.
    kit.propShapes[3] = shapes.Get(1);
    const struct {
        const char* name;
        std::vector<std::array<uint32_t, 3>> records;
        bool present;
    } cases[] = {{"record present", {{{70, 3, 0}}}, true}, {"record missing", {}, false}};
    for (const auto& c : cases) {
        empr = testkit::KitPropRecords(c.records);
        TrainProps p;
        p.missionType = 1;
        p.propModels = 1;
        p.propsPerCar = 3;
        p.initialVelocity = 10.0f;
        Load(p);
        Node()->Start();
        ASSERT_EQ(Node()->State(), TrainChaseNode::kRunning) << c.name;
        EXPECT_EQ(Node()->Car(0).propCount, 0) << c.name;
        for (int32_t i = 1; i < 5; ++i) {
            const TrainCar& car = Node()->Car(i);
            ASSERT_EQ(car.propCount, 3) << c.name << " " << i;
            int32_t propSeats = 0;
            // A seat use of 2 marks a seat taken by a prop. Three such seats for three props show
            // that no two share one.
            for (uint8_t use : car.seatUse) propSeats += use == 2 ? 1 : 0;
            EXPECT_EQ(propSeats, 3) << c.name << " " << i;
            for (int32_t k = 0; k < car.propCount; ++k) {
                const TrainCarProp& prop = car.props[k];
                bool onASeat = false;
                for (const Vec4& seat : kit.seats)
                    onASeat |= seat.x == prop.offset.x && seat.z == prop.offset.z && seat.y - 0.6f == prop.offset.y;
                EXPECT_TRUE(onASeat) << c.name << " " << i << " " << k;
                EXPECT_EQ(prop.record.words[0], c.present ? 70u : MissionChunkHandler::kNoProp) << c.name;
                EXPECT_EQ(prop.body != nullptr, c.present) << c.name << " " << i << " " << k;
            }
        }

        Ticks(60);
        RenderView view;
        view.SetFieldOfView(1.0f);
        // The camera stands at the middle car, which keeps the whole train near enough to be
        // drawn.
        Mat44 camera = Mat44::Identity();
        camera.SetRow(3, Node()->Car(2).current.TranslationRow());
        view.SetCamera(camera);
        kit.draws.clear();
        Node()->OnDraw(&view);
        int propDraws = 0;
        for (const auto& d : kit.draws) propDraws += d.model == 70 ? 1 : 0;
        // Four carriages with three props each make 12, and the five cars bring the total to 17.
        // With the record missing only the cars remain.
        EXPECT_EQ(propDraws, c.present ? 12 : 0) << c.name;
        EXPECT_EQ(int(kit.draws.size()), 5 + propDraws) << c.name;  // the cars themselves
        for (int32_t i = 1; i < 5; ++i) {
            const TrainCar& car = Node()->Car(i);
            for (int32_t k = 0; k < car.propCount; ++k) {
                if (!car.props[k].body) continue;
                // After 60 ticks the train has moved on, so a body left at its starting place
                // would fail here.
                const Vec4 at = *PhysBody::GetPosition(car.props[k].body);
                const Vec4 expected = Mat44::TransformPoint(car.current, car.props[k].offset);
                EXPECT_NEAR(at.x, expected.x, 1e-3f) << i << " " << k;
                EXPECT_NEAR(at.z, expected.z, 1e-3f) << i << " " << k;
            }
        }
        // Stop drops the bodies but the loop still goes by propCount, so it looks at the same
        // props as before.
        Node()->Stop();
        for (int32_t i = 1; i < 5; ++i)
            for (int32_t k = 0; k < Node()->Car(i).propCount; ++k)
                EXPECT_EQ(Node()->Car(i).props[k].body, nullptr) << c.name;
    }
}

TEST_F(TrainChaseTest, DetailLevelsByApparentSize) {
    TrainProps p;
    p.cars = 1;
    Load(p);
    Node()->Start();
    const Vec4 loco = Node()->Car(0).current.TranslationRow();
    RenderView view;
    view.SetFieldOfView(1.0f);
    // With a field of view of 1 a car is drawn at level 2 up to 209 away, then 4, 8 and 1.
    const struct {
        float distance;
        int32_t draws;
        uint32_t flags;
    } cases[] = {{100, 1, 2}, {300, 1, 4}, {500, 1, 8}, {800, 1, 1}, {900, 0, 0}};
    // The steps are taken sideways from the standing locomotive, with one distance inside each
    // level and 900 past the last, where nothing is drawn and the flags of the case go unused.
    for (const auto& c : cases) {
        Mat44 camera = Mat44::Identity();
        camera.SetRow(3, Vec4(loco.x + c.distance, loco.y, loco.z, 1));
        view.SetCamera(camera);
        kit.draws.clear();
        Node()->OnDraw(&view);
        ASSERT_EQ(int32_t(kit.draws.size()), c.draws) << c.distance;
        if (c.draws) {
            EXPECT_EQ(kit.draws[0].flags, c.flags) << c.distance;
        }
    }
}

// The display list in its service slot while the test runs.
struct TrainChaseTestList {
    // Make this before the train starts and let it outlive the train, which puts itself on the
    // list and takes itself off again.
    TrainChaseTestList() { ServiceTable::Set(ServiceId::MissionDisplayList, &list); }
    ~TrainChaseTestList() { ServiceTable::Clear(ServiceId::MissionDisplayList); }
    MissionDisplayList list;
};

class TrainChaseTestRadar : public RadarBlipTarget {
public:
    void AddBlip(const RadarBlip& blip) override { blips.push_back(blip); }
    std::vector<RadarBlip> blips;
};

// With "pShowIcon" the running train is listed once as a kind-5 radar blip at its locomotive
// (at the target while the player rides a carriage) and draws its marker above the locomotive
// only while running backward, outside replays and with the player off the train; Stop and
// destruction take it off the list.
TEST_F(TrainChaseTest, MarkerShowsOnTheRadarAndAboveTheLocomotive) {
    TrainChaseTestList loan;
    MissionDisplayList& list = loan.list;
    RenderView view;
    ViewFrameContext context;
    context.view = &view;
    // A fresh radar for every call, so the counts are those of a single pass over the list.
    auto blips = [&] {
        TrainChaseTestRadar radar;
        list.AddRadarBlips(&radar);
        return radar.blips;
    };
    // Only draws of the marker's model are returned; kit.draws is emptied first so that earlier
    // frames do not count.
    auto markerDraws = [&] {
        kit.draws.clear();
        list.DrawAll(&context);
        std::vector<testkit::KitSetDraw> out;
        for (const testkit::KitSetDraw& d : kit.draws)
            if (d.model == TrainChaseNode::kMarkerModel) out.push_back(d);
        return out;
    };

    TrainProps p;
    p.direction = 2;
    Load(p);
    Node()->Start();
    EXPECT_EQ(list.Count(), 0u);  // no icon asked for
    Node()->Stop();

    p.showIcon = true;
    Load(p);
    Node()->Start();
    ASSERT_EQ(list.Count(), 1u);
    Node()->Start();  // a running train only sounds its horn
    EXPECT_EQ(list.Count(), 1u);
    run->Tick();
    const Vec4 loco = Node()->Car(0).current.TranslationRow();
    std::vector<RadarBlip> seen = blips();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, 5u);
    EXPECT_EQ(seen[0].flag, 0u);
    EXPECT_FLOAT_EQ(seen[0].position.x, loco.x);
    EXPECT_FLOAT_EQ(seen[0].position.z, loco.z);
    std::vector<testkit::KitSetDraw> drawn = markerDraws();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].flags, 16u);
    EXPECT_FLOAT_EQ(drawn[0].matrix.TranslationRow().x, loco.x);
    // The marker bobs with the set-piece clock between 4.5 and 5.5 above the locomotive, so the
    // expected height is worked out from the same clock.
    EXPECT_NEAR(drawn[0].matrix.TranslationRow().y, loco.y + 5.0f + 0.5f * std::cos(7.0f * SetPieceNow()), 2e-3f);
    EXPECT_FLOAT_EQ(drawn[0].matrix.Row(2).z, Node()->Car(0).current.Row(2).z);

    // The switch is global and outlives the test, so the mode found here is put back after the
    // check.
    const uint32_t mode = ImplementationSwitch::Current(GetGlobalSwitchId());
    ImplementationSwitch::Select(GetGlobalSwitchId(), 1);
    EXPECT_TRUE(markerDraws().empty());  // replay playback
    ImplementationSwitch::Select(GetGlobalSwitchId(), mode);

    Node()->Stop();
    EXPECT_EQ(list.Count(), 0u);
    Node()->Start();
    EXPECT_EQ(list.Count(), 1u);
    // Here the node goes without a Stop, so its destructor has to take it off the list, which
    // would otherwise keep a pointer to a dead node.
    run.reset();  // destroyed while listed
    EXPECT_EQ(list.Count(), 0u);

    // Running forward: listed, never drawn.
    p.direction = 1;
    Load(p);
    Node()->Start();
    EXPECT_EQ(blips().size(), 1u);
    EXPECT_TRUE(markerDraws().empty());
    Node()->Stop();

    // On a carriage the blip is the target's and the marker is hidden.
    p.direction = 2;
    p.missionType = 1;
    Load(p);
    Node()->Start();
    // Car 3 is a carriage, which hides the marker, and is next to the last car, which brings the
    // target into being for the blip.
    PlayerAtCar(3);
    run->Tick();
    ASSERT_NE(Node()->Target(), nullptr);
    const Vec4 target = KitSetPieces::Of(Node()->Target())->position;
    seen = blips();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FLOAT_EQ(seen[0].position.x, target.x);
    EXPECT_FLOAT_EQ(seen[0].position.z, target.z);
    EXPECT_TRUE(markerDraws().empty());
    // The list is a local and dies before TearDown, so the train, still listed, has to go first.
    run.reset();
}

}  // namespace
