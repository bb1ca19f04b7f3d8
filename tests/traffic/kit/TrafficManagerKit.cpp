/*
 * Keeps a scripted traffic host and serialises recordings to bytes. Constructing the host installs
 * it through SetTrafficHost and destroying it installs null, so it has to outlive whatever still
 * calls the global host. The create calls refuse on a flag or store a new object in an owning
 * container and return its raw pointer as the key. The release calls search for that pointer and
 * erase the object, after which the key dangles.
 */
#include "traffic/kit/TrafficManagerKit.h"

#include <cmath>
#include <cstring>

#include "core/Matrix.h"

KitTrafficHost::KitTrafficHost() { SetTrafficHost(this); }

KitTrafficHost::~KitTrafficHost() { SetTrafficHost(nullptr); }

// A model's body is looked up first and added only when missing, so cars of the same model share
// one body. Nothing here removes a car, so the returned pointer holds until a test empties the
// list.
VehicleEntityBase* KitTrafficHost::CreateVehicle(int32_t model, const Vec4& position, const Mat34& rotation,
                                                 const Vec4& velocity, bool, uint8_t) {
    if (refuseVehicles) return nullptr;
    VehicleBody* body = world.GetBody(model);
    if (body == nullptr) body = world.Add(model);
    const Vec4 f = rotation.Row(2);
    // Row 2 is taken as the forward axis: (0, 0, 1) gives heading 0 and (1, 0, 0) gives pi/2.
    cars.push_back(std::make_unique<KitTrafficCar>(body, position, std::atan2(f.x, f.z)));
    // Vertical velocity is dropped: (3, 7, 4) gives speed 5.
    cars.back()->speed = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
    ++vehiclesMade;
    return cars.back().get();
}

bool KitTrafficHost::Focus(float* x, float* z, float* radius) {
    *x = focusX, *z = focusZ, *radius = focusRadius;
    // The outputs are filled even when the answer is false.
    return hasFocus;
}

void KitTrafficHost::RegionMotion(float* speed, float* dx, float* dz, float* vx, float* vz) {
    *speed = regionSpeed, *dx = regionDx, *dz = regionDz;
    *vx = regionDx * regionSpeed, *vz = regionDz * regionSpeed;
}

uint32_t KitTrafficHost::AttractorPoints(float, float, float, TrafficAttractorPoint* out, uint32_t capacity) {
    uint32_t n = 0;
    for (const auto& p : points)
        if (n < capacity) out[n++] = p;
    // Points beyond the capacity are dropped silently, and the query position and radius do not
    // filter.
    return n;
}

TrafficDriverKey KitTrafficHost::SpawnDriver(uint32_t model, VehicleEntityBase*, const Vec4&, int32_t, bool special) {
    if (refuseDrivers) return nullptr;
    auto d = std::make_unique<KitTrafficDriver>();
    d->model = model;
    d->special = special;
    KitTrafficDriver* raw = d.get();
    drivers.insert(std::move(d));
    return raw;
}

void KitTrafficHost::ReleaseDriver(TrafficDriverKey driver) {
    // The set is ordered by unique_ptr, so a raw key needs a linear search; an unknown key changes
    // nothing.
    for (auto it = drivers.begin(); it != drivers.end(); ++it)
        if (it->get() == driver) {
            drivers.erase(it);
            return;
        }
}

TrafficMachineKey KitTrafficHost::MakeMachine(VehicleEntityBase* vehicle, TrafficDriverKey driver) {
    if (refuseMachines) return nullptr;
    auto m = std::make_unique<KitTrafficMachine>();
    m->vehicle = vehicle;
    m->driver = static_cast<KitTrafficDriver*>(driver);
    KitTrafficMachine* raw = m.get();
    machines.insert(std::move(m));
    return raw;
}

void KitTrafficHost::DestroyMachine(TrafficMachineKey machine) {
    for (auto it = machines.begin(); it != machines.end(); ++it)
        if (it->get() == machine) {
            // Only the machine goes; its driver stays until ReleaseDriver.
            machines.erase(it);
            return;
        }
}

void KitTrafficHost::DriverLeave(TrafficMachineKey, int32_t reaction, void* target, VehicleEntityBase*) {
    leaves.push_back(std::to_string(reaction) + (target != nullptr ? ":target" : ":none"));
}

bool KitTrafficHost::FindArmed(Vec4* position) {
    ++armedQueries;
    if (armed) *position = armedAt;
    return armed;
}

bool KitTrafficHost::FindPursuer(Vec4* position) {
    ++pursuerQueries;
    if (pursuer) *position = pursuerAt;
    return pursuer;
}

KitTrafficCar* KitTrafficHost::Car(const VehicleEntityBase* v) const {
    for (const auto& c : cars)
        if (c.get() == v) return c.get();
    return nullptr;
}

namespace {
void PutU32(std::vector<uint8_t>& b, uint32_t v) {
    // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutF32(std::vector<uint8_t>& b, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    PutU32(b, v);
}
void PutF3(std::vector<uint8_t>& b, const float* f) {
    for (int i = 0; i < 3; ++i) PutF32(b, f[i]);
}
}  // namespace

std::vector<uint8_t> TrafficRecordingWriter::Write() const {
    std::vector<uint8_t> b;
    // The header is four words, 16 bytes. With two moving records the parked ones start at 216.
    const uint32_t movingAt = 16, parkedAt = 16 + 100 * static_cast<uint32_t>(moving.size());
    PutU32(b, static_cast<uint32_t>(moving.size()));
    PutU32(b, movingAt);
    PutU32(b, static_cast<uint32_t>(parked.size()));
    // The parked pair itself sits at byte 8, and its offset counts from there: 216 is stored as
    // 208.
    PutU32(b, parkedAt - 8);
    for (const auto& r : moving) {
        PutU32(b, r.pass);
        PutU32(b, r.seed);
        PutF3(b, r.position);
        PutF3(b, r.forward);
        PutF3(b, r.side);
        PutF3(b, r.up);
        PutF3(b, r.velocity);
        PutU32(b, r.model);
        PutU32(b, r.lane);
        PutU32(b, r.forwardFlag);
        PutU32(b, r.driverModel);
        // Widened from one byte to a full word, as asPlaced is, which keeps the record at 100
        // bytes.
        PutU32(b, r.reacts);
        PutF32(b, r.delay);
        PutU32(b, r.word);
        PutU32(b, r.asPlaced);
    }
    for (const auto& r : parked) {
        PutU32(b, r.pass);
        PutU32(b, r.seed);
        PutF3(b, r.position);
        PutF3(b, r.forward);
        PutF3(b, r.side);
        PutF3(b, r.up);
        PutU32(b, r.model);
        PutU32(b, r.category);
        PutU32(b, r.word);
    }
    return b;
}
