// A weapon given to the player is recorded as unlocked through the options service, which keeps
// a locked block (a replay's settings) as it is; mission 1's own start-up records the weapon its
// records hand the player.
#include <gtest/gtest.h>

#include <cstring>

#include "characters/Character.h"
#include "characters/kit/PopulationWorld.h"
#include "core/Factory.h"
#include "frontend/GameOptions.h"
#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/GameDataWriter.h"
#include "frontend/kit/MissionOneGame.h"
#include "script/kit/LevelPlayerMission.h"
#include "session/MissionCharacter.h"
#include "session/MissionCharacterTemplate.h"

namespace {

class WeaponUnlockTest : public charkit::PopulationWorld {
protected:
    void SetUp() override {
        PopulationWorld::SetUp();
        if (HasFatalFailure()) return;
        options = CreateService<GameOptions>(ServiceId::GameOptions);
        ASSERT_NE(options, nullptr);
    }
    void TearDown() override {
        ServiceTable::Destroy(ServiceId::GameOptions);
        PopulationWorld::TearDown();
    }
    GameOptions* options = nullptr;
};

TEST_F(WeaponUnlockTest, OnlyThePlayersWeaponIsRecordedAndNeverWhileTheOptionsAreLocked) {
    struct Case {
        const char* name;
        int32_t category;
        bool locked;
        int32_t kind;
        bool recorded;
    };
    const Case cases[] = {
        {"player, unlocked options", 0, false, 5, true},
        {"player, locked options", 0, true, 5, false},
        {"player, a kind past the table", 0, false, GameplayOptions::kWeaponKinds, false},
        {"another category", 4, false, 5, false},
    };
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        options->ResetToDefaults();
        options->SetLocked(c.locked);
        const GameplayOptions before = options->Block().gameplay;
        Character* character = SpawnAt(c.category, Vec4(x, 0.0f, 0.0f, 1.0f));
        x += 10.0f;
        ASSERT_NE(character, nullptr);
        character->AddWeapon(c.kind, 2, 0);
        GameplayOptions expected = before;
        if (c.recorded) expected.weaponUnlocked[c.kind] = 1;
        EXPECT_EQ(std::memcmp(&options->Block().gameplay, &expected, sizeof expected), 0);
    }
    options->SetLocked(false);
}

class WeaponUnlockEndToEndTest : public GameDataTest {};

// Whether mission 1's records have made the player's character yet.
bool PlayerMade() {
    auto* actor = static_cast<MissionCharacterTemplate*>(
        testkit::LevelMissionActor(uint32_t(testkit::MissionOneActors::kPlayer)));
    MissionCharacter* player = actor ? actor->Character() : nullptr;
    return player != nullptr && player->GetCharacter() != nullptr;
}

GameOptions* LiveOptions() { return ServiceTable::Get<GameOptions>(ServiceId::GameOptions); }

TEST_F(WeaponUnlockEndToEndTest, MissionOnesWeaponForThePlayerIsRecordedInTheOptions) {
    // The template's pistol (kind 0) is unlocked in every fresh profile: this one stands for a
    // profile without it until the mission makes the player. The front end leaves it unlocked.
    constexpr int32_t kind = testkit::MissionOneActors::kPlayerWeapon - 1;
    bool cleared = false, lockedAtPlayer = true;
    int unlockedAtPlayer = -1;
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    plan.driveTicks = 30;
    plan.everyTick = [&] {
        GameOptions* options = LiveOptions();
        if (options == nullptr || PlayerMade()) return;
        options->Block().gameplay.weaponUnlocked[kind] = 0;
        cleared = true;
    };
    plan.playerMade = [&] {
        if (GameOptions* options = LiveOptions()) {
            unlockedAtPlayer = options->Block().gameplay.weaponUnlocked[kind];
            lockedAtPlayer = options->IsLocked();
        }
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.playerMade);
    ASSERT_TRUE(cleared);
    EXPECT_FALSE(lockedAtPlayer);
    EXPECT_EQ(unlockedAtPlayer, 1);
}

}  // namespace
