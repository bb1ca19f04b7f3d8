#pragma once
// Characters whose own actions play on the real animation controller: the services of
// CharacterWorld over a bank that adds one short clip ("ACT_<id>", the bind pose, travel 0) for
// each action a jump, fall, hit, death, swim, crouch, roll, ladder, button or door starts, and a
// lookup naming them under the default condition (so every condition finds them). Repeating
// clips carry the repeat flag; the others end after a few animation steps.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "characters/kit/CharacterWorld.h"
#include "core/Vec4.h"

class Character;

namespace charkit {

class ActionWorld : public CharacterWorld {
public:
    // The actions given clips.
    static const std::vector<int32_t>& Actions();

protected:
    // Every rig clip without root travel, the action clips, their lookup and the swim stroke's macro.
    void ExtendRig(animkit::Ab3BankDesc& bank, animkit::KitRig& rig) override;

    // A spawned character standing at the position, facing +z: the player (category 0) on the
    // player's model, others on the pedestrian's.
    Character* Spawn(int32_t category, const Vec4& at = Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    // Animation steps until the action has finished (at most limit); the steps taken.
    int Finish(Character* c, int32_t action, int limit = 600);
    void Steps(Character* c, int n);
};

}  // namespace charkit
