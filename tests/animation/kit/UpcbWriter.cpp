#include "animation/kit/UpcbWriter.h"

#include <cmath>
#include <cstring>

#include "kit/ChunkWriter.h"

namespace animkit {

namespace {
void PutU32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void PutMatrix(Bytes& out, const Mat44& m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            uint32_t bits;
            std::memcpy(&bits, &m.m[r][c], 4);
            PutU32(out, bits);
        }
}
void PutName(Bytes& out, const std::string& name, size_t width) {
    for (size_t i = 0; i < width; ++i) out.push_back(i < name.size() ? uint8_t(name[i]) : 0);
}
}  // namespace

UpcbWriter& UpcbWriter::Add(SkeletonDesc skeleton) {
    skeletons_.push_back(std::move(skeleton));
    return *this;
}

Bytes UpcbWriter::Build() const {
    Bytes out;
    PutU32(out, countField.value_or(uint32_t(skeletons_.size())));
    out.resize(16, 0);
    for (const SkeletonDesc& s : skeletons_) {
        const uint32_t n = uint32_t(s.bones.size());
        PutName(out, s.name, 44);
        PutU32(out, s.boneCountField.value_or(n));
        for (uint32_t i = 0; i < n; ++i) {
            const BoneDesc& b = s.bones[i];
            PutName(out, b.name, 44);
            PutU32(out, 0xCDCDCDCDu);  // the hash is written at load
            PutMatrix(out, b.local);
            Mat44 inverse;
            if (i == 0 && s.rootInverse) {
                inverse = *s.rootInverse;
            } else {
                inverse.RigidInverse(b.local);
                if (i != 0) inverse = Mat44{};  // computed at load
            }
            PutMatrix(out, inverse);
        }
        const uint32_t m = (n + 3) & ~3u;
        for (uint32_t i = 0; i < m; ++i) PutU32(out, i < n && i > 0 ? uint32_t(s.bones[i].parent) : 0xFFFFFFFFu);
    }
    return out;
}

Mat44 BoneMatrix(float ax, float ay, float az, float angle, float tx, float ty, float tz) {
    const float length = std::sqrt(ax * ax + ay * ay + az * az);
    const float s = std::sin(angle / 2) / length;
    return Mat44::FromQuatTranslation(Quat(ax * s, ay * s, az * s, std::cos(angle / 2)), tx, ty, tz);
}

SkeletonDesc FiveBoneSkeleton(const std::string& name) {
    SkeletonDesc s;
    s.name = name;
    s.bones = {{"Root", 0, BoneMatrix(0, 1, 0, 0.3f, 0.0f, 1.0f, 0.0f)},
               {"Spine", 0, BoneMatrix(1, 0, 0, 0.2f, 0.0f, 0.25f, 0.0f)},
               {"Head", 1, BoneMatrix(0, 0, 1, -0.4f, 0.0f, 0.5f, 0.05f)},
               {"ArmL", 0, BoneMatrix(1, 1, 0, 0.7f, 0.2f, 0.3f, 0.0f)},
               {"HandL", 3, BoneMatrix(0, 1, 1, -0.5f, 0.3f, 0.0f, 0.1f)}};
    return s;
}

SkeletonDesc TwentyTwoBoneSkeleton(const std::string& name) {
    SkeletonDesc s;
    s.name = name;
    s.bones.push_back({"Root", 0, BoneMatrix(0, 1, 0, -0.2f, 0.0f, 0.95f, 0.0f)});
    const char* spine[] = {"Pelvis", "Spine1", "Spine2", "Neck", "Head"};
    for (int i = 0; i < 5; ++i)
        s.bones.push_back({spine[i], i, BoneMatrix(1, 0, 0, 0.05f * float(i + 1), 0.0f, 0.12f, 0.01f)});
    // Limbs hang off Spine2 (3) and Pelvis (1).
    const struct {
        const char* prefix;
        int32_t from;
        float side;
    } limbs[] = {{"ArmL", 3, 1.0f}, {"ArmR", 3, -1.0f}, {"LegL", 1, 1.0f}, {"LegR", 1, -1.0f}};
    for (const auto& limb : limbs) {
        int32_t parent = limb.from;
        for (int j = 0; j < 4; ++j) {
            const int32_t index = int32_t(s.bones.size());
            s.bones.push_back({std::string(limb.prefix) + char('0' + j), parent,
                               BoneMatrix(float(j % 3 == 0), float(j % 3 == 1), float(j % 3 == 2) + 0.5f,
                                          0.15f * limb.side * float(j + 1), 0.1f * limb.side, -0.2f, 0.02f * float(j))});
            parent = index;
        }
    }
    return s;
}

UpxdWriter& UpxdWriter::Add(ModelDesc model) {
    models_.push_back(std::move(model));
    return *this;
}

Bytes UpxdWriter::Build() const {
    Bytes out;
    PutU32(out, countField.value_or(uint32_t(models_.size())));
    out.resize(16, 0);
    for (const ModelDesc& m : models_) {
        PutU32(out, m.key);
        PutU32(out, m.drawId);
        PutU32(out, m.skeletonIndex);
        PutU32(out, m.pointCountField.value_or(uint32_t(m.points.size())));
        PutU32(out, m.shadowId);
        PutU32(out, m.extra);
        out.resize(out.size() + 8, 0xEE);
        for (const AttachDesc& p : m.points) {
            PutU32(out, p.key);
            PutU32(out, p.bone);
            out.resize(out.size() + 8, 0xEE);
            PutMatrix(out, p.offset);
        }
    }
    return out;
}

Bytes ChunkImage(const std::vector<TaggedChunk>& chunks) {
    testkit::ChunkWriter image;
    for (const TaggedChunk& c : chunks) image.Add(c.tag, c.bytes, 0, {}, 4);
    return image.BuildImageV3();
}

}  // namespace animkit
