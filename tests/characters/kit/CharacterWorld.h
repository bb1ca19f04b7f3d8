#pragma once
// Characters on real animation: the fixture starts the services a level gives its characters
// (the file services over a temporary program folder, the animation system with a bank of
// bind-pose clips for every clip the kit rig names, the rig's skeletons and models, the weapon
// manager) and makes characters through the ObjectFactory as the population does. The level
// selection is a stand-in (game mode, day or night) in the LevelSetup slot; the run's options
// come from a kit replay buffer made on first use.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/kit/MusicServices.h"
#include "characters/kit/WeaponKit.h"
#include "core/ChunkFile.h"
#include "core/kit/FileServices.h"

namespace animkit {
struct Ab3BankDesc;
class KitRig;
}  // namespace animkit

class AnimationSystem;
class Character;
class CharacterModel;
class CharacterModelSet;
class SkeletonSet;
class TaskList;
struct GameplayOptions;

namespace charkit {

// The level selection as characters read it: the game mode and day (1) or night (2), in Nice,
// whose bank the fixture writes.
class CharacterLevel : public musickit::FakeLevel {
public:
    CharacterLevel() {
        gameMode = 1;
        city = 3;
    }
    int32_t DayNightIndex() override { return dayNight; }

    int32_t dayNight = 1;
};

class CharacterWorld : public FileServicesTest {
protected:
    void SetUp() override;
    // Further clips and files for the rig before the bank is written.
    virtual void ExtendRig(animkit::Ab3BankDesc&, animkit::KitRig&) {}
    void TearDown() override;

    // A new character from the ObjectFactory, destroyed at tear-down (or by Destroy).
    Character* Make();
    void Destroy(Character* character);
    // The run's options: a kit replay buffer's, made on first use (cheats off, kind 0 unlocked).
    GameplayOptions& Options();
    // The rig's models: the player's (male skeleton) and the pedestrian's (female).
    const CharacterModel* PlayerModel() const { return player_; }
    const CharacterModel* PedModel() const { return ped_; }

    CharacterLevel level;
    TaskList* tasks = nullptr;
    AnimationSystem* animation = nullptr;
    SkeletonSet* skeletons = nullptr;
    CharacterModelSet* models = nullptr;
    std::unique_ptr<testkit::KitWeaponManager> weapons;
    std::unique_ptr<testkit::KitReplay> replay;

private:
    std::vector<uint8_t> image_;
    ChunkFile chunks_;
    const CharacterModel* player_ = nullptr;
    const CharacterModel* ped_ = nullptr;
    std::vector<Character*> made_;
};

}  // namespace charkit
