/*
 * Checks that control values pass from input records through quantised channels into a bit stream
 * and come back the same. A tick dispatcher decides on which ticks the registered channel maps
 * sample; while recording, a map asks its records and writes their codes, and during playback it
 * reads the codes instead. Tests put a scheme of their own into the object factory and list its
 * channels before a map binds. A recording lays out the buffer, starts the recorder, creates maps,
 * ticks, sets the length, releases the maps and stops.
 */
#include "RecordingKit.h"
#include "core/MemoryPools.h"

#include <cstring>
#include <set>
#include <string>
#include <tuple>

namespace {

// A record whose value the test sets; counts its updates.
class ScriptedRecord : public ActionRecordInterface {
public:
    float GetValue() const override { return value; }
    void Update() override { ++updates; }
    bool IsActive() const override { return value > 0.0f; }

    float value = 0.0f;
    int updates = 0;
};

// What the test scheme registers when a map binds it.
struct TestChannel {
    ScriptedRecord* record;
    int action;
    bool axis;
    // Width of the stored code: a button of 8 bits has 255 steps, while an axis also codes
    // negative values, so 7 bits leave it 63 steps on the positive side.
    int bits;
};
// Global because the factory builds the scheme without arguments; a test has to fill it before a
// map binds.
std::vector<TestChannel> g_channels;

class RecordingScheme : public ControlScheme {
public:
    void Bind(ActionTarget* target, int) override {
        for (const TestChannel& c : g_channels) {
            if (c.axis)
                target->AddAxis(c.record, c.action, c.bits);
            else
                target->AddButton(c.record, c.action, c.bits);
        }
    }
};

// Counts its samples and the ticks they fell on.
class CountingTarget : public InputChannelMap {
public:
    // Replaces the base map's sampling, so neither channels nor a stream are needed. The clock
    // pointer must be set before the first poll because it is read unchecked; the order list is
    // optional.
    void Poll() override {
        ticks.push_back(*clock);
        if (order) order->push_back(id);
    }
    std::vector<int> ticks;
    const int* clock = nullptr;
    std::vector<int>* order = nullptr;
    int id = 0;
};

constexpr ObjectId kRecordingSchemeId = ObjectId::FrontEndActionSet;

class InputRecordingTest : public RecordingFixture {
protected:
    void SetUp() override {
        RecordingFixture::SetUp();
        // Keep the creator this id had before it is overwritten, or later users of the id would
        // get the recording scheme.
        previous_ = ObjectFactory::Entry(static_cast<int>(kRecordingSchemeId)).create;
        ObjectFactory::Register(CreateOnHeap<RecordingScheme>, kRecordingSchemeId);
        // The records belong to the body of a test, so entries left from an earlier one would be
        // dangling pointers.
        g_channels.clear();
    }
    void TearDown() override {
        ObjectFactory::Register(previous_, kRecordingSchemeId);
        RecordingFixture::TearDown();
    }
    CreateFunction previous_ = nullptr;
};

TEST(TickDispatcher, SamplesTwentyFiveTimesASecondAtMostOncePerTick) {
    auto* dispatcher = static_cast<TickDispatcher*>(ObjectFactory::Create(ObjectId::TickDispatcher));
    ASSERT_NE(dispatcher, nullptr);
    dispatcher->Reset();
    int tick = 0;
    CountingTarget target;
    target.clock = &tick;
    ASSERT_TRUE(dispatcher->AddListener(&target));
    for (tick = 1; tick <= 1200; ++tick) dispatcher->Tick();
    ASSERT_GE(target.ticks.size(), 6u);
    // A sample falls due every 120 / 25 = 4.8 ticks and is taken on the first whole tick that
    // reaches it: 4.8, 9.6, 14.4, 19.2, 24 and 28.8 give 5, 10, 15, 20, 24 and 29.
    EXPECT_EQ(std::vector<int>(target.ticks.begin(), target.ticks.begin() + 6), (std::vector<int>{5, 10, 15, 20, 24, 29}));
    // Ten seconds: 250 samples, never two on one tick, 4 or 5 ticks apart.
    EXPECT_NEAR(static_cast<double>(target.ticks.size()), 250.0, 1.0);
    for (size_t i = 1; i < target.ticks.size(); ++i) {
        int gap = target.ticks[i] - target.ticks[i - 1];
        EXPECT_TRUE(gap == 4 || gap == 5) << i;
    }
    // Reset starts the count again.
    dispatcher->Reset();
    target.ticks.clear();
    for (tick = 1; tick <= 5; ++tick) dispatcher->Tick();
    EXPECT_EQ(target.ticks, std::vector<int>{5});
    DestroyPooled(dispatcher);
}

TEST(TickDispatcher, ListenersInRegistrationOrderUpToSixtyFour) {
    TickDispatcher dispatcher;
    dispatcher.Reset();
    int tick = 0;
    std::vector<int> order;
    std::vector<CountingTarget> targets(66);
    for (int i = 0; i < 66; ++i) {
        targets[i].clock = &tick;
        targets[i].order = &order;
        targets[i].id = i;
    }
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(dispatcher.AddListener(&targets[i]));
    platform::headless::ClearDebugLog();
    EXPECT_FALSE(dispatcher.AddListener(&targets[64]));
    EXPECT_NE(platform::headless::DebugLog().find("all 64 listeners"), std::string::npos);
    EXPECT_FALSE(dispatcher.AddListener(&targets[3]));  // already there
    EXPECT_FALSE(dispatcher.RemoveListener(&targets[65]));
    EXPECT_TRUE(dispatcher.RemoveListener(&targets[0]));
    EXPECT_TRUE(dispatcher.AddListener(&targets[64]));
    EXPECT_EQ(dispatcher.ListenerCount(), 64);
    for (tick = 1; tick <= 5; ++tick) dispatcher.Tick();
    ASSERT_EQ(order.size(), 64u);
    // Five ticks make one sample, so each listener appears once. Removing target 0 moves the
    // others up without reordering them, and target 64, added last, is polled last.
    for (int i = 0; i < 63; ++i) EXPECT_EQ(order[i], i + 1);
    EXPECT_EQ(order[63], 64);
}

TEST_F(InputRecordingTest, ChannelsAreKeptInActionOrderAndReplacedByAction) {
    ScriptedRecord a, b, c, d;
    auto* map = static_cast<InputChannelMap*>(ObjectFactory::Create(ObjectId::InputChannelMap));
    map->AddAxis(&a, 40, 7);
    map->AddButton(&b, 12, 1);
    map->AddAxis(&c, 63, 16);
    map->AddButton(&d, 12, 8);  // replaces the channel of 12
    EXPECT_EQ(map->ChannelCount(), 3);
    EXPECT_EQ(map->BitsPerSample(), 7 + 8 + 16);

    // Sampling without a stream still quantises; channels go in action order.
    a.value = 0.5f;
    d.value = 0.001f;
    c.value = -2.0f;
    map->Poll();
    // Codes round away from zero: 0.5 x 63 = 31.5 becomes 32, and 0.001 x 255 = 0.255 becomes 1,
    // so a slight press is not lost as 0.
    EXPECT_EQ(map->GetValue(40), 32.0f / 63.0f);
    EXPECT_EQ(map->GetValue(12), 1.0f / 255.0f);
    EXPECT_EQ(map->GetValue(63), -32768.0f / 32767.0f);  // saturated
    EXPECT_EQ(b.updates, 0);
    EXPECT_EQ(d.updates, 1);
    EXPECT_EQ(map->GetValue(5), 0.0f);
    EXPECT_FALSE(map->IsActive(5));
    EXPECT_FALSE(map->IsPressed(5));

    // Refusals: bad bit counts and a seventeenth channel.
    platform::headless::ClearDebugLog();
    map->AddAxis(&a, 1, 0);
    map->AddAxis(&a, 2, 33);
    EXPECT_EQ(map->ChannelCount(), 3);
    // Three channels plus actions 20 to 32 make 16. None of these actions is taken yet, so each
    // call adds a channel instead of replacing one.
    for (int action = 0; action < 13; ++action) map->AddButton(&b, 20 + action, 1);
    EXPECT_EQ(map->ChannelCount(), 16);
    map->AddButton(&b, 0, 1);
    EXPECT_EQ(map->ChannelCount(), 16);
    EXPECT_EQ(map->GetValue(0), 0.0f);
    EXPECT_NE(platform::headless::DebugLog().find("all 16 channels"), std::string::npos);
    DestroyPooled(map);
}

TEST_F(InputRecordingTest, PressedLagsOneSampleBehindActiveExceptRightAfterBind) {
    ScriptedRecord button;
    button.value = 1.0f;
    g_channels = {{&button, 33, false, 1}};
    auto* map = static_cast<InputChannelMap*>(ObjectFactory::Create(ObjectId::InputChannelMap));
    map->Bind(0, kRecordingSchemeId);
    EXPECT_TRUE(map->IsActive(33));
    EXPECT_TRUE(map->IsPressed(33));  // Bind takes its flags from its own sample

    button.value = 0.0f;
    map->Poll();
    // IsPressed gives the active state of the sample before, so the pair shows edges: active
    // without pressed is a new press, pressed without active a release.
    EXPECT_FALSE(map->IsActive(33));
    EXPECT_TRUE(map->IsPressed(33));
    button.value = 1.0f;
    map->Poll();
    EXPECT_TRUE(map->IsActive(33));
    EXPECT_FALSE(map->IsPressed(33));  // a fresh press
    map->Poll();
    EXPECT_TRUE(map->IsPressed(33));
    DestroyPooled(map);
}

TEST_F(InputRecordingTest, RecordingWritesTheCodesAndPlaybackReadsThemWithoutTheRecords) {
    ScriptedRecord axis, button, raw;
    // Listed from the highest action down, so the ascending order in the stream has to come from
    // the map's own sorting.
    g_channels = {{&raw, 46, true, 32}, {&button, 43, false, 1}, {&axis, 41, true, 7}};
    ASSERT_TRUE(replay->BeginRecording(nullptr, 0));
    InputRecorder* recorder = StartRecorder();
    EXPECT_EQ(ServiceTable::Get(ServiceId::InputStream), recorder->Stream());
    EXPECT_EQ(recorder->Stream()->GetLength(), 0u);

    const float rawValues[] = {17.0f, -3.25f, 1e9f};
    const float axisValues[] = {0.5f, -0.5f, 1.5f};
    axis.value = 0.25f;
    InputChannelMap* map = recorder->CreateChannelMap(0, kRecordingSchemeId);
    ASSERT_NE(map, nullptr);
    std::vector<float> recorded;
    for (int s = 0; s < 3; ++s) {
        axis.value = axisValues[s];
        button.value = static_cast<float>(s % 2);
        raw.value = rawValues[s];
        // Samples fall on ticks 5, 10 and 15, one per round, after the new values are set. Each
        // round logs three values, so recorded[3] is action 41 in the second round and recorded[8]
        // action 46 in the third.
        for (int t = 0; t < 5; ++t) recorder->Tick();
        for (int action : {41, 43, 46}) recorded.push_back(map->GetValue(action));
    }
    EXPECT_EQ(recorded[0], 32.0f / 63.0f);
    EXPECT_EQ(recorded[3], -32.0f / 63.0f);
    EXPECT_EQ(recorded[6], 1.0f);  // saturated
    EXPECT_EQ(recorded[8], 1e9f);
    // Four samples (Bind's and three more) of 40 bits, in action order: 41, 43, 46.
    uint32_t size = 0;
    uint8_t* section = replay->GetInputSection(&size);
    // One sample takes 7 + 1 + 32 = 40 bits, so four fill 160 bits, or five 32-bit words; the word
    // at offset 4 reads 2 more than that.
    EXPECT_EQ(LoadStoredWord(section + 4), 2u + 160 / 32);
    EXPECT_EQ(LoadStoredWord(section + 8), 0u);
    // Codes are packed from the top bit down, so the upper 7 bits of the first data word are
    // action 41 in Bind's sample, taken while the axis was still 0.25.
    EXPECT_EQ(LoadStoredWord(section + 12) >> 25, QuantiseValue(0.25f, 7, false));
    // The length counts ticks, not samples: three rounds of five. Playback gets it back from the
    // section.
    recorder->Stream()->SetLength(15);
    recorder->ReleaseChannelMap(map);
    EXPECT_EQ(recorder->Dispatcher()->ListenerCount(), 0);
    StopRecorder();
    EXPECT_EQ(ServiceTable::Get(ServiceId::InputStream), nullptr);

    // Playback: the section is read as it is, and the records are never asked.
    SelectPlayback();
    recorder = StartRecorder();
    EXPECT_EQ(recorder->Stream()->GetLength(), 15u);
    EXPECT_EQ(LoadStoredWord(section + 4), 7u);
    axis.value = button.value = raw.value = -1.0f;
    int updatesBefore = axis.updates + button.updates + raw.updates;
    map = recorder->CreateChannelMap(0, kRecordingSchemeId);
    EXPECT_EQ(map->GetValue(41), 16.0f / 63.0f);  // Bind's sample: ceil(0.25 x 63) = 16
    std::vector<float> played;
    for (int s = 0; s < 3; ++s) {
        for (int t = 0; t < 5; ++t) recorder->Tick();
        for (int action : {41, 43, 46}) played.push_back(map->GetValue(action));
    }
    EXPECT_EQ(played, recorded);
    EXPECT_EQ(axis.updates + button.updates + raw.updates, updatesBefore);
    // Past the end of the recording every channel reads 0.
    for (int t = 0; t < 5; ++t) recorder->Tick();
    for (int action : {41, 43, 46}) EXPECT_EQ(map->GetValue(action), 0.0f);
    recorder->ReleaseChannelMap(map);
}

TEST_F(InputRecordingTest, TheSwitchChoosesTheImplementationAndBeginRecordingHonoursIt) {
    ASSERT_TRUE(replay->BeginRecording(nullptr, 0));
    uint32_t size = 0;
    uint8_t* section = replay->GetInputSection(&size);
    // Nonzero values, so that a stream left alone can be told from one that was emptied; the first
    // word is the length.
    StoreStoredWord(section, 99);
    StoreStoredWord(section + 4, 5);
    StoreStoredWord(section + 8, 3);

    // Playback leaves the recorded stream as it is.
    SelectPlayback();
    InputRecorder* recorder = StartRecorder();
    EXPECT_NE(recorder->Stream()->Reader(), nullptr);
    EXPECT_EQ(recorder->Stream()->GetLength(), 99u);
    EXPECT_FALSE(recorder->Stream()->IsFull());
    StopRecorder();

    // Recording empties it.
    SelectRecording();
    recorder = StartRecorder();
    EXPECT_EQ(recorder->Stream()->Reader(), nullptr);
    EXPECT_EQ(recorder->Stream()->GetLength(), 0u);
    EXPECT_EQ(LoadStoredWord(section + 4), 0u);
    platform::headless::ClearDebugLog();
    recorder->Start();
    EXPECT_NE(platform::headless::DebugLog().find("already started"), std::string::npos);
    StopRecorder();
}

TEST_F(InputRecordingTest, ARecorderWithoutALaidOutBufferRecordsNothingSafely) {
    // Fresh buffer: no input section yet.
    InputRecorder* recorder = StartRecorder();
    // Without BeginRecording the stream counts as full from the start, yet maps still sample their
    // records and quantise the values.
    EXPECT_TRUE(recorder->Stream()->IsFull());
    EXPECT_EQ(recorder->Stream()->GetLength(), 0u);
    ScriptedRecord axis;
    axis.value = 0.5f;
    g_channels = {{&axis, 41, true, 7}};
    InputChannelMap* map = recorder->CreateChannelMap(0, kRecordingSchemeId);
    for (int t = 0; t < 10; ++t) recorder->Tick();
    EXPECT_EQ(map->GetValue(41), 32.0f / 63.0f);
    recorder->ReleaseChannelMap(map);
    StopRecorder();

    // Before Start there is nothing to hand out.
    InputRecorder* idle = CreateService<InputRecorder>(ServiceId::InputRecorder);
    EXPECT_EQ(idle->CreateChannelMap(0, kRecordingSchemeId), nullptr);
    idle->Tick();
}

// Scripted input for the end-to-end run: what the player does on each tick.
void PlayerInput(int tick) {
    // Multiplying the tick by a large odd constant scatters its bits, so the input looks random
    // but is the same on each run. The different periods below keep the controls from all changing
    // together.
    uint32_t h = static_cast<uint32_t>(tick) * 2654435761u;
    if (tick % 7 == 0) hl::SetControllerAxis(0, 0, static_cast<float>(static_cast<int>(h >> 24) - 128) / 128.0f);
    if (tick % 11 == 0) hl::SetControllerAxis(0, 1, static_cast<float>((h >> 16) & 0xFF) / 255.0f);
    if (tick % 5 == 0) hl::SetControllerAxis(0, 2, static_cast<float>(static_cast<int>((h >> 8) & 0xFF) - 128) / 128.0f);
    if (tick % 13 == 0) hl::SetControllerAxis(0, 3, (tick / 13) % 2 ? 1.0f : -1.0f);
    if (tick % 3 == 0) hl::PushMouseMove(static_cast<int>(h % 9) - 4, static_cast<int>((h >> 4) % 7) - 3);
    const uint32_t keys[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1E, 0x1F, 0x20, 0x21};
    if (tick % 4 == 0) {
        uint32_t key = keys[(h >> 12) % std::size(keys)];
        hl::PushKeyEvent(key, (h >> 20) & 1);
    }
}

TEST_F(InputRecordingTest, ARecordedRunPlaysBackBitForBitWithTheLiveInputDisconnected) {
    // Car: steering on axis 0 and two keys, throttle on a key or the positive half of axis 1.
    BindAxis(30, 0);
    BindKey(60, 0x10);
    BindKey(61, 0x11);
    bindings->Set(34, {0x12, 1, 1, 1}, {0x12, 1, 1, 1});
    BindKey(35, 0x13);
    BindKey(36, 0x14);
    BindKey(37, 0x15);
    BindKey(38, 0x16);
    BindKey(39, 0x17);
    // On foot: movement and look on axes 2 and 3 and keys, raw look on the mouse, buttons on keys.
    BindAxis(41, 2);
    BindKeys(42, 0x18, 0x19);
    BindAxis(44, 3);
    BindKeys(45, 0x1E, 0x1F);
    BindAxis(46, kMouseXChannel);
    BindAxis(47, kMouseYChannel);
    const uint32_t footKeys[] = {0x20, 0x21, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
    const int footButtons[] = {43, 48, 49, 50, 51, 52, 53, 54};
    for (int i = 0; i < 8; ++i) BindKey(footButtons[i], footKeys[i]);
    // Inversion is on while recording and off during playback. The logs can match only if the
    // recorded values already include it and playback does not apply the option again.
    options->options.invertLook = 1;

    const int carActions[] = {30, 34, 35, 36, 37, 38, 39};
    const int footActions[] = {41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54};
    // Logs the bit pattern of each value, since comparing floats would treat 0.0 and -0.0 as
    // equal. The flags follow in a second entry, active in bit 0 and pressed in bit 1, so one call
    // adds (7 + 14) x 2 = 42 entries.
    auto logTick = [&](InputChannelMap* car, InputChannelMap* foot, std::vector<uint32_t>& log) {
        for (auto [map, actions, count] : {std::tuple{car, carActions, 7}, std::tuple{foot, footActions, 14}}) {
            for (int i = 0; i < count; ++i) {
                float v = map->GetValue(actions[i]);
                uint32_t bits;
                std::memcpy(&bits, &v, sizeof bits);
                log.push_back(bits);
                log.push_back(map->IsActive(actions[i]) | map->IsPressed(actions[i]) << 1);
            }
        }
    };

    constexpr int kTicks = 720;
    level->Select(80, 80);
    const char setup[] = "flow";
    ASSERT_TRUE(replay->BeginRecording(setup, sizeof setup));
    replay->NewSeeds();
    InputRecorder* recorder = StartRecorder();
    InputChannelMap* car = recorder->CreateChannelMap(0, ObjectId::CarControlScheme);
    InputChannelMap* foot = recorder->CreateChannelMap(0, ObjectId::FootControlScheme);
    std::vector<uint32_t> recorded;
    logTick(car, foot, recorded);
    for (int tick = 1; tick <= kTicks; ++tick) {
        PlayerInput(tick);
        // The input manager has to take in this tick's events before the recorder ticks, or the
        // maps would record the state of the tick before.
        Sample();
        recorder->Tick();
        logTick(car, foot, recorded);
    }
    recorder->Stream()->SetLength(kTicks);
    EXPECT_FALSE(recorder->Stream()->IsFull());
    recorder->ReleaseChannelMap(foot);
    recorder->ReleaseChannelMap(car);
    StopRecorder();
    SeedDirectorSection(replay);
    const std::vector<uint8_t> saved = SavedBlock();

    // The run did something worth replaying: many distinct values on every map.
    std::set<uint32_t> distinct(recorded.begin(), recorded.end());
    // Guards the comparison below: a run in which every control stayed at 0 would also play back
    // identically.
    EXPECT_GT(distinct.size(), 100u);

    // Another session: a fresh buffer loads the replay; the live input is gone.
    Recreate();
    ASSERT_TRUE(replay->LoadReplay(saved.data(), saved.size()));
    ASSERT_TRUE(replay->RestoreForPlayback());
    EXPECT_EQ(story->selected, std::vector<int32_t>{80});
    ServiceTable::Destroy(ServiceId::InputManager);
    options->options.invertLook = 0;

    recorder = StartRecorder();
    EXPECT_EQ(recorder->Stream()->GetLength(), static_cast<uint32_t>(kTicks));
    // Both maps read from one stream without labels, so they must be created in the order used
    // while recording. Bind's samples and the later polls then follow the same sequence; with the
    // two swapped, the foot map would take the car's bits.
    car = recorder->CreateChannelMap(0, ObjectId::CarControlScheme);
    foot = recorder->CreateChannelMap(0, ObjectId::FootControlScheme);
    std::vector<uint32_t> played;
    logTick(car, foot, played);
    for (int tick = 1; tick <= kTicks; ++tick) {
        recorder->Tick();
        logTick(car, foot, played);
    }
    ASSERT_EQ(played.size(), recorded.size());
    // A failing index leads back to its source: index / 42 is the tick, with 0 for Bind's sample,
    // and the remainder / 2 is the channel, car first. Entry 100 is tick 2, remainder 16, channel
    // 8, which is the value of foot action 42.
    for (size_t i = 0; i < recorded.size(); ++i) ASSERT_EQ(played[i], recorded[i]) << "entry " << i;

    // Past the recording: neutral controls.
    for (int tick = 0; tick < 10; ++tick) recorder->Tick();
    for (int action : carActions) EXPECT_EQ(car->GetValue(action), 0.0f);
    for (int action : footActions) EXPECT_EQ(foot->GetValue(action), 0.0f);
    recorder->ReleaseChannelMap(foot);
    recorder->ReleaseChannelMap(car);
}

}  // namespace
