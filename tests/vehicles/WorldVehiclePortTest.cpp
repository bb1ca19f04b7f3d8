/*
 * Checks how the vehicle port fetches light for a vehicle, from an interior lighting service or
 * from a night lighting source. Each fake source notes the position it was asked about and answers
 * with fixed values, which the tests unpack from the port's output and compare row by row. Both
 * sources are installed globally and live on a test's stack, so each test must uninstall its own
 * before it ends.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/Factory.h"
#include "core/InstanceParams.h"
#include "vehicles/VehicleManager.h"
#include "world/InteriorLighting.h"
#include "world/NightLightingSource.h"

namespace {

class LitRoom : public InteriorLighting {
public:
    // The position is noted before the inside check, so a refused request is recorded too. A
    // refusal leaves the light and weight untouched, and weight may be null.
    bool LightInstance(const InstanceParams& instance, InteriorLight* light, float* weight) override {
        asked = instance.worldMatrix.Row(3);
        if (!inside) return false;
        light->ambient = Vec4(0.1f, 0.2f, 0.3f, 0.0f);
        light->direction = Vec4(0.0f, 0.0f, 1.0f, 0.0f);
        light->colour = Vec4(0.4f, 0.5f, 0.6f, 0.0f);
        light->day = 1;
        if (weight) *weight = 1.0f;
        return true;
    }
    bool inside = true;
    Vec4 asked{0, 0, 0, 0};
};

class StreetLamps : public NightLightingSource {
public:
    void QueryLighting(const Vec4& position, NightLighting* out) override {
        asked = position;
        out->ambient = Vec4(0.2f, 0.2f, 0.25f, 0.0f);
        out->direction = Vec4(0.6f, -0.8f, 0.0f, 0.0f);
        out->colour = Vec4(0.9f, 0.8f, 0.5f, 1.0f);
    }
    Vec4 asked{0, 0, 0, 0};
};

// The rows as the vehicle hands them to the renderer: ambient, direction, colour.
struct Rows {
    Vec4 ambient, direction, colour;
    uint32_t word;
};
// Ambient comes from the separate vector, while direction and colour sit back to back in the
// block, four elements each. They are copied as raw bytes, so no numeric conversion can alter
// them.
Rows Unpack(const VehicleLightValues& v) {
    Rows r{};
    r.ambient = Vec4(v.vector[0], v.vector[1], v.vector[2], v.vector[3]);
    std::memcpy(&r.direction, &v.block[0], sizeof(Vec4));
    std::memcpy(&r.colour, &v.block[4], sizeof(Vec4));
    r.word = v.word;
    return r;
}

// Compares with gtest's tolerance of four units in the last place; the label tells which row
// failed, as the line number here is the same for all.
void ExpectVec(const Vec4& got, const Vec4& want, const char* what) {
    EXPECT_FLOAT_EQ(got.x, want.x) << what;
    EXPECT_FLOAT_EQ(got.y, want.y) << what;
    EXPECT_FLOAT_EQ(got.z, want.z) << what;
    EXPECT_FLOAT_EQ(got.w, want.w) << what;
}

InstanceParams InstanceAt(const Vec4& p) {
    InstanceParams instance{};
    // Init runs before the matrix is set, so it cannot overwrite the position placed in row 3.
    instance.Init();
    instance.worldMatrix = Mat44::Identity();
    instance.worldMatrix.SetRow(3, p);
    return instance;
}

TEST(WorldVehiclePortLighting, InteriorLightingOfTheLevelLightsTheVehicle) {
    WorldVehiclePort port;
    VehicleLightValues values{};
    // With no service installed the port reports failure instead of supplying a default, unlike
    // the night light below.
    EXPECT_FALSE(port.LightInstance(InstanceAt(Vec4(1, 2, 3, 1)), &values)) << "no interior lighting service";

    LitRoom room;
    ServiceTable::Set(ServiceId::InteriorLighting, &room);
    ASSERT_TRUE(port.LightInstance(InstanceAt(Vec4(1, 2, 3, 1)), &values));
    ExpectVec(room.asked, Vec4(1, 2, 3, 1), "the instance reaches the lighting");
    const Rows rows = Unpack(values);
    ExpectVec(rows.ambient, Vec4(0.1f, 0.2f, 0.3f, 0.0f), "ambient");
    ExpectVec(rows.direction, Vec4(0.0f, 0.0f, 1.0f, 0.0f), "direction");
    ExpectVec(rows.colour, Vec4(0.4f, 0.5f, 0.6f, 0.0f), "colour");
    EXPECT_EQ(rows.word, 1u) << "the day flag";

    // The service is still installed but declines, and the port must pass that refusal on.
    room.inside = false;
    EXPECT_FALSE(port.LightInstance(InstanceAt(Vec4(1, 2, 3, 1)), &values));
    // The table would otherwise keep a pointer to the room after it goes out of scope, and later
    // tests would reach it.
    ServiceTable::Set(ServiceId::InteriorLighting, nullptr);
}

TEST(WorldVehiclePortLighting, NightLightComesFromTheInstalledSourceOrItsDefault) {
    WorldVehiclePort port;
    Mat44 m = Mat44::Identity();
    m.SetRow(3, Vec4(40, 1, -7, 1));
    VehicleLightValues values{};

    port.NightLight(m, &values);
    // A default-constructed NightLighting supplies the expected values, so the test keeps holding
    // if those defaults change.
    const NightLighting none;
    Rows rows = Unpack(values);
    ExpectVec(rows.ambient, none.ambient, "default ambient");
    ExpectVec(rows.direction, none.direction, "default direction");
    ExpectVec(rows.colour, none.colour, "default colour");
    EXPECT_EQ(rows.word, 0u);

    StreetLamps lamps;
    NightLightingSource::Install(&lamps);
    port.NightLight(m, &values);
    // The source is removed straight after the call; the checks below need only the copied values
    // and the position noted in lamps.
    NightLightingSource::Install(nullptr);
    ExpectVec(lamps.asked, Vec4(40, 1, -7, 1), "asked at the matrix's translation");
    rows = Unpack(values);
    ExpectVec(rows.ambient, Vec4(0.2f, 0.2f, 0.25f, 0.0f), "ambient");
    ExpectVec(rows.direction, Vec4(0.6f, -0.8f, 0.0f, 0.0f), "direction");
    ExpectVec(rows.colour, Vec4(0.9f, 0.8f, 0.5f, 1.0f), "colour");
    EXPECT_EQ(rows.word, 0u) << "night lighting is not daylight";
}

}  // namespace
