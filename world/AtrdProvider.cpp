/*
 * Loads sections of grouped point records and answers radius, ring and nearest-point searches over
 * them. Version 6 records are packed in place into the layout version 7 stores, so the searches
 * see one format. Each group is an array laid out as a balanced split tree, which a section walks
 * with the query and its results held in the member search_; a section therefore serves one search
 * at a time. The provider passes a query to the activated sections it overlaps, carrying counts or
 * the best distance along. Results point into section data and must not outlive it.
 */
#include "world/AtrdProvider.h"

#include <cmath>
#include <cstring>

#include "core/ChunkFile.h"
#include "core/WholeNumber.h"
#include "world/ProviderFaces.h"
#include "world/WritableChunk.h"

VELKOR_REGISTER_OBJECT(WorldChunkHandler143, CreateOnHeap<AtrdChunkHandler>);
VELKOR_REGISTER_SERVICE(WorldChunkHandler74, CreateOnHeap<AtrdProvider>);
VELKOR_REGISTER_PROVIDER_FACE(WorldChunkHandler74, AtrdProvider);

namespace {
constexpr double kPositionScale = 524290.375;
constexpr double kPiD = 3.14159265358979323846;

// The stored offsets of the group starts and the end, checked against the section and the
// record grid of the given size starting at first; false when any is off.
bool ReadGroupOffsets(const WritableBlockView& view, uint32_t first, uint32_t recordSize,
                      uint32_t offsets[AtrdChunkHandler::kGroups + 1]) {
    for (int k = 0; k <= AtrdChunkHandler::kGroups; ++k) {
        if (!view.Read(16 + 4 * uint64_t(k), &offsets[k])) return false;
        // An offset equal to the section size is allowed, because the last one marks an end and
        // not a record. Testing against first here also keeps the unsigned subtraction below from
        // wrapping.
        if (offsets[k] < first || offsets[k] > view.Size()) return false;
        if ((offsets[k] - first) % recordSize != 0) return false;
        // Equal neighbours are allowed and mean an empty group; a falling offset would give Group
        // a negative count.
        if (k > 0 && offsets[k] < offsets[k - 1]) return false;
    }
    return true;
}

float ReadF32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
}  // namespace

// A fraction of exactly one half goes down: 2.5 gives 2 and 2.75 gives 3. The remainder from fmod
// keeps the sign of v, so a negative value with a fraction takes the floor: -1.2 gives -2.
float AtrdRound(float v) {
    const float r = std::fmod(v, 1.0f);
    return r > 0.5f ? std::ceil(v) : std::floor(v);
}

PackedPosition PackPointPosition(float x, float y, float z) {
    // The scaled coordinate is limited before rounding: 8191 x scale does not fit a signed word.
    auto scaled = [](float v) {
        double s = double(std::fmin(std::fmax(v, -8192.0f), 8191.0f)) * kPositionScale;
        if (std::isnan(s)) s = 0.0;
        // Coordinates from about 4096 in size upwards end at the limits of the signed word.
        s = std::fmin(std::fmax(s, -2147483648.0), 2147483647.0);
        const double r = std::fmod(s, 1.0);
        const double rounded = r > 0.5 ? std::ceil(s) : std::floor(s);
        return WholePartOr<int32_t>(std::fmin(rounded, 2147483647.0), 0);
    };
    // Covers heights from -10 to 117.9 in steps of 1/64. The upper limit gives 8186, which still
    // fits the 13 bits below, and y = 2.5 gives 12.5 * 64 = 800.
    float h = std::fmin(std::fmax(y + 10.0f, 0.0f), 127.9f);
    if (std::isnan(h)) h = 0.0f;
    const uint32_t height = WholePartOr<uint32_t>(AtrdRound(h * 64.0f), 0u) & 0x1FFFu;
    PackedPosition p;
    // The x coordinate gives up its low 13 bits to the height, leaving steps of about 1/64. For x
    // = 1 the scaled value 524290 is masked to 524288, and a height of 800 makes the word 525088.
    p.word0 = int32_t((uint32_t(scaled(x)) & ~0x1FFFu) | height);
    // Holds z at full precision; Load later replaces the low 13 bits with the packed direction.
    p.word1 = scaled(z);
    return p;
}

// Packs a direction into 13 bits: elevation in the low five, azimuth in the eight above. Elevation
// runs from 0 straight down through 16 for level; azimuth turns from +x towards +z in 256 steps.
// The direction (0, 0, 1) gives elevation 16 and azimuth 64, so 16 + 64 * 32 = 2064.
uint32_t PackPointDirection(float x, float y, float z) {
    const float len = std::sqrt(x * x + y * y + z * z);
    if (len > 0.0f && std::isfinite(len)) {
        x /= len;
        y /= len;
        z /= len;
    } else {
        // With a zero vector both angles come out as 0, so a missing or non-finite direction packs
        // as 16, level along +x.
        x = y = z = 0.0f;
    }
    const float e = AtrdRound(float((std::atan2(double(y), std::sqrt(double(x) * x + double(z) * z)) + kPiD / 2) *
                                    (32.0 / kPiD)));
    double a = std::atan2(double(z), double(x));
    if (a < 0.0) a += 2.0 * kPiD;
    const uint32_t azimuth = uint32_t(WholePartOr<int32_t>(AtrdRound(float(a * (256.0 / (2.0 * kPiD)))), 0));
    // Elevation 32 does not fit five bits, so both poles store elevation 0 and the azimuth field
    // tells them apart: 128 for up, 0 for down.
    if (e >= 32.0f) return 128u << 5;
    if (e <= 0.0f) return 0;
    // The mask turns a rounded azimuth of 256, a full turn, back into 0.
    return (WholePartOr<uint32_t>(e, 0u) & 31u) | (azimuth & 255u) << 5;
}

uint32_t AtrdChunkHandler::Tag() const { return MakeTag("ATRD"); }

void AtrdChunkHandler::Load(ChunkFile& file, int index) {
    Unload();
    const uint8_t version = file.GetChunkVersion(index);
    if (version != 6 && version != 7) {
        platform::DebugPrintf("ATRD chunk of %s: version %u is not 6 or 7, skipped\n", file.Name(),
                              unsigned(file.GetChunkVersion(index)));
        return;
    }
    const WritableBlockView view = WritableChunkView(file, index);
    uint32_t offsets[kGroups + 1];
    float area[4];
    const uint32_t recordSize = version == 6 ? kStoredRecordSize : uint32_t(sizeof(AtrdPoint));
    bool ok = view.Contains(0, kHeaderSize);
    for (int i = 0; ok && i < 4; ++i) ok = view.Read(4 * uint64_t(i), &area[i]);
    uint32_t first = kHeaderSize;
    // In version 6 the first group offset also says where the records begin. It may not lie inside
    // the header, because the packed records are written from the end of the header onwards.
    if (ok && version == 6) ok = view.Read(16, &first) && first >= kHeaderSize;
    ok = ok && ReadGroupOffsets(view, first, recordSize, offsets);
    const uint32_t total = ok ? (offsets[kGroups] - first) / recordSize : 0;
    AtrdPoint* points = ok ? view.At<AtrdPoint>(kHeaderSize, total) : nullptr;
    if (!ok || (total > 0 && points == nullptr)) {
        platform::DebugPrintf("ATRD chunk of %s: group offsets outside the section, skipped\n", file.Name());
        return;
    }
    if (version == 6) {
        // Front to back: the packed record never passes the stored one it is read from.
        for (uint32_t i = 0; i < total; ++i) {
            // Source and destination can overlap within the section, so each record is read
            // completely into a local before its packed form is written. Record order stays as
            // stored, which Walk depends on.
            uint8_t stored[kStoredRecordSize];
            std::memcpy(stored, view.Data() + first + uint64_t(i) * kStoredRecordSize, sizeof stored);
            AtrdPoint packed;
            packed.position = PackPointPosition(ReadF32(stored), ReadF32(stored + 4), ReadF32(stored + 8));
            const uint32_t direction = PackPointDirection(ReadF32(stored + 12), ReadF32(stored + 16), ReadF32(stored + 20));
            packed.position.word1 = int32_t((uint32_t(packed.position.word1) & ~0x1FFFu) | direction);
            std::memcpy(packed.carried, stored + 24, sizeof packed.carried);
            std::memcpy(&points[i], &packed, sizeof packed);
        }
        for (int k = 0; k <= kGroups; ++k) {
            // Turns each byte offset into a record index and back into an offset at the packed
            // size, so a group that began at record 10 still does. The header is updated too, to
            // match the packed records.
            offsets[k] = kHeaderSize + (offsets[k] - first) / kStoredRecordSize * uint32_t(sizeof(AtrdPoint));
            StoreU32(view.Data() + 16 + 4 * k, offsets[k]);
        }
    }
    // Group k runs from entry k up to entry k + 1, which is why there is one entry more than there
    // are groups.
    for (int k = 0; k <= kGroups; ++k) groupStart_[k] = (offsets[k] - kHeaderSize) / uint32_t(sizeof(AtrdPoint));
    minX_ = area[0];
    minZ_ = area[1];
    sizeX_ = area[2];
    sizeZ_ = area[3];
    // An empty section still gets a non-null pointer, since Group takes null to mean that nothing
    // is loaded.
    points_ = total > 0 ? points : reinterpret_cast<const AtrdPoint*>(view.Data() + kHeaderSize);
    view_ = view;
    section_ = view.Data();
}

void AtrdChunkHandler::Unload() {
    // This null is what stops later searches; the zeroed area alone would still overlap a circle
    // around the origin.
    points_ = nullptr;
    section_ = nullptr;
    view_ = BlockView();
    for (uint32_t& s : groupStart_) s = 0;
    minX_ = minZ_ = sizeX_ = sizeZ_ = 0.0f;
}

void AtrdChunkHandler::Origin(Vec4* out) const { *out = Vec4(minX_, 0.0f, minZ_, 1.0f); }

// Compares the square around the point with the section's rectangle, ignoring height. Edges that
// merely touch do not count: with x from 0 to 100, a point at 105 with r = 5 is outside.
bool AtrdChunkHandler::Overlaps(const Vec4& point, float r) const {
    return minX_ < point.x + r && point.x - r < minX_ + sizeX_ && minZ_ < point.z + r && point.z - r < minZ_ + sizeZ_;
}

const AtrdPoint* AtrdChunkHandler::Group(int group, int* count) const {
    *count = 0;
    if (points_ == nullptr || group < 0 || group >= kGroups) return nullptr;
    *count = int(groupStart_[group + 1] - groupStart_[group]);
    return points_ + groupStart_[group];
}

// A positive difference puts the point on the upper side of the split, where Walk looks first. The
// axis comes from the record itself and can differ at each step.
bool AtrdChunkHandler::SplitDifference(const AtrdPoint& record, float* diff) const {
    const Vec4 p = record.Position();
    switch (record.SplitAxis()) {
    case 0:
        *diff = search_.px - p.x;
        return true;
    case 2:
        *diff = search_.pz - p.z;
        return true;
    default:
        // No other axis bounds the plane distance: both sides are searched.
        return false;
    }
}

void AtrdChunkHandler::Visit(const AtrdPoint& record) {
    const Vec4 p = record.Position();
    const float dx = p.x - search_.px, dy = p.y - search_.py, dz = p.z - search_.pz;
    if (search_.nearest) {
        const float d2 = dx * dx + dz * dz + (search_.threeD ? dy * dy : 0.0f);
        // Being strict, this keeps the first record visited on a tie and leaves out a record
        // exactly at the starting limit.
        if (d2 < search_.bestSq) {
            search_.bestSq = d2;
            search_.best = &record;
        }
        return;
    }
    // The lists go by horizontal distance alone. With radii 5 and 10, a record at distance 3 or 5
    // enters only list 0, while one at 7 or 10 enters both.
    const float d2 = dx * dx + dz * dz;
    if (d2 > search_.outerSq) return;
    if (!ListFull(0)) search_.out[0][(*search_.count[0])++] = &record;
    if (!ListFull(1) && d2 > search_.innerSq) search_.out[1][(*search_.count[1])++] = &record;
}

// The middle record of the range first, then the side holding the point, then the other side
// while the point lies within the search radius of the split.
void AtrdChunkHandler::Walk(const AtrdPoint* begin, const AtrdPoint* end) {
    while (begin < end && !Done()) {
        const ptrdiff_t n = end - begin;
        // The middle record is the root of its range, so the stored order must keep lower
        // coordinates along its axis before it and higher ones after. Seven records split into 0
        // to 2, 3, and 4 to 6.
        const AtrdPoint* mid = begin + n / 2;
        Visit(*mid);
        if (Done() || n < 2) return;
        float diff = 0.0f;
        if (!SplitDifference(*mid, &diff)) {
            // The first side is handled by recursion and the second by the loop, so the recursion
            // depth grows only with the logarithm of the group size. The loop condition asks Done
            // again before the second side.
            Walk(begin, mid);
            begin = mid + 1;
            continue;
        }
        // The distance to the split plane is never more than the distance to a record behind it,
        // in 2D or 3D, so a far side beyond reach can be skipped.
        const bool near = std::fabs(diff) < search_.reach;
        if (diff > 0.0f) {
            Walk(mid + 1, end);
            if (!near) return;
            end = mid;
        } else {
            Walk(begin, mid);
            if (!near) return;
            begin = mid + 1;
        }
    }
}

void AtrdChunkHandler::SetList(int k, const AtrdPoint** out, int* count, int max) {
    search_.out[k] = out;
    search_.count[k] = count;
    search_.max[k] = max;
    // The single-list searches pass null for both storage and count of the other list, so its
    // count must not be read while this is false.
    search_.on[k] = out != nullptr;
}

void AtrdChunkHandler::CollectNear(int group, const Vec4& point, float radius, const AtrdPoint** out, int* count,
                                   int max) {
    // Results are appended at the count passed in, which is not reset here; max is therefore the
    // capacity over all sections, not for this one alone.
    CollectBoth(group, point, radius, radius, out, count, max, nullptr, nullptr, 0);
}

void AtrdChunkHandler::CollectRing(int group, const Vec4& point, float inner, float outer, const AtrdPoint** out,
                                   int* count, int max) {
    CollectBoth(group, point, inner, outer, nullptr, nullptr, 0, out, count, max);
}

void AtrdChunkHandler::CollectBoth(int group, const Vec4& point, float inner, float outer, const AtrdPoint** out1,
                                   int* count1, int max1, const AtrdPoint** out2, int* count2, int max2) {
    SetList(0, out1, count1, max1);
    SetList(1, out2, count2, max2);
    int n = 0;
    const AtrdPoint* records = Group(group, &n);
    if (records == nullptr) return;
    search_.px = point.x;
    search_.py = point.y;
    search_.pz = point.z;
    search_.innerSq = inner * inner;
    search_.outerSq = outer * outer;
    search_.reach = outer;
    search_.nearest = false;
    Walk(records, records + n);
}

void AtrdChunkHandler::Nearest(int group, const Vec4& point, float limit, bool threeD, const AtrdPoint** record,
                               float* bestSq) {
    int count = 0;
    const AtrdPoint* records = Group(group, &count);
    if (records == nullptr) return;
    search_.px = point.x;
    search_.py = point.y;
    search_.pz = point.z;
    search_.reach = limit;
    search_.threeD = threeD;
    // Makes Visit track one best record and leave the list pointers of an earlier search alone.
    search_.nearest = true;
    search_.best = nullptr;
    // Starts from the best distance of the sections already searched, so only a closer record
    // replaces the caller's result; otherwise both outputs stay untouched.
    search_.bestSq = *bestSq;
    Walk(records, records + count);
    if (search_.best != nullptr) {
        *record = search_.best;
        *bestSq = search_.bestSq;
    }
}

void AtrdChunkHandler::FindNearest2D(int group, const Vec4& point, float limit, const AtrdPoint** record,
                                     float* bestSq) {
    Nearest(group, point, limit, false, record, bestSq);
}

void AtrdChunkHandler::FindNearest3D(int group, const Vec4& point, float limit, const AtrdPoint** record,
                                     float* bestSq) {
    Nearest(group, point, limit, true, record, bestSq);
}

void AtrdProvider::Activate(ChunkHandler* handler, int argument) {
    if (handler != nullptr) list_.Add(static_cast<AtrdChunkHandler*>(handler), uint32_t(argument));
}

void AtrdProvider::Deactivate(ChunkHandler* handler) {
    if (handler != nullptr) list_.Remove(static_cast<AtrdChunkHandler*>(handler));
}

void AtrdProvider::CollectNear(int group, const Vec4& point, float radius, const AtrdPoint** out, int* count,
                               int max) {
    int none = 0;
    *count = 0;
    CollectInto(group, point, radius, radius, out, count, max, nullptr, &none, 0);
}

void AtrdProvider::CollectRing(int group, const Vec4& point, float inner, float outer, const AtrdPoint** out,
                               int* count, int max) {
    int none = 0;
    *count = 0;
    CollectInto(group, point, inner, outer, nullptr, &none, 0, out, count, max);
}

void AtrdProvider::CollectBoth(int group, const Vec4& point, float inner, float outer, const AtrdPoint** out1,
                               int* count1, int max1, const AtrdPoint** out2, int* count2, int max2) {
    *count1 = *count2 = 0;
    CollectInto(group, point, inner, outer, out1, count1, max1, out2, count2, max2);
}

// A list without storage (null) takes nothing; each section is asked for the lists with room.
void AtrdProvider::CollectInto(int group, const Vec4& point, float inner, float outer, const AtrdPoint** out1,
                               int* count1, int max1, const AtrdPoint** out2, int* count2, int max2) {
    const int n = list_.Count();
    for (int i = 0; i < n; ++i) {
        // Room is tested anew for each section, so once one list is full the remaining sections
        // are asked only for the other. A full list holds the first records met, not the closest
        // ones.
        const bool room1 = out1 != nullptr && *count1 < max1, room2 = out2 != nullptr && *count2 < max2;
        if (!room1 && !room2) return;
        AtrdChunkHandler* section = list_.At(i);
        if (section == nullptr || !section->Overlaps(point, outer)) continue;
        if (room1 && room2)
            section->CollectBoth(group, point, inner, outer, out1, count1, max1, out2, count2, max2);
        else if (room1)
            section->CollectNear(group, point, outer, out1, count1, max1);
        else
            section->CollectRing(group, point, inner, outer, out2, count2, max2);
    }
}

// With a limit of 10 the search starts at 100; a record at distance 6 lowers that to 36, and one
// at 7 in a later section (49) no longer counts. When nothing is found *record keeps its old
// value, so a caller sets it to null first to recognise a miss.
void AtrdProvider::Nearest(int group, const Vec4& point, float limit, bool threeD, const AtrdPoint** record) {
    float best = limit * limit;
    const int n = list_.Count();
    for (int i = 0; i < n; ++i) {
        AtrdChunkHandler* section = list_.At(i);
        if (section == nullptr || !section->Overlaps(point, limit)) continue;
        if (threeD)
            section->FindNearest3D(group, point, limit, record, &best);
        else
            section->FindNearest2D(group, point, limit, record, &best);
    }
}

void AtrdProvider::FindNearest2D(int group, const Vec4& point, float limit, const AtrdPoint** record) {
    Nearest(group, point, limit, false, record);
}

void AtrdProvider::FindNearest3D(int group, const Vec4& point, float limit, const AtrdPoint** record) {
    Nearest(group, point, limit, true, record);
}
