// The behaviour manager on the game's own characters: an attacker's trigger goes through the
// weapon control its attack behaviour binds, which asks the weapon whether it can fire.
#include <gtest/gtest.h>

#include "ai/BehaviourState.h"
#include "ai/Behaviours.h"
#include "ai/CBehaviourManager.h"
#include "ai/LiveBehaviourWorld.h"
#include "ai/PersonalityLoader.h"
#include "ai/kit/AcpWriter.h"
#include "ai/kit/BehaviourKit.h"
#include "characters/Character.h"
#include "characters/CommandControllers.h"
#include "characters/Weapon.h"
#include "characters/kit/PopulationWorld.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "session/ImpactResolver.h"

namespace {

// The resolver in its slot, counting the shots that reach it.
class CountingResolver : public ImpactResolver {
public:
    void Fire(ShotRecord) override { ++shots; }
    int shots = 0;
};

// type 6: parameter, take-cover, sidestep, burst, pause, second sidestep, reload stance,
// pause-stance, provocable. The reload stance pulls the trigger while the clip is empty.
std::vector<uint8_t> ReloadStanceAttackImage() {
    return OneBehaviourImage(acp::kAttack, {AcpWriter::F(12.0f), 0, 0, AcpWriter::F(1.5f), AcpWriter::F(1.0f), 0, 1, 0, 0});
}

class LiveAttackTest : public charkit::PopulationWorld {
protected:
    void SetUp() override {
        PopulationWorld::SetUp();
        if (HasFatalFailure()) return;
        ServiceTable::Set(ServiceId::ImpactResolver, &resolver);
        behaviour_globals::Reset();
        CBehaviourManager::SetWorld(nullptr);
        loader = new PersonalityLoader();
        ServiceTable::Set(ServiceId::PersonalityLoader, loader);
        const std::vector<uint8_t> image = ReloadStanceAttackImage();
        loader->Unpack(image.data(), image.size(), "Default.acp");
        loader->MarkMissionBase();
        manager = new CBehaviourManager();
        ServiceTable::Set(ServiceId::CBehaviourManager, manager);
        manager->Init();
    }
    void TearDown() override {
        ServiceTable::Destroy(ServiceId::CBehaviourManager);
        ServiceTable::Destroy(ServiceId::PersonalityLoader);
        behaviour_globals::Reset();
        ServiceTable::Clear(ServiceId::ImpactResolver);
        PopulationWorld::TearDown();
    }
    // A pedestrian holding a drawn pistol whose clip is fired empty (no reserve).
    Character* ArmedPedestrian(const Vec4& at) {
        Character* c = SpawnAt(3, at);
        c->AddWeapon(1, 0, 0);
        c->CommitWeaponSelection();
        Weapon* w = nullptr;
        c->GetActiveWeapon(&w);
        EXPECT_NE(w, nullptr);
        if (w != nullptr)
            while (w->GetRoundsInClip() > 0) w->Fire();
        return c;
    }

    CountingResolver resolver;
    PersonalityLoader* loader = nullptr;
    CBehaviourManager* manager = nullptr;
};

TEST_F(LiveAttackTest, AnAttackerWithAnEmptyClipPullsTheTriggerWithoutAShot) {
    Character* shooter = ArmedPedestrian(Vec4(150, 0, 6, 1));
    ASSERT_TRUE(manager->AssociatePersonality(shooter, 1, nullptr));
    BehaviourState* state = manager->FindRecord(shooter)->state;
    ASSERT_NE(state->Attack(), nullptr);
    for (int i = 0; i < 240; ++i) {
        manager->Update();
        Updates(1);
    }
    EXPECT_TRUE(shooter->IsCrouching() || shooter->IsCrouchBusy()) << "the reload stance saw the empty clip";
    EXPECT_EQ(resolver.shots, 0);
    // With rounds in reserve the attacker's weapon task reloads; with no target it does not shoot.
    Weapon* w = nullptr;
    shooter->GetActiveWeapon(&w);
    ASSERT_NE(w, nullptr);
    w->AddRounds(6);
    for (int i = 0; i < 240; ++i) {
        manager->Update();
        Updates(1);
    }
    EXPECT_GT(w->GetRoundsInClip(), 0u);
    EXPECT_EQ(resolver.shots, 0);
}

// The world's trigger itself: a loaded weapon shoots once through the control bound to the
// character; an empty one, a control bound to someone else or no control never does.
TEST_F(LiveAttackTest, TheTriggerShootsOnlyThroughTheCharactersOwnControlWhenTheWeaponCanFire) {
    Character* shooter = ArmedPedestrian(Vec4(150, 0, 6, 1));
    Character* other = SpawnAt(3, Vec4(140, 0, 6, 1));
    auto* control = static_cast<CharacterWeaponControl*>(ObjectFactory::Create(ObjectId::CharacterWeaponControl));
    ASSERT_NE(control, nullptr);
    LiveBehaviourWorld& world = LiveBehaviourWorld::Instance();
    control->Init(shooter);
    world.SetTrigger(shooter, control, true);
    EXPECT_EQ(resolver.shots, 0) << "empty clip";

    Weapon* w = nullptr;
    shooter->GetActiveWeapon(&w);
    ASSERT_NE(w, nullptr);
    w->AddRounds(6);
    ASSERT_TRUE(w->Reload());
    while (!w->IsCooledDown()) w->TickCooldown();
    struct Case {
        const char* name;
        RootObject* control;
        Character* boundTo;
        int shots;
    } cases[] = {{"no control", nullptr, shooter, 0}, {"another's control", control, other, 0}, {"its own", control, shooter, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        resolver.shots = 0;
        control->Init(k.boundTo);
        // The shooting pose the last shot started ends first.
        shooter->GetAnimationController()->RequestMove(uint32_t(Character::kActIdle), 0);
        world.SetTrigger(shooter, k.control, true);
        world.SetTrigger(shooter, k.control, false);
        EXPECT_EQ(resolver.shots, k.shots);
    }
    DestroyPooled(static_cast<RootObject*>(control));
}

}  // namespace
