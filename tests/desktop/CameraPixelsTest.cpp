// The player's cameras in mission 1, played from keys through the game's own start-up on the
// desktop backend and judged by the pixels of the presented picture:
// - in his car, the change-camera key puts the camera on the car's bonnet marker, looking along
//   the street (the sky over the top rows, the city's ground below), and the key again brings the
//   chase camera back behind the car;
// - in the sea, the water just before the camera keeps the sea's colour: no hard-edged dark
//   patch lies on it; then, swimming towards the quay, its side stands between the sea and the
//   land over it (no band of the sky's grey between them); at the quay wall, turning about on the
//   spot, the camera never looks at the land from under it (the ground's colour over the top rows,
//   nothing drawn down to the bottom).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cameras/CameraInterface.h"
#include "cameras/CameraView.h"
#include "cameras/CameraWorld.h"
#include "frontend/kit/MissionOneGame.h"
#include "input/ControlSchemes.h"
#include "kit/PixelChecker.h"
#include "kit/city/MiniCity.h"
#include "kit/city/MiniCityGrid.h"
#include "kit/city/WaterWriters.h"
#include "platform/Input.h"
#include "platform/Window.h"
#include "session/ControlStateMachine.h"
#include "session/MissionCharacter.h"
#include "session/WorldSession.h"
#include "vehicles/VehicleEntityBase.h"
#include "MissionFrameCriteria.h"
#include "PresentedPicture.h"
#include "StartUpFixture.h"

namespace {

using testkit::Frame;
using testkit::MissionOneFlatDistance;
using testkit::MissionOneKey;
using testkit::PixelChecker;
using testkit::PixelRect;

constexpr int kWidth = 640, kHeight = 480;
constexpr int kTicksPerSecond = 120;
constexpr int kChangeCamera = 20, kEnter = 43;
// The radar's rectangle, left out of the judged columns.
constexpr PixelRect kRadar{448, 48, 96, 96};

bool InRadar(int x, int y) { return x >= kRadar.x && x < kRadar.x + kRadar.width && y >= kRadar.y && y < kRadar.y + kRadar.height; }

bool GroundColoured(uint32_t p) {
    return testkit::NearColour(p, kDayGroundColour, kLitTolerance) ||
           testkit::NearColour(p, MiniCityGrid::kGroundColour, kLitTolerance);
}

// The columns (but the radar's) whose top rows show the ground's colour and whose bottom rows
// the fog's grey: the land seen from under it, a ceiling over nothing drawn. An eye above the
// ground sees the sky over the ground, or the ground or the sea at the bottom.
int CeilingColumns(const Frame& frame) {
    constexpr int kTopRows = 8, kBottomRows = 40;
    int columns = 0;
    for (int x = 0; x < frame.width; ++x) {
        if (x >= kRadar.x && x < kRadar.x + kRadar.width) continue;
        bool top = true, bottom = true;
        for (int y = 0; y < kTopRows && top; ++y) top = GroundColoured(frame.At(x, y));
        for (int y = frame.height - kBottomRows; y < frame.height && bottom; ++y)
            bottom = testkit::NearColour(frame.At(x, y), MiniCity::kFogColour, 12);
        columns += top && bottom ? 1 : 0;
    }
    return columns;
}

void JudgeNotUnderTheGround(PixelChecker& check, const Frame& frame) {
    const int columns = CeilingColumns(frame);
    check.Expect("no column shows the ground over its top and the fog's grey at its bottom", columns * 50 <= frame.width,
                 std::to_string(columns) + " columns");
}

// The bottom rows, what lies just before and under the camera: the ground or the sea in their
// day-lit colours. From under the land the eye sees nothing drawn there (the fog's grey) and the
// harbour's bed through the gap under the land's edge.
void JudgeGroundOrSeaBeneath(PixelChecker& check) {
    check.ShowsColours("the ground or the sea over the bottom rows", {0, 440, 640, 40}, {kDayGroundColour, kDaySeaColour},
                       0.85, kLitTolerance);
}

// A view from the car: the sky in the fog's colour over the top rows, the city's ground over
// the lower rows, and no black (nothing drawn) over more than a twentieth of the picture.
void JudgeStreetInView(PixelChecker& check, const Frame& frame) {
    check.NotOneColour("the street is drawn");
    check.ShowsColours("the sky in the mood's colour in the top rows", {32, 8, 400, 24}, {MiniCity::kFogColour}, 0.8);
    check.ShowsColours("the ground in the lower rows", {32, 420, 576, 50}, {kDayGroundColour}, 0.8, kLitTolerance);
    long black = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) black += !InRadar(x, y) && (frame.At(x, y) & 0xFFFFFFu) == 0 ? 1 : 0;
    check.Expect("no more than a twentieth of the picture black", black * 20 <= long(frame.pixels.size()),
                 std::to_string(black) + " black pixels");
}

// The bottom rows of a swimmer's view, the water just before the camera: the sea's day-lit colour
// with the wave surface laid over it barely a shade off, no dark patch or wedge over it.
void JudgeWaterBeforeTheCamera(PixelChecker& check) {
    check.ShowsColours("the water before the camera in the sea's lit colour", {0, 420, 640, 60}, {kDaySeaColour}, 0.95,
                       kLitTolerance);
}

// The sea as it is drawn before the camera: its lit colour, paled towards the fog with distance
// and under the wave surface, but blue well over red and green (the fog's grey and the land are not).
bool SeaColoured(uint32_t p) {
    const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
    return testkit::NearColour(p, kDaySeaColour, kLitTolerance) || (b > r + 0x40 && b > g + 0x30);
}

// Upward from the sea at the bottom of each column (but the radar's): the columns where the sea
// meets something, and those where the fog's grey comes first with something drawn within kAbove
// rows over it: the sky seen through a gap between the sea and the land's edge. Where the shore
// has its side, the side's face meets the sea.
struct SeaEdges {
    int met = 0, gaps = 0;
};
SeaEdges SeaEdgeColumns(const Frame& frame) {
    constexpr int kAbove = 120;
    SeaEdges edges;
    for (int x = 0; x < frame.width; ++x) {
        if (x >= kRadar.x && x < kRadar.x + kRadar.width) continue;
        int y = frame.height - 1;
        if (!SeaColoured(frame.At(x, y))) continue;
        while (y > 0 && SeaColoured(frame.At(x, y))) --y;
        if (y == 0) continue;
        ++edges.met;
        if (!testkit::NearColour(frame.At(x, y), MiniCity::kFogColour, 12)) continue;
        bool drawnAbove = false;
        for (int up = y; up > std::max(0, y - kAbove) && !drawnAbove; --up)
            drawnAbove = !testkit::NearColour(frame.At(x, up), MiniCity::kFogColour, 12);
        edges.gaps += drawnAbove ? 1 : 0;
    }
    return edges;
}

void JudgeNoGapBetweenSeaAndLand(PixelChecker& check, const Frame& frame) {
    const SeaEdges edges = SeaEdgeColumns(frame);
    check.Expect("the sea meets what stands over it in a third of the columns", edges.met * 3 >= frame.width,
                 std::to_string(edges.met) + " columns");
    check.Expect("no column shows the fog's grey between the sea and the land over it", edges.gaps * 50 <= frame.width,
                 std::to_string(edges.gaps) + " columns");
}

Frame Filled(uint32_t colour) { return Frame{kWidth, kHeight, std::vector<uint32_t>(size_t(kWidth) * kHeight, colour)}; }
void Paint(Frame& f, PixelRect r, uint32_t colour) {
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) f.pixels[size_t(y) * size_t(f.width) + size_t(x)] = colour;
}

// The land seen from under it fails (the ground's colour over the top of the right half, the
// fog's grey below it to the bottom); a swimmer's view of the quay (sky, the land's band, the
// sea), one from below the land's height beside its edge (the land over the top, the sea at the
// bottom) and a view down onto the land from above it pass.
TEST(CameraPixelCriteria, TheLandSeenFromBelowFailsAndFromAboveOrBesidePasses) {
    struct Case {
        const char* name;
        Frame frame;
        bool passes;
    };
    Frame under = Filled(MiniCity::kFogColour);
    Paint(under, {0, 180, 320, 300}, kDaySeaColour);
    Paint(under, {320, 0, 320, 170}, kDayGroundColour);
    // Beside the quay's edge, below the land's height: the land's top seen past its edge over
    // the gap under it, the sea at the bottom (a quay with no wall face).
    Frame gap = Filled(MiniCity::kFogColour);
    Paint(gap, {0, 0, 640, 120}, kDayGroundColour);
    Paint(gap, {0, 200, 640, 280}, kDaySeaColour);
    Frame beside = Filled(MiniCity::kFogColour);
    Paint(beside, {0, 160, 640, 15}, kDayGroundColour);
    Paint(beside, {0, 190, 640, 290}, kDaySeaColour);
    Frame above = Filled(kDayGroundColour);
    Paint(above, {0, 300, 640, 180}, kDaySeaColour);
    Case cases[] = {{"under the land", under, false},
                    {"beside the quay", beside, true},
                    {"below the land's height beside its edge", gap, true},
                    {"above the land", above, true}};
    for (Case& c : cases) {
        PixelChecker check(c.frame, c.name);
        JudgeNotUnderTheGround(check, c.frame);
        EXPECT_EQ(check.Passed(), c.passes) << c.name << "\n" << check.Report();
    }
    // Facing away from the quay with the eye under the land: the sea's band, then nothing drawn
    // and the bed below it, fails; over the land looking down (the ground at the bottom) and over
    // the sea pass.
    Frame underFacingAway = Filled(MiniCity::kFogColour);
    Paint(underFacingAway, {0, 180, 640, 170}, kDaySeaColour);
    Paint(underFacingAway, {0, 400, 640, 80}, 0x5A5FAA);
    struct Beneath {
        const char* name;
        const Frame& frame;
        bool passes;
    };
    for (const Beneath& c : {Beneath{"under the land, facing away", underFacingAway, false}, Beneath{"over the land", above, true},
                             Beneath{"over the sea", beside, true}}) {
        PixelChecker check(c.frame, c.name);
        JudgeGroundOrSeaBeneath(check);
        EXPECT_EQ(check.Passed(), c.passes) << c.name << "\n" << check.Report();
    }
    // From the water towards the quay: the fog's grey between the sea and the land over it
    // fails; the quay's side, in the shade, between them passes, as does the open sea.
    Frame wall = Filled(MiniCity::kFogColour);
    Paint(wall, {0, 150, 640, 20}, kDayGroundColour);
    Paint(wall, {0, 170, 640, 30}, DayLit(MiniCityGrid::kGroundColour, 0.0f));
    Paint(wall, {0, 200, 640, 280}, kDaySeaColour);
    Frame openSea = Filled(MiniCity::kFogColour);
    Paint(openSea, {0, 200, 640, 280}, kDaySeaColour);
    for (const Beneath& c : {Beneath{"the land over a gap", gap, false}, Beneath{"beside the quay, over a gap", beside, false},
                             Beneath{"the quay's side", wall, true}, Beneath{"the open sea", openSea, true}}) {
        PixelChecker check(c.frame, c.name);
        JudgeNoGapBetweenSeaAndLand(check, c.frame);
        EXPECT_EQ(check.Passed(), c.passes) << c.name << "\n" << check.Report();
    }
    // The street: sky over ground passes; black over the top rows (a camera in the wrong place)
    // fails.
    Frame street = Filled(MiniCity::kFogColour);
    Paint(street, {0, 240, 640, 240}, kDayGroundColour);
    Frame dark = street;
    Paint(dark, {0, 0, 640, 200}, 0x000000);
    PixelChecker streetCheck(street, "street");
    JudgeStreetInView(streetCheck, street);
    EXPECT_TRUE(streetCheck.Passed()) << streetCheck.Report();
    PixelChecker darkCheck(dark, "dark");
    JudgeStreetInView(darkCheck, dark);
    EXPECT_FALSE(darkCheck.Passed()) << darkCheck.Report();
    // The water: the sea's colour over the bottom rows passes; a dark wedge over a corner fails.
    Frame sea = Filled(kDaySeaColour);
    Frame wedge = sea;
    for (int y = 380; y < kHeight; ++y)
        for (int x = 640 - (y - 380) * 2; x < kWidth; ++x) wedge.pixels[size_t(y) * kWidth + size_t(x)] = 0x143F7A;
    PixelChecker seaCheck(sea, "sea"), wedgeCheck(wedge, "wedge");
    JudgeWaterBeforeTheCamera(seaCheck);
    JudgeWaterBeforeTheCamera(wedgeCheck);
    EXPECT_TRUE(seaCheck.Passed()) << seaCheck.Report();
    EXPECT_FALSE(wedgeCheck.Passed()) << wedgeCheck.Report();
}

// The player's keys.
class CameraRoute {
public:
    explicit CameraRoute(const testkit::MissionOneRoute& game) : game_(game) {}

    void Hold(uint32_t key, bool down) {
        if (down_[key & 0xFF] == down) return;
        down_[key & 0xFF] = down;
        platform::headless::PushKeyEvent(key, down);
    }
    void Tap(uint32_t key) {
        Hold(key, true);
        Steps(6);
        Hold(key, false);
    }
    void Steps(int n) {
        for (int i = 0; i < n && game_.inGameplay(); ++i) game_.step();
    }
    bool Seated() const {
        ControlStateMachine* context = game_.player->GetControlContext();
        return context && context->GetVehicle() == game_.car && context->GetStateKind() == ControlStateMachine::kInVehicle;
    }
    bool OnFoot() const {
        ControlStateMachine* context = game_.player->GetControlContext();
        return context && context->GetStateKind() == ControlStateMachine::kOnFoot;
    }
    // Forward to the car, E, until he sits in it.
    bool GetIn() {
        Hold(MissionOneKey(GameAction::kMoveX, true), true);
        for (int n = 0; n < 600 && MissionOneFlatDistance(game_.PlayerAt(), game_.CarAt()) > 3.0f && game_.inGameplay(); ++n)
            game_.step();
        Hold(MissionOneKey(GameAction::kMoveX, true), false);
        Steps(20);
        Tap(MissionOneKey(kEnter));
        for (int n = 0; n < 600 && !Seated() && game_.inGameplay(); ++n) game_.step();
        return Seated();
    }
    // The camera's eye for this frame.
    Vec4 Eye() const {
        CameraViewRecord view;
        view.Reset();
        if (WorldSession* session = WorldSession::Live())
            if (CameraView* camera = session->GetViewCamera(0)) camera->GetView(&view);
        return view.matrix.Row(3);
    }
    // East along the main street at full throttle, then off it south of the causeway into the
    // harbour, until the car has sunk under the water line; then out of it.
    bool IntoTheSea() {
        for (int n = 0; n < 40 * kTicksPerSecond && game_.inGameplay(); ++n) {
            const Vec4 at = game_.CarAt();
            if (at.y < citykit::Harbour::kHeight - 1.0f) break;
            const bool street = at.x < citykit::Harbour::kQuayX - 70.0f;
            const float angle = AngleTo(street ? at.x + 40.0f : citykit::Harbour::kQuayX + 80.0f, street ? -12.0f : -40.0f);
            Hold(MissionOneKey(GameAction::kSteerSecond), angle < -0.05f);
            Hold(MissionOneKey(GameAction::kSteerFirst), angle > 0.05f);
            Hold(MissionOneKey(GameAction::kAccelerate), true);
            game_.step();
        }
        for (int action : {GameAction::kAccelerate, GameAction::kSteerFirst, GameAction::kSteerSecond})
            Hold(MissionOneKey(action), false);
        for (int k = 0; k < 4 && !OnFoot() && game_.inGameplay(); ++k) {
            Tap(MissionOneKey(kEnter));
            for (int n = 0; n < 4 * kTicksPerSecond && !OnFoot() && game_.inGameplay(); ++n) game_.step();
        }
        return OnFoot() && game_.PlayerAt().x > citykit::Harbour::kQuayX;
    }
    // Turns him (the look keys) to face west, and swims until the quay wall holds him; `each`
    // after every step with how far he is turned off west.
    bool SwimToTheQuay(const std::function<void(float turn)>& each = {}) {
        float lastX = game_.PlayerAt().x;
        int held = 0;
        for (int n = 0; n < 60 * kTicksPerSecond && game_.inGameplay(); ++n) {
            const float turn = TurnTo(-1.5707964f);
            Hold(MissionOneKey(GameAction::kMoveX, true), std::fabs(turn) < 0.5f);
            game_.step();
            if (each) each(turn);
            const float x = game_.PlayerAt().x;
            held = x > lastX - 0.002f && std::fabs(turn) < 0.5f ? held + 1 : 0;
            lastX = x;
            if (held > kTicksPerSecond) break;
        }
        Hold(MissionOneKey(GameAction::kMoveX, true), false);
        ReleaseTurn();
        return game_.PlayerAt().x < citykit::Harbour::kQuayX + 2.0f;
    }
    // Holds a look key; answers the heading (0 = +z, towards +x positive).
    float Heading() const {
        Vec4 look(0, 0, 1, 0);
        if (FollowedCharacter* character = game_.player->GetRealCharacter()) character->GetLookDirection(&look);
        return std::atan2(look.x, look.z);
    }
    void HoldTurn(bool left) {
        Hold(MissionOneKey(GameAction::kLookX), left);
        Hold(MissionOneKey(GameAction::kLookX, true), !left);
    }
    void ReleaseTurn() {
        Hold(MissionOneKey(GameAction::kLookX), false);
        Hold(MissionOneKey(GameAction::kLookX, true), false);
    }

private:
    float TurnTo(float heading) {
        float d = heading - Heading();
        while (d > 3.1415927f) d -= 6.2831855f;
        while (d < -3.1415927f) d += 6.2831855f;
        Hold(MissionOneKey(GameAction::kLookX), d > 0.1f);
        Hold(MissionOneKey(GameAction::kLookX, true), d < -0.1f);
        return d;
    }
    // The angle from the car's heading to the point, positive to the right.
    float AngleTo(float x, float z) const { return testkit::MissionOneAngleFromCar(game_, x, z); }

    const testkit::MissionOneRoute& game_;
    bool down_[256] = {};
};

Frame Picture() { return PresentedPicture(platform::MainWindow(), kWidth, kHeight); }

class CameraPixels : public StartUpFixture {
protected:
    // Mission 1 on the fixture's folder, the program ended mid-mission after the route.
    testkit::MissionOnePlan Plan() const {
        testkit::MissionOnePlan plan;
        plan.folder = &folder;
        plan.quitMidMission = true;
        return plan;
    }
};

// In his car, C puts the camera on the bonnet looking along the street: the sky over the top
// rows, the city's ground below, nothing black. C again brings the chase camera back behind the
// car. (A marker stored with w 0 carried by the car's matrix put the in-car camera at the world's
// origin, where the picture was mostly black.)
TEST_F(CameraPixels, TheInCarCameraLooksAlongTheStreetAndTheChaseCameraComesBack) {
    testkit::MissionOnePlan plan = Plan();
    bool seated = false, inCarPassed = false, chasePassed = false;
    std::string inCarReport, chaseReport;
    Vec4 inCarEye, carAt;
    plan.route = [&](const testkit::MissionOneRoute& game) {
        CameraRoute route(game);
        seated = route.GetIn();
        if (!seated) return;
        // Judges a picture every 10 ticks from half a second after the change (it cuts after a
        // tick and the view settles within a second) until one passes or the time is up.
        const auto judgeAfterChange = [&](int seconds, const char* what, bool* passed, std::string* report,
                                          const auto& judge) {
            route.Tap(MissionOneKey(kChangeCamera));
            for (int n = 0; n < seconds * kTicksPerSecond && !*passed && game.inGameplay(); ++n) {
                route.Steps(1);
                if (n < kTicksPerSecond / 2 || n % 10 != 0) continue;
                const Frame frame = Picture();
                PixelChecker check(frame, what);
                judge(check, frame);
                *passed = check.Passed();
                *report = check.Report() + check.KeepIfFailed();
            }
        };
        judgeAfterChange(2, "the in-car camera", &inCarPassed, &inCarReport, [&](PixelChecker& check, const Frame& frame) {
            JudgeStreetInView(check, frame);
            inCarEye = route.Eye();
            carAt = game.CarAt();
        });
        judgeAfterChange(3, "the chase camera again", &chasePassed, &chaseReport, [](PixelChecker& check, const Frame&) {
            JudgeMissionFrame(check, true, [](PixelRect r) { return r; });
        });
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(seated) << "the player did not get into his car";
    EXPECT_TRUE(inCarPassed) << inCarReport;
    EXPECT_LT(MissionOneFlatDistance(inCarEye, carAt), 4.0f)
        << "in-car eye (" << inCarEye.x << ", " << inCarEye.y << ", " << inCarEye.z << ")";
    EXPECT_TRUE(chasePassed) << chaseReport;
}

// Off the main street into the harbour south of the causeway and out of the sinking car (one drive
// for both judgements):
// - swimming, for four seconds the water just before the camera shows the sea's colour, no dark
//   patch on it (the wave surface the water lays before the camera took the test city's water
//   colour, far darker than its sea: a hard-edged dark patch on the water, a wedge of it while the
//   surface's strips were drawn as lists);
// - then a swim west to the quay wall and a whole turn about on the spot with the look keys: while
//   he faces away from the quay the camera, behind him over the land, does not look at the land
//   from under it in any picture, and through the whole turn its eye never sinks below the ground
//   under it.
TEST_F(CameraPixels, InTheSeaTheWaterShowsAndAtTheQuayWallTheCameraNeverLooksAtTheLandFromBelow) {
    testkit::MissionOnePlan plan = Plan();
    bool seated = false, inSea = false, atQuay = false;
    int waterJudged = 0, waterFailed = 0;
    std::string firstWaterFailure;
    constexpr float kOff = 8.0f;
    int swimTicks = 0, sideJudged = 0, sideFailed = 0;
    std::string firstSideFailure;
    float turned = 0.0f, lowest = 1e9f;
    int judged = 0, failed = 0;
    std::string firstFailure;
    plan.route = [&](const testkit::MissionOneRoute& game) {
        CameraRoute route(game);
        seated = route.GetIn();
        inSea = seated && route.IntoTheSea();
        if (!inSea) return;
        // Out of the car, the camera settles behind him first.
        route.Steps(2 * kTicksPerSecond);
        for (int n = 0; n < 4 * kTicksPerSecond && game.inGameplay(); ++n) {
            route.Steps(1);
            if (n % 12 != 0) continue;
            const Frame frame = Picture();
            PixelChecker check(frame, "in the sea");
            JudgeWaterBeforeTheCamera(check);
            ++waterJudged;
            if (!check.Passed() && waterFailed++ == 0) firstWaterFailure = check.Report() + check.KeepIfFailed();
        }
        // Facing the quay from more than kOff out, its side fills the gap under the land's edge.
        atQuay = route.SwimToTheQuay([&](float turn) {
            if (++swimTicks % 12 != 0 || std::fabs(turn) > 0.2f || game.PlayerAt().x < citykit::Harbour::kQuayX + kOff)
                return;
            const Frame frame = Picture();
            PixelChecker check(frame, "swimming to the quay, facing it");
            JudgeNoGapBetweenSeaAndLand(check, frame);
            ++sideJudged;
            if (!check.Passed() && sideFailed++ == 0) {
                char at[64];
                std::snprintf(at, sizeof at, "x %.2f\n", game.PlayerAt().x);
                firstSideFailure = at + check.Report() + check.KeepIfFailed();
            }
        });
        if (!atQuay) return;
        float last = route.Heading();
        for (int n = 0; n < 40 * kTicksPerSecond && std::fabs(turned) < 6.5f && game.inGameplay(); ++n) {
            route.HoldTurn(true);
            route.Steps(1);
            float d = route.Heading() - last;
            while (d > 3.1415927f) d -= 6.2831855f;
            while (d < -3.1415927f) d += 6.2831855f;
            turned += d;
            last = route.Heading();
            const Vec4 eye = route.Eye();
            lowest = std::min(lowest, eye.y - CameraGroundHeight(eye));
            // Judged while he faces away from the quay (east), the camera behind him over the land:
            // looking along the quay, an eye below the land's height over the water sees the
            // land's top from under it past the quay's edge.
            float away = route.Heading() - 1.5707964f;
            while (away > 3.1415927f) away -= 6.2831855f;
            while (away < -3.1415927f) away += 6.2831855f;
            if (n % 4 != 0 || std::fabs(away) > 0.6f) continue;
            const Frame frame = Picture();
            PixelChecker check(frame, "at the quay wall, facing away from it");
            JudgeNotUnderTheGround(check, frame);
            JudgeGroundOrSeaBeneath(check);
            ++judged;
            if (!check.Passed() && failed++ == 0) {
                char at[96];
                std::snprintf(at, sizeof at, "eye (%.2f, %.2f, %.2f), turned %.2f\n", eye.x, eye.y, eye.z, turned);
                firstFailure = at + check.Report() + check.KeepIfFailed();
            }
        }
        route.ReleaseTurn();
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(seated) << "the player did not get into his car";
    ASSERT_TRUE(inSea) << "he did not come out of his car in the sea";
    EXPECT_GE(waterJudged, 30);
    EXPECT_EQ(waterFailed, 0) << waterFailed << " of " << waterJudged << " pictures in the sea; the first: "
                              << firstWaterFailure;
    ASSERT_TRUE(atQuay) << "he did not reach the quay wall";
    EXPECT_GE(sideJudged, 10);
    EXPECT_EQ(sideFailed, 0) << sideFailed << " of " << sideJudged << " pictures facing the quay; the first: "
                             << firstSideFailure;
    EXPECT_GT(std::fabs(turned), 6.2f) << "not a whole turn";
    EXPECT_GE(judged, 10);
    EXPECT_EQ(failed, 0) << failed << " of " << judged << " pictures; the first: " << firstFailure;
    EXPECT_GE(lowest, 0.0f) << "the eye's least height over the ground under it";
}

}  // namespace
