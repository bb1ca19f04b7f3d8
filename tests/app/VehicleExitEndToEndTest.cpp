// The player's way out of his car and back in, in mission 1 of the test city played from the
// keys alone: the harness walks him to the car and seats him; from there a key script takes the
// leave and enter key (E), the throttle, the reverse, the steering keys and the handbrake.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "characters/ExitVehicleAction.h"
#include "core/ControlBindingDefaults.h"
#include "core/ImplementationSwitch.h"
#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/MissionOneGame.h"
#include "kit/city/MiniCity.h"
#include "kit/city/WaterWriters.h"
#include "input/ControlSchemes.h"
#include "platform/Input.h"
#include "script/kit/LevelPlayerMission.h"
#include "session/ControlStateMachine.h"
#include "session/MissionCharacter.h"
#include "session/MissionCharacterTemplate.h"
#include "vehicles/VehicleEntityBase.h"

namespace {

// Keys pressed and conditions waited for, one step after the other, a tick at a time. A wait
// that runs past its bound is a fault and ends the script.
class KeyScript {
public:
    using Until = std::function<bool()>;
    void Key(int32_t action, bool down) {
        steps_.push_back({"", [=](int) {
                              platform::headless::PushKeyEvent(KeyOf(action), down);
                              return true;
                          }});
    }
    // A press as long as a player's: down, held, then up.
    void Press(int32_t action, int heldTicks = 8) {
        Key(action, true);
        Wait(heldTicks);
        Key(action, false);
    }
    void Wait(int ticks) {
        steps_.push_back({"", [=](int t) { return t >= ticks; }});
    }
    void WaitFor(const std::string& what, Until until, int bound) {
        steps_.push_back({what, [this, what, until, bound](int t) {
                              if (until()) return true;
                              return t >= bound ? Fail(what) : false;
                          }});
    }
    void Do(std::function<void()> f) {
        steps_.push_back({"", [=](int) {
                              f();
                              return true;
                          }});
    }
    // Runs the current step (and the instant ones after it) for this tick.
    void Tick() {
        while (!Done()) {
            const bool finished = steps_[current_].run(ticksInStep_);
            if (failed_) return;
            if (!finished) {
                ++ticksInStep_;
                return;
            }
            ++current_;
            ticksInStep_ = 0;
        }
    }
    bool Done() const { return failed_ || current_ >= steps_.size(); }
    const std::vector<std::string>& Faults() const { return faults_; }

    static uint32_t KeyOf(int32_t action) { return uint32_t(FindBindingRow(action).first.keyCode); }

private:
    bool Fail(const std::string& what) {
        faults_.push_back("gave up waiting: " + what);
        failed_ = true;
        return false;
    }
    struct Step {
        std::string what;
        std::function<bool(int)> run;
    };
    std::vector<Step> steps_;
    size_t current_ = 0;
    int ticksInStep_ = 0;
    bool failed_ = false;
    std::vector<std::string> faults_;
};

// The enter key on foot; the leave key in a car (the same key, E, by default).
constexpr int32_t kEnterAction = 43;

MissionCharacter* PlayerOf() {
    auto* actor =
        static_cast<MissionCharacterTemplate*>(testkit::LevelMissionActor(uint32_t(testkit::MissionOneActors::kPlayer)));
    return actor ? actor->Character() : nullptr;
}

VehicleEntityBase* CarOf() { return testkit::LevelMissionActorCar(uint32_t(testkit::MissionOneActors::kCar)); }

bool Seated() {
    MissionCharacter* player = PlayerOf();
    ControlStateMachine* context = player ? player->GetControlContext() : nullptr;
    return context && context->GetVehicle() == CarOf() && context->GetStateKind() == ControlStateMachine::kInVehicle;
}

bool OnFoot() {
    MissionCharacter* player = PlayerOf();
    ControlStateMachine* context = player ? player->GetControlContext() : nullptr;
    return context && context->GetStateKind() == ControlStateMachine::kOnFoot && context->GetVehicle() == nullptr;
}

Vec4 PlayerAt() {
    Vec4 at{0, 0, 0, 1};
    if (MissionCharacter* player = PlayerOf()) player->GetCharacterPosition(&at);
    return at;
}

Vec4 CarAt() {
    Vec4 at{0, 0, 0, 1};
    if (VehicleEntityBase* car = CarOf()) car->GetPosition(&at);
    return at;
}

float CarSpeed() {
    Vec4 v{0, 0, 0, 0};
    if (VehicleEntityBase* car = CarOf()) car->GetVelocity(&v);
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

float CarUp() {
    Mat44 m = Mat44::Identity();
    if (VehicleEntityBase* car = CarOf()) car->GetMatrix(&m);
    return m.m[1][1];
}

bool PlayerDead() {
    MissionCharacter* player = PlayerOf();
    return player && player->IsCharacterDead();
}

// Where the player stands once out: the first thing under him (the car too), and his own
// position and the car's.
struct StandingOut {
    Vec4 at{0, 0, 0, 1};
    Vec4 car{0, 0, 0, 1};
    float under = -1000.0f;
};

StandingOut TakeStandingOut() {
    StandingOut out;
    out.at = PlayerAt();
    out.car = CarAt();
    float height = 0.0f;
    if (ProbeGround(out.at, &height, nullptr)) out.under = height;
    return out;
}

float Flat(const Vec4& a, const Vec4& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// The eastbound lane's line, right of the main street's centre line: a car kept on it passes the
// westbound cars that stand queued or knocked still in the other lane.
constexpr float kOwnLane = -2.0f;

// The steering keys that turn the car to face along the main street (+x) towards that line a
// little ahead of where it goes, forwards or backwards; both let go at the leg's end.
void HoldToStreet(bool forwards, bool end) {
    static bool first = false, second = false;
    Mat44 m = Mat44::Identity();
    if (VehicleEntityBase* car = CarOf()) car->GetMatrix(&m);
    const Vec4 at = CarAt();
    const float fx = m.m[2][0], fz = m.m[2][2];
    // Backwards the tail leads: facing (12, z - kOwnLane) takes it back to the line.
    const float dx = 12.0f, dz = forwards ? kOwnLane - at.z : at.z - kOwnLane;
    const float angle = std::atan2(fz * dx - fx * dz, fx * dx + fz * dz);
    const float turn = forwards ? angle : -angle;
    auto hold = [](int32_t action, bool down, bool* held) {
        if (*held == down) return;
        *held = down;
        platform::headless::PushKeyEvent(KeyScript::KeyOf(action), down);
    };
    hold(GameAction::kSteerSecond, !end && turn < -0.04f, &second);
    hold(GameAction::kSteerFirst, !end && turn > 0.04f, &first);
}

class VehicleExitEndToEndTest : public GameDataTest {
protected:
    // Mission 1 with the script taking over once the harness has seated the player (the
    // harness's throttle let go at once).
    testkit::MissionOneRun Run() {
        testkit::MissionOnePlan plan;
        plan.folder = &folder;
        plan.driveTicks = 100000;
        plan.driveStarted = [] { platform::headless::PushKeyEvent(KeyScript::KeyOf(GameAction::kAccelerate), false); };
        plan.beforeTick = [this](int) { script.Tick(); };
        plan.driveUntil = [this] { return script.Done(); };
        // The front end chooses live play for the whole process; later tests expect it unchosen.
        const uint32_t mode = ImplementationSwitch::Current(GetGlobalSwitchId());
        testkit::MissionOneRun run = testkit::RunMissionOne(plan);
        ImplementationSwitch::Select(GetGlobalSwitchId(), mode);
        for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
        for (const std::string& fault : script.Faults()) ADD_FAILURE() << fault;
        EXPECT_TRUE(run.seated) << run.log;
        return run;
    }
    // The leave key with the car at rest; he is on foot within the bound.
    void GetOut(const std::string& what) {
        script.WaitFor(what + ": the car at rest", [] { return CarSpeed() < 0.5f; }, 1200);
        script.Press(GameAction::kLeaveVehicle);
        script.WaitFor(what + ": on foot", [] { return OnFoot(); }, 1200);
        // Until his feet have settled (his height holds from one tick to the next).
        auto last = std::make_shared<float>(-1000.0f);
        script.WaitFor(what + ": standing",
                       [last] {
                           const float y = PlayerAt().y;
                           const bool held = std::fabs(y - *last) < 0.0005f;
                           *last = y;
                           return held;
                       },
                       240);
        script.Do([this] { outs.push_back(TakeStandingOut()); });
    }
    void GetIn(const std::string& what) {
        script.Press(kEnterAction);
        script.WaitFor(what + ": seated", [] { return Seated(); }, 1800);
    }
    // The pedal against the car's way held until it has all but stopped (the reverse key
    // brakes a car going forwards, the throttle one going backwards).
    void Stop() {
        auto pedal = std::make_shared<int32_t>(0);
        script.WaitFor("stopped",
                       [pedal] {
                           Mat44 m;
                           CarOf()->GetMatrix(&m);
                           Vec4 v{0, 0, 0, 0};
                           CarOf()->GetVelocity(&v);
                           const bool still = CarSpeed() < 0.3f;
                           const int32_t want = still ? 0
                                                : m.m[2][0] * v.x + m.m[2][2] * v.z > 0.0f ? GameAction::kReverse
                                                                                           : GameAction::kAccelerate;
                           if (want != *pedal) {
                               if (*pedal) platform::headless::PushKeyEvent(KeyScript::KeyOf(*pedal), false);
                               if (want) platform::headless::PushKeyEvent(KeyScript::KeyOf(want), true);
                               *pedal = want;
                           }
                           return still;
                       },
                       2400);
    }
    // Stands on the ground (the first thing under him, at the city's ground height y 0, not the
    // car's roof) at his standing height, beside the car.
    static void ExpectOnTheGroundBeside(const StandingOut& out, const std::string& what) {
        SCOPED_TRACE(what);
        EXPECT_NEAR(out.under, 0.0f, 0.05f) << out.at.x << " " << out.at.y << " " << out.at.z;
        EXPECT_NEAR(out.at.y - out.under, MiniCityLevelFiles::kRootHeight, 0.05f);
        const float away = Flat(out.at, out.car);
        EXPECT_GT(away, 1.2f);
        EXPECT_LT(away, 3.0f);
    }

    KeyScript script;
    std::vector<StandingOut> outs;
};

// Five times out of the parked car (never driven) and back in: each time he stands on the
// ground beside its driver's door, and the enter key seats him again.
TEST_F(VehicleExitEndToEndTest, FiveTimesOutBesideTheParkedCarAndBackIn) {
    Vec4 parked{0, 0, 0, 1};
    script.Do([&parked] { parked = CarAt(); });
    for (int cycle = 0; cycle < 5; ++cycle) {
        GetOut("cycle " + std::to_string(cycle));
        GetIn("cycle " + std::to_string(cycle));
    }
    Run();
    ASSERT_EQ(outs.size(), 5u);
    for (size_t i = 0; i < outs.size(); ++i) {
        ExpectOnTheGroundBeside(outs[i], "cycle " + std::to_string(i));
        // The car never moved: every exit leaves him at the same door.
        EXPECT_LT(Flat(outs[i].car, parked), 0.1f);
        EXPECT_LT(Flat(outs[i].at, outs[0].at), 0.1f);
    }
}

// A handbrake turn spins the car round; stopped, the leave key puts him on the ground beside
// it, and he gets back in.
TEST_F(VehicleExitEndToEndTest, OutOfACarThatHasSpunAndBackIn) {
    float turned = 0.0f, last = 0.0f;
    script.Key(GameAction::kAccelerate, true);
    script.Wait(240);
    script.Key(GameAction::kAccelerate, false);
    script.Do([&last] { last = CarOf()->GetHeading(); });
    script.Key(GameAction::kSteerSecond, true);
    script.Key(GameAction::kDriveFlag, true);
    script.WaitFor("the spin",
                   [&] {
                       const float now = CarOf()->GetHeading();
                       float step = now - last;
                       if (step > 3.14159265f) step -= 6.2831853f;
                       if (step < -3.14159265f) step += 6.2831853f;
                       turned += step;
                       last = now;
                       return std::fabs(turned) > 2.0f && CarSpeed() < 3.0f;
                   },
                   1200);
    script.Key(GameAction::kSteerSecond, false);
    script.Key(GameAction::kDriveFlag, false);
    Stop();
    GetOut("spun");
    GetIn("spun");
    Run();
    EXPECT_GT(std::fabs(turned), 2.0f);
    ASSERT_EQ(outs.size(), 1u);
    ExpectOnTheGroundBeside(outs[0], "spun");
}

// Along the main street onto the causeway and off its side into the harbour: the leave key
// gets him out of the car under water, and he swims up to the surface while the car sinks.
TEST_F(VehicleExitEndToEndTest, OutOfTheCarInTheHarbourHeSwimsUp) {
    const float sea = citykit::Harbour::kHeight;
    script.Key(GameAction::kAccelerate, true);
    // Taps of the steering keys keep him on the causeway's line (z 0) until it ends.
    auto tick = std::make_shared<int>(0);
    auto steering = std::make_shared<int32_t>(0);
    script.WaitFor("the car in the sea",
                   [tick, steering] {
                       const Vec4 c = CarAt();
                       Vec4 v{0, 0, 0, 0};
                       CarOf()->GetVelocity(&v);
                       const int phase = (*tick)++ % 20;
                       if (phase == 0) {
                           const float off = c.z + v.z;
                           *steering = off < -1.0f ? GameAction::kSteerSecond
                                       : off > 1.0f ? GameAction::kSteerFirst
                                                    : 0;
                           if (*steering) platform::headless::PushKeyEvent(KeyScript::KeyOf(*steering), true);
                       } else if (phase == 3 && *steering) {
                           platform::headless::PushKeyEvent(KeyScript::KeyOf(*steering), false);
                           *steering = 0;
                       }
                       return c.x > citykit::Harbour::kQuayX + 30.0f && !*steering;
                   },
                   6000);
    // Then off its side.
    script.Key(GameAction::kSteerFirst, true);
    script.WaitFor("the car in the sea", [sea] { return CarAt().y < sea - 0.5f; }, 1200);
    script.Key(GameAction::kSteerFirst, false);
    script.Key(GameAction::kAccelerate, false);
    Vec4 wentIn{0, 0, 0, 1};
    script.Do([&wentIn] { wentIn = CarAt(); });
    bool seatedInTheSea = false;
    script.Do([&seatedInTheSea] { seatedInTheSea = Seated(); });
    script.Press(GameAction::kLeaveVehicle);
    script.WaitFor("on foot in the sea", [] { return OnFoot(); }, 1200);
    bool dead = false;
    float surfaced = -1000.0f, carDepth = 0.0f;
    script.WaitFor("at the surface",
                   [&] {
                       dead = dead || PlayerDead();
                       surfaced = PlayerAt().y;
                       carDepth = CarAt().y;
                       return std::fabs(surfaced - sea) < 1.0f && carDepth < sea - 10.0f;
                   },
                   2400);
    // He stays there, swimming.
    script.Wait(240);
    script.Do([&] {
        dead = dead || PlayerDead();
        surfaced = PlayerAt().y;
    });
    Run();
    EXPECT_TRUE(seatedInTheSea);
    // Off the causeway, over the harbour.
    EXPECT_GT(wentIn.x, citykit::Harbour::kQuayX + 30.0f);
    EXPECT_GT(std::fabs(wentIn.z), citykit::Harbour::kCausewayHalfWidth);
    EXPECT_FALSE(dead);
    EXPECT_NEAR(surfaced, sea, 1.0f);
    EXPECT_LT(carDepth, sea - 10.0f);
}

// A long drive along the main street (shuttling between x 30 and 100, a touch of steering at
// the start of each leg, meeting whatever traffic comes) kept under the speeding limit, so the
// police leave him to it; then, stopped, E still gets him out and back in. After the touch the
// keys hold the car along its own lane, as a player would after a knock from traffic.
TEST_F(VehicleExitEndToEndTest, AfterALongDriveEStillGetsHimOutAndBackIn) {
    // The pedal let go above this speed and pressed again below it: a steady pace well under
    // the town's speeding limit (22.35 units/s).
    constexpr float kCruise = 14.0f;
    int drivenTicks = 0;
    float fastest = 0.0f;
    for (int leg = 0; leg < 20; ++leg) {
        const bool forwards = leg % 2 == 0;
        const int32_t pedal = forwards ? GameAction::kAccelerate : GameAction::kReverse;
        const int32_t steer = leg % 4 < 2 ? GameAction::kSteerFirst : GameAction::kSteerSecond;
        auto held = std::make_shared<bool>(false);
        auto tick = std::make_shared<int>(0);
        script.Key(steer, true);
        script.WaitFor("the leg's end",
                       [forwards, pedal, steer, held, tick, &drivenTicks, &fastest] {
                           ++drivenTicks;
                           if (++*tick == 20) platform::headless::PushKeyEvent(KeyScript::KeyOf(steer), false);
                           Vec4 v{0, 0, 0, 0};
                           CarOf()->GetVelocity(&v);
                           fastest = std::max(fastest, CarSpeed());
                           // The pedal also brakes the car still running the other way from the
                           // last leg.
                           const bool end = forwards ? CarAt().x > 100.0f : CarAt().x < 30.0f;
                           const bool want = !end && ((forwards ? v.x : -v.x) < 0.0f || CarSpeed() < kCruise);
                           if (want != *held) {
                               platform::headless::PushKeyEvent(KeyScript::KeyOf(pedal), want);
                               *held = want;
                           }
                           if (end && *tick < 20) platform::headless::PushKeyEvent(KeyScript::KeyOf(steer), false);
                           if (*tick > 20) HoldToStreet(forwards, end);
                           return end;
                       },
                       1800);
    }
    bool upright = false, dead = true;
    script.Do([&upright] { upright = CarUp() > 0.5f; });
    Stop();
    GetOut("after the drive");
    script.Do([&dead] { dead = PlayerDead(); });
    GetIn("after the drive");
    Run();
    EXPECT_TRUE(upright);
    // At least a minute and a half of driving.
    EXPECT_GT(drivenTicks, 90 * 120);
    EXPECT_LT(fastest, 22.35f);
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_FALSE(dead);
    // Wherever the car stopped, he stands on what is under him at his standing height.
    EXPECT_NEAR(outs[0].at.y - outs[0].under, MiniCityLevelFiles::kRootHeight, 0.05f);
    EXPECT_GT(Flat(outs[0].at, outs[0].car), 1.2f);
}

}  // namespace
