/*
 * Runs a mission through testkit::RunMissionOne and checks, from hooks called during the drive,
 * that the live game has connected its services to the ports and faces the lower layers ask. Each
 * test fills the fixture's plan with a tick count and hooks, and the hooks store what they see in
 * locals of the test body. The expectations on those locals come after the run, behind a guard
 * that fails when the hook never reached its work. Four tests follow one behaviour each: rumble, a
 * followed car, a suspended route and interior lighting. The other two walk tables of faces, one
 * comparing virtual method tables and header text, the other asking whether each port is
 * installed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ai/LiveBehaviourWorld.h"
#include "app/kit/CoreOfCar.h"
#include "ai/PoliceRadio.h"
#include "ai/PursuitSystem.h"
#include "ai/PursuitWorld.h"
#include "app/VehicleModelServices.h"
#include "audio/VehicleSoundSession.h"
#include "characters/CharacterEventPorts.h"
#include "characters/PopulationPorts.h"
#include "characters/VehicleUse.h"
#include "dynamics/BoatWake.h"
#include "dynamics/CarDynamics.h"
#include "dynamics/DynamicsEffects.h"
#include "effects/EffectManager.h"
#include "session/BehaviourWalkPort.h"
#include "session/DriveTargetFactory.h"
#include "session/GameMode.h"
#include "session/ImpactFaces.h"
#include "session/MissionCharacterFaces.h"
#include "session/MissionEffects.h"
#include "session/MissionEntityLists.h"
#include "session/MissionEntityTemplate.h"
#include "session/MissionScriptFaces.h"
#include "session/MissionVehicle.h"
#include "session/PadRecording.h"
#include "session/PlayerCameraController.h"
#include "session/SessionFaces.h"
#include "session/WorldRoot.h"
#include "traffic/TrafficAiFace.h"
#include "traffic/TrafficManagerPort.h"
#include "traffic/TrafficWorldSource.h"
#include "vehicles/SemiTrailer.h"
#include "vehicles/VehicleEffectPort.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/VehicleRenderer.h"
#include "world/GameplayPorts.h"
#include "world/LevelServiceFaces.h"
#include "world/MissionRecordSource.h"
#include "world/NightLightingSource.h"
#include "world/ProximityRegistry.h"
#include "world/WaterAmbience.h"
#include "cameras/PlayerControlHook.h"
#include "core/Factory.h"
#include "frontend/kit/MissionOneGame.h"
#include "physics/PhysContact.h"
#include "physics/PhysWorld.h"
#include "physics/PhysicsWorldSetup.h"
#include "session/CollisionRegistry.h"
#include "session/MissionCharacterPorts.h"
#include "session/RumbleEffects.h"
#include "session/WorldSession.h"
#include "frontend/kit/GameDataTest.h"
#include "traffic/TrafficAccess.h"
#include "traffic/TrafficManager.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleEntityBase.h"
#include "ai/PursuitWorld.h"
#include "PlayWiringFaces.h"
#include "cameras/CameraWorld.h"
#include "characters/CharacterEventPorts.h"
#include "frontend/HudPorts.h"
#include "script/ScriptNodePorts.h"
#include "script/SetPiecePorts.h"
#include "script/VehicleNodePorts.h"
#include "vehicles/ModelRotation.h"
#include "vehicles/PlayerDrivingController.h"
#include "vehicles/VehicleMarkEffects.h"
#include "vehicles/VehicleServices.h"
#include "world/ModelBodyFactory.h"
#include "session/AiDriverManager.h"
#include "render/SceneRenderer.h"
#include "world/InteriorLighting.h"
#include "world/SectorServices.h"

namespace {

using S = ServiceId;

// MiniCity's mission 1 through the game's own start-up, with hooks into the drive.
class PlayWiringTest : public GameDataTest {
protected:
    // The base set-up comes first, and the plan then keeps the address of folder, not a copy, so
    // the fixture has to outlive the run that uses the plan.
    void SetUp() override {
        GameDataTest::SetUp();
        plan.folder = &folder;
    }
    // GoogleTest builds a new fixture object for each test, so hooks and tick counts set on the
    // plan by one test do not reach the next. The hooks capture locals of the test body by
    // reference and are valid only until that body returns.
    testkit::MissionOnePlan plan;
};

// The rumbles the live RumbleEffects asks of the pads.
class PlayWiringRumbles : public RumbleOutput {
public:
    // Keeps only the player index of each request, in order of arrival, so the size of the list is
    // the number of rumbles started so far.
    void PlayRumble(int32_t player, uint32_t, const float*) override { players.push_back(player); }
    // Strength changes are accepted and dropped, so they do not count as a started rumble.
    void SetRumbleStrength(int32_t, float) override {}
    std::vector<int32_t> players;
};

// The ground east of this x answers surface 3 (the rumble surface) to the wheels' rays.
float g_rumbleStripX = 0.0f;
// The callback that was installed before the strip was laid. It has to be set before
// PlayWiringRumbleStrip goes in, because that function calls it without a null check, and it is
// also what gets put back at the end.
PhysGroundCallback g_cityGround = nullptr;
// A ground callback is a plain function pointer with no room for captured state, which is why the
// strip's edge and the wrapped callback are globals.
void PlayWiringRumbleStrip(const Vec4* point, PhysGroundSample* out) {
    // The city's ground fills the whole sample first and only the surface is then replaced, so
    // everything else the wheels read stays as the city answers it. Calling it after the
    // replacement could overwrite the 3.
    g_cityGround(point, out);
    // The comparison is strict: with the strip at x 104, a point at 104 keeps the city's surface
    // and one at 104.1 gets surface 3.
    if (point->x > g_rumbleStripX) out->surface = 3;
}

// Looks the world up on each call instead of keeping it, since it belongs to the running game. The
// answer is null while no physics set-up is registered, and callers test for that.
PhysWorld* PlayWiringPhysics() {
    auto* setup = ServiceTable::Get<PhysicsWorldSetup>(S::PhysicsWorldSetup);
    return setup != nullptr ? setup->GetWorld() : nullptr;
}

// Follows live player, control context and vehicle, and gives null as soon as one of the first two
// is missing. The result is asked for again in each hook, because the vehicle in the context is
// whatever the player has at that moment.
VehicleEntityBase* PlayWiringPlayerCar() {
    PlayerControlHook* player = WorldSession::LivePlayer();
    CameraControlContext* context = player != nullptr ? player->GetControlContext() : nullptr;
    return context != nullptr ? context->GetVehicle() : nullptr;
}

// Lays an artificial rumble strip just ahead of the car and watches a recording output. The car's
// own drive has to carry it there; nothing in the test moves the car.
TEST_F(PlayWiringTest, ThePlayersCarDrivenOntoTheRumbleSurfaceStartsTheRumble) {
    PlayWiringRumbles rumbles;
    bool stripLaid = false;
    // The -1 stands for no rumble yet, since a hook's tick number is stored here only once the
    // recorder holds an entry.
    int ticksOnStrip = 0, firstRumbleTick = -1, rumblesBeforeStrip = 0;
    plan.driveTicks = 400;
    plan.driveStarted = [&] {
        auto* rumble = ServiceTable::Get<RumbleEffects>(S::RumbleEffects);
        PhysWorld* world = PlayWiringPhysics();
        VehicleEntityBase* car = PlayWiringPlayerCar();
        // Leaves before anything is changed, so stripLaid stays false, the other hooks do nothing
        // to the ground, and the test stops at its first assertion.
        if (rumble == nullptr || world == nullptr || car == nullptr || world->groundCallback == nullptr) return;
        // The live RumbleEffects now reports to a recorder on this test's stack, which is why
        // driveEnded initialises it again while the recorder still exists.
        rumble->InitWith(&rumbles);
        Vec4 at;
        car->GetPosition(&at);
        // The edge lies 4 units east of the car's position at the start of the drive. A car
        // starting at x 100 gets its strip at 104, so part of the run is on the city's own
        // surface.
        g_rumbleStripX = at.x + 4.0f;
        // Both globals are set before the swap below, because the new callback may be asked from
        // the next physics step on and reads them both.
        g_cityGround = world->groundCallback;
        PhysWorld::SetGroundCallback(world, &PlayWiringRumbleStrip);
        stripLaid = true;
    };
    // Follows the car after each tick. The car is looked up again and the tick is skipped if the
    // player has none.
    plan.afterTick = [&](int n) {
        VehicleEntityBase* car = PlayWiringPlayerCar();
        if (!stripLaid || car == nullptr) return;
        Vec4 at;
        car->GetPosition(&at);
        // A margin of 3 units on both sides of the edge keeps the crossing out of both counts,
        // since the car's position is one point while its wheels touch the ground around it. With
        // the edge at 104, ticks count as on the strip above 107 and as before it below 101.
        const bool onStrip = at.x > g_rumbleStripX + 3.0f;
        if (onStrip) ++ticksOnStrip;
        // Only the first tick with an entry is stored; the test for a negative value keeps later
        // ticks from replacing it.
        if (!rumbles.players.empty() && firstRumbleTick < 0) firstRumbleTick = n;
        // Overwritten with the running total for as long as the car is short of the margin, so it
        // ends as the number of rumbles at the last such tick.
        if (at.x < g_rumbleStripX - 3.0f) rumblesBeforeStrip = int(rumbles.players.size());
    };
    plan.driveEnded = [&] {
        // Puts the city's callback back only if it was really replaced; otherwise g_cityGround
        // could still be null and would be installed as the ground.
        if (PhysWorld* world = PlayWiringPhysics(); world != nullptr && stripLaid)
            PhysWorld::SetGroundCallback(world, g_cityGround);
        // Initialises the effects again without the recorder, so that the set-up made in
        // driveStarted does not last beyond the drive.
        if (auto* rumble = ServiceTable::Get<RumbleEffects>(S::RumbleEffects)) rumble->Init();
    };
    // The hooks run inside this call while all the captured locals are alive. What they recorded
    // is read only below it.
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    // Faults from the run itself are added without stopping the test, so they appear together with
    // whatever expectation fails because of them.
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(stripLaid);
    // At least 25 ticks beyond the margin are needed before the absence or presence of a rumble
    // says anything. Without this guard a car that never arrived would look like a missing rumble.
    ASSERT_GT(ticksOnStrip, 24) << "the car reaches the strip";
    EXPECT_EQ(rumblesBeforeStrip, 0) << "surface 1 does not rumble";
    ASSERT_FALSE(rumbles.players.empty()) << "the player's car on surface 3 starts the rumble";
    EXPECT_GE(firstRumbleTick, 0);
    // Each recorded request has to address player 0, so a rumble sent to another pad fails even
    // when player 0 also got one.
    for (int32_t player : rumbles.players) EXPECT_EQ(player, 0);
}

// Counts entries by address, so a car registered twice gives 2 and the tests can tell one more
// entry from the same one. A vehicle passed in converts to its PositionedObject base first, which
// is the pointer compared here. With no registry the loop does not start and the answer is 0.
int PlayWiringRegistered(PositionedObject* object) {
    CollisionRegistry* registry = CollisionRegistry::Instance();
    int n = 0;
    for (uint32_t i = 0; registry != nullptr && i < registry->Count(); ++i) n += registry->GetAt(i) == object;
    return n;
}

// Traffic's path follower on the player's real car: set up to claim it, it holds the drive
// interface and a registry entry while it lives; removing it gives both back.
TEST_F(PlayWiringTest, AFollowedCarIsClaimedAndRegisteredUntilItsFollowerGoes) {
    // Starting values are ones the expectations reject: secondClaim begins true because false is
    // expected, and the counts begin at -1, which no count can be. A step that is never reached
    // therefore cannot pass by accident.
    struct Seen {
        bool followed = false, claimedWhileFollowed = false, secondClaim = true, freeAfter = false, reclaimable = false;
        int registeredBefore = -1, registeredWhileFollowed = -1, registeredAfter = -1;
    } seen;
    // The scenario needs tick 10 only; the remaining ticks let the game go on with the car after
    // the follower has been removed.
    plan.driveTicks = 30;
    plan.afterTick = [&](int n) {
        VehicleEntityBase* car = PlayWiringPlayerCar();
        // Everything happens within the one call for tick 10, so no game tick comes between adding
        // the follower and removing it. The car's state is changed by these calls alone.
        if (n != 10 || car == nullptr) return;
        Vec4 at;
        car->GetPosition(&at);
        // The route starts at the car's own position and ends 60 units further along x. The array
        // outlives the follower, which is removed before the hook returns.
        const Vec4 points[2] = {at, Vec4(at.x + 60.0f, at.y, at.z, 1.0f)};
        TrafficFollowerArgs args;
        args.vehicle = car;
        args.cruise = 10.0f;
        // Asks the follower to claim the car for itself; the claim checks below depend on this
        // flag.
        args.claimVehicle = true;
        // Taken before the follower exists, because the car may already have entries and only the
        // difference of one shows the follower's own.
        seen.registeredBefore = PlayWiringRegistered(car);
        TrafficPathMover* follower = TrafficAddPathFollower(points, 2, args);
        seen.followed = follower != nullptr;
        if (follower == nullptr) return;
        seen.claimedWhileFollowed = car->IsClaimed();
        // Tries to claim the car as another driver would. The return value says whether the claim
        // was granted, and it has to be refused here.
        seen.secondClaim = car->Claim();
        seen.registeredWhileFollowed = PlayWiringRegistered(car);
        // The follower pointer is not used after this call. The checks that follow look only at
        // the car, which lives on.
        TrafficRemovePathFollower(follower);
        seen.freeAfter = !car->IsClaimed();
        seen.registeredAfter = PlayWiringRegistered(car);
        // A claim that succeeds shows more than a cleared flag: the car can really be taken by
        // another driver. It is given back on the next line, or the car would stay claimed for the
        // rest of the run.
        seen.reclaimable = car->Claim();
        car->Release();
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(seen.followed);
    EXPECT_TRUE(seen.claimedWhileFollowed);
    EXPECT_FALSE(seen.secondClaim) << "another driver is refused while the follower holds the car";
    // Compared with the count from before, so the check holds whether or not the car had an entry
    // of its own.
    EXPECT_EQ(seen.registeredWhileFollowed, seen.registeredBefore + 1);
    EXPECT_TRUE(seen.freeAfter);
    EXPECT_TRUE(seen.reclaimable);
    // The expected value is zero and not registeredBefore: after the removal no entry for the car
    // may be left, whatever there was at the start.
    EXPECT_EQ(seen.registeredAfter, 0) << "the follower's car leaves the registry with it";
}

// A mission route's group out of play is carried on by traffic (the route's Suspend asks the
// session's port): the point moves along the route from the route's progress at its speed, and
// Resume's release takes it off the traffic manager.
TEST_F(PlayWiringTest, ASuspendedRoutesGroupMovesAlongItsRoute) {
    // As in the test above, each starting value fails its expectation, so finished begins true and
    // finishedAtEnd false.
    struct Seen {
        bool made = false;
        int heldBefore = -1, heldWhileSuspended = -1, heldAfter = -1;
        float startProgress = -1.0f, progressAfter = -1.0f;
        Vec4 first{0, 0, 0, 1}, later{0, 0, 0, 1};
        bool finished = true, finishedAtEnd = false;
    } seen;
    // Lives outside the hook because three separate ticks share it: made at 10, read at 130,
    // released at 800. Null means nothing was made or it has been released.
    TrafficPathFollower* follower = nullptr;
    // Two straight pieces of 40 units along x with z fixed at 10, so the length is 80 and progress
    // p lies at x = 60 + 80p. That makes the expected positions easy to work out.
    const Vec4 route[3] = {Vec4(60, 0, 10, 1), Vec4(100, 0, 10, 1), Vec4(140, 0, 10, 1)};
    // Has to stay above 800, the tick that releases the follower; a shorter run would leave it
    // unreleased and heldAfter at -1.
    plan.driveTicks = 820;
    plan.afterTick = [&](int n) {
        TrafficManager* traffic = TrafficManager::Live();
        if (n == 10 && traffic != nullptr) {
            seen.heldBefore = traffic->PathVehicleCount();
            // Starts a quarter of the way along, 20 of 80 units, at a speed of 12. The start of
            // 0.25 rather than 0 shows that the given progress is used.
            follower = mission_ports::MakePathFollower(route, 3, 0.25f, 12.0f, 0, 0);
            seen.made = follower != nullptr;
            seen.heldWhileSuspended = traffic->PathVehicleCount();
            // The count above is still recorded on failure, but nothing is read through a null
            // follower. The later ticks test the same pointer and do nothing.
            if (!follower) return;
            seen.startProgress = follower->GetProgress();
            follower->GetPositioned()->GetPosition(&seen.first);
            seen.finished = follower->IsFinished();
        }
        // Comes 120 ticks after the start. The expectations put this at one second of movement, or
        // 0.1 units a tick.
        if (n == 130 && follower != nullptr) {
            seen.progressAfter = follower->GetProgress();
            follower->GetPositioned()->GetPosition(&seen.later);
        }
        // From x 80 there are 60 units to go, about 600 ticks at 0.1 units each, so the end is
        // reached near tick 610 and tick 800 leaves a good margin.
        if (n == 800 && follower != nullptr) {
            seen.finishedAtEnd = follower->IsFinished();
            // The release comes after the last question to the follower and before the count, and
            // the pointer is cleared so that no later tick can use it.
            mission_ports::ReleasePathFollower(follower);
            follower = nullptr;
            if (traffic != nullptr) seen.heldAfter = traffic->PathVehicleCount();
        }
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(seen.made) << "traffic is active during play";
    EXPECT_FLOAT_EQ(seen.startProgress, 0.25f);
    // 60 + 0.25 * 80 = 80, the point a quarter of the way along the route.
    EXPECT_NEAR(seen.first.x, 80.0f, 0.01f);
    EXPECT_FALSE(seen.finished);
    // 120 ticks at 12 units a second along an 80-unit route.
    EXPECT_NEAR(seen.progressAfter, 0.25f + 12.0f / 80.0f, 0.01f);
    // Progress of 0.25 + 0.15 = 0.40 is 32 units along, so x is 60 + 32 = 92. The tolerance of 0.5
    // units allows about five ticks of movement either way.
    EXPECT_NEAR(seen.later.x, 92.0f, 0.5f);
    EXPECT_NEAR(seen.later.z, 10.0f, 0.01f);
    EXPECT_TRUE(seen.finishedAtEnd);
    // The group counts as one more path vehicle for as long as traffic carries it; the release has
    // to bring the count back to where it began.
    EXPECT_EQ(seen.heldWhileSuspended, seen.heldBefore + 1);
    EXPECT_EQ(seen.heldAfter, seen.heldBefore) << "the release takes it off the traffic manager";
}

// A virtual method's slot in its face's table, npos for any other method. (The Itanium C++ ABI of
// both g++ and clang: a pointer to a virtual member holds one plus the method's byte offset in the
// table.)
template <class Method>
size_t PlayWiringSlot(Method method) {
    // The method pointer is read as two machine words, so a compiler that lays it out in another
    // size must stop the build here instead of giving wrong slots.
    static_assert(sizeof(Method) == 2 * sizeof(uintptr_t));
    // The first word says which method, the second how far the object pointer must be moved before
    // the call.
    uintptr_t words[2];
    std::memcpy(words, &method, sizeof words);
    // A clear low bit means an ordinary function address, hence not virtual. A non-zero second
    // word means the method belongs to a base further inside the object, whose table is not the
    // one PlayWiringTable reads.
    if ((words[0] & 1u) == 0 || words[1] != 0) return std::string::npos;
    // With 8-byte pointers the third virtual method has byte offset 16 and is held as 17, so (17 -
    // 1) / 8 gives slot 2.
    return (words[0] - 1) / sizeof(void*);
}

// Reads the table pointer from the first word of a polymorphic object. The caller must pass the
// address of the face itself, not of a larger class containing it, or another base's table could
// be read. Null is not allowed. The copy through memcpy avoids reading the object through an
// unrelated type.
void* const* PlayWiringTable(const void* object) {
    void* const* table;
    std::memcpy(&table, object, sizeof table);
    return table;
}

// The methods the class declares virtual with a body of its own in the header (the neutral
// answers), in order; empty when the header or the class cannot be read.
std::vector<std::string> PlayWiringNeutralMethods(const char* header, const char* face) {
    // From tests/app/PlayWiringTest.cpp the three steps lead to tests/app, tests and then the
    // source root. The headers are read when the test runs, so the source tree must still be found
    // at the path the file was compiled from.
    const std::filesystem::path root = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    std::ifstream in(root / header);
    std::stringstream text;
    text << in.rdbuf();
    // Line comments go first, so that a brace or the word virtual inside one is not taken for
    // code. The result is a named string because the match found below keeps iterators into it.
    std::string source = std::regex_replace(text.str(), std::regex("//[^\n]*"), "");
    std::smatch head;
    std::vector<std::string> names;
    // The class must begin at the start of a line. Excluding semicolons before the brace skips a
    // forward declaration such as "class TrafficAiFace;", and the word boundary keeps a longer
    // name with the same beginning from matching.
    if (!std::regex_search(source, head, std::regex(std::string("\n(class|struct) ") + face + "\\b[^;{]*\\{")))
        return names;
    // The match ends with the opening brace, so this is the first character of the class body.
    size_t i = size_t(head.position(0) + head.length(0));
    const size_t first = i;
    // Starts one level deep, inside the class. A method body raises the depth to 2 and lowers it
    // to 1 again, so the loop ends just after the brace that closes the class and not after the
    // first method.
    for (int depth = 1; depth > 0 && i < source.size(); ++i) depth += source[i] == '{' ? 1 : source[i] == '}' ? -1 : 0;
    const std::string body = source.substr(first, i - first);
    // The name is the first word directly before an opening parenthesis: "virtual float
    // GetHealth(int32_t id)" gives GetHealth. The tilde is let in so that a destructor can be
    // recognised and left out.
    const std::regex virtualWord("\\bvirtual\\b"), name("([~\\w]+)\\s*\\(");
    for (auto v = std::sregex_iterator(body.begin(), body.end(), virtualWord); v != std::sregex_iterator(); ++v) {
        size_t j = size_t(v->position(0) + v->length(0));
        // Runs to the first semicolon or brace outside parentheses, so a default argument written
        // with braces does not end the declaration early. "virtual bool A() { return false; }"
        // stops at the brace, "virtual bool A() = 0;" at the semicolon.
        for (int parens = 0; j < body.size() && (parens > 0 || (body[j] != ';' && body[j] != '{')); ++j)
            parens += body[j] == '(' ? 1 : body[j] == ')' ? -1 : 0;
        std::smatch m;
        const std::string declaration = body.substr(size_t(v->position(0)), j - size_t(v->position(0)));
        // Stopping at a brace is what marks a body in the header. Pure methods and those defined
        // elsewhere stopped at a semicolon and are passed over, as is a destructor.
        if (j < body.size() && body[j] == '{' && std::regex_search(declaration, m, name) && m[1].str()[0] != '~')
            names.push_back(m[1].str());
    }
    return names;
}

// A method's name as the list macro spells it, with its place in the face's table. The slot is
// npos for a method that is not virtual, and must be tested before it is used as an index.
struct FaceMethod {
    const char* name;
    size_t slot;
};
// One face: the object play asks (null while none is installed), an object of the face's
// neutral answers, and the methods with a neutral body.
struct FaceCheck {
    // The face's name comes from the macro argument and serves twice: in the messages and as the
    // class name looked for in the header.
    const char* face;
    const char* header;
    // A function and not a pointer, because the table of faces is built before the run while the
    // objects exist only during it.
    std::function<const void*()> installed;
    // Not owned; it must outlive the check. Only its method table is read, to learn what each slot
    // holds when the game overrides nothing.
    const void* neutral;
    std::vector<FaceMethod> methods;
};
// The wrapper turns Face* into a plain pointer while the type is still known, so the address is
// that of the face's own part even when the game's class has several bases. PlayWiringTable
// depends on that.
template <class Face>
FaceCheck PlayWiringFace(const char* face, const char* header, std::function<Face*()> installed, const Face* neutral,
                         std::vector<FaceMethod> methods) {
    return {face, header, [installed]() -> const void* { return installed(); }, neutral, std::move(methods)};
}
// Makes one entry with its trailing comma for a list macro. The name F comes from the place of
// use. A method that has left the class, or an overloaded one, fails to compile here.
#define PLAY_WIRING_SLOT(m) FaceMethod{#m, PlayWiringSlot(&F::m)},
// The lambda is called at once and exists to give F a scope, as the list macros pass only the
// method name and each face needs its own class behind it.
#define PLAY_WIRING_FACE(Face, header, LIST, installed, neutral)                                     \
    PlayWiringFace<Face>(#Face, header, installed, neutral, [] {                                     \
        using F = Face;                                                                               \
        return std::vector<FaceMethod>{LIST(PLAY_WIRING_SLOT)};                                       \
    }())

// A method left with its neutral answer, in the words of the game's description that leave it open.
struct MethodExcuse {
    // Written as Face::Method, the same form the check builds from its table; a different spelling
    // would excuse nothing and fail the check on the excuses further down.
    const char* method;
    const char* words;
};

// The faces whose pure methods a neutral object must still answer.
struct NeutralEffectPort : VehicleEffectPort {
    // Only the pure methods are filled in here. Overriding a listed method in one of these structs
    // would change its slot, so it would no longer match the face's own body and an unanswered
    // method would pass as answered.
    DebrisRing* GetDebrisRing() override { return nullptr; }
    void ReleaseVehicleSmokeSet(VehicleSmokeSet**) override {}
};
struct NeutralBursts : VehicleBursts {
    VehiclePartBurst* AcquireLightPartBurst() override { return nullptr; }
};
struct NeutralDustPuffs : VehicleDustPuffs {
    bool StartWhenIdle(const Vec4&, const Vec4&, float) override { return false; }
};
struct NeutralBodyFactory : ModelBodyFactory {
    // These three have no body in the face, so any game class must supply them and they do not
    // belong in the list of neutral methods.
    VehicleBody* CreateBody(int32_t, const uint8_t*, uint32_t, ModelBank&, int32_t) override { return nullptr; }
    void DestroyBody(VehicleBody*) override {}
    int32_t ModelIdOf(const VehicleBody*) override { return 0; }
};
struct NeutralCameraLevel : CameraLevelQueries {
    float GroundHeight(const Vec4&) override { return 0.0f; }
    float WaterHeight() override { return 0.0f; }
    int32_t MissionNumber() override { return 0; }
};
struct NeutralAiDrivers : AiDriverManager {
    // The methods from here on are pure in the manager; PrepareVehicle and ResetDriverRoute, which
    // the list names, are left alone.
    void RegisterVehicle(AiVehicleEntry*, int32_t) override {}
    void UnregisterVehicle(AiVehicleEntry*, int32_t) override {}
    void AddEntry(AiVehicleEntry*, int32_t) override {}
    void RemoveEntry(AiVehicleEntry*, int32_t) override {}
    void AddDriver(AiVehicleEntry*, int32_t) override {}
    void RemoveDriver(AiVehicleEntry*, int32_t) override {}
    void SetDriverTarget(AiVehicleEntry*, AiDriveTarget*, int32_t) override {}
};
struct NeutralDriveSignals : VehicleDriveSignals {
    bool IsBraking() override { return false; }
    bool IsReversing() override { return false; }
};

// Every port, face and pointer the layers below the application declare with neutral answers,
// method by method: each one the running game calls is answered by the game's override on the
// object play uses, or is excused in the words of the game's description that leave it open.
TEST_F(PlayWiringTest, EveryNeutralMethodPlayCallsIsAnsweredByTheGame) {
    // The faces built directly have no pure methods. If one gains a pure method its line stops
    // compiling, and it then needs a struct like the ones above. They are static so that the
    // addresses kept in the table stay good.
    static const ScriptNodePort neutralScript{};
    static const SetPiecePorts neutralSetPieces{};
    static const VehicleNodePorts neutralVehicleNodes{};
    static const PursuitWorld neutralPursuit{};
    static const PopulationPorts neutralPopulation{};
    static const CharacterEventPorts neutralCharacterEvents{};
    static const RotationHost neutralRotation{};
    static const BehaviourPorts neutralBehaviour{};
    static const VehicleUsePorts neutralVehicleUse{};
    static const NeutralEffectPort neutralEffects{};
    static const NeutralBursts neutralBursts{};
    static const NeutralDustPuffs neutralDustPuffs{};
    static const TrafficAiFace neutralTraffic{};
    static const VehicleRules neutralRules{};
    static const HudWorldPort neutralHud{};
    static const DrivingServices neutralDriving{};
    static const NeutralBodyFactory neutralBodies{};
    static const NeutralCameraLevel neutralCameraLevel{};
    static const VehicleLightEffects neutralLights{};
    static const NeutralDriveSignals neutralDriveSignals{};
    static const NeutralAiDrivers neutralAiDrivers{};
    // Filled in by the hook just before the faces are asked. Two of the functions below hold it by
    // reference and answer null until then.
    CoreVehicle* car = nullptr;
    // One row per face: name, header, method list, how to reach the object in play, and the
    // neutral object. The order matters only for the messages and the printed figures.
    const std::vector<FaceCheck> faces = {
        PLAY_WIRING_FACE(ScriptNodePort, "script/ScriptNodePorts.h", PLAY_WIRING_SCRIPT_NODE_PORT,
                         [] { return &NodePort(); }, &neutralScript),
        PLAY_WIRING_FACE(SetPiecePorts, "script/SetPiecePorts.h", PLAY_WIRING_SET_PIECE_PORTS,
                         [] { return &SetPieces(); }, &neutralSetPieces),
        PLAY_WIRING_FACE(VehicleNodePorts, "script/VehicleNodePorts.h", PLAY_WIRING_VEHICLE_NODE_PORTS,
                         [] { return GetVehicleNodePorts(); }, &neutralVehicleNodes),
        PLAY_WIRING_FACE(PursuitWorld, "ai/PursuitWorld.h", PLAY_WIRING_PURSUIT_WORLD,
                         []() -> PursuitWorld* {
                             // Reached through the live pursuit system, which has to be tested
                             // first; without one the face is reported as not installed.
                             PursuitSystem* pursuit = PursuitSystem::Live();
                             return pursuit != nullptr ? &pursuit->World() : nullptr;
                         },
                         &neutralPursuit),
        PLAY_WIRING_FACE(PopulationPorts, "characters/PopulationPorts.h", PLAY_WIRING_POPULATION_PORTS,
                         [] { return &GetPopulationPorts(); }, &neutralPopulation),
        PLAY_WIRING_FACE(CharacterEventPorts, "characters/CharacterEventPorts.h", PLAY_WIRING_CHARACTER_EVENT_PORTS,
                         [] { return GetCharacterEventPorts(); }, &neutralCharacterEvents),
        PLAY_WIRING_FACE(RotationHost, "vehicles/ModelRotation.h", PLAY_WIRING_ROTATION_HOST,
                         [] { return VehicleModelServices::Installed().host; }, &neutralRotation),
        PLAY_WIRING_FACE(BehaviourPorts, "ai/LiveBehaviourWorld.h", PLAY_WIRING_BEHAVIOUR_PORTS,
                         [] { return &BehaviourPorts::Installed(); }, &neutralBehaviour),
        PLAY_WIRING_FACE(VehicleUsePorts, "characters/VehicleUse.h", PLAY_WIRING_VEHICLE_USE_PORTS,
                         [] { return GetVehicleUsePorts(); }, &neutralVehicleUse),
        PLAY_WIRING_FACE(VehicleEffectPort, "vehicles/VehicleEffectPort.h", PLAY_WIRING_VEHICLE_EFFECT_PORT,
                         [] { return VehicleEffectPort::Installed(); }, &neutralEffects),
        PLAY_WIRING_FACE(VehicleBursts, "vehicles/VehicleServices.h", PLAY_WIRING_VEHICLE_BURSTS,
                         []() -> VehicleBursts* {
                             // Two steps, the effect port and then what it hands out. Either one
                             // being null is reported as VehicleBursts not being installed.
                             VehicleEffectPort* port = VehicleEffectPort::Installed();
                             return port != nullptr ? port->Bursts() : nullptr;
                         },
                         &neutralBursts),
        PLAY_WIRING_FACE(VehicleDustPuffs, "vehicles/VehicleMarkEffects.h", PLAY_WIRING_VEHICLE_DUST_PUFFS,
                         []() -> VehicleDustPuffs* {
                             VehicleEffectPort* port = VehicleEffectPort::Installed();
                             return port != nullptr ? port->DustPuffs() : nullptr;
                         },
                         &neutralDustPuffs),
        PLAY_WIRING_FACE(TrafficAiFace, "traffic/TrafficAiFace.h", PLAY_WIRING_TRAFFIC_AI_FACE,
                         [] { return GetTrafficAiFace(); }, &neutralTraffic),
        // The player's car carries the rules every core starts with.
        PLAY_WIRING_FACE(VehicleRules, "vehicles/VehicleServices.h", PLAY_WIRING_VEHICLE_RULES,
                         [&]() -> VehicleRules* {
                             // Answers only when the car's rules are the very object given to new
                             // cores. A car with rules of its own would come out as not installed,
                             // since its answers would say nothing about the default.
                             return car != nullptr && car->rules == CoreVehicle::s_defaultRules ? car->rules : nullptr;
                         },
                         &neutralRules),
        PLAY_WIRING_FACE(VehicleDriveSignals, "vehicles/VehicleServices.h", PLAY_WIRING_VEHICLE_DRIVE_SIGNALS,
                         [&]() -> VehicleDriveSignals* { return car != nullptr ? car->driveSignals : nullptr; },
                         &neutralDriveSignals),
        PLAY_WIRING_FACE(AiDriverManager, "session/AiDriverManager.h", PLAY_WIRING_AI_DRIVER_MANAGER,
                         [] { return AiDriverManager::Current(); }, &neutralAiDrivers),
        PLAY_WIRING_FACE(HudWorldPort, "frontend/HudPorts.h", PLAY_WIRING_HUD_WORLD_PORT,
                         [] { return &HudWorldPort::Installed(); }, &neutralHud),
        PLAY_WIRING_FACE(DrivingServices, "vehicles/PlayerDrivingController.h", PLAY_WIRING_DRIVING_SERVICES,
                         [] { return DrivingServices::Current(); }, &neutralDriving),
        PLAY_WIRING_FACE(ModelBodyFactory, "world/ModelBodyFactory.h", PLAY_WIRING_MODEL_BODY_FACTORY,
                         [] { return ModelBodyFactory::Installed(); }, &neutralBodies),
        PLAY_WIRING_FACE(CameraLevelQueries, "cameras/CameraWorld.h", PLAY_WIRING_CAMERA_LEVEL_QUERIES,
                         [] { return GetCameraLevelQueries(); }, &neutralCameraLevel),
        PLAY_WIRING_FACE(VehicleLightEffects, "vehicles/VehicleRenderer.h", PLAY_WIRING_VEHICLE_LIGHT_EFFECTS,
                         [] { return VehicleLightEffects::Current(); }, &neutralLights),
    };
    // Listed methods that may keep their neutral answer. An entry is checked both ways: the method
    // must still be unanswered, and it must still be in a list.
    const std::vector<MethodExcuse> excuses = {
        {"ScriptNodePort::SetSecondAnimation",
         "property 15 is \"the character entity's second animation setting\", yet the entity answers only \"an "
         "animation request {id, 0, 0, 1}, the current animation id and placing at a position\""},
        {"ScriptNodePort::CharacterSwitch",
         "properties 22 and 23 are \"two switches of the spawned character\", whose meaning \"is that of the "
         "operations\" they call, and the entity's operations name no switch of its character"},
        {"ScriptNodePort::HandToAiDrivers",
         "property 24: \"the character is handed to the AI driver manager\", which \"hands a character to the AI "
         "driving code\"; its operations take vehicle entries and drive targets, none a character"},
        {"ScriptNodePort::PlainText",
         "the text goes to \"a plain-text operation that does nothing\"; \"whether to show such texts (for example "
         "as a debugging aid) is left open\""},
        {"PopulationPorts::ResetCharacterTimer",
         "\"sets its behaviour timer to -1.0\", but the AI record holds \"character; personality number; state; "
         "path; scripted target; seen list\" and no timer"},
        {"TrafficAiFace::RecordingPlaying",
         "the traffic manager's own recording block (a pointer to it with two cursors, set by `TrafficStart`) is "
         "the recording the passes ask about (\"when no recording is playing\"); nothing above traffic plays one"},
    };
    // Compares text, not addresses, as the method name is put together at run time.
    const auto excused = [&](const std::string& method) {
        for (const MethodExcuse& e : excuses)
            if (method == e.method) return true;
        return false;
    };
    // The hook only collects; the failures are raised after the run, so one run names all the gaps
    // at once.
    std::vector<std::string> faults, figures;
    // Without this flag a run that never reached tick 30 would leave the fault list empty and look
    // like a pass.
    bool asked = false;
    plan.driveTicks = 40;
    plan.afterTick = [&](int n) {
        if (n != 30) return;
        // Must come before the loop, because the rules and drive signal rows read car when they
        // are asked.
        car = testkit::CoreOfCar(PlayWiringPlayerCar());
        asked = true;
        for (const FaceCheck& face : faces) {
            const void* object = face.installed();
            if (object == nullptr) {
                // A missing object has no table to read, so the face gets a single fault and its
                // methods are skipped.
                faults.push_back(std::string(face.face) + " is not installed during play");
                continue;
            }
            int overridden = 0, left = 0;
            for (const FaceMethod& m : face.methods) {
                const std::string method = std::string(face.face) + "::" + m.name;
                // The same address in both tables means the game's class inherited the neutral
                // body; a different one means it was overridden. This looks at which body would
                // run, not at what it does. The slot is tested first, so npos never becomes an
                // index and counts as unanswered.
                const bool answered = m.slot != std::string::npos &&
                                      PlayWiringTable(object)[m.slot] != PlayWiringTable(face.neutral)[m.slot];
                overridden += answered;
                // Answered and excused methods are counted apart. For a face without faults the
                // two numbers add up to the size of its list.
                left += !answered && excused(method);
                if (!answered && !excused(method)) faults.push_back(method + " keeps its neutral answer during play");
                // An excuse that is no longer needed is a fault too, so the list of excuses cannot
                // outlast its reasons.
                if (answered && excused(method)) faults.push_back(method + " is answered: take its excuse out");
            }
            figures.push_back(std::string(face.face) + ": " + std::to_string(face.methods.size()) + " methods, " +
                              std::to_string(overridden) + " answered by the game, " + std::to_string(left) +
                              " excused");
        }
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(asked);
    for (const std::string& fault : faults) ADD_FAILURE() << fault;
    for (const std::string& figure : figures) std::printf("%s\n", figure.c_str());
    // The lists name every neutral method of their face's header and nothing else.
    for (const FaceCheck& face : faces) {
        // This part needs nothing from the run. It compares the header text with the macro list
        // both ways, so a new neutral method cannot go unchecked and a method that becomes pure
        // must leave the list.
        const std::vector<std::string> declared = PlayWiringNeutralMethods(face.header, face.face);
        // An empty result means the header or class was not found. The check is needed because the
        // loop over declared names would then do nothing.
        EXPECT_FALSE(declared.empty()) << face.face << " is read from " << face.header;
        for (const std::string& name : declared) {
            bool listed = false;
            for (const FaceMethod& m : face.methods) listed |= name == m.name;
            EXPECT_TRUE(listed) << face.face << "::" << name << " has a neutral body but is not listed";
        }
        for (const FaceMethod& m : face.methods)
            EXPECT_NE(std::find(declared.begin(), declared.end(), m.name), declared.end())
                << face.face << "::" << m.name << " is listed but has no neutral body in " << face.header;
    }
    // Each excuse names a listed method and quotes the words that leave it open.
    for (const MethodExcuse& e : excuses) {
        // Guards against a misspelt or outdated entry, which would otherwise sit in the table
        // without effect.
        bool listed = false;
        for (const FaceCheck& face : faces)
            for (const FaceMethod& m : face.methods) listed |= std::string(face.face) + "::" + m.name == e.method;
        EXPECT_TRUE(listed) << e.method;
        // Only the presence of a quotation mark is tested, not whether the quoted words are right.
        EXPECT_NE(std::string(e.words).find('"'), std::string::npos) << e.method;
    }
    // After play no new core starts with the game's rules.
    EXPECT_EQ(CoreVehicle::s_defaultRules, nullptr);
}

// The sectors' lighting during play is the live interior lighting's: a room's record and an
// instance's light are its answers, not the unlit defaults.
TEST_F(PlayWiringTest, TheSectorsAskTheLiveInteriorLighting) {
    struct Seen {
        bool lightingLive = false, roomAnswered = false, sameLight = false, sameWeight = false;
        // Sixteen floats each, the size of one matrix. The values are copied during play because
        // the pointers they come from belong to the running level.
        float room[16] = {}, record[16] = {};
    } seen;
    plan.driveTicks = 40;
    plan.afterTick = [&](int n) {
        auto* lighting = ServiceTable::Get<InteriorLighting>(S::InteriorLighting);
        VehicleEntityBase* car = PlayWiringPlayerCar();
        if (n != 30 || lighting == nullptr || car == nullptr) return;
        seen.lightingLive = true;
        // A fresh object with nothing set on it, so an answer equal to the live lighting's must
        // have been fetched through the services.
        SectorServices services;
        const Mat44* room = services.RoomTransform(2);
        seen.roomAnswered = room != nullptr;
        if (room != nullptr) std::memcpy(seen.room, room, sizeof seen.room);
        // The same room index, 2, has to be used for both sides, or the element by element
        // comparison would set two rooms against each other.
        std::memcpy(seen.record, lighting->RoomTransform(2), sizeof seen.record);
        ExtendedInstance lit = {};
        lit.instance.Init();
        Vec4 at;
        car->GetPosition(&at);
        // Row 3 holds the position. The instance is placed where the car stands, a point inside
        // the loaded level, with w at 1.
        lit.instance.worldMatrix.SetRow(3, Vec4(at.x, at.y, at.z, 1.0f));
        InteriorLight light;
        // The two start apart on purpose. If neither call wrote a weight, -1 and -2 would differ
        // and sameWeight would stay false.
        float weight = -1.0f, liveWeight = -2.0f;
        const bool live = lighting->LightInstance(lit.instance, &light, &liveWeight);
        // What counts is that both give the same answer for the same instance, whether or not it
        // is lit.
        seen.sameLight = services.LightInstance(lit, &weight) == live;
        seen.sameWeight = weight == liveWeight;
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(seen.lightingLive) << "the level's interior lighting lives during play";
    ASSERT_TRUE(seen.roomAnswered) << "a room's lighting record comes from the interior lighting";
    // Exact equality is right here, as both arrays should be copies of one record and not results
    // of separate arithmetic.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(seen.room[i], seen.record[i]) << i;
    EXPECT_TRUE(seen.sameLight);
    EXPECT_TRUE(seen.sameWeight);
}

// Every port, face and hook the layers below the application declare (the names ending in
// Port, Face, Ports, Hooks or Source in world, vehicles, dynamics, audio, session, characters, ai,
// traffic and effects), each asked during play whether the game installed it; the few that are
// not ports, or stay neutral, are listed with the reason.
struct PortCheck {
    // The name used in the failure message; it must not also appear among the exceptions.
    const char* name;
    std::function<bool()> installed;
};
struct PortException {
    const char* name;
    // Read by people only. The test asks no more than that it is not empty.
    const char* reason;
};

template <class Face>
std::function<bool()> FaceOn(ServiceId id) {
    // The id is copied into the function and the lookup waits until the function is called.
    // Looking it up while the table is built would ask before the run has registered anything.
    // Faces sharing one id, such as the traffic ones, are still asked separately by type.
    return [id] { return LevelFaces<Face>::Get(id) != nullptr; };
}

TEST_F(PlayWiringTest, EveryPortFaceAndHookIsInstalledDuringPlay) {
    // The neutral answers each getter gives before the game installs its own.
    BehaviourPorts* neutralBehaviour = &BehaviourPorts::Installed();
    // Several of these getters return a reference, so a null test could say nothing. The addresses
    // are taken before the run and compared during it: a changed address means the game put its
    // own object in.
    NightLightingSource* neutralNight = &NightLightingSource::Installed();
    PopulationPorts* neutralPopulation = &GetPopulationPorts();
    VehicleLightEffects* neutralLights = VehicleLightEffects::Current();
    using S = ServiceId;
    const std::vector<PortCheck> checks = {
        // Faces the services register by id.
        {"ActorLookupFace", FaceOn<ActorLookupFace>(S::ActorTable)},
        {"AiDriverLimitsFace", FaceOn<AiDriverLimitsFace>(S::AiDriverManager)},
        {"AudioRootFace", FaceOn<AudioRootFace>(S::AudioRoot)},
        {"CharacterListFace", FaceOn<CharacterListFace>(S::PedPopulation)},
        {"ChargeThrowFace", FaceOn<ChargeThrowFace>(S::DebrisManager)},
        {"ControlUpdateFace", FaceOn<ControlUpdateFace>(S::ControlUpdateList)},
        {"DataSectionFace", FaceOn<DataSectionFace>(S::ActorDataSection)},
        {"DefaultCameraFace", FaceOn<DefaultCameraFace>(S::GameOptions)},
        {"DriveTargetFace", FaceOn<DriveTargetFace>(S::AiDriverManager)},
        {"EntityUpdateListsFace", FaceOn<EntityUpdateListsFace>(S::ScriptUpdateLists)},
        {"ExplosionFace", FaceOn<ExplosionFace>(S::ImpactResolver)},
        {"GuiPagesFace", FaceOn<GuiPagesFace>(S::GuiPageManager)},
        {"HealSoundFace", FaceOn<HealSoundFace>(S::LevelSoundManager143)},
        {"HitCryFace", FaceOn<HitCryFace>(S::LevelSoundManager143)},
        {"HitDirectionFace", FaceOn<HitDirectionFace>(S::HudManager)},
        {"HudFace", FaceOn<HudFace>(S::HudManager)},
        {"ImpactEffectFace", FaceOn<ImpactEffectFace>(S::EffectManager)},
        {"LevelServiceFace", FaceOn<LevelServiceFace>(S::AudioRoot)},
        {"MissionParticleFace", FaceOn<MissionParticleFace>(S::EffectManager)},
        {"MissionPopulationFace", FaceOn<MissionPopulationFace>(S::PedPopulation)},
        {"MissionSectionFace", FaceOn<MissionSectionFace>(S::ActorDataSection)},
        {"MissionTrafficFace", FaceOn<MissionTrafficFace>(S::TrafficManager)},
        {"NodeTableFace", FaceOn<NodeTableFace>(S::NodeTable)},
        {"PadRecordingPlayersFace", FaceOn<PadRecordingPlayersFace>(S::PadRecordingPlayerList)},
        {"PausePageFace", FaceOn<PausePageFace>(S::StorySequencer)},
        {"PersonalityFace", FaceOn<PersonalityFace>(S::CBehaviourManager)},
        {"PickupSoundFace", FaceOn<PickupSoundFace>(S::LevelSoundManager146)},
        {"PlayerCharacterFace", FaceOn<PlayerCharacterFace>(S::PedPopulation)},
        {"PropertyReaderFace", FaceOn<PropertyReaderFace>(S::ActorPropertyReader)},
        {"PursuitLevelFace", FaceOn<PursuitLevelFace>(S::PursuitSystem)},
        {"PursuitShotFace", FaceOn<PursuitShotFace>(S::PursuitSystem)},
        {"RootServiceFace", FaceOn<RootServiceFace>(S::AiDriverManager)},
        {"ScheduledListFace", FaceOn<ScheduledListFace>(S::ScriptService41)},
        {"ScriptUpdateListsFace", FaceOn<ScriptUpdateListsFace>(S::ScriptUpdateLists)},
        {"SessionPlayerFace", FaceOn<SessionPlayerFace>(S::WorldSession)},
        {"SessionServiceFace", FaceOn<SessionServiceFace>(S::EffectManager)},
        {"ShotSoundFace", FaceOn<ShotSoundFace>(S::LevelSoundManager146)},
        {"SignalQueueFace", FaceOn<SignalQueueFace>(S::ScriptSignalQueue)},
        {"TrafficCreateFace", FaceOn<TrafficCreateFace>(S::TrafficManager)},
        {"TrafficFollowerFace", FaceOn<TrafficFollowerFace>(S::TrafficManager)},
        {"TrafficShotFace", FaceOn<TrafficShotFace>(S::TrafficManager)},
        {"VibrationOptionFace", FaceOn<VibrationOptionFace>(S::GameOptions)},
        {"ViewportOverlayFace", FaceOn<ViewportOverlayFace>(S::ViewportService)},
        {"VoiceBanksFace", FaceOn<VoiceBanksFace>(S::LevelSoundManager143)},
        {"WeaponDataFace", FaceOn<WeaponDataFace>(S::WeaponManager)},
        // Ports and hooks installed for the run.
        {"BehaviourPorts", [&] { return &BehaviourPorts::Installed() != neutralBehaviour; }},
        {"BehaviourWalkPort", [] { return BehaviourWalkPort::Current() != nullptr; }},
        {"BoatWakeSource", [] { return GetBoatWakeSource() != nullptr; }},
        {"CarRiderHooks", [] { return GetCarRiderHooks() != nullptr; }},
        {"CharacterEventPorts", [] { return GetCharacterEventPorts() != nullptr; }},
        {"DynamicsEffectPort", [] { return DynamicsEffects() != nullptr; }},
        {"GameplayPorts", [] {
             // All eight members have to be set, so one null fails the whole entry. The effects
             // and player members are asked again below under their own names, which narrows down
             // a failure.
             const GameplayPorts& p = GameplayPorts::Installed();
             return p.pursuit && p.pairListeners && p.rumble && p.player && p.explosions && p.alarm && p.effects &&
                    p.flash;
         }},
        {"WorldEffectPort", [] { return GameplayPorts::Installed().effects != nullptr; }},
        {"PlayerObjectSource", [] { return GameplayPorts::Installed().player != nullptr; }},
        {"MissionRecordSource", [] { return MissionRecordSource::Live() != nullptr; }},
        {"ModelBankPort", [] { return VehicleModelServices::Installed().bank != nullptr; }},
        {"NightLightingSource", [&] { return &NightLightingSource::Installed() != neutralNight; }},
        {"PadRecordingPorts", [] { return PadRecordingPorts::Current() != nullptr; }},
        {"PoliceRadioPort", [] { return PursuitSystem::InstalledRadio() != nullptr; }},
        {"PursuitRadarPort", [] { return PursuitSystem::InstalledRadar() != nullptr; }},
        {"PopulationPorts", [&] { return &GetPopulationPorts() != neutralPopulation; }},
        {"TrafficAiFace", [] { return GetTrafficAiFace() != nullptr; }},
        {"TrafficManagerPort", [] { return TrafficManagerPort::Installed() != nullptr; }},
        // The vehicles' use and the holders above them (cameras, mission vehicles, pursuit, drivers).
        {"VehicleRemovalListeners", [] { return VehicleRemovalListenerCount() >= 2; }},
        {"VehicleEffectPort", [] { return VehicleEffectPort::Installed() != nullptr; }},
        {"VehicleLightPort", [&] { return VehicleLightEffects::Current() != neutralLights; }},
        {"VehicleUsePorts", [] { return GetVehicleUsePorts() != nullptr; }},
        {"VehicleWorldPort", [] {
             // The live manager's port is the game's, not the one it keeps inside itself.
             auto* manager = ServiceTable::Get<VehicleManager>(S::VehicleManager);
             // The manager holds a fallback port inside its own memory, so a port that is not null
             // proves nothing yet. For a manager at address 1000 with size 400, a port from 1000
             // to 1399 is its own and one outside that range is the game's. Without a manager the
             // port is null and the range is not looked at.
             const char* port = manager ? reinterpret_cast<const char*>(manager->WorldPort()) : nullptr;
             const char* self = reinterpret_cast<const char*>(manager);
             return port != nullptr && (port < self || port >= self + sizeof(VehicleManager));
         }},
        {"WorldVehiclePort", [] {
             // Asks only that the manager has some port; whether it is the game's is settled by
             // the entry before.
             auto* manager = ServiceTable::Get<VehicleManager>(S::VehicleManager);
             return manager != nullptr && manager->WorldPort() != nullptr;
         }},
        // The ports of this kind named otherwise, and the proximity registry's slot.
        {"VehicleSoundSession", [] { return VehicleSoundSession::Installed() != nullptr; }},
        {"WaterAmbience", [] { return WaterAmbience::Installed() != nullptr; }},
        {"TrailerSoundSwitch", [] { return GetTrailerSoundSwitch() != nullptr; }},
        // The shots' surface marks have a buffer source, and the render buffers' made their set.
        {"MarkBufferSource", [] {
             // The live manager is tested before its tracers are asked, so a run without effects
             // shows up as a missing source and not as a crash.
             effects::EffectManager* m = effects::EffectManager::Live();
             return m != nullptr && m->Tracers().Source() != nullptr;
         }},
        {"RenderBufferMarkSource", [] {
             effects::EffectManager* m = effects::EffectManager::Live();
             return m != nullptr && m->Tracers().BufferSet() != nullptr;
         }},
        {"ProximityRegistry", [] {
             // The registry's own accessor and the service slot must lead to the same object. The
             // cast to RootObject gives the base address that the slot holds, so like is compared
             // with like.
             return ProximityRegistry::Get() != nullptr &&
                    ServiceTable::Get(S::ProximityRegistry) == static_cast<RootObject*>(ProximityRegistry::Get());
         }},
    };
    // Names left out of the checks, with the reason for each. Moving a name up into the checks
    // means removing it here, as none may be in both.
    const std::vector<PortException> exceptions = {
        {"TrafficWorldSource", "its own live answer reads the model bank, stream focus and proximity registry in "
                               "their slots; only tests install another"},
        {"CameraSource", "a mission camera entity's own interface (kind 16), asked of the entity, not installed"},
        {"CityStreamSource", "the streaming regions service's own stream interface, handed to its slots"},
        {"MissionCharacterFace", "each character's own face, reached through the population's faces"},
        {"MissionEffectSource", "an argument of the mission effects' starts"},
        {"PropertySource", "the property reader a template is loaded from"},
        {"RecycleFlagSource", "the vehicle's own rank, the owner the effect pools keep"},
        {"RenderViewDrawPort", "a wrapper made for each vehicle draw"},
        {"VehicleStateRecordSource", "the mission vehicle's own state-record interface"},
    };
    std::vector<std::string> missing;
    bool asked = false;
    plan.driveTicks = 40;
    plan.afterTick = [&](int n) {
        // Ports are asked once, at tick 30, when the drive is well under way; driveTicks must stay
        // above that number.
        if (n != 30) return;
        asked = true;
        for (const PortCheck& c : checks)
            if (!c.installed()) missing.push_back(c.name);
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(asked);
    for (const std::string& name : missing) ADD_FAILURE() << name << " is not installed during play";
    // Every declared name is either checked or excused, and none is both.
    for (const PortException& e : exceptions) {
        // An exception without a reason is not accepted.
        EXPECT_NE(std::string(e.reason), "");
        for (const PortCheck& c : checks) EXPECT_STRNE(c.name, e.name);
    }
    // 75 checks and 9 exceptions make 84. The number is kept by hand and catches an entry that is
    // dropped; adding a port means raising it, while moving a name from one list to the other
    // leaves it as it is.
    EXPECT_EQ(checks.size() + exceptions.size(), 84u);
    // After play every one of them has gone with the run's start-up.
    EXPECT_EQ(VehicleSoundSession::Installed(), nullptr);
    // Objects of the run must not stay reachable through these getters once it has ended, or the
    // next test in the process would start with them.
    EXPECT_EQ(WaterAmbience::Installed(), nullptr);
    EXPECT_EQ(TrafficManagerPort::Installed(), nullptr);
    // At least two listeners were required during play and none may remain, so each one added for
    // the run has to be taken off again.
    EXPECT_EQ(VehicleRemovalListenerCount(), 0);
    EXPECT_EQ(GetTrailerSoundSwitch(), nullptr);
    EXPECT_EQ(ProximityRegistry::Get(), nullptr);
    // The slot is checked as well as the accessor above, since either could keep the old registry
    // without the other.
    EXPECT_EQ(ServiceTable::Get(S::ProximityRegistry), nullptr);
}

}  // namespace
