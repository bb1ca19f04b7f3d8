// Car and motorbike state records. The input is a whole container: the record sits at the
// offset in its bytes 4-5, with a header, pose and velocity section of any stored lengths.
// Car: the container goes through CarDynamics::InitSized (never read past the input) on a
// four-wheeled body of a world, the record is written back and the car stepped ten ticks with
// the world: it must stay finite. Boat state records (a 4-byte header instead of the car's 28)
// are read through the same reader and have seeds of their own. Motorbike: a bike is created
// from the same container and ridden for 120 ticks with controls taken from the input's last
// bytes: its body and state must stay finite and its compressions inside their travel. A record
// that is not whole (cut short of a section, or a pose that is not finite) makes neither.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "dynamics/CarDynamics.h"
#include "dynamics/BikeDynamics.h"
#include "dynamics/BikeStateRecord.h"
#include "dynamics/CarStateRecord.h"
#include "dynamics/HandlingParams.h"
#include "dynamics/VehicleBody.h"
#include "kit/FuzzCar.h"
#include "kit/FuzzKit.h"
#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"

namespace {

PhysWorld* g_world = nullptr;

bool Finite(const Vec4& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A two-wheel model without a record: the code-31 handling, wheels in slots 2 and 3.
class FuzzBikeBody : public VehicleBody {
public:
    const float* HandlingParams() override { return DefaultHandlingParams(31); }
    const PhysShape* RootCollisionObject() override { return nullptr; }
    bool HasWheel(int32_t wheel) override { return wheel == 2 || wheel == 3; }
    void WheelPoint(Vec4* out, int32_t wheel, bool) override { *out = Vec4(0, 0, wheel == 2 ? 0.7f : -0.7f, 1); }
    float WheelRadius(int32_t) override { return 0.33f; }
};

void RideBike(const std::vector<std::uint8_t>& container, FuzzInput& controls) {
    FuzzBikeBody model;
    BikeDynamics bike;
    // A record that is not whole (cut short, or a pose that is not finite) makes no bike.
    const bool whole = StateRecordFits(container.data(), container.size(), sizeof(BikeStateHeader));
    FUZZ_CHECK(bike.InitSized(container.data(), container.size(), &model) == whole);
    if (!whole) {
        FUZZ_CHECK(bike.GetPhysBody() == nullptr);
        return;
    }
    const float travel = DefaultHandlingParams(31)[3];
    FUZZ_CHECK(bike.frontWheel.compression >= 0.0f && bike.frontWheel.compression <= travel);
    DriveControls c{};
    for (float& v : c.values) v = controls.FloatIn(-1.5f, 1.5f);
    c.flags = controls.Byte() & 1;
    const uint8_t command = controls.Byte();
    for (int tick = 0; tick < 120; ++tick) {
        if (tick == 30) {
            switch (command % 6) {
                case 1: bike.BeginStandUp(0); break;
                case 2: bike.BeginPark(command & 8); break;
                case 3: bike.KnockOver(command & 8); break;
                case 4: bike.CrashFullLock(); break;
                case 5: bike.SwitchStandSide(command & 8); break;
                default: break;
            }
        }
        bike.SetControls(c);
        bike.Step();
        PhysWorld::Step(g_world, 1.0f / 120.0f);
    }
    Vec4 p;
    bike.GetPosition(&p);
    FUZZ_CHECK(Finite(p));
    Vec4 v;
    bike.GetVelocity(&v);
    FUZZ_CHECK(Finite(v));
    FUZZ_CHECK(std::isfinite(bike.forwardSpeed) && std::isfinite(bike.steerState) && std::isfinite(bike.barAngle));
    FUZZ_CHECK(bike.riderState >= 0 && bike.riderState <= 7);
    FUZZ_CHECK(bike.rearWheel.compression >= 0.0f && bike.rearWheel.compression <= travel);
    std::uint8_t out[kBikeStateRecordLong];
    uint16_t descriptor[2] = {0, 0};
    bike.WriteStateRecord(out, descriptor);
    FUZZ_CHECK(descriptor[1] == 12);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_world = CreateFuzzPhysWorld();
    BeginInput();
    return 0;
}

// A car made from a whole record: its wheels inside their travel, the record written back, ten
// ticks driven with the world, all finite.
static void DriveCar(CarDynamics& car) {
    for (int w = 0; w < 6; ++w) {
        const float s = car.chassis().wheels[w].suspension;
        FUZZ_CHECK(s >= 0.0f && s <= 0.3f);
    }
    std::uint8_t out[kCarStateRecordLong];
    std::uint16_t descriptor[2] = {0, 0};
    const int32_t expected = car.StateRecordSize();
    car.WriteStateRecord(out, descriptor);
    FUZZ_CHECK(descriptor[1] == 28);
    FUZZ_CHECK(expected == kCarStateRecordShort || expected == kCarStateRecordLong);
    DriveControls controls{{1.0f, 0.5f, 0.0f, 0.0f, 0.0f}, 0};
    for (int tick = 0; tick < 10; ++tick) {
        car.SetControls(controls);
        car.Step();
        PhysWorld::Step(g_world, 1.0f / 120.0f);
    }
    PhysBody* physBody = car.GetPhysBody();
    FUZZ_CHECK(Finite(*PhysBody::GetPosition(physBody)));
    Vec4 v;
    PhysBody::GetLinearVelocity(physBody, &v);
    FUZZ_CHECK(Finite(v));
    for (int w = 0; w < 6; ++w) FUZZ_CHECK(std::isfinite(car.chassis().wheels[w].suspension));
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    static FuzzCarBody body;
    // An exact-size copy so that a read past the input is caught.
    std::vector<std::uint8_t> container(data, data + size);
    const CarStateInit state = ReadCarStateRecord(container.data(), container.size(), 0.3f);
    for (float w : state.header.wheels) FUZZ_CHECK(w >= 0.0f && w <= 0.3f);

    auto car = std::make_unique<CarDynamics>();
    // A record that is not whole makes no car; a whole one a car that stays finite.
    const bool whole = StateRecordFits(container.data(), container.size(), sizeof(CarStateHeader));
    FUZZ_CHECK(car->InitSized(container.data(), container.size(), &body) == whole);
    if (whole) DriveCar(*car);
    FUZZ_CHECK(whole || car->GetPhysBody() == nullptr);
    car.reset();  // gives the body back

    // The controls come from the input's last 22 bytes (zero when it is shorter).
    const std::size_t tail = size > 22 ? size - 22 : 0;
    FuzzInput bikeControls(data + tail, size - tail);
    RideBike(container, bikeControls);
    return 0;
}
