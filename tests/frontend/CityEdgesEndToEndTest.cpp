// The test city holds its player: from the mission's start and from the causeway's end, a minute
// of full throttle towards each quarter keeps his car on the ground, or in the harbour between
// the water and its bed, never below the land out of the water, and drawn in every judged frame;
// and the country's edge holds it: held
// on to each side for two and a half minutes, the car reaches the edge and stays on the ground
// there. The harness walks him to his car and holds the throttle as the mission's own records
// give them; the test steers with the keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ai/NavGrid.h"
#include "app/GameBootstrap.h"
#include "characters/Character.h"
#include "core/ControlBindingDefaults.h"
#include "dynamics/DynamicsWater.h"
#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/MissionOneGame.h"
#include "core/ChunkFile.h"
#include "input/ControlSchemes.h"
#include "kit/TempFolder.h"
#include "kit/DrawTrace.h"
#include "kit/city/MiniCity.h"
#include "kit/city/MiniCityGrid.h"
#include "kit/city/WaterWriters.h"
#include "platform/Display.h"
#include "platform/Input.h"
#include "script/kit/LevelPlayerMission.h"
#include "session/MissionCharacter.h"
#include "session/MissionCharacterTemplate.h"
#include "vehicles/VehicleEntityBase.h"
#include "vehicles/VehicleManager.h"
#include "world/GebrChunkHandler.h"
#include "world/TerrainHeight.h"
#include "world/ThdBlock.h"

// Named: the unity build puts this file beside the other end-to-end tests.
namespace city_edges {

constexpr int kTicksPerSecond = int(GameBootstrap::kGameTickRate);
constexpr int kLegTicks = 60 * kTicksPerSecond;
constexpr int kJudgeEvery = 30;
// How far the car may ride above the ground or the water (a bump, a leap off the ramp), and how
// far its centre may lie below the lowest ground under it.
constexpr float kAbove = 4.0f, kBelow = 1.5f;
// How near the country's edge a leg to it must bring the car's centre, and him on foot; his
// height over the ground he stands on.
constexpr float kAtTheEdge = 20.0f, kAtTheWall = 1.0f, kStandingHeight = 1.0f;
// The land's height: outside the harbour's water no ground lies below it, so neither the car's
// centre (kBelow) nor his feet come below it there.
constexpr float kLandHeight = 0.0f;

// The legs to the country's edge: long enough to reach it from the start at full throttle
// (about 30 units a second) with half a minute there; in the last kParkTicks the car comes up
// slowly and stops kParkShort short of the edge, facing it, and then he gets out and walks on
// to the edge for kWalkTicks.
constexpr int kEdgeLegTicks = 170 * kTicksPerSecond;
constexpr int kParkTicks = 20 * kTicksPerSecond, kWalkTicks = 20 * kTicksPerSecond;
constexpr float kParkShort = 15.0f, kParkSpeed = 8.0f;

struct Leg {
    bool fromCausewayEnd;
    float dx, dz;
    const char* name;
    const char* id;
    // A leg to the country's edge: it plays kEdgeLegTicks, the car must come to the edge and he
    // walks on to it; with viaZ (not 0) it first drives to z viaZ on the start's x, clear of the
    // harbour's water.
    bool toEdge = false;
    float viaZ = 0.0f;
};
constexpr Leg kLegs[] = {
    {false, 1, 0, "east from the start", "EastFromTheStart"},
    {false, 0, 1, "north from the start", "NorthFromTheStart"},
    {false, -1, 0, "west from the start", "WestFromTheStart"},
    {false, 0, -1, "south from the start", "SouthFromTheStart"},
    {true, 1, 0, "east from the causeway's end", "EastFromTheCausewaysEnd"},
    {true, 0, 1, "north from the causeway's end", "NorthFromTheCausewaysEnd"},
    {true, -1, 0, "west from the causeway's end", "WestFromTheCausewaysEnd"},
    {true, 0, -1, "south from the causeway's end", "SouthFromTheCausewaysEnd"},
    {false, -1, 0, "west to the country's edge", "WestToTheCountrysEdge", true},
    {false, 0, 1, "north to the country's edge", "NorthToTheCountrysEdge", true},
    {false, 0, -1, "south to the country's edge", "SouthToTheCountrysEdge", true},
    // Round the harbour's water by the north, over the land east of the quay.
    {false, 1, 0, "east to the country's edge", "EastToTheCountrysEdge", true, citykit::Harbour::kReach + 220.0f},
};
constexpr int kLegCount = int(sizeof kLegs / sizeof kLegs[0]);

uint32_t Key(int action) { return uint32_t(FindBindingRow(action).first.keyCode); }

VehicleEntityBase* Car() { return testkit::LevelMissionActorCar(uint32_t(testkit::MissionOneActors::kCar)); }

// Steers the player's car with the keys towards a point: when the leg starts at the causeway's
// end, at a steady speed along the road's centre line to there and to a stop first; then far out
// in the leg's direction, the throttle held.
class LegDriver {
public:
    explicit LegDriver(const Leg& leg) : leg_(leg), legStarted_(!leg.fromCausewayEnd) {}

    bool LegStarted() const { return legStarted_; }
    // The way to the leg's start failed: the car went into the water first.
    bool Lost() const { return wentIn_ && !legStarted_; }
    int LegTicks() const { return legTicks_; }
    bool Done() const { return legTicks_ >= (leg_.toEdge ? kEdgeLegTicks : kLegTicks); }

    void Tick(VehicleEntityBase* car) {
        if (!car) return;
        Vec4 at;
        Mat44 m;
        car->GetPosition(&at);
        car->GetMatrix(&m);
        const float length = std::hypot(m.m[2][0], m.m[2][2]);
        const float fx = length > 1e-4f ? m.m[2][0] / length : 1.0f, fz = length > 1e-4f ? m.m[2][2] / length : 0.0f;
        Vec4 velocity;
        car->GetVelocity(&velocity);
        const float speed = velocity.x * m.m[2][0] + velocity.z * m.m[2][2];
        stopping_ = stopping_ || (!legStarted_ && at.x > citykit::Harbour::kCausewayEnd - 24.0f);
        if (stopping_ && speed < 0.5f) {
            stopping_ = false;
            legStarted_ = true;
        }
        if (!legStarted_ || legTicks_ == 0) origin_ = at;
        if (legStarted_) ++legTicks_;
        if (!legStarted_ && !wentIn_ && DynamicsWaterContains(at.x, at.z) && at.y < DynamicsWaterHeight()) {
            wentIn_ = true;
            wentInAt_ = at;
            nearestOther_ = 1e9f;
            auto* vehicles = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager);
            for (int32_t i = 0; vehicles && i < vehicles->VehicleCount(); ++i) {
                Vec4 q;
                if (vehicles->Vehicle(i) == car) continue;
                vehicles->Vehicle(i)->GetPosition(&q);
                nearestOther_ = std::min(nearestOther_, std::hypot(q.x - at.x, q.z - at.z));
            }
        }
        // Held against a car on the way: back off a moment, steering aside.
        slowTicks_ = !legStarted_ && !stopping_ && speed < 1.0f ? slowTicks_ + 1 : 0;
        // Not off the quay backwards: only where there is ground behind it.
        const float behind = TerrainHeight::GetGroundHeight(Vec4(at.x - 6.0f * fx, at.y + 1.0f, at.z - 6.0f * fz, 1.0f));
        if (slowTicks_ > 2 * kTicksPerSecond && behind > citykit::Harbour::kHeight) backing_ = 3 * kTicksPerSecond / 2;
        if (backing_ > 0 && behind <= citykit::Harbour::kHeight) backing_ = 0;
        if (backing_ > 0) {
            --backing_;
            slowTicks_ = 0;
            Hold(Key(GameAction::kAccelerate), false, &throttle_);
            Hold(Key(GameAction::kReverse), true, &reverse_);
            Hold(Key(GameAction::kSteerSecond), true, &right_);
            Hold(Key(GameAction::kSteerFirst), false, &left_);
            return;
        }
        // The pedals: the brake (the reverse key going forwards) to stop, a steady speed before.
        const float want = offLine_ ? 6.0f : kApproachSpeed;
        const bool parking = leg_.toEdge && legTicks_ > kEdgeLegTicks - kParkTicks;
        const bool parked = parking && MiniCityGrid::kCountryHalf - (at.x * leg_.dx + at.z * leg_.dz) < kParkShort;
        const bool brake = stopping_ || (!legStarted_ && speed > want + 3.0f) ||
                           (parking && speed > 0.5f && (parked || speed > kParkSpeed + 3.0f));
        Hold(Key(GameAction::kAccelerate),
             parking ? !parked && speed < kParkSpeed : legStarted_ || (!stopping_ && speed < want), &throttle_);
        Hold(Key(GameAction::kReverse), brake, &reverse_);
        // The causeway's line a little ahead, or a point far out in the leg's direction.
        // Off the line short of the quay (traffic put it there), the car comes back to it slowly.
        offLine_ = !legStarted_ && std::fabs(at.z) > 3.0f && at.x < citykit::Harbour::kQuayX;
        via_ = via_ && std::fabs(at.z - leg_.viaZ) > 20.0f;
        const float tx = via_          ? origin_.x
                         : legStarted_ ? (leg_.viaZ != 0.0f ? at.x : origin_.x) + leg_.dx * 1e5f
                                       : std::max(at.x + (offLine_ ? 6.0f : 12.0f), MiniCity::kStartX);
        const float tz = via_          ? leg_.viaZ
                         : legStarted_ ? (leg_.viaZ != 0.0f ? leg_.viaZ : origin_.z) + leg_.dz * 1e5f
                                       : kApproachZ;
        const float dx = tx - at.x, dz = tz - at.z;
        const float angle = std::atan2(fz * dx - fx * dz, fx * dx + fz * dz);
        // Keys act on where the angle will be a moment on, so the car does not weave.
        float change = angle - lastAngle_;
        if (std::fabs(change) > 0.2f) change = 0.0f;
        lastAngle_ = angle;
        const float ahead = angle + 20.0f * change;
        Hold(Key(GameAction::kSteerSecond), ahead < -0.04f, &right_);
        Hold(Key(GameAction::kSteerFirst), ahead > 0.04f, &left_);
    }

    void Release() {
        Hold(Key(GameAction::kSteerSecond), false, &right_);
        Hold(Key(GameAction::kSteerFirst), false, &left_);
        Hold(Key(GameAction::kReverse), false, &reverse_);
    }

private:
    static void Hold(uint32_t key, bool down, bool* held) {
        if (*held == down) return;
        *held = down;
        platform::headless::PushKeyEvent(key, down);
    }

    static constexpr float kApproachSpeed = 12.0f;
    // On the way the car keeps to its own side of the centre line, clear of a car standing in
    // the oncoming lane.
    static constexpr float kApproachZ = -1.0f;
    const Leg& leg_;
    bool legStarted_, stopping_ = false, offLine_ = false;
    bool via_ = leg_.viaZ != 0.0f;
    int slowTicks_ = 0, backing_ = 0;
    // The harness holds the throttle from the drive's start.
    bool throttle_ = true, reverse_ = false;
    int legTicks_ = 0;
    Vec4 origin_{0, 0, 0, 1};
    float lastAngle_ = 0.0f;

    bool wentIn_ = false;
    Vec4 wentInAt_{0, 0, 0, 1};
    float nearestOther_ = 0.0f;

public:
    // Where the car was when the leg started, or last on the way there.
    const Vec4& Origin() const { return origin_; }
    // What stopped the way to the causeway's end: the car went into the water, where, and how
    // near another car was then.
    std::string StoppedBy() const {
        if (!wentIn_ || legStarted_) return "";
        char what[120];
        std::snprintf(what, sizeof what, "went into the water at (%.0f, %.0f), the nearest other car %.1f away", wentInAt_.x,
                      wentInAt_.z, nearestOther_);
        return what;
    }

private:
    bool right_ = false, left_ = false;
};

// Where the car was through the leg, judged every tick against the ground (and the water over
// the harbour), and whether every judged frame drew it.
struct EdgeWatch {
    explicit EdgeWatch(const Leg& leg) : leg(leg) {}
    const Leg& leg;
    int ticks = 0, framesJudged = 0, framesWithoutCar = 0, outOfPlace = 0, belowLand = 0;
    // The farthest the car came along the leg's way.
    float reach = -1e9f;
    std::string firstFault, firstBelowLand;
    float farthest = 0.0f, farX = 0.0f, farZ = 0.0f;
    float highest = -1e9f, lowest = 1e9f;  // the car's height over the ground or the water
    Vec4 origin{0, 0, 0, 1};
    bool judging = false, recording = false;
    int drawsBefore = 0;

    // The lowest ground under the car's length round its centre: going over the side of the
    // causeway or the quay, its centre still lies over the top while the car tips down past it.
    static float LowestGroundUnder(const Vec4& at) {
        constexpr float kReach = 2.5f, kDiagonal = 0.7071f * kReach;
        constexpr float kAround[][2] = {{0, 0},          {kReach, 0},          {-kReach, 0},          {0, kReach},
                                        {0, -kReach},    {kDiagonal, kDiagonal}, {kDiagonal, -kDiagonal},
                                        {-kDiagonal, kDiagonal}, {-kDiagonal, -kDiagonal}};
        // At the country's edge its length reaches the wall, past which no ground lies.
        constexpr float kInside = MiniCityGrid::kCountryHalf - 0.01f;
        float lowest = 1e9f;
        for (const auto& d : kAround)
            lowest = std::min(lowest, TerrainHeight::GetGroundHeight(Vec4(std::clamp(at.x + d[0], -kInside, kInside), at.y + 1.0f,
                                                                          std::clamp(at.z + d[1], -kInside, kInside), 1.0f)));
        return lowest;
    }

    void Judge(const Vec4& at) {
        if (ticks++ == 0) origin = at;
        const float ground = TerrainHeight::GetGroundHeight(Vec4(at.x, at.y + 1.0f, at.z, 1.0f));
        const float under = LowestGroundUnder(at);
        const bool wet = DynamicsWaterContains(at.x, at.z);
        const float top = wet ? std::max(ground, DynamicsWaterHeight()) : ground;
        highest = std::max(highest, at.y - top);
        lowest = std::min(lowest, at.y - under);
        const float gone = std::hypot(at.x - origin.x, at.z - origin.z);
        if (gone > farthest) farthest = gone, farX = at.x, farZ = at.z;
        reach = std::max(reach, at.x * leg.dx + at.z * leg.dz);
        if (!wet && at.y < kLandHeight - kBelow && belowLand++ == 0) {
            char what[160];
            std::snprintf(what, sizeof what, "tick %d: car at (%.1f, %.2f, %.1f) out of the water, ground %.2f", ticks, at.x,
                          at.y, at.z, ground);
            firstBelowLand = what;
        }
        if (under > ThdBlock::kNoGround + 1.0f && at.y >= under - kBelow && at.y <= top + kAbove) return;
        if (outOfPlace++ == 0) {
            char what[160];
            std::snprintf(what, sizeof what, "tick %d: car at (%.1f, %.2f, %.1f), ground %.2f%s", ticks, at.x, at.y, at.z,
                          ground, wet ? " under water" : "");
            firstFault = what;
        }
    }

    // Around the frame of every kJudgeEvery-th tick: was the car among its draws, unless it lay
    // under the water.
    void BeforeFrame() {
        if (!judging || ticks % kJudgeEvery != 0) return;
        platform::headless::SetCallRecording(true);
        drawsBefore = platform::headless::CountDisplayCalls(platform::headless::DisplayCall::DrawIndexedPrimitive);
        recording = true;
    }
    void AfterFrame(const Vec4& at) {
        if (!recording) return;
        recording = false;
        const int draws = platform::headless::CountDisplayCalls(platform::headless::DisplayCall::DrawIndexedPrimitive) - drawsBefore;
        platform::headless::SetCallRecording(false);
        ++framesJudged;
        const bool underWater = DynamicsWaterContains(at.x, at.z) && at.y < DynamicsWaterHeight() - 1.0f;
        if (!testkit::DrewVertices(draws, MiniCity::kCarDrawVertices) && !underWater) ++framesWithoutCar;
    }
};

// The player on foot after the drive to an edge: turned to the edge with the keypad's turn keys
// (the forward key the harness holds), judged every tick against the ground under him and the edge.
struct WalkWatch {
    explicit WalkWatch(const Leg& leg) : leg(leg) {}
    const Leg& leg;
    int ticks = 0, outOfPlace = 0;
    float nearest = 1e9f, lowest = 1e9f, highest = -1e9f;
    std::string firstFault;
    bool left = false, right = false;

    static Character* Player() {
        auto* actor = static_cast<MissionCharacterTemplate*>(testkit::LevelMissionActor(uint32_t(testkit::MissionOneActors::kPlayer)));
        MissionCharacter* player = actor ? actor->Character() : nullptr;
        return player ? static_cast<Character*>(player->GetCharacter()) : nullptr;
    }
    void Tick() {
        Character* c = Player();
        if (!c || c->IsSeated()) return;
        const Mat44& m = c->Transform();
        const Vec4 at(m.m[3][0], m.m[3][1], m.m[3][2], 1.0f);
        // Towards the edge straight ahead.
        const float fx = m.m[2][0], fz = m.m[2][2];
        const float angle = std::atan2(fz * leg.dx - fx * leg.dz, fx * leg.dx + fz * leg.dz);
        Hold(Key(GameAction::kLookX), angle > 0.1f, &left);
        Hold(FindBindingRow(GameAction::kLookX).second.keyCode, angle < -0.1f, &right);
        ++ticks;
        const float along = at.x * leg.dx + at.z * leg.dz;
        nearest = std::min(nearest, MiniCityGrid::kCountryHalf - along);
        constexpr float kInside = MiniCityGrid::kCountryHalf - 0.01f;
        const float ground = TerrainHeight::GetGroundHeight(
            Vec4(std::clamp(at.x, -kInside, kInside), at.y + 1.0f, std::clamp(at.z, -kInside, kInside), 1.0f));
        lowest = std::min(lowest, at.y - ground);
        highest = std::max(highest, at.y - ground);
        const bool aboveLand = DynamicsWaterContains(at.x, at.z) || at.y - kStandingHeight > kLandHeight - 0.1f;
        if (along < MiniCityGrid::kCountryHalf && std::fabs(at.y - ground - kStandingHeight) < 0.1f && aboveLand) return;
        if (outOfPlace++ == 0) {
            char what[120];
            std::snprintf(what, sizeof what, "on foot tick %d: at (%.1f, %.2f, %.1f), ground %.2f", ticks, at.x, at.y, at.z, ground);
            firstFault = what;
        }
    }
    static void Hold(uint32_t key, bool down, bool* held) {
        if (*held == down) return;
        *held = down;
        platform::headless::PushKeyEvent(key, down);
    }
};

// The streamed cell images of the city's container as the program reads them from the data
// folder: each cell's terrain block (attached by the game's block reader) and its navigation tile
// (in the game's grid, as the AI drivers' route search locates places in it).
class StreamedCells {
public:
    explicit StreamedCells(const TempFolder& folder) {
        const std::string bytes = folder.Read("Cities/Miami_Day_PC.vkc");
        container_.resize((bytes.size() + 15) / 16);
        std::memcpy(container_.data(), bytes.data(), bytes.size());
        ok_ = file_.OpenFromMemory(container_.data(), uint32_t(bytes.size()), true);
        // The streamed cells are the container's "GEIR" chunks, in the grid's order.
        for (int i = 0; ok_ && i < file_.GetChunkCount(); ++i) {
            if (file_.GetChunkId(i) != MakeTag("GEIR")) continue;
            auto cell = std::make_unique<Cell>();
            cell->image.resize((file_.GetChunkSize(i) + 15) / 16);
            std::memcpy(cell->image.data(), file_.GetChunkData(i), file_.GetChunkSize(i));
            cell->ok = cell->chunks.OpenFromMemory(cell->image.data(), file_.GetChunkSize(i), true);
            for (int c = 0; cell->ok && c < cell->chunks.GetChunkCount(); ++c) {
                if (cell->chunks.GetChunkId(c) == MakeTag("GRTD"))
                    cell->hasGround = cell->ground.Attach(cell->chunks.GetChunkView(c)) == ThdBlock::kAttached;
                if (cell->chunks.GetChunkId(c) == MakeTag("GEBR"))
                    cell->hasTile = cell->tiles.AddSection(cell->chunks.GetChunkData(c), cell->chunks.GetChunkSize(c));
            }
            cell->grid.Init(&cell->tiles, 0, MiniCity::kStreamSide * MiniCity::kStreamSide);
            cell->grid.Refresh();
            cells_.push_back(std::move(cell));
        }
    }
    int Count() const { return int(cells_.size()); }
    // The ground under (x, z) from y down in cell n's terrain block, kNoGround where it has none.
    float HeightAt(int n, float x, float z, float y) const {
        float h = ThdBlock::kNoGround;
        const ThdPlane* plane = nullptr;
        if (n < Count() && cells_[size_t(n)]->hasGround) cells_[size_t(n)]->ground.Lookup(x, y, z, &h, &plane);
        return h;
    }
    bool HasTile(int n) const { return n < Count() && cells_[size_t(n)]->hasTile; }
    // Where cell n's grid places (x, z): the tile's id, and whether a car may drive there.
    GridLocation Locate(int n, float x, float z) const {
        uint8_t hint = 0;
        return cells_[size_t(n)]->grid.Locate(x, z, kAnyKind, 0.0f, &hint, 0);
    }
    bool Open(int n, float x, float z) const {
        GridLocation l = Locate(n, x, z);
        return cells_[size_t(n)]->grid.CellCost(&l, kAnyKind, 0.0f) < navgrid::kBlockedAbove;
    }

private:
    static constexpr uint8_t kAnyKind = 7;
    struct Cell {
        std::vector<Vec4> image;
        ChunkFile chunks;
        bool ok = false, hasGround = false, hasTile = false;
        ThdBlock ground;
        GebrProvider tiles;
        NavGrid grid;
    };
    std::vector<Vec4> container_;
    ChunkFile file_;
    bool ok_ = false;
    std::vector<std::unique_ptr<Cell>> cells_;
};

// The ground the kit writes, read as the game reads it from the folder the program plays: every
// place a player reaches answers in the streamed cell that holds it (the edge cell past the
// grid), the city flat where it is drawn flat, the harbour's bed under the water and the country
// round it all; and each streamed cell's navigation tile is open on the ground, closed over the
// water.
TEST(CityGround, EveryPlaceAPlayerReachesHasGroundAndItsNavigationTile) {
    TempFolder folder;
    testkit::WriteGameData(folder, {});
    const StreamedCells cells(folder);
    ASSERT_EQ(cells.Count(), MiniCity::kStreamSide * MiniCity::kStreamSide);
    for (int n = 0; n < cells.Count(); ++n) EXPECT_TRUE(cells.HasTile(n)) << "cell " << n << " streams no navigation tile";
    constexpr float kBed = citykit::Harbour::kBedHeight, kEdge = MiniCityGrid::kCountryHalf - 1.0f;
    constexpr float kReach = citykit::Harbour::kReach, kWaterEast = citykit::Harbour::kWaterEast;
    const struct {
        float x, z, y, height;
        bool open;
    } cases[] = {
        // (Off z 0, on whose line the odd columns' cells belong to the tile below.)
        {MiniCity::kStartX, MiniCity::kStartZ + 2.0f, 1, 0, true},
        // The smaller city's ramp, kerb, deck and hole, which nothing draws here: flat ground.
        {MiniCity::kRampX, MiniCity::kRampZ, 5, 0, true},
        {MiniCity::kRoadX, MiniCity::kKerbZ, 1, 0, true},
        {MiniCity::kKerbX, MiniCity::kKerbZ, 1, 0, true},
        {MiniCity::kBridgeX, MiniCity::kBridgeZ, 7, 0, true},
        {MiniCity::kHoleX, MiniCity::kHoleZ, 1, 0, true},
        {34, -113, 1, 0, true},
        {34, MiniCityGrid::kGroundSouth - 2.0f, 1, 0, true},
        {-70, 2, 1, 0, true},
        {50, 70, 1, 0, true},
        {600, 2, 1, 0, true},
        {citykit::Harbour::kCausewayEnd - 4.0f, 2, 1, 0, true},
        {600, 30, 1, kBed, false},
        // Down the slipway into the water.
        {citykit::Harbour::kQuayX + 10.0f, 20, 1, -10.0f * MiniCityGrid::kSlipwayFall, false},
        {MiniCityGrid::kSlipwayEndX - 1.0f, 44, 1, -(MiniCityGrid::kSlipwayEndX - 1.0f - citykit::Harbour::kQuayX) * MiniCityGrid::kSlipwayFall, false},
        {citykit::Harbour::kCausewayEnd + 10.0f, 2, 1, kBed, false},
        {500, -300, 1, kBed, false},
        // The bed under the water alone, the land at its height round it.
        {600, kReach - 4.0f, 1, kBed, false},
        {600, kReach + 4.0f, 1, 0, true},
        {400, -kReach + 4.0f, 1, kBed, false},
        {400, -kReach - 4.0f, 1, 0, true},
        {kWaterEast - 4.0f, 100, 1, kBed, false},
        {kWaterEast + 4.0f, 100, 1, 0, false},
        {600, 700, 1, 0, true},
        {-kEdge, -kEdge, 1, 0, false},
        {citykit::Harbour::kQuayX - 1.0f, kEdge, 1, 0, false},
        {kEdge, kEdge, 1, 0, false},
        {kEdge, 0, 1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.z));
        const int cell = MiniCity::StreamedCellAt(c.x, c.z, MiniCity::kStreamSide);
        EXPECT_NEAR(cells.HeightAt(cell, c.x, c.z, c.y), c.height, 1e-3f);
        // Past the streamed cells there is no tile to look at.
        constexpr float kHalf = 0.5f * float(MiniCity::kStreamSide) * citykit::Harbour::kCellSize;
        if (std::fabs(c.x) >= kHalf || std::fabs(c.z) >= kHalf) continue;
        EXPECT_EQ(cells.Locate(cell, c.x, c.z).tileId, cell);
        EXPECT_EQ(cells.Open(cell, c.x, c.z), c.open);
    }
}

// One leg a test: a leg plays up to three minutes of game, and the legs of the three
// variants spread over the suite's processes.
template <testkit::GameDataVariant kVariant>
class CityEdges : public GameDataVariantTest<kVariant>, public ::testing::WithParamInterface<int> {
protected:
    void TearDown() override {
        platform::headless::SetCallRecording(false);
        GameDataVariantTest<kVariant>::TearDown();
    }

    void DriveLeg(const Leg& leg) {
        SCOPED_TRACE(leg.name);
        testkit::MissionOnePlan plan;
        plan.folder = &this->folder;
        // The way to the causeway's end takes under a minute and a half.
        plan.driveTicks = (leg.toEdge ? kEdgeLegTicks : kLegTicks) + 90 * kTicksPerSecond;
        LegDriver driver(leg);
        EdgeWatch watch(leg);
        auto carAt = [] {
            Vec4 at(0, 0, 0, 1);
            if (VehicleEntityBase* car = Car()) car->GetPosition(&at);
            return at;
        };
        plan.beforeTick = [&](int) { driver.Tick(Car()); };
        plan.beforeFrame = [&](int) {
            watch.judging = driver.LegStarted();
            watch.BeforeFrame();
        };
        plan.afterFrame = [&](int) {
            watch.AfterFrame(carAt());
            if (driver.LegStarted()) watch.Judge(carAt());
        };
        plan.driveUntil = [&] { return driver.Done() || driver.Lost(); };
        bool driveEnded = false;
        plan.driveEnded = [&] {
            driver.Release();
            driveEnded = true;
        };
        WalkWatch walk(leg);
        if (leg.toEdge) {
            plan.onFootTicks = kWalkTicks;
            plan.onFootForward = true;
            plan.everyTick = [&] {
                if (driveEnded) walk.Tick();
            };
        }
        const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
        std::printf("%s, %s (from %.0f, %.0f): %d ticks, %d frames judged, the car %.0f out at (%.0f, %.0f), %.2f to %.2f "
                    "over the ground or water, %.0f along its way\n",
                    ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name(), leg.name, driver.Origin().x, driver.Origin().z, watch.ticks, watch.framesJudged, watch.farthest,
                    watch.farX, watch.farZ, watch.lowest, watch.highest, watch.reach);
        for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
        ASSERT_TRUE(run.seated) << run.log;
        const int legTicks = leg.toEdge ? kEdgeLegTicks : kLegTicks;
        EXPECT_GE(watch.ticks, legTicks) << "the leg's throttle; on the way " << driver.StoppedBy();
        EXPECT_EQ(watch.outOfPlace, 0) << "ticks with the car off the ground, the first " << watch.firstFault;
        EXPECT_EQ(watch.belowLand, 0) << "ticks with the car below the land out of the water, the first " << watch.firstBelowLand;
        if (leg.toEdge) {
            EXPECT_GE(watch.reach, MiniCityGrid::kCountryHalf - kAtTheEdge) << "the car never came to the edge";
            std::printf("  on foot %d ticks, %.2f from the edge at the nearest, %.2f to %.2f over the ground\n", walk.ticks,
                        walk.nearest, walk.lowest, walk.highest);
            EXPECT_TRUE(run.backOnFoot);
            EXPECT_GE(walk.ticks, kWalkTicks / 2);
            EXPECT_LT(walk.nearest, kAtTheWall) << "he never walked to the edge";
            EXPECT_EQ(walk.outOfPlace, 0) << "ticks on foot off the ground or past the edge, the first " << walk.firstFault;
        }
        EXPECT_GE(watch.framesJudged, legTicks / kJudgeEvery - 2);
        EXPECT_EQ(watch.framesWithoutCar, 0) << "judged frames without the car's draw";
        EXPECT_TRUE(run.backAtFrontEnd);
    }
};

std::string LegId(const ::testing::TestParamInfo<int>& info) { return kLegs[info.param].id; }

using CityEdgesDay = CityEdges<testkit::GameDataVariant::kDay>;
using CityEdgesNightRain = CityEdges<testkit::GameDataVariant::kNightRain>;
using CityEdgesFullLoad = CityEdges<testkit::GameDataVariant::kFullLoad>;

TEST_P(CityEdgesDay, AMinuteOfThrottleKeepsTheCarOnTheGround) { DriveLeg(kLegs[GetParam()]); }
TEST_P(CityEdgesNightRain, AMinuteOfThrottleKeepsTheCarOnTheGround) { DriveLeg(kLegs[GetParam()]); }
TEST_P(CityEdgesFullLoad, AMinuteOfThrottleKeepsTheCarOnTheGround) { DriveLeg(kLegs[GetParam()]); }
INSTANTIATE_TEST_SUITE_P(EveryWay, CityEdgesDay, ::testing::Range(0, kLegCount), LegId);
INSTANTIATE_TEST_SUITE_P(EveryWay, CityEdgesNightRain, ::testing::Range(0, kLegCount), LegId);
INSTANTIATE_TEST_SUITE_P(EveryWay, CityEdgesFullLoad, ::testing::Range(0, kLegCount), LegId);

}  // namespace city_edges
