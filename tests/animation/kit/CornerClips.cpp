/*
 * Builds animation records in memory, all derived from one shared male rig. The rig's bind
 * matrices supply a bone's rotation and position, StillTrack turns them into a track that holds
 * them, and a moving clip is made by overwriting that track's second key. The corner sets are
 * tables of CornerClip calls, and a finished list can be thinned by name.
 */
#include "animation/kit/CornerClips.h"

#include <algorithm>
#include <cmath>

#include "animation/kit/UpcbWriter.h"
#include "core/Matrix.h"

namespace animkit {

namespace {
const SkeletonDesc& Rig() {
    static const SkeletonDesc rig = TwentyTwoBoneSkeleton("MALE");
    return rig;
}

Quat BindRotation(int bone) {
    Quat q;
    q.FromMatrix(Rig().bones[size_t(bone)].local);
    return q;
}

// Row 3 of the local matrix holds the translation.
Vec4 BindPosition(int bone) {
    const Mat44& m = Rig().bones[size_t(bone)].local;
    return Vec4(m.m[3][0], m.m[3][1], m.m[3][2], 1.0f);
}

// (ax, ay, az) must have unit length, or the quaternion won't. 30 degrees about x gives (0.2588,
// 0, 0, 0.9659), the sine and cosine of 15 degrees.
Quat Turn(float ax, float ay, float az, float angle) {
    const float s = std::sin(angle / 2.0f);
    return Quat(ax * s, ay * s, az * s, std::cos(angle / 2.0f));
}
}  // namespace

Ab3RecordDesc BindPoseClip(const std::string& name, float travel, uint16_t lastTime) {
    Ab3RecordDesc r;
    r.name = name;
    r.flags = travel != 0.0f ? 0 : 1;
    for (int b = 0; b < 22; ++b) r.tracks.push_back(StillTrack(Rig().bones[size_t(b)].name, BindRotation(b), BindPosition(b), lastTime));
    if (travel != 0.0f) {
        Ab3TrackDesc root = StillTrack("ROOTMOTION", Quat::Identity(), Vec4(0, 0, 0, 1), lastTime);
        // Key 0 stays at the origin and key 1 lands at travel. The root track goes in after the 22
        // bones because ClipShelf reads a root-motion clip's last track as the root.
        root.positions[1] = EncodePosition(Vec4(0.0f, 0.0f, travel, 1.0f));
        r.tracks.push_back(root);
    }
    return r;
}

Ab3RecordDesc CornerClip(const std::string& name, int bone, float ax, float ay, float az, float angle, bool additive) {
    Ab3RecordDesc r;
    r.name = name;
    r.flags = 1;
    // An additive clip stores only the turn itself, though its position is still the bind
    // position.
    const Quat from = additive ? Quat::Identity() : BindRotation(bone);
    Quat to;
    to.Multiply(from, Turn(ax, ay, az, angle));
    Ab3TrackDesc track = StillTrack(Rig().bones[size_t(bone)].name, from, BindPosition(bone), 256);
    track.rotations[1] = EncodeQuat(to);
    r.tracks.push_back(track);
    return r;
}

std::vector<Ab3RecordDesc> LookCorners(const std::string& base) {
    return {CornerClip(base + "_up", kLookBone, 1, 0, 0, kCornerAngle, true),
            CornerClip(base + "_down", kLookBone, 1, 0, 0, -kCornerAngle, true),
            CornerClip(base + "_left", kLookBone, 0, 0, 1, kCornerAngle, true),
            CornerClip(base + "_right", kLookBone, 0, 0, 1, -kCornerAngle, true)};
}

std::vector<Ab3RecordDesc> GunCorners(const std::string& base) {
    // A zero angle makes Turn the identity, so both keys hold the bind rotation. The additive up
    // and down turns have the opposite signs to those in LookCorners.
    return {CornerClip(base + "_ahead", kGunBone, 1, 0, 0, 0.0f, false),
            CornerClip(base + "_ahead_v2", kGunBone, 1, 0, 0, 0.0f, false),
            CornerClip(base + "_up", kGunBone, 1, 0, 0, 0.0f, false),
            CornerClip(base + "_down", kGunBone, 1, 0, 0, 0.0f, false),
            CornerClip(base + "_up_a", kGunBone, 1, 0, 0, -kCornerAngle, true),
            CornerClip(base + "_down_a", kGunBone, 1, 0, 0, kCornerAngle, true),
            CornerClip(base + "_left", kGunBone, 0, 1, 0, kCornerAngle, true),
            CornerClip(base + "_right", kGunBone, 0, 1, 0, -kCornerAngle, true)};
}

std::vector<Ab3RecordDesc> Without(std::vector<Ab3RecordDesc> records, const std::vector<std::string>& names) {
    // Kept records stay in order, every record with a listed name goes, and listed names that
    // match nothing are ignored.
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [&](const Ab3RecordDesc& r) {
                                     return std::find(names.begin(), names.end(), r.name) != names.end();
                                 }),
                  records.end());
    return records;
}

}  // namespace animkit
