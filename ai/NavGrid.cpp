/*
 * Turns streamed tiles into a search space for vehicles: a world point becomes a cell with a
 * heading, and the search grows from it through neighbouring cells priced by cell code, nearby
 * vehicles and turning. Refresh fills the slots, Locate picks start and goal cells from them, and
 * Expand offers moves that CellCost has priced, while Heuristic and Equal rank and match the
 * results. The slots borrow the store's memory, so Refresh must run again after its sections
 * change and before the next query. Cached routes add links between cells that the ordinary moves
 * may not connect.
 */
#include "ai/NavGrid.h"

#include <cmath>
#include <cstring>

#include "ai/AStarSearch.h"
#include "core/Offset.h"
#include "core/ScalarMath.h"
#include "core/WholeNumber.h"
#include "platform/Debug.h"
#include "world/GebrChunkHandler.h"

namespace {
constexpr float kSin60 = 0.8660254f;
// Unit vectors of the six directions, 60 degrees apart: 2 points along -z, 5 along +z, and
// opposites are three apart. The order must match the step tables below.
const float kDirX[6] = {-kSin60, -kSin60, 0.0f, kSin60, kSin60, 0.0f};
const float kDirZ[6] = {0.5f, -0.5f, -1.0f, -0.5f, 0.5f, 1.0f};
// Neighbour steps by direction from an even and from an odd column.
const int8_t kStepEven[6][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {0, 1}};
// Odd columns sit half a cell further along z, so the same direction needs another row step.
// Direction 0, towards -x and +z, keeps the row from an even column but adds one from an odd
// column.
const int8_t kStepOdd[6][2] = {{-1, 1}, {-1, 0}, {0, -1}, {1, 0}, {1, 1}, {0, 1}};
const uint8_t kLocationKind[8] = {0, 1, 2, 0, 4, 5, 0, 0};
// Indexed by the code after masking. A 5 that survives whole, which needs kind 2 or 7, leaves the
// traveller as kind 7.
const uint8_t kAfterEntry[8] = {0, 1, 2, 0, 4, 7, 0, 0};
// Indexed by traveller kind. Kind 1 has mask 3, so it enters codes 1, 2 and 5 but not 4; kind 4
// has mask 6 and is refused by code 1. A kind with mask 0 fails the code test in every loaded
// tile.
const uint8_t kPassMask[8] = {0, 3, 7, 0, 6, 0, 0, 7};
constexpr float kTurnWeight = 0.86339f;
// Length of a step across columns in cells: one cell in x and half a cell in z give sqrt(1.25).
constexpr float kColumnChange = 1.118034f;
constexpr float kRouteLinkStep = 10.0f;
constexpr float kHeadingWeight = 1.5707964f * 2.118034f;

int32_t Parity(int32_t column) { return column & 1; }

// Copying the bytes avoids an unaligned or wrongly typed read, since tile data is a plain byte
// array.
float LoadF32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
}  // namespace

// Column and row are not checked here; Locate clamps them and CellCost tests them before calling.
uint8_t NavGridCellCode(const uint8_t* tile, int32_t column, int32_t row) {
    const uint8_t* col = tile + NavGridTileLayout::kCodesOffset + column * NavGridTileLayout::kColumnBytes;
    // Three-bit codes can straddle bytes: row 2 starts at bit 6 and needs the next byte, while row
    // 199 starts at bit 597, which is byte 74 with shift 5, and fits in one.
    const int32_t bit = 3 * row;
    const int32_t byte = bit >> 3;
    const int32_t shift = bit & 7;
    // The second byte only when the three bits reach into it: the last row's byte is the last of
    // the section.
    uint32_t word = col[byte];
    if (shift > 5) word |= uint32_t(col[byte + 1]) << 8;
    return uint8_t((word >> shift) & 7u);
}

// ---- tables ----

uint8_t navgrid::DirectionOfHeading(float h) {
    // Sectors are 60 degrees wide and centred on the directions, with heading 0 along +z and
    // positive angles turning towards +x: 0 gives 5 and 1.0 gives 4. Angles beyond pi are not
    // wrapped, and NaN fails each test and ends as 2.
    if (h > 2.6179938f) return 2;
    if (h > 1.5707964f) return 3;
    if (h > 0.5235988f) return 4;
    if (h > -0.5235988f) return 5;
    if (h > -1.5707964f) return 0;
    if (h > -2.6179938f) return 1;
    return 2;
}

// Direction 6, meaning any, gives a zero vector, so its heading term in Heuristic becomes the same
// constant wherever the cell lies.
void navgrid::DirectionVector(uint8_t d, float* x, float* z) {
    *x = d < 6 ? kDirX[d] : 0.0f;
    *z = d < 6 ? kDirZ[d] : 0.0f;
}

uint8_t navgrid::LocationKindOfCode(uint8_t code) { return kLocationKind[code & 7]; }
uint8_t navgrid::KindAfterEntry(uint8_t masked) { return kAfterEntry[masked & 7]; }
// Kinds beyond the table pass nowhere.
uint8_t navgrid::PassMask(uint8_t kind) { return kind < 8 ? kPassMask[kind] : 0; }

int32_t navgrid::TilesPerRow(int32_t n) {
    switch (n) {
        case 144: return 12;
        case 169: return 13;
        case 196: return 14;
        case 225: return 15;
        case 256: return 16;
        // The 0.1 keeps a root that rounds just below a whole number from losing one; 150 cells
        // give 12.35 and so 12.
        default: return n > 0 ? WholePartOr<int32_t>(std::sqrt(float(n)) + 0.1f, 0) : 0;
    }
}

// ---- obstacles and cached routes ----

bool ObstacleList::Add(const Obstacle& r) {
    // The own vehicle must be added first: record 0 is the point distances are measured from, and
    // the replacement scan starts at 1 so it is never evicted.
    if (count < kCapacity) {
        records[count++] = r;
        return true;
    }
    const Obstacle& own = records[0];
    auto far = [&](const Obstacle& o) {
        const float dx = o.x - own.x, dz = o.z - own.z;
        return dx * dx + dz * dz;
    };
    int farthest = 1;
    for (int i = 2; i < kCapacity; ++i)
        if (far(records[i]) > far(records[farthest])) farthest = i;
    // On a tie the held record stays. The records are not sorted, so readers cannot take record 1
    // for the nearest.
    if (far(r) >= far(records[farthest])) return false;
    records[farthest] = r;
    return true;
}

bool CachedRoute::Append(const GridLocation& p) {
    if (count >= kCapacity) return false;
    points[count++] = p;
    return true;
}

uint8_t RouteCache::Add(const CachedRoute& route) {
    if (count_ == kCapacity) {
        // The ring start and the oldest id advance together. Find relies on this, because it turns
        // an id into a ring offset by subtraction.
        first_ = (first_ + 1) % kCapacity;
        --count_;
        oldestId_ = oldestId_ >= 127 ? 0 : uint8_t(oldestId_ + 1);
    }
    // nextId_ holds the id last handed out, not the coming one. Its initial 255 makes the first
    // route 0, and 127 is followed by 0 again.
    const uint32_t id = uint32_t(nextId_) + 1;
    nextId_ = id > 127 ? 0 : uint8_t(id);
    CachedRoute& slot = routes_[(first_ + count_) % kCapacity];
    slot = route;
    // Readers index points by count, so a copied count outside the array is clamped here.
    if (slot.count > CachedRoute::kCapacity) slot.count = CachedRoute::kCapacity;
    if (slot.count < 0) slot.count = 0;
    slot.id = nextId_;
    ++count_;
    return nextId_;
}

const CachedRoute* RouteCache::Find(uint8_t id) const {
    // Distance from the oldest id, modulo 128: with oldest 120, id 3 gives 11. An evicted id such
    // as 119 gives 127, which At rejects as past the count. Pass only ids from 0 to 127, as the
    // mask folds larger values into that range.
    const int32_t n = (int32_t(id) - int32_t(oldestId_)) & 127;
    return At(n);
}

// The pointer leads into the ring itself, so its contents change once that slot is evicted and
// reused.
const CachedRoute* RouteCache::At(int32_t i) const {
    if (i < 0 || i >= count_) return nullptr;
    return &routes_[(first_ + i) % kCapacity];
}

const GridLocation* RouteCache::PointAt(const CachedRoute* route, int32_t i) const {
    if (route == nullptr || i < 0 || i >= route->count) return nullptr;
    return &route->points[i];
}

// Id numbering restarts at 0 as well, so ids kept from before the clear must be dropped or they
// will match new routes.
void RouteCache::Clear() { *this = RouteCache{}; }

// ---- the grid ----

void NavGrid::Init(GebrProvider* store, int32_t mode, int32_t cellCount) {
    // The route cache pointer and the list of refused sections are left as they were.
    store_ = store;
    for (NavGridTileSlot& s : slots_) s = NavGridTileSlot{};
    mode_ = mode;
    obstacles_ = nullptr;
    tilesPerRow_ = navgrid::TilesPerRow(cellCount);
}

void NavGrid::SetStore(GebrProvider* store, int32_t cellCount) {
    // The slots still point into the former store's tiles until Refresh runs. A cell count of zero
    // or less keeps the earlier row width.
    store_ = store;
    if (cellCount > 0) tilesPerRow_ = navgrid::TilesPerRow(cellCount);
}

bool NavGrid::Refresh() {
    bool any = false;
    const uint8_t* const* sections = store_ ? store_->Sections() : nullptr;
    const uint32_t* sizes = store_ ? store_->SectionSizes() : nullptr;
    for (int i = 0; i < kSlots; ++i) {
        NavGridTileSlot& slot = slots_[i];
        // Each slot is emptied first, so an unloaded or refused section leaves no stale tile
        // behind. The null tile pointer is what marks it empty for the lookups.
        slot = NavGridTileSlot{-999999.9f, -999999.9f, -1, nullptr};
        const uint8_t* tile = sections ? sections[i] : nullptr;
        if (tile == nullptr) continue;
        // The size is tested before the header is read; a longer section is accepted.
        const bool whole = sizes[i] >= NavGridTileLayout::kSize;
        const float minX = whole ? LoadF32(tile + NavGridTileLayout::kMinXOffset) : 0.0f;
        const float minZ = whole ? LoadF32(tile + NavGridTileLayout::kMinZOffset) : 0.0f;
        // Minima far outside any city would make the cell arithmetic lose its 2.4-unit steps.
        if (!whole || !std::isfinite(minX) || !std::isfinite(minZ) || std::fabs(minX) > 1.0e6f ||
            std::fabs(minZ) > 1.0e6f) {
            // Remembers the section by address, so repeated refreshes do not log it again until a
            // different section is refused in this slot.
            if (refused_[i] != tile) {
                platform::DebugPrintf("GEBR chunk of %s: section of %u bytes in slot %d is not a usable tile\n",
                                      store_->SectionSource(i), unsigned(sizes[i]), i);
                refused_[i] = tile;
            }
            continue;
        }
        slot.minX = minX;
        slot.minZ = minZ;
        slot.tileId = int32_t(LoadU32(tile + NavGridTileLayout::kIdOffset));
        slot.tile = tile;
        any = true;
    }
    return any;
}

bool NavGrid::SlotContains(int i, float x, float z) const {
    const NavGridTileSlot& s = slots_[i];
    if (s.tile == nullptr) return false;
    // Written as a negated range so that NaN is rejected too. The upper edge is excluded, so a
    // point on a shared border belongs to one tile.
    if (!(x >= s.minX && x < s.minX + navgrid::kTileSize)) return false;
    const int32_t column = WholePartOr<int32_t>(std::floor((x - s.minX) * navgrid::kInvCell), 0);
    // Odd columns are shifted by half a cell, which makes the z edge jagged: with minima at 0, x =
    // 3.0 lies in column 1, which covers z from 1.2 up to 481.2.
    const float z1 = s.minZ + (Parity(column) ? 1.2f : 0.0f);
    return z >= z1 && z < z1 + navgrid::kTileSize;
}

GridLocation NavGrid::Locate(float x, float z, uint8_t kind, float heading, uint8_t* hint, int8_t turn) const {
    GridLocation l;
    l.direction = navgrid::DirectionOfHeading(heading);
    l.turn = turn;
    l.routeId = 255;
    int found = -1;
    // The caller's last slot is tried first. A hint of kSlots or more simply means none, and it is
    // rewritten only when the full scan finds the point.
    if (*hint < kSlots && SlotContains(*hint, x, z)) found = *hint;
    for (int i = kSlots - 1; i >= 0 && found < 0; --i) {
        if (SlotContains(i, x, z)) {
            found = i;
            *hint = uint8_t(i);
        }
    }
    if (found < 0) {
        // Off the grid the raw point is kept, and the tile id of -1 makes CellCost block it.
        l.x = x;
        l.z = z;
        l.column = l.row = 0;
        l.tileId = -1;
        l.kind = kind;
        return l;
    }
    const NavGridTileSlot& s = slots_[found];
    int32_t column = WholePartOr<int32_t>(std::floor((x - s.minX) * navgrid::kInvCell), 0);
    // Undoes the half-cell shift of odd columns. With minima at 0, the point (3.0, 1.5) falls in
    // column 1, row 0, whose centre is (3.6, 2.4).
    int32_t row = WholePartOr<int32_t>(std::floor((z - s.minZ) * navgrid::kInvCell - 0.5f * float(Parity(column))), 0);
    // Rounding at the far edges stays inside the tile.
    column = column < 0 ? 0 : (column > 199 ? 199 : column);
    row = row < 0 ? 0 : (row > 199 ? 199 : row);
    l.column = column;
    l.row = row;
    l.x = s.minX + (float(column) + 0.5f) * navgrid::kCell;
    l.z = s.minZ + (float(row) + 0.5f + 0.5f * float(Parity(column))) * navgrid::kCell;
    l.tileId = s.tileId;
    const uint8_t cellKind = navgrid::LocationKindOfCode(NavGridCellCode(s.tile, column, row));
    // Keeps the classes that traveller and cell share. If there are none, the cell's own kind
    // wins: kind 1 located on code 4 becomes 4.
    uint8_t k = uint8_t(kind & cellKind);
    if (k == 0) k = cellKind;
    if (k == 5) k = 4;
    l.kind = k;
    return l;
}

const uint8_t* NavGrid::TileById(int32_t id) const {
    for (const NavGridTileSlot& s : slots_)
        if (s.tile != nullptr && s.tileId == id) return s.tile;
    return nullptr;
}

float NavGrid::ObstacleFactor(const GridLocation& l, uint8_t kind, float g) const {
    float c = 1.0f;
    if (obstacles_ == nullptr || obstacles_->count <= 0) return c;
    const int32_t n = obstacles_->count < ObstacleList::kCapacity ? obstacles_->count : ObstacleList::kCapacity;
    const Obstacle& own = obstacles_->records[0];
    const float s = own.speed;
    // A stopped driver still looks ahead: 1/s is taken no larger than 1000.
    const float absS = FabsF(s) < 0.001f ? 0.001f : FabsF(s);
    // Estimated time until the search reaches this cell: path cost so far over speed, plus half a
    // second when driving forward. At speed 10 with g = 20 it is 2.5, and the others are moved
    // ahead by that much.
    const float t = (1.0f / absS) * (0.5f * s + g);
    for (int32_t i = 1; i < n; ++i) {
        const Obstacle& o = obstacles_->records[i];
        // Classes 1 and 4 ignore each other, since 1 ^ 4 is 5; the pair 2 and 7 also gives 5.
        if ((o.vehicleClass ^ kind) == 5) continue;
        const float px = o.x + o.velocityX * t, pz = o.z + o.velocityZ * t;
        const float dx = l.x - px, dz = l.z - pz;
        const float w = o.velocityX * o.velocityX + o.velocityZ * o.velocityZ;
        float ax = 0.0f, az = 0.0f;
        // A standing vehicle has no direction to project on; skipping it avoids a division by zero
        // and leaves the along part at 0.
        if (w != 0.0f) {
            const float k = (dx * o.velocityX + dz * o.velocityZ) / w;
            ax = o.velocityX * k;
            az = o.velocityZ * k;
        }
        const float along2 = ax * ax + az * az;
        const float lateral2 = dx * dx + dz * dz - along2;
        const float fl = (own.halfLength + o.halfLength) * 0.5f;
        const float iw = (own.halfWidth + o.halfWidth) * 0.6f;
        const float F = fl * fl, I = iw * iw;
        if (F > lateral2 && along2 < I) return navgrid::kBlocked;
        // The doubling stacks per vehicle, so two near ones give 4. With at most eleven others it
        // stays at or below 2048, far under kBlocked.
        if (1.2247449f * F > lateral2 && along2 < 1.2247449f * I) c *= 2.0f;
    }
    return c;
}

float NavGrid::CellCost(GridLocation* l, uint8_t kind, float g) const {
    const float c = ObstacleFactor(*l, kind, g);
    if (c >= navgrid::kBlocked) return navgrid::kBlocked;
    if (l->tileId == -1) return navgrid::kBlocked;
    const uint8_t* tile = TileById(l->tileId);
    if (tile == nullptr) {
        // A cell whose tile is not loaded counts as drivable, so a route can run past the streamed
        // area; the traveller continues as kind 1.
        l->kind = 1;
        return navgrid::kCell * c;
    }
    if (l->column < 0 || l->column > 199 || l->row < 0 || l->row > 199) return navgrid::kBlocked;
    const uint8_t masked = uint8_t(NavGridCellCode(tile, l->column, l->row) & navgrid::PassMask(kind));
    if (masked == 0) return navgrid::kBlocked;
    // The kind carries over to the next move. Kind 7 entering code 4 becomes 4 and cannot then
    // step onto code 1, but passing over a code 2 cell makes it kind 2, which can.
    l->kind = navgrid::KindAfterEntry(masked);
    return navgrid::kCell * c;
}

bool NavGrid::Expand(AStarSearch<NavGrid>& search, const SearchNode<GridLocation>& node) const {
    const GridLocation& L = node.location;
    const float g = node.g;
    const int32_t parity = Parity(L.column);
    GridLocation cand[5];
    float cost[5];
    bool blockedAny = false;
    for (int j = 0; j < 5; ++j) {
        // Adding 4 modulo 6 starts two sectors to the left of straight on, so j = 2 is straight
        // and the reverse direction is never tried. From direction 5 the order is 3, 4, 5, 0, 1.
        const uint8_t d = uint8_t((uint32_t(L.direction) + 4u + uint32_t(j)) % 6u);
        const int8_t* step = parity ? kStepOdd[d] : kStepEven[d];
        const int32_t dc = step[0], dr = step[1];
        GridLocation& c = cand[j];
        c.x = L.x + float(dc) * navgrid::kCell;
        c.z = dc == 0 ? L.z + float(dr) * navgrid::kCell
                      : L.z + (float(dr) + 0.5f - float(parity)) * navgrid::kCell;
        c.column = L.column + dc;
        c.row = L.row + dr;
        c.tileId = L.tileId;
        if (c.tileId != -1) {
            int32_t tc = 0, tr = 0;
            // Steps off the edge wrap into the neighbouring tile; one correction is enough because
            // a move changes each index by at most one, and 200 being even keeps the column
            // parity. Ids grow by one along +x and fall by a row along +z: with 12 per row,
            // leaving tile 30 at row 200 enters tile 18.
            if (c.column < 0) { c.column += 200; tc = -1; }
            else if (c.column > 199) { c.column -= 200; tc = 1; }
            if (c.row < 0) { c.row += 200; tr = -1; }
            else if (c.row > 199) { c.row -= 200; tr = 1; }
            // Wrapping arithmetic: ids come from the data.
            c.tileId = int32_t(uint32_t(L.tileId) + uint32_t(tc) - uint32_t(tr * tilesPerRow_));
        }
        // Placeholder that matches any kind until CellCost writes the real one.
        c.kind = 7;
        c.direction = d;
        c.turn = int8_t(j - 2);
        c.routeId = 255;
        cost[j] = CellCost(&c, L.kind, g);
        if (dc != 0 && cost[j] <= navgrid::kBlockedAbove) cost[j] *= kColumnChange;
    }
    bool blocked[5];
    // Taken before the costs are doubled, so the next loop works from the original results.
    for (int j = 0; j < 5; ++j) blocked[j] = cost[j] > navgrid::kBlockedAbove;
    for (int j = 0; j < 5; ++j) {
        if (!blocked[j]) continue;
        blockedAny = true;
        if (j > 0) cost[j - 1] *= 2.0f;
        if (j < 4) cost[j + 1] *= 2.0f;
    }
    // One blocked cell among the five triples the cost of the remaining moves. An open cell
    // between two blocked ones pays 2 x 2 x 3, or 12 times, which keeps routes off walls.
    const float side = blockedAny ? 3.0f : 1.0f;
    // The outermost moves, j = 0 and 4, are priced only for their effect on neighbours and are not
    // offered. After a turn of -1 another -1 is barred until a different move comes between, and
    // likewise for +1.
    const int jmin = L.turn == -1 ? 2 : 1;
    const int jmax = L.turn == 1 ? 2 : 3;
    for (int j = jmin; j <= jmax; ++j) {
        if (cost[j] > navgrid::kBlockedAbove) continue;
        const float w = j == 2 ? 1.0f : kTurnWeight;
        // A refusal by the search ends the expansion and is passed on as false.
        if (!search.AddSuccessor(cand[j], w * cost[j] * side + g)) return false;
    }
    if (routeCache_ != nullptr) {
        for (int32_t i = 0; i < routeCache_->Count(); ++i) {
            const CachedRoute* r = routeCache_->At(i);
            // A route with a single point has no other end to link to.
            if (r->count <= 1) continue;
            const GridLocation& first = r->points[0];
            // Equal also compares direction and kind, so the link opens only when the cell is
            // reached on the recorded heading, unless one side holds a wildcard.
            if (!Equal(first, L)) continue;
            if (!search.AddSuccessor(r->points[r->count - 1], float(r->count - 1) * kRouteLinkStep)) return false;
        }
    }
    return true;
}

float NavGrid::Heuristic(const GridLocation& a, const GridLocation& goal) const {
    const float dx = a.x - goal.x, dz = a.z - goal.z;
    const float v = dx * dx + dz * dz;
    float ux = 0.0f, uz = 0.0f;
    // When both points coincide the vector stays zero, avoiding a division by zero.
    if (v > 0.0f) {
        const float len = SqrtF(v);
        ux = dx / len;
        uz = dz / len;
    }
    float ax, az, gx, gz;
    navgrid::DirectionVector(a.direction, &ax, &az);
    navgrid::DirectionVector(goal.direction, &gx, &gz);
    const float A = (1.0f - (ux * ax + uz * az)) * kHeadingWeight;
    const float G = (1.0f - (ux * gx + uz * gz)) * kHeadingWeight;
    // Mode 0 uses the squared distance as it stands, mode 1 approximates the distance, and other
    // modes return 0, leaving the search to path cost alone.
    if (mode_ == 0) return v + A + G;
    if (mode_ != 1) return 0.0f;
    float d;
    // Square root by straight segments that meet it at their ends: 50 gives 7.07, 100 gives 10,
    // 400 gives 20. Past 1600 the last line climbs above the root, so 6400 gives about 110 rather
    // than 80.
    if (v < 50.0f) d = 0.14142136f * v;
    else if (v < 100.0f) d = 0.058578644f * v + 4.1421356f;
    else if (v < 200.0f) d = 0.041421354f * v + 5.8578644f;
    else if (v < 400.0f) d = 0.029289322f * v + 8.284271f;
    else if (v < 800.0f) d = 0.020710677f * v + 11.715729f;
    else d = 0.014644661f * v + 16.568542f;
    return d + A + G;
}

bool NavGrid::Equal(const GridLocation& a, const GridLocation& b) const {
    if (a.tileId != b.tileId || a.column != b.column || a.row != b.row) return false;
    // Kind 7 and direction 6 are wildcards, so equality is not transitive: directions 1 and 2 both
    // equal 6 but not each other. Position, turn and route id are not compared.
    if (a.kind != b.kind && a.kind != 7 && b.kind != 7) return false;
    return a.direction == b.direction || a.direction == 6 || b.direction == 6;
}

void NavGrid::ClearLocation(GridLocation* l) {
    // Tile id, kind, direction and turn keep their old values, so a cleared location can still
    // name a tile.
    l->x = l->z = 0.0f;
    l->column = l->row = 0;
    l->routeId = 255;
}
