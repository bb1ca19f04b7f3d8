#include "world/ThdBlock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/Debug.h"

namespace {
constexpr char kMagic[8] = {'T', 'H', 'D', ' ', 'v', '3', '.', '0'};

struct ThdTreeRecord {
    uint32_t nodeOffset;  // from the node pool
    uint32_t leafOffset;  // from the leaf pool
};
struct ThdNode {
    int16_t a, b, c;
    int8_t front, back;
};
static_assert(sizeof(ThdNode) == 8);
}  // namespace

int ThdBlock::CheckThdMagic(const uint8_t* magic8) {
    int answer = 3;
    for (int i = 0; i < 8; ++i) {
        if (magic8[i] != uint8_t(kMagic[i])) return answer;
        if (i == 4) answer = 2;
        if (i == 6) answer = 1;
    }
    return 0;
}

void ThdBlock::Detach() {
    block_ = BlockView();
    header_ = nullptr;
    treeCount_ = 0;
    width_ = depth_ = 0.0f;
    codes_ = cellTable_ = splits_ = planes_ = trees_ = nullptr;
    cellLimit_ = splitLimit_ = 0;
    planeLimit_ = treeLimit_ = 0;
}

int ThdBlock::Attach(BlockView block) {
    Detach();
    const ThdHeader* h = block.At<ThdHeader>(0);
    if (h == nullptr) return kNotThd;
    const int magic = CheckThdMagic(reinterpret_cast<const uint8_t*>(h->magic));
    if (magic >= 2) return magic;
    const uint32_t offsets[] = {h->codesOffset,    h->cellTableOffset, h->splitOffset,  h->treeOffset,
                                h->nodePoolOffset, h->leafPoolOffset,  h->planeOffset};
    for (uint32_t off : offsets) {
        if (off > block.Size()) {
            platform::DebugOutput("ThdBlock: a section offset lies outside the block\n");
            return kNotThd;
        }
    }
    if (h->cellsX <= 0 || h->cellsZ <= 0 || int64_t(h->cellsX) * h->cellsZ > INT32_MAX) {
        platform::DebugOutput("ThdBlock: the cell grid is empty or too large\n");
        return kNotThd;
    }
    block_ = block;
    header_ = h;
    width_ = float(h->cellsX) * h->cellX;
    depth_ = float(h->cellsZ) * h->cellZ;
    const bool endsAtNodes = h->treeOffset <= h->nodePoolOffset && (h->nodePoolOffset - h->treeOffset) % 8 == 0;
    treeCount_ = h->treeOffset <= h->nodePoolOffset ? (h->nodePoolOffset - h->treeOffset) / 8 : 0;
    // Every offset lies inside the block (checked above), so none of these wraps.
    const uint64_t size = block.Size();
    const uint8_t* base = block.Data();
    codes_ = base + h->codesOffset;
    cellTable_ = base + h->cellTableOffset;
    splits_ = base + h->splitOffset;
    planes_ = base + h->planeOffset;
    trees_ = base + h->treeOffset;
    cellLimit_ = std::min(2 * (size - h->codesOffset), (size - h->cellTableOffset) / 2);
    splitLimit_ = (size - h->splitOffset) / 8;
    auto aligned4 = [](const uint8_t* p) { return reinterpret_cast<uintptr_t>(p) % 4 == 0; };
    planeLimit_ = aligned4(planes_) ? uint32_t(std::min<uint64_t>((size - h->planeOffset) / 20, UINT32_MAX)) : 0;
    treeLimit_ = aligned4(trees_) ? uint32_t(std::min<uint64_t>((size - h->treeOffset) / 8, treeCount_)) : 0;
    return endsAtNodes ? kAttached : kBadTreeTable;
}

// A negative index arrives as a huge one and is refused with the rest.
inline bool ThdBlock::SetCell(uint64_t index) {
    if (index >= cellLimit_) return false;
    const uint8_t byte = codes_[index / 2];
    const int code = (index % 2 == 0) ? byte >> 4 : byte & 0x0F;
    kind_ = CellKind(code);
    treeCodes_ = code;
    entry_ = LoadU16(cellTable_ + 2 * index);
    return true;
}

inline bool ThdBlock::LocateCell(float x, float z) {
    const ThdHeader& h = *header_;
    localX_ = x - h.originX;
    localZ_ = z - h.originZ;
    if (!(localX_ >= 0.0f && localX_ < width_ && localZ_ >= 0.0f && localZ_ < depth_)) return false;
    const float fx = localX_ * h.inverseCellX;
    const float fz = localZ_ * h.inverseCellZ;
    if (!(fx >= 0.0f && fz >= 0.0f && fx < 2147483520.0f && fz < 2147483520.0f)) return false;
    int64_t ix = int64_t(fx);
    int64_t iz = int64_t(fz);
    fracX_ = fx - float(ix);
    fracZ_ = fz - float(iz);
    // A reciprocal rounded up may carry the last point of a row past it.
    if (ix >= h.cellsX) ix = h.cellsX - 1;
    if (iz >= h.cellsZ) iz = h.cellsZ - 1;
    if (!SetCell(uint64_t(iz * h.cellsX + ix))) return false;
    return kind_ != kKindSplit || FollowSplits();
}

bool ThdBlock::FollowSplits() {
    bool xTurn = true;
    for (int depth = 0; kind_ == kKindSplit; ++depth) {
        if (depth == kMaxSplitDepth || entry_ >= splitLimit_) return false;
        int32_t halves[2];
        std::memcpy(halves, splits_ + 8 * uint64_t(entry_), sizeof halves);
        float& frac = xTurn ? fracX_ : fracZ_;
        int32_t next;
        if (frac < 0.5f) {
            next = halves[0];
            frac = frac * 2.0f;
        } else {
            next = halves[1];
            frac = (frac - 0.5f) * 2.0f;
        }
        if (!SetCell(uint64_t(int64_t(next)))) return false;
        xTurn = !xTurn;
    }
    return true;
}

bool ThdBlock::AcceptGroundCandidate(float y, float* best, float h) {
    if (h == kNoGround) return false;
    const float limit = y + 0.5f;
    if ((*best < h && h < limit) || *best > limit || *best == kNoGround) {
        *best = h;
        return true;
    }
    return false;
}

bool ThdBlock::DescendTree(uint32_t tree, const ThdPlane** plane, float* best) {
    if (tree >= treeLimit_) return false;
    ThdTreeRecord record;
    std::memcpy(&record, trees_ + 8 * uint64_t(tree), sizeof record);
    const uint64_t size = block_.Size();
    const uint64_t nodes = uint64_t(header_->nodePoolOffset) + record.nodeOffset;
    const uint64_t leaves = uint64_t(header_->leafPoolOffset) + record.leafOffset;
    // How many nodes and leaves of this tree fit inside the block.
    const uint64_t nodeLimit = nodes <= size ? (size - nodes) / 8 : 0;
    const uint64_t leafLimit = leaves <= size ? (size - leaves) / 2 : 0;
    const uint8_t* base = block_.Data();
    uint64_t node = 0;
    for (int step = 0; step < kMaxTreeSteps; ++step) {
        if (node >= nodeLimit) return false;
        ThdNode n;
        std::memcpy(&n, base + nodes + 8 * node, sizeof n);
        const float side = float(n.a) * fracX_ + float(n.b) * fracZ_ + float(n.c);
        const int8_t child = side > -0.00001f ? n.front : n.back;
        if (child < 0) {
            node = uint64_t(-int64_t(child));
            continue;
        }
        if (uint64_t(child) >= leafLimit) return false;
        const ThdPlane* p = Plane(LoadU16(base + leaves + 2 * uint64_t(child)));
        // A vertical plane gives no height.
        if (p == nullptr || p->b == 0.0f) return false;
        const float h = (p->d - p->a * localX_ - p->c * localZ_) / p->b;
        if (!AcceptGroundCandidate(y_, best, h)) return false;
        *plane = p;
        return true;
    }
    return false;  // a cycle in the tree
}

int ThdBlock::Lookup(float x, float y, float z, float* height, const ThdPlane** plane) {
    *height = kNoGround;
    if (header_ == nullptr) {
        *plane = nullptr;
        return kNone;
    }
    // Without an answer the plane is the block's first.
    y_ = y;
    if (!LocateCell(x, z) || kind_ == kKindEmpty) {
        *plane = Plane(0);
        return kNone;
    }
    if (kind_ == kKindPlane) {
        const ThdPlane* p = Plane(entry_);
        if (p == nullptr || p->b == 0.0f) {
            *plane = Plane(0);
            return kNone;
        }
        *height = (p->d - p->a * localX_ - p->c * localZ_) / p->b;
        *plane = p;
        return kFound;
    }
    float best = kNoGround;
    const ThdPlane* answer = Plane(0);
    bool found = false;
    for (int t = 0; t < treeCodes_; ++t)
        if (DescendTree(entry_ + uint32_t(t), &answer, &best)) found = true;
    *plane = answer;
    if (found) *height = best;
    return found ? kFound : kNone;
}
