// The seam a device backend plugs into: the headless model calls its hosts and answers their
// failures as its own, and controllers can be unplugged.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/Backend.h"
#include "platform/Debug.h"
#include "platform/Input.h"

namespace {

namespace hl = platform::headless;
using platform::DisplayResult;
using platform::kDisplayOk;

// Answers the display model from fields the test sets in advance, so a test scripts a failure by
// changing one field and reads the counters afterwards. Entries not overridden here keep the
// behaviour of the base host.
struct ScriptedDisplayHost : platform::DisplayHost {
    bool Describe(hl::DisplayScript* script) override {
        ++describes;
        // A refusal returns before the script is touched, so the model gets no half-written
        // description along with the false.
        if (!describeOk) return false;
        // Two entries, so the adapter count the model reports can be traced to this host.
        script->adapters.resize(2);
        return true;
    }
    DisplayResult CreateDevice(platform::GpuDevice*, platform::WindowId, const platform::PresentParameters&) override {
        return createResult;
    }
    // Counts how often the host is told to let a device go, which is how the tests see when the
    // last reference went.
    void ReleaseDevice(platform::GpuDevice*) override { ++releases; }
    DisplayResult Present(platform::GpuDevice*, platform::WindowId) override { return presentResult; }
    DisplayResult Clear(platform::GpuDevice*, std::uint32_t, const platform::DisplayRect*, std::uint32_t, std::uint32_t,
                        float, std::uint32_t) override {
        ++clears;
        return kDisplayOk;
    }
    bool describeOk = true;
    int describes = 0, releases = 0, clears = 0;
    DisplayResult createResult = kDisplayOk;
    DisplayResult presentResult = kDisplayOk;
};

// Attaches a scripted host to a freshly reset display for each test. The model is given the
// address of a fixture member, so attaching and detaching have to stay paired.
struct HostedDisplay : ::testing::Test {
    void SetUp() override {
        hl::ResetDisplay(hl::StandardDisplayScript());
        platform::AttachDisplayHost(&host);
    }
    void TearDown() override {
        // The host dies with the fixture, so the model must drop its address first. Detaching
        // before the reset also keeps the reset from running with this host attached.
        platform::AttachDisplayHost(nullptr);
        hl::ResetDisplay(hl::StandardDisplayScript());
    }
    // Creates a device on adapter 0 and hands back both answers: the result code through the
    // pointer and the device as the return value. The device pointer starts null, so a refused
    // creation can be told from a successful one by either.
    platform::GpuDevice* Create(platform::DisplaySystem* system, DisplayResult* result) {
        platform::PresentParameters parameters{};
        platform::GpuDevice* device = nullptr;
        *result = platform::CreateDevice(system, 0, platform::DeviceType::Hardware, 1, 0, &parameters, &device);
        return device;
    }
    ScriptedDisplayHost host;
};

// The host is asked when a system is created. Its two adapters become the system's adapter count,
// and its refusal makes creation return null.
TEST_F(HostedDisplay, TheHostDescribesTheAdaptersOrRefusesTheSystem) {
    platform::DisplaySystem* system = platform::CreateDisplaySystem(32);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(platform::GetAdapterCount(system), 2u);
    platform::Release(system);
    host.describeOk = false;
    EXPECT_EQ(platform::CreateDisplaySystem(32), nullptr);
    // Reaches 0 only if the first system was freed by its release and the refused creation left
    // nothing behind.
    EXPECT_EQ(hl::LiveDisplayObjects(), 0);
}

// Takes one system through a refused device, a device whose present fails, an injected failure and
// the release of the last reference. The steps share the host, so each changes only the field it
// needs.
TEST_F(HostedDisplay, HostFailuresAreTheCallsAnswers) {
    platform::DisplaySystem* system = platform::CreateDisplaySystem(32);
    DisplayResult result = kDisplayOk;
    host.createResult = platform::kDisplayNotAvailable;
    EXPECT_EQ(Create(system, &result), nullptr);
    EXPECT_EQ(result, platform::kDisplayNotAvailable);
    EXPECT_EQ(hl::LiveDisplayObjects(), 1);  // the system only

    // The same system is used again, which shows that a refused device does not spoil it for the
    // next attempt.
    host.createResult = kDisplayOk;
    platform::GpuDevice* device = Create(system, &result);
    ASSERT_NE(device, nullptr);
    // Presenting must return this very code, not a general failure, since callers act on the code
    // they get.
    host.presentResult = platform::kDisplayDriverInternalError;
    EXPECT_EQ(platform::Present(device, nullptr, nullptr, platform::kNoWindow), platform::kDisplayDriverInternalError);
    // An injected failure answers before the host draws anything.
    hl::FailDisplayCall(hl::DisplayCall::Clear, platform::kDisplayFail);
    EXPECT_EQ(platform::Clear(device, 0, nullptr, platform::kClearTarget, 0, 1.0f, 0), platform::kDisplayFail);
    // The injected failure is used up by one call, so the same call now goes through to the host.
    EXPECT_EQ(platform::Clear(device, 0, nullptr, platform::kClearTarget, 0, 1.0f, 0), kDisplayOk);
    // Two clears were made but only the second reached the host. A count of 2 would mean the host
    // was called before the injected failure was looked at.
    EXPECT_EQ(host.clears, 1);

    // The device now has two references. The first release only lowers the count, so the host must
    // hear nothing until the second one ends the device's life.
    platform::AddRef(device);
    platform::Release(device);
    EXPECT_EQ(host.releases, 0);
    platform::Release(device);
    EXPECT_EQ(host.releases, 1);
    platform::Release(system);
}

// Names every entry the model calls; answers each Ok.
struct LosableDisplayHost : platform::DisplayHost {
    // The model learns of the loss through this answer, so a test cuts the connection by setting
    // the field, with no call into the model.
    bool ConnectionLost() override { return lost; }
    // Has no result to return, so it records its name directly instead of going through Reached.
    void ReleaseDevice(platform::GpuDevice*) override { reached.push_back("ReleaseDevice"); }
    DisplayResult Present(platform::GpuDevice*, platform::WindowId) override { return Reached("Present"); }
    DisplayResult Clear(platform::GpuDevice*, std::uint32_t, const platform::DisplayRect*, std::uint32_t, std::uint32_t,
                        float, std::uint32_t) override {
        return Reached("Clear");
    }
    DisplayResult SetViewport(platform::GpuDevice*, const platform::Viewport&) override {
        return Reached("SetViewport");
    }
    DisplayResult SetRenderState(platform::GpuDevice*, std::uint32_t, std::uint32_t) override {
        return Reached("SetRenderState");
    }
    DisplayResult SetGammaRamp(platform::GpuDevice*, const platform::GammaRamp&) override {
        return Reached("SetGammaRamp");
    }
    DisplayResult CreateBuffer(const void*, bool, std::uint32_t, std::uint32_t) override {
        return Reached("CreateBuffer");
    }
    DisplayResult BufferWritten(const void*, bool, std::uint32_t, std::uint32_t, std::uint32_t, const std::uint8_t*,
                                std::uint32_t) override {
        return Reached("BufferWritten");
    }
    DisplayResult CreateTexture(const platform::GpuTexture*, const platform::TextureDesc&) override {
        return Reached("CreateTexture");
    }
    DisplayResult TextureWritten(const platform::GpuTexture*, std::uint32_t, std::uint32_t, const std::uint8_t*,
                                 std::uint32_t) override {
        return Reached("TextureWritten");
    }
    void ResourceReleased(const void*) override { reached.push_back("ResourceReleased"); }
    DisplayResult IssueQuery(const platform::GpuQuery*) override { return Reached("IssueQuery"); }
    DisplayResult QueryReached(const platform::GpuQuery*) override { return Reached("QueryReached"); }
    DisplayResult Draw(platform::GpuDevice*, const DrawCall&) override { return Reached("Draw"); }
    // Keeps the names in call order and answers Ok, so a test can compare the whole sequence and a
    // failure it sees cannot have come from the entries that use this.
    DisplayResult Reached(const char* entry) {
        reached.push_back(entry);
        return kDisplayOk;
    }
    bool lost = false;
    std::vector<std::string> reached;
};

// The X server gone under the desktop: from then nothing is drawn, presented or made on the
// device, every call is answered as headless, and only releases still reach the host.
TEST(HostedDisplayLoss, AfterTheConnectionGoesOnlyReleasesReachTheHost) {
    // Runs the same frame twice, once with the connection up and once after it is lost, then
    // releases what both frames made. The recorded names show which calls got through in each
    // phase.
    hl::ResetDisplay(hl::StandardDisplayScript());
    LosableDisplayHost host;
    platform::AttachDisplayHost(&host);
    platform::DisplaySystem* system = platform::CreateDisplaySystem(32);
    ASSERT_NE(system, nullptr);
    platform::PresentParameters parameters{};
    platform::GpuDevice* device = nullptr;
    ASSERT_EQ(platform::CreateDevice(system, 0, platform::DeviceType::Hardware, 1, 0, &parameters, &device),
              kDisplayOk);
    // Objects from both frames are kept until the end, because the releases must cover those made
    // before the loss as well as those made after it.
    std::vector<platform::GpuTexture*> textures;
    std::vector<platform::GpuVertexBuffer*> buffers;
    std::vector<platform::GpuQuery*> queries;
    // A frame's work and a level's loading, as the game does them; each answers Ok.
    const auto frame = [&] {
        const platform::Viewport viewport{0, 0, 64, 48, 0.0f, 1.0f};
        static const platform::GammaRamp ramp{};
        // 4 by 4 texels of 4 bytes make 64 bytes, the size of the only level of the texture
        // created below.
        const std::uint8_t texels[4 * 4 * 4] = {};
        // These start null so that later rows can tell whether creation worked. A failed creation
        // then shows up as kDisplayFail in the dependent rows instead of a null being passed on.
        platform::GpuTexture* texture = nullptr;
        platform::GpuVertexBuffer* buffer = nullptr;
        platform::GpuQuery* query = nullptr;
        void* bytes = nullptr;
        // A braced list is evaluated from left to right, so the calls run in the order written.
        // That order matters: the write, lock and query rows use objects that earlier rows
        // created, and the host's record is compared in sequence.
        const std::vector<std::pair<const char*, DisplayResult>> answers = {
            {"Clear", platform::Clear(device, 0, nullptr, platform::kClearTarget, 0, 1.0f, 0)},
            {"SetViewport", platform::SetViewport(device, &viewport)},
            {"SetRenderState", platform::SetRenderState(device, platform::kRenderStateCullMode, 1)},
            {"SetGammaRamp", platform::SetGammaRamp(device, 0, 0, &ramp)},
            {"CreateTexture", platform::CreateTexture(device, 4, 4, 1, 0, platform::display_format::kA8R8G8B8,
                                                      platform::kPoolManaged, &texture)},
            {"WriteTextureLevel", texture ? platform::WriteTextureLevel(texture, 0, 0, texels, sizeof texels)
                                          : platform::kDisplayFail},
            {"CreateVertexBuffer", platform::CreateVertexBuffer(device, 64, 0, platform::kPoolManaged, &buffer)},
            {"LockVertexBuffer",
             buffer ? platform::LockVertexBuffer(buffer, 0, 0, 0, &bytes) : platform::kDisplayFail},
            {"UnlockVertexBuffer", buffer ? platform::UnlockVertexBuffer(buffer) : platform::kDisplayFail},
            {"DrawPrimitive", platform::DrawPrimitive(device, platform::PrimTriangleList, 0, 1)},
            {"CreateEventQuery", platform::CreateEventQuery(device, &query)},
            {"IssueQuery", query ? platform::IssueQuery(query) : platform::kDisplayFail},
            {"GetQueryData", query ? platform::GetQueryData(query) : platform::kDisplayFail},
            {"Present", platform::Present(device, nullptr, nullptr, platform::kNoWindow)},
        };
        // Checked after all calls are made, with the call's name in the message, so one wrong
        // answer does not stop the rest of the frame.
        for (const auto& [call, answer] : answers) EXPECT_EQ(answer, kDisplayOk) << call;
        // Each frame adds one entry to each list, even a null one, which keeps the three lists the
        // same length for the release loop that shares one index.
        textures.push_back(texture);
        buffers.push_back(buffer);
        queries.push_back(query);
    };
    frame();
    // Fourteen calls give twelve names: locking and unlocking the buffer together report one
    // BufferWritten, and creating the query reports nothing until it is issued.
    EXPECT_EQ(host.reached, (std::vector<std::string>{"Clear", "SetViewport", "SetRenderState", "SetGammaRamp",
                                                      "CreateTexture", "TextureWritten", "CreateBuffer",
                                                      "BufferWritten", "Draw", "IssueQuery", "QueryReached",
                                                      "Present"}));
    // Drops the first frame's names, so anything found after the second frame was recorded after
    // the loss.
    host.reached.clear();
    host.lost = true;
    // The checks inside the frame still demand Ok for every call, creations included, so the
    // caller does not notice the loss from its results.
    frame();
    EXPECT_EQ(host.reached, std::vector<std::string>{});
    // Unloading after the loss: the host forgets what it mirrored (and what it never saw).
    for (std::size_t i = 0; i < textures.size(); ++i) {
        platform::Release(textures[i]);
        platform::Release(buffers[i]);
        platform::Release(queries[i]);
    }
    // The device goes after its resources and the system goes last, which is the order the final
    // checks on the record depend on.
    platform::Release(device);
    platform::Release(system);
    // Two frames with a texture, a buffer and a query each give 2 * 3 = 6. The three made after
    // the loss are reported too, so a host must accept the release of an object it was never told
    // about.
    EXPECT_EQ(std::count(host.reached.begin(), host.reached.end(), "ResourceReleased"), 6);
    // Nothing is recorded after the device's release, so the resources were all reported before
    // it.
    EXPECT_EQ(host.reached.back(), "ReleaseDevice");
    // The host is a local variable, so the model must let go of its address before the test
    // returns.
    platform::AttachDisplayHost(nullptr);
    hl::ResetDisplay(hl::StandardDisplayScript());
}

// Stands in for a desktop: it grants or refuses windows, posts one key press on demand and places
// the client area at a fixed offset.
struct ScriptedWindowHost : platform::WindowHost {
    bool CreateWindow(platform::WindowId, const platform::WindowCreation&) override { return createOk; }
    void Pump() override {
        // Clearing the flag afterwards makes this a single message however often the model pumps.
        if (pending) hl::PostWindowMessage(window, platform::window_message::kKeyDown, 'A', 0);
        pending = false;
    }
    // Behaves as if the client area began at screen position (100, 50).
    bool ScreenToClient(platform::WindowId, std::int32_t* x, std::int32_t* y) override {
        *x -= 100;
        *y -= 50;
        return true;
    }
    bool createOk = true;
    bool pending = false;
    // The test fills this in once the window exists, because Pump needs a target for its message.
    platform::WindowId window = platform::kNoWindow;
};

// A window procedure that answers 0 to everything. The class needs one, but the test looks at the
// queue and not at what a procedure does.
std::intptr_t Quiet(platform::WindowId, std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }

TEST(HostedWindows, TheHostMakesWindowsAndFeedsTheQueueWhenItRunsDry) {
    hl::ResetWindowLayer();
    ScriptedWindowHost host;
    platform::AttachWindowHost(&host);
    // Registered first because the creation below names this class, so the refusal that follows is
    // the host's and not that of an unknown class.
    ASSERT_TRUE(platform::RegisterWindowClass({0, &Quiet, platform::ProcessInstance(), "Hosted"}));
    platform::WindowCreation creation{0, "Hosted", "hosted", platform::kStylePopup, 0, 0, 64, 48,
                                      platform::kNoWindow, platform::ProcessInstance()};
    host.createOk = false;
    // The host's refusal reaches the caller as kNoWindow. The same creation data succeeds right
    // after, so nothing else was wrong with it.
    EXPECT_EQ(platform::CreateWindow(creation), platform::kNoWindow);
    host.createOk = true;
    host.window = platform::CreateWindow(creation);
    ASSERT_NE(host.window, platform::kNoWindow);

    // What the host posts while the queue is empty is taken by the same peek.
    host.pending = true;
    platform::WindowMessage message{};
    ASSERT_TRUE(platform::PeekMessage(&message));
    EXPECT_EQ(message.message, platform::window_message::kKeyDown);
    std::int32_t x = 130, y = 70;
    ASSERT_TRUE(platform::ScreenToClient(host.window, &x, &y));
    // 130 - 100 = 30 and 70 - 50 = 20, so the host's conversion was used and both coordinates were
    // written back.
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 20);
    platform::AttachWindowHost(nullptr);
    hl::ResetWindowLayer();
}

// Records the forces it is sent and keeps its own caps lock state, so the tests can see what
// crossed the seam in both directions.
struct ScriptedInputHost : platform::InputHost {
    bool SetConstantForce(int, std::int32_t magnitude, int) override {
        // Recorded before the answer is given, so a refused force is listed as well.
        magnitudes.push_back(magnitude);
        return forceOk;
    }
    bool IsCapsLockOn() override { return capsLock; }
    void SendCapsLockKey(bool keyUp) override {
        // Only the press toggles, as on a keyboard. A press and a release together therefore
        // change the state once.
        if (!keyUp) capsLock = !capsLock;
    }
    bool forceOk = true;
    bool capsLock = true;
    std::vector<std::int32_t> magnitudes;
};

TEST(HostedInput, ForcesAndCapsLockReachTheHostAndUnpluggedPadsAnswerInputLost) {
    hl::ResetInput();
    ScriptedInputHost host;
    platform::AttachInputHost(&host);
    hl::ControllerLayout layout;
    // Set before the controller is attached: the effect created below needs a pad with force
    // feedback, and its argument of 2 equals the actuator count given here.
    layout.forceFeedback = true;
    layout.actuatorAxes = 2;
    hl::AttachController(layout);
    platform::InputSystem* system = platform::CreateInputSystem(platform::ProcessInstance());
    platform::InputDevice* pad = platform::CreateController(system, platform::ControllerInstance{0});
    ASSERT_NE(pad, nullptr);
    ASSERT_EQ(platform::Acquire(pad), platform::InputResult::Ok);
    platform::ForceEffect* effect = platform::CreateConstantForce(pad, 2);
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(platform::SetConstantForce(effect, 5000));
    host.forceOk = false;
    EXPECT_FALSE(platform::SetConstantForce(effect, 6000));
    EXPECT_EQ(host.magnitudes, (std::vector<std::int32_t>{5000, 6000}));
    // The host saw both magnitudes, but only the accepted 5000 counts as a command; the refused
    // 6000 does not.
    EXPECT_EQ(hl::ForceCommandCount(), 1);

    EXPECT_TRUE(platform::IsCapsLockOn());
    // The lock starts on, the press turns it off and the release leaves it off. Toggling on both
    // would end with it on again.
    platform::SendCapsLockKey(false);
    platform::SendCapsLockKey(true);
    EXPECT_FALSE(platform::IsCapsLockOn());

    // The pad's handle outlives the unplugging. Polling, reading and acquiring it all answer
    // InputLost, so acquiring again does not bring back a pad that is gone.
    hl::UnplugController(0);
    platform::ControllerState state{};
    EXPECT_EQ(platform::PollDevice(pad), platform::InputResult::InputLost);
    EXPECT_EQ(platform::ReadControllerState(pad, &state), platform::InputResult::InputLost);
    EXPECT_EQ(platform::Acquire(pad), platform::InputResult::InputLost);
    // Released from the inside out, the effect before its pad and the pad before the system, and
    // this must work with the controller already unplugged.
    platform::UnloadEffect(effect);
    platform::ReleaseDevice(pad);
    platform::ReleaseInputSystem(system);
    platform::AttachInputHost(nullptr);
    hl::ResetInput();
}

}  // namespace
