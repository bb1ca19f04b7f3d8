/*
 * Checks a terrain-height block once and then answers height queries from it. Attach turns the
 * header's offsets into section pointers and index limits, and the query methods compare against
 * those limits before they read. Lookup has LocateCell pick the grid cell, with SetCell decoding
 * it and FollowSplits narrowing a split one, then solves the cell's plane or lets DescendTree
 * propose one per tree. The query's y plays no part in finding the cell; it just helps choose
 * between tree candidates.
 */
#include "world/ThdBlock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/WholeNumber.h"
#include "platform/Debug.h"

namespace {
constexpr char kMagic[8] = {'T', 'H', 'D', ' ', 'v', '3', '.', '0'};

struct ThdTreeRecord {
    uint32_t nodeOffset;  // from the node pool
    uint32_t leafOffset;  // from the leaf pool
};
// A dividing line across the cell with its two children. A child below zero is the negated index
// of another node, and zero or above is a leaf index, so node 0, where each walk starts, can't be
// named as a child.
struct ThdNode {
    int16_t a, b, c;
    int8_t front, back;
};
static_assert(sizeof(ThdNode) == 8);
}  // namespace

int ThdBlock::CheckThdMagic(const uint8_t* magic8) {
    // The answer falls as more characters match: "THD v4.0" fails after the 'v' and gives 2, "THD
    // v3.1" fails after the point and gives 1.
    int answer = 3;
    for (int i = 0; i < 8; ++i) {
        if (magic8[i] != uint8_t(kMagic[i])) return answer;
        if (i == 4) answer = 2;
        if (i == 6) answer = 1;
    }
    return 0;
}

void ThdBlock::Detach() { *this = ThdBlock(); }

int ThdBlock::Attach(BlockView block, const char* source) {
    // Detaching first means a refused block leaves the object empty, and Lookup then answers kNone
    // instead of using the former block.
    Detach();
    const ThdHeader* h = block.At<ThdHeader>(0);
    if (h == nullptr) return kNotThd;
    const int magic = CheckThdMagic(reinterpret_cast<const uint8_t*>(h->magic));
    // Result 1, where just the last digit differs, is read with the same layout as a full match.
    if (magic >= 2) return magic;
    const uint32_t offsets[] = {h->codesOffset,    h->cellTableOffset, h->splitOffset,  h->treeOffset,
                                h->nodePoolOffset, h->leafPoolOffset,  h->planeOffset};
    for (uint32_t off : offsets) {
        // An offset equal to the size passes: that section is empty and its limit below comes out
        // as 0.
        if (off > block.Size()) {
            platform::DebugPrintf("GRTD chunk of %s: a section offset lies outside the block\n", source);
            return kNotThd;
        }
    }
    if (h->cellsX <= 0 || h->cellsZ <= 0 || int64_t(h->cellsX) * h->cellsZ > INT32_MAX) {
        platform::DebugPrintf("GRTD chunk of %s: the cell grid is empty or too large\n", source);
        return kNotThd;
    }
    block_ = block;
    header_ = h;
    width_ = float(h->cellsX) * h->cellX;
    depth_ = float(h->cellsZ) * h->cellZ;
    originX_ = h->originX;
    originZ_ = h->originZ;
    inverseCellX_ = h->inverseCellX;
    inverseCellZ_ = h->inverseCellZ;
    cellsX_ = h->cellsX;
    cellsZ_ = h->cellsZ;
    // A point inside the block is below the width and depth; the products round monotonically,
    // so when the block's far edges scale below the limit every inside point does too.
    scaleFits_ = inverseCellX_ >= 0.0f && inverseCellZ_ >= 0.0f && width_ * inverseCellX_ < 2147483520.0f &&
                 depth_ * inverseCellZ_ < 2147483520.0f;
    // Tree records of 8 bytes fill the space up to the node pool. Offsets 400 and 440 give 5
    // trees; 400 and 444 also give 5, but the 4 bytes left over make the result kBadTreeTable,
    // with the block still attached.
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
    nodePool_ = base + h->nodePoolOffset;
    leafPool_ = base + h->leafPoolOffset;
    nodeBytes_ = size - h->nodePoolOffset;
    leafBytes_ = size - h->leafPoolOffset;
    // A cell needs half a byte of code and a 2-byte entry, so the tighter table decides: 100 bytes
    // after the codes offset allow 200 cells, 300 bytes after the entry offset allow 150, and the
    // limit is 150.
    cellLimit_ = std::min(2 * (size - h->codesOffset), (size - h->cellTableOffset) / 2);
    splitLimit_ = (size - h->splitOffset) / 8;
    auto aligned4 = [](const uint8_t* p) { return reinterpret_cast<uintptr_t>(p) % 4 == 0; };
    // Plane hands out pointers straight into the block, and its floats need 4-byte alignment. A
    // limit of 0 makes it return null for each index.
    planeLimit_ = aligned4(planes_) ? uint32_t(std::min<uint64_t>((size - h->planeOffset) / 20, UINT32_MAX)) : 0;
    treeLimit_ = aligned4(trees_) ? uint32_t(std::min<uint64_t>((size - h->treeOffset) / 8, treeCount_)) : 0;
    return endsAtNodes ? kAttached : kBadTreeTable;
}

// A negative index arrives as a huge one and is refused with the rest.
inline bool ThdBlock::SetCell(uint64_t index, Cell* cell) const {
    if (index >= cellLimit_) return false;
    const uint8_t byte = codes_[index / 2];
    // The even cell of a pair has the high half of the byte: 0xF3 is a one-plane cell followed by
    // a cell with 3 trees. Codes 1 to 13 share one kind, so the code is kept as the tree count.
    const int code = (byte >> (index % 2 == 0 ? 4 : 0)) & 0x0F;
    cell->kind = CellKind(code);
    cell->code = code;
    cell->entry = LoadU16(cellTable_ + 2 * index);
    return true;
}

inline bool ThdBlock::LocateCell(float x, float z, Cell* cell) const {
    const float localX = x - originX_;
    const float localZ = z - originZ_;
    // Written as a negated test so that NaN coordinates are refused too. The far edges lie outside
    // the block.
    if (!(localX >= 0.0f && localX < width_ && localZ >= 0.0f && localZ < depth_)) return false;
    const float fx = localX * inverseCellX_;
    const float fz = localZ * inverseCellZ_;
    if (!scaleFits_ && !(fx >= 0.0f && fz >= 0.0f && fx < 2147483520.0f && fz < 2147483520.0f)) return false;
    const int64_t ix = WholePartOr<int64_t>(fx, 0);
    const int64_t iz = WholePartOr<int64_t>(fz, 0);
    cell->localX = localX;
    cell->localZ = localZ;
    // A reciprocal rounded up may carry the last point of a row past it.
    const uint64_t index = uint64_t((iz < cellsZ_ ? iz : cellsZ_ - 1) * cellsX_ + (ix < cellsX_ ? ix : cellsX_ - 1));
    if (!SetCell(index, cell)) return false;
    // A cell of one plane, the commonest, never reads its place within the cell.
    if (cell->kind == kKindPlane) return true;
    cell->fracX = fx - float(ix);
    cell->fracZ = fz - float(iz);
    return cell->kind != kKindSplit || FollowSplits(cell);
}

bool ThdBlock::FollowSplits(Cell* cell) const {
    // Halving alternates between x and z, starting with x. A place of (0.7, 0.2) takes the second
    // x half and becomes (0.4, 0.2), then takes the first z half and becomes (0.4, 0.4).
    bool xTurn = true;
    for (int depth = 0; cell->kind == kKindSplit; ++depth) {
        // The depth limit also ends a chain of splits that leads back to itself.
        if (depth == kMaxSplitDepth || cell->entry >= splitLimit_) return false;
        int32_t halves[2];
        std::memcpy(halves, splits_ + 8 * uint64_t(cell->entry), sizeof halves);
        float& frac = xTurn ? cell->fracX : cell->fracZ;
        int32_t next;
        if (frac < 0.5f) {
            next = halves[0];
            frac = frac * 2.0f;
        } else {
            next = halves[1];
            frac = (frac - 0.5f) * 2.0f;
        }
        // A half is an index into the same code and entry tables as the grid cells, so it passes
        // the same limit check.
        if (!SetCell(uint64_t(int64_t(next)), cell)) return false;
        xTurn = !xTurn;
    }
    return true;
}

bool ThdBlock::AcceptGroundCandidate(float y, float* best, float h) {
    if (h == kNoGround) return false;
    // Picks the highest surface less than 0.5 above y, and lets any candidate replace one above
    // that limit. With y 10 and candidates 12, 8, 10.2 and 9, the first is taken for want of
    // another, 8 replaces it because 12 exceeds 10.5, 10.2 beats 8, and 9 is refused.
    const float limit = y + 0.5f;
    if ((*best < h && h < limit) || *best > limit || *best == kNoGround) {
        *best = h;
        return true;
    }
    return false;
}

bool ThdBlock::DescendTree(const Cell& cell, float y, uint32_t tree, const ThdPlane** plane, float* best) const {
    if (tree >= treeLimit_) return false;
    ThdTreeRecord record;
    std::memcpy(&record, trees_ + 8 * uint64_t(tree), sizeof record);
    // How many nodes and leaves of this tree fit inside the block.
    const uint64_t nodeLimit = record.nodeOffset <= nodeBytes_ ? (nodeBytes_ - record.nodeOffset) / 8 : 0;
    const uint64_t leafLimit = record.leafOffset <= leafBytes_ ? (leafBytes_ - record.leafOffset) / 2 : 0;
    const uint8_t* nodes = nodePool_ + record.nodeOffset;
    const uint8_t* leaves = leafPool_ + record.leafOffset;
    uint64_t node = 0;
    for (int step = 0; step < kMaxTreeSteps; ++step) {
        if (node >= nodeLimit) return false;
        ThdNode n;
        std::memcpy(&n, nodes + 8 * node, sizeof n);
        // The line is tested at the place within the cell, from 0 to 1: a 2, b 0, c -1 divides it
        // at fracX 0.5. The small tolerance sends points on the line to the front child.
        const float side = float(n.a) * cell.fracX + float(n.b) * cell.fracZ + float(n.c);
        const int8_t child = side > -0.00001f ? n.front : n.back;
        if (child < 0) {
            // Widened before negating, so a child of -128 becomes node 128, which int8_t couldn't
            // hold.
            node = uint64_t(-int64_t(child));
            continue;
        }
        if (uint64_t(child) >= leafLimit) return false;
        const ThdPlane* p = Plane(LoadU16(leaves + 2 * uint64_t(child)));
        // A vertical plane gives no height.
        if (p == nullptr || p->b == 0.0f) return false;
        // The plane equation solved for y: with a 1, b 2, c 0, d 20 and localX 4, the height is
        // (20 - 4) / 2 = 8.
        const float h = (p->d - p->a * cell.localX - p->c * cell.localZ) / p->b;
        // A refused candidate leaves best and plane as an earlier tree set them.
        if (!AcceptGroundCandidate(y, best, h)) return false;
        *plane = p;
        return true;
    }
    return false;  // a cycle in the tree
}

int ThdBlock::Lookup(float x, float y, float z, float* height, const ThdPlane** plane) {
    if (header_ == nullptr) {
        *height = kNoGround;
        *plane = nullptr;
        return kNone;
    }
    Cell cell;
    if (LocateCell(x, z, &cell)) {
        // A point outside the block doesn't get here, so the noted kind is still that of an
        // earlier query.
        kind_ = cell.kind;
        if (cell.kind == kKindPlane) {
            const ThdPlane* p = Plane(cell.entry);
            // A one-plane cell answers whatever y is, even when its ground lies above the point. A
            // missing or vertical plane falls through to the no-ground answer.
            if (p != nullptr && p->b != 0.0f) {
                *height = (p->d - p->a * cell.localX - p->c * cell.localZ) / p->b;
                *plane = p;
                return kFound;
            }
        } else if (cell.kind != kKindEmpty) {
            float best = kNoGround;
            const ThdPlane* answer = Plane(0);
            bool found = false;
            // A cell's trees are consecutive: code 3 with entry 7 tries trees 7, 8 and 9. A tree
            // without an answer doesn't stop the others.
            for (int t = 0; t < cell.code; ++t)
                if (DescendTree(cell, y, cell.entry + uint32_t(t), &answer, &best)) found = true;
            *plane = answer;
            *height = found ? best : kNoGround;
            return found ? kFound : kNone;
        }
    }
    // Without an answer the plane is the block's first.
    *height = kNoGround;
    *plane = Plane(0);
    return kNone;
}
