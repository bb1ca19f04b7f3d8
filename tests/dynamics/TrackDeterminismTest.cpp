/*
 * Runs a scripted scene twice and demands the same state hash after every tick. Each run plays the
 * loop system and then the path system in one shared world, and hashes the world together with the
 * cars or shuttles after the physics step. Any dependence on addresses, uninitialised memory or
 * state left from the first run would show as a difference.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dynamics/LoopTrackSystem.h"
#include "dynamics/PathTrackSystem.h"
#include "dynamics/kit/TrackKit.h"

namespace {

uint64_t Mix(uint64_t h, const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    // Each byte is mixed in before the multiplication, so the order of the bytes matters. The
    // product wraps, which is well defined for unsigned integers.
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

// Takes chosen fields rather than the whole object, whose pointers and padding may differ between
// equal runs.
uint64_t HashObject(uint64_t h, const TrackObject& o, float fraction) {
    h = Mix(h, &o.position, sizeof o.position);
    h = Mix(h, &o.velocity, sizeof o.velocity);
    h = Mix(h, &o.speed, sizeof o.speed);
    h = Mix(h, &fraction, sizeof fraction);
    // Only whether a vehicle is held counts; its address may change from run to run.
    const uint8_t held = o.vehicle != nullptr;
    return Mix(h, &held, 1);
}

// 20 s of both systems with vehicles entering and leaving on a script; a hash per tick.
std::vector<uint64_t> RunOnce() {
    std::vector<uint64_t> hashes;
    KitWorld world{KitCapacities(), Vec4(0, 0, 0, 0)};
    KitProximity proximity;
    KitTrackVehicles vehicles{world.world};
    KitPathNetwork network = KitPathRoads();
    std::vector<std::vector<uint8_t>> blocks = {KitLoopRoad().Build(), network.writer.Build()};
    for (int scene = 0; scene < 2; ++scene) {
        // Lives for one scene only, so the system built on it has to be destroyed before the loop
        // body ends.
        KitTrackRoads roads(blocks[scene]);
        LoopTrackSystem* loop = nullptr;
        PathTrackSystem* path = nullptr;
        if (scene == 0) {
            loop = CreateLoopTrackSystem(roads.Section(0), 150.0f, 200.0f);
        } else {
            const void* o[7];
            for (int i = 0; i < 7; ++i)
                o[i] = (i == 3 || i == 4) ? roads.Connection(network.lanes[i]) : roads.Lane(network.lanes[i]);
            path = CreatePathTrackSystem(o, 150.0f, 200.0f);
        }
        for (int tick = 0; tick < 20 * 120; ++tick) {
            // Moves on every 300 ticks through 0, 1, 2. Entering at tick 307 and leaving at 550
            // both give k = 1, so the car that leaves is the one that entered, here car 2 or
            // shuttle 1.
            const int k = (tick / 300) % 3;
            if (tick % 300 == 7) {
                if (loop) loop->OnEnter(&loop->cars[k * 2]);
                if (path) path->OnEnter(&path->shuttles[k]);
            }
            if (tick % 300 == 250) {
                if (loop) loop->OnLeave(&loop->cars[k * 2]);
                if (path) path->OnLeave(&path->shuttles[k]);
            }
            // Both updates run in both scenes, though only one system exists at a time. The
            // systems move before the step, and the hash is taken after it.
            UpdateLoopTrack(1.0f / 120.0f);
            UpdatePathTrack(1.0f / 120.0f);
            PhysWorld::Step(world.world, 1.0f / 120.0f);
            uint64_t h = KitHashWorld(world.world);
            if (loop)
                for (const LoopTrackCar& c : loop->cars) h = HashObject(h, c, c.fraction);
            if (path)
                for (const PathTrackShuttle& s : path->shuttles) h = HashObject(h, s, s.fraction);
            hashes.push_back(h);
        }
        DestroyLoopTrackSystem();
        DestroyPathTrackSystem();
    }
    return hashes;
}

}  // namespace

TEST(TrackDeterminism, BothSystemsTwiceHashTheSameEveryTick) {
    const std::vector<uint64_t> first = RunOnce();
    const std::vector<uint64_t> second = RunOnce();
    // Two scenes of 20 s at 120 ticks: 4800 hashes.
    ASSERT_EQ(first.size(), 2u * 20 * 120);
    // Stops at the first difference, the tick where the runs parted. Indices from 2400 on belong
    // to the path scene.
    for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], second[i]) << "tick " << i;
}
