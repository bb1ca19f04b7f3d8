/*
 * Turns an impact on a world instance into nothing, a part swinging on a hinge, a loose body, or a
 * burst of pieces. ApplyDamage copies the hit into sector.damage, and the later steps read the
 * index, velocity and body from there and write changes back, so that record is shared working
 * state. DamagePart picks the outcome by comparing the impulse with the two thresholds of the
 * model's part-damage type, and the sector's broken bit marks a part that has gone. PartDamageType
 * points into the package data, so Read must succeed before its accessors are used.
 */
#include "world/DamageableParts.h"

#include <algorithm>
#include <cstring>

#include "core/Factory.h"
#include "core/Quat.h"
#include "core/WholeNumber.h"
#include "physics/PhysQuery.h"
#include "physics/PhysStaticGeometry.h"
#include "physics/PhysWorld.h"
#include "world/AnimatedObjectManager.h"
#include "world/DebrisManager.h"
#include "world/GepdChunkHandler.h"
#include "world/SectorTables.h"
#include "world/WorldPartDamageRandom.h"
#include "world/WorldSector.h"

namespace {
// The two thresholds are offsets from the sub-table head, the next three count from the start of a
// piece, and the last two from the entry that ElementEntry returns.
constexpr uint32_t kBreakThresholdAt = 28;
constexpr uint32_t kDamageThresholdAt = 32;
constexpr uint32_t kPieceShapeAt = 2;
constexpr uint32_t kPieceFlagsAt = 8;
constexpr uint32_t kPieceFrameAt = 16;
constexpr uint32_t kInertiaAt = 64;
constexpr uint32_t kMassAt = 76;

// Copying bytes lets a field be read at an address that is not aligned for T.
template <class T>
T Load(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Does no checking of its own, so the index must have passed ValidIndex first.
const uint8_t* RecordOf(const WorldSector& sector, int32_t index) {
    return sector.instanceArray + WorldSector::kInstanceRecordSize * uint32_t(index);
}

// Inside the count and, when the section's size is known, inside the section.
bool ValidIndex(const WorldSector& sector, int32_t index) {
    if (sector.instanceArray == nullptr || index < 0 || index >= sector.InstanceCount() ||
        index >= WorldSector::kMaxInstances)
        return false;
    // Without a known section start and size, the count and kMaxInstances are the only limits.
    if (sector.instances == nullptr || sector.instancesSize == 0) return true;
    // The offset just past the record, in 64 bits. An array lying before the section is turned
    // down by the first half of the next test.
    const uint64_t end = uint64_t(RecordOf(sector, index) - sector.instances) + WorldSector::kInstanceRecordSize;
    return sector.instanceArray >= sector.instances && end <= sector.instancesSize;
}

Mat44 DamageablePartsInstanceMatrix(const WorldSector& sector, int32_t index) {
    Mat44 m;
    PhysGeom::GetMatrix(reinterpret_cast<const PhysGeom*>(RecordOf(sector, index)), &m);
    return m;
}

// Applies a first, then b, with the translation in row 3. Times(frame, instance) therefore takes a
// piece's frame into the world.
Mat44 Times(const Mat44& a, const Mat44& b) {
    Mat44 m;
    m.Multiply(a, b);
    return m;
}

// Holds for rotation plus translation only; scale in the matrix would not be undone.
Mat44 RigidInverseOf(const Mat44& m) {
    Mat44 r;
    r.RigidInverse(m);
    return r;
}

Vec4 Plus(const Vec4& a, const Vec4& b) { return Vec4(a.x + b.x, a.y + b.y, a.z + b.z, 0.0f); }

Vec4 CrossOf(const Vec4& a, const Vec4& b) {
    Vec4 c;
    c.Cross(a, b);
    return c;
}
}  // namespace


// ---- Part-damage types ----

bool PartDamageType::Read(const GepdChunkHandler& holder, const HrdtSubTableHead* head) {
    const HrdtElement* elements = nullptr;
    PdlBlob* blob = nullptr;
    // Nothing is stored before this check passes, so a failed Read leaves the object as it was.
    if (head == nullptr || !holder.SubTableParts(head, &elements, &blob)) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(head);
    // The holder, head, pieces and blob are borrowed, so this object must not be used after the
    // holder's data is gone.
    holder_ = &holder;
    head_ = head;
    pieces_ = reinterpret_cast<const uint8_t*>(elements);
    blob_ = blob;
    // The comparison is unsigned and comes before the cast, so a huge count becomes 64 instead of
    // a negative number.
    pieceCount_ = head->elementCount > uint32_t(kMaxPieces) ? kMaxPieces : int32_t(head->elementCount);
    handle_ = head->id;
    breakThreshold_ = Load<float>(bytes + kBreakThresholdAt);
    damageThreshold_ = Load<float>(bytes + kDamageThresholdAt);
    return true;
}

// As in the other piece accessors, k is not checked and must lie from 0 to PieceCount() - 1.
uint16_t PartDamageType::PieceModel(int32_t k) const { return Load<uint16_t>(pieces_ + kPieceSize * uint32_t(k)); }

int16_t PartDamageType::PieceShapeIndex(int32_t k) const {
    return Load<int16_t>(pieces_ + kPieceSize * uint32_t(k) + kPieceShapeAt);
}

uint8_t PartDamageType::PieceFlags(int32_t k) const { return pieces_[kPieceSize * uint32_t(k) + kPieceFlagsAt]; }

Mat44 PartDamageType::PieceFrame(int32_t k) const {
    Mat44 m;
    std::memcpy(m.m, pieces_ + kPieceSize * uint32_t(k) + kPieceFrameAt, sizeof m.m);
    return m;
}

PhysShape* PartDamageType::PieceShape(int32_t k) const {
    const int16_t index = PieceShapeIndex(k);
    // Every negative index gives null here, while Shatter treats exactly -1 as a piece without
    // physics.
    return index < 0 ? nullptr : PdlBlob::GetEntry(blob_, index);
}

bool PartDamageType::PieceProperties(int32_t k, Vec4* inertia, float* mass) const {
    const uint8_t* entry = holder_->ElementEntry(head_, uint32_t(k));
    // The outputs stay untouched on failure, which lets callers set defaults first and ignore the
    // result.
    if (entry == nullptr) return false;
    *inertia = Vec4(Load<float>(entry + kInertiaAt), Load<float>(entry + kInertiaAt + 4),
                    Load<float>(entry + kInertiaAt + 8), 0.0f);
    *mass = Load<float>(entry + kMassAt);
    return true;
}

bool PartDamageTypes::Find(uint16_t modelHandle, PartDamageType* out) {
    const auto* provider = ServiceTable::Get<GepdProvider>(ServiceId::WorldChunkHandler82);
    // The provider is looked up on each call, and the temporary's own override does the search, so
    // this does not call itself again.
    return provider != nullptr && GepdPartDamageTypes(provider).Find(modelHandle, out);
}

bool GepdPartDamageTypes::Find(uint16_t modelHandle, PartDamageType* out) {
    const GepdChunkHandler* holder = nullptr;
    const HrdtSubTableHead* head = provider_ ? provider_->FindSubTable(modelHandle, &holder) : nullptr;
    // A model without a sub-table and a sub-table that Read rejects look the same to the caller.
    return head != nullptr && out->Read(*holder, head);
}

// ---- Damage ----

DamageableParts::DamageableParts() : types_(&defaultTypes_) {}

DamageableParts& DamageableParts::World() {
    static DamageableParts parts;
    return parts;
}

AnimatedObjectManager* DamageableParts::Animated() const {
    // The service is fetched at each use rather than stored, so a manager registered later is
    // still found.
    return animated_ ? animated_ : ServiceTable::Get<AnimatedObjectManager>(ServiceId::AnimatedObjectManager);
}

DebrisManager* DamageableParts::Debris() const {
    return debris_ ? debris_ : ServiceTable::Get<DebrisManager>(ServiceId::DebrisManager);
}

WorldPartDamageRandom& DamageableParts::Random() const { return random_ ? *random_ : WorldPartDamageRandom::World(); }

// The result is that of the part that was hit; what happens to the rest of the chain is not
// reported.
int32_t DamageableParts::ApplyDamage(WorldSector& sector, const DamageRecord& record) {
    sector.damage = record;
    const int32_t result = DamagePart(sector);
    if (result != kBroke) return result;
    const int32_t first = record.index;
    // A chain that never closes stops after the sector's instance count (which a bad section may
    // overstate: no chain is longer than a sector can hold) or at a bad index.
    const int32_t count = std::min(sector.InstanceCount(), int32_t(WorldSector::kMaxInstances));
    // The chain is a ring of instance indices. A part made of one instance that links to itself
    // skips the loop.
    int32_t i = InstanceChainNext(RecordOf(sector, first));
    for (int32_t steps = 0; i != first && ValidIndex(sector, i) && steps < count; ++steps) {
        DamageRecord& d = sector.damage;
        // DamagePart changes the shared record, so each neighbour starts again from the caller's
        // copy.
        d = record;
        d.index = i;
        d.velocity = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
        d.impulse = 0.0f;
        d.dynamicBody = nullptr;
        // Flag 0 lets the neighbour past the damage threshold although its impulse is zero, and
        // clearing flag 1 keeps the hit out of the damage memory. With a break threshold of zero
        // or more, a zero impulse cannot shatter it, so it swings or drops.
        d.flags[0] = 1;
        d.flags[1] = 0;
        DamagePart(sector);
        i = InstanceChainNext(RecordOf(sector, i));
    }
    return kBroke;
}

// Adds a hit to what the sector remembers for this instance. With a break threshold of 0.5, a
// stored 6553 (about 0.2) and a hit of 0.1, the sum is about 0.3 and 9829 is stored. *damage stays
// 0.1, so the damage threshold is still compared with this hit alone.
void DamageableParts::Remember(WorldSector& sector, int32_t index, float* damage, float breakThreshold) {
    WorldSector::DamageEntry* entry = nullptr;
    for (WorldSector::DamageEntry& e : sector.damageMemory)
        if (e.index == index) entry = &e;
    const float remembered = entry ? float(entry->damage) / kMemoryScale : 0.0f;
    // Once the sum reaches the break threshold, the hit is raised just above it so that
    // DamagePart's strict comparison passes. The memory entry is left as it was.
    if (breakThreshold <= remembered + *damage) {
        *damage = breakThreshold + 0.1f;
        return;
    }
    const float scaled = (remembered + *damage) * kMemoryScale;
    // The 16-bit store saturates at a total of about 2.0, and a sum of zero or less is stored as
    // 0.
    const uint16_t stored =
        scaled >= float(kMemoryMax) ? uint16_t(kMemoryMax) : scaled > 0.0f ? WholePartOr<uint16_t>(scaled, 0) : 0;
    if (entry == nullptr) {
        uint8_t& write = sector.damageWrite;
        // A cursor outside the table is brought back to 0 before it is used as an index.
        if (write >= WorldSector::kDamageMemory) write = 0;
        // New instances take the slots in turn, so a full table forgets what it held for the
        // instance in this slot.
        entry = &sector.damageMemory[write];
        entry->index = int16_t(index);
        write = uint8_t(write + 1 == WorldSector::kDamageMemory ? 0 : write + 1);
    }
    entry->damage = stored;
}

int32_t DamageableParts::DamagePart(WorldSector& sector) {
    DamageRecord& d = sector.damage;
    const int32_t i = d.index;
    if (!ValidIndex(sector, i)) return kNothing;
    const bool broken = sector.Broken(i);
    // A broken part with no body has nothing left to hit, but kBroke still makes ApplyDamage walk
    // its chain.
    if (broken && d.dynamicBody == nullptr) return kBroke;
    PartDamageType type;
    if (!types_->Find(InstanceModelHandle(RecordOf(sector, i)), &type)) return kNothing;
    float damage = d.impulse;
    if (d.flags[1]) {
        // Types with a damage threshold above 0.2 ignore accumulating hits altogether, however
        // strong.
        if (type.DamageThreshold() > kAccumulateLimit) return kNothing;
        Remember(sector, i, &damage, type.BreakThreshold());
        d.impulse = damage;
    }
    // The damage must exceed the threshold, not just equal it. With thresholds of 0.1 and 0.5, a
    // hit of 0.3 swings or drops the part and 0.6 can shatter it. Broken parts and flag 0 skip
    // this test.
    if (!broken && !d.flags[0] && !(damage > type.DamageThreshold())) return kNothing;
    // Piece 0 stands for the whole part, so shattering needs at least one more.
    if (type.PieceCount() > 1 && damage > type.BreakThreshold()) return Shatter(sector, type, broken);
    if (broken) return kNothing;
    return sector.InRanges(i) ? SwingOrDrop(sector, type) : KnockLoose(sector, type);
}

int32_t DamageableParts::KnockLoose(WorldSector& sector, const PartDamageType& type) {
    const int32_t i = sector.damage.index;
    // The bit is set before the early return below, so the part counts as broken even when no
    // loose body can be made.
    sector.broken.set(size_t(i));
    PhysShape* shape = type.PieceCount() > 0 ? type.PieceShape(0) : nullptr;
    DebrisManager* debris = Debris();
    if (shape == nullptr || debris == nullptr) return kBroke;
    const Mat44 frame = type.PieceFrame(0);
    const Mat44 pose = Times(frame, DamageablePartsInstanceMatrix(sector, i));
    PieceTemplate piece;
    // The body sits at the piece's frame, not at the instance's origin. Drawing with the inverse
    // frame cancels that offset: inverse(frame) x frame x instance is the instance matrix, so the
    // model does not jump.
    piece.localDraw = RigidInverseOf(frame);
    piece.position = pose.Row(3);
    piece.orientation.FromMatrix(pose);
    type.PieceProperties(0, &piece.inverseInertia, &piece.mass);
    piece.collideWithAll = 1;
    piece.modelHandle = InstanceModelHandle(RecordOf(sector, i));
    piece.shape = shape;
    // A part that can still shatter carries its record's address as the body's filter word; for a
    // single piece AddPiece leaves the word alone.
    debris->AddPiece(piece, type.PieceCount() > 1 ? RecordOf(sector, i) : nullptr);
    return kBroke;
}

int32_t DamageableParts::SwingOrDrop(WorldSector& sector, const PartDamageType& type) {
    const int32_t i = sector.damage.index;
    PhysShape* shape = type.PieceCount() > 0 ? type.PieceShape(0) : nullptr;
    // Without a shape the part stays whole and its broken bit is not set.
    if (shape == nullptr) return kNothing;
    AnimatedObjectManager* animated = Animated();
    if (animated == nullptr) return KnockLoose(sector, type);
    if (!sector.Animated(i)) animated->StartInstance(&sector, i, true, false, 1.0f, -1);
    PhysBody* body = animated->BodyOf(&sector, i);
    sector.damage.dynamicBody = body;
    // With no animated body to work on, the animation is ended and KnockLoose builds a body of its
    // own.
    if (body == nullptr) {
        animated->StopInstance(&sector, i, true);
        return KnockLoose(sector, type);
    }
    // These values remain if the type has no properties for piece 0.
    Vec4 inertia(1.0f, 1.0f, 1.0f, 0.0f);
    float mass = 1.0f;
    type.PieceProperties(0, &inertia, &mass);
    PhysBody::SetShape(body, shape);
    PhysBody::SetCollisionGroup(body, kPieceGroup);
    PhysBody::SetMass(body, mass);
    PhysBody::SetInverseInertia(body, &inertia);
    if (type.PieceCount() == 1) PhysBody::SetFilterWord(body, 0);
    const Mat44 frame = type.PieceFrame(0);
    // On success the hinged body stays with the animated instance, and the debris manager is not
    // involved.
    if (animated->MakeHinged(&sector, i, frame)) {
        sector.broken.set(size_t(i));
        return kBroke;
    }
    animated->StopInstance(&sector, i, false);
    PhysBody::Activate(body);
    Vec4 v, w;
    PhysBody::GetLinearVelocity(body, &v);
    PhysBody::GetAngularVelocity(body, &w);
    // The body's origin is about to move to the piece's frame, so its velocity must be that of the
    // new point, v + w x arm. A spin of (0, 2, 0) with an arm of (1, 0, 0) adds (0, 0, -2).
    const Vec4 arm = Mat44::TransformNormal(*PhysBody::GetMatrix(body), frame.Row(3));
    const Vec4 launch = Plus(v, CrossOf(w, arm));
    PhysBody::SetLinearVelocity(body, &launch);
    // Uses the body's matrix from before the move, so it must come ahead of
    // SetPositionOrientation.
    const Mat44 pose = Times(frame, *PhysBody::GetMatrix(body));
    const Vec4 position = pose.Row(3);
    Quat orientation;
    orientation.FromMatrix(pose);
    PhysBody::SetPositionOrientation(body, &position, &orientation);
    if (DebrisManager* debris = Debris())
        debris->AdoptBody(body, InstanceModelHandle(RecordOf(sector, i)), RigidInverseOf(frame));
    else
        PhysWorld::DestroyBody(body);  // nobody keeps it: it must not stay in the world
    sector.broken.set(size_t(i));
    return kBroke;
}

// The broken argument is the state before this hit, since the bit itself is set at once below.
int32_t DamageableParts::Shatter(WorldSector& sector, const PartDamageType& type, bool broken) {
    DamageRecord& d = sector.damage;
    const int32_t i = d.index;
    sector.broken.set(size_t(i));
    const bool animated = sector.Animated(i);
    PhysBody* body = d.dynamicBody;
    // A moving part's body sits at piece 0's frame, so that frame is taken out again to get back
    // to instance space. A part still in place uses its instance matrix.
    const Mat44 base = (broken || animated) && body != nullptr
                           ? Times(RigidInverseOf(type.PieceFrame(0)), *PhysBody::GetMatrix(body))
                           : DamageablePartsInstanceMatrix(sector, i);
    // The body goes below; its motion is kept for the pieces.
    Vec4 bodyV(0.0f, 0.0f, 0.0f, 0.0f), bodyW(0.0f, 0.0f, 0.0f, 0.0f);
    if (body != nullptr) {
        PhysBody::GetLinearVelocity(body, &bodyV);
        PhysBody::GetAngularVelocity(body, &bodyW);
    }
    DebrisManager* debris = Debris();
    // A part that broke loose earlier has its body in the debris ring, while a swinging one
    // belongs to the animated-object manager.
    if (broken && !animated) {
        if (debris != nullptr) debris->RemoveBody(body);
    } else if (AnimatedObjectManager* objects = animated ? Animated() : nullptr) {
        objects->StopInstance(&sector, i, true);
    }

    const float s = d.velocity.LengthXyz();
    // A hit at speed 12 gives a linear scale of 2 and an angular scale of 6, and pieces also
    // inherit half the hit's velocity.
    const float linearScale = s / 6.0f, angularScale = s / 2.0f;
    const Vec4 impact = d.velocity.ScaleXyz(0.5f);
    d.velocity = impact;
    WorldPartDamageRandom& random = Random();
    for (int32_t k = 1; k < type.PieceCount(); ++k) {
        const Mat44 frame = type.PieceFrame(k);
        const Mat44 world = Times(frame, base);
        Vec4 baseV(0.0f, 0.0f, 0.0f, 0.0f), baseW(0.0f, 0.0f, 0.0f, 0.0f);
        // The body may already be destroyed here, so the pointer is only tested and the motion
        // comes from the saved copies.
        if (body != nullptr) {
            const Vec4 origin(frame.m[3][0], frame.m[3][1], frame.m[3][2], 0.0f);
            baseV = Plus(bodyV, CrossOf(bodyW, origin));
            baseW = bodyW;
        }
        float r[7];
        // Six numbers are drawn per piece before any test that may skip it, so the generator
        // advances equally whether or not the piece is spawned.
        for (int n = 1; n <= 6; ++n) r[n] = random.NextFloat();
        const Vec4 angular = Plus(baseW, Vec4(r[3], r[2], r[1], 0.0f).ScaleXyz(angularScale));
        Vec4 linear = Plus(Plus(baseV, Vec4(r[6], r[5] + 1.5f, r[4], 0.0f).ScaleXyz(linearScale)), impact);
        Vec4 direction;
        direction.NormaliseXyz(linear);
        // A piece with no velocity has no direction to cast along.
        if (g_phys.world != nullptr && direction.LengthSquaredXyz() > 0.0f) {
            PhysRay ray{};
            ray.origin = world.Row(3);
            ray.direction = direction;
            ray.length = kShatterRayLength;
            ray.mask = kShatterRayMask;
            PhysRayHit hit;
            PhysWorld::RayCast(g_phys.world, &ray, &hit, 1, 0.0f, nullptr, nullptr);
            if (hit.result == PhysRayHit::kHit) {
                // Mirrors the velocity about the surface and halves it, so a piece starting close
                // to a wall or floor leaves it. (0, -4, 0) against a normal of (0, 1, 0) becomes
                // (0, 4, 0), then (0, 2, 0).
                const float twice = 2.0f * Vec4::DotXyz(linear, hit.normal);
                linear = Vec4(linear.x - twice * hit.normal.x, linear.y - twice * hit.normal.y,
                              linear.z - twice * hit.normal.z, 0.0f)
                             .ScaleXyz(0.5f);
            }
        }
        if (debris == nullptr) continue;
        // Index -1 marks a piece without a physics body, which the debris manager moves by itself
        // as a fragment.
        if (type.PieceShapeIndex(k) == -1) {
            FragmentRecord fragment;
            fragment.matrix = world;
            fragment.modelHandle = type.PieceModel(k);
            fragment.linearVelocity = linear;
            fragment.angularVelocity = angular;
            debris->AddFragment(fragment);
            continue;
        }
        PhysShape* shape = type.PieceShape(k);
        if (shape == nullptr) continue;  // not in the blob: not spawned
        PieceTemplate piece;
        piece.position = world.Row(3);
        piece.orientation.FromMatrix(world);
        type.PieceProperties(k, &piece.inverseInertia, &piece.mass);
        piece.collideWithAll = type.PieceFlags(k) & 1;
        piece.modelHandle = type.PieceModel(k);
        piece.shape = shape;
        piece.linearVelocity = linear;
        piece.angularVelocity = angular;
        debris->AddPiece(piece, nullptr);
    }
    return kBroke;
}
