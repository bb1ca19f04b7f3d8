/*
 * Drives a pursuit system through the ports that the game bootstrap installs and reads the outcome
 * from the system's own records and sides. The fixture places the system in its service slot and
 * ties two physics bodies to a traffic car each, the first car belonging to registered entity 5.
 * Contacts, struck pedestrians, foot units and registrations then go in at the port side. The
 * bootstrap has to be started and the slot filled before such a call can have an effect, and the
 * slot is emptied before the system is destroyed. The last test takes a system straight from the
 * factory instead.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ai/PursuitLiveWorld.h"
#include "ai/PursuitSystem.h"
#include "ai/kit/PursuitKit.h"
#include "app/GameBootstrap.h"
#include "characters/CharacterEventPorts.h"
#include "characters/PopulationPorts.h"
#include "core/Factory.h"
#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"
#include "physics/kit/PhysKit.h"
#include "session/MissionCharacterPorts.h"
#include "session/SessionFaces.h"
#include "traffic/TrafficAiFace.h"
#include "world/ContactDispatch.h"
#include "world/GameplayPorts.h"
#include "world/LevelServiceFaces.h"

namespace {

// Answers no contact itself: only the vehicle behind the body matters here.
class PursuitWiringSilentOwner : public ContactListener {
public:
    void OnContact(const VehicleContact& contact) override { (void)contact; }
};

// The system is built on the address of world, which is declared before it and so outlives it. The
// links are members too, because each body is given the address of its link as listener.
struct PursuitWiringFixture {
    GameBootstrap bootstrap;
    KitPursuitWorld world;
    std::unique_ptr<PursuitSystem> pursuit;
    KitWorld physics;
    KitShapes shapes;
    PursuitWiringSilentOwner owners[2];
    OwnerLink links[2];
    PhysBody* bodies[2] = {};
    std::unique_ptr<KitTrafficCar> cars[2];
    std::unique_ptr<KitPursuitEntity> entity;

    PursuitWiringFixture() {
        bootstrap.Start();
        pursuit = std::make_unique<PursuitSystem>(&world);
        pursuit->SetCountdown(1000000);
        // The slot holds a RootObject pointer, and this cast decides which base it is reached
        // through. Code that wants the system back has to go through VehicleProvider again, as the
        // factory test does.
        ServiceTable::Set(ServiceId::PursuitSystem, static_cast<VehicleProvider*>(pursuit.get()));
        for (int i = 0; i < 2; ++i) {
            const Vec4 at(10.0f * float(i), 0, 0, 0);
            const Quat q = Quat::Identity();
            EXPECT_EQ(PhysWorld::CreateBody(physics.world, shapes.Get(0), &at, &q, &bodies[i]), 2);
            cars[i] = std::make_unique<KitTrafficCar>(world.Body(9), Vec4(at.x, 0, 0, 1), 0.0f);
            // A contact names only the two bodies; this link is what leads from a body to its car.
            links[i].Set(&owners[i], cars[i].get(), nullptr);
            PhysBody::SetListener(bodies[i], &links[i]);
        }
        cars[0]->speed = 12.0f;  // the faster car offends
        entity = std::make_unique<KitPursuitEntity>(5, cars[0].get());
        entity->character = world.NewCharacter(Vec4(0, 0, 0, 1));
        EXPECT_TRUE(pursuit->RegisterVehicle(entity.get(), 0, 0, 0, 0, 0));
        pursuit->FindRecord(5)->side[0].seen = 1;
    }
    ~PursuitWiringFixture() {
        // The slot is cleared only while it still holds this fixture's system: a test may have
        // emptied it already, and another object in it would be left alone.
        if (ServiceTable::Get(ServiceId::PursuitSystem) == static_cast<VehicleProvider*>(pursuit.get()))
            ServiceTable::Set(ServiceId::PursuitSystem, nullptr);
        pursuit.reset();  // before the entity it listens to
        bootstrap.Stop();
    }
};

TEST(PursuitWiring, ContactsFromEitherSideGiveOneRaise) {
    PursuitWiringFixture f;
    ASSERT_NE(GameplayPorts::Installed().pursuit, nullptr);
    PhysContactFrame frame{};
    const Vec4 n(0, 0, 1, 0);
    PhysContactFrame::MakeBasis(&n, &frame);
    const Vec4 impact(5000.0f, 0.0f, 0.0f, 0.0f);  // crash score 2500: a medium collision
    // The second pass swaps the bodies, so the offending car is once the first argument and once
    // the second. The heat reads 0.10 after both passes: with the offence still latched, the
    // repeated contact adds nothing.
    for (int order = 0; order < 2; ++order) {
        HandlePhysicsContact(f.bodies[order], f.bodies[1 - order], &frame, &impact);
        f.pursuit->Update();
        const PursuitRecord* r = f.pursuit->FindRecord(5);
        EXPECT_EQ(r->traffic[kOffenceCollisionMedium].latched, 1) << order;
        EXPECT_FLOAT_EQ(r->side[0].vehicleHeat, 0.10f) << order;  // one raise, not two
    }
}

TEST(PursuitWiring, StruckPedestriansAndTrafficRemovalsReachTheSystem) {
    PursuitWiringFixture f;
    CharacterEventPorts* ports = GetCharacterEventPorts();
    ASSERT_NE(ports, nullptr);
    Character* pedestrian = f.world.NewCharacter(Vec4(1, 0, 0, 1));
    // The port is given the car, not key 5, so the system has to find the record from the vehicle.
    ports->OnCharacterStruck(f.cars[0].get(), pedestrian);
    EXPECT_EQ(f.pursuit->FindRecord(5)->traffic[kOffenceStruckPedestrian].event, 1);
    // The population's foot units join side 0 and leave it again.
    Character* footUnit = f.world.NewCharacter(Vec4(2, 0, 0, 1));
    GetPopulationPorts().PursuitAdd(footUnit, 0);
    EXPECT_EQ(f.pursuit->Side(0)->adoptedCount, 1);
    GetPopulationPorts().PursuitRemove(footUnit, 0);
    EXPECT_EQ(f.pursuit->Side(0)->adoptedCount, 0);
    // Here the record is found through the character that the fixture set on the entity, again
    // without the key.
    GetTrafficAiFace()->PursuitUnregister(f.entity->character);
    EXPECT_FALSE(f.pursuit->IsRegistered(5));
    // The session's radar step reaches the system (its units' blips go to the radar port).
    const SessionServiceFace* sessionFace = LevelFaces<SessionServiceFace>::Get(ServiceId::PursuitSystem);
    ASSERT_NE(sessionFace, nullptr);
    ASSERT_NE(sessionFace->radar, nullptr);
    sessionFace->radar(ServiceTable::Get(ServiceId::PursuitSystem), nullptr);
    // Without a system in slot 60 the ports do nothing.
    ServiceTable::Set(ServiceId::PursuitSystem, nullptr);
    // Nothing is asserted afterwards; the check is that the call returns with the slot empty, even
    // for an impact that would count as a collision.
    GameplayPorts::Installed().pursuit->OnWorldContact(f.cars[0].get(), Vec4(5000, 0, 0, 0));
}

TEST(PursuitWiring, MissionCharactersRegisterTheirEntityAndThePlayerKeyComesFromTheSession) {
    PursuitWiringFixture f;
    const PursuitLevelFace* face = LevelFaces<PursuitLevelFace>::Get(ServiceId::PursuitSystem);
    ASSERT_NE(face, nullptr);
    ASSERT_NE(face->registerVehicle, nullptr);
    // Declared after the fixture and so destroyed before it; unregistering key 9 further down
    // keeps the system from holding an entity that is gone.
    KitPursuitEntity suspect(9);
    RootObject* slot = ServiceTable::Get(ServiceId::PursuitSystem);
    face->registerVehicle(slot, nullptr, &suspect, 0.25f, 0, 0, 0, 0);
    ASSERT_TRUE(f.pursuit->IsRegistered(9));
    EXPECT_FLOAT_EQ(f.pursuit->GetPoliceHeat(9), 0.25f);
    face->registerVehicle(slot, nullptr, &suspect, 0.75f, 0, 0, 0, 0);  // already there: unchanged
    EXPECT_FLOAT_EQ(f.pursuit->GetPoliceHeat(9), 0.25f);
    // A null entity adds no record: the count stays at 2, entity 5 from the fixture and entity 9
    // from this test.
    face->registerVehicle(slot, nullptr, nullptr, 0.5f, 0, 0, 0, 0);
    EXPECT_EQ(f.pursuit->RegisteredCount(), 2);
    EXPECT_TRUE(f.pursuit->UnregisterVehicle(9));
    // The bootstrap's key source answers from the live session: without a session, no player.
    PursuitLiveWorld live;
    uint32_t key = 0;
    EXPECT_FALSE(live.PlayerKey(&key));
}

TEST(PursuitWiring, TheWorldRootMakesSlotSixtyFromTheFactory) {
    RootObject* made = ServiceFactory::Create(ServiceId::PursuitSystem);
    ASSERT_NE(made, nullptr);
    // The cast goes down in two steps, the reverse of the way the fixture stores its system in the
    // slot.
    auto* system = static_cast<PursuitSystem*>(static_cast<VehicleProvider*>(made));
    EXPECT_EQ(system->RegisteredCount(), 0);
    EXPECT_EQ(system->Side(0)->unitLimit, 3);
    // The object never enters the service table, so the test has to delete it itself.
    delete made;
}

}  // namespace
