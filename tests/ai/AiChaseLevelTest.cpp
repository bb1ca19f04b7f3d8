/*
 * Lets five AI drivers chase points for a fixed number of ticks and condenses the drive into a
 * hash, a distance, an arrival count and a node pool check. RunChase builds the world, registers
 * cars and targets, then alternates the manager's update with the cars' own steps. The test runs
 * it twice from the same seed and expects identical results.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ai/AiDriverManagerService.h"
#include "ai/kit/AiDriveRig.h"
#include "core/Factory.h"
#include "core/Random.h"
#include "kit/city/MiniCity.h"
#include "session/DriveTargetFactory.h"
#include "world/GebrChunkHandler.h"

namespace {

// The query below is a plain function with no context argument, so it finds the cars here; set
// only around the tick loop.
std::vector<KitAiKinematicCar*>* g_chaseCars = nullptr;

// The traffic query as the drivers see it in the chase: every other car within the radius.
int32_t ChaseNearbyCars(const Vec4& p, float radiusSq, float, PositionedObject** out, int32_t capacity) {
    // Counts the cars stored, not those in range: once out is full, further cars are passed over.
    // Height plays no part in the distance.
    int32_t n = 0;
    for (KitAiKinematicCar* c : *g_chaseCars) {
        const float dx = c->position.x - p.x, dz = c->position.z - p.z;
        if (dx * dx + dz * dz <= radiusSq && n < capacity) out[n++] = c;
    }
    return n;
}

struct ChaseOutcome {
    uint64_t hash = 1469598103934665603ull;
    bool poolWhole = false;
    // One for each car and tick within reach of its point.
    int32_t arrivals = 0;
    // Summed over all five cars.
    float travelled = 0.0f;
};

// Mixes in the float's four bytes, lowest first, with the xor-then-multiply step of FNV-1a. It
// works on the bit pattern, so a difference in the last bit shows, and 0.0 and -0.0 differ.
void ChaseHash(uint64_t* h, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 4; ++i) {
        *h ^= (bits >> (8 * i)) & 0xFFu;
        *h *= 1099511628211ull;
    }
}

// Five AI drivers of the real driver manager chase points over MiniCity's navigation tile and
// road, each point moving on when reached or after 1500 ticks.
ChaseOutcome RunChase(int32_t ticks) {
    ChaseOutcome out;
    const citykit::Bytes tile = MiniCity::NavTile();
    // Lives until the function returns, after the provider is destroyed, so the pointer given to
    // AddSection stays valid throughout.
    std::unique_ptr<uint8_t[]> tileBlock = std::make_unique<uint8_t[]>(tile.size());
    std::copy(tile.begin(), tile.end(), tileBlock.get());
    auto* provider = new GebrProvider();
    provider->AddSection(tileBlock.get(), uint32_t(tile.size()));
    ServiceTable::Set(ServiceId::WorldChunkHandler72, provider);
    TestRoadNet road(WriteStraightRoad(), true);
    KitTrafficWorld world;
    std::vector<std::unique_ptr<KitAiKinematicCar>> cars;
    std::vector<KitAiKinematicCar*> carList;
    // Entries and targets live in one array each, so both runs see the same objects.
    std::vector<AiVehicleEntry> entries(5);
    // Sized once and never grown, because the manager is given the addresses of the elements.
    std::vector<AiDriveTarget> targets(5);
    LaggedFibRng rng;
    // The fixed seed repeats starts, headings and points in both runs, provided the order of the
    // draws does not change.
    rng.Seed(4242);
    auto pick = [&rng](Vec4* p) {
        for (;;) {
            const float x = -40.0f + rng.NextFloat() * 400.0f, z = -200.0f + rng.NextFloat() * 400.0f;
            // Points in these two rectangles are drawn again: (100, 20) falls in the first, (50,
            // 30) in the second. Each retry uses up two more random numbers.
            const bool building = x > 90.0f && x < 110.0f && z > 10.0f && z < 30.0f;
            const bool hole = x > 44.0f && x < 60.0f && z > 28.0f && z < 44.0f;
            if (building || hole) continue;
            *p = Vec4(x, 0.0f, z, 1.0f);
            return;
        }
    };
    {
        // The inner scope ends the manager before the navigation provider is destroyed below.
        AiDriverManagerService manager;
        manager.SetLimits(5, 5);
        for (int i = 0; i < 5; ++i) {
            Vec4 start;
            pick(&start);
            cars.push_back(std::make_unique<KitAiKinematicCar>(world.Add(2), start, rng.NextFloat() * 6.0f - 3.0f));
            carList.push_back(cars.back().get());
            entries[i].vehicle = cars.back().get();
            targets[i].kind = AiDriveTarget::kGoToPosition;
            targets[i].speed = 30.0f;
            targets[i].flags = 0x20;
            pick(&targets[i].position);
            EXPECT_TRUE(manager.RegisterEntry(&entries[i], 2));
            EXPECT_NE(manager.SetTarget(&entries[i], &targets[i], 2), nullptr);
        }
        // Filled before the query is installed and cleared after it is removed, so the query never
        // meets a null list.
        g_chaseCars = &carList;
        AiNearbyVehicles::Install(ChaseNearbyCars);
        std::vector<int32_t> since(5, 0);
        for (int32_t tick = 0; tick < ticks; ++tick) {
            // The drivers decide first, then the cars move, so decisions rest on the positions of
            // the previous tick.
            manager.Update();
            for (size_t i = 0; i < cars.size(); ++i) {
                KitAiKinematicCar& c = *cars[i];
                const Vec4 before = c.position;
                c.Step(1.0f / 120.0f);
                out.travelled += SqrtF((c.position.x - before.x) * (c.position.x - before.x) +
                                       (c.position.z - before.z) * (c.position.z - before.z));
                // Hashed every tick, so paths that part and meet again still give different
                // hashes.
                ChaseHash(&out.hash, c.position.x);
                ChaseHash(&out.hash, c.position.z);
                ChaseHash(&out.hash, c.heading);
                const Vec4& p = targets[i].position;
                const float dx = c.position.x - p.x, dz = c.position.z - p.z;
                // Within 5 units, compared as squares.
                const bool reached = dx * dx + dz * dz < 25.0f;
                out.arrivals += reached ? 1 : 0;
                // A point never reached is replaced on the 1501st tick, when the count first
                // exceeds 1500.
                if (reached || ++since[i] > 1500) {
                    // The registered target is changed in place, without another SetTarget call.
                    pick(&targets[i].position);
                    since[i] = 0;
                }
            }
        }
        AiNearbyVehicles::Install(nullptr);
        g_chaseCars = nullptr;
        for (size_t i = 0; i < entries.size(); ++i) {
            manager.RemoveDriverOf(&entries[i], 2);
            manager.UnregisterEntry(&entries[i], 2);
            manager.RemovePlanner(&targets[i], 2);
            manager.UnregisterTarget(&targets[i], 2);
        }
        // Checked after all drivers and planners are removed but while the manager lives: a search
        // node still held would leave the free count below the size.
        out.poolWhole = manager.GridPool().FreeCount() == manager.GridPool().Size() &&
                        manager.RoadPool().FreeCount() == manager.RoadPool().Size() && manager.PoolSize() == 1000u;
    }
    ServiceTable::Destroy(ServiceId::WorldChunkHandler72);
    return out;
}

TEST(AiChaseLevelTest, FiveDriversChasePointsOverMiniCity) {
    // 20000 steps of 1/120 s are about 167 seconds; 2000 units over five cars is 400 each, a low
    // bar at a target speed of 30.
    const ChaseOutcome a = RunChase(20000);
    EXPECT_TRUE(a.poolWhole);
    EXPECT_GT(a.travelled, 2000.0f) << "the drivers drove";
    EXPECT_GT(a.arrivals, 0) << "some point was reached";
    // Exact equality is meant: state left over from the first run that changed any path would show
    // here.
    const ChaseOutcome b = RunChase(20000);
    EXPECT_EQ(a.hash, b.hash);
    EXPECT_EQ(a.arrivals, b.arrivals);
}

}  // namespace
