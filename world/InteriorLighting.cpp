/*
 * Lights an instance inside an interior from stored probe grids. One section of rooms and box
 * volumes tells where a point lies, and the probe chunk holds sample grids matched to those
 * volumes by room and index; the two may be set in either order, but both are needed for light.
 * LightInstance takes the two nearest volumes, blends their grids into four coefficient vectors
 * and reduces these to ambient, colour and direction. The result goes into a cache keyed by
 * position. At night the light of NightLightingSource is mixed in afterwards, on cache hits and
 * misses alike.
 */
#include "world/InteriorLighting.h"

#include <cmath>
#include <cstring>

#include "core/ChunkFile.h"
#include "core/Factory.h"
#include "core/Matrix.h"
#include "core/WholeNumber.h"
#include "platform/Debug.h"
#include "render/DisplayDevice.h"
#include "world/LevelSetupQueries.h"
#include "world/MoodSettings.h"
#include "world/NightLightingSource.h"
#include "world/ProviderFaces.h"
#include "world/StreamScheduler.h"

VELKOR_REGISTER_SERVICE(InteriorLighting, CreateOnHeap<InteriorLighting>);
VELKOR_REGISTER_PROVIDER_FACE(InteriorLighting, InteriorLighting);

InteriorLightSettings g_interiorLightSettings;

namespace {
constexpr uint32_t kInteriorLightingVolumeSize = 64;
constexpr uint32_t kRoomRecordSize = 24;
const char kBusted[] = "arrrgh! busted lighting data\n";

// a and b act as cosine and sine of a turn about the y axis. Each pair has a length of about 1, so
// turning a direction keeps its length.
struct Turn {
    int32_t type;
    float a, b;
};
constexpr Turn kTurnTable[] = {
    {11, -0.707107f, 0.707107f}, {12, 0.995396f, -0.095846f},  {14, 0.857167f, -0.515038f},
    {15, 0.0f, 1.0f},            {20, -0.67816f, 0.734915f},   {10, 1.0f, 0.0f},
    {17, 0.866025f, -0.5f},      {19, 1.0f, 0.0f},             {13, -0.996637f, -0.081939f},
    {16, 0.707107f, -0.707107f}, {18, 0.0f, 1.0f},             {31, 0.45399f, 0.891007f},
    {25, -0.882948f, 0.469472f}, {22, 0.999048f, 0.043619f},   {32, 0.342015f, -0.939695f},
    {29, 0.088536f, -0.996073f}, {27, -0.54464f, -0.83867f},   {24, 0.544639f, -0.838671f},
    {23, -0.898794f, 0.438371f}, {21, -0.970296f, -0.241922f}, {1, -0.669131f, 0.743145f},
    {2, 0.97437f, 0.224951f},    {3, 0.927184f, 0.374607f},    {4, 0.945519f, -0.325568f},
    {7, -0.469472f, -0.882948f}, {8, 1.0f, 0.0f},              {5, 1.0f, 0.0f},
    {6, 1.0f, 0.0f},
};

float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

Vec4 Cross(const Vec4& a, const Vec4& b) {
    return Vec4(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f);
}

// Scales colour so that none of r, g, b exceeds 0.6.
Vec4 LimitChannels(const Vec4& c) {
    // The floor of 0.6 gives darker colours a factor of 1, which leaves them as they are. (1.2,
    // 0.6, 0.3) has a peak of 1.2, so it is halved to (0.6, 0.3, 0.15).
    const float peak = std::fmax(0.6f, std::fmax(c.x, std::fmax(c.y, c.z)));
    return c.Scale(0.6f / peak);
}

// w is the probes' share: 1 gives the probe value alone, 0 the night value alone.
Vec4 Mix(const Vec4& probe, const Vec4& night, float w) {
    const float k = 1.0f - w;
    return Vec4(w * probe.x + k * night.x, w * probe.y + k * night.y, w * probe.z + k * night.z,
                w * probe.w + k * night.w);
}

// At night an instance the probes reach only in part (0 < w < 1) takes the rest of its light
// from the night lights at its position. Applied on every answer, never cached: the night
// lights near an instance change while its cache entry stands.
void BlendNightLighting(const Vec4& position, float w, InteriorLight* light) {
    // Negating the whole test also leaves the light alone when w is NaN.
    if (!(w > 0.0f && w < 1.0f)) return;
    NightLighting night;
    NightLightingSource::Installed().QueryLighting(position, &night);
    light->ambient = Mix(light->ambient, night.ambient, w);
    light->colour = Mix(light->colour, night.colour, w);
    const Vec4 d = Mix(light->direction, night.direction, w);
    // Opposite directions can cancel: straight up then, as for probes without a direction.
    if (std::sqrt(d.LengthSquaredXyz()) <= 0.00001f)
        light->direction = Vec4(0.0f, 1.0f, 0.0f, 0.0f);
    else
        light->direction.NormaliseXyz(d);
}
}  // namespace

void IshmChunkHandler::Load(ChunkFile& file, int index) { owner_->LoadProbes(file, index); }
void IshmChunkHandler::Unload() { owner_->Unload(); }
uint32_t IshmChunkHandler::Tag() const { return MakeTag("ISHM"); }

InteriorLighting::InteriorLighting() { ResetCache(); }
InteriorLighting::~InteriorLighting() = default;

void InteriorLighting::ResetCache() {
    for (CacheEntry& e : cache_) {
        e.key = 0;
        // A high count makes an empty entry look old, so LightInstance may fill it on the first
        // miss as long as refreshAge stays below 1000.
        e.asks = 1000;
    }
    used_ = hits_ = misses_ = 0;
    hitRatio_ = 0.0f;
}

void InteriorLighting::GetOrigin(Vec4* origin, float* radius) const {
    *origin = origin_;
    *radius = radius_;
}

void InteriorLighting::SetOrigin(const Vec4& origin, float radius) {
    origin_ = origin;
    radius_ = radius;
}

void InteriorLighting::TurnFor(int32_t type, float* a, float* b) {
    *a = 1.0f;
    *b = 0.0f;
    // A type that is not in the table keeps the pair (1, 0) set above.
    for (const Turn& t : kTurnTable) {
        if (t.type == type) {
            *a = t.a;
            *b = t.b;
            return;
        }
    }
}

void InteriorLighting::SetInteriorData(BlockView section) {
    interior_ = section;
    interiorRooms_ = 0;
    roomAt_ = volumeAt_ = 0;
    if (section.Data() == nullptr) return;
    int32_t rooms = 0;
    if (!section.Read(20, &rooms) || !section.Read(24, &roomAt_) || !section.Read(48, &volumeAt_)) {
        // With the view dropped, LightInstance returns false and RoomMask answers 1.
        interior_ = BlockView();
        return;
    }
    // Rooms whose records lie outside the section are not rooms.
    const uint64_t fit = roomAt_ <= section.Size() ? (section.Size() - roomAt_) / kRoomRecordSize : 0;
    // The stored count is cut to the records that fit: 120 bytes after roomAt_ hold five records
    // of 24 bytes. A negative count gives no rooms.
    interiorRooms_ = rooms < 0 ? 0 : int32_t(std::min<uint64_t>(uint64_t(rooms), fit));
}

bool InteriorLighting::Refuse(const ChunkFile& file, const char* why) {
    platform::ConsolePrintf("%s", kBusted);
    platform::DebugPrintf("ISHM chunk of %s: %s\n", file.Name(), why);
    rooms_.clear();
    roomRecords_.clear();
    // The emptied view is also the failure signal: LoadProbes tests probes_.Data() before it goes
    // on.
    probes_ = BlockView();
    return false;
}

void InteriorLighting::LoadProbes(ChunkFile& file, int index) {
    // Cached answers were computed from the previous probes.
    ResetCache();
    rooms_.clear();
    roomRecords_.clear();
    probes_ = file.GetChunkView(index);
    if (file.GetChunkVersion(index) != 0) {
        probes_ = BlockView();
        return;
    }
    int32_t type = 0;
    if (auto* scheduler = ServiceTable::Get<StreamScheduler>(ServiceId::StreamScheduler)) {
        // The first interior still loading supplies origin, radius and type. When none is loading,
        // origin and radius stay as they were and type 0 gets the default turn.
        for (int k = 0; k < scheduler->InteriorCount(); ++k) {
            if (scheduler->InteriorRequest(k).state != StreamRequest::kLoading) continue;
            const InteriorRecord& r = scheduler->InteriorRecordAt(k);
            SetOrigin(Vec4(r.centreX, 0.0f, r.centreZ, 1.0f), r.radius);
            type = scheduler->InteriorType(k);
            break;
        }
    }
    float a, b;
    TurnFor(type, &a, &b);
    // These rows give the new x and z of a probe direction. For type 15, with the pair (0, 1), the
    // direction (1, 0, 0) becomes (0, 0, -1); the default pair (1, 0) reverses both x and z.
    heading_[0] = Vec4(-a, 0.0f, b, 0.0f);
    heading_[1] = Vec4(-b, 0.0f, -a, 0.0f);

    // A reference, not a copy, so after Refuse has emptied probes_ the reads through v see the
    // empty view too.
    const BlockView& v = probes_;
    uint32_t first = 0;
    uint64_t at = 0;
    bool roomBlock = true;
    if (v.Read(0, &first) && first == MakeTag("PROB")) {
        at = 16;
    } else if (first == 9) {
        // Without a tag the 9 is already the first header field: at stays 0, it is read again as
        // vectorsPerSample_, and no room block is looked for.
        roomBlock = false;
    } else {
        Refuse(file, "no probe block");
    }
    uint32_t rooms = 0;
    // SampleProbeGrid reads four vectors of four floats from a sample, hence the two minimums. The
    // header is followed by 4 bytes per room that are stepped over unread: with at = 16 and 3
    // rooms, the first room header is at 40.
    if (probes_.Data() != nullptr &&
        !(v.Read(at, &vectorsPerSample_) && v.Read(at + 4, &floatsPerVector_) && v.Read(at + 8, &rooms) &&
          vectorsPerSample_ >= 4 && floatsPerVector_ >= 4 && v.Contains(at + 12, uint64_t(rooms) * 4)))
        Refuse(file, "probe block header past the chunk");
    uint64_t cursor = at + 12 + uint64_t(rooms) * 4;
    for (uint32_t r = 0; probes_.Data() != nullptr && r < rooms; ++r) {
        uint32_t grids = 0;
        if (!v.Read(cursor, &grids) || grids > kMaxGrids || !v.Contains(cursor + 4, uint64_t(grids) * 16)) {
            Refuse(file, grids > kMaxGrids ? "a room of more than 30 grids" : "room header past the chunk");
            break;
        }
        std::vector<Grid> list(grids);
        for (uint32_t g = 0; g < grids; ++g) {
            // The first word of a grid record is not used. The Contains test above covers the
            // whole list, so these reads need no check of their own.
            const uint64_t rec = cursor + 4 + uint64_t(g) * 16;
            v.Read(rec + 4, &list[g].nx);
            v.Read(rec + 8, &list[g].ny);
            v.Read(rec + 12, &list[g].nz);
        }
        rooms_.push_back(std::move(list));
        cursor += 4 + uint64_t(grids) * 16;
    }
    if (probes_.Data() == nullptr) return;
    // Sample data starts at a multiple of 16 from the chunk start, so a cursor of 100 moves to
    // 112.
    cursor = RoundUpPow2(cursor, 16);
    // Nine vectors of four floats take 144 bytes, so a grid of 4 by 3 by 2 samples takes 3456. The
    // grids lie one after another in room order without padding.
    const uint64_t sampleBytes = uint64_t(vectorsPerSample_) * floatsPerVector_ * 4;
    for (std::vector<Grid>& room : rooms_) {
        for (Grid& g : room) {
            const uint64_t samples = uint64_t(g.nx) * g.ny * g.nz;
            // An empty grid must not get through, because SampleProbeGrid computes n - 1 in
            // unsigned arithmetic. One bad grid refuses the whole chunk.
            if (g.nx == 0 || g.ny == 0 || g.nz == 0 || samples > (1u << 24) || !v.Contains(cursor, samples * sampleBytes)) {
                Refuse(file, "probe samples past the chunk");
                return;
            }
            g.data = uint32_t(cursor);
            cursor += samples * sampleBytes;
        }
    }
    if (roomBlock) {
        uint32_t tag = 0, count = 0;
        if (v.Read(cursor, &tag) && tag == MakeTag("ROOM") && v.Read(cursor + 12, &count)) {
            if (count != rooms) platform::ConsolePrintf("%s", kBusted);
            // The read of count ends at cursor + 16, so that offset is within the view and the
            // subtraction cannot wrap.
            const uint64_t fit = (v.Size() - (cursor + 16)) / 64;
            const uint64_t n = std::min<uint64_t>(count, fit);
            roomRecords_.assign(size_t(n) * 16, 0.0f);
            // Each record drops its first row: the other three move up, the last becomes zero.
            for (uint64_t r = 0; r < n; ++r)
                std::memcpy(&roomRecords_[size_t(r) * 16], v.Data() + cursor + 16 + r * 64 + 16, 48);
        }
    }
    LevelSetupQueries* level = LevelSetupQueries::Live();
    // LightInstance goes by night_ as set at load and does not ask for the time of day again.
    night_ = level != nullptr && level->GetTimeOfDay() == 3 ? 1 : 0;
    const auto* mood = ServiceTable::Get<MoodSettings>(ServiceId::MoodSettings);
    ambient_ = night_ ? Vec4(0.125f, 0.125f, 0.125f, 0.0f)
                      : (mood ? *mood->LightAmbientColour() : Vec4(0.0f, 0.0f, 0.0f, 0.0f));
    // Undoes the ambient scaling of ExtractProbeLight: as a constant coefficient without
    // directional light, the result gives ambient_ back. The night value 0.125 becomes about
    // 0.455.
    ambientConstant_ = ambient_.Scale(1.0f / (0.31f * 0.886f + 1e-17f));
}

void InteriorLighting::Unload() {
    ResetCache();
    rooms_.clear();
    roomRecords_.clear();
    probes_ = BlockView();
    // The room section goes with the probes, so SetInteriorData has to be called again before the
    // next instance can be lit.
    interior_ = BlockView();
    interiorRooms_ = 0;
    radius_ = 0.0f;
}

int32_t InteriorLighting::GridCount(int32_t room) const {
    return room >= 0 && room < int32_t(rooms_.size()) ? int32_t(rooms_[size_t(room)].size()) : 0;
}

const float* InteriorLighting::RoomTransform(int32_t room) const {
    // Room 0, and a room whose record did not fit in the chunk, get the default transform.
    if (room > 0 && room < int32_t(rooms_.size()) && size_t(room) * 16 + 16 <= roomRecords_.size())
        return &roomRecords_[size_t(room) * 16];
    return g_interiorLightSettings.defaultRoom;
}

// Works in two ways. Without second it stops at the first volume that holds the point and returns
// true. With second it returns false whatever it finds, and merges this room's volumes into the
// two nearest hits carried over from earlier rooms.
bool InteriorLighting::RoomDistance(int32_t room, const Vec4& point, RoomHit* best, RoomHit* second) const {
    uint32_t count = 0, firstVolume = 0;
    const uint64_t rec = uint64_t(roomAt_) + uint64_t(room) * kRoomRecordSize;
    if (!interior_.Read(rec + 16, &count) || !interior_.Read(rec + 20, &firstVolume)) return false;
    for (uint32_t j = 0; j < count; ++j) {
        float m[16];
        if (!interior_.Read(uint64_t(volumeAt_) + (uint64_t(firstVolume) + j) * kInteriorLightingVolumeSize, &m)) break;
        const Vec4 L(m[0], m[1], m[2], 0.0f);
        const Vec4 r1(m[4], m[5], m[6], 0.0f), r2(m[8], m[9], m[10], 0.0f);
        // The first row of a volume holds half extents instead of an axis, so the missing axis is
        // rebuilt from the other two.
        const Vec4 r0 = Cross(r1, r2);
        float local[3], q[3];
        const float half[3] = {L.x, L.y, L.z};
        for (int c = 0; c < 3; ++c) {
            const float rc[3] = {r0.x, r0.y, r0.z};
            const float r1c[3] = {r1.x, r1.y, r1.z};
            const float r2c[3] = {r2.x, r2.y, r2.z};
            local[c] = point.x * rc[c] + point.y * r1c[c] + point.z * r2c[c] + m[12 + c];
            // Negative when the point lies between the two faces on this axis, positive when it is
            // beyond one.
            q[c] = std::fabs(local[c]) - half[c];
        }
        // Scaled so that the faces lie at -1 and 1, the range SampleProbeGrid expects; a flat axis
        // gives 0.
        const Vec4 position(half[0] != 0.0f ? local[0] / half[0] : 0.0f, half[1] != 0.0f ? local[1] / half[1] : 0.0f,
                            half[2] != 0.0f ? local[2] / half[2] : 0.0f, 0.0f);
        const float ox = std::fmax(q[0], 0.0f), oy = std::fmax(q[1], 0.0f), oz = std::fmax(q[2], 0.0f);
        float d = std::sqrt(ox * ox + oy * oy + oz * oz);
        // Outside, d is the distance to the box; inside, it is minus the depth below the nearest
        // face. Values q of (3, 4, -3) give 5, and (-3, -0.5, -3) give -0.5. Deeper inside
        // therefore counts as nearer.
        if (d == 0.0f) d = std::fmax(q[0], std::fmax(q[1], q[2]));
        const RoomHit hit{room, int32_t(j), position, d};
        if (second == nullptr) {
            if (d <= 0.0f) {
                *best = hit;
                return true;
            }
            continue;
        }
        // The strict comparison lets the earlier volume win a tie. Both hits may belong to the
        // same room.
        if (d < best->distance) {
            *second = *best;
            *best = hit;
        } else if (d < second->distance) {
            *second = hit;
        }
    }
    return false;
}

int32_t InteriorLighting::FindRooms(const Vec4& point, RoomHit* best, RoomHit* second) const {
    *best = RoomHit{0, -1, Vec4(0, 0, 0, 0), kNoRoomDistance};
    if (second != nullptr) *second = *best;
    // Room 0 stands for being in no room and is not searched.
    for (int32_t room = 1; room < interiorRooms_; ++room) {
        if (RoomDistance(room, point, best, second) && second == nullptr) return room;
    }
    if (second == nullptr) return 0;
    // This is the nearest room even when the point lies outside it, so callers have to judge by
    // the distance.
    return best->distance < kNoRoomDistance ? best->room : 0;
}

uint32_t InteriorLighting::RoomMask(const Vec4& point, float tolerance) {
    if (interior_.Data() == nullptr) return 1;
    RoomHit best, second;
    const int32_t room = FindRooms(point, &best, &second);
    if (room == 0 || !(best.distance < tolerance) || room >= 32) return 1;
    uint32_t mask = 1u << room;
    // Near a wall, or just outside, the point also counts as room 0. With tolerance 1, room 3 at
    // -0.4 and room 5 at 0.6 the mask is 8 + 1 + 32 = 41; at -5 in room 3 with nothing else near
    // it is 8.
    if (-best.distance < tolerance) mask |= 1u;
    if (second.distance < tolerance && second.room >= 0 && second.room < 32) mask |= 1u << second.room;
    return mask;
}

const InteriorLighting::Grid* InteriorLighting::GridOf(const RoomHit& hit) const {
    if (hit.room < 0 || hit.room >= int32_t(rooms_.size())) return nullptr;
    const std::vector<Grid>& room = rooms_[size_t(hit.room)];
    // The volume index doubles as the grid index. A hit still at its initial -1 has no grid.
    if (hit.volume < 0 || hit.volume >= int32_t(room.size())) return nullptr;
    return &room[size_t(hit.volume)];
}

void InteriorLighting::SampleProbeGrid(Vec4 accumulator[4], const Grid& grid, const Vec4& position,
                                       float weight) const {
    const float w = g_interiorLightSettings.blendWidth;
    const uint32_t n[3] = {grid.nx, grid.ny, grid.nz};
    const float v[3] = {position.x, position.y, position.z};
    uint32_t index[3][2];
    float weights[3][2];
    int taps[3];
    for (int axis = 0; axis < 3; ++axis) {
        // Samples sit at cell centres: with 4 samples, position 0 maps to 1.5, and positions
        // beyond the outer centres are held at 0 or 3.
        float t = float(n[axis]) * (v[axis] + 1.0f) * 0.5f - 0.5f;
        t = std::fmin(std::fmax(t, 0.0f), float(n[axis] - 1));
        if (std::isnan(t)) t = 0.0f;
        const uint32_t i = WholePartOr<uint32_t>(std::floor(t), 0u);
        // Blending is confined to a band of width w around the midpoint between two samples. With
        // w = 0.2 a fraction of 0.45 gives (0.45 - 0.4) / 0.2 = 0.25, and below 0.4 the nearer
        // sample is used alone; w = 1 is plain linear blending.
        const float f = Clamp01((t - float(i) - (0.5f - w * 0.5f)) / w);
        index[axis][0] = i;
        weights[axis][0] = 1.0f - f;
        index[axis][1] = i + 1 < n[axis] ? i + 1 : i;
        weights[axis][1] = f;
        // A zero second weight saves that sample's reads; at most eight samples are read.
        taps[axis] = f == 0.0f ? 1 : 2;
    }
    const uint64_t sampleFloats = uint64_t(vectorsPerSample_) * floatsPerVector_;
    for (int a = 0; a < taps[0]; ++a) {
        for (int b = 0; b < taps[1]; ++b) {
            for (int c = 0; c < taps[2]; ++c) {
                const float s = weights[0][a] * weights[1][b] * weights[2][c] * weight;
                // z runs fastest and x slowest: in a grid of 4 by 3 by 2, sample (1, 2, 1) is
                // number (1 * 3 + 2) * 2 + 1 = 11.
                const uint64_t sample = (uint64_t(index[0][a]) * grid.ny + index[1][b]) * grid.nz + index[2][c];
                for (int k = 0; k < 4; ++k) {
                    float coef[4] = {0, 0, 0, 0};
                    probes_.Read(grid.data + (sample * sampleFloats + uint64_t(k) * floatsPerVector_) * 4, &coef);
                    accumulator[k] = Vec4(accumulator[k].x + coef[0] * s, accumulator[k].y + coef[1] * s,
                                          accumulator[k].z + coef[2] * s, accumulator[k].w + coef[3] * s);
                }
            }
        }
    }
}

// c[0] is the constant term and c[1] to c[3] vary along x, y and z, with red, green and blue in
// each vector's x, y and z. The order matters: colour is taken along the finished direction, and
// ambient gives up a fifth of colour. With red 1 in c[0] and c[1] and zeros elsewhere, direction
// is (1, 0, 0), red colour about 0.317 and red ambient about 0.255.
void InteriorLighting::ExtractProbeLight(const Vec4 c[4], Vec4* ambient, Vec4* colour, Vec4* direction) {
    const Vec4 d(0.3f * c[1].x + 0.5f * c[1].y + 0.2f * c[1].z, 0.3f * c[2].x + 0.5f * c[2].y + 0.2f * c[2].z,
                 0.3f * c[3].x + 0.5f * c[3].y + 0.2f * c[3].z, 0.0f);
    if (std::sqrt(d.LengthSquaredXyz()) <= 0.00001f)
        *direction = Vec4(0.0f, 1.0f, 0.0f, 0.0f);
    else
        direction->NormaliseXyz(d);
    const float k = 1.0234f * 0.31f;
    *colour = Vec4((c[1].x * direction->x + c[2].x * direction->y + c[3].x * direction->z) * k,
                   (c[1].y * direction->x + c[2].y * direction->y + c[3].y * direction->z) * k,
                   (c[1].z * direction->x + c[2].z * direction->y + c[3].z * direction->z) * k, 0.0f);
    *ambient = Vec4((c[0].x * 0.886f - 0.2f * colour->x) * 0.31f, (c[0].y * 0.886f - 0.2f * colour->y) * 0.31f,
                    (c[0].z * 0.886f - 0.2f * colour->z) * 0.31f, 0.0f);
}

// Returns true when probes contribute, with their share in weight. On false, light is left
// untouched.
bool InteriorLighting::LightInstance(const InstanceParams& instance, InteriorLight* light, float* weight) {
    if (weight != nullptr) *weight = 0.0f;
    if (interior_.Data() == nullptr) return false;
    Vec4 p = instance.worldMatrix.Row(3);
    if (instance.modelHandle != 0) {
        if (const auto* device = ServiceTable::Get<DisplayDevice>(ServiceId::DisplayDevice)) {
            float corners[8][4];
            device->GetModelBounds(instance.modelHandle, corners);
            float c[3] = {0, 0, 0};
            // Averages the eight corners, so the light is looked up at the model's centre and not
            // at its origin.
            for (const auto& corner : corners)
                for (int k = 0; k < 3; ++k) c[k] += corner[k] * 0.125f;
            const Mat44& m = instance.worldMatrix;
            p = Vec4(c[0] * m.m[0][0] + c[1] * m.m[1][0] + c[2] * m.m[2][0] + m.m[3][0],
                     c[0] * m.m[0][1] + c[1] * m.m[1][1] + c[2] * m.m[2][1] + m.m[3][1],
                     c[0] * m.m[0][2] + c[1] * m.m[1][2] + c[2] * m.m[2][2] + m.m[3][2], 1.0f);
        }
    }
    // Height is ignored, so the lit area is an upright cylinder.
    const float dx = p.x - origin_.x, dz = p.z - origin_.z;
    if (dx * dx + dz * dz > radius_ * radius_) return false;

    auto trunc = [](float v) { return uint32_t(WholePartOr<int32_t>(std::fmax(std::fmin(v, 2.0e9f), -2.0e9f), 0)); };
    // Positions count in sixteenths of a unit, with 12 bits for x, 8 for y and the remaining 12
    // for z. (2, 1, 3) gives (48 * 256 + 16) * 4096 + 32 = 50397216. Key 0 marks an empty entry,
    // so a computed 0 becomes 1.
    uint32_t key = ((trunc(16.0f * p.z) * 256u + (trunc(16.0f * p.y) & 255u)) * 4096u) + (trunc(16.0f * p.x) & 4095u);
    if (key == 0) key = 1;
    const uint32_t a = key % kCacheSize;
    uint32_t slot = a;
    bool passedA = false;
    if (cache_[a].key != 0 && cache_[a].key != key) {
        // Being passed over ages the entry in the first slot, so one that is no longer hit can be
        // replaced later.
        ++cache_[a].asks;
        slot = (g_interiorLightSettings.probeFactor1 * key - (key & 4095u) * g_interiorLightSettings.probeFactor2) %
               kCacheSize;
        passedA = true;
    }
    CacheEntry& entry = cache_[slot];
    auto ratio = [this] { hitRatio_ = float(hits_) / float(hits_ + misses_); };
    if (g_interiorLightSettings.cacheOn && entry.key == key) {
        entry.asks = 0;
        if (weight != nullptr) *weight = entry.weight;
        ++hits_;
        ratio();
        // A cached weight of 0 records that no probe reaches this position, which saves the
        // search.
        if (!(entry.weight > 0.0f)) return false;
        light->ambient = entry.ambient;
        light->direction = entry.direction;
        light->colour = entry.colour;
        light->day = night_ ? 0 : 1;
        if (night_) BlendNightLighting(p, entry.weight, light);
        return true;
    }
    // Counted before the room search, so an ask that finds no room still ages the entry, though it
    // is neither a miss nor cached.
    ++entry.asks;
    RoomHit best, second;
    FindRooms(p, &best, &second);
    if (best.room < 1 || best.room >= interiorRooms_) return false;
    ++misses_;
    ratio();

    float W = 0.0f;
    Vec4 ambient(0, 0, 0, 0), colour(0, 0, 0, 0), direction(0, 0, 0, 0);
    const Grid* bestGrid = rooms_.empty() ? nullptr : GridOf(best);
    if (bestGrid != nullptr) {
        const Grid* secondGrid = GridOf(second);
        // The share is 0.4 on the volume's surface, reaches 1 at 0.6 blend distances inside and 0
        // at 0.4 outside.
        float w1 = Clamp01(0.4f - best.distance / kBlendDistance);
        float w2 = secondGrid ? Clamp01(0.4f - second.distance / kBlendDistance) : 0.0f;
        // w3 is the part no probe covers and brings the sum to at least about 1, so the division
        // is defined. Shares of 0.4 and 0.2 leave 0.4, so W is 0.6; shares of 1 and 0.7 are scaled
        // to about 0.59 and 0.41, and W is 1.
        float w3 = Clamp01(1.0f - w1 - w2);
        const float sum = w1 + w2 + w3;
        w1 /= sum;
        w2 /= sum;
        w3 /= sum;
        Vec4 coefficients[4] = {};
        for (Vec4& c : coefficients) c = Vec4(0, 0, 0, 0);
        if (w1 > 0.0f) SampleProbeGrid(coefficients, *bestGrid, best.position, w1);
        // A missing second grid has w2 = 0, so the null pointer is not followed.
        if (w2 > 0.0f) SampleProbeGrid(coefficients, *secondGrid, second.position, w2);
        W = 1.0f - w3;
        if (W > 0.0f) {
            Vec4 d;
            ExtractProbeLight(coefficients, &ambient, &colour, &d);
            ambient = LimitChannels(ambient);
            colour = LimitChannels(colour);
            direction = Vec4(d.x * heading_[0].x + d.z * heading_[0].z, d.y, d.x * heading_[1].x + d.z * heading_[1].z,
                             0.0f);
            light->ambient = ambient;
            light->direction = direction;
            light->colour = colour;
            light->day = night_ ? 0 : 1;
            // Changes light alone; the local values stored in the cache below stay free of night
            // light.
            if (night_) BlendNightLighting(p, W, light);
        }
    }
    if (weight != nullptr) *weight = W;
    ++entry.asks;
    CacheEntry* target = &entry;
    // Of the two candidate slots, the one with the higher count gives way, and the first slot wins
    // a tie.
    if (passedA && cache_[a].asks >= entry.asks) target = &cache_[a];
    // An entry still in recent use is kept, and this answer then goes uncached.
    if (target->asks > g_interiorLightSettings.refreshAge) {
        if (target->key == 0) ++used_;
        // With no weight the old colours may stay, because a hit on such an entry returns before
        // reading them.
        if (W > 0.0f) {
            target->ambient = ambient;
            target->direction = direction;
            target->colour = colour;
        }
        target->weight = W;
        target->asks = 0;
        target->key = key;
    }
    return W > 0.0f;
}
