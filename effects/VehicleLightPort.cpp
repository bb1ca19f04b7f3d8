/*
 * Translates the vehicles' light requests into the records and calls the effect side takes. The
 * light methods look up the live manager, and for flares its holder, on every call and return
 * quietly when there is none, so nothing is kept between calls. AddLightBeam also builds the
 * beam's axes, while GroundHeight asks the light world and works without a manager.
 */
#include "effects/VehicleLightPort.h"

#include "effects/EffectManager.h"
#include "effects/LightWorld.h"
#include "world/TerrainHeight.h"

namespace effects {
namespace {

float Unit(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

void VehicleLightPort::AddLightBeam(const Vec4& origin, const Vec4& direction, float length, float width,
                                    uint32_t lights, float drop) {
    EffectManager* manager = EffectManager::Live();
    if (!manager) return;
    // Bent down toward the ground the probe found below the beam's line.
    Vec4 along(direction.x * kBeamProbe, direction.y * kBeamProbe - drop, direction.z * kBeamProbe, 0.0f);
    // For a level unit direction and a drop of 1.1, the line falls 1.1 over the probe's 11, a
    // slope of 0.1. A direction of another length would change that angle.
    along.NormaliseXyz(along);
    if (along.LengthSquaredXyz() == 0.0f) return;
    Vec4 side;
    // Crossing with the up axis keeps the side level; the product vanishes for a vertical beam,
    // hence the fallback.
    side.Cross(Vec4(0.0f, 1.0f, 0.0f, 0.0f), along);
    side.NormaliseXyz(side);
    if (side.LengthSquaredXyz() == 0.0f) side = Vec4(1.0f, 0.0f, 0.0f, 0.0f);  // a beam straight down
    Vec4 normal;
    normal.Cross(along, side);
    LightBeamRecord record{};
    record.u = side;
    record.normal = normal;
    record.v = along;
    record.origin = Vec4(origin.x, origin.y, origin.z, 1.0f);
    record.vLength = length;
    record.uLength = width * kBeamWidthScale;
    // Bit 0 switches the first side and bit 1 the second: lights = 2 gives 0 and 1.
    record.sides[0] = (lights & 1u) ? 1 : 0;
    record.sides[1] = (lights & 2u) ? 1 : 0;
    manager->AddLightBeam(record);
}

void VehicleLightPort::AddDirectionalFlare(const Vec4& at, float size, float intensity, const Vec4& direction) {
    EffectManager* manager = EffectManager::Live();
    FlareHolder* holder = manager ? manager->GetFlareHolder() : nullptr;
    if (!holder) return;
    // White, with the intensity held to 0..1 as alpha; AddFlare hands its strength and colour on
    // unclamped.
    holder->AddDirectionalFlare(Vec4(at.x, at.y, at.z, 1.0f), direction, size, kHeadlightOffset,
                                Vec4(1.0f, 1.0f, 1.0f, Unit(intensity)));
}

void VehicleLightPort::AddFlare(const Vec4& at, float size, float strength, const Vec4& colour) {
    EffectManager* manager = EffectManager::Live();
    FlareHolder* holder = manager ? manager->GetFlareHolder() : nullptr;
    if (!holder) return;
    holder->AddFlare(Vec4(at.x, at.y, at.z, 1.0f), size, strength, colour);
}

void VehicleLightPort::AddCorona(const Vec4& centre, const Mat44& frame, float halfWidth, float halfLength,
                                 float intensity) {
    EffectManager* manager = EffectManager::Live();
    if (!manager) return;
    LightQuadRecord record{};
    // halfWidth runs along row 0 and halfLength along row 2; the rows are not normalised here.
    record.u = frame.Row(0);
    record.normal = frame.Row(1);
    record.v = frame.Row(2);
    record.centre = centre;
    record.uLength = halfWidth;
    record.vLength = halfLength;
    record.alpha = intensity;
    record.secondRing = 0;
    manager->AddCorona(record);
}

bool VehicleLightPort::GroundHeight(const Vec4& point, float* height) {
    float ground = 0.0f;
    Vec4 normal;
    LightWorld::Current().QueryGround(point, &ground, &normal);
    // No ground under the point: the caller's height stays as it was, so it may be read only after
    // true.
    if (ground == TerrainHeight::kNoGround) return false;
    *height = ground;
    return true;
}

}  // namespace effects
