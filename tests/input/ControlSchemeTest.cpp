/*
 * Checks the full control schemes: which actions they register, how many bits a recorded sample
 * takes, and how the horn flag, look inversion and steering filters reach the values.
 * Registrations are compared through a logging target, and recorded sizes through channel maps
 * bound to the same scheme. The horn flag and the inversion option are read when a scheme is
 * bound, so they must be set before Bind or CreateChannelMap, and changing them later affects only
 * schemes bound afterwards.
 */
#include "RecordingKit.h"
#include "SchemeKit.h"

namespace {

constexpr uint32_t kKeyHorn = 0x23;
constexpr uint32_t kSchemeKeyUp = 0x11, kSchemeKeyDown = 0x1F;
constexpr uint32_t kSchemeKeyA = 0x1E, kSchemeKeyD = 0x20;

using ControlSchemeTest = RecordingFixture;

TEST_F(ControlSchemeTest, SchemesRegisterTheirActionsInOrderWithTheirBits) {
    struct Case {
        ObjectId scheme;
        std::vector<Registration> registrations;
        // The sum of the registered widths. The car has 16 for steering and 8 + 8 + 3 + 1 + 1 + 1
        // = 22 for the buttons, 38 in all; the bike adds a 5-bit axis and comes to 43.
        int bits;
    };
    const std::vector<Registration> vehicleButtons = {{37, false, 8}, {34, false, 8}, {35, false, 3},
                                                      {36, false, 1}, {38, false, 1}, {39, false, 1}};
    std::vector<Registration> car = {{30, true, 16}};
    car.insert(car.end(), vehicleButtons.begin(), vehicleButtons.end());
    std::vector<Registration> bike = {{30, true, 16}, {31, true, 5}};
    bike.insert(bike.end(), vehicleButtons.begin(), vehicleButtons.end());
    const std::vector<Registration> foot = {
        {41, true, 7},   {42, true, 7},   {44, true, 7},   {46, true, 32},  {52, false, 1},
        {54, false, 1},  {43, false, 1},  {48, false, 1},  {49, false, 1},  {50, false, 1},
        {51, false, 1},  {53, false, 1},  {45, true, 7},   {47, true, 32},
    };
    const Case cases[] = {
        {ObjectId::CarControlScheme, car, 38},
        {ObjectId::BikeControlScheme, bike, 43},
        {ObjectId::FootControlScheme, foot, 100},
        {ObjectId::LookControlScheme, {{22, true, 32}, {23, true, 32}}, 64},
        {ObjectId::FreeCameraControlScheme,
         {{26, true, 32}, {28, true, 32}, {25, true, 32}, {29, true, 32}, {27, true, 32}, {24, false, 32}},
         192},
        {ObjectId::CameraChangeControlScheme, {{20, false, 1}}, 1},
        {ObjectId::ThrillCameraControlScheme, {{21, false, 32}}, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.scheme));
        LoggingTarget target;
        target.Bind(0, c.scheme);
        EXPECT_EQ(target.log, c.registrations);
        EXPECT_EQ(target.TotalBits(), c.bits);

        // A channel map keeps one channel per action, in action order, with the same bits.
        auto* map = static_cast<InputChannelMap*>(ObjectFactory::Create(ObjectId::InputChannelMap));
        map->Bind(0, c.scheme);
        EXPECT_EQ(map->ChannelCount(), static_cast<int>(c.registrations.size()));
        EXPECT_EQ(map->BitsPerSample(), c.bits);
        DestroyPooled(map);
    }
}

TEST_F(ControlSchemeTest, DisabledHornReadsZeroButKeepsItsRecordedBit) {
    BindKey(39, kKeyHorn);
    Press(kKeyHorn);
    Sample();

    for (ObjectId scheme : {ObjectId::CarControlScheme, ObjectId::BikeControlScheme}) {
        SCOPED_TRACE(static_cast<int>(scheme));
        ASSERT_TRUE(replay->BeginRecording(nullptr, 0));
        InputRecorder* recorder = StartRecorder();
        BitWriter* writer = recorder->Stream()->Writer();
        // The flag must be cleared before the map is created, because the scheme takes it over
        // while binding. The key stays down throughout, so a zero can only come from the flag.
        SetVehicleAction39Enabled(0);
        EXPECT_FALSE(IsVehicleAction39Enabled());
        InputChannelMap* muted = recorder->CreateChannelMap(0, scheme);
        ASSERT_NE(muted, nullptr);
        for (int tick = 0; tick < 12; ++tick) recorder->Tick();
        EXPECT_EQ(muted->GetValue(39), 0.0f);
        EXPECT_FALSE(muted->IsActive(39));
        EXPECT_FALSE(muted->IsPressed(39));
        int bits = muted->BitsPerSample();
        EXPECT_EQ(bits, scheme == ObjectId::CarControlScheme ? 38 : 43);
        // Bind's sample and two dispatcher samples, each with the horn's bit.
        uint32_t bitsAfter = (writer->FillIndex() - 2) * 32 + writer->BitsUsed();
        // Three samples take 3 x 38 = 114 bits for the car and 3 x 43 = 129 for the bike. A muted
        // horn that gave up its bit would shorten each sample and shift the actions after it in
        // the stream.
        EXPECT_EQ(bitsAfter, 3u * bits);

        // Maps bound once the flag is set again hear the horn.
        SetVehicleAction39Enabled(1);
        InputChannelMap* live = recorder->CreateChannelMap(0, scheme);
        EXPECT_EQ(live->GetValue(39), 1.0f);
        EXPECT_TRUE(live->IsPressed(39));
        // The map bound while the flag was clear stays silent even now that a second map hears the
        // same key.
        EXPECT_EQ(muted->GetValue(39), 0.0f);
        recorder->ReleaseChannelMap(live);
        recorder->ReleaseChannelMap(muted);
        StopRecorder();
    }
}

TEST_F(ControlSchemeTest, LookInversionComesFromTheReplayOptionsWhenBound) {
    BindKeys(45, kSchemeKeyDown, kSchemeKeyUp);
    BindKeys(47, kSchemeKeyDown, kSchemeKeyUp);
    ASSERT_TRUE(replay->BeginRecording(nullptr, 0));

    struct Case {
        uint8_t snapshotInvert;
        uint8_t liveInvert;
        float sign;
    };
    // Only the snapshot counts: the live options reach it through RefreshOptions.
    const Case cases[] = {{0, 0, 1.0f}, {1, 0, -1.0f}, {0, 1, 1.0f}, {2, 0, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.snapshotInvert) << " " << int(c.liveInvert));
        replay->GetOptions()->invertLook = c.snapshotInvert;
        options->options.invertLook = c.liveInvert;
        // Only the exact value 1 inverts: the last case stores 2 and keeps the sign positive.
        EXPECT_EQ(IsLookInverted(), c.snapshotInvert == 1);
        // A new target for each case, so the smoothed look action starts from rest and its first
        // step is 0.1 again.
        LoggingTarget target;
        target.Bind(0, ObjectId::FootControlScheme);
        // Changing the option afterwards leaves the bound scheme as it is.
        replay->GetOptions()->invertLook = c.snapshotInvert == 1 ? 0 : 1;

        Press(kSchemeKeyUp);
        Sample();
        target.Poll();
        EXPECT_FLOAT_EQ(target.GetValue(45), 0.1f * c.sign);  // smoothed: rise 0.1
        EXPECT_EQ(target.GetValue(47), 1.0f * c.sign);         // raw
        // The release is sampled before the next case binds; an action created while its key is
        // held would start at the full value instead of at 0.1.
        Press(kSchemeKeyUp, false);
        Sample();
    }
}

TEST_F(ControlSchemeTest, CarSteersThroughTheCarFilterAndTheBikeThroughTheGenericOne) {
    BindKey(60, kSchemeKeyA);
    BindKey(61, kSchemeKeyD);
    BindKey(62, kSchemeKeyDown);
    BindKey(63, kSchemeKeyUp);
    LoggingTarget car, bike;
    car.Bind(0, ObjectId::CarControlScheme);
    bike.Bind(0, ObjectId::BikeControlScheme);

    // The second half of the composite steers positive.
    Press(kSchemeKeyD);
    Sample();
    // The same held key gives different ramps: the car goes 0.18, 0.27, 0.36 while the bike climbs
    // by 0.4 per poll and stops at 1. Swapping the filters of the two schemes would show on the
    // first poll.
    const float carSteps[] = {0.18f, 0.27f, 0.36f};
    const float bikeSteps[] = {0.4f, 0.8f, 1.0f};
    for (int i = 0; i < 3; ++i) {
        car.Poll();
        bike.Poll();
        EXPECT_NEAR(car.GetValue(30), carSteps[i], 1e-6f) << i;
        EXPECT_NEAR(bike.GetValue(30), bikeSteps[i], 1e-6f) << i;
    }
    Press(kSchemeKeyD, false);

    // Action 31: 62 is the second half (positive), 63 the first.
    Press(kSchemeKeyDown);
    Sample();
    bike.Poll();
    EXPECT_NEAR(bike.GetValue(31), 0.4f, 1e-6f);
    Press(kSchemeKeyDown, false);
    Press(kSchemeKeyUp);
    Sample();
    // Back through zero at 0.4 per update.
    const float back[] = {0.0f, -0.4f, -0.8f, -1.0f};
    for (float expected : back) {
        bike.Poll();
        EXPECT_NEAR(bike.GetValue(31), expected, 1e-6f);
    }
}

}  // namespace
