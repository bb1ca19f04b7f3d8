#pragma once
// Attach points of a character model: named places on a bone with an offset matrix (the gun
// hand is one). An AttachPoint (ObjectFactory 27) views its record in the "UPXD" chunk; an
// AttachPointList (ObjectFactory 26) holds a model's points (at most 2) in record order.
#include <cstddef>
#include <cstdint>

#include "core/Matrix.h"
#include "core/RootObject.h"

struct AttachPointRecord {
    uint32_t key;        // name hash (0x873F08AF the gun hand)
    uint32_t boneIndex;  // in the model's skeleton
    uint8_t unread[8];
    float offset[16];    // relative to the bone, row-vector convention
};
static_assert(sizeof(AttachPointRecord) == 80 && offsetof(AttachPointRecord, offset) == 16);

class AttachPoint : public RootObject {
public:
    static constexpr uint32_t kGunHand = 0x873F08AFu;

    virtual void Init(const AttachPointRecord* record) { record_ = record; }
    virtual Mat44 Matrix() const;
    virtual uint32_t BoneIndex() const { return record_->boneIndex; }
    virtual uint32_t Key() const { return record_->key; }
    virtual uint32_t RecordSize() const { return sizeof(AttachPointRecord); }

private:
    const AttachPointRecord* record_ = nullptr;
};

class AttachPointList : public RootObject {
public:
    static constexpr int kCapacity = 2;

    // Destroys its points pool-aware.
    ~AttachPointList() override;
    // Makes one AttachPoint per record (count at most kCapacity, checked by the loader).
    virtual void Init(uint32_t count, const AttachPointRecord* first);
    // The first point whose key equals key, or null.
    virtual const AttachPoint* FindByKey(uint32_t key) const;
    const AttachPoint* Find(uint32_t key) const { return FindByKey(key); }
    virtual int Count() const { return count_; }
    const AttachPoint* At(int i) const { return i >= 0 && i < count_ ? points_[i] : nullptr; }

private:
    AttachPoint* points_[kCapacity] = {};
    int count_ = 0;
};
