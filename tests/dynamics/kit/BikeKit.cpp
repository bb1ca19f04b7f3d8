#include "dynamics/kit/BikeKit.h"

#include <cmath>

#include "core/Factory.h"
#include "dynamics/HandlingParams.h"
#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"

const Vec4 KitBikeRecords::kForkAxis(0.0f, 0.9396926f, 0.3420201f, 0.0f);
const Vec4 KitBikeRecords::kExhaust[4] = {Vec4(0.15f, 0.1f, -0.6f, 1), Vec4(-0.15f, 0.1f, -0.6f, 1),
                                          Vec4(0.12f, 0.15f, -0.5f, 1), Vec4(-0.12f, 0.15f, -0.5f, 1)};

// Nodes refer to shapes, wheel points, vectors, parts and parent nodes by index, so reordering any
// of these lists means updating the nodes that use them.
KitRecordWriter KitBikeRecords::Bike(int32_t code) {
    KitRecordWriter w;
    w.modelCode = code;
    // The frame sits well above the wheels' contact points so that only the probes carry it.
    const int root = w.AddShape({KitBox(0.2f, 0.25f, 0.8f, KitPlace(0, 0.35f, 0))});
    const int wheel = w.AddShape({KitCylinder(kWheelRadius, 0.06f)});
    const int silencer = w.AddShape({KitBox(0.05f, 0.05f, 0.2f, KitPlace(-0.12f, 0.15f, -0.5f))});
    // Each entry pairs a point with an axis. The order is fixed by kForkEntry, kSwingArmEntry and
    // kBarsEntry, which name entries 2, 3 and 4.
    w.wheelPoints = {{Vec4(0, 0, 0.7f, 1), Vec4(1, 0, 0, 0)},
                     {Vec4(0, 0, -0.7f, 1), Vec4(1, 0, 0, 0)},
                     {Vec4(0, 0.5f, 0.55f, 1), kForkAxis},
                     {Vec4(0, 0.1f, -0.2f, 1), Vec4(1, 0, 0, 0)},
                     {Vec4(0, 0.8f, 0.45f, 1), Vec4(0, 1, 0, 0)}};
    w.vectors = {kExhaust[0], kExhaust[1], kExhaust[2], kExhaust[3]};
    w.parts = {KitPartEntry{}, KitPartEntry{KitPlace(-0.12f, 0.15f, -0.5f), Vec4(1, 1, 1, 0), 2.0f}};
    // The frame must be added first, since the nodes below name it as parent 0.
    w.AddNode({.kind = 1, .key = 1, .parent = -1, .shape = static_cast<uint16_t>(root), .part = 0});
    w.AddNode({.kind = 2, .key = 27, .parent = 0, .shape = static_cast<uint16_t>(wheel), .wheelPoint = 0});
    w.AddNode({.kind = 2, .key = 29, .parent = 0, .shape = static_cast<uint16_t>(wheel), .wheelPoint = 1});
    w.AddNode({.kind = 1, .key = 58, .parent = 0, .wheelPoint = kForkEntry});
    w.AddNode({.kind = 1, .key = 59, .parent = 0, .wheelPoint = kSwingArmEntry});
    w.AddNode({.kind = 1, .key = 60, .parent = 0, .wheelPoint = kBarsEntry});
    for (int16_t i = 0; i < 3; ++i) w.AddNode({.kind = 3, .key = 6, .parent = 0, .vector = i});
    const int part1 = w.AddNode({.kind = 1, .key = 35, .parent = 0, .shape = static_cast<uint16_t>(silencer), .part = 1});
    // The fourth exhaust point hangs from the silencer's node instead of the frame, which ties it
    // to part 1.
    w.AddNode({.kind = 3, .key = 6, .parent = part1, .vector = 3});
    w.extra = KitExtraFlags({{0}, {0}});
    return w;
}

VehiclePart* KitBikeVehicle::GetPart(int32_t index) {
    return index >= 0 && index < static_cast<int32_t>(parts.size()) ? parts[index].get() : nullptr;
}

RiderEvents* KitBikeOwnerQueries::GetRider(CoreVehicle* vehicle) {
    // The cast is unchecked, so every vehicle passed in must be a KitBikeVehicle.
    auto* v = static_cast<KitBikeVehicle*>(vehicle);
    // Remembered even when there is no rider. A rider event carries no vehicle, so it is credited
    // to the last one asked about.
    asked_ = v;
    return v->hasRider ? this : nullptr;
}

void KitBikeOwnerQueries::OnRiderEvent(int32_t event, int32_t argument) {
    // If bikes A and B are asked about in turn, the next event is recorded on B. The remembered
    // vehicle must still be alive at this point.
    if (asked_ != nullptr) asked_->riderEvents.emplace_back(event, argument);
}

KitEntityLists::KitEntityLists() { ServiceTable::Set(ServiceId::EntityListSet, this); }
KitEntityLists::~KitEntityLists() { ServiceTable::Clear(ServiceId::EntityListSet); }

// The previous port is read in the initialiser list, before the body installs this one; the other
// way round it would save itself.
KitWheelEffects::KitWheelEffects(int32_t size) : poolSize(size), previous_(DynamicsEffects()) { SetDynamicsEffects(this); }
KitWheelEffects::~KitWheelEffects() {
    // Restores the old port only while this one is still installed, so a port set later is not
    // displaced.
    if (DynamicsEffects() == this) SetDynamicsEffects(previous_);
}

namespace {

template <class Pool, class Base>
void Take(Pool& pool, int32_t size, Base** slot, int32_t* held, std::string* log, const char* tag) {
    if (static_cast<int32_t>(pool.size()) >= size) return;
    pool.push_back(std::make_unique<typename Pool::value_type::element_type>());
    *slot = pool.back().get();
    ++*held;
    *log += tag;
}

// Empties the slot but keeps the object in its pool, so a test can still inspect it. A null slot
// is ignored, which keeps a repeated release out of the count and the log.
template <class Base>
void Give(Base** slot, int32_t* held, std::string* log) {
    if (*slot == nullptr) return;
    *slot = nullptr;
    --*held;
    *log += "-";
}

}  // namespace

// Each kind has its own pool, but all share one count and one log, so the log keeps the order
// across kinds: a toggle emitter, a set and one release read "T+S+-".
void KitWheelEffects::AcquireWheelToggleEmitter(void*, WheelEmitter** slot) { Take(smoke, poolSize, slot, &held_, &log, "T+"); }
void KitWheelEffects::AcquireWheelEmitterSet(void*, WheelEmitterSet** slot) { Take(spray, poolSize, slot, &held_, &log, "S+"); }
void KitWheelEffects::AcquireSkidMarkTrail(void*, SkidMarkTrail** slot) { Take(trails, poolSize, slot, &held_, &log, "K+"); }
void KitWheelEffects::AcquireWheelEmitter(void*, WheelEmitter** slot) { Take(exhaust, poolSize, slot, &held_, &log, "E+"); }
void KitWheelEffects::ReleaseWheelToggleEmitter(WheelEmitter** slot) { Give(slot, &held_, &log); }
void KitWheelEffects::ReleaseWheelEmitterSet(WheelEmitterSet** slot) { Give(slot, &held_, &log); }
void KitWheelEffects::ReleaseSkidMarkTrail(SkidMarkTrail** slot) { Give(slot, &held_, &log); }
void KitWheelEffects::ReleaseWheelEmitter(WheelEmitter** slot) { Give(slot, &held_, &log); }

KitBikeScene::KitBikeScene(int32_t effectPool) : effects(effectPool) {
    KitGround::Flat(0.0f);
    PhysWorld::SetGroundCallback(world.world, KitGround::Callback);
    // The bytes are kept in a member declared before the body, so they outlive the body loaded
    // from them.
    image = KitBikeRecords::Bike().Write();
    body.Init(image.Data(), image.Size(), nullptr, -1);
}

KitBikeScene::~KitBikeScene() {
    // Owners are declared after bikes and would be destroyed first. Detaching and clearing the
    // bikes here means none is left pointing at a dead vehicle.
    for (std::unique_ptr<BikeDynamics>& b : bikes) b->DetachController();
    bikes.clear();
    KitGround::Flat(0.0f);
}

BikeDynamics* KitBikeScene::AddBike(const Vec4& at, float heading) {
    auto bike = std::make_unique<BikeDynamics>();
    // A turn about y uses half the angle: a heading of pi/2 gives (0, 0.7071, 0, 0.7071).
    const Quat q(0.0f, std::sin(heading * 0.5f), 0.0f, std::cos(heading * 0.5f));
    // Failing before anything is stored keeps bikes and owners the same length.
    if (!bike->InitAt(at, q, &body)) return nullptr;
    owners.push_back(std::make_unique<KitBikeVehicle>());
    bike->SetController(owners.back().get());
    bikes.push_back(std::move(bike));
    return bikes.back().get();
}

KitBikeVehicle* KitBikeScene::Owner(BikeDynamics* bike) { return static_cast<KitBikeVehicle*>(bike->Controller()); }

void KitBikeScene::Tick() {
    for (std::unique_ptr<BikeDynamics>& b : bikes) b->Step();
    PhysWorld::Step(world.world, 1.0f / 120.0f);
}

void KitBikeScene::StartRiding(BikeDynamics* bike, float speed) {
    bike->SetEngineOn(1);
    const Mat44 m = *PhysBody::GetMatrix(bike->GetPhysBody());
    // Row 2 of the matrix is the bike's forward axis, so heading 0 at speed 10 gives (0, 0, 10).
    const Vec4 forward(m.m[2][0] * speed, m.m[2][1] * speed, m.m[2][2] * speed, 0.0f);
    Vec4 at;
    bike->GetPosition(&at);
    Quat q;
    bike->GetOrientation(&q);
    // Position and orientation are handed back as they were read, so the teleport serves to set
    // the velocity.
    bike->Teleport(at, q, forward);
}

uint64_t KitBikeScene::Hash() {
    KitHasher h;
    // The world goes in first, then the bikes in the order they were added, so runs to be compared
    // must add them in the same order.
    h.Int(static_cast<int64_t>(KitHashWorld(world.world)));
    for (std::unique_ptr<BikeDynamics>& b : bikes) {
        h.Int(b->riderState);
        h.Int(b->riderMode);
        h.Int(b->sleepState);
        h.Float(b->forwardSpeed);
        h.Float(b->steerState);
        h.Float(b->turnDemand);
        h.Float(b->barAngle);
        h.Float(b->frontWheel.compression);
        h.Float(b->rearWheel.compression);
        h.Float(b->smokeDensity);
        h.Float(b->gearbox.engineSpeed());
        h.Matrix(*PhysBody::GetMatrix(b->GetPhysBody()));
    }
    return h.Value();
}

DriveControls KitBikeControls(float throttle, float steer, float launch, float pitch, uint8_t handbrake) {
    // Zeroing the struct covers channel 3, which no parameter sets; pitch goes to channel 4.
    DriveControls c{};
    c.values[0] = throttle;
    c.values[1] = steer;
    c.values[2] = launch;
    c.values[4] = pitch;
    c.flags = handbrake;
    return c;
}
