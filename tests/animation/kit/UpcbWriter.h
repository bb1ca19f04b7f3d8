#pragma once
// Writer of "UPCB" skeleton chunks and "UPXD" character model chunks for fixtures: records
// from descriptions, with the stored counts overridable so tests and seeds can lie.
//
//   animkit::UpcbWriter skeletons;
//   skeletons.Add(animkit::FiveBoneSkeleton("MALE"));
//   std::vector<uint8_t> chunk = skeletons.Build();
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Matrix.h"

namespace animkit {

using Bytes = std::vector<uint8_t>;

struct BoneDesc {
    std::string name;
    int32_t parent = 0;  // not stored for the root
    Mat44 local = Mat44::Identity();
};

struct SkeletonDesc {
    std::string name;
    std::vector<BoneDesc> bones;
    // Stored as the root's inverse bind; by default the rigid inverse of the root's local bind.
    std::optional<Mat44> rootInverse;
    // Stored in place of the real bone count.
    std::optional<uint32_t> boneCountField;
};

class UpcbWriter {
public:
    UpcbWriter& Add(SkeletonDesc skeleton);
    std::vector<SkeletonDesc>& Skeletons() { return skeletons_; }
    // Stored in place of the real skeleton count.
    std::optional<uint32_t> countField;
    Bytes Build() const;

private:
    std::vector<SkeletonDesc> skeletons_;
};

// A local bind: rotation about the axis (x, y, z) by angle (radians), then a translation.
Mat44 BoneMatrix(float ax, float ay, float az, float angle, float tx, float ty, float tz);
// The 5-bone skeleton: root at (0, 1, 0); "Spine" (0), "Head" (1), "ArmL" (0), "HandL" (3),
// each turned a little about a different axis.
SkeletonDesc FiveBoneSkeleton(const std::string& name);
// A 22-bone skeleton: root, a spine of 5 ending in "Head", two arms and two legs of 4 (parents below
// their bones, rotations about every axis).
SkeletonDesc TwentyTwoBoneSkeleton(const std::string& name);

struct AttachDesc {
    uint32_t key = 0;
    uint32_t bone = 0;
    Mat44 offset = Mat44::Identity();
};

struct ModelDesc {
    uint32_t key = 0;
    uint32_t drawId = 0;
    uint32_t skeletonIndex = 0;
    uint32_t shadowId = 0xFFFFFFFFu;
    uint32_t extra = 0;
    std::vector<AttachDesc> points;
    // Stored in place of the real attach point count.
    std::optional<uint32_t> pointCountField;
};

class UpxdWriter {
public:
    UpxdWriter& Add(ModelDesc model);
    std::optional<uint32_t> countField;
    Bytes Build() const;

private:
    std::vector<ModelDesc> models_;
};

// An in-memory version-3 image of the chunks, in order, as the load job hands them over.
struct TaggedChunk {
    std::string tag;
    Bytes bytes;
};
Bytes ChunkImage(const std::vector<TaggedChunk>& chunks);

}  // namespace animkit
