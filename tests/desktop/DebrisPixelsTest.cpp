// A knock in mission 1, played from keys through the game's own start-up on the desktop backend:
// the player drives his car at full throttle into the nearest other car, and the grit the contact
// throws out is judged by the pixels of the presented picture. Each grit particle is its
// texture's colour scaled by its own grey (the game's greys, and for the third grit emitter the
// car's contact colour), so every grit pixel is the texture's colour darkened, never pure black.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/ServiceTable.h"
#include "effects/EffectManager.h"
#include "frontend/kit/MissionOneGame.h"
#include "input/ControlSchemes.h"
#include "kit/PixelChecker.h"
#include "kit/city/MiniCity.h"
#include "kit/city/MiniCityGrid.h"
#include "platform/Input.h"
#include "platform/Window.h"
#include "session/ControlStateMachine.h"
#include "session/MissionCharacter.h"
#include "vehicles/VehicleEntityBase.h"
#include "vehicles/VehicleManager.h"
#include "PresentedPicture.h"
#include "StartUpFixture.h"

namespace {

using testkit::Frame;
using testkit::PixelChecker;

// The contact grit's texture (0x1F0006 of the effect textures).
constexpr uint32_t kGritTexture = 0x06;
constexpr int kTicksPerSecond = 60;

// Whether the pixel is the colour scaled by a factor that leaves it dark but not black: p = k x
// colour within 4 in every channel, k at most 0.6 and k x the colour's strongest channel at
// least 6.
bool DarkenedFrom(uint32_t pixel, uint32_t colour) {
    float p[3], e[3], pe = 0.0f, ee = 0.0f, strongest = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const int shift = 16 - 8 * i;
        p[i] = float((pixel >> shift) & 0xFF), e[i] = float((colour >> shift) & 0xFF);
        pe += p[i] * e[i], ee += e[i] * e[i], strongest = std::max(strongest, e[i]);
    }
    if (ee < 1.0f) return false;
    const float k = pe / ee;
    if (k > 0.6f || k * strongest < 6.0f) return false;
    for (int i = 0; i < 3; ++i)
        if (std::fabs(k * e[i] - p[i]) > 4.0f) return false;
    return true;
}

// What a picture after the knock shows: pure-black pixels of the 3D picture (the radar left out)
// and pixels of the grit's texture colour darkened.
struct DebrisLook {
    long black = 0;
    long grit = 0;
};

DebrisLook Look(const Frame& frame) {
    DebrisLook look;
    const uint32_t grit = MiniCity::EffectColour(kGritTexture);
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            if (x >= 448 && x < 544 && y >= 48 && y < 144) continue;  // the radar
            const uint32_t p = frame.At(x, y);
            look.black += p == 0 ? 1 : 0;
            look.grit += DarkenedFrom(p, grit) ? 1 : 0;
        }
    return look;
}

// Judges the pictures of the ticks after the knock: the grit shows in its texture's colour in one
// of them at least, and none holds a pure-black pixel.
void JudgeDebris(PixelChecker& check, const DebrisLook& most) {
    check.Expect("the grit in its texture's colour", most.grit >= 20, std::to_string(most.grit) + " pixels at most");
    check.Expect("no pure-black pixel", most.black == 0, std::to_string(most.black) + " pixels at most");
}

using testkit::MissionOneFlatDistance;
using testkit::MissionOneKey;

// The player's keys: to his car, in, and at full throttle at the nearest other car until the
// knock throws out debris.
class KnockRoute {
public:
    explicit KnockRoute(const testkit::MissionOneRoute& game) : game_(game) {}

    struct Result {
        bool seated = false;
        // Driven ticks before the knock (-1: none), the speed before it and the nearest other car.
        int knockTick = -1;
        float knockNearest = 0.0f, knockSpeed = 0.0f;
    };

    Result Play(int knockWithin) {
        Result r;
        Hold(MissionOneKey(GameAction::kMoveX, true), true);
        for (int n = 0; n < 600 && MissionOneFlatDistance(PlayerAt(), CarAt()) > 3.0f && game_.inGameplay(); ++n) game_.step();
        Hold(MissionOneKey(GameAction::kMoveX, true), false);
        for (int n = 0; n < 20; ++n) game_.step();
        Hold(MissionOneKey(43), true);
        for (int n = 0; n < 6; ++n) game_.step();
        Hold(MissionOneKey(43), false);
        for (int n = 0; n < 600 && !Seated() && game_.inGameplay(); ++n) game_.step();
        r.seated = Seated();
        auto* effects = ServiceTable::Get<effects::EffectManager>(ServiceId::EffectManager);
        auto* vehicles = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager);
        if (!r.seated || !effects || !vehicles) return r;
        const effects::DebrisRing* ring = effects->GetDebrisRing();
        for (int n = 0; n < knockWithin && game_.inGameplay(); ++n) {
            float nearest = 1e9f;
            VehicleEntityBase* target = NearestOtherCar(*vehicles, &nearest);
            if (target) {
                Vec4 at;
                target->GetPosition(&at);
                Steer(AngleTo(at.x, at.z));
            }
            Hold(MissionOneKey(GameAction::kAccelerate), target != nullptr);
            const int live = ring->LiveCount();
            const float speed = Speed();
            game_.step();
            if (ring->LiveCount() > live) {
                r.knockTick = n, r.knockNearest = nearest, r.knockSpeed = speed;
                break;
            }
        }
        for (int action : {GameAction::kAccelerate, GameAction::kSteerFirst, GameAction::kSteerSecond})
            Hold(MissionOneKey(action), false);
        return r;
    }

private:
    void Hold(uint32_t key, bool down) {
        if (down_[key & 0xFF] == down) return;
        down_[key & 0xFF] = down;
        platform::headless::PushKeyEvent(key, down);
    }
    bool Seated() const {
        ControlStateMachine* context = game_.player->GetControlContext();
        return context && context->GetVehicle() == game_.car && context->GetStateKind() == ControlStateMachine::kInVehicle;
    }
    Vec4 PlayerAt() const { return game_.PlayerAt(); }
    Vec4 CarAt() const { return game_.CarAt(); }
    float Speed() const {
        Vec4 v;
        game_.car->GetVelocity(&v);
        return std::hypot(v.x, v.z);
    }
    VehicleEntityBase* NearestOtherCar(VehicleManager& vehicles, float* nearest) const {
        VehicleEntityBase* found = nullptr;
        for (int32_t i = 0; i < vehicles.VehicleCount(); ++i) {
            VehicleEntityBase* v = vehicles.Vehicle(i);
            if (!v || v == game_.car) continue;
            Vec4 at;
            v->GetPosition(&at);
            const float d = MissionOneFlatDistance(at, CarAt());
            if (d < *nearest) *nearest = d, found = v;
        }
        return found;
    }
    // The angle from the car's heading to the point, positive to the right.
    float AngleTo(float x, float z) const { return testkit::MissionOneAngleFromCar(game_, x, z); }
    // The keys act on where the angle will be a moment from now, so the car does not weave.
    void Steer(float angle) {
        float change = angle - lastAngle_;
        if (std::fabs(change) > 0.2f) change = 0.0f;
        lastAngle_ = angle;
        const float ahead = angle + 20.0f * change;
        Hold(MissionOneKey(GameAction::kSteerSecond), ahead < -0.04f);
        Hold(MissionOneKey(GameAction::kSteerFirst), ahead > 0.04f);
    }

    const testkit::MissionOneRoute& game_;
    bool down_[256] = {};
    float lastAngle_ = 0.0f;
};

// A picture of one colour or of a black patch fails the judge; grit pixels without black pass.
TEST(DebrisPixelCriteria, BlackOrNoGritFailsAndDarkenedGritPasses) {
    const uint32_t grit = MiniCity::EffectColour(kGritTexture);
    auto darkened = [&](float k) {
        uint32_t out = 0;
        for (int i = 0; i < 3; ++i) out |= uint32_t(std::lround(k * float((grit >> (16 - 8 * i)) & 0xFF))) << (16 - 8 * i);
        return out;
    };
    struct Case {
        const char* name;
        uint32_t patch;
        bool passes;
    };
    const Case cases[] = {{"black grit", 0x000000, false},
                          {"no grit", MiniCityGrid::kGroundColour, false},
                          {"grit of grey 0.078", darkened(0.078125f), true},
                          {"grit of grey 0.23", darkened(0.234375f), true},
                          {"grit of a third of white", darkened(0.33f), true}};
    for (const Case& c : cases) {
        Frame frame{640, 480, std::vector<uint32_t>(640 * 480, MiniCityGrid::kGroundColour)};
        for (int y = 300; y < 310; ++y)
            for (int x = 300; x < 310; ++x) frame.pixels[size_t(y) * 640 + x] = c.patch;
        PixelChecker check(frame, c.name);
        JudgeDebris(check, Look(frame));
        EXPECT_EQ(check.Passed(), c.passes) << c.name << "\n" << check.Report();
    }
}

using DebrisPixels = StartUpFixture;

// Driven into the nearest other car, the knock throws out grit and debris; the pictures of the
// second after it (one every other tick) show the grit in its texture's colour, and no pure black.
TEST_F(DebrisPixels, AKnockThrowsOutGritInItsTexturesColourNeverBlack) {
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    plan.quitMidMission = true;
    KnockRoute::Result knock;
    DebrisLook most;
    Frame kept;
    int looks = 0;
    plan.route = [&](const testkit::MissionOneRoute& game) {
        knock = KnockRoute(game).Play(60 * kTicksPerSecond);
        for (int n = 0; knock.knockTick >= 0 && n < kTicksPerSecond && game.inGameplay(); ++n) {
            game.step();
            if (n % 2) continue;
            const Frame frame = PresentedPicture(platform::MainWindow(), 640, 480);
            const DebrisLook look = Look(frame);
            ++looks;
            if (look.grit > most.grit || look.black > most.black || kept.pixels.empty()) kept = frame;
            most.grit = std::max(most.grit, look.grit);
            most.black = std::max(most.black, look.black);
        }
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(knock.seated) << "the player did not get into his car";
    ASSERT_GE(knock.knockTick, 0) << "no knock within a minute of driving at the nearest car";
    std::printf("knock after %d driven ticks at %.1f, the nearest car %.1f away; %d pictures, most grit %ld, most black %ld\n",
                knock.knockTick, knock.knockSpeed, knock.knockNearest, looks, most.grit, most.black);
    EXPECT_LT(knock.knockNearest, 8.0f) << "the knock was not against another car";
    PixelChecker check(kept, "debris after a knock");
    JudgeDebris(check, most);
    EXPECT_TRUE(check.Passed()) << check.Report() << check.KeepIfFailed();
}

}  // namespace
