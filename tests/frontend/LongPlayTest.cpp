// Mission 1 played for minutes on each variant of the test city, keys only, through the game's
// own start-up: walk to the car, get in, drive round the grid's crossings steering at each, brake
// hard, run into traffic, reverse out, get out and back in, drive the causeway into the sea,
// pause and resume, and quit. The route reads the player's place and heading to choose its keys;
// every tick the world's bodies and the camera stay finite, every 30th frame draws the world, and
// no table or pool of the game runs full. The same route takes the player to his death (drowned
// off the causeway's end, shot as he drives, crushed on foot), which fails the mission through
// the game's own path; the failed mission's page restarts it (or quits to the front end), and he
// walks to his car and drives again, the traffic round him back to what it was before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "app/GameBootstrap.h"
#include "characters/Character.h"
#include "characters/PedPopulation.h"
#include "core/ControlBindingDefaults.h"
#include "core/MessageBus.h"
#include "core/TextManager.h"
#include "frontend/GuiPage.h"
#include "frontend/PlayWatch.h"
#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/MissionOneGame.h"
#include "input/ControlSchemes.h"
#include "kit/DrawTrace.h"
#include "kit/city/MiniCity.h"
#include "kit/city/MiniCityGrid.h"
#include "platform/Debug.h"
#include "platform/Display.h"
#include "platform/Input.h"
#include "script/kit/LevelPlayerMission.h"
#include "session/ControlStateMachine.h"
#include "session/MissionChunkHandler.h"
#include "session/MissionCharacter.h"
#include "session/MissionCharacterTemplate.h"
#include "session/MissionEndController.h"
#include "session/MissionRuntime.h"
#include "session/WorldSession.h"
#include "traffic/TrafficManager.h"
#include "vehicles/SimObjectPool.h"
#include "vehicles/VehicleEntityBase.h"
#include "vehicles/VehicleManager.h"

namespace {

constexpr int kTicksPerSecond = int(GameBootstrap::kGameTickRate);
// Three minutes of game time.
constexpr int kLongPlayTicks = 3 * 60 * kTicksPerSecond;
constexpr int kJudgeEvery = 30;

// What the run showed, gathered after every tick of the mission.
struct LongPlayWatch : testkit::BodiesWatch {
    int ticks = 0;
    int framesJudged = 0;
    std::vector<std::string> faults;
    // Judged frames without the city's sector's (over the causeway, the causeway's; elsewhere past
    // the quay, the sea's), the sky's or a car's draw, and the first of them.
    static constexpr int kKinds = 3;
    static constexpr const char* kKindNames[kKinds] = {
        "city's sector (on the causeway, the causeway; elsewhere past the quay, the sea)", "sky", "car"};
    // Set by the route each tick: the player's car lies below the water line.
    bool carUnderWater = false;
    int framesWithout[kKinds] = {};
    int firstWithout[kKinds] = {};
    float firstWithoutCameraX[kKinds] = {};
    bool judging = false;
    int drawsBefore = 0;

    void Fault(const std::string& what) {
        // One line per kind of fault is enough to read; the count shows how often.
        if (faults.size() < 40) faults.push_back("tick " + std::to_string(ticks) + ": " + what);
    }

    void Tick(bool paused) {
        ++ticks;
        CheckBodies([this](const std::string& what) { Fault(what); });
        JudgeFrame(paused);
    }

    // The trace records only the frame judged: the tick before it turns recording on.
    void JudgeFrame(bool paused) {
        using platform::headless::CountDisplayCalls;
        using platform::headless::DisplayCall;
        if (judging) {
            judging = false;
            const int draws = CountDisplayCalls(DisplayCall::DrawIndexedPrimitive) - drawsBefore;
            platform::headless::SetCallRecording(false);
            if (!paused) {
                ++framesJudged;
                // Over land the camera sees the city's sector; over the causeway, the causeway it
                // stands over; only elsewhere over the harbour's water, where the fog may hide the city,
                // is the sea enough.
                using citykit::Harbour;
                const bool overCauseway = lastCamera.x > Harbour::kQuayX && lastCamera.x < Harbour::kCausewayEnd &&
                                          std::fabs(lastCamera.z) < Harbour::kCausewayHalfWidth;
                const bool overSea = Harbour::InWater(lastCamera.x, lastCamera.z) && !overCauseway;
                const bool ground = overCauseway ? testkit::DrewVertices(draws, MiniCityGrid::kCausewayDrawVertices)
                                    : overSea    ? testkit::DrewVertices(draws, MiniCityGrid::kSeaDrawVertices)
                                                 : testkit::DrewVertices(draws, MiniCityGrid::kGroundDrawVertices);
                const bool sky = testkit::DrewVertices(draws, MiniCity::kSkyDrawVertices);
                // A car sunk below the water line is out of sight; only while it is.
                const bool car = testkit::DrewVertices(draws, MiniCity::kCarDrawVertices) || carUnderWater;
                const bool drew[kKinds] = {ground, sky, car};
                for (int k = 0; k < kKinds; ++k) {
                    if (drew[k]) continue;
                    if (framesWithout[k]++ == 0) firstWithout[k] = ticks, firstWithoutCameraX[k] = lastCamera.x;
                }
            }
        }
        if (ticks % kJudgeEvery == kJudgeEvery - 1) {
            platform::headless::SetCallRecording(true);
            drawsBefore = CountDisplayCalls(DisplayCall::DrawIndexedPrimitive);
            judging = true;
        }
    }
};

uint32_t Key(int action, bool second = false) {
    const ControlBindingRow& row = FindBindingRow(action);
    return uint32_t(second ? row.second.keyCode : row.first.keyCode);
}

float Flat(const Vec4& a, const Vec4& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// The keys a player presses, the route through the city, and what each step achieved.
class LongPlayRoute {
public:
    // *pausing is set from the pause key until play has come back.
    LongPlayRoute(const testkit::MissionOneRoute& game, bool* pausing) : game_(game), pausing_(pausing) {}

    struct Result {
        bool seated = false;
        int crossingsSteered = 0;
        float brakeFrom = 0.0f;
        int brakeTicks = 0;
        bool hitTraffic = false;
        float hitSpeed = 0.0f;
        float reversed = 0.0f;
        bool outBeside = false, backIn = false;
        float causewayX = 0.0f;
        // What ended the drive along the causeway short of its end, and the last knock by another
        // car on the way.
        std::string causewayStop = "nothing", causewayKnock;
        int causewayKnocks = 0, causewayBackOffs = 0;
        bool inSea = false;
        bool outInSea = false;
        bool paused = false, resumed = false;
        bool endOut = false, endIn = false;
        std::vector<std::string> steps;
    };

    Result Play(int totalTicks) {
        Walk();
        if (!r_.seated) return r_;
        // Round the grid's four crossings (right turns), twice.
        const float loop[][2] = {{MiniCityGrid::kEastX, 0.0f},
                                 {MiniCityGrid::kEastX, MiniCityGrid::kSouthZ},
                                 {MiniCityGrid::kWestX, MiniCityGrid::kSouthZ},
                                 {MiniCityGrid::kWestX, 0.0f}};
        for (int lap = 0; lap < 2; ++lap)
            for (const auto& crossing : loop) DriveThroughCrossing(crossing[0], crossing[1]);
        Note("crossings steered " + std::to_string(r_.crossingsSteered));
        BrakeHard();
        HitTraffic();
        ReverseOut();
        OutAndBackIn();
        // After minutes of driving, the last time he is by his car: the sea takes it below.
        EndInAndOut();
        Causeway();
        // Swim or stand in the sea until three minutes have gone by since the walk began.
        while (ticks_ < totalTicks - 4 * kTicksPerSecond && game_.inGameplay()) Step();
        PauseAndResume();
        while (ticks_ < totalTicks && game_.inGameplay()) Step();
        Note("ticks " + std::to_string(ticks_));
        return r_;
    }

    // How the player dies: drowned off the causeway's end, shot while he drives, or crushed by
    // his car's weight on foot beside it.
    enum class Death { kDrowned, kShot, kCrushed };
    static constexpr const char* kDeathNames[] = {"drowned", "shot", "crushed"};
    struct DeathResult {
        bool seated = false, died = false;
        int deathTick = -1, failTick = -1, endTick = -1;
        // At "fail": the mission's outcome (fail, with the failure's text) and that text's words.
        bool outcomeFail = false;
        int32_t outcomeText = -1;
        std::u16string outcomeWords;
        // The failed mission's page, its restart, the question's yes, and the mission again: a new
        // player on foot beside his car, alive, who walks to it, gets in and drives. Or its quit,
        // the question's yes, and the front end.
        bool failedPage = false, questionPage = false, restartPosted = false, leftPlay = false;
        bool frontendPosted = false, atFrontEnd = false;
        bool playedAgain = false, aliveBesideCar = false, seatedAgain = false;
        float besideCar = -1.0f, droveAgain = 0.0f;
        // The moving traffic round him when he had got into his car, and after the restart the
        // ticks until as many drive round him again (-1: not within the bound).
        int trafficBefore = 0, trafficAfter = 0, trafficBackTicks = -1;
        std::vector<std::string> posted;
    };
    DeathResult PlayToDeath(Death death, bool quit = false) {
        DeathResult d;
        DeathPosts posts;
        auto* bus = ServiceTable::Get<MessageBus>(ServiceId::MessageBus);
        if (bus) bus->Subscribe(&posts);
        posts.ticks = &ticks_;
        Walk();
        d.seated = r_.seated;
        d.trafficBefore = MovingTrafficNear();
        if (d.seated) Die(death);
        d.died = game_.player->IsCharacterDead();
        d.deathTick = ticks_;
        // The watch on his health sees it within its poll; the failure shows its text, then ends
        // the mission.
        for (int n = 0; n < 2 * kTicksPerSecond && d.died && posts.At("fail") < 0; ++n) Step();
        d.failTick = posts.At("fail");
        if (auto* runtime = ServiceTable::Get<MissionRuntime>(ServiceId::MissionRuntime))
            if (MissionEndController* end = runtime->GetEndController()) {
                d.outcomeFail = end->IsFail();
                end->GetOutcomeText(&d.outcomeText);
            }
        if (auto* texts = ServiceTable::Get<TextManager>(ServiceId::TextManager))
            if (const char16_t* words = texts->GetText(GetMissionTextHandle(), d.outcomeText)) d.outcomeWords = words;
        const int bound = int((testkit::MissionOneLogic::kFailDelay + 5.0f) * kTicksPerSecond);
        for (int n = 0; n < bound && d.failTick >= 0 && !ShowsPage(testkit::MissionEndPages::kFailed); ++n) Step();
        d.endTick = posts.At("missionend");
        d.failedPage = ShowsPage(testkit::MissionEndPages::kFailed);
        // Its first button, restart (the second, quit), asks; the question's first button, yes,
        // confirms.
        if (d.failedPage) AnswerPage(quit);
        for (int n = 0; n < kTicksPerSecond && d.failedPage && !ShowsPage(testkit::MissionEndPages::kQuestion); ++n)
            Step();
        d.questionPage = ShowsPage(testkit::MissionEndPages::kQuestion);
        if (d.questionPage) AnswerPage();
        d.restartPosted = posts.At("restart") >= 0;
        d.frontendPosted = posts.At("frontend") >= 0;
        if (quit) {
            for (int n = 0; n < 60 * kTicksPerSecond && d.frontendPosted && game_.shownPage() != "FeMain"; ++n) Step();
            d.atFrontEnd = game_.shownPage() == "FeMain";
            if (bus && ServiceTable::Get<MessageBus>(ServiceId::MessageBus) == bus) bus->Unsubscribe(&posts);
            d.posted = posts.posted;
            return d;
        }
        // The level loads again and the mission's records make the player and his car anew.
        // The level loads again (play leaves the gameplay state a while) and the mission's records
        // make the player and his car anew (the pools may hand them the same places).
        const int restarted = posts.At("restart");
        for (int n = 0; n < 60 * kTicksPerSecond && d.restartPosted && !(outOfPlaySince(restarted) && NewMission()); ++n)
            Step();
        d.leftPlay = outOfPlaySince(restarted);
        d.playedAgain = d.leftPlay && NewMission();
        if (d.playedAgain) {
            game_.player = MissionPlayer();
            game_.car = testkit::LevelMissionActorCar(uint32_t(testkit::MissionOneActors::kCar));
            // He lands.
            for (int n = 0; n < kTicksPerSecond; ++n) Step();
            const int from = ticks_;
            for (int n = 0; n < kTrafficBackTicks && (d.trafficAfter = MovingTrafficNear()) < d.trafficBefore; ++n) Step();
            if (d.trafficAfter >= d.trafficBefore) d.trafficBackTicks = ticks_ - from;
            d.besideCar = Flat(PlayerAt(), CarAt());
            d.aliveBesideCar = OnFoot() && !game_.player->IsCharacterDead() && d.besideCar < 8.0f;
            r_.seated = false;
            Walk();
            d.seatedAgain = r_.seated;
        }
        if (d.seatedAgain) {
            const Vec4 from = CarAt();
            Hold(Key(GameAction::kAccelerate), true);
            for (int n = 0; n < 4 * kTicksPerSecond && game_.inGameplay(); ++n) Step();
            ReleaseAll();
            d.droveAgain = Flat(CarAt(), from);
            Hold(Key(GameAction::kReverse), true);
            for (int n = 0; n < 4 * kTicksPerSecond && ForwardSpeed() > 0.5f && game_.inGameplay(); ++n) Step();
            ReleaseAll();
        }
        if (bus && ServiceTable::Get<MessageBus>(ServiceId::MessageBus) == bus) bus->Unsubscribe(&posts);
        d.posted = posts.posted;
        return d;
    }

private:
    // The bus's commands (lower-cased) and the route's tick each came at.
    struct DeathPosts : MessageListener {
        void OnMessage(const char* command, const char*) override {
            for (int i = 0; i < kWords; ++i)
                if (std::strcmp(command, kWord[i]) == 0) {
                    posted.push_back(std::string(kWord[i]) + " at " + std::to_string(*ticks));
                    if (first[i] < 0) first[i] = *ticks;
                }
        }
        // The tick the word first came at, -1 before.
        int At(const char* word) const {
            for (int i = 0; i < kWords; ++i)
                if (std::strcmp(word, kWord[i]) == 0) return first[i];
            return -1;
        }
        static constexpr int kWords = 5;
        static constexpr const char* kWord[kWords] = {"fail", "missionend", "restart", "frontend", "complete"};
        const int* ticks = nullptr;
        int first[kWords] = {-1, -1, -1, -1, -1};
        std::vector<std::string> posted;
    };
    // The shown page (its stored name keeps 7 characters).
    // The traffic's moving cars within its band of him.
    int MovingTrafficNear() const {
        const TrafficManager* traffic = TrafficManager::Live();
        if (!traffic) return 0;
        const Vec4 at = PlayerAt();
        int near = 0;
        for (int i = 0; i < traffic->LiveCount(0); ++i)
            if (TrafficTrackedHandle* car = traffic->HandleAt(0, i)) {
                Vec4 p(0, 0, 0, 1);
                car->handle.GetPositionXZ(&p.x, &p.z);
                near += Flat(at, p) < kTrafficBand;
            }
        return near;
    }
    static constexpr float kTrafficBand = 135.0f;
    static constexpr int kTrafficBackTicks = 60 * kTicksPerSecond;
    bool ShowsPage(const std::string& name) const { return game_.shownPage() == name.substr(0, 7); }
    // The page settles a few ticks, then Enter acts on its first button (Down first: its second).
    void AnswerPage(bool second = false) {
        for (int n = 0; n < 4; ++n) Step();
        if (second) Press(Key(kGuiDown));
        Press(Key(kGuiAccept));
    }
    static MissionCharacter* MissionPlayer() {
        auto* actor = static_cast<MissionCharacterTemplate*>(
            testkit::LevelMissionActor(uint32_t(testkit::MissionOneActors::kPlayer)));
        return actor ? actor->Character() : nullptr;
    }
    // The mission in play with a live player of its own and his car.
    bool NewMission() const {
        MissionCharacter* player = MissionPlayer();
        return game_.inGameplay() && player && !player->IsCharacterDead() && player->GetControlContext() &&
               player->PlayerHook() && player->PlayerHook() == WorldSession::LivePlayer() &&
               testkit::LevelMissionActorCar(uint32_t(testkit::MissionOneActors::kCar));
    }
    Character* PlayerCharacter() const {
        return Context() ? static_cast<Character*>(Context()->GetCharacter()) : nullptr;
    }
    // Drowned: off the causeway's end, out of the sinking car, and no key while he floats (the
    // water takes his breath after a minute, his health in half a minute more). Shot: a pistol's
    // round from beside the car as he drives off, through the shot resolution's call. Crushed:
    // out of the car beside it, the car's weight on him, through the vehicles' call.
    void Die(Death death) {
        if (death == Death::kDrowned) {
            Causeway();
            for (int n = 0; n < 120 * kTicksPerSecond && !game_.player->IsCharacterDead() && game_.inGameplay(); ++n)
                Step();
            return;
        }
        if (death == Death::kShot) {
            Hold(Key(GameAction::kAccelerate), true);
            for (int n = 0; n < kTicksPerSecond; ++n) Step();
            Character* character = PlayerCharacter();
            Vec4 at = PlayerAt();
            at.x += 3.0f;
            // The player takes a tenth of a hit: this is ten times his health.
            if (character) character->ApplyDamage(10.0f, at, nullptr, 0);
            Step();
            ReleaseAll();
            return;
        }
        if (!LeaveCar()) return;
        for (int n = 0; n < kTicksPerSecond; ++n) Step();
        if (Character* character = PlayerCharacter()) character->ApplyImpactDamage(1.0f, car());
        Step();
    }

    void Step() {
        game_.step();
        ++ticks_;
        if (!game_.inGameplay()) lastOutOfPlay_ = ticks_;
    }
    // Play left the gameplay state at some tick since `tick`.
    bool outOfPlaySince(int tick) const { return tick >= 0 && lastOutOfPlay_ >= tick; }
    // A key event only where the key changes, as a keyboard sends them.
    void Hold(uint32_t key, bool down) {
        if (down_[key & 0xFF] == down) return;
        down_[key & 0xFF] = down;
        platform::headless::PushKeyEvent(key, down);
    }
    void Press(uint32_t key, int ticks = 6) {
        Hold(key, true);
        for (int i = 0; i < ticks; ++i) Step();
        Hold(key, false);
        Step();
    }
    // Down and up before one tick: both events reach the same input sample.
    void Tap(uint32_t key) {
        Hold(key, true);
        Hold(key, false);
        Step();
    }
    void Note(const std::string& what) { r_.steps.push_back(what); }

    ControlStateMachine* Context() const { return game_.player->GetControlContext(); }
    int StateKind() const { return Context() ? Context()->GetStateKind() : -1; }
    VehicleEntityBase* InVehicle() const { return Context() ? Context()->GetVehicle() : nullptr; }
    bool Seated() const { return InVehicle() && StateKind() == ControlStateMachine::kInVehicle; }
    bool OnFoot() const { return StateKind() == ControlStateMachine::kOnFoot && !InVehicle(); }
    Vec4 PlayerAt() const {
        Vec4 at(0, 0, 0, 1);
        game_.player->GetCharacterPosition(&at);
        return at;
    }
    Vec4 CarAt() const {
        Vec4 at;
        car()->GetPosition(&at);
        return at;
    }
    VehicleEntityBase* car() const { return game_.car; }
    float Speed() const {
        Vec4 v;
        car()->GetVelocity(&v);
        return std::hypot(v.x, v.z);
    }
    // The speed along the car's forward direction (negative backwards).
    float ForwardSpeed() const {
        Vec4 v;
        car()->GetVelocity(&v);
        const Vec4 f = Forward();
        return v.x * f.x + v.z * f.z;
    }
    // The car's forward direction on the ground.
    Vec4 Forward() const {
        Mat44 m;
        car()->GetMatrix(&m);
        const float length = std::hypot(m.m[2][0], m.m[2][2]);
        return length > 1e-4f ? Vec4(m.m[2][0] / length, 0.0f, m.m[2][2] / length, 0.0f) : Vec4(1, 0, 0, 0);
    }

    // Steers towards (x, z): the angle from the car's heading to the point, positive to the right.
    float AngleTo(float x, float z) const {
        const Vec4 at = CarAt(), f = Forward();
        const float dx = x - at.x, dz = z - at.z;
        const float cross = f.z * dx - f.x * dz;
        const float dot = f.x * dx + f.z * dz;
        return std::atan2(cross, dot);
    }
    // Returns whether a steering key is down this tick. The keys act on where the angle will be
    // a moment from now (the steering takes a while to follow them), so the car does not weave.
    bool Steer(float angle) {
        const uint32_t right = Key(GameAction::kSteerSecond), left = Key(GameAction::kSteerFirst);
        float change = angle - lastAngle_;
        if (std::fabs(change) > 0.2f) change = 0.0f;
        lastAngle_ = angle;
        const float ahead = angle + 20.0f * change;
        const bool toRight = ahead < -0.04f, toLeft = ahead > 0.04f;
        Hold(right, toRight);
        Hold(left, toLeft);
        return toRight || toLeft;
    }
    // The brake is the reverse key while the car goes forwards (action 35 drives the wheels).
    void Pedals(float speed, float want) {
        Hold(Key(GameAction::kAccelerate), speed < want);
        Hold(Key(GameAction::kReverse), speed > want + 3.0f);
    }
    void ReleaseAll() {
        for (int action : {GameAction::kAccelerate, GameAction::kBrake, GameAction::kReverse, GameAction::kSteerFirst,
                           GameAction::kSteerSecond})
            Hold(Key(action), false);
    }
    // Gets the car going again when it is held against something, or when it does not come
    // round to its heading with the steering held (riding on something): reverse for a second,
    // steering the other way.
    void Unstick(float want, float angle, int* slowTicks) {
        if (want > 4.0f && Speed() < 1.0f) ++*slowTicks;
        else *slowTicks = 0;
        offCourseTicks_ = std::fabs(angle) > 0.5f ? offCourseTicks_ + 1 : 0;
        if (*slowTicks < 2 * kTicksPerSecond && offCourseTicks_ < 4 * kTicksPerSecond) return;
        ReleaseAll();
        Hold(Key(angle > 0.0f ? GameAction::kSteerSecond : GameAction::kSteerFirst), true);
        Hold(Key(GameAction::kReverse), true);
        for (int i = 0; i < 3 * kTicksPerSecond / 2 && game_.inGameplay(); ++i) Step();
        ReleaseAll();
        *slowTicks = 0;
        offCourseTicks_ = 0;
    }

    void Walk() {
        const uint32_t forward = Key(GameAction::kMoveX, true);
        Hold(forward, true);
        for (int n = 0; n < 600 && Flat(PlayerAt(), CarAt()) > 3.0f && game_.inGameplay(); ++n) Step();
        Hold(forward, false);
        for (int n = 0; n < 20; ++n) Step();
        r_.seated = EnterCar();
        Note(r_.seated ? "walked to the car and got in" : "did not get into the car");
    }

    bool EnterCar() {
        Press(Key(43));
        for (int n = 0; n < 600 && !Seated() && game_.inGameplay(); ++n) Step();
        return Seated() && InVehicle() == car();
    }
    bool LeaveCar() {
        Press(Key(GameAction::kLeaveVehicle), 12);
        for (int n = 0; n < 600 && !OnFoot() && game_.inGameplay(); ++n) Step();
        return OnFoot();
    }

    // Drives to the crossing's centre and on towards the next, steering through it.
    void DriveThroughCrossing(float x, float z) {
        bool steered = false;
        int slow = 0;
        for (int n = 0; n < 40 * kTicksPerSecond && game_.inGameplay(); ++n) {
            const float distance = std::hypot(x - CarAt().x, z - CarAt().z);
            if (distance < 6.0f) break;
            const float angle = AngleTo(x, z);
            const bool steering = Steer(angle);
            if (distance < 20.0f) steered = steered || steering;
            const float want = distance < 30.0f ? 8.0f : 16.0f;
            Pedals(Speed(), want);
            Unstick(want, angle, &slow);
            Step();
        }
        // Out of the crossing: the steering of the turn counts.
        for (int n = 0; n < kTicksPerSecond && game_.inGameplay(); ++n) {
            Pedals(Speed(), 8.0f);
            Step();
        }
        ReleaseAll();
        if (steered) ++r_.crossingsSteered;
    }

    void BrakeHard() {
        // Up to speed along the main street eastwards, then the brake held until the car stops.
        int slow = 0;
        for (int n = 0; n < 20 * kTicksPerSecond && game_.inGameplay(); ++n) {
            const float angle = AngleTo(CarAt().x + 40.0f, 0.0f);
            Steer(angle);
            Pedals(Speed(), 30.0f);
            Unstick(30.0f, angle, &slow);
            Step();
            if (Speed() > 16.0f) break;
        }
        ReleaseAll();
        r_.brakeFrom = Speed();
        Hold(Key(GameAction::kReverse), true);
        for (; r_.brakeTicks < 10 * kTicksPerSecond && ForwardSpeed() > 0.5f && game_.inGameplay(); ++r_.brakeTicks) Step();
        Hold(Key(GameAction::kReverse), false);
        Note("braked from " + std::to_string(r_.brakeFrom) + " in " + std::to_string(r_.brakeTicks) + " ticks");
    }

    // The nearest traffic car, at full throttle, until the car hits it.
    void HitTraffic() {
        auto* vehicles = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager);
        int slow = 0;
        for (int n = 0; n < 30 * kTicksPerSecond && vehicles && game_.inGameplay(); ++n) {
            VehicleEntityBase* target = nullptr;
            float nearest = 1e9f;
            for (int32_t i = 0; i < vehicles->VehicleCount(); ++i) {
                VehicleEntityBase* v = vehicles->Vehicle(i);
                if (!v || v == car()) continue;
                Vec4 at;
                v->GetPosition(&at);
                // Only cars on the city's streets: the chase must not leave the ground.
                const bool onStreets = at.x > MiniCityGrid::kWestEnd + 10.0f && at.x < citykit::Harbour::kQuayX - 20.0f &&
                                       at.z > MiniCityGrid::kSouthEnd + 10.0f && at.z < MiniCityGrid::kNorthEnd - 10.0f;
                const float d = Flat(at, CarAt());
                if (onStreets && d < nearest) nearest = d, target = v;
            }
            if (!target) {
                Step();
                continue;
            }
            Vec4 at;
            target->GetPosition(&at);
            const float before = Speed();
            const float angle = AngleTo(at.x, at.z);
            Steer(angle);
            Pedals(before, 40.0f);
            Unstick(40.0f, angle, &slow);
            Step();
            // A knock: the speed falls at once near the other car.
            if (nearest < 6.0f && before > 6.0f && Speed() < before - 2.0f) {
                r_.hitTraffic = true;
                r_.hitSpeed = before;
                break;
            }
        }
        ReleaseAll();
        Note(r_.hitTraffic ? "ran into traffic at " + std::to_string(r_.hitSpeed) : "never reached traffic");
    }

    void ReverseOut() {
        Hold(Key(GameAction::kReverse), true);
        // Still pushing on into the car it hit, it first brakes to a stop: the way back counts
        // from there.
        for (int n = 0; n < 3 * kTicksPerSecond && ForwardSpeed() > 0.5f && game_.inGameplay(); ++n) Step();
        const Vec4 from = CarAt();
        for (int n = 0; n < 2 * kTicksPerSecond && game_.inGameplay(); ++n) Step();
        Hold(Key(GameAction::kReverse), false);
        // Backwards, the throttle brakes.
        Hold(Key(GameAction::kAccelerate), true);
        for (int n = 0; n < 5 * kTicksPerSecond && ForwardSpeed() < -0.5f && game_.inGameplay(); ++n) Step();
        Hold(Key(GameAction::kAccelerate), false);
        r_.reversed = Flat(CarAt(), from);
        Note("reversed " + std::to_string(r_.reversed));
    }

    // Out beside the car, a few steps away and back, and in again.
    void OutAndBackIn() {
        r_.outBeside = LeaveCar();
        if (!r_.outBeside) {
            Note("E did not get him out beside the car");
            return;
        }
        for (int n = 0; n < kTicksPerSecond; ++n) Step();
        const uint32_t forward = Key(GameAction::kMoveX, true), back = Key(GameAction::kMoveX);
        Hold(forward, true);
        for (int n = 0; n < kTicksPerSecond; ++n) Step();
        Hold(forward, false);
        const float away = Flat(PlayerAt(), CarAt());
        Hold(back, true);
        for (int n = 0; n < 3 * kTicksPerSecond && Flat(PlayerAt(), CarAt()) > 2.5f; ++n) Step();
        Hold(back, false);
        for (int n = 0; n < 20; ++n) Step();
        r_.backIn = EnterCar();
        Note("walked " + std::to_string(away) + " off; " + (r_.backIn ? "back in" : "E did not get him back in"));
    }

    // How far the nearest car other than his is, on the ground.
    float NearestOtherCar() const {
        float nearest = 1e9f;
        if (auto* vehicles = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager))
            for (int32_t i = 0; i < vehicles->VehicleCount(); ++i) {
                VehicleEntityBase* v = vehicles->Vehicle(i);
                if (!v || v == car()) continue;
                Vec4 at;
                v->GetPosition(&at);
                nearest = std::min(nearest, Flat(at, CarAt()));
            }
        return nearest;
    }

    // East along the causeway past its end into the sea, on the line the real program's long play
    // drives (midway between the eastbound lane's cars and the pavement's walkers, 3.2 from the
    // causeway's edge) under the speed the police take for speeding. As there: the steering closes
    // on the line gently; turned well off its way (a knock) the car slows until it is back on it,
    // so that it comes back before it reaches the edge; held against something (a car across its
    // way) it brakes, backs off a second and goes on. Wherever the car stood, it makes for the line
    // first.
    static constexpr float kCausewayLineZ = -4.8f, kCausewayCruise = 13.0f, kTurnedOff = 0.2f;
    void Causeway() {
        if (!Seated()) {
            r_.causewayStop = "he was not in his car";
            return;
        }
        const float end = citykit::Harbour::kCausewayEnd;
        float lowest = 1e9f;
        float progressX = CarAt().x;
        int progressTick = ticks_;
        r_.causewayStop = "the time ran out";
        for (int n = 0; n < 120 * kTicksPerSecond; ++n) {
            if (!game_.inGameplay()) {
                r_.causewayStop = "the mission ended";
                break;
            }
            // A sinking car puts him out: the water first.
            if (CarAt().y < citykit::Harbour::kHeight - 1.0f) {
                r_.causewayStop = CarAt().x > end ? "into the sea off its end"
                                                  : "off its side into the sea at (" + std::to_string(CarAt().x) + ", " +
                                                        std::to_string(CarAt().z) + ")" +
                                                        (r_.causewayKnock.empty() ? "" : " after " + r_.causewayKnock);
                break;
            }
            if (!Seated()) {
                r_.causewayStop = "he left the car at (" + std::to_string(CarAt().x) + ", " + std::to_string(CarAt().y) +
                                  ", " + std::to_string(CarAt().z) + ")" +
                                  (r_.causewayKnock.empty() ? "" : " after " + r_.causewayKnock);
                break;
            }
            const float before = Speed();
            const Vec4 at = CarAt();
            // The line a little ahead, the way back to it never steeper than its own way allows.
            const float ahead = std::max(20.0f, 3.0f * std::fabs(at.z - kCausewayLineZ));
            const float angle = AngleTo(std::max(at.x, MiniCity::kStartX) + ahead, kCausewayLineZ);
            Steer(angle);
            // Turned well off the way to the line (a knock): slow until it points there again.
            Pedals(ForwardSpeed(), std::fabs(angle) > kTurnedOff ? 3.0f : kCausewayCruise);
            Step();
            r_.causewayX = std::max(r_.causewayX, CarAt().x);
            lowest = std::min(lowest, CarAt().y);
            // A knock: the speed falls at once with another car close by.
            const float other = NearestOtherCar();
            if (before > 4.0f && Speed() < before - 3.0f && other < 8.0f) {
                ++r_.causewayKnocks;
                r_.causewayKnock = "a knock by another car " + std::to_string(other) + " away at tick " +
                                   std::to_string(ticks_) + ", x " + std::to_string(CarAt().x) + " (speed " +
                                   std::to_string(before) + " to " + std::to_string(Speed()) + ")";
            }
            // Held: less than a unit east in a second. The brake until it stands, straight back a
            // second, then on.
            if (CarAt().x > progressX + 1.0f) {
                progressX = CarAt().x;
                progressTick = ticks_;
            }
            if (ticks_ < progressTick + kTicksPerSecond) continue;
            ++r_.causewayBackOffs;
            ReleaseAll();
            Hold(Key(GameAction::kReverse), true);
            for (int k = 0; k < 3 * kTicksPerSecond && ForwardSpeed() > 0.5f && game_.inGameplay(); ++k) Step();
            for (int k = 0; k < kTicksPerSecond && game_.inGameplay(); ++k) Step();
            Hold(Key(GameAction::kReverse), false);
            Hold(Key(GameAction::kAccelerate), true);
            for (int k = 0; k < 3 * kTicksPerSecond && ForwardSpeed() < -0.5f && game_.inGameplay(); ++k) Step();
            Hold(Key(GameAction::kAccelerate), false);
            progressX = CarAt().x;
            progressTick = ticks_;
        }
        ReleaseAll();
        // Let it settle in the water.
        for (int n = 0; n < 3 * kTicksPerSecond && game_.inGameplay(); ++n) Step();
        // In the harbour off the causeway's end.
        r_.inSea = CarAt().x > citykit::Harbour::kQuayX && CarAt().y < citykit::Harbour::kHeight;
        Note("causeway to x " + std::to_string(r_.causewayX) + " (" + r_.causewayStop + "), " +
             std::to_string(r_.causewayKnocks) + " knocks, " + std::to_string(r_.causewayBackOffs) + " backed off" +
             (r_.inSea ? ", into the sea" : ", not in the sea") + " (car y " + std::to_string(CarAt().y) + ")");
        r_.outInSea = Seated() ? LeaveCar() : OnFoot();
        Note(r_.outInSea ? "out in the sea" : "E did not get him out in the sea");
    }

    void PauseAndResume() {
        const uint32_t escape = Key(0);
        *pausing_ = true;
        // Taps shorter than a sample, as a quick press on a slow frame is.
        Tap(escape);
        for (int n = 0; n < 600 && game_.shownPage() != "MAIN"; ++n) Step();
        r_.paused = game_.shownPage() == "MAIN";
        for (int n = 0; n < kTicksPerSecond; ++n) Step();
        Tap(escape);
        for (int n = 0; n < 600 && game_.shownPage() == "MAIN"; ++n) Step();
        r_.resumed = r_.paused && game_.shownPage() != "MAIN" && game_.inGameplay();
        // The pause's closing steps, then play.
        for (int n = 0; n < kTicksPerSecond; ++n) Step();
        *pausing_ = false;
        Note(std::string(r_.paused ? "paused" : "no pause page") + (r_.resumed ? " and resumed" : ", not resumed"));
    }

    // E still gets him in and out: out first when he still sits in the car.
    void EndInAndOut() {
        if (Seated()) {
            r_.endOut = LeaveCar();
            r_.endIn = r_.endOut && EnterCar();
        } else {
            r_.endIn = Flat(PlayerAt(), CarAt()) < 4.0f && EnterCar();
            r_.endOut = r_.endIn && LeaveCar();
        }
        Note(std::string("at the end E ") + (r_.endOut ? "gets him out" : "does not get him out") + ", " +
             (r_.endIn ? "in" : "not in"));
    }

    // A copy: the mission played again makes a new player and car.
    testkit::MissionOneRoute game_;
    bool* pausing_;
    bool down_[256] = {};
    float lastAngle_ = 0.0f;
    int offCourseTicks_ = 0;
    Result r_;
    int ticks_ = 0;
    int lastOutOfPlay_ = -1;
};

template <testkit::GameDataVariant kVariant>
class LongPlay : public GameDataVariantTest<kVariant> {
protected:
    void TearDown() override {
        platform::headless::SetCallRecording(false);
        GameDataVariantTest<kVariant>::TearDown();
    }

    void PlayAndJudge() {
        testkit::MissionOnePlan plan;
        plan.folder = &this->folder;
        LongPlayWatch watch;
        LongPlayRoute::Result result;
        bool inMission = false, pausing = false;
        plan.everyTick = [&] {
            if (!inMission) return;
            Vec4 at(0.0f, 0.0f, 0.0f, 1.0f);
            if (VehicleEntityBase* car = testkit::LevelMissionActorCar(uint32_t(testkit::MissionOneActors::kCar)))
                car->GetPosition(&at);
            watch.carUnderWater = at.x > citykit::Harbour::kQuayX && at.y < citykit::Harbour::kHeight - 1.0f;
            watch.Tick(pausing);
        };
        plan.route = [&](const testkit::MissionOneRoute& route) {
            inMission = true;
            platform::headless::SetCallRecording(false);
            LongPlayRoute play(route, &pausing);
            result = play.Play(kLongPlayTicks);
            inMission = false;
        };
        const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
        std::ostringstream steps;
        for (const std::string& step : result.steps) steps << "  " << step << "\n";
        steps << "  ticks " << watch.ticks << ", most characters " << watch.mostCharacters << ", most cars "
              << watch.mostCars << ", frames judged " << watch.framesJudged << "\n";
        this->RecordProperty("route", steps.str());
        std::printf("%s", steps.str().c_str());
        for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
        for (const std::string& fault : watch.faults) ADD_FAILURE() << fault;
        for (int k = 0; k < LongPlayWatch::kKinds; ++k)
            EXPECT_EQ(watch.framesWithout[k], 0) << "judged frames without the " << LongPlayWatch::kKindNames[k]
                                                 << "'s draw, the first at tick " << watch.firstWithout[k] << " (camera at x "
                                                 << watch.firstWithoutCameraX[k] << ")";
        ASSERT_TRUE(run.inGameplay) << run.log;
        ASSERT_TRUE(result.seated) << steps.str();
        EXPECT_GE(watch.ticks, kLongPlayTicks);
        EXPECT_GE(watch.framesJudged, kLongPlayTicks / kJudgeEvery - 20);
        EXPECT_GE(result.crossingsSteered, 3);
        EXPECT_GT(result.brakeFrom, 12.0f);
        EXPECT_TRUE(result.hitTraffic);
        EXPECT_GT(result.reversed, 2.0f);
        EXPECT_TRUE(result.outBeside);
        EXPECT_TRUE(result.backIn);
        // The causeway's end, whatever knocked him on the way.
        EXPECT_GT(result.causewayX, citykit::Harbour::kCausewayEnd)
            << "the causeway's end not reached: " << result.causewayStop << "\n" << steps.str();
        EXPECT_TRUE(result.inSea);
        EXPECT_TRUE(result.outInSea);
        EXPECT_TRUE(result.paused);
        EXPECT_TRUE(result.resumed);
        EXPECT_TRUE(result.endOut);
        EXPECT_TRUE(result.endIn);
        EXPECT_TRUE(run.backAtFrontEnd);
        testkit::ExpectTheGameLeftClean(run.log, run.slotsLeft);
    }
};

// The player's death, however it came, fails the mission through the game's own path: "fail"
// with the failure's text shown, "MissionEnd" after its delay, the failed mission's page; its
// restart plays the mission again, where the player stands beside his car, gets in and drives.
template <testkit::GameDataVariant kVariant>
class DeathPlay : public GameDataVariantTest<kVariant> {
protected:
    void DieAndPlayAgain(LongPlayRoute::Death death, bool quit = false) {
        testkit::MissionOnePlan plan;
        plan.folder = &this->folder;
        testkit::BodiesWatch watch;
        std::vector<std::string> faults;
        LongPlayRoute::DeathResult d;
        LongPlayRoute::Result route;
        bool inMission = false, pausing = false;
        plan.everyTick = [&] {
            if (inMission) watch.CheckBodies([&](const std::string& what) { faults.push_back(what); });
        };
        plan.route = [&](const testkit::MissionOneRoute& game) {
            inMission = true;
            LongPlayRoute play(game, &pausing);
            d = play.PlayToDeath(death, quit);
            inMission = false;
        };
        const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
        std::ostringstream said;
        said << LongPlayRoute::kDeathNames[int(death)] << ": died " << d.died << " at " << d.deathTick << ", fail at "
             << d.failTick << ", MissionEnd at " << d.endTick << ", posted:";
        for (const std::string& p : d.posted) said << " " << p;
        said << "; beside the car again " << d.besideCar << ", drove " << d.droveAgain << "; moving traffic near him "
             << d.trafficBefore << " before, " << d.trafficAfter << " after the restart (back in " << d.trafficBackTicks
             << " ticks)\n";
        std::printf("%s", said.str().c_str());
        for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
        for (const std::string& fault : faults) ADD_FAILURE() << fault;
        ASSERT_TRUE(run.inGameplay) << run.log;
        ASSERT_TRUE(d.seated) << said.str();
        ASSERT_TRUE(d.died) << said.str();
        ASSERT_GE(d.failTick, d.deathTick) << "no \"fail\" after his death\n" << said.str();
        EXPECT_LE(d.failTick - d.deathTick, 12) << "the watch polls every 10 ticks";
        EXPECT_TRUE(d.outcomeFail);
        EXPECT_EQ(d.outcomeText, testkit::MissionOneLogic::kFailText);
        EXPECT_TRUE(d.outcomeWords == testkit::MissionOneLogic::kFailWords)
            << "the failure's text from the mission's file: \""
            << std::string(d.outcomeWords.begin(), d.outcomeWords.end()) << "\" (" << d.outcomeWords.size()
            << " characters)";
        // "MissionEnd" once the outcome has been shown its delay (the countdown's first step is
        // taken in the tick of "fail").
        const int delay = int(testkit::MissionOneLogic::kFailDelay * kTicksPerSecond);
        EXPECT_GE(d.endTick - d.failTick, delay - 1) << said.str();
        EXPECT_LE(d.endTick - d.failTick, delay + 2) << said.str();
        EXPECT_TRUE(d.failedPage) << said.str();
        EXPECT_TRUE(d.questionPage) << said.str();
        if (quit) {
            EXPECT_TRUE(d.frontendPosted) << said.str();
            EXPECT_FALSE(d.restartPosted) << said.str();
            EXPECT_TRUE(d.atFrontEnd) << said.str();
            EXPECT_TRUE(run.backAtFrontEnd);
            testkit::ExpectTheGameLeftClean(run.log, run.slotsLeft);
            return;
        }
        EXPECT_TRUE(d.restartPosted) << said.str();
        EXPECT_TRUE(d.leftPlay) << "the level was not loaded again\n" << said.str();
        ASSERT_TRUE(d.playedAgain) << said.str();
        EXPECT_TRUE(d.aliveBesideCar) << said.str();
        EXPECT_TRUE(d.seatedAgain) << said.str();
        EXPECT_GT(d.droveAgain, 10.0f) << said.str();
        // The mission played again has its traffic back round him, as many as before his death.
        EXPECT_GT(d.trafficBefore, 0) << said.str();
        EXPECT_GE(d.trafficBackTicks, 0) << said.str();
        EXPECT_TRUE(run.backAtFrontEnd);
        testkit::ExpectTheGameLeftClean(run.log, run.slotsLeft);
    }
};

using DeathPlayDay = DeathPlay<testkit::GameDataVariant::kDay>;
using DeathPlayNightRain = DeathPlay<testkit::GameDataVariant::kNightRain>;
using DeathPlayFullLoad = DeathPlay<testkit::GameDataVariant::kFullLoad>;

TEST_F(DeathPlayDay, DrownedOffTheCausewayTheMissionFailsAndIsPlayedAgain) {
    DieAndPlayAgain(LongPlayRoute::Death::kDrowned);
}
TEST_F(DeathPlayNightRain, DrownedOffTheCausewayTheMissionFailsAndIsPlayedAgain) {
    DieAndPlayAgain(LongPlayRoute::Death::kDrowned);
}
TEST_F(DeathPlayFullLoad, DrownedOffTheCausewayTheMissionFailsAndIsPlayedAgain) {
    DieAndPlayAgain(LongPlayRoute::Death::kDrowned);
}
TEST_F(DeathPlayDay, ShotWhileDrivingTheMissionFailsAndIsPlayedAgain) { DieAndPlayAgain(LongPlayRoute::Death::kShot); }
TEST_F(DeathPlayDay, CrushedOnFootTheMissionFailsAndIsPlayedAgain) { DieAndPlayAgain(LongPlayRoute::Death::kCrushed); }
TEST_F(DeathPlayDay, CrushedOnFootTheFailedMissionsQuitLeadsToTheFrontEnd) {
    DieAndPlayAgain(LongPlayRoute::Death::kCrushed, true);
}

using LongPlayDay = LongPlay<testkit::GameDataVariant::kDay>;
using LongPlayNightRain = LongPlay<testkit::GameDataVariant::kNightRain>;
using LongPlayFullLoad = LongPlay<testkit::GameDataVariant::kFullLoad>;

TEST_F(LongPlayDay, ThreeMinutesOfKeysKeepTheWorldWhole) { PlayAndJudge(); }
TEST_F(LongPlayNightRain, ThreeMinutesOfKeysKeepTheWorldWhole) { PlayAndJudge(); }
TEST_F(LongPlayFullLoad, ThreeMinutesOfKeysKeepTheWorldWhole) { PlayAndJudge(); }

}  // namespace
