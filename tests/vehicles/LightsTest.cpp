/*
 * Checks the rules that switch, dim, break and colour a vehicle's lights. The fixture builds a kit
 * car with extra light nodes, binds a vehicle to it and sets up the lights; a test then changes an
 * input such as time of day, driver or zone damage and reads the light entries after an update.
 * Pass makes the rules run in that update, while plain UpdateLights calls serve to count ticks for
 * the toggle lockout and the blink.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/kit/VehicleKit.h"
#include "vehicles/kit/VehicleServiceFakes.h"

namespace {

// Light entries follow the light list: the kit car's own type-9 light is entry 0.
constexpr int kTypes[] = {50, 51, 46, 47, 48, 49, 78, 79, 12, 13, 80};
// The order must match kTypes. When 78 and 79 are left out, the entries after e49 move down by
// two, so only e9 to e49 are still right after Bind(false).
enum Entry { e9, e50, e51, e46, e47, e48, e49, e78, e79, e12, e13, e80 };

// Handling values are floats, so the colour travels as raw bits. 0xff804020 is a NaN when read as
// a number, so it must not be compared or computed with.
float PackedColour(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

class Lights : public ::testing::Test {
public:
    void Bind(bool tailLights) {
        KitModelBuilder b = KitCar::Builder();
        for (int type : kTypes)
            if (tailLights || (type != 78 && type != 79)) b.AddNode(8, static_cast<uint16_t>(type), 0, 0);
        b.Handling(39, 0.0f).Handling(143, PackedColour(0xff804020u));
        // Assigning frees any earlier model, so a second Bind has to attach the vehicle to the new
        // one before the vehicle is used again.
        model = b.Build();
        KitBind(vehicle, dynamics, *model);
        vehicle.bursts = &bursts;
        vehicle.contactCountdown = 0;
        vehicle.SetUpLights();
    }
    void SetUp() override { Bind(true); }
    // One update with the rules running.
    void Pass() {
        vehicle.lightPass = 1.0f;
        vehicle.UpdateLights();
    }

    KitDynamics dynamics;
    std::unique_ptr<KitModel> model;
    KitBursts bursts;
    KitOccupant driver;
    CoreVehicle vehicle;
};

TEST_F(Lights, ToggleLocksOutForThirtyTicksAndBlinksOverEighty) {
    vehicle.ToggleChannelGroup();
    EXPECT_EQ(vehicle.toggleState, 1);
    EXPECT_EQ(vehicle.lights[e80].on, 1);
    // After 29 updates the next toggle is still ignored; the thirtieth, further down, lets one
    // through.
    for (int i = 0; i < 29; ++i) vehicle.UpdateLights();
    vehicle.ToggleChannelGroup();
    EXPECT_EQ(vehicle.toggleState, 1);
    vehicle.UpdateLights();
    vehicle.ToggleChannelGroup();
    EXPECT_EQ(vehicle.toggleState, 0);
    EXPECT_EQ(vehicle.lights[e80].on, 0);

    vehicle.blinkPhase = 0.0f;
    int ticks = 0;
    // The phase starts at 0 and is tested after the update, so the loop ends when it wraps to
    // exactly 0. The cap of 200 ends it if that does not happen.
    do {
        vehicle.UpdateLights();
        ++ticks;
    } while (vehicle.blinkPhase != 0.0f && ticks < 200);
    EXPECT_NEAR(ticks, 80, 1);
    EXPECT_FLOAT_EQ(CoreVehicle::BlinkCurve(80, 1.5f), 0.5f);
    EXPECT_FLOAT_EQ(CoreVehicle::BlinkCurve(82, 0.25f), 0.75f);
    EXPECT_FLOAT_EQ(CoreVehicle::BlinkCurve(50, 0.25f), 1.0f);
}

TEST_F(Lights, ForcedOffStaysOffUntilHandedBack) {
    vehicle.timeOfDay = 3;
    vehicle.SetController(&driver, 0);
    vehicle.SetControl(50, 0, 1);
    Pass();
    EXPECT_EQ(vehicle.lights[e50].on, 0);
    EXPECT_EQ(vehicle.lights[e51].on, 1);
    vehicle.SetControl(50, 0, 0);
    Pass();
    EXPECT_EQ(vehicle.lights[e50].on, 1);
}

TEST_F(Lights, HeadlightsByTimeOfDay) {
    vehicle.SetController(&driver, 0);
    const struct {
        int timeOfDay;
        uint8_t on;
        float intensity;
    } cases[] = {{0, 1, 0.5f}, {1, 0, 0.5f}, {2, 1, 0.5f}, {3, 1, 1.0f}};
    for (const auto& c : cases) {
        vehicle.timeOfDay = c.timeOfDay;
        Pass();
        EXPECT_EQ(vehicle.lights[e50].on, c.on) << c.timeOfDay;
        EXPECT_EQ(vehicle.lights[e50].intensity, c.intensity) << c.timeOfDay;
    }
    vehicle.SetController(nullptr, 0);
    vehicle.timeOfDay = 3;
    Pass();
    EXPECT_EQ(vehicle.lights[e50].on, 0);  // nobody driving
}

TEST_F(Lights, RearPlusDamageBreaksItsSideOnce) {
    vehicle.zoneDamage[3] = 0.9f;
    Pass();
    Pass();
    for (int e : {e46, e48, e78, e12}) EXPECT_EQ(vehicle.lights[e].broken, 1) << e;
    for (int e : {e47, e49, e79, e13, e50, e51}) EXPECT_EQ(vehicle.lights[e].broken, 0) << e;
    // One burst for each of the four broken lights: the second Pass starts none for lights already
    // broken.
    EXPECT_EQ(bursts.starts.size(), 4u);
    EXPECT_EQ(vehicle.statusPulseA, 1);
}

TEST_F(Lights, ReverseLightsStandInForMissingTailLights) {
    Bind(false);
    vehicle.timeOfDay = 3;
    vehicle.SetController(&driver, 0);
    Pass();
    EXPECT_EQ(vehicle.lights[e46].on, 1);
    EXPECT_EQ(vehicle.lights[e46].intensity, 0.75f);
    EXPECT_EQ(vehicle.hasRearLights, 0);
}

TEST_F(Lights, ColoursComeFromTheHandlingTable) {
    vehicle.SetColour(9);
    EXPECT_EQ(vehicle.colourIndex, 1);
    // Handling entry 143 is read from the high byte down: ff, 80, 40 and 20 are 255, 128, 64 and
    // 32, each divided by 255.
    EXPECT_FLOAT_EQ(vehicle.colour[0], 1.0f);
    EXPECT_FLOAT_EQ(vehicle.colour[1], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(vehicle.colour[2], 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(vehicle.colour[3], 32.0f / 255.0f);
    vehicle.ResetColour();
    EXPECT_EQ(vehicle.colour[0], 0.0f);
    EXPECT_EQ(vehicle.colour[3], 1.0f);
    vehicle.SetAppearanceValue2(-1.0f);
    EXPECT_EQ(vehicle.appearanceValues[2], 0.0f);
}

}  // namespace
