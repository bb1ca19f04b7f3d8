// Car state records. The input is a whole container: the record sits at the offset in its
// bytes 4-5, with a header, pose and velocity section of any stored lengths. The record is read
// (never past the input), applied to a body of a world, written back and the
// world stepped ten ticks: the body must stay finite. Boat state records (a 4-byte header
// instead of the car's 28) are read through the same reader and have seeds of their own.
#include <cmath>
#include <cstring>
#include <vector>

#include "dynamics/CarStateRecord.h"
#include "kit/FuzzKit.h"
#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"

namespace {

PhysWorld* g_world = nullptr;

bool Finite(const Vec4& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_world = CreateFuzzPhysWorld();
    BeginInput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    // An exact-size copy so that a read past the input is caught.
    std::vector<std::uint8_t> container(data, data + size);
    const CarStateInit state = ReadCarStateRecord(container.data(), container.size(), 0.3f);
    for (float w : state.header.wheels) FUZZ_CHECK(w >= 0.0f && w <= 0.3f);

    PhysBody* body = nullptr;
    const Vec4 origin(0, 1, 0, 0);
    const Quat identity = Quat::Identity();
    FUZZ_CHECK(PhysWorld::CreateBody(g_world, nullptr, &origin, &identity, &body) == 2);
    ApplyCarState(state, body);
    std::uint8_t out[kCarStateRecordLong];
    const int32_t written = WriteCarStateRecord(out, body, state.header.wheels, nullptr);
    FUZZ_CHECK(written == CarStateRecordSize(body));
    for (int tick = 0; tick < 10; ++tick) PhysWorld::Step(g_world, 1.0f / 30.0f);
    FUZZ_CHECK(Finite(*PhysBody::GetPosition(body)));
    Vec4 v;
    PhysBody::GetLinearVelocity(body, &v);
    FUZZ_CHECK(Finite(v));
    PhysWorld::DestroyBody(body);
    return 0;
}
