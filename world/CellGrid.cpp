/*
 * Keeps a square grid of pointers to the loaded water cells and answers point queries from it. A
 * cell enters itself at the end of a successful load and takes itself out on unload; the queries
 * go through cells_ alone, and the activation list plays no part in them. The grid is sized on the
 * first SetCell, and until then the queries answer as for code 0. The blending queries start with
 * ClampForBlend: near the border they read one sub-cell, elsewhere they weigh the four codes from
 * Samples.
 */
#include "world/CellGrid.h"

#include <cmath>

#include "core/ChunkFile.h"
#include "core/WholeNumber.h"
#include "platform/Debug.h"
#include "world/ProviderFaces.h"
#include "world/StreamingRegionsService.h"
#include "world/WaterSystem.h"

VELKOR_REGISTER_OBJECT(WorldChunkHandler149, CreateOnHeap<WaterRegionCell>);
VELKOR_REGISTER_SERVICE(WorldCellGrid, CreateOnHeap<WorldCellGrid>);
VELKOR_REGISTER_PROVIDER_FACE(WorldCellGrid, WorldCellGrid);

namespace {
WorldCellGrid* CellGridService() { return ServiceTable::Get<WorldCellGrid>(ServiceId::WorldCellGrid); }
}  // namespace

uint32_t WaterRegionCell::Tag() const { return MakeTag("GWRD"); }

void WaterRegionCell::Load(ChunkFile& file, int index) {
    // Unloading first clears the old grid entry while minX_ and minZ_ still hold the old corner;
    // the reads below overwrite them.
    if (loaded_) Unload();
    const BlockView view = file.GetChunkView(index);
    uint8_t flags = 0;
    // The code array is needed only when a low flag bit is set. With none set, 9 bytes are enough:
    // flags 0x30 give every sub-cell code 3.
    if (!view.Read(0, &minX_) || !view.Read(4, &minZ_) || !view.Read(8, &flags) ||
        ((flags & 0x0F) != 0 && view.Size() < kChunkSize)) {
        platform::DebugPrintf("GWRD chunk of %s: chunk shorter than its codes, skipped\n", file.Name());
        return;
    }
    view_ = view;
    section_ = view.Data();
    flags_ = flags;
    loaded_ = 1;
    if (WorldCellGrid* grid = CellGridService()) grid->SetCell(this, minX_, minZ_);
}

void WaterRegionCell::Unload() {
    if (loaded_) {
        if (WorldCellGrid* grid = CellGridService()) grid->ClearCell(this, minX_, minZ_);
    }
    loaded_ = 0;
    section_ = nullptr;
    view_ = BlockView();
    flags_ = 0;
}

bool WaterRegionCell::CodeAt(int sx, int sz, int* code) const {
    if (!loaded_ || sx < 0 || sz < 0 || sx >= 64 || sz >= 64) return false;
    const int quadrant = (sx >= 32 ? 1 : 0) + (sz >= 32 ? 2 : 0);
    if (flags_ & (1 << quadrant)) {
        // The codes form one 64 x 64 array for the whole cell, two to a byte, the even index in
        // the low half. Sub-cell (33, 5) lies in quadrant 1: i = 33 x 64 + 5 = 2117, so its code
        // is the high half of byte 9 + 1058 = 1067.
        const int i = sx * 64 + sz;
        const uint8_t pair = section_[kCodesOffset + i / 2];
        *code = (i & 1) ? pair >> 4 : pair & 0x0F;
    } else {
        *code = flags_ >> 4;
    }
    return true;
}

bool WorldCellGrid::AddEntry(ChunkHandler* handler, uint32_t key) {
    return handler != nullptr && list_.Add(handler, key);
}

bool WorldCellGrid::RemoveEntry(ChunkHandler* handler) { return list_.Remove(handler); }

void WorldCellGrid::Allocate(int32_t count) {
    if (!cells_.empty() || count <= 0) return;
    // The side is rounded down, so entries past side x side stay unused: a count of 17 gives side
    // 4 and half extent 960.
    side_ = WholePartOr<int32_t>(std::floor(std::sqrt(double(count))), 0);
    halfExtent_ = float(side_) * 240.0f;
    cells_.assign(size_t(count), nullptr);
}

int WorldCellGrid::CellIndex(float x, float z) const {
    // The point is taken as a cell's minimum corner, so adding 0.5 rounds to the nearest grid line
    // and a slightly low value does not slip into the previous cell. With half extent 960, x =
    // 479.9 gives floor(2.9998 + 0.5) = 3.
    const double ix = std::floor((double(x) + halfExtent_) / kCellSize + 0.5);
    const double iz = std::floor((double(z) + halfExtent_) / kCellSize + 0.5);
    if (!(ix >= 0 && iz >= 0 && ix < side_ && iz < side_)) return -1;
    const int index = WholePartOr<int>(ix, 0) * side_ + WholePartOr<int>(iz, 0);
    return index < int(cells_.size()) ? index : -1;
}

bool WorldCellGrid::SetCell(WaterRegionCell* handler, float x, float z) {
    if (cells_.empty()) {
        auto* streaming = ServiceTable::Get<StreamingRegionsService>(ServiceId::StreamingRegionsService);
        // A count of 0 leaves the grid empty, so this cell is refused and the next SetCell tries
        // again.
        Allocate(streaming ? streaming->CellCount() : 0);
    }
    const int index = CellIndex(x, z);
    if (index < 0) {
        platform::DebugOutput("WorldCellGrid: water cell outside the grid, refused\n");
        return false;
    }
    cells_[size_t(index)] = handler;
    return true;
}

void WorldCellGrid::ClearCell(WaterRegionCell* handler, float x, float z) {
    const int index = cells_.empty() ? -1 : CellIndex(x, z);
    // Only its own entry: a newer chunk of the same cell stays.
    if (index >= 0 && cells_[size_t(index)] == handler) cells_[size_t(index)] = nullptr;
}

WaterRegionCell* WorldCellGrid::CellAt(int ix, int iz) const {
    if (ix < 0 || iz < 0 || ix >= side_ || iz >= side_) return nullptr;
    const size_t index = size_t(ix) * size_t(side_) + size_t(iz);
    return index < cells_.size() ? cells_[index] : nullptr;
}

int WorldCellGrid::GlobalCode(int gx, int gz) const {
    // A small negative index needs no test of its own: -1 / 64 is 0, but -1 % 64 is -1, which
    // CodeAt turns down, so the answer is 0.
    const WaterRegionCell* cell = CellAt(gx / kSubCells, gz / kSubCells);
    int code = 0;
    if (cell == nullptr || !cell->CodeAt(gx % kSubCells, gz % kSubCells, &code)) return 0;
    return code;
}

void WorldCellGrid::SubCellOf(float x, float z, int* gx, int* gz) const {
    auto axis = [this](float v) {
        // A point 1000 units from the low edge is in cell 2 with 40 left over; 40 x 64 / 480 =
        // 5.33, so the result is 2 x 64 + 5 = 133.
        const float u = v + halfExtent_;
        const int cell = WholePartOr<int>(std::floor(u / kCellSize), 0);
        int sub = WholePartOr<int>(std::floor(std::fmod(u, kCellSize) * kSubCells / kCellSize), 0);
        sub = sub < 0 ? 0 : sub >= kSubCells ? kSubCells - 1 : sub;
        return cell * kSubCells + sub;
    };
    *gx = axis(x);
    *gz = axis(z);
}

bool WorldCellGrid::HasWater(float x, float z) const {
    if (cells_.empty()) return false;
    auto clamp = [this](float v) {
        if (!(v >= -halfExtent_)) return -halfExtent_;
        // The upper edge itself would fall into cell side_, which does not exist, and read as dry.
        if (v >= halfExtent_) return halfExtent_ - 0.01f;
        return v;
    };
    int gx, gz;
    SubCellOf(clamp(x), clamp(z), &gx, &gz);
    return GlobalCode(gx, gz) != 0;
}

bool WorldCellGrid::ClampForBlend(float* x, float* z) const {
    bool blend = true;
    for (float* v : {x, z}) {
        // A point less than one sub-cell from the border moves right onto it, and NaN goes to the
        // low edge. The upper band keeps i + 1 in Samples inside the grid.
        if (!(*v >= 7.5f - halfExtent_)) {
            *v = -halfExtent_;
            blend = false;
        } else if (*v >= halfExtent_ - 7.5f) {
            *v = halfExtent_ - 0.01f;
            blend = false;
        }
    }
    return blend;
}

void WorldCellGrid::Samples(float x, float z, int codes[4], float weights[4]) const {
    const float gx = (x + halfExtent_) * kSubCells / kCellSize;
    const float gz = (z + halfExtent_) * kSubCells / kCellSize;
    const int i = WholePartOr<int>(std::floor(gx), 0), j = WholePartOr<int>(std::floor(gz), 0);
    // A code counts in full at its sub-cell's low corner and fades towards the next one. Fractions
    // fx = 0.25 and fz = 0.5 give weights 0.375, 0.375, 0.125 and 0.125, which sum to 1.
    const float fx = gx - float(i), fz = gz - float(j);
    const float wx[2] = {1.0f - fx, fx}, wz[2] = {1.0f - fz, fz};
    for (int a = 0; a < 2; ++a) {
        for (int b = 0; b < 2; ++b) {
            codes[a * 2 + b] = GlobalCode(i + a, j + b);
            weights[a * 2 + b] = wx[a] * wz[b];
        }
    }
}

float WorldCellGrid::WaterAmount(float x, float z) const {
    if (cells_.empty()) return 0.0f;
    if (!ClampForBlend(&x, &z)) {
        int gx, gz;
        SubCellOf(x, z, &gx, &gz);
        return float(GlobalCode(gx, gz));
    }
    int codes[4];
    float weights[4];
    Samples(x, z, codes, weights);
    float sum = 0.0f;
    for (int a = 0; a < 2; ++a) sum += weights[a * 2] * float(codes[a * 2]) + weights[a * 2 + 1] * float(codes[a * 2 + 1]);
    return sum;
}

void WorldCellGrid::WaterColour(Vec4* out, float x, float z) const {
    const auto* water = ServiceTable::Get<WaterSystem>(ServiceId::WaterSystem);
    *out = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    auto colourOf = [water](int code) {
        Vec4 c(0.0f, 0.0f, 0.0f, 0.0f);
        if (water != nullptr) water->ColourForCode(code, &c);
        return c;
    };
    if (cells_.empty()) {
        *out = colourOf(0);
        return;
    }
    if (!ClampForBlend(&x, &z)) {
        int gx, gz;
        SubCellOf(x, z, &gx, &gz);
        *out = colourOf(GlobalCode(gx, gz));
        return;
    }
    int codes[4];
    float weights[4];
    Samples(x, z, codes, weights);
    for (int k = 0; k < 4; ++k) {
        // Colours are blended, not codes: halfway between codes 2 and 4 gives the mean of their
        // two colours, not the colour of code 3.
        const Vec4 c = colourOf(codes[k]);
        *out = Vec4(out->x + weights[k] * c.x, out->y + weights[k] * c.y, out->z + weights[k] * c.z,
                    out->w + weights[k] * c.w);
    }
}
