#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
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

namespace {

using S = ServiceId;

// MiniCity's mission 1 through the game's own start-up, with hooks into the drive.
class PlayWiringTest : public GameDataTest {
protected:
    void SetUp() override {
        GameDataTest::SetUp();
        plan.folder = &folder;
    }
    testkit::MissionOnePlan plan;
};

// The rumbles the live RumbleEffects asks of the pads.
class PlayWiringRumbles : public RumbleOutput {
public:
    void PlayRumble(int32_t player, uint32_t, const float*) override { players.push_back(player); }
    void SetRumbleStrength(int32_t, float) override {}
    std::vector<int32_t> players;
};

// The ground east of this x answers surface 3 (the rumble surface) to the wheels' rays.
float g_rumbleStripX = 0.0f;
PhysGroundCallback g_cityGround = nullptr;
void PlayWiringRumbleStrip(const Vec4* point, PhysGroundSample* out) {
    g_cityGround(point, out);
    if (point->x > g_rumbleStripX) out->surface = 3;
}

PhysWorld* PlayWiringPhysics() {
    auto* setup = ServiceTable::Get<PhysicsWorldSetup>(S::PhysicsWorldSetup);
    return setup != nullptr ? setup->GetWorld() : nullptr;
}

VehicleEntityBase* PlayWiringPlayerCar() {
    PlayerControlHook* player = WorldSession::LivePlayer();
    CameraControlContext* context = player != nullptr ? player->GetControlContext() : nullptr;
    return context != nullptr ? context->GetVehicle() : nullptr;
}

TEST_F(PlayWiringTest, ThePlayersCarDrivenOntoTheRumbleSurfaceStartsTheRumble) {
    PlayWiringRumbles rumbles;
    bool stripLaid = false;
    int ticksOnStrip = 0, firstRumbleTick = -1, rumblesBeforeStrip = 0;
    plan.driveTicks = 400;
    plan.driveStarted = [&] {
        auto* rumble = ServiceTable::Get<RumbleEffects>(S::RumbleEffects);
        PhysWorld* world = PlayWiringPhysics();
        VehicleEntityBase* car = PlayWiringPlayerCar();
        if (rumble == nullptr || world == nullptr || car == nullptr || world->groundCallback == nullptr) return;
        rumble->InitWith(&rumbles);
        Vec4 at;
        car->GetPosition(&at);
        g_rumbleStripX = at.x + 4.0f;
        g_cityGround = world->groundCallback;
        PhysWorld::SetGroundCallback(world, &PlayWiringRumbleStrip);
        stripLaid = true;
    };
    plan.afterTick = [&](int n) {
        VehicleEntityBase* car = PlayWiringPlayerCar();
        if (!stripLaid || car == nullptr) return;
        Vec4 at;
        car->GetPosition(&at);
        const bool onStrip = at.x > g_rumbleStripX + 3.0f;
        if (onStrip) ++ticksOnStrip;
        if (!rumbles.players.empty() && firstRumbleTick < 0) firstRumbleTick = n;
        if (at.x < g_rumbleStripX - 3.0f) rumblesBeforeStrip = int(rumbles.players.size());
    };
    plan.driveEnded = [&] {
        if (PhysWorld* world = PlayWiringPhysics(); world != nullptr && stripLaid)
            PhysWorld::SetGroundCallback(world, g_cityGround);
        if (auto* rumble = ServiceTable::Get<RumbleEffects>(S::RumbleEffects)) rumble->Init();
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(stripLaid);
    ASSERT_GT(ticksOnStrip, 24) << "the car reaches the strip";
    EXPECT_EQ(rumblesBeforeStrip, 0) << "surface 1 does not rumble";
    ASSERT_FALSE(rumbles.players.empty()) << "the player's car on surface 3 starts the rumble";
    EXPECT_GE(firstRumbleTick, 0);
    for (int32_t player : rumbles.players) EXPECT_EQ(player, 0);
}

int PlayWiringRegistered(PositionedObject* object) {
    CollisionRegistry* registry = CollisionRegistry::Instance();
    int n = 0;
    for (uint32_t i = 0; registry != nullptr && i < registry->Count(); ++i) n += registry->GetAt(i) == object;
    return n;
}

// Traffic's path follower on the player's real car: set up to claim it, it holds the drive
// interface and a registry entry while it lives; removing it gives both back.
TEST_F(PlayWiringTest, AFollowedCarIsClaimedAndRegisteredUntilItsFollowerGoes) {
    struct Seen {
        bool followed = false, claimedWhileFollowed = false, secondClaim = true, freeAfter = false, reclaimable = false;
        int registeredBefore = -1, registeredWhileFollowed = -1, registeredAfter = -1;
    } seen;
    plan.driveTicks = 30;
    plan.afterTick = [&](int n) {
        VehicleEntityBase* car = PlayWiringPlayerCar();
        if (n != 10 || car == nullptr) return;
        Vec4 at;
        car->GetPosition(&at);
        const Vec4 points[2] = {at, Vec4(at.x + 60.0f, at.y, at.z, 1.0f)};
        TrafficFollowerArgs args;
        args.vehicle = car;
        args.cruise = 10.0f;
        args.claimVehicle = true;
        seen.registeredBefore = PlayWiringRegistered(car);
        TrafficPathMover* follower = TrafficAddPathFollower(points, 2, args);
        seen.followed = follower != nullptr;
        if (follower == nullptr) return;
        seen.claimedWhileFollowed = car->IsClaimed();
        seen.secondClaim = car->Claim();
        seen.registeredWhileFollowed = PlayWiringRegistered(car);
        TrafficRemovePathFollower(follower);
        seen.freeAfter = !car->IsClaimed();
        seen.registeredAfter = PlayWiringRegistered(car);
        seen.reclaimable = car->Claim();
        car->Release();
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(seen.followed);
    EXPECT_TRUE(seen.claimedWhileFollowed);
    EXPECT_FALSE(seen.secondClaim) << "another driver is refused while the follower holds the car";
    EXPECT_EQ(seen.registeredWhileFollowed, seen.registeredBefore + 1);
    EXPECT_TRUE(seen.freeAfter);
    EXPECT_TRUE(seen.reclaimable);
    EXPECT_EQ(seen.registeredAfter, 0) << "the follower's car leaves the registry with it";
}

// A mission route's group out of play is carried on by traffic (the route's Suspend asks the
// session's port): the point moves along the route from the route's progress at its speed, and
// Resume's release takes it off the traffic manager.
TEST_F(PlayWiringTest, ASuspendedRoutesGroupMovesAlongItsRoute) {
    struct Seen {
        bool made = false;
        int heldBefore = -1, heldWhileSuspended = -1, heldAfter = -1;
        float startProgress = -1.0f, progressAfter = -1.0f;
        Vec4 first{0, 0, 0, 1}, later{0, 0, 0, 1};
        bool finished = true, finishedAtEnd = false;
    } seen;
    TrafficPathFollower* follower = nullptr;
    const Vec4 route[3] = {Vec4(60, 0, 10, 1), Vec4(100, 0, 10, 1), Vec4(140, 0, 10, 1)};
    plan.driveTicks = 820;
    plan.afterTick = [&](int n) {
        TrafficManager* traffic = TrafficManager::Live();
        if (n == 10 && traffic != nullptr) {
            seen.heldBefore = traffic->PathVehicleCount();
            follower = mission_ports::MakePathFollower(route, 3, 0.25f, 12.0f, 0, 0);
            seen.made = follower != nullptr;
            seen.heldWhileSuspended = traffic->PathVehicleCount();
            if (!follower) return;
            seen.startProgress = follower->GetProgress();
            follower->GetPositioned()->GetPosition(&seen.first);
            seen.finished = follower->IsFinished();
        }
        if (n == 130 && follower != nullptr) {
            seen.progressAfter = follower->GetProgress();
            follower->GetPositioned()->GetPosition(&seen.later);
        }
        if (n == 800 && follower != nullptr) {
            seen.finishedAtEnd = follower->IsFinished();
            mission_ports::ReleasePathFollower(follower);
            follower = nullptr;
            if (traffic != nullptr) seen.heldAfter = traffic->PathVehicleCount();
        }
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(seen.made) << "traffic is active during play";
    EXPECT_FLOAT_EQ(seen.startProgress, 0.25f);
    EXPECT_NEAR(seen.first.x, 80.0f, 0.01f);
    EXPECT_FALSE(seen.finished);
    // 120 ticks at 12 units a second along an 80-unit route.
    EXPECT_NEAR(seen.progressAfter, 0.25f + 12.0f / 80.0f, 0.01f);
    EXPECT_NEAR(seen.later.x, 92.0f, 0.5f);
    EXPECT_NEAR(seen.later.z, 10.0f, 0.01f);
    EXPECT_TRUE(seen.finishedAtEnd);
    EXPECT_EQ(seen.heldWhileSuspended, seen.heldBefore + 1);
    EXPECT_EQ(seen.heldAfter, seen.heldBefore) << "the release takes it off the traffic manager";
}

// Every port, face and hook the layers below the application declare (the names ending in
// Port, Face, Ports, Hooks or Source in world, vehicles, dynamics, audio, session, characters, ai,
// traffic and effects), each asked during play whether the game installed it; the few that are
// not ports, or stay neutral, are listed with the reason.
struct PortCheck {
    const char* name;
    std::function<bool()> installed;
};
struct PortException {
    const char* name;
    const char* reason;
};

// Whether the object answers a virtual method of its face with a body of its own rather than
// the face's neutral one: the method's entry in the object's table against a neutral object's.
// (The Itanium C++ ABI of both g++ and clang: a pointer to a virtual member holds one plus the
// method's byte offset in the table.)
template <class Face, class Method>
bool PlayWiringOverrides(const Face* object, const Face& neutral, Method method) {
    static_assert(sizeof(Method) == 2 * sizeof(uintptr_t));
    uintptr_t words[2];
    std::memcpy(words, &method, sizeof words);
    if (object == nullptr || (words[0] & 1u) == 0 || words[1] != 0) return false;
    const size_t slot = (words[0] - 1) / sizeof(void*);
    const auto table = [](const void* o) {
        void* const* t;
        std::memcpy(&t, o, sizeof t);
        return t;
    };
    return table(object)[slot] != table(&neutral)[slot];
}

struct MethodCheck {
    const char* name;
    std::function<bool()> answered;
};

// The faces whose methods have neutral bodies, method by method: each one the running game calls
// is answered by the game's override on the object play uses, or is excused in the words of the
// game's description that leave it without an answer.
TEST_F(PlayWiringTest, EveryNeutralMethodPlayCallsIsAnsweredByTheGame) {
    const VehicleRules neutralRules;
    const TrafficAiFace neutralTraffic;
    VehicleRules* carRules = nullptr;
    const auto rules = [&](auto method) {
        return [&, method] {
            return carRules == CoreVehicle::s_defaultRules && PlayWiringOverrides(carRules, neutralRules, method);
        };
    };
    const auto traffic = [&](auto method) {
        return [&, method] { return PlayWiringOverrides(GetTrafficAiFace(), neutralTraffic, method); };
    };
    const std::vector<MethodCheck> checks = {
        // The player's car carries the rules every core starts with.
        {"VehicleRules::FullJointPhysics", rules(&VehicleRules::FullJointPhysics)},
        {"VehicleRules::InvincibilityCheat", rules(&VehicleRules::InvincibilityCheat)},
        {"VehicleRules::IsMode24", rules(&VehicleRules::IsMode24)},
        {"VehicleRules::IsMode71To76", rules(&VehicleRules::IsMode71To76)},
        {"VehicleRules::IsMode14", rules(&VehicleRules::IsMode14)},
        {"TrafficAiFace::FindPursuer", traffic(&TrafficAiFace::FindPursuer)},
        {"TrafficAiFace::PursuitUnregister", traffic(&TrafficAiFace::PursuitUnregister)},
        {"TrafficAiFace::MakePathFollower", traffic(&TrafficAiFace::MakePathFollower)},
        {"TrafficAiFace::MakePathVehicle", traffic(&TrafficAiFace::MakePathVehicle)},
        {"TrafficAiFace::SweepHits", traffic(&TrafficAiFace::SweepHits)},
    };
    const std::vector<PortException> exceptions = {
        {"TrafficAiFace::RecordingPlaying",
         "the traffic manager's own recording block (a pointer to it with two cursors, set by "
         "`TrafficStart`) is the recording the passes ask about (\"when no recording is playing\"); "
         "nothing above traffic plays one"},
        {"TrafficAiFace::IsModelBarred",
         "open: the level set-up's mission models answer it (\"true when the current mission bars that model\"), "
         "but barring mission 1's models in the test city lowers the full load's car count and exposes a pursuit "
         "planner that reads a freed unit entry; left neutral until those are fixed"},
    };
    std::vector<std::string> neutral;
    bool asked = false;
    plan.driveTicks = 40;
    plan.afterTick = [&](int n) {
        if (n != 30) return;
        CoreVehicle* car = testkit::CoreOfCar(PlayWiringPlayerCar());
        if (car == nullptr) return;
        asked = true;
        carRules = car->rules;
        for (const MethodCheck& c : checks)
            if (!c.answered()) neutral.push_back(c.name);
        // The excused ones are truly left neutral.
        if (PlayWiringOverrides(GetTrafficAiFace(), neutralTraffic, &TrafficAiFace::RecordingPlaying))
            neutral.push_back("TrafficAiFace::RecordingPlaying is answered: take its excuse out");
        if (PlayWiringOverrides(GetTrafficAiFace(), neutralTraffic, &TrafficAiFace::IsModelBarred))
            neutral.push_back("TrafficAiFace::IsModelBarred is answered: take its excuse out");
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(asked);
    for (const std::string& name : neutral) ADD_FAILURE() << name << " keeps its neutral answer during play";
    for (const PortException& e : exceptions) {
        EXPECT_NE(std::string(e.reason), "");
        for (const MethodCheck& c : checks) EXPECT_STRNE(c.name, e.name);
    }
    // After play no new core starts with the game's rules.
    EXPECT_EQ(CoreVehicle::s_defaultRules, nullptr);
}

template <class Face>
std::function<bool()> FaceOn(ServiceId id) {
    return [id] { return LevelFaces<Face>::Get(id) != nullptr; };
}

TEST_F(PlayWiringTest, EveryPortFaceAndHookIsInstalledDuringPlay) {
    // The neutral answers each getter gives before the game installs its own.
    BehaviourPorts* neutralBehaviour = &BehaviourPorts::Installed();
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
             const char* port = manager ? reinterpret_cast<const char*>(manager->WorldPort()) : nullptr;
             const char* self = reinterpret_cast<const char*>(manager);
             return port != nullptr && (port < self || port >= self + sizeof(VehicleManager));
         }},
        {"WorldVehiclePort", [] {
             auto* manager = ServiceTable::Get<VehicleManager>(S::VehicleManager);
             return manager != nullptr && manager->WorldPort() != nullptr;
         }},
        // The ports of this kind named otherwise, and the proximity registry's slot.
        {"VehicleSoundSession", [] { return VehicleSoundSession::Installed() != nullptr; }},
        {"WaterAmbience", [] { return WaterAmbience::Installed() != nullptr; }},
        {"TrailerSoundSwitch", [] { return GetTrailerSoundSwitch() != nullptr; }},
        // The shots' surface marks have a buffer source, and the render buffers' made their set.
        {"MarkBufferSource", [] {
             effects::EffectManager* m = effects::EffectManager::Live();
             return m != nullptr && m->Tracers().Source() != nullptr;
         }},
        {"RenderBufferMarkSource", [] {
             effects::EffectManager* m = effects::EffectManager::Live();
             return m != nullptr && m->Tracers().BufferSet() != nullptr;
         }},
        {"ProximityRegistry", [] {
             return ProximityRegistry::Get() != nullptr &&
                    ServiceTable::Get(S::ProximityRegistry) == static_cast<RootObject*>(ProximityRegistry::Get());
         }},
    };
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
        EXPECT_NE(std::string(e.reason), "");
        for (const PortCheck& c : checks) EXPECT_STRNE(c.name, e.name);
    }
    EXPECT_EQ(checks.size() + exceptions.size(), 84u);
    // After play every one of them has gone with the run's start-up.
    EXPECT_EQ(VehicleSoundSession::Installed(), nullptr);
    EXPECT_EQ(WaterAmbience::Installed(), nullptr);
    EXPECT_EQ(TrafficManagerPort::Installed(), nullptr);
    EXPECT_EQ(VehicleRemovalListenerCount(), 0);
    EXPECT_EQ(GetTrailerSoundSwitch(), nullptr);
    EXPECT_EQ(ProximityRegistry::Get(), nullptr);
    EXPECT_EQ(ServiceTable::Get(S::ProximityRegistry), nullptr);
}

}  // namespace
