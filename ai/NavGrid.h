#pragma once
// The navigation grid AI drivers and target planners search on: each loaded city cell (480 x 480
// units) carries a "GEBR" tile of 200 x 200 hexagonally offset cells of 2.4 units with a 3-bit code
// saying which travellers may drive there. NavGrid answers location, cost and expansion queries for
// the A* search (ai/AStarSearch.h); ObstacleList makes cells near other vehicles expensive;
// RouteCache keeps the routes a target took through cells the grid forbids, so pursuers can follow.
#include <cstdint>

class GebrProvider;

// Stored "GEBR" tile: id, cell minima, then 200 columns of 75 bytes, 3 bits per row.
struct NavGridTileLayout {
    static constexpr uint32_t kIdOffset = 0;
    static constexpr uint32_t kMinXOffset = 4;
    static constexpr uint32_t kMinZOffset = 8;
    static constexpr uint32_t kCodesOffset = 12;
    static constexpr uint32_t kColumns = 200;
    static constexpr uint32_t kRows = 200;
    static constexpr uint32_t kColumnBytes = 75;
    static constexpr uint32_t kSize = kCodesOffset + kColumns * kColumnBytes;  // 15,012
};
static_assert(NavGridTileLayout::kSize == 15012);

// The 3-bit code of (column, row) in a tile's code bytes (row r at bit 3r of its column).
uint8_t NavGridCellCode(const uint8_t* tile, int32_t column, int32_t row);

struct GridLocation {
    float x = 0.0f, z = 0.0f;  // cell centre, or the raw point outside every tile
    int32_t column = 0, row = 0;
    int32_t tileId = -1;       // -1: in no loaded tile
    uint8_t kind = 0;          // traveller class 1, 2, 4 or 7 (7 matches any)
    uint8_t direction = 6;     // heading sector 0-5, 6 = any
    int8_t turn = 0;           // turn (-2..2) of the move that reached the cell
    uint8_t routeId = 255;     // cached route this point belongs to, 255 = none
};

struct Obstacle {
    float x = 0.0f, z = 0.0f;
    float velocityX = 0.0f, velocityZ = 0.0f;
    float speed = 0.0f;
    uint8_t vehicleClass = 0;
    float halfLength = 0.0f, halfWidth = 0.0f;
};

// Record 0 is the driver's own vehicle, the others the nearest vehicles around it.
struct ObstacleList {
    static constexpr int kCapacity = 12;
    Obstacle records[kCapacity];
    int32_t count = 0;
    // Keeps the own vehicle and the 11 nearest others (by planar distance to the own vehicle);
    // false when the list was already full and the new one was farther than all kept ones.
    bool Add(const Obstacle& record);
};

struct CachedRoute {
    static constexpr int kCapacity = 8;
    GridLocation points[kCapacity];
    int32_t count = 0;
    uint8_t id = 0;  // 0-127
    bool Append(const GridLocation& point);
};

class RouteCache {
public:
    static constexpr int kCapacity = 16;
    // Appends a copy; the oldest is dropped when 16 are held. Returns the new route's id.
    uint8_t Add(const CachedRoute& route);
    const CachedRoute* Find(uint8_t id) const;
    // The held route of the id for its recorder to extend, or null once evicted.
    CachedRoute* Edit(uint8_t id) { return const_cast<CachedRoute*>(Find(id)); }
    const GridLocation* PointAt(const CachedRoute* route, int32_t i) const;
    int32_t Count() const { return count_; }
    // The i-th held route from the oldest, null past the count.
    const CachedRoute* At(int32_t i) const;
    void Clear();

private:
    CachedRoute routes_[kCapacity];
    int32_t first_ = 0;  // ring position of the oldest
    int32_t count_ = 0;
    uint8_t oldestId_ = 0;
    uint8_t nextId_ = 255;
};

struct NavGridTileSlot {
    float minX = 999999.0f, minZ = 999999.0f;
    int32_t tileId = -1;
    const uint8_t* tile = nullptr;
};

// Direction sectors and the tables that combine codes with traveller kinds.
namespace navgrid {
inline constexpr float kCell = 2.4f;
inline constexpr float kInvCell = 0.41666666f;
inline constexpr float kTileSize = 480.0f;
inline constexpr float kBlocked = 999999.0f;
inline constexpr float kBlockedAbove = 999998.0f;
uint8_t DirectionOfHeading(float heading);
void DirectionVector(uint8_t direction, float* x, float* z);
uint8_t LocationKindOfCode(uint8_t code);
uint8_t KindAfterEntry(uint8_t maskedCode);
uint8_t PassMask(uint8_t kind);
int32_t TilesPerRow(int32_t cellCount);
}  // namespace navgrid

template <class Space>
class AStarSearch;
class NavGrid;
template <class Location>
struct SearchNode;

class NavGrid {
public:
    using Location = GridLocation;
    static constexpr int kSlots = 10;

    // Takes the tile store (may be null: every point then lies in no tile), empties the slots,
    // sets the heuristic mode, clears the obstacle list; tiles per row from the cell count.
    void Init(GebrProvider* store, int32_t mode, int32_t cellCount);
    void SetRouteCache(RouteCache* cache) { routeCache_ = cache; }
    // The tile store and the streamed cell count, when they come after Init (level services are
    // made after the driver manager).
    void SetStore(GebrProvider* store, int32_t cellCount);
    // Copies the store's tiles into the slots; a section shorter than a tile or with non-finite
    // minima stays out (logged once per section). True when at least one tile is present.
    bool Refresh();
    void SetObstacles(const ObstacleList* list) { obstacles_ = list; }
    const ObstacleList* Obstacles() const { return obstacles_; }
    int32_t Mode() const { return mode_; }
    int32_t TilesPerRowCount() const { return tilesPerRow_; }
    const NavGridTileSlot& Slot(int i) const { return slots_[i]; }

    GridLocation Locate(float x, float z, uint8_t kind, float heading, uint8_t* tileHint, int8_t turn) const;
    // May set location->kind (the kind after entering the cell).
    float CellCost(GridLocation* location, uint8_t kind, float g) const;
    bool Expand(AStarSearch<NavGrid>& search, const SearchNode<GridLocation>& node) const;
    float Heuristic(const GridLocation& a, const GridLocation& goal) const;
    bool Equal(const GridLocation& a, const GridLocation& b) const;
    static void ClearLocation(GridLocation* l);

private:
    const uint8_t* TileById(int32_t id) const;
    bool SlotContains(int slot, float x, float z) const;
    float ObstacleFactor(const GridLocation& l, uint8_t kind, float g) const;

    GebrProvider* store_ = nullptr;
    int32_t tilesPerRow_ = 0;
    NavGridTileSlot slots_[kSlots];
    const uint8_t* refused_[kSlots] = {};  // sections already reported as unusable
    int32_t mode_ = 0;
    const ObstacleList* obstacles_ = nullptr;
    RouteCache* routeCache_ = nullptr;
};
