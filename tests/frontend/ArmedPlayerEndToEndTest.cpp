// The test city's player as mission 1's records make him, armed by his template, in the full
// game run: he is drawn as a skinned character from the level's character render package (the
// draws the headless display logged read the skinned declaration and his skinning palette); the
// fire key through the real bindings draws his weapon and fires it, which starts a muzzle flash
// at his gun hand; the reload and draw keys reload it and put it away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "characters/Character.h"
#include "characters/Weapon.h"
#include "characters/WeaponInventory.h"
#include "effects/EffectManager.h"
#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/MissionOneGame.h"
#include "platform/Display.h"
#include "script/kit/LevelPlayerMission.h"
#include "session/MissionCharacter.h"
#include "session/MissionCharacterTemplate.h"

namespace {

using platform::VertexType;
using platform::VertexUsage;
using platform::headless::EffectLogEntry;

Character* ArmedPlayer() {
    auto* actor = static_cast<MissionCharacterTemplate*>(
        testkit::LevelMissionActor(uint32_t(testkit::MissionOneActors::kPlayer)));
    MissionCharacter* player = actor ? actor->Character() : nullptr;
    return player ? static_cast<Character*>(player->GetCharacter()) : nullptr;
}

// The skinned declaration: a colour at 44 (the bone indices) and four blend weights at 48.
bool SkinnedDeclaration(const std::vector<platform::VertexElement>& elements) {
    bool bones = false, weights = false;
    for (const platform::VertexElement& e : elements) {
        bones = bones || (e.usage == VertexUsage::Colour && e.offset == 44 && e.type == VertexType::Colour);
        weights = weights || (e.usage == VertexUsage::BlendWeight && e.offset == 48 && e.type == VertexType::Float4);
    }
    return bones && weights;
}

// Whether the draw's bone array holds the palette, each matrix as three transposed rows.
bool SawPalette(const EffectLogEntry& draw, const Mat44* palette) {
    const EffectLogEntry::Seen* bones = platform::headless::SeenAtDraw(draw, "g_mWorldMatrixArray");
    if (!bones || bones->values.size() < 12 * AnimationController::kPaletteSize) return false;
    for (uint32_t b = 0; b < AnimationController::kPaletteSize; ++b)
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 4; ++column)
                if (std::fabs(bones->values[12 * b + 4 * row + column] - palette[b].m[column][row]) > 1e-5f) return false;
    return true;
}

// What the run showed of the player, gathered after every tick.
struct ArmedPlayerWatch {
    int skinnedDraws = 0;
    int playerPaletteDraws = 0;
    // The palette was more than the bind pose's identity somewhere (his aim turned the gun hand).
    bool posedPalette = false;
    int armedTicks = 0;
    int roundsFired = 0;
    // After the shots the clip was full again (the reload), and later no weapon was in his hand
    // (the holster).
    bool reloaded = false;
    bool holstered = false;
    int burstsStarted = 0;
    float burstFromHand = -1.0f;
    int clipAtStart = -1;

    void Tick() {
        Character* player = ArmedPlayer();
        const Mat44* palette = player ? player->GetAnimationController()->Palette() : nullptr;
        for (const EffectLogEntry& entry : platform::headless::EffectLog()) {
            if (entry.kind != EffectLogEntry::Draw || !SkinnedDeclaration(entry.declaration)) continue;
            ++skinnedDraws;
            if (palette && SawPalette(entry, palette)) {
                ++playerPaletteDraws;
                for (uint32_t b = 0; b < AnimationController::kPaletteSize; ++b)
                    for (int i = 0; i < 4; ++i)
                        for (int j = 0; j < 4; ++j)
                            posedPalette = posedPalette || std::fabs(palette[b].m[i][j] - (i == j ? 1.0f : 0.0f)) > 1e-3f;
            }
        }
        platform::headless::ClearEffectLog();
        if (!player) return;
        WeaponInventory* weapons = nullptr;
        player->GetWeaponInventory(&weapons);
        if (Weapon* active = weapons ? weapons->GetActive() : nullptr) {
            ++armedTicks;
            const int rounds = int(active->GetRoundsInClip());
            if (clipAtStart < 0) clipAtStart = rounds;
            roundsFired = std::max(roundsFired, clipAtStart - rounds);
            reloaded = reloaded || (roundsFired > 0 && rounds == clipAtStart);
        } else {
            holstered = holstered || reloaded;
        }
        effects::EffectManager* effects = effects::EffectManager::Live();
        if (!effects) return;
        effects->MuzzleBursts().ForEachActive([&](effects::MuzzleBurst& burst) {
            if (!burst.timeline.active || burst.timeline.tick != 0) return;
            ++burstsStarted;
            Vec4 at;
            player->GetPosition(&at);
            const auto& a = burst.emitter[0].a;
            burstFromHand = std::hypot(a.x - at.x, a.z - at.z);
        });
    }
};

class ArmedPlayerEndToEndTest : public GameDataTest {};

TEST_F(ArmedPlayerEndToEndTest, ThePlayerIsDrawnSkinnedAndTheFireKeyDrawsHisWeaponAndStartsItsMuzzleFlash) {
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    plan.shots = 2;
    plan.reloadAndHolster = true;
    plan.driveTicks = 60;
    ArmedPlayerWatch watch;
    plan.everyTick = [&] { watch.Tick(); };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.playerMade) << run.log;
    EXPECT_EQ(run.firePresses, 3);
    // Drawn from the level's character render package with the skinned declaration, his own
    // composed palette in the bone array.
    EXPECT_GT(watch.skinnedDraws, 0);
    EXPECT_GT(watch.playerPaletteDraws, 0);
    EXPECT_TRUE(watch.posedPalette);
    // The first press drew the pistol his template gives him; each further press fired a round
    // and started a muzzle burst at his hand.
    EXPECT_GT(watch.armedTicks, 0);
    EXPECT_EQ(watch.roundsFired, 2);
    EXPECT_EQ(watch.burstsStarted, 2);
    EXPECT_GE(watch.burstFromHand, 0.0f);
    EXPECT_LT(watch.burstFromHand, 1.5f);
    // The reload key refilled the clip and the draw key put the pistol away, each playing its
    // action.
    EXPECT_EQ(run.reloadPresses, 1);
    EXPECT_EQ(run.holsterPresses, 1);
    EXPECT_TRUE(watch.reloaded);
    EXPECT_TRUE(watch.holstered);
    // He still walks to his car, drives and gets out, and the game quits clean.
    EXPECT_TRUE(run.seated);
    EXPECT_TRUE(run.backOnFoot);
    EXPECT_TRUE(run.backAtFrontEnd);
    EXPECT_FALSE(run.levelLeftLoaded);
    for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
}

}  // namespace
