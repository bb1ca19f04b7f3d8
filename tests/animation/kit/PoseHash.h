#pragma once
// Bit-exact hashes of what a character's animation produces: pose entries, matrices (the
// skinning palette a draw hands over) and root motion. Two runs of the same script must agree.
#include <cstdint>

#include "animation/PoseSampling.h"
#include "core/Matrix.h"
#include "kit/BitHash.h"

namespace animkit {

inline BitHash& HashVec(BitHash& h, const Vec4& v) { return h.Float(v.x).Float(v.y).Float(v.z).Float(v.w); }

inline BitHash& HashMatrices(BitHash& h, const Mat44* matrices, int count) {
    for (int i = 0; i < count; ++i)
        for (int r = 0; r < 4; ++r) HashVec(h, matrices[i].Row(r));
    return h;
}

inline BitHash& HashPose(BitHash& h, const PoseBuffer& pose, int count) {
    for (int i = 0; i < count && i < PoseBuffer::kEntries; ++i) {
        HashVec(h, pose.entries[i].rotation);
        HashVec(h, pose.entries[i].position);
    }
    return h;
}

}  // namespace animkit
