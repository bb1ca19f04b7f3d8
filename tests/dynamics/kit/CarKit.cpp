/*
 * Sets up cars that tests can drive on flat ground and compare by hash. A record writer is turned
 * into an image, the image initialises a body, and the body initialises a car, which may get a
 * scripted owner; the scene keeps all of these alive. Tick then advances the cars and the physics
 * world together, and the container and hash functions turn a car's state into bytes or a single
 * number.
 */
#include "dynamics/kit/CarKit.h"

#include <cstring>

#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"

VehiclePart* KitCarOwner::GetPart(int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < parts.size() ? parts[static_cast<size_t>(index)] : nullptr;
}

void KitCarOwner::GetWheelPoint(Vec4* out, int32_t wheel) {
    if (model && model->vehicleBody()) model->vehicleBody()->WheelPoint(out, wheel, damaged[wheel] != 0);
}

KitRecordWriter KitCarRecords::Symmetric4(int32_t code) {
    KitRecordWriter w = KitBodyRecords::Car4();
    w.modelCode = code;
    // The chassis raised clear of the wheels: bottom 0.2 above the body origin.
    const int root = w.nodes[KitBodyRecords::kRoot].shape;
    // The centre height 0.7 less the half height 0.5 gives the bottom at 0.2.
    w.shapes[static_cast<size_t>(root)] = {KitBox(1.0f, 0.5f, 2.2f, KitPlace(0, 0.7f, 0)),
                                          KitBox(1.0f, 0.5f, 2.2f, KitPlace(0, 0.7f, 0))};
    // Exhaust at the back (the first kind-3 key-6 point), not under the door.
    w.vectors[1] = Vec4(0.4f, 0.3f, -2.2f, 0);
    // Slots 0 (key 28) and 2 (key 27) in front, 1 (key 30) and 3 (key 29) behind; 0 and 1 on +x.
    const uint16_t keys[4] = {28, 30, 27, 29};
    const float xs[4] = {0.8f, 0.8f, -0.8f, -0.8f};
    const float zs[4] = {1.3f, -1.3f, 1.3f, -1.3f};
    for (int i = 0; i < 4; ++i) {
        // Relies on the four wheel nodes being consecutive from kWheel30. Slot i gets key and
        // point together: slot 1 becomes key 30 at x 0.8, z -1.3, behind slot 0.
        w.nodes[static_cast<size_t>(KitBodyRecords::kWheel30 + i)].key = keys[i];
        w.wheelPoints[static_cast<size_t>(i)].point = Vec4(xs[i], 0.3f, zs[i], 1);
    }
    return w;
}

KitRecordWriter KitCarRecords::Six(int32_t code) {
    KitRecordWriter w = Symmetric4(code);
    const uint16_t wheel = w.nodes[KitBodyRecords::kWheel30].shape;
    // These two points must land at indices 4 and 5, which the nodes below name, so the base
    // record has to hold exactly four wheel points.
    w.wheelPoints.push_back({Vec4(0.8f, 0.3f, 0.0f, 1), Vec4(1, 0, 0, 0)});
    w.wheelPoints.push_back({Vec4(-0.8f, 0.3f, 0.0f, 1), Vec4(1, 0, 0, 0)});
    w.AddNode({.kind = 2, .key = 43, .parent = KitBodyRecords::kRoot, .shape = wheel, .wheelPoint = 4});
    w.AddNode({.kind = 2, .key = 42, .parent = KitBodyRecords::kRoot, .shape = wheel, .wheelPoint = 5});
    return w;
}

KitCarScene::KitCarScene(const KitCapacities& caps) : world(caps) {
    // Ground and grip are set through static or free calls, not on this scene, so each scene
    // starts by putting them at known values.
    KitGround::Flat(0.0f);
    PhysWorld::SetGroundCallback(world.world, KitGround::Callback);
    SetRoadGripLevel(0.0f);
}

KitCarScene::~KitCarScene() {
    cars.clear();  // bodies go while the world lives
    // Owners go after the cars, since a car made with an owner was handed a raw pointer to it
    // through SetController.
    owners.clear();
    KitGround::Flat(0.0f);
}

VehicleBody* KitCarScene::Body(const KitRecordWriter& writer) {
    // The image is stored before Init reads it, and stays stored even when Init refuses. Holding
    // it by unique_ptr keeps its address fixed when the vector grows.
    images.push_back(std::make_unique<KitBytes>(writer.Write()));
    auto body = std::make_unique<VehicleBody>();
    if (!body->Init(images.back()->Data(), images.back()->Size(), nullptr, -1)) return nullptr;
    bodies.push_back(std::move(body));
    return bodies.back().get();
}

CarDynamics* KitCarScene::Car(VehicleBody* body, const Vec4& at, const Quat& q, bool withOwner) {
    auto car = std::make_unique<CarDynamics>();
    if (!car->InitAt(at, q, body)) return nullptr;
    if (withOwner) {
        auto owner = std::make_unique<KitCarOwner>();
        owner->model = car.get();
        car->SetController(owner.get());
        owners.push_back(std::move(owner));
    }
    cars.push_back(std::move(car));
    return cars.back().get();
}

KitCarOwner* KitCarScene::OwnerOf(const CarDynamics* car) {
    for (auto& o : owners)
        if (o->model == car) return o.get();
    return nullptr;
}

void KitCarScene::Tick(int n) {
    for (int i = 0; i < n; ++i) {
        // Every car steps before the world does, so what the cars apply is in place for the same
        // tick. 120 ticks make one simulated second.
        for (auto& car : cars) car->Step();
        PhysWorld::Step(world.world, 1.0f / 120.0f);
    }
}

void KitCarScene::Drive(CarDynamics* car, float throttle, float steer, float launch, uint8_t handbrake) {
    // The whole control set is sent each time, so an argument left at its default sends zero:
    // Drive(car, 1.0f) also centres the steering and releases the handbrake.
    DriveControls c{{throttle, steer, launch, 0.0f, 0.0f}, handbrake};
    car->SetControls(c);
}

std::vector<uint8_t> KitCarContainer(const uint8_t* record, size_t length) {
    std::vector<uint8_t> out(8, 0);
    // Byte 5 stays 0, so the little-endian word at 4 reads 8, which is also where the record
    // begins.
    out[4] = 8;
    out.insert(out.end(), record, record + length);
    return out;
}

std::vector<uint8_t> KitCarContainer(CarDynamics* car) {
    uint8_t record[100];
    uint16_t descriptor[2] = {0, 0};
    const int32_t size = car->StateRecordSize();
    car->WriteStateRecord(record, descriptor);
    return KitCarContainer(record, static_cast<size_t>(size));
}

uint64_t KitCarHash(const CarDynamics& car) {
    KitHasher h;
    // The cast is there because the accessors called through c are not const; they are used here
    // only to read.
    CarDynamics& c = const_cast<CarDynamics&>(car);
    // A car without a physics body skips these values and is hashed from the rest. The order of
    // the calls is part of the result, so reordering or adding a field changes every hash.
    if (PhysBody* body = c.GetPhysBody()) {
        h.Matrix(*PhysBody::GetMatrix(body));
        h.Vector(*PhysBody::GetLinearVelocityPtr(body));
        h.Vector(*PhysBody::GetAngularVelocityPtr(body));
        h.Int(PhysBody::GetState(body));
    }
    const CarChassis& ch = car.chassis();
    for (float f : {ch.rearWheelSpeed, ch.frontWheelSpeed, ch.planarSpeed, ch.steeringAngle, ch.driveDemand,
                    ch.steeringTarget, ch.launch, ch.steeringEffort, ch.gearbox.engineSpeed(),
                    ch.gearbox.SmoothedThrottle(), ch.water.MaxDepth(), car.stillTime(), car.stuckTime(),
                    car.overturnedTime(), car.subStepTime()})
        h.Float(f);
    h.Int(ch.gearbox.gear());
    h.Int(ch.hold);
    h.Int(ch.airborne);
    h.Int(ch.disabled);
    h.Int(ch.groundedWheels);
    h.Int(c.GetBodyState());
    for (const CarWheel& w : ch.wheels) {
        h.Float(w.suspension);
        h.Int(w.flags);
        h.Int(w.surface);
        h.Vector(w.contactPoint);
        h.Vector(w.slip);
        h.Matrix(w.frame);
        h.Float(w.overload);
    }
    return h.Value();
}
