#pragma once
// "ATRD" world points: marked places of a sector (seats, spawn points, effect anchors) in 20
// groups. AtrdProvider (ServiceFactory 74) makes one AtrdChunkHandler per load job and keeps
// the activated sections in key order. Sections are packed to 16-byte records at load; each
// group is an implicit k-d tree (the middle record of a range splits it on its own axis), so
// the queries walk it without allocating.
#include <cstddef>
#include <cstdint>

#include "core/PackedPosition.h"
#include "core/Vec4.h"
#include "world/ActivationList.h"
#include "world/FactoryProvider.h"
#include "world/SectionHandler.h"

// One packed world point: position, with the direction in the low 13 bits of word 1, and the
// eight bytes carried from the stored record (byte 3 of them the split axis: 0 x, 2 z).
struct AtrdPoint {
    PackedPosition position;
    uint8_t carried[8];

    Vec4 Position() const { return position.Unpack(); }
    Vec4 Direction() const { return position.Direction().Unpack(); }
    uint8_t SplitAxis() const { return carried[3]; }
};
static_assert(sizeof(AtrdPoint) == 16);

// Rounding of the packers: above .5 up, else down (negative fractions always down).
float AtrdRound(float v);
// Word 0 x and the height code (y + 10 in 1/64 steps over 0..127.9), word 1 z, each coordinate
// clamped to -8192..8191 and the scaled value to the signed 32-bit range.
PackedPosition PackPointPosition(float x, float y, float z);
// The 13-bit direction code: elevation in pi/32 steps, azimuth in 2 pi / 256 steps; straight up
// is (0, 128) and straight down (0, 0).
uint32_t PackPointDirection(float x, float y, float z);

class AtrdChunkHandler : public OneSectionHandler {
public:
    static constexpr ObjectId kObjectId = ObjectId::WorldChunkHandler143;
    static constexpr int kGroups = 20;
    static constexpr uint32_t kHeaderSize = 100;
    static constexpr uint32_t kStoredRecordSize = 32;

    // Version 6 is packed in place; version 7 is taken as stored. Offsets outside the section,
    // out of order, below the header or off the record grid skip the section (logged).
    void Load(ChunkFile& file, int index) override;
    void Unload() override;
    uint32_t Tag() const override;

    virtual bool IsLoaded() const { return points_ != nullptr; }
    // (minimum x, 0, minimum z, 1) of the area.
    virtual void Origin(Vec4* out) const;
    // Whether the circle (point, r) and the area overlap (strict on every side).
    virtual bool Overlaps(const Vec4& point, float r) const;
    // Appends to out after *count, at most max records in all. Groups outside 0..19 find nothing.
    virtual void CollectNear(int group, const Vec4& point, float radius, const AtrdPoint** out, int* count, int max);
    virtual void CollectRing(int group, const Vec4& point, float inner, float outer, const AtrdPoint** out, int* count,
                             int max);
    virtual void CollectBoth(int group, const Vec4& point, float inner, float outer, const AtrdPoint** out1,
                             int* count1, int max1, const AtrdPoint** out2, int* count2, int max2);
    // Replaces *record and *bestSq when a record lies nearer than sqrt(*bestSq); the other side
    // of a split is searched when the point lies within limit of it.
    virtual void FindNearest2D(int group, const Vec4& point, float limit, const AtrdPoint** record, float* bestSq);
    virtual void FindNearest3D(int group, const Vec4& point, float limit, const AtrdPoint** record, float* bestSq);

    // Records of a group (after packing) and their number.
    const AtrdPoint* Group(int group, int* count) const;

private:
    struct Search {
        float px, py, pz;
        float innerSq, outerSq;
        float reach;  // the radius within which the far side of a split is searched
        const AtrdPoint** out[2];
        int* count[2];
        int max[2];
        bool on[2];
        const AtrdPoint* best;
        float bestSq;
        bool threeD;
        bool nearest;
    };
    bool ListFull(int k) const { return !search_.on[k] || *search_.count[k] >= search_.max[k]; }
    bool Done() const { return !search_.nearest && ListFull(0) && ListFull(1); }
    void SetList(int k, const AtrdPoint** out, int* count, int max);
    void Visit(const AtrdPoint& record);
    void Walk(const AtrdPoint* begin, const AtrdPoint* end);
    void Nearest(int group, const Vec4& point, float limit, bool threeD, const AtrdPoint** record, float* bestSq);
    // Point minus record on the record's split axis; false for an axis it cannot prune on.
    bool SplitDifference(const AtrdPoint& record, float* diff) const;

    float minX_ = 0.0f, minZ_ = 0.0f, sizeX_ = 0.0f, sizeZ_ = 0.0f;
    const AtrdPoint* points_ = nullptr;
    uint32_t groupStart_[kGroups + 1] = {};  // record indices
    Search search_ = {};
};

class AtrdProvider : public FactoryProvider<AtrdChunkHandler> {
public:
    static constexpr int kListSize = 10;

    void Activate(ChunkHandler* handler, int argument) override;
    void Deactivate(ChunkHandler* handler) override;

    // Every activated section overlapping (point, outer radius), in list order, while the
    // list has room; the counts start at 0.
    virtual void CollectNear(int group, const Vec4& point, float radius, const AtrdPoint** out, int* count, int max);
    virtual void CollectRing(int group, const Vec4& point, float inner, float outer, const AtrdPoint** out, int* count,
                             int max);
    virtual void CollectBoth(int group, const Vec4& point, float inner, float outer, const AtrdPoint** out1,
                             int* count1, int max1, const AtrdPoint** out2, int* count2, int max2);
    // The nearest record within limit over all sections; *record unchanged when none is.
    virtual void FindNearest2D(int group, const Vec4& point, float limit, const AtrdPoint** record);
    virtual void FindNearest3D(int group, const Vec4& point, float limit, const AtrdPoint** record);

    const ActivationList<AtrdChunkHandler, kListSize>& List() const { return list_; }

private:
    void Nearest(int group, const Vec4& point, float limit, bool threeD, const AtrdPoint** record);
    void CollectInto(int group, const Vec4& point, float inner, float outer, const AtrdPoint** out1, int* count1,
                     int max1, const AtrdPoint** out2, int* count2, int max2);

    ActivationList<AtrdChunkHandler, kListSize> list_;
};
