/*
 * Checks how control templates take hold of one character and let it go again: by Deactivate, by a
 * second template's activation, by death at the wheel and by the character's own destruction. The
 * fixture points two templates at the same actor, and the tests follow the traces of an activation
 * in the character's group, its first order, the display list and the tick list. EnterPlay turns a
 * template's hook-up into a travel order, and LeavePlay turns it back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "session/AiDriverHook.h"
#include "session/CharacterControlTemplate.h"
#include "session/MissionCharacter.h"
#include "session/MissionDisplayList.h"
#include "session/MissionRoute.h"
#include "session/MissionTickLists.h"
#include "session/TravelOrder.h"
#include "session/kit/CharacterKit.h"

namespace {

using testkit::CharacterStandIns;

// Hands interface requests on to the character without a null check, so character has to be set
// before a template looks through the actor.
struct CharacterActor : MissionEntityTemplate {
    CharacterActor() : MissionEntityTemplate(0) {}
    void* GetInterface(int32_t kind) override { return character->GetInterface(kind); }
    MissionStreamObject* Spawn(ObjectId, MissionRecordReader*, MissionStreamCursor&) override { return nullptr; }
    MissionCharacter* character = nullptr;
};

struct ControlTemplateTest : ::testing::Test {
    void SetUp() override {
        ServiceTable::Set(ServiceId::MissionDisplayList, &display);
        ServiceTable::Set(ServiceId::MissionTickLists, &ticks);
        alignas(64) static uint8_t words[32];
        const float xyz[3] = {1.0f, 2.0f, 3.0f};
        // The record is 20 bytes: three floats of position, then two 32-bit words, which is where
        // the cursor's end comes from.
        std::memcpy(words, xyz, 12);
        const uint32_t rest[2] = {5, kNoMissionObject};
        std::memcpy(words + 12, rest, 8);
        MissionStreamCursor cursor{words, words + 20};
        character = std::make_unique<MissionCharacter>();
        ASSERT_TRUE(character->Init(nullptr, cursor, MissionCharacter::kOtherWord, 4, -1, 0));
        character->Start();
        actor.character = character.get();
        for (auto* t : {&first, &second}) {
            t->characterActor = &actor;
            t->vehicleSpeed = 12.0f;
        }
    }
    // The templates let go while the character and both lists still exist. The second call on
    // first runs with the character destroyed and the template already inactive, so a repeated
    // Deactivate has to do nothing.
    void TearDown() override {
        first.Deactivate();
        second.Deactivate();
        character.reset();
        first.Deactivate();
        ServiceTable::Clear(ServiceId::MissionDisplayList);
        ServiceTable::Clear(ServiceId::MissionTickLists);
    }
    EntityGroup* Group() { return character->GetGroupLink()->Group(); }

    CharacterStandIns kit;
    MissionDisplayList display;
    MissionTickLists ticks;
    KitDrivenVehicle car;
    std::unique_ptr<MissionCharacter> character;
    CharacterActor actor;
    CharacterControlTemplate first;
    CharacterControlTemplate second;
};

TEST_F(ControlTemplateTest, ActivationTakesTheCharacterOnce) {
    first.flags = CharacterControlTemplate::kRadarBit;
    first.Activate();
    first.Activate();
    ASSERT_TRUE(first.Active());
    EXPECT_EQ(character->GetFirstOrder(), &first);
    // Two members: the character's own and the template's, which stands directly behind it. The
    // second Activate added nothing.
    ASSERT_EQ(Group()->Count(), 2);
    EXPECT_EQ(Group()->First()->next->member, first.Member());
    EXPECT_EQ(display.Count(), 1u);
    EXPECT_EQ(ticks.TickCount(), 1);
    // Out of play a driver hook-up carries it on.
    EXPECT_NE(first.HookUp(), nullptr);
    Vec4 p;
    first.Display()->GetPosition(&p);
    EXPECT_EQ(p.z, 3.0f);
    first.Deactivate();
    EXPECT_FALSE(first.Active());
    EXPECT_EQ(first.HookUp(), nullptr);
    EXPECT_EQ(character->GetFirstOrder(), nullptr);
    EXPECT_EQ(display.Count(), 0u);
    EXPECT_EQ(ticks.TickCount(), 0);
    EXPECT_EQ(Group()->Count(), 1);
}

TEST_F(ControlTemplateTest, ASecondTemplateTakesTheFirstOnesHookUp) {
    first.flags = CharacterControlTemplate::kRadarBit24;
    first.Activate();
    AiDriverHook* hookUp = first.HookUp();
    ASSERT_NE(hookUp, nullptr);
    second.Activate();
    EXPECT_FALSE(first.Active());
    EXPECT_EQ(first.HookUp(), nullptr);
    // The same hook-up object changes hands; it is not made anew.
    EXPECT_EQ(second.HookUp(), hookUp);
    EXPECT_EQ(character->GetFirstOrder(), &second);
    EXPECT_EQ(display.Count(), 0u);
    EXPECT_EQ(ticks.TickCount(), 1);
    EXPECT_EQ(Group()->Count(), 2);
    EXPECT_EQ(Group()->First()->next->member, second.Member());
    // In play the travel order holds the hook-up; out of play the template takes it back.
    Group()->EnterPlay();
    ASSERT_NE(second.Order(), nullptr);
    EXPECT_EQ(second.HookUp(), nullptr);
    Group()->LeavePlay();
    EXPECT_EQ(second.Order(), nullptr);
    EXPECT_NE(second.HookUp(), nullptr);
}

TEST_F(ControlTemplateTest, DeathWhileDrivingClearsTheControlsAndReleases) {
    first.Activate();
    Group()->EnterPlay();
    ASSERT_NE(first.Order(), nullptr);
    auto* machine = KitLastMachine();
    machine->SetVehicle(&car);
    machine->state = ControlStateMachine::kInVehicle;
    // With the character undamaged, a tick at the wheel sends nothing and keeps the template
    // active, so what follows comes from the damage alone.
    first.PerFrame()->OnTick();
    EXPECT_TRUE(first.Active());
    EXPECT_TRUE(car.sent.empty());
    character->Damage()->SetDamage(1.0f);
    first.PerFrame()->OnTick();
    ASSERT_EQ(car.sent.size(), 1u);
    EXPECT_EQ(car.sent[0].values[0], 0.0f);
    EXPECT_FALSE(first.Active());
    EXPECT_EQ(first.Order(), nullptr);
    EXPECT_EQ(ticks.TickCount(), 0);
}

TEST_F(ControlTemplateTest, OrdersBehindAGoneCharacterStopFirst) {
    MissionRoute route;
    MissionStreamCursor none{};
    route.InitRoute(nullptr, &actor, none, 1.0f, 0, 0.0f);
    route.Activate();
    first.Activate();
    second.Activate();
    // The character, the route and the second template: the first template's member went when
    // second took over.
    ASSERT_EQ(Group()->Count(), 3);
    Group()->EnterPlay();
    // Nothing is deactivated beforehand and the group is in play, so the character's destruction
    // alone must make the templates and the route drop their orders.
    character.reset();
    EXPECT_FALSE(first.Active());
    EXPECT_FALSE(second.Active());
    EXPECT_EQ(route.Character(), nullptr);
    EXPECT_EQ(route.Order(), nullptr);
    EXPECT_EQ(kit.population.live, 0);
}

}  // namespace
