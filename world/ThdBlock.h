#pragma once
// One terrain-height block ("THD v3.0"), as a "GRTD" chunk carries it: a grid of cells, each
// without ground, with one plane, split in halves, or with a few small plane trees. Attach
// checks the block once and keeps its sections as checked views; the stored offsets are never
// rewritten. Lookup answers the ground of this block under a point and notes the kind of the
// cell it landed in.
#include <cstddef>
#include <cstdint>

#include "core/Offset.h"

// Plane record: a*x + b*y + c*z = d in block-local coordinates.
struct ThdPlane {
    float a, b, c, d;
    uint16_t surface;
    uint16_t extra;
};
static_assert(sizeof(ThdPlane) == 20);
static_assert(offsetof(ThdPlane, d) == 12 && offsetof(ThdPlane, surface) == 16 && offsetof(ThdPlane, extra) == 18);

// Block header; offsets count from the block's first byte.
struct ThdHeader {
    uint32_t unread0;
    char magic[8];  // "THD v3.0"
    uint32_t unread12;
    int32_t cellsX;
    int32_t cellsZ;
    float originX;
    uint32_t unread28;
    float originZ;
    float cellX;
    float cellZ;
    float inverseCellX;
    float inverseCellZ;
    uint32_t codesOffset;
    uint32_t cellTableOffset;
    uint32_t splitOffset;
    uint32_t treeOffset;
    uint32_t nodePoolOffset;
    uint32_t leafPoolOffset;
    uint32_t planeOffset;
};
static_assert(sizeof(ThdHeader) == 80);
static_assert(offsetof(ThdHeader, cellsX) == 16 && offsetof(ThdHeader, originX) == 24);
static_assert(offsetof(ThdHeader, originZ) == 32 && offsetof(ThdHeader, inverseCellZ) == 48);
static_assert(offsetof(ThdHeader, codesOffset) == 52 && offsetof(ThdHeader, planeOffset) == 76);

class ThdBlock {
public:
    static constexpr float kNoGround = -500.0f;
    // Attach results.
    static constexpr int kAttached = 0;
    static constexpr int kOtherVersion = 2;
    static constexpr int kNotThd = 3;
    static constexpr int kBadTreeTable = 5;
    // Lookup results.
    static constexpr int kFound = 0;
    static constexpr int kNone = 4;
    // Cell kinds.
    static constexpr int kKindEmpty = 0;
    static constexpr int kKindTrees = 1;
    static constexpr int kKindSplit = 14;
    static constexpr int kKindPlane = 15;
    // Deepest split and longest tree walk followed; deeper data has no ground there.
    static constexpr int kMaxSplitDepth = 32;
    static constexpr int kMaxTreeSteps = 256;

    // 0 full match, 1 the digit after the point differs, 2 another major version after
    // "THD v", 3 anything else.
    static int CheckThdMagic(const uint8_t* magic8);
    // 0 attached, 2 another version, 3 not a THD block (or a header that does not fit the
    // block), 5 attached but the tree table does not end at the node pool. A refusal's line
    // names the block as source says ("GRTD chunk of <file>").
    int Attach(BlockView block, const char* source = "an unnamed file");
    // Forgets the block.
    void Detach();
    bool IsAttached() const { return header_ != nullptr; }
    BlockView Block() const { return block_; }

    // The ground under (x, z) as seen from height y: 0 and the height and plane, or 4 with
    // the height -500 (the plane is then the block's first plane, or null).
    int Lookup(float x, float y, float z, float* height, const ThdPlane** plane);

    // Query height, cell kind and tree count of the last located cell (for tests and tools).
    int CellKindOfLast() const { return kind_; }
    static int CellKind(int code) { return code == 0 || code == 14 || code == 15 ? code : 1; }
    float Width() const { return width_; }
    float Depth() const { return depth_; }

private:
    // The cell a query lands in: block-local point, place within the (sub-)cell, kind, code
    // and table entry. Kept on the stack so that a query keeps it in registers.
    struct Cell {
        float localX, localZ, fracX, fracZ;
        int kind, code;
        uint32_t entry;
    };
    bool LocateCell(float x, float z, Cell* cell) const;
    // The halves of a split cell down to an unsplit one (kept out of the common path).
    bool FollowSplits(Cell* cell) const;
    bool SetCell(uint64_t index, Cell* cell) const;
    bool DescendTree(const Cell& cell, float y, uint32_t tree, const ThdPlane** plane, float* best) const;
    const ThdPlane* Plane(uint32_t index) const {
        return index < planeLimit_ ? reinterpret_cast<const ThdPlane*>(planes_ + 20 * uint64_t(index)) : nullptr;
    }
    static bool AcceptGroundCandidate(float y, float* best, float h);

    BlockView block_;
    const ThdHeader* header_ = nullptr;
    uint32_t treeCount_ = 0;
    float width_ = 0.0f;
    float depth_ = 0.0f;
    // Set by Attach from the block's size, so that a query compares indices only: the cell
    // indices whose code and table entry lie inside the block, the split records, the planes
    // (none when the table is misaligned) and the tree records (likewise) that fit.
    const uint8_t* codes_ = nullptr;
    const uint8_t* cellTable_ = nullptr;
    const uint8_t* splits_ = nullptr;
    const uint8_t* planes_ = nullptr;
    const uint8_t* trees_ = nullptr;
    uint64_t cellLimit_ = 0;
    uint64_t splitLimit_ = 0;
    uint32_t planeLimit_ = 0;
    uint32_t treeLimit_ = 0;
    // Where each node and leaf pool starts and how many bytes of the block follow it.
    const uint8_t* nodePool_ = nullptr;
    const uint8_t* leafPool_ = nullptr;
    uint64_t nodeBytes_ = 0;
    uint64_t leafBytes_ = 0;
    // Set by Attach when every point inside the block scales to a cell index that fits: the
    // query then skips the second range test.
    bool scaleFits_ = false;
    // The header's grid, read once.
    float originX_ = 0.0f, originZ_ = 0.0f, inverseCellX_ = 0.0f, inverseCellZ_ = 0.0f;
    int64_t cellsX_ = 0, cellsZ_ = 0;
    // Kind of the last located cell.
    int kind_ = 0;
};
