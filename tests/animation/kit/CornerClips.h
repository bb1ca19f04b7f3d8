#pragma once
// Clips for the animation runtime tests, on the kit rig's 22-bone male skeleton: a clip that
// holds the bind pose (with root motion when asked), and the corner clips of the aim blends. A
// look corner turns bone 21 ("LegR3") from its bind pose by 30 degrees; the gun corners turn
// the gun hand (bone 13, "ArmR3") the same way, its "ahead" overlays and vertical overlays hold
// the bind pose. Tracks of bone-mapped clips carry their bone's name.
#include <string>
#include <vector>

#include "animation/kit/Ab3Writer.h"

namespace animkit {

inline constexpr float kCornerAngle = 0.5235988f;  // 30 degrees
inline constexpr int kLookBone = 21;
inline constexpr int kGunBone = 13;

// 22 tracks in bone order at the bind pose; the root moves `travel` along z over the clip
// (a root-motion track) when travel is not 0. lastTime in 1/256 time units.
Ab3RecordDesc BindPoseClip(const std::string& name, float travel = 0.0f, uint16_t lastTime = 256);
// One track on the named bone of the rig, turning from its bind rotation by angle about the
// bone's local axis (x, y, z); additive clips turn from identity instead.
Ab3RecordDesc CornerClip(const std::string& name, int bone, float ax, float ay, float az, float angle, bool additive);
// base + "_up", "_down", "_left", "_right" (additive, bone 21: about x +-30, about z +-30).
std::vector<Ab3RecordDesc> LookCorners(const std::string& base);
// base + "_ahead", "_ahead_v2", "_up", "_down" (overlays at the bind pose) and "_up_a",
// "_down_a", "_left", "_right" (additive, bone 13: about x +-30, about y +-30).
std::vector<Ab3RecordDesc> GunCorners(const std::string& base);
// The records without those whose names are listed.
std::vector<Ab3RecordDesc> Without(std::vector<Ab3RecordDesc> records, const std::vector<std::string>& names);

}  // namespace animkit
