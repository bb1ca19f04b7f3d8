#pragma once
// Characters whose own actions play on the real animation controller: the services of
// CharacterWorld over a bank that adds one short clip ("ACT_<id>", the bind pose, travel 0) for
// each action a jump, fall, hit, death, swim, crouch, roll, ladder, button or door starts, and a
// lookup naming them under the default condition (so every condition finds them). Repeating
// clips carry the repeat flag; the others end after a few animation steps.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "characters/kit/CharacterWorld.h"
#include "core/Vec4.h"

class Character;

namespace charkit {

class ActionWorld : public FileServicesTest {
public:
    // The actions given clips.
    static const std::vector<int32_t>& Actions();

protected:
    void SetUp() override;
    void TearDown() override;

    // A spawned character standing at the position, facing +z: the player (category 0) on the
    // player's model, others on the pedestrian's.
    Character* Spawn(int32_t category, const Vec4& at = Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    // Animation steps until the action has finished (at most limit); the steps taken.
    int Finish(Character* c, int32_t action, int limit = 600);
    void Steps(Character* c, int n);
    GameplayOptions& Options();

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
