/*
 * Checks how the pad recording ports hand a recorded context to the streaming code as its second
 * focus. The wiring installs the ports, SetSecondTarget passes the context on, and the focus set
 * then asks an object of the port for its position, heading and direction. The wiring is given no
 * focus set and finds it through the service table, so the tests register one before setting the
 * target and uninstall while it is still there.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/GameBootstrap.h"
#include "app/PadRecordingWiring.h"
#include "cameras/CameraSubjects.h"
#include "core/Factory.h"
#include "core/kit/BorrowedServices.h"
#include "session/StreamFocusSet.h"
#include "world/LevelSetup.h"
#include "world/StreamScheduler.h"

namespace {
using S = ServiceId;

RootObject* PadWiringNoRoot() { return nullptr; }

// Offers a position but neither vehicle nor character, so the centre the focus reports can come
// from the position alone, which a test changes directly.
class PadWiringContext : public CameraControlContext {
public:
    bool CanExit() override { return false; }
    VehicleEntityBase* GetVehicle() override { return nullptr; }
    FollowedCharacter* GetCharacter() override { return nullptr; }
    void GetPosition(Vec4* out) override { *out = position; }
    void AddListener(ControlEventListener*) override {}
    void RemoveListener(ControlEventListener*) override {}
    Vec4 position{300.0f, 2.0f, -40.0f, 1.0f};
};

class PadWiringLevel : public LevelSetup {
public:
    int32_t MissionNumber() override { return 1; }
};

TEST(PadRecordingWiring, TheBootstrapInstallsThePortsForItsRunOnly) {
    BorrowedServices services;
    services.Borrow(S::LoadingState, PadWiringNoRoot);
    {
        GameBootstrap bootstrap;
        bootstrap.Start();
        EXPECT_NE(PadRecordingPorts::Current(), nullptr);
        bootstrap.Stop();
        EXPECT_EQ(PadRecordingPorts::Current(), nullptr);
        // With no Stop after this Start, the ports have to go when the bootstrap is destroyed.
        bootstrap.Start();
    }
    EXPECT_EQ(PadRecordingPorts::Current(), nullptr);
}

// The services the second focus reaches: the stream scheduler, the level and a focus set of the
// test's kind, cleared again after each test.
class PadWiringFocus : public ::testing::Test {
protected:
    void SetUp() override {
        ServiceTable::Set(S::StreamScheduler, &scheduler_);
        ServiceTable::Set(S::LevelSetup, &level_);
    }
    void TearDown() override {
        // The slot is emptied before the focus set is deleted, so the table does not point at a
        // dead object; the scheduler and the level stay registered until it is gone.
        ServiceTable::Clear(S::StreamFocusSet);
        focus_.reset();
        ServiceTable::Clear(S::StreamScheduler);
        ServiceTable::Clear(S::LevelSetup);
    }
    // focus_ owns the new object; the caller gets a plain pointer of the exact type, good until
    // TearDown or the next call.
    template <class Focus>
    Focus* UseFocus() {
        auto* focus = new Focus();
        focus_.reset(focus);
        ServiceTable::Set(S::StreamFocusSet, focus);
        return focus;
    }

private:
    StreamScheduler scheduler_;
    PadWiringLevel level_;
    std::unique_ptr<StreamFocusSet> focus_;
};

// The second focus follows the recorded context wherever it goes, and is let go with the port.
TEST_F(PadWiringFocus, TheSecondFocusFollowsTheRecordedContext) {
    auto* focus = UseFocus<StreamFocusSet>();
    focus->Init();

    PadWiringContext context;
    PadRecordingWiring wiring;
    wiring.Install();
    PadRecordingPorts::Current()->SetSecondTarget(&context);
    float x = 0.0f, z = 0.0f;
    ASSERT_TRUE(focus->SecondaryCentre(&x, &z));
    EXPECT_FLOAT_EQ(x, 300.0f);
    EXPECT_FLOAT_EQ(z, -40.0f);
    context.position = Vec4(320.0f, 2.0f, -10.0f, 1.0f);
    // The first centre was right as soon as the target was set; a later move is looked for after
    // an Update.
    focus->Update();
    ASSERT_TRUE(focus->SecondaryCentre(&x, &z));
    EXPECT_FLOAT_EQ(x, 320.0f);
    EXPECT_FLOAT_EQ(z, -10.0f);

    wiring.Uninstall();
    EXPECT_EQ(PadRecordingPorts::Current(), nullptr);
    EXPECT_EQ(focus->SecondaryRegion(), nullptr) << "no focus left on the port's object";
}

// Whatever asks the second focus for its heading or direction gets one (the base class answers
// each from the other), the heading of its upright matrix.
TEST_F(PadWiringFocus, TheSecondFocusAnswersItsHeadingAndDirection) {
    class CapturingFocusSet : public StreamFocusSet {
    public:
        // Just keeps the port's object, so the test can question it directly with no Init or
        // streaming involved.
        void SetSecondTarget(AiPositionedObject* target) override { captured = target; }
        AiPositionedObject* captured = nullptr;
    };
    auto* focus = UseFocus<CapturingFocusSet>();

    PadWiringContext context;
    PadRecordingWiring wiring;
    wiring.Install();
    PadRecordingPorts::Current()->SetSecondTarget(&context);
    ASSERT_NE(focus->captured, nullptr);
    Vec4 direction;
    focus->captured->GetDirection(&direction);
    EXPECT_FLOAT_EQ(direction.x, 0.0f);
    // Direction +z and heading 0 are the same way, so the two answers agree.
    EXPECT_FLOAT_EQ(direction.z, 1.0f);
    EXPECT_NEAR(focus->captured->GetHeading(), 0.0f, 1e-4f);

    wiring.Uninstall();
}

}  // namespace
