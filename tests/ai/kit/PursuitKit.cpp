/*
 * Answers the pursuit code's questions from fields and lists a test fills in, and charges each
 * spawn to a budget. The world owns the cars and officers it makes until it is destroyed, so
 * despawning or releasing one leaves the object in place and a test can still inspect it. Officers
 * cross the interface as Character pointers that really address KitOfficer records, so their
 * fields are reached through Officer().
 */
#include "ai/kit/PursuitKit.h"

KitPursuitWorld::KitPursuitWorld() = default;
KitPursuitWorld::~KitPursuitWorld() = default;

// The outputs are written only when a region is set; otherwise the caller's values stay as they
// were.
bool KitPursuitWorld::CurrentRegion(float* x, float* z, float* radius) {
    if (!hasRegion) return false;
    *x = regionX;
    *z = regionZ;
    *radius = regionRadius;
    return true;
}

bool KitPursuitWorld::IsNearStreamRegion(float x, float z, float radius) {
    for (const auto& [rx, rz] : regions) {
        const float dx = rx - x, dz = rz - z;
        // Squares are compared, so no root is needed. The test is strict: a centre at (3, 4) from
        // the point is at 25, which is not near for radius 5.
        if (dx * dx + dz * dz < radius * radius) return true;
    }
    return false;
}

// Place and radius are ignored, so roadItems should hold just what a search is meant to find. The
// result is the number written, not the number there are: five items with capacity 3 give 3.
uint32_t KitPursuitWorld::CollectRoadItems(float gx, float gz, float radius, PursuitRoadItem* out, uint32_t capacity) {
    (void)gx, (void)gz, (void)radius;
    uint32_t n = 0;
    for (const PursuitRoadItem& item : roadItems)
        if (n < capacity) out[n++] = item;
    return n;
}

// With item x 20 and width 10, a lies at x 25 and b at x 15.
bool KitPursuitWorld::RoadCross(const PursuitRoadItem& item, Vec4* direction, Vec4* a, Vec4* b) {
    // Roads run along z: lanes spread over x by the road width.
    direction->Set(0.0f, 0.0f, 1.0f, 0.0f);
    *a = Vec4(item.point.x + roadWidth * 0.5f, item.point.y, item.point.z, 1.0f);
    *b = Vec4(item.point.x - roadWidth * 0.5f, item.point.y, item.point.z, 1.0f);
    return true;
}

bool KitPursuitWorld::LaneSpot(const PursuitRoadItem& item, bool towardCentre, Vec4* position, Vec4* direction) {
    *position = item.point;
    // The sign of vz picks the way towards the centre: a positive vz gives -z, while zero or less
    // gives +z. towardCentre false flips it; the position is the item's point either way.
    const float toward = item.vz > 0.0f ? -1.0f : 1.0f;
    direction->Set(0.0f, 0.0f, towardCentre ? toward : -toward, 0.0f);
    return true;
}

// A body is added at the first request for a model, and later cars of that model get the same one.
KitTrafficBody* KitPursuitWorld::Body(int32_t model) {
    for (auto& b : bodies.bodies)
        if (b->ModelCode() == model) return b.get();
    return bodies.Add(model);
}

VehicleEntityBase* KitPursuitWorld::SpawnVehicle(int32_t model, const Vec4& position, float heading,
                                                 const Vec4& velocity, float damageScale, int32_t colour) {
    (void)velocity;
    // A refused spawn changes nothing, which keeps spawned and the three value lists below in step
    // by index.
    if (spawnRoom <= 0) return nullptr;
    --spawnRoom;
    spawned.push_back(std::make_unique<KitTrafficCar>(Body(model), position, heading));
    // Kit bodies have no handling table: the wreck flag is what the test sets.
    spawned.back()->damageCached = 1;
    spawnedModels.push_back(model);
    spawnedColours.push_back(colour);
    spawnedScales.push_back(damageScale);
    return spawned.back().get();
}

// The car stays in spawned; the call logs the pointer and gives back one place.
void KitPursuitWorld::DespawnVehicle(VehicleEntityBase* vehicle) {
    despawned.push_back(vehicle);
    ++spawnRoom;
}

// Skips the officer budget and officersFail, so a test can make a victim even while officer spawns
// are set to fail.
Character* KitPursuitWorld::NewCharacter(const Vec4& position) {
    officers.push_back(std::make_unique<KitOfficer>());
    officers.back()->position = position;
    return reinterpret_cast<Character*>(officers.back().get());
}

// Valid only for handles that came from NewCharacter, as the cast checks nothing.
KitPursuitWorld::KitOfficer* KitPursuitWorld::Officer(Character* c) { return reinterpret_cast<KitOfficer*>(c); }

Character* KitPursuitWorld::SpawnOfficer(int32_t side, int32_t category, int32_t model, const Vec4& position,
                                         float heading) {
    if (officersFail || officerRoom <= 0) return nullptr;
    --officerRoom;
    Character* c = NewCharacter(position);
    KitOfficer* o = Officer(c);
    o->side = side;
    o->category = category;
    o->model = model;
    // Sine goes to x and cosine to z, so heading 0 faces +z.
    o->direction.Set(SinApprox(heading), 0.0f, CosApprox(heading), 0.0f);
    return c;
}

Character* KitPursuitWorld::SeatOfficer(int32_t side, int32_t category, int32_t model, VehicleEntityBase* vehicle,
                                        bool passenger) {
    if (officersFail) return nullptr;
    Vec4 p;
    vehicle->GetPosition(&p);
    // The officer gets a copy of the vehicle's position at this moment and does not follow the
    // vehicle later.
    Character* c = SpawnOfficer(side, category, model, p, vehicle->GetHeading());
    if (c == nullptr) return nullptr;
    Officer(c)->seatedIn = vehicle;
    Officer(c)->passenger = passenger;
    return c;
}

void KitPursuitWorld::ReleaseOfficer(Character* character) { Officer(character)->released = true; }

bool KitPursuitWorld::CharacterPose(Character* character, Vec4* position, Vec4* direction) {
    KitOfficer* o = Officer(character);
    *position = o->position;
    *direction = o->direction;
    return true;
}

float KitPursuitWorld::Health(Character* character) { return Officer(character)->dead ? 0.0f : 1.0f; }
bool KitPursuitWorld::HasWeapon(Character* character) { return Officer(character)->armed; }
