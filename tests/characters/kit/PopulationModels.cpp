/*
 * Builds rig data from the animation kit's names and ids: one bind pose clip for each rig clip
 * name, and one model chunk whose entries follow the arguments, player first.
 */
#include "characters/kit/PopulationModels.h"

#include <string>

#include "animation/AttachPoint.h"
#include "animation/kit/CornerClips.h"
#include "animation/kit/KitRig.h"
#include "animation/kit/UpcbWriter.h"

namespace charkit {

animkit::Ab3BankDesc BindPoseRigBank() {
    animkit::Ab3BankDesc bank;
    for (const std::string& name : animkit::KitRig::ClipNames()) {
        // Matches anywhere in the name, so a name containing WALK, RUN or JOG gets 1 and the
        // others 0.
        const bool moves = name.find("WALK") != std::string::npos || name.find("RUN") != std::string::npos ||
                           name.find("JOG") != std::string::npos;
        bank.records.push_back(animkit::BindPoseClip(name, moves ? 1.0f : 0.0f));
    }
    return bank;
}

std::vector<uint8_t> PopulationModelImage(uint32_t playerModel, const std::vector<uint32_t>& pedestrians) {
    animkit::UpxdWriter w;
    animkit::ModelDesc player;
    player.key = playerModel;
    player.drawId = animkit::KitRig::kPlayerDrawId;
    player.skeletonIndex = 0;
    player.shadowId = animkit::KitRig::kPlayerShadowId;
    // Only the player's model gets an attach point, the gun hand.
    player.points.push_back({AttachPoint::kGunHand, animkit::KitRig::kGunHandBone, Mat44::Identity()});
    w.Add(player);
    for (uint32_t hash : pedestrians) {
        animkit::ModelDesc ped;
        ped.key = hash;
        ped.drawId = animkit::KitRig::kPedDrawId;
        // Pedestrians share one skeleton and draw id and differ only by key.
        ped.skeletonIndex = 1;
        w.Add(ped);
    }
    return animkit::ChunkImage({{"UPXD", w.Build()}});
}

}  // namespace charkit
