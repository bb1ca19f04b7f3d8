// Sixteen characters with every behaviour, 1,200 updates, twice: the moves, actions and weapon
// commands hash the same.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ai/Behaviours.h"
#include "ai/PersonalityFile.h"
#include "ai/kit/AcpWriter.h"
#include "ai/kit/BehaviourKit.h"

namespace {

// Packs three personalities into a file image. Number 0 has one group and no entries. Number 1
// spreads its behaviours over four groups, so a later group gets its turn when the ones before it
// stay silent, and number 2 blends three behaviours in one group. Both have 8 states, which
// sixteen characters alternating between 1 and 2 use up exactly, so a larger crowd needs larger
// pools.
std::vector<uint8_t> EveryBehaviourImage() {
    const uint32_t f1 = AcpWriter::F(1.0f);
    AcpWriter w(true);
    w.Personality(0).Group();
    w.Personality(8)
        .Group()
        .Entry(acp::kFlee, 1.0f, {0})
        .Entry(acp::kDodge, 1.0f)
        .Group()
        .Entry(acp::kAttack, 1.0f, {AcpWriter::F(12.0f), 1, 1, AcpWriter::F(1.5f), f1, 1, 1, 1, 1})
        .Entry(acp::kWaypoint, 1.0f)
        .Group()
        .Entry(acp::kGoTo, 1.0f, {AcpWriter::F(2.0f), AcpWriter::F(6.0f), 0})
        .Entry(acp::kFollowPath, 1.0f, {f1, 0, 0, 0, 1, 0, f1, AcpWriter::F(3.0f), f1, 0})
        .Group()
        .Entry(acp::kAvoid, 1.0f)
        .Entry(acp::kWander, 0.5f)
        .Entry(acp::kCohesion, 0.3f)
        .Entry(acp::kSeparation, 0.7f);
    w.Personality(8).Group().Entry(acp::kWander, 1.0f).Entry(acp::kSeparation, 1.0f).Entry(acp::kAvoid, 1.0f);
    return w.Bytes();
}

// Each call builds its own scene, so a process-wide value that carries over from the first run and
// changes behaviour shows up as a different second hash.
uint64_t HashBehaviourRun() {
    BehaviourScene scene(EveryBehaviourImage());
    scene.world.obstacles = {{0, Vec4(3, 0, 3, 1), 0.5f}, {0, Vec4(-2, 0, 5, 1), 0.8f}};
    std::vector<Character*> people;
    for (int i = 0; i < 16; ++i) {
        KitActor a;
        a.category = 1 + i % 4;
        a.position = Vec4(float(i % 4) * 2.5f, 0.0f, float(i / 4) * 2.5f, 1.0f);
        a.armed = i % 3 == 0;
        a.weapon = AiWeaponInfo{a.armed, 6, 2, 300};
        people.push_back(scene.world.Add(a));
    }
    // A second loop, because targets point at characters further down the list. The step of 5
    // makes a ring in which nobody targets himself: 0 takes 5, and 11 takes 0.
    for (int i = 0; i < 16; ++i) {
        KitActor& a = scene.world.Of(people[size_t(i)]);
        a.target = AiTargetInfo{1, people[size_t((i + 5) % 16)], Vec4(0, 0, 0, 1)};
        // This comes before the path, since SetPath turns away a character without a personality.
        scene.manager->AssociatePersonality(people[size_t(i)], 1 + i % 2, nullptr);
        const Vec4 route[3] = {a.position, Vec4(a.position.x + 6, 0, a.position.z, 1), Vec4(0, 0, 12, 1)};
        scene.manager->SetPath(people[size_t(i)], route, 3, 1.5f, 0);
        const Vec4 point(5.0f, 0.0f, float(i), 0.5f);
        scene.manager->SetWaypoints(people[size_t(i)], &point, 1);
    }
    uint64_t hash = 1469598103934665603ull;
    // Xor, then multiply, one byte at a time: the same events in another order give another hash.
    auto mix = [&hash](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        for (size_t k = 0; k < n; ++k) hash = (hash ^ b[k]) * 1099511628211ull;
    };
    for (int u = 0; u < 1200; ++u) {
        // Thirteen alarms, at updates 0, 97, 194 and so on to 1164. An alarm lasts 360 updates, so
        // it stays active for the whole run.
        if (u % 97 == 0) SetBehaviourAlarmPoint(Vec4(float(u % 7), 0.0f, 4.0f, 1.0f));
        // The collider glides from x -12 to 11.9 in 240 updates and jumps back, five sweeps in
        // all.
        scene.world.colliders = {{Vec4(-12.0f + float(u % 240) * 0.1f, 0, 4, 1), Vec4(1, 0, 0, 0), 16.0f, 0}};
        scene.world.probesReady = u % 3 == 0;
        scene.world.probeResults[0].state = u % 5 == 0 ? 2 : 1;
        scene.world.probeResults[0].normal = Vec4(0, 0, -1, 0);
        scene.world.ClearEvents();
        scene.manager->Update();
        for (const KitEvent& e : scene.world.events) {
            if (e.what != "MoveStep" && e.what != "RequestAction" && e.what != "SetTrigger" && e.what != "DrawWeapon")
                continue;
            mix(e.what.data(), e.what.size());
            // The index goes into the hash and not the pointer, because addresses may differ
            // between the two runs.
            const int32_t who = int32_t(std::find(people.begin(), people.end(), e.who) - people.begin());
            mix(&who, sizeof who);
            mix(&e.v, sizeof e.v);
            mix(&e.a, sizeof e.a);
            mix(&e.f, sizeof e.f);
            // The moves are fed back into the actors, so positions and headings depend on all
            // earlier output and one small difference spreads into later updates.
            if (e.what == "MoveStep") {
                KitActor& a = scene.world.Of(e.who);
                a.speed = std::fmin(e.v.Length() * 0.05f, 3.0f);
                a.position.x += e.v.x * 0.002f;
                a.position.z += e.v.z * 0.002f;
                a.heading = WrapHeading(a.heading - e.f / 120.0f);
                a.forward = Vec4(std::sin(a.heading), 0.0f, std::cos(a.heading), 0.0f);
            }
        }
        // 24 hits, at updates 0 to 1150: characters 0 to 7 are hit twice and lose 10, the others
        // lose 5.
        if (u % 50 == 0) scene.world.Of(people[size_t(u / 50 % 16)]).health -= 5.0f;
    }
    return hash;
}

}  // namespace

TEST(BehaviourDeterminism, SixteenCharactersTwiceHashTheSame) {
    const uint64_t first = HashBehaviourRun();
    const uint64_t second = HashBehaviourRun();
    EXPECT_EQ(first, second);
    // Two runs that recorded nothing would also be equal, both still at the start value.
    EXPECT_NE(first, 1469598103934665603ull);
}
