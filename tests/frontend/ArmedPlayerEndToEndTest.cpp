// The test city's player as mission 1's records make him, armed by his template, in the full
// game run: he is drawn as a skinned character from the level's character render package (the
// draws the headless display logged read the skinned declaration and his skinning palette; lit
// at night); the fire key through the real bindings draws his weapon and fires it, which starts
// a muzzle flash at his gun hand; he jumps and lands gun in hand, and the reload and draw keys
// reload it and put it away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "animation/AnimInstance.h"
#include "animation/AnimLayerStack.h"
#include "animation/AnimNode.h"
#include "animation/AnimRegistry.h"
#include "animation/AttachPoint.h"
#include "animation/CharacterModel.h"
#include "characters/Character.h"
#include "characters/PedPopulation.h"
#include "characters/Weapon.h"
#include "characters/WeaponInventory.h"
#include "effects/EffectManager.h"
#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/MissionOneGame.h"
#include "kit/city/CharacterWriters.h"
#include "kit/city/MiniCity.h"
#include "platform/Display.h"
#include "script/kit/LevelPlayerMission.h"
#include "session/MissionCharacter.h"
#include "session/MissionCharacterTemplate.h"
#include "kit/DrawTrace.h"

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

bool ArmedNow(Character* player) {
    WeaponInventory* weapons = nullptr;
    if (player) player->GetWeaponInventory(&weapons);
    return weapons && weapons->GetActive();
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
    // The effects of those draws: the skinned one (34) plain, 38 or 39 lit, 40 the shadow volume.
    std::set<std::string> playerEffects;
    // Draws of an ambient pedestrian (the flagged model, on the female skeleton) with his palette.
    int pedestrianPaletteDraws = 0;
    // A palette the draws saw held more than identities: they match his pose, not an unposed one.
    bool posedPalette = false;
    int armedTicks = 0;
    // Draws of the weapon he holds (the held weapons' package), and of one while his hand was empty.
    int heldWeaponDraws = 0;
    int heldWeaponDrawsUnarmed = 0;
    bool armedBefore = false;
    int roundsFired = 0;
    // After the shots the clip was full again (the reload), and later no weapon was in his hand
    // (the holster).
    bool reloaded = false;
    bool holstered = false;
    // Layer 0 played his gun-in-hand landing clip while the pistol was drawn.
    bool armedLanding = false;
    // Muzzle bursts that started running, and the farthest any was from his pistol's muzzle.
    int burstsStarted = 0;
    float burstFromMuzzle = -1.0f;
    std::vector<const effects::MuzzleBurst*> runningBefore;
    int clipAtStart = -1;

    void Tick() {
        Character* player = ArmedPlayer();
        const Mat44* palette = player ? player->GetAnimationController()->Palette() : nullptr;
        std::vector<const Mat44*> pedestrians;
        if (PedPopulation* population = PedPopulation::Live())
            for (int32_t i = 0; i < population->TrackedCount(); ++i) {
                const PedPopulation::Tracked& t = population->TrackedAt(i);
                if (t.spawnType == PedPopulation::kAmbient && t.character)
                    pedestrians.push_back(t.character->GetAnimationController()->Palette());
            }
        for (const EffectLogEntry& entry : platform::headless::EffectLog()) {
            if (entry.kind != EffectLogEntry::Draw) continue;
            // Indexed draws of the held weapon's vertex count; the device draws a frame's records as
            // the next one begins, so the hand of either frame counts.
            if (entry.args[0] == 1 && entry.args[4] == citykit::kHeldWeaponDrawVertices)
                ++(ArmedNow(player) || armedBefore ? heldWeaponDraws : heldWeaponDrawsUnarmed);
            if (!SkinnedDeclaration(entry.declaration)) continue;
            ++skinnedDraws;
            if (std::any_of(pedestrians.begin(), pedestrians.end(), [&](const Mat44* p) { return SawPalette(entry, p); }))
                ++pedestrianPaletteDraws;
            if (palette && SawPalette(entry, palette)) {
                ++playerPaletteDraws;
                playerEffects.insert(entry.effect);
                for (uint32_t b = 0; b < AnimationController::kPaletteSize; ++b)
                    for (int i = 0; i < 4; ++i)
                        for (int j = 0; j < 4; ++j)
                            posedPalette = posedPalette || std::fabs(palette[b].m[i][j] - (i == j ? 1.0f : 0.0f)) > 1e-3f;
            }
        }
        platform::headless::ClearEffectLog();
        armedBefore = ArmedNow(player);
        if (!player) return;
        WeaponInventory* weapons = nullptr;
        player->GetWeaponInventory(&weapons);
        if (Weapon* active = weapons ? weapons->GetActive() : nullptr) {
            ++armedTicks;
            const int rounds = int(active->GetRoundsInClip());
            if (clipAtStart < 0) clipAtStart = rounds;
            roundsFired = std::max(roundsFired, clipAtStart - rounds);
            reloaded = reloaded || (roundsFired > 0 && rounds == clipAtStart);
            const AnimLayerStack* stack = player->GetAnimationController()->Stack();
            for (AnimNode* node = stack ? stack->Head(0) : nullptr; node; node = node->Next()) {
                const uint32_t clip = node->Instance() ? node->Instance()->nameHash : 0;
                armedLanding = armedLanding || clip == HashName(MiniCityLevelFiles::kArmedRunLandClip) ||
                               clip == HashName(MiniCityLevelFiles::kArmedSpotLandClip);
            }
        } else {
            holstered = holstered || reloaded;
        }
        effects::EffectManager* effects = effects::EffectManager::Live();
        if (!effects) return;
        std::vector<const effects::MuzzleBurst*> running;
        effects->MuzzleBursts().ForEachActive([&](effects::MuzzleBurst& burst) {
            if (!burst.timeline.active) return;
            running.push_back(&burst);
            if (std::find(runningBefore.begin(), runningBefore.end(), &burst) != runningBefore.end()) return;
            ++burstsStarted;
            // The pistol's muzzle in his gun hand, as his last pose holds it.
            const auto* models = ServiceTable::Get<CharacterModelSet>(ServiceId::CharacterModelSet);
            const CharacterModel* model = models ? models->Find(MiniCityLevelFiles::kPlayerModel) : nullptr;
            const AttachPoint* hand = model ? model->FindAttachPoint(AnimationController::kGunHand) : nullptr;
            if (!hand || !palette) return;
            Mat44 m;
            m.Multiply(hand->Matrix(), palette[hand->BoneIndex()]);
            m.Multiply(m, player->Transform());
            const AnimationController::Muzzle& pistol = AnimationController::kMuzzles[0];
            const Vec4 muzzle = Mat44::TransformPoint(m, Vec4(pistol.x, pistol.y, pistol.z, 1.0f));
            const auto& a = burst.emitter[0].a;
            burstFromMuzzle = std::max(burstFromMuzzle, std::hypot(a.x - muzzle.x, a.y - muzzle.y, a.z - muzzle.z));
        });
        runningBefore = running;
    }
};

// Mission 1 on the folder with a short drive.
testkit::MissionOnePlan ShortDrive(const TempFolder& folder) {
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    plan.driveTicks = 60;
    return plan;
}

// The run with the watch after every tick; its faults are failures.
testkit::MissionOneRun RunWatched(testkit::MissionOnePlan plan, ArmedPlayerWatch* watch) {
    plan.everyTick = [watch] { watch->Tick(); };
    testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    return run;
}

class ArmedPlayerEndToEndTest : public GameDataTest {};

TEST_F(ArmedPlayerEndToEndTest, ThePlayerIsDrawnSkinnedAndTheFireKeyDrawsHisWeaponAndStartsItsMuzzleFlash) {
    const testkit::DisplayTraceOn traceOn;
    testkit::MissionOnePlan plan = ShortDrive(folder);
    plan.shots = 2;
    plan.armedMoves = true;
    ArmedPlayerWatch watch;
    const testkit::MissionOneRun run = RunWatched(plan, &watch);
    ASSERT_TRUE(run.playerMade) << run.log;
    EXPECT_EQ(run.firePresses, 3);
    // Drawn from the level's character render package with the skinned declaration, his own
    // composed palette in the bone array.
    EXPECT_GT(watch.skinnedDraws, 0);
    EXPECT_GT(watch.playerPaletteDraws, 0);
    EXPECT_TRUE(watch.posedPalette);
    // By day with the plain skinned effect.
    EXPECT_EQ(watch.playerEffects.count("effect34"), 1u);
    // So are the ambient pedestrians of the flagged model.
    EXPECT_GT(watch.pedestrianPaletteDraws, 0);
    // The first press drew the pistol his template gives him, drawn in his hand; each further
    // press fired a round and started a muzzle burst at the pistol's muzzle in his hand.
    EXPECT_GT(watch.armedTicks, 0);
    EXPECT_GT(watch.heldWeaponDraws, 0);
    EXPECT_EQ(watch.heldWeaponDrawsUnarmed, 0);
    EXPECT_EQ(watch.roundsFired, 2);
    EXPECT_EQ(watch.burstsStarted, 2);
    EXPECT_GE(watch.burstFromMuzzle, 0.0f);
    EXPECT_LT(watch.burstFromMuzzle, 0.01f);
    // The jump key took him up and he landed gun in hand; the reload key refilled the clip and
    // the draw key put the pistol away, each playing its action.
    EXPECT_EQ(run.jumpPresses, 1);
    EXPECT_TRUE(watch.armedLanding);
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

namespace {

using NightArmedPlayerTest = GameDataVariantTest<testkit::GameDataVariant::kNightRain>;

// At night the player is drawn with the lit skinned effect, his palette still in its bones.
TEST_F(NightArmedPlayerTest, AtNightThePlayerIsDrawnWithTheLitSkinnedEffect) {
    const testkit::DisplayTraceOn traceOn;
    ArmedPlayerWatch watch;
    const testkit::MissionOneRun run = RunWatched(ShortDrive(folder), &watch);
    ASSERT_TRUE(run.playerMade) << run.log;
    EXPECT_GT(watch.playerPaletteDraws, 0);
    EXPECT_TRUE(watch.playerEffects.count("effect38") || watch.playerEffects.count("effect39"));
    EXPECT_EQ(watch.playerEffects.count("effect34"), 0u);
    for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
}

}  // namespace
