/*
 * Checks stored skeleton records and composes bone matrices from them. CheckRecord has to accept a
 * record before Init, which keeps pointers into it and writes name hashes and inverse binds back,
 * so the memory must be writable and outlive the skeleton. The compose methods walk the bones by
 * rising index and rely on each parent standing before its children.
 */
#include "animation/Skeleton.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "animation/BlendMacroText.h"
#include "core/Factory.h"

VELKOR_REGISTER_OBJECT(Skeleton, CreateOnHeap<Skeleton>);

Mat44 LoadMatrix(const float* stored) {
    Mat44 m;
    std::memcpy(m.m, stored, sizeof m.m);
    return m;
}

void StoreMatrix(float* stored, const Mat44& m) { std::memcpy(stored, m.m, sizeof m.m); }

namespace {
bool NulEnded(const char* text, std::size_t capacity) { return std::memchr(text, '\0', capacity) != nullptr; }
}  // namespace

bool StoredMatrixFinite(const void* stored) {
    float m[16];
    std::memcpy(m, stored, sizeof m);
    for (float v : m)
        if (!std::isfinite(v)) return false;
    return true;
}

uint64_t Skeleton::CheckRecord(BlockView chunk, uint64_t offset) {
    // Bones are read in place as floats: the record must start on a 4-byte boundary.
    const SkeletonRecordHead* at = chunk.At<SkeletonRecordHead>(offset);
    if (at == nullptr) return 0;
    const SkeletonRecordHead head = *at;
    // Limiting the count here keeps the size computed below small and guarantees that the 22-entry
    // matrix arrays used later are large enough.
    if (head.boneCount < 1 || head.boneCount > uint32_t(kMaxBones) || !NulEnded(head.name, sizeof head.name)) return 0;
    // For 5 bones this is 48 + 880 + 32 = 960 bytes, as the parent table is rounded up to 8 words.
    const uint64_t size = RecordSizeFor(head.boneCount);
    if (!chunk.Contains(offset, size)) return 0;
    const uint8_t* record = chunk.Data() + offset;
    for (uint32_t i = 0; i < head.boneCount; ++i) {
        const uint8_t* bone = record + sizeof head + 176 * uint64_t(i);
        if (!NulEnded(reinterpret_cast<const char*>(bone), 44)) return 0;
        // The bind matrices read as stored: every bone's local one and the root's inverse (the
        // others' inverses are made at load). One NaN would spread through every pose.
        if (!StoredMatrixFinite(bone + offsetof(SkeletonBone, localBind))) return 0;
        if (i == 0 && !StoredMatrixFinite(bone + offsetof(SkeletonBone, inverseBind))) return 0;
    }
    const uint8_t* parents = record + sizeof head + 176 * uint64_t(head.boneCount);
    for (uint32_t i = 1; i < head.boneCount; ++i) {
        const int32_t parent = int32_t(LoadU32(parents + 4 * uint64_t(i)));
        // A parent below its bone rules out cycles and lets world matrices be built in a single
        // pass. The root's own parent word is skipped by starting at 1.
        if (parent < 0 || uint32_t(parent) >= i) return 0;
    }
    return size;
}

void Skeleton::Init(uint8_t* record) {
    record_ = record;
    SkeletonRecordHead head;
    std::memcpy(&head, record, sizeof head);
    boneCount_ = int(head.boneCount);
    bones_ = reinterpret_cast<SkeletonBone*>(record + sizeof head);
    parents_ = reinterpret_cast<const int32_t*>(record + sizeof head + sizeof(SkeletonBone) * size_t(boneCount_));
    Mat44 world[kMaxBones];
    const int n = BoneCount();
    for (int i = 0; i < n; ++i) {
        SkeletonBone& bone = bones_[i];
        // Stored in the record so that FindBone can compare numbers instead of names.
        bone.nameHash = HashName(bone.name);
        if (i == 0) {
            // The root has no parent, so its local bind already is its model-space matrix; its
            // inverse stays as stored.
            world[0] = LoadMatrix(bone.localBind);
            continue;
        }
        // With row vectors the local matrix goes on the left and the parent's on the right. The
        // parent has the lower index, so its world matrix is ready.
        world[i].Multiply(LoadMatrix(bone.localBind), world[Parent(i)]);
        Mat44 inverse;
        // A rigid inverse is exact only for rotation and translation, so this relies on bind poses
        // without scale.
        inverse.RigidInverse(world[i]);
        StoreMatrix(bone.inverseBind, inverse);
    }
}

const char* Skeleton::Name() const { return record_ != nullptr ? reinterpret_cast<const char*>(record_) : ""; }

// The cap protects the fixed-size arrays in Init and ComposeSkinning; for a record CheckRecord
// accepted it changes nothing.
int Skeleton::BoneCount() const { return boneCount_ < kMaxBones ? boneCount_ : kMaxBones; }

const SkeletonBone* Skeleton::Bone(int i) const { return i >= 0 && i < BoneCount() ? &bones_[i] : nullptr; }

int Skeleton::Parent(int i) const {
    if (i <= 0 || i >= BoneCount()) return -1;
    return int(LoadU32(&parents_[i]));
}

Mat44 Skeleton::LocalBind(int i) const {
    const SkeletonBone* bone = Bone(i);
    return bone != nullptr ? LoadMatrix(bone->localBind) : Mat44::Identity();
}

Mat44 Skeleton::InverseBind(int i) const {
    const SkeletonBone* bone = Bone(i);
    return bone != nullptr ? LoadMatrix(bone->inverseBind) : Mat44::Identity();
}

void Skeleton::ComposeSkinning(Mat44* buffer) const {
    const int n = BoneCount();
    if (n == 0) return;
    // Model-space matrices need their own array: buffer entries are overwritten with skinning
    // matrices, while children still need their parent's plain world matrix.
    Mat44 world[kMaxBones];
    world[0] = buffer[0];
    buffer[0].Multiply(InverseBind(0), world[0]);
    for (int i = 1; i < n; ++i) {
        world[i].Multiply(buffer[i], world[Parent(i)]);
        // The inverse bind first takes a vertex from model space to bone space, then the world
        // matrix carries it to the posed position.
        buffer[i].Multiply(InverseBind(i), world[i]);
    }
}

void Skeleton::ComposeWorld(Mat44* buffer) const {
    const int n = BoneCount();
    // No second array is needed here, because the parent's entry has already become its
    // model-space matrix and stays that way.
    for (int i = 1; i < n; ++i) buffer[i].Multiply(buffer[i], buffer[Parent(i)]);
}

uint32_t Skeleton::FindBone(uint32_t hash) const {
    const int n = BoneCount();
    // The lowest index wins if two bones share a hash.
    for (int i = 0; i < n; ++i)
        if (bones_[i].nameHash == hash) return uint32_t(i);
    return kNoBone;
}

Vec4 Skeleton::BoneOffset(int i) const {
    const SkeletonBone* bone = Bone(i);
    if (bone == nullptr) return Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    return Vec4(bone->localBind[12], bone->localBind[13], bone->localBind[14], bone->localBind[15]);
}

float Skeleton::RootHeight() const {
    const SkeletonBone* root = Bone(0);
    return root != nullptr ? root->localBind[13] : 0.0f;
}

uint32_t Skeleton::RecordSize() const { return uint32_t(RecordSizeFor(uint64_t(boneCount_))); }
