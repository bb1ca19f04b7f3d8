#pragma once
// A skeleton of the level's "UPCB" chunk: a view of one stored record (name, bones with their
// local bind and inverse bind matrices, parent table) that composes the bone matrices the
// renderer skins with. Made by the SkeletonSet (ObjectFactory 16) over a record it has checked;
// the record stays in the chunk, where Init writes the bone name hashes and inverse binds.
#include <cstddef>
#include <cstdint>

#include "core/Matrix.h"
#include "core/Offset.h"
#include "core/RootObject.h"
#include "animation/PoseSampling.h"

// "UPCB" chunk header; skeleton records follow at offset 16.
struct UpcbHeader {
    uint32_t skeletonCount;
    uint8_t unread[12];
};
static_assert(sizeof(UpcbHeader) == 16);

// Head of a skeleton record: bones follow at 48, then the parent table of m = n rounded up to
// a multiple of 4 signed words (entry 0, the root's, is not read).
struct SkeletonRecordHead {
    char name[44];  // NUL-terminated
    uint32_t boneCount;
};
static_assert(sizeof(SkeletonRecordHead) == 48 && offsetof(SkeletonRecordHead, boneCount) == 44);

// One stored bone. Matrices are row-vector 4 x 4 (translation in elements 12-14).
struct SkeletonBone {
    char name[44];           // NUL-terminated
    uint32_t nameHash;       // written at load
    float localBind[16];     // relative to the parent
    float inverseBind[16];   // model space to bone space; computed at load for every bone but the root
};
static_assert(sizeof(SkeletonBone) == 176 && offsetof(SkeletonBone, nameHash) == 44);
static_assert(offsetof(SkeletonBone, localBind) == 48 && offsetof(SkeletonBone, inverseBind) == 112);

class Skeleton : public RootObject, public SkeletonBindPose {
public:
    static constexpr int kMaxBones = 22;
    static constexpr uint32_t kNoBone = 0xDEADDEAF;

    // 48 + 176 n + 4 m, m = n rounded up to a multiple of 4.
    static constexpr uint64_t RecordSizeFor(uint64_t bones) { return 48 + 176 * bones + 4 * RoundUpPow2(bones, 4); }
    // Checks the record at offset of the chunk: its head, 1 to 22 bones, every name NUL-ended,
    // the whole record inside the chunk and each parent below its bone. Answers its size, or 0.
    static uint64_t CheckRecord(BlockView chunk, uint64_t offset);

    // Takes a record CheckRecord accepted: writes every bone's name hash, and every inverse
    // bind but the root's (the rigid inverse of the bone's bind pose in model space).
    virtual void Init(uint8_t* record);
    // The record; its first bytes are the skeleton name.
    virtual const uint8_t* Record() const { return record_; }
    const char* Name() const;
    // buffer[i] holds bone i's animated local matrix (entry 0 in model space); afterwards the
    // skinning matrices (model space to posed model space). Bones below min(count, 22).
    virtual void ComposeSkinning(Mat44* buffer) const;
    // The same without the inverse binds: each entry becomes its bone's model-space matrix.
    virtual void ComposeWorld(Mat44* buffer) const;
    int32_t BoneCount() const override;
    // The bone whose name hashes to hash, or kNoBone.
    virtual uint32_t FindBone(uint32_t hash) const;
    // The translation row of bone i's local bind matrix (w = 1); (0, 0, 0, 1) past the bones.
    virtual Vec4 BoneOffset(int i) const;
    Vec4* BoneOffset(int32_t i, Vec4* out) const override {
        *out = BoneOffset(int(i));
        return out;
    }
    // y of the root's local bind translation.
    virtual float RootHeight() const;
    virtual uint32_t RecordSize() const;

    // Bone i's local bind and inverse bind matrices (identity past the bones) and parent
    // (-1 for the root and past the bones).
    Mat44 LocalBind(int i) const;
    Mat44 InverseBind(int i) const;
    int Parent(int i) const;

private:
    const SkeletonBone* Bone(int i) const;

    uint8_t* record_ = nullptr;
    SkeletonBone* bones_ = nullptr;
    const int32_t* parents_ = nullptr;
    int boneCount_ = 0;
};

// The stored 16 floats as a matrix, and back.
Mat44 LoadMatrix(const float* stored);
void StoreMatrix(float* stored, const Mat44& m);
// Whether all 16 stored floats (read unaligned) are finite.
bool StoredMatrixFinite(const void* stored);
