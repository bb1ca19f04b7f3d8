#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "session/MissionCharacter.h"
#include "session/MissionEntityTemplate.h"
#include "session/MissionRoute.h"
#include "session/RouteOrder.h"
#include "session/kit/CharacterKit.h"

namespace {

using testkit::CharacterStandIns;

// A route record in a 64-aligned stream: header (size, alignment), then count, 12 bytes, points.
struct RouteRecord {
    // With the buffer on a 64-byte boundary, an offset that is a multiple of 16 is also an address
    // that is one, so each record's alignment alone decides whether its points are aligned.
    alignas(64) uint8_t bytes[256] = {};
    MissionRecordReader reader;
    bool Write(uint32_t count, uint32_t pointBytes, uint32_t alignment, uint32_t pointsWritten) {
        // The size comes from pointBytes and not from count, so a case can claim more points than
        // its record holds.
        const uint32_t size = 16 + pointBytes;
        const uint32_t header = size | (alignment << 24);
        std::memcpy(bytes, &header, 4);
        // Rounds the 4 header bytes up to the alignment: 16 for alignment 16, 4 for alignment 4 or
        // 1. The points follow 16 bytes later, at offset 32 or 20, and of these only 32 is a
        // multiple of 16.
        const uint32_t start = ((4 + alignment - 1) / alignment) * alignment;
        std::memcpy(bytes + start, &count, 4);
        for (uint32_t i = 0; i < pointsWritten; ++i) {
            const float p[4] = {float(i), float(10 * i), 1.0f, 1.0f};
            std::memcpy(bytes + start + 16 + 16 * i, p, 16);
        }
        MissionStreamCursor cursor{bytes, bytes + start + size};
        return reader.Read(cursor);
    }
};

// An actor standing for a mission character.
struct RouteCharacterActor : MissionEntityTemplate {
    RouteCharacterActor() : MissionEntityTemplate(0) {}
    // Follows the character pointer without a check, so SetUp assigns it before this actor goes to
    // InitRoute.
    void* GetInterface(int32_t kind) override { return character->GetInterface(kind); }
    MissionStreamObject* Spawn(ObjectId, MissionRecordReader*, MissionStreamCursor&) override { return nullptr; }
    MissionCharacter* character = nullptr;
};

struct RouteTest : ::testing::Test {
    void SetUp() override {
        alignas(64) static uint8_t words[32];
        const float xyz[3] = {1.0f, 2.0f, 3.0f};
        std::memcpy(words, xyz, 12);
        const uint32_t rest[2] = {5, kNoMissionObject};
        std::memcpy(words + 12, rest, 8);
        MissionStreamCursor cursor{words, words + 20};
        character = std::make_unique<MissionCharacter>();
        ASSERT_TRUE(character->Init(nullptr, cursor, MissionCharacter::kOtherWord, 4, -1, 0));
        character->Start();
        actor.character = character.get();
        ASSERT_TRUE(record.Write(3, 48, 16, 3));
        MissionStreamCursor none{};
        route.InitRoute(&record.reader, &actor, none, 7.0f, flags, 2.0f);
    }
    EntityGroup* Group() { return character->GetGroupLink()->Group(); }

    uint32_t flags = 0;
    CharacterStandIns kit;
    std::unique_ptr<MissionCharacter> character;
    RouteCharacterActor actor;
    RouteRecord record;
    MissionRoute route;
};

TEST(RouteData, CountsPastTheRecordGiveNoPoints) {
    struct Case {
        uint32_t count, pointBytes, alignment;
        int32_t points;
    };
    // With 31 bytes the second point is one byte short, and the answer is 0 points, not the one
    // that fits. A count of 0xFFFFFFFF, which is -1 as a signed number, gives 0 as well.
    // Alignments 4 and 1 put the points at offset 20, so there the 16-byte check below holds only
    // for a copy.
    for (Case k : {Case{2, 32, 16, 2}, Case{2, 31, 16, 0}, Case{0xFFFFFFFFu, 32, 16, 0}, Case{0, 32, 16, 0},
                   Case{3, 48, 4, 3}, Case{1, 16, 1, 1}}) {
        SCOPED_TRACE(k.count);
        RouteRecord data;
        ASSERT_TRUE(data.Write(k.count, k.pointBytes, k.alignment, k.points));
        MissionRoute route;
        MissionStreamCursor cursor{};
        route.LoadFromStream(&data.reader, cursor);
        ASSERT_EQ(route.PointCount(), k.points);
        // Points are readable in place or from an aligned copy, with the stored values.
        for (int32_t i = 0; i < k.points; ++i) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(route.Points()) % 16, 0u);
            EXPECT_EQ(route.Points()[i].y, 10.0f * i);
        }
    }
    MissionRoute empty;
    MissionStreamCursor cursor{};
    empty.LoadFromStream(nullptr, cursor);
    EXPECT_EQ(empty.PointCount(), 0);
}

TEST_F(RouteTest, NothingIsFinishedOrDeadBeforeStart) {
    EXPECT_FALSE(route.IsFinished());
    EXPECT_FALSE(route.IsCharacterDead());
    // The damage stays from here on; the answers below change only with the route being idle,
    // active and idle again. The second Deactivate must change nothing.
    character->Damage()->SetDamage(1.0f);
    EXPECT_FALSE(route.IsCharacterDead());
    route.Activate();
    EXPECT_TRUE(route.IsCharacterDead());
    route.Deactivate();
    route.Deactivate();
    EXPECT_FALSE(route.IsCharacterDead());
}

TEST_F(RouteTest, StartJoinsBehindTheCharacterOnceAndBecomesItsOrder) {
    route.Activate();
    route.Activate();
    // The character and one route member: the second Activate must not add another.
    ASSERT_EQ(Group()->Count(), 2);
    EXPECT_EQ(Group()->First()->next->member, route.Member());
    EXPECT_EQ(character->GetGroupLink()->OrderFlag(), 1);
    EXPECT_EQ(character->GetCurrentOrder(), route.Progress());
    EXPECT_EQ(character->Presence(), MissionCharacter::kGroupPlace);
    // In play the route order walks the points.
    Group()->EnterPlay();
    ASSERT_NE(route.Order(), nullptr);
    // 3 is the fixture's number of points and 7 its speed.
    EXPECT_TRUE(kit.control.log.Has("SetPath 3 7 0"));
    route.Deactivate();
    EXPECT_EQ(route.Order(), nullptr);
    EXPECT_EQ(character->GetCurrentOrder(), nullptr);
    EXPECT_EQ(Group()->Count(), 1);
}

// A route left without points (a point that is no number) sends its character nowhere: no order,
// so no empty path for the behaviours, and the route never counts as travelled.
TEST_F(RouteTest, ARouteWithoutPointsGivesItsCharacterNoOrder) {
    RouteRecord damaged;
    ASSERT_TRUE(damaged.Write(3, 48, 16, 3));
    const uint32_t nan = 0x7FC00000u;
    // One bad coordinate costs the route all three points. The offset is 52: 16 to the record, 16
    // to the points, 16 past point 0 and 4 past x. The change comes after Write, so it counts only
    // because the points are read from this buffer later, in InitRoute.
    std::memcpy(damaged.bytes + 16 + 16 + 16 + 4, &nan, 4);  // point 1's y
    MissionRoute pointless;
    MissionStreamCursor none{};
    pointless.InitRoute(&damaged.reader, &actor, none, 7.0f, 0, 2.0f);
    ASSERT_EQ(pointless.PointCount(), 0);
    pointless.Activate();
    ASSERT_EQ(character->GetCurrentOrder(), pointless.Progress());
    Group()->EnterPlay();
    EXPECT_EQ(pointless.Order(), nullptr);
    for (const std::string& line : kit.control.log.lines)
        EXPECT_EQ(line.rfind("SetPath", 0), std::string::npos) << line;
    EXPECT_FALSE(pointless.IsFinished());
    EXPECT_EQ(pointless.Progress()->GetProgress(), 0.0f);
    pointless.Deactivate();
}

// Deactivate clears the character's order only while it is the route's own; one set later by
// somebody else must survive.
TEST_F(RouteTest, StopLeavesAnotherOrderInPlace) {
    struct Other : MissionOrderProgress {
        float GetProgress() override { return 0.5f; }
    } other;
    route.Activate();
    character->SetCurrentOrder(&other);
    route.Deactivate();
    EXPECT_EQ(character->GetCurrentOrder(), &other);
}

TEST_F(RouteTest, OutOfPlayAFollowerCarriesTheRouteFromTheCurrentProgress) {
    route.Activate();
    Group()->EnterPlay();
    // In play the route's progress is the behaviour's value, and LeavePlay hands that 0.4 to the
    // follower as its start.
    kit.control.behaviour.value = 0.4f;
    EXPECT_FLOAT_EQ(route.Progress()->GetProgress(), 0.4f);
    EXPECT_FALSE(route.IsFinished());
    Group()->LeavePlay();
    ASSERT_EQ(kit.traffic.live, 1);
    auto* follower = kit.traffic.followers.back().get();
    EXPECT_EQ(route.Follower(), follower);
    EXPECT_FLOAT_EQ(follower->startProgress, 0.4f);
    EXPECT_EQ(follower->count, 3);
    EXPECT_EQ(follower->speed, 7.0f);
    EXPECT_EQ(follower->finishedTest, 0);
    EXPECT_EQ(route.Order(), nullptr);
    // This route has no finished-test bits, so progress 1 alone finishes it.
    follower->progress = 1.0f;
    EXPECT_TRUE(route.IsFinished());
    // Back in play the follower goes.
    Group()->EnterPlay();
    EXPECT_EQ(route.Follower(), nullptr);
    EXPECT_EQ(kit.traffic.live, 0);
    route.Deactivate();
}

TEST_F(RouteTest, FinishedTestBitsAskTheFollowerNotTheProgress) {
    for (uint32_t bits : {0x10000u, 0x200000u, 0x20000u}) {
        SCOPED_TRACE(bits);
        MissionRoute r;
        MissionStreamCursor none{};
        r.InitRoute(&record.reader, &actor, none, 3.0f, bits, 0.0f);
        r.Activate();
        Group()->EnterPlay();
        Group()->LeavePlay();
        // Each pass adds a follower, so the last one belongs to this pass's route.
        auto* follower = kit.traffic.followers.back().get();
        EXPECT_EQ(follower->flag17, bits == 0x20000u);
        follower->progress = 1.0f;
        const bool usesTest = (bits & MissionRoute::kFinishedTestBits) != 0;
        // Progress is already 1: a route with a test bit still waits for the follower to say it
        // has finished, one without is done.
        EXPECT_EQ(r.IsFinished(), !usesTest);
        follower->finished = true;
        EXPECT_TRUE(r.IsFinished());
        r.Deactivate();
    }
    // Without traffic there is no follower and progress is 0.
    kit.traffic.active = false;
    route.Activate();
    Group()->EnterPlay();
    Group()->LeavePlay();
    EXPECT_EQ(route.Follower(), nullptr);
    EXPECT_FALSE(route.IsFinished());
    route.Deactivate();
}

}  // namespace
