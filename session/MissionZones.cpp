/*
 * Implements three kinds of mission entity that are set up from stream words: a circular zone, a
 * marker of two points and a switch for an animated prop. A zone may be attached to another
 * entity; its position and motion queries then go through a short-lived Carried object, which
 * finds the carrier and stops endless recursion. The distance tests build on that position, so an
 * attached zone moves with its carrier. The switch stores just a point and searches for the
 * nearest prop on every operation, leaving the result in found, owner and index for the step that
 * follows.
 */
#include "session/MissionZones.h"

#include "core/Factory.h"
#include "core/ScalarMath.h"
#include "session/MissionEntityTemplate.h"
#include "session/PointFlagSet.h"
#include "world/AnimatedObjectManager.h"
#include "world/SectorDrawing.h"
#include "world/SectorTables.h"
#include "world/WorldManager.h"
#include "world/WorldSector.h"

VELKOR_REGISTER_OBJECT(MissionZone, CreateOnHeap<MissionZone>);
VELKOR_REGISTER_OBJECT(MissionMarker, CreateOnHeap<MissionMarker>);
VELKOR_REGISTER_OBJECT(AnimatedPropSwitch, CreateOnHeap<AnimatedPropSwitch>);

// ---- ZoneEntity ----

void* ZoneEntity::GetInterface(int32_t kind) {
    // The result is a void pointer, so each case first converts to the exact interface the caller
    // will cast back to; with several base classes these addresses can differ.
    switch (kind) {
        case InterfaceKind::kPosition: return static_cast<AiObjectInterface*>(static_cast<PositionedObject*>(this));
        case InterfaceKind::kPositioned: return static_cast<PositionedObject*>(this);
        case InterfaceKind::kZone: return static_cast<ZoneInterface*>(this);
        default: return MissionEntity::GetInterface(kind);
    }
}

ZoneEntity::Carried::Carried(ZoneEntity* zone) : zone_(zone) {
    // Breaks attachment loops. If zone A hangs on B and B on A, A asks B, B asks A, and this
    // second query on A gets no carrier and answers with the zone's own values.
    if (zone->asking_) return;
    carrier = QueryInterface<PositionedObject>(zone->attachTo_);
    if (carrier != nullptr) zone->asking_ = true;
}

ZoneEntity::Carried::~Carried() {
    // Just the object that set the flag clears it; a nested one has no carrier and leaves the
    // outer query's guard standing.
    if (carrier != nullptr) zone_->asking_ = false;
}

float ZoneEntity::GetHeading() {
    Carried c(this);
    return c.carrier ? c.carrier->GetHeading() : 0.0f;
}

float ZoneEntity::GetScalarState() {
    Carried c(this);
    return c.carrier ? c.carrier->GetScalarState() : 0.0f;
}

void ZoneEntity::GetVelocity(Vec4* out) {
    Carried c(this);
    // A zone at rest still reports restingVelocityW_ in w; x, y and z are zero.
    if (c.carrier != nullptr) {
        c.carrier->GetVelocity(out);
    } else {
        *out = Vec4(0.0f, 0.0f, 0.0f, restingVelocityW_);
    }
}

// ---- MissionZone ----

bool MissionZone::Read(MissionStreamCursor& cursor, float radiusOverride) {
    EntityWordReader reader(cursor);
    // A centre or radius beyond the city would make every distance endless or hold every point.
    float x = 0.0f, z = 0.0f, r = kSmallRadiusReplacement;
    // The reads must follow the stream's order: disabled word, x, z, radius. The radius is read
    // even when an override replaces it, so the cursor moves on by the same four words.
    reader.Word(&disabled);
    reader.Float(&x, "zone centre x", kWithinCity);
    reader.Float(&z, "zone centre z", kWithinCity);
    reader.Float(&r, "zone radius", kWithinCity);
    centre = Vec4(x, 0.0f, z, 1.0f);
    // An override of 0 means the stream's radius counts. The override passes the same minimum test
    // below, and a value under the minimum becomes the replacement, not the minimum itself.
    if (radiusOverride != 0.0f) r = radiusOverride;
    // Written so that a NaN takes the replacement too.
    radius = r >= kSmallestRadius ? r : kSmallRadiusReplacement;
    // The fields are already assigned when a short stream makes this false, so a failed read
    // leaves the zone changed.
    return !reader.Short();
}

bool MissionZone::LoadFromStream(MissionRecordReader*, MissionStreamCursor& cursor) {
    // Set before reading, so a zone loaded this way stands on its own even if it was attached
    // before.
    attachTo_ = nullptr;
    return Read(cursor, 0.0f);
}

bool MissionZone::InitAttached(MissionRecordReader*, MissionStreamCursor& cursor, MissionEntityTemplate* attachTo,
                               float radiusOverride) {
    attachTo_ = attachTo;
    return Read(cursor, radiusOverride);
}

void MissionZone::GetPosition(Vec4* out) {
    Carried c(this);
    if (c.carrier == nullptr) {
        *out = centre;
        return;
    }
    // With a carrier, centre is an offset in the carrier's space. An unrotated carrier at (100, 5,
    // 200) and a centre of (3, 0, 4) give (103, 5, 204).
    Mat44 m;
    c.carrier->GetMatrix(&m);
    *out = Mat44::Transform(m, centre);
}

void MissionZone::GetMatrix(Mat44* out) {
    Carried c(this);
    if (c.carrier != nullptr) {
        c.carrier->GetMatrix(out);
    } else {
        *out = Mat44::Identity();
    }
}



float MissionZone::OffsetSquared(const Vec4& point) {
    Vec4 c;
    GetPosition(&c);
    // Height is left out, which makes the zone an upright cylinder without top or bottom.
    const float dx = point.x - c.x;
    const float dz = point.z - c.z;
    return dx * dx + dz * dz;
}

bool MissionZone::Contains(const Vec4& point) {
    if (disabled != 0) return false;
    // Comparing squares avoids the root. The edge itself is outside: with radius 10, offsets of 6
    // and 8 give 100 > 100, which is false.
    return radius * radius > OffsetSquared(point);
}

float MissionZone::SignedDistance(const Vec4& point) {
    // A disabled zone answers 0, the same value as a point on the zero line, so the result alone
    // does not tell the two apart.
    if (disabled != 0) return 0.0f;
    // Negative inside, positive outside. The added 1 shifts the values slightly: with radius 10
    // the centre gives -9, and a squared offset of 99 already gives about 0 although Contains
    // still holds there.
    return SqrtF(OffsetSquared(point) + 1.0f) - radius;
}

// ---- MissionMarker ----

bool MissionMarker::LoadFromStream(MissionRecordReader*, MissionStreamCursor& cursor) {
    EntityWordReader reader(cursor);
    float p[6] = {};
    static const char* const kFields[6] = {"marker first x",  "marker first y",  "marker first z",
                                           "marker second x", "marker second y", "marker second z"};
    for (int i = 0; i < 6; ++i) reader.Float(&p[i], kFields[i], kWithinCity);
    uint32_t flagWord = 0;
    reader.Word(&value);
    reader.Word(&flagWord);
    first = Vec4(p[0], p[1], p[2], 1.0f);
    second = Vec4(p[3], p[4], p[5], 1.0f);
    // Just the low byte is kept, so a flag word of 256 reads as 0.
    flag = static_cast<uint8_t>(flagWord);
    flagB = 0;
    return !reader.Short();
}

void* MissionMarker::GetInterface(int32_t kind) {
    if (kind == InterfaceKind::kPosition) return static_cast<AiObjectInterface*>(this);
    return MissionEntity::GetInterface(kind);
}

// ---- AnimatedPropSwitch ----

namespace {

WorldManager* LiveWorld() { return ServiceTable::Get<WorldManager>(ServiceId::WorldManager); }

}  // namespace

// Runs whether or not Activate was called, so destroying the switch also hides the prop nearest
// its point.
AnimatedPropSwitch::~AnimatedPropSwitch() { Deactivate(); }

bool AnimatedPropSwitch::LoadFromStream(MissionRecordReader*, MissionStreamCursor& cursor) {
    EntityWordReader reader(cursor);
    float p[3] = {};
    reader.Float(&p[0], "switch point x", kWithinCity);
    reader.Float(&p[1], "switch point y", kWithinCity);
    reader.Float(&p[2], "switch point z", kWithinCity);
    point = Vec4(p[0], p[1], p[2], 1.0f);
    // The type is not in the stream; until it is set elsewhere, the switch leaves the PointFlagSet
    // alone.
    switchType = 0;
    return !reader.Short();
}

void* AnimatedPropSwitch::GetInterface(int32_t kind) {
    if (kind == InterfaceKind::kPosition) return static_cast<AiObjectInterface*>(this);
    if (kind == InterfaceKind::kAnimatedProp) return static_cast<AnimatedPropControl*>(this);
    return MissionEntity::GetInterface(kind);
}

bool AnimatedPropSwitch::Search() {
    // Cleared first, so a failed search leaves no pointer from an earlier one behind.
    found = nullptr;
    owner = nullptr;
    index = kNotFound;
    WorldManager* world = LiveWorld();
    AnimatedObjectManager* animated = AnimatedObjectManager::Live();
    if (world == nullptr || animated == nullptr) return false;
    SectorQueryHit hits[kSearchCapacity];
    int32_t count = 0;
    animated->QueryInstances(point, kSearchRadius, hits, &count, kSearchCapacity);
    // The reported count is capped because the loop must not read past the array.
    if (count > kSearchCapacity) count = kSearchCapacity;
    const uint8_t* nearest = nullptr;
    float best = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        if (hits[i].instance == nullptr) continue;
        Vec4 d;
        d.SubXyz(InstancePosition(hits[i].instance), point);
        const float distance = d.LengthSquaredXyz();
        // Strictly nearer: the first of equal distances stays.
        if (nearest == nullptr || distance < best) {
            nearest = hits[i].instance;
            best = distance;
        }
    }
    WorldSector* sector = nullptr;
    int32_t at = 0;
    // If the nearest instance belongs to no sector the search fails; the next nearest is not
    // tried. The three fields are set together after this test, so they agree with each other.
    if (nearest == nullptr || !world->SectorOfInstance(nearest, &sector, &at)) return false;
    found = nearest;
    owner = sector;
    index = at;
    return true;
}

// The order matters: owner is null after a failed search.
bool AnimatedPropSwitch::SearchInRanges() { return Search() && owner->InRanges(index); }

void AnimatedPropSwitch::Activate() {
    if (Search()) owner->hidden.set(size_t(index), false);
    // Done even when no prop was found. Type 2 adds the point with 1, type 1 with 0.
    if (switchType == 1 || switchType == 2) {
        if (PointFlagSet* points = PointFlagSet::Instance()) points->Add(point, switchType == 2 ? 1u : 0u);
    }
}

void AnimatedPropSwitch::Deactivate() {
    if (Search()) owner->hidden.set(size_t(index), true);
    if (switchType == 1 || switchType == 2) {
        if (PointFlagSet* points = PointFlagSet::Instance()) points->Remove(point);
    }
}

bool AnimatedPropSwitch::IsOn() { return Search() && owner->Hidden(index); }

uintptr_t AnimatedPropSwitch::GetTarget() {
    // The result of the search is not needed, since a failure leaves owner null and the answer 0.
    Search();
    return reinterpret_cast<uintptr_t>(owner);
}

void AnimatedPropSwitch::Play(float value, uint8_t reverse, int32_t flag) {
    // Live is used untested because Search succeeds only when the manager exists. A reverse of 0
    // is passed on as true.
    if (SearchInRanges()) AnimatedObjectManager::Live()->StartInstance(owner, index, reverse == 0, false, value, flag);
}

bool AnimatedPropSwitch::IsAnimating() { return SearchInRanges() && AnimatedObjectManager::Live()->IsAnimating(found); }

void AnimatedPropSwitch::Stop() {
    if (SearchInRanges()) AnimatedObjectManager::Live()->StopInstance(owner, index, false);
}

float AnimatedPropSwitch::Progress() {
    // An answer of 0 can also mean that no prop was found or that its index is out of range.
    return SearchInRanges() ? AnimatedObjectManager::Live()->Progress(found) : 0.0f;
}
