#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/Factory.h"
#include "session/AiEntity.h"
#include "session/EntityListSet.h"
#include "session/MissionCharacter.h"
#include "session/MissionObjectSet.h"
#include "session/MissionStateStore.h"
#include "session/MissionVehicle.h"
#include "session/PlayerControlHooks.h"
#include "session/VehicleCandidates.h"
#include "session/kit/CharacterKit.h"

namespace {

using testkit::CharacterStandIns;
using testkit::KitPedCharacter;

// The character's own words in a 64-aligned stream: position, model, start vehicle.
struct CharacterData {
    // Five words fill 20 bytes, and the cursor ends there rather than at byte 64, so a load that
    // wants a sixth word finds the stream finished.
    alignas(64) uint8_t bytes[64] = {};
    // The cursor points into this object, so the object must outlive the reading, and a second
    // call overwrites the words of the first.
    MissionStreamCursor Cursor(float x, float y, float z, uint32_t model, uint32_t vehicle) {
        const uint32_t words[5] = {Bits(x), Bits(y), Bits(z), model, vehicle};
        std::memcpy(bytes, words, sizeof(words));
        return MissionStreamCursor{bytes, bytes + sizeof(words)};
    }
    // Copies the bit pattern instead of converting the value: 1.0f gives 0x3F800000, where a cast
    // would give 1.
    static uint32_t Bits(float f) {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        return b;
    }
};

// Answers only kind 0, as a zone does for the character's purposes.
struct PlainEntity : MissionEntity {
    // Succeeds without reading, since the tests put the entity in the list by hand and need
    // nothing but its place there.
    bool LoadFromStream(MissionRecordReader*, MissionStreamCursor&) override { return true; }
};

// Test bodies keep their characters as locals, so those are destroyed before the kit and the data
// here.
struct CharacterTest : ::testing::Test {
    // A non-player on foot at (1, 2, 3), model 5, started (it founds its group).
    std::unique_ptr<MissionCharacter> Make(uint32_t playerWord = MissionCharacter::kOtherWord,
                                           uint32_t vehicle = kNoMissionObject) {
        // Start is left to the caller, because SetSeat, SetOnFoot and SetActorId are called
        // between the two.
        auto c = std::make_unique<MissionCharacter>();
        MissionStreamCursor cursor = data.Cursor(1.0f, 2.0f, 3.0f, 5, vehicle);
        // EXPECT rather than ASSERT, as gtest's fatal checks cannot be used in a function that
        // returns a value. A character whose Init failed is still handed back.
        EXPECT_TRUE(c->Init(nullptr, cursor, playerWord, 4, -1, 0));
        return c;
    }
    // Goes through the group, because play is entered by a group and not by one member. The
    // character must have been started, as that is what gives it a group.
    static void InPlay(MissionCharacter* c) { c->GetGroupLink()->Group()->EnterPlay(); }
    static void OutOfPlay(MissionCharacter* c) { c->GetGroupLink()->Group()->LeavePlay(); }
    // Reads the kit's latest ped without asking the character, so it fits the character under test
    // just while that one's ped was the last made.
    KitPedCharacter* Real() { return kit.population.last; }

    CharacterStandIns kit;
    CharacterData data;
};

// Values set on a live character must be kept in its settings when the ped goes and be put on the
// new ped when it returns.
TEST_F(CharacterTest, SettingsSurviveLeavingPlay) {
    auto c = Make();
    c->Start();
    InPlay(c.get());
    ASSERT_NE(c->RealCharacter(), nullptr);
    // Comes before the felony calls because GetFelony answers 0 while the character has no pursuit
    // registration.
    c->Felony()->EnablePursuit();
    // Damage is the complement of health: 0.6 here is the 0.4 expected in the settings and on the
    // second ped.
    c->Damage()->SetDamage(0.6f);
    c->Damage()->SetVulnerability(0.7f);
    c->Felony()->SetFelony(0.2f, 0);
    c->Felony()->SetFelony(0.6f, 1);
    EXPECT_FLOAT_EQ(c->Felony()->GetFelony(0), 0.2f);
    OutOfPlay(c.get());
    EXPECT_EQ(c->RealCharacter(), nullptr);
    // Leaving play has to give back the ped, and below also the pursuit entry, or each round trip
    // would leak one.
    EXPECT_EQ(kit.population.live, 0);
    EXPECT_FLOAT_EQ(c->Settings().health, 0.4f);
    EXPECT_FLOAT_EQ(c->Settings().vulnerability, 0.7f);
    EXPECT_FLOAT_EQ(c->Settings().felony[0], 0.2f);
    EXPECT_EQ(kit.pursuit.entries.size(), 0u);
    InPlay(c.get());
    // Fetched anew, since the ped from the first time in play is gone.
    KitPedCharacter* again = Real();
    ASSERT_NE(again, nullptr);
    EXPECT_FLOAT_EQ(again->health, 0.4f);
    EXPECT_FLOAT_EQ(again->vulnerability, 0.7f);
    // A level other than 0 shows that the pursuit registration came back too, with no second
    // EnablePursuit call.
    EXPECT_FLOAT_EQ(c->Felony()->GetFelony(0), 0.2f);
    EXPECT_FLOAT_EQ(c->Felony()->GetFelony(1), 0.6f);
    // Stopped while still in play, so Stop itself has to release the ped.
    c->Stop();
    EXPECT_EQ(kit.population.live, 0);
}

// The same limits must hold whether the value goes to a live ped or just to the stored settings,
// so the body runs once for each.
TEST_F(CharacterTest, DamageIsClampedWithAndWithoutCharacter) {
    for (bool inPlay : {false, true}) {
        SCOPED_TRACE(inPlay);
        auto c = Make();
        c->Start();
        if (inPlay) InPlay(c.get());
        // Looks where the health currently lives: on the ped in play, in the settings otherwise.
        auto health = [&] { return inPlay ? Real()->health : c->Settings().health; };
        // Health would be 1 - 1.5 = -0.5 and is held at 0.
        c->Damage()->SetDamage(1.5f);
        EXPECT_FLOAT_EQ(health(), 0.0f);
        c->Damage()->SetDamage(0.2f);
        // Damage 0.2 leaves health 0.8; taking off another 0.5 of damage would make it 1.3, which
        // is held at 1.
        c->Damage()->ApplyDamage(-0.5f);
        EXPECT_FLOAT_EQ(health(), 1.0f);
        c->Damage()->SetVulnerability(3.0f);
        EXPECT_FLOAT_EQ(c->Damage()->GetVulnerability(), 1.0f);
        c->Stop();
    }
}

// Covers input that is dropped or redirected while there is no ped, then what of it is applied on
// entering play.
TEST_F(CharacterTest, IgnoredSettingsAndStoredFelony) {
    auto c = Make();
    c->Start();
    c->Agent()->SetPersonality(3);
    // A negative personality is ignored and the 3 stays; the weapon below follows the same rule.
    c->Agent()->SetPersonality(-1);
    c->Agent()->SetWeapon(2);
    c->Agent()->SetWeapon(-2);
    EXPECT_EQ(c->Settings().personality, 3);
    EXPECT_EQ(c->Settings().weapon, 2);
    c->Felony()->SetFelony(0.5f, 0);
    EXPECT_FLOAT_EQ(c->Settings().felony[0], 0.5f);
    // The level is stored, yet GetFelony reports the live one, which is 0 without a pursuit
    // registration.
    EXPECT_EQ(c->Felony()->GetFelony(0), 0.0f);
    // Resets the stored 0.5 so that the sum is known: 0.7 + 0.7 = 1.4, held at 1.0. AddFelony
    // takes no index and lands in level 0.
    c->Felony()->SetFelony(0.0f, 0);
    c->Felony()->AddFelony(0.7f);
    c->Felony()->AddFelony(0.7f);
    EXPECT_FLOAT_EQ(c->Settings().felony[0], 1.0f);
    // Index 7 is not refused; its value goes to felony[1].
    c->Felony()->SetFelony(0.3f, 7);
    EXPECT_FLOAT_EQ(c->Settings().felony[1], 0.3f);
    // Applied in order when it comes into play: the weapon with unlimited ammunition.
    InPlay(c.get());
    // The 2 is the weapon kept from above, not the ignored -2, and back() requires this call to be
    // the last one logged.
    EXPECT_EQ(kit.population.log.back(), "AddWeapon 2 0 1");
    // Out of pursuit the stored levels come through unchanged, and no pursuit entry is made.
    EXPECT_FLOAT_EQ(c->Settings().felony[0], 1.0f);
    EXPECT_FLOAT_EQ(c->Settings().felony[1], 0.3f);
    EXPECT_EQ(kit.pursuit.entries.size(), 0u);
    c->Stop();
}

// Each positional question must have a usable answer while no ped exists, both before Start and
// after it.
TEST_F(CharacterTest, PositionWithoutCharacterComesFromTheGroup) {
    auto c = Make();
    Vec4 p;
    c->Positioned()->GetPosition(&p);
    EXPECT_EQ(p.x, 1.0f);  // not started: the stored position
    c->Start();
    // Selector 2 raises the point by 0.45, from y 2.0 to 2.45, while selector 1 leaves it at the
    // plain position.
    c->Positioned()->GetAimPosition(&p, 2);
    EXPECT_FLOAT_EQ(p.y, 2.45f);
    c->Positioned()->GetAimPosition(&p, 1);
    EXPECT_FLOAT_EQ(p.y, 2.0f);
    Vec4 d;
    // With nobody to ask, the direction falls back to a fixed one along x.
    c->Positioned()->GetDirection(&d);
    EXPECT_EQ(d.x, 1.0f);
    EXPECT_EQ(d.z, 0.0f);
    Mat44 m;
    c->Positioned()->GetMatrix(&m);
    // Row 3 holds the translation, so its third element is the stored z of 3, beside an unturned
    // first axis.
    EXPECT_EQ(m.m[3][2], 3.0f);
    EXPECT_EQ(m.m[0][0], 1.0f);
    EXPECT_EQ(c->Positioned()->GetRadius(), 0.0f);
    EXPECT_EQ(c->Positioned()->GetVehicle(), nullptr);
    EXPECT_EQ(c->GetInterface(7), nullptr);
    EXPECT_EQ(c->GetInterface(12), nullptr);
    c->Stop();
}

// Presence records how the character was last seen, and the next time its group enters play this
// picks the way it is made, or that it is not made.
TEST_F(CharacterTest, PresenceDecidesHowItIsMadeAgain) {
    auto c = Make();
    c->Start();
    EXPECT_EQ(c->Presence(), MissionCharacter::kStartPlacement);
    InPlay(c.get());
    EXPECT_EQ(kit.population.log.front(), "spawnFromData model=5 size=0 data=0 cat=4");
    // Checked before use, as there is no machine when no ped could be made.
    auto* machine = KitLastMachine();
    ASSERT_NE(machine, nullptr);
    // Got into a vehicle: not made again while its group comes back.
    machine->Send(ControlStateMachine::kEnterBegun);
    EXPECT_EQ(c->Presence(), MissionCharacter::kRiding);
    OutOfPlay(c.get());
    // Counted after leaving play, so an equal count after entering again proves that no ped was
    // made in between.
    const size_t spawns = kit.population.made.size();
    InPlay(c.get());
    EXPECT_EQ(kit.population.made.size(), spawns);
    EXPECT_EQ(c->RealCharacter(), nullptr);
    c->Stop();

    // Out again while in play: made at the group's place.
    auto d = Make();
    d->Start();
    InPlay(d.get());
    KitLastMachine()->Send(ControlStateMachine::kBackOnFoot);
    EXPECT_EQ(d->Presence(), MissionCharacter::kGroupPlace);
    // A place far from the start position (1, 2, 3), so the two cannot be mistaken for each other
    // in the log.
    Real()->controlled.position = Vec4(9.0f, 0.0f, 4.0f, 1.0f);
    KitLastMachine()->SetCharacter(&Real()->controlled);
    OutOfPlay(d.get());
    InPlay(d.get());
    bool atPlace = false;
    // The log also holds the first character's lines, so it is searched through. rfind with
    // position 0 matches at the start of a line and leaves the text after the place free.
    for (const auto& line : kit.population.log)
        if (line.rfind("spawnAtPosition model=5 at=(9 0 4)", 0) == 0) atPlace = true;
    EXPECT_TRUE(atPlace);
    d->Stop();
}

TEST_F(CharacterTest, ASeatOverrideSeatsItInThatVehicle) {
    // Declared before the character, which is given its address, so it is destroyed after it.
    KitDrivenVehicle car;
    auto c = Make();
    // Has to come before entering play, where the seat replaces the usual spawn from data. The log
    // then shows seat=1, against seat=0 when no vehicle is there.
    c->SetSeat(&car);
    c->Start();
    InPlay(c.get());
    EXPECT_EQ(kit.population.log.front(), "spawnInSeat model=5 size=0 seat=1 cat=4");
    ASSERT_NE(KitLastMachine(), nullptr);
    EXPECT_EQ(KitLastMachine()->GetVehicle(), &car);
    EXPECT_TRUE(c->Agent()->IsInVehicle());
    // IsOnFoot alone would prove little, since it is also false for a character that has no ped.
    EXPECT_FALSE(c->Agent()->IsOnFoot());
    c->Stop();
}

TEST_F(CharacterTest, OnFootUsesTheStoredPosition) {
    auto d = Make();
    // Changes the presence from the default start placement, so the spawn goes by position instead
    // of from data.
    d->SetOnFoot();
    d->Start();
    EXPECT_EQ(d->Presence(), MissionCharacter::kOnFoot);
    InPlay(d.get());
    EXPECT_EQ(kit.population.log.back().rfind("spawnAtPosition model=5 at=(1 2 3) heading=0 1 2", 0), 0u)
        << kit.population.log.back();
    d->Stop();
}

// Start and Stop may be repeated or come out of order without harming the group links.
TEST_F(CharacterTest, StartTwiceJoinsOnceStopUnlinkedDoesNothing) {
    auto c = Make();
    c->Stop();
    EXPECT_FALSE(c->Linked());
    c->Start();
    EntityGroup* group = c->GetGroupLink()->Group();
    c->Start();
    EXPECT_EQ(c->GetGroupLink()->Group(), group);
    // A second Start must neither found another group nor link the character twice to the one it
    // has.
    EXPECT_EQ(group->Count(), 1);
    c->Stop();
    EXPECT_TRUE(c->GetGroupLink()->Empty());
    EXPECT_EQ(c->Presence(), MissionCharacter::kStartPlacement);
}

TEST_F(CharacterTest, DryPopulationLeavesItOutOfPlay) {
    // Leaves no ped to hand out. Entering play then goes through without one, and callers must
    // expect null from RealCharacter and GetControlContext.
    kit.population.free = 0;
    auto c = Make();
    c->Start();
    InPlay(c.get());
    EXPECT_EQ(c->RealCharacter(), nullptr);
    EXPECT_EQ(c->GetControlContext(), nullptr);
    EXPECT_EQ(KitLastMachine(), nullptr);
    EXPECT_FALSE(c->Agent()->IsOnFoot());
    // Goes to the stored settings although the group is in play: 1 - 0.25 = 0.75.
    c->Damage()->SetDamage(0.25f);
    EXPECT_FLOAT_EQ(c->Settings().health, 0.75f);
    c->Stop();
}

TEST_F(CharacterTest, StartVehicleWordsThatNameNoVehicleAreNone) {
    MissionObjectList list;
    ServiceTable::Set(ServiceId::MissionObjectList, &list);
    PlainEntity zone;
    MissionVehicle vehicle;
    // The order of adding sets the indices, so the zone is 0 and the vehicle is 1.
    list.Add(&zone);
    list.Add(&vehicle);
    struct Case {
        uint32_t word;
        bool vehicle;
    };
    // Word 0 names an entity that is no vehicle, 2 is just past the end of the list and 0xFFFFFFFF
    // far past it; each must count as no vehicle instead of failing.
    for (Case k : {Case{0, false}, Case{1, true}, Case{2, false}, Case{0xFFFFFFFFu, false},
                   Case{kNoMissionObject, false}}) {
        SCOPED_TRACE(k.word);
        auto c = Make(MissionCharacter::kOtherWord, k.word);
        EXPECT_EQ(c->StartVehicle() != nullptr, k.vehicle);
        EXPECT_EQ(c->StartVehicle() == static_cast<MissionVehicleBase*>(&vehicle), k.vehicle);
    }
    // The list is a local, so its slot is emptied before it goes out of scope.
    ServiceTable::Clear(ServiceId::MissionObjectList);
}

TEST_F(CharacterTest, StartVehicleHostsTheCharacter) {
    MissionObjectList list;
    ServiceTable::Set(ServiceId::MissionObjectList, &list);
    MissionVehicle vehicle;
    list.Add(&vehicle);
    // Word 0 is the vehicle this time, as it is the sole entry in the list.
    auto c = Make(MissionCharacter::kOtherWord, 0);
    c->Start();
    EntityGroup* group = c->GetGroupLink()->Group();
    ASSERT_NE(group, nullptr);
    // The test never starts the vehicle; the character's Start brought it into the group.
    EXPECT_EQ(vehicle.GetGroupLink()->Group(), group);
    // The vehicle stands first and its rider after it. The casts matter because a base's address
    // can differ from that of the whole object.
    EXPECT_EQ(group->First()->member, static_cast<GroupMember*>(&vehicle));
    EXPECT_EQ(group->First()->next->member, static_cast<GroupMember*>(c.get()));
    EXPECT_EQ(vehicle.GetGroupLink()->OrderFlag(), 0);
    // Kind 5 answers the start vehicle's body (none without a live vehicle).
    EXPECT_EQ(static_cast<BodyQuery*>(c->GetInterface(InterfaceKind::kBodyQuery))->GetBody(), nullptr);
    EXPECT_EQ(c->UseStartVehiclePlacement(), vehicle.UseGroupPlacement());
    // In play without a live vehicle: seated in no seat, the context for the character alone.
    group->EnterPlay();
    EXPECT_EQ(kit.population.log.front(), "spawnInSeat model=5 size=0 seat=0 cat=4");
    EXPECT_EQ(KitLastMachine()->GetVehicle(), nullptr);
    c->Stop();
    // The vehicle joined through the character's Start but is stopped by its own call, before the
    // list leaves its slot.
    vehicle.Stop();
    ServiceTable::Clear(ServiceId::MissionObjectList);
}

// Two felony tallies run side by side, the stored one and the live one that exists while
// registered, and they may differ.
TEST_F(CharacterTest, FelonyFollowsThePursuitRegistration) {
    auto c = Make();
    c->Start();
    InPlay(c.get());
    c->Felony()->AddFelony(0.3f);  // pursuit not enabled: only stored
    EXPECT_TRUE(kit.pursuit.log.empty());
    c->Felony()->EnablePursuit();
    // Registration begins at 0 and does not take over the 0.3 stored before it.
    EXPECT_EQ(kit.pursuit.log.back(), "register 0.000000");
    // The live level goes from 0 to 0.9, while the stored one would reach 0.3 + 0.9 = 1.2 and is
    // held at 1.0.
    c->Felony()->AddFelony(0.9f);
    EXPECT_FLOAT_EQ(c->Felony()->GetFelony(0), 0.9f);
    EXPECT_FLOAT_EQ(c->Settings().felony[0], 1.0f);
    c->Felony()->DisablePursuit();
    EXPECT_EQ(kit.pursuit.log.back(), "unregister");
    EXPECT_EQ(c->Felony()->GetFelony(0), 0.0f);
    c->Stop();
}

// What the AI and the pursuit system see of it: its actor id as key, its real character, its
// positioned face, no vehicle on foot; the entity it registers is this face.
TEST_F(CharacterTest, TheAiFaceNamesItByItsActorIdAndIsWhatItRegisters) {
    auto c = Make();
    // Wider than 32 bits on purpose: the key keeps the low 32 bits, so 0x100000077 becomes 0x77.
    c->SetActorId(0x100000077);
    c->Start();
    InPlay(c.get());
    AiEntity* ai = c->GetAiEntity();
    EXPECT_EQ(static_cast<ControlSubject*>(c.get())->GetAiEntity(), ai);
    EXPECT_EQ(ai->GetKey(), 0x77u);
    PositionedObject* positioned = nullptr;
    ai->GetPositionedObject(&positioned);
    EXPECT_EQ(positioned, c->Positioned());
    // Starts as a non-null dummy that is never dereferenced, so null afterwards proves that
    // GetVehicle wrote its answer.
    VehicleEntityBase* vehicle = reinterpret_cast<VehicleEntityBase*>(1);
    ai->GetVehicle(&vehicle);
    EXPECT_EQ(vehicle, nullptr);
    Vec4 at, from;
    ai->GetPosition(&at);
    c->Positioned()->GetPosition(&from);
    EXPECT_EQ(at.x, from.x);
    EXPECT_EQ(at.z, from.z);
    c->Felony()->EnablePursuit();
    EXPECT_EQ(kit.pursuit.registered, ai);
    c->Felony()->DisablePursuit();
    c->Stop();
}

// The candidate list and the state store in their slots.
struct EventServices {
    // The members are declared further down but are already built when this body runs, so the
    // slots receive finished objects.
    EventServices() {
        ServiceTable::Set(ServiceId::VehicleCandidateList, &candidates);
        ServiceTable::Set(ServiceId::MissionStateStore, &store);
    }
    ~EventServices() {
        ServiceTable::Clear(ServiceId::VehicleCandidateList);
        ServiceTable::Clear(ServiceId::MissionStateStore);
    }
    VehicleCandidateList candidates;
    MissionStateStore store;
};

// Riding a mission vehicle makes the two share one group, so that they enter and leave play
// together.
TEST_F(CharacterTest, EnteringAMissionVehicleMergesTheGroupAfterItAndLeavingSplitsOff) {
    EventServices services;
    KitDrivenVehicle car;
    MissionVehicle vehicle;
    vehicle.Start();
    vehicle.GetGroupLink()->Group()->EnterPlay();
    // Ties the driven car to its mission vehicle; this entry is the link between what the
    // character rides and the vehicle whose group it joins.
    services.candidates.Add(&car, nullptr, &vehicle);
    auto c = Make();
    c->Start();
    InPlay(c.get());
    // Set before the event, so that the vehicle is known when the event is handled.
    KitLastMachine()->SetVehicle(&car);
    KitLastMachine()->Send(ControlStateMachine::kEnterBegun);
    // The vehicle's group is the one that remains, and the character moves over into it.
    EntityGroup* group = vehicle.GetGroupLink()->Group();
    EXPECT_EQ(c->GetGroupLink()->Group(), group);
    EXPECT_EQ(group->Count(), 2);
    EXPECT_EQ(group->First()->next->member, static_cast<GroupMember*>(c.get()));
    EXPECT_EQ(c->Presence(), MissionCharacter::kRiding);
    // A non-player's vehicle is not offered or stored.
    EXPECT_EQ(services.store.VehicleCount(), 0u);
    KitLastMachine()->Send(ControlStateMachine::kBackOnFoot);
    EXPECT_NE(c->GetGroupLink()->Group(), group);
    EXPECT_EQ(group->Count(), 1);
    EXPECT_EQ(c->Presence(), MissionCharacter::kGroupPlace);
    // Getting out must not remove the entry, because it belongs to the mission vehicle and not to
    // the rider.
    EXPECT_EQ(services.candidates.FindEntity(&car), static_cast<MissionEntity*>(&vehicle));
    c->Stop();
    vehicle.Stop();
}

// The traffic's list as the entity lists reach it: the vehicles it was told to release and
// those named by the pointer whose address it was handed back.
struct HandedCars : VehicleProvider {
    // Looks like an empty list, so what matters in the tests is what arrives at Release and
    // Remove.
    uint32_t Count() override { return 0; }
    VehicleEntityBase* Get(uint32_t) override { return nullptr; }
    VehicleHolder* FindByKey(VehicleEntityBase*) override { return nullptr; }
    // Here the argument is the vehicle pointer itself, whereas Remove gets the address of such a
    // pointer and has to read through it.
    void Release(void* word) override { released.push_back(static_cast<VehicleEntityBase*>(word)); }
    void Remove(void* address) override { given.push_back(*static_cast<VehicleEntityBase**>(address)); }
    std::vector<VehicleEntityBase*> released, given;
};

// The entity lists with HandedCars for the traffic's and the pursuit's lists, the kit's own
// services put back in those slots when it goes (before the character that uses them).
struct HandedLists {
    HandedLists() {
        ServiceTable::Set(ServiceId::TrafficManager, &traffic);
        ServiceTable::Set(ServiceId::PursuitSystem, &pursuit);
        lists = EntityListSet::Create();
    }
    ~HandedLists() {
        EntityListSet::Destroy(&lists);
        ServiceTable::Set(ServiceId::TrafficManager, kitTraffic);
        ServiceTable::Set(ServiceId::PursuitSystem, kitPursuit);
    }
    RootObject* const kitTraffic = ServiceTable::Get(ServiceId::TrafficManager);
    RootObject* const kitPursuit = ServiceTable::Get(ServiceId::PursuitSystem);
    HandedCars traffic, pursuit;
    EntityListSet* lists = nullptr;
};

TEST_F(CharacterTest, ThePlayersOwnVehicleIsOfferedAndStoredWhileInIt) {
    EventServices services;
    KitDrivenVehicle car;
    auto c = Make(MissionCharacter::kPlayerWord);
    c->Start();
    // Held by pointer so that it can be ended before the character is stopped.
    auto handed = std::make_unique<HandedLists>();
    // The player holds its group: in play at once, with its control hook.
    ASSERT_NE(c->RealCharacter(), nullptr);
    EXPECT_NE(c->PlayerHook(), nullptr);
    EXPECT_EQ(c->RealCharacter()->GetCategory(), 4);
    KitLastMachine()->SetVehicle(&car);
    KitLastMachine()->Send(ControlStateMachine::kEnterBegun);
    EXPECT_EQ(services.candidates.Count(), 1u);
    // The car is listed by key but has no mission entity behind it, unlike the one in the group
    // test.
    EXPECT_EQ(services.candidates.FindEntity(&car), nullptr);
    ASSERT_NE(services.candidates.FindByKey(&car), nullptr);
    EXPECT_TRUE(services.candidates.FindByKey(&car)->IsActive());
    ASSERT_EQ(services.store.VehicleCount(), 1u);
    EXPECT_EQ(services.store.VehicleAt(0)->Entity(), &car);
    // Entering again registers once.
    KitLastMachine()->Send(ControlStateMachine::kEnterBegun);
    EXPECT_EQ(services.store.VehicleCount(), 1u);
    // Taken from the traffic and the pursuit while he rides it, given back (by the address of a
    // pointer to it) once he is on foot again: a car the player left must not stay theirs for good.
    for (HandedCars* list : {&handed->traffic, &handed->pursuit}) {
        EXPECT_FALSE(list->released.empty());
        // Release may be called more than once, but each time with this car; giving back is
        // expected exactly once per list.
        for (VehicleEntityBase* released : list->released) EXPECT_EQ(released, &car);
        EXPECT_TRUE(list->given.empty());
    }
    KitLastMachine()->Send(ControlStateMachine::kBackOnFoot);
    EXPECT_EQ(services.candidates.Count(), 0u);
    for (HandedCars* list : {&handed->traffic, &handed->pursuit})
        EXPECT_EQ(list->given, (std::vector<VehicleEntityBase*>{&car}));
    // Puts the kit's services back first, so that Stop runs against them.
    handed.reset();
    c->Stop();
    EXPECT_EQ(c->PlayerHook(), nullptr);
    EXPECT_EQ(kit.population.live, 0);
}

}  // namespace
