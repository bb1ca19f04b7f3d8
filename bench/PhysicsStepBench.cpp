// World step cost: 40 compound vehicles, 20 props and 10 two-leaf hinged gates over a synthetic
// static city of 2,500 instances, stepped at 1/120 s for five seconds from the same start,
// ours beside the same scene in ODE (when ODE is installed), set to the work ours does. Ours
// resolves one contact per body pair (the deepest part pair) once, in pass order, with no
// solver iterations. ODE's side runs in its own axis convention, the scene turned z up, so that
// its quadtree space (which halves x and y) divides the ground plane as ours does; its vehicles
// are our real parts (the hull box and four wheel spheres) with our mass and inertia, its
// cylinders stand as ours do; the movers are in a sweep-and-prune space, the city in its own
// quadtree space built once, the ground plane in no space and tested against every mover as our
// ground pass does; hinges for the gates, at most one contact per geometry pair, QuickStep with
// one iteration, and our sleeping speeds of 0.5 units/s and 1 rad/s. The figure is the mean time
// of one step over the five seconds; the world hash after the 600 steps is printed, so that
// speed work can show it changed nothing. After the runs each side prints its body-pair and
// ground contacts a step, contacts per pair and solver iterations, and the ratio of our step to
// ODE's (at most 0.3 wanted; what still differs is printed when it is over).
//
// The vehicles are driven by a constant force along their start headings, across the street
// grid, so that they run into buildings, posts, props and each other. A vehicle that has gone
// to sleep stays asleep on both sides: its drive acts only while it moves. Ours sleeps a body
// only on resting supports, ODE on speed alone; ours is float, ODE double. The worlds do not
// play out alike: the run prints the vehicles' mean travel on each side.
//
// BM_OurCarsStep puts 40 car models in place of the force-driven vehicles and times each tick's
// car steps with the physics step; the run prints its ratio to BM_OurStep.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "PhysBenchParts.h"
#include "dynamics/CarDynamics.h"
#include "dynamics/DynamicsModel.h"
#include "dynamics/VehicleBody.h"
#include "dynamics/kit/CarKit.h"
#include "dynamics/kit/DynamicsKit.h"
#include "core/Factory.h"
#include "core/Matrix.h"
#include "core/Quat.h"
#include "physics/PhysBody.h"
#include "physics/PhysChainPool.h"
#include "physics/PhysQuadtree.h"
#include "physics/PhysShape.h"
#include "physics/PhysStaticGeometry.h"
#include "physics/PhysWorld.h"
#include "physics/PhysicsWorldSetup.h"
#include "world/ContactDispatch.h"
#include "world/ContactListener.h"
#include "world/GameplayPorts.h"
#include "world/ImpactSoundSink.h"
#include "world/WorldEffectPort.h"
#include "world/WorldManager.h"

#if VELKOR_HAVE_ODE
#include <ode/ode.h>
#endif

namespace {

constexpr float kStep = 1.0f / 120.0f;
constexpr int kSteps = 600;
constexpr int kVehicles = 40;
constexpr int kProps = 20;
constexpr int kGates = 10;
constexpr float kCityHalf = 200.0f;
constexpr float kBlock = 16.0f;
// The vehicles' drive: an acceleration kept up along the start heading.
constexpr float kDrive = 9.0f;
// ODE's solver: QuickStep iterations and the most contacts one geometry pair makes.
// Set to the work ours does: one contact per geometry pair (the ground included), one pass.
constexpr int kOdeIterations = 1;
constexpr int kOdeContactsPerPair = 1;

// ---- The scene, described once for both engines ----

struct Building {
    float x, z, hx, hy, hz;
};
struct Mover {
    float x, y, z, heading, speed;
};

struct Scene {
    std::vector<Building> buildings;  // boxes standing on the ground
    std::vector<Mover> vehicles;
    std::vector<Mover> props;  // kind by index: box, cylinder, sphere
    std::vector<Mover> gates;  // pivot positions

    Scene() {
        for (float x = -kCityHalf + kBlock / 2; x < kCityHalf; x += kBlock)
            for (float z = -kCityHalf + kBlock / 2; z < kCityHalf; z += kBlock) {
                const int i = static_cast<int>(buildings.size());
                buildings.push_back(Building{x, z, 4.0f + float(i % 3), 5.0f + float(i % 5), 4.0f + float(i % 2)});
                // Three posts along the street of each block.
                for (int p = 0; p < 3; ++p)
                    buildings.push_back(Building{x + 7.0f, z - 5.0f + 5.0f * float(p), 0.15f, 2.0f, 0.15f});
            }
        // Vehicles drive along the streets (the lines between blocks), props stand in them.
        for (int i = 0; i < kVehicles; ++i) {
            const float lane = -kCityHalf + kBlock * float(4 + (i % 8) * 3);
            const float along = -60.0f + 12.0f * float(i / 8) + 3.0f * float(i % 3);
            // Headings across the grid, so that they run into buildings, posts and each other.
            const bool east = (i % 2) == 0;
            const float heading = 0.35f * float(i % 9) - 1.4f + (east ? 0.0f : 1.5707964f);
            vehicles.push_back(east ? Mover{along, 1.2f, lane, heading, 12.0f}
                                    : Mover{lane, 1.2f, along, heading, 12.0f});
        }
        for (int i = 0; i < kProps; ++i) {
            const float lane = -kCityHalf + kBlock * float(4 + (i % 8) * 3);
            props.push_back(Mover{-40.0f + 9.0f * float(i), 1.0f, lane + 1.0f, 0.3f * float(i), 0.0f});
        }
        for (int i = 0; i < kGates; ++i) {
            const float lane = -kCityHalf + kBlock * float(4 + (i % 8) * 3);
            gates.push_back(Mover{-20.0f + 4.0f * float(i), 1.6f, lane - 2.0f, 0.0f, 0.0f});
        }
    }
};

const Scene& TheScene() {
    static const Scene scene;
    return scene;
}

// ---- Ours ----

// A collision blob of shapes, each a list of parts, in 16-byte aligned storage.
class Blob {
public:
    explicit Blob(const std::vector<std::vector<PhysPart>>& shapes) {
        uint32_t parts = 0;
        for (const auto& s : shapes) parts += static_cast<uint32_t>(s.size());
        const uint32_t entriesAt = sizeof(PdlBlob);
        uint32_t partsAt = entriesAt + static_cast<uint32_t>(sizeof(PhysShape) * shapes.size());
        const uint32_t size = partsAt + parts * static_cast<uint32_t>(sizeof(PhysPart)) + 16;
        words_.resize(size / 16 + 1);
        uint8_t* bytes = reinterpret_cast<uint8_t*>(words_.data());
        auto* header = reinterpret_cast<PdlBlob*>(bytes);
        header->count = static_cast<uint32_t>(shapes.size());
        header->entryOffset.value = static_cast<int32_t>(entriesAt);
        header->secondOffset.value = static_cast<int32_t>(size - 16);
        std::memcpy(header->tag, PdlBlob::kTag, sizeof header->tag);
        for (size_t i = 0; i < shapes.size(); ++i) {
            const uint32_t at = entriesAt + static_cast<uint32_t>(i * sizeof(PhysShape));
            auto* entry = reinterpret_cast<PhysShape*>(bytes + at);
            entry->partCount = static_cast<int32_t>(shapes[i].size());
            entry->partOffset.value = static_cast<int32_t>(partsAt - at);
            entry->boundRadius = 8.0f;
            for (const PhysPart& p : shapes[i]) {
                std::memcpy(bytes + partsAt, &p, sizeof p);
                partsAt += sizeof(PhysPart);
            }
        }
        PdlBlob::Resolve(bytes, size, &pdl);
    }
    PdlBlob* pdl = nullptr;

private:
    std::vector<Vec4> words_;
};

enum Shape { kBuildingShape, kPostShape, kVehicleShape, kBoxProp, kCylinderProp, kSphereProp, kLeafShape };

std::vector<std::vector<PhysPart>> Shapes() {
    std::vector<std::vector<PhysPart>> s(7);
    s[kBuildingShape] = {BenchPart(kPhysPartBox, 1, 1, 1, 0, 0, 0, 1)};  // scaled per building below
    s[kPostShape] = {BenchPart(kPhysPartBox, 0.15f, 2, 0.15f, 0, 0, 0, 6)};
    s[kVehicleShape] = {BenchPart(kPhysPartBox, 2.2f, 1.0f, 1.2f, 0, 0, 0, 0),
                        BenchPart(kPhysPartBox, 2.0f, 0.5f, 1.0f, 0, 0.2f, 0, 3),
                        BenchPart(kPhysPartSphere, 0.4f, 0, 0, 1.4f, -0.5f, 0.9f, 3),
                        BenchPart(kPhysPartSphere, 0.4f, 0, 0, 1.4f, -0.5f, -0.9f, 3),
                        BenchPart(kPhysPartSphere, 0.4f, 0, 0, -1.4f, -0.5f, 0.9f, 3),
                        BenchPart(kPhysPartSphere, 0.4f, 0, 0, -1.4f, -0.5f, -0.9f, 3)};
    s[kBoxProp] = {BenchPart(kPhysPartBox, 0.5f, 0.5f, 0.5f, 0, 0, 0, 7)};
    s[kCylinderProp] = {BenchPart(kPhysPartCylinder, 0.4f, 0.6f, 0, 0, 0, 0, 7)};
    s[kSphereProp] = {BenchPart(kPhysPartSphere, 0.5f, 0, 0, 0, 0, 0, 7)};
    s[kLeafShape] = {BenchPart(kPhysPartBox, 1.0f, 1.5f, 0.1f, 0, 0, 0, 11)};
    return s;
}

// The buildings each need their own box: one shape per building size.
std::vector<std::vector<PhysPart>> CityShapes(const Scene& scene, std::vector<uint16_t>* shapeOf) {
    std::vector<std::vector<PhysPart>> shapes;
    std::map<std::vector<float>, uint16_t> sizes;
    for (const Building& b : scene.buildings) {
        const std::vector<float> key{b.hx, b.hy, b.hz};
        auto it = sizes.find(key);
        if (it == sizes.end()) {
            it = sizes.emplace(key, static_cast<uint16_t>(shapes.size())).first;
            shapes.push_back({BenchPart(kPhysPartBox, b.hx, b.hy, b.hz, 0, 0, 0, 1)});
        }
        shapeOf->push_back(it->second);
    }
    return shapes;
}

void FlatGround(const Vec4*, PhysGroundSample* out) {
    out->normal = Vec4(0, 1, 0, 0);
    out->height = 0.0f;
    out->surface = 0;
}

// The static city as one loose quadtree over [-240, 240): every instance in a node of level 5
// (cells of 15 units), nodes breadth first.
struct City {
    std::vector<PhysQuadNode> nodes;
    std::vector<PhysQuadItem> items;
    std::vector<PhysGeom> placements;
    std::vector<uint32_t> excluded;
    PhysInstanceList list{};
    PhysInstanceMasks masks{};

    explicit City(const Scene& scene, const std::vector<uint16_t>& shapeOf) {
        constexpr int kLevel = 5;
        const float root = 480.0f, origin = -240.0f;
        const float cell = root / float(1 << kLevel);
        std::map<std::vector<int>, std::vector<int>> members;  // (level, x, z) -> instances
        for (size_t i = 0; i < scene.buildings.size(); ++i) {
            const Building& b = scene.buildings[i];
            PhysGeom g{};
            g.position[0] = b.x;
            g.position[1] = b.hy;
            g.position[2] = b.z;
            g.rotation[3] = 1.0f;
            placements.push_back(g);
            int x = static_cast<int>(std::floor((b.x - origin) / cell));
            int z = static_cast<int>(std::floor((b.z - origin) / cell));
            members[{kLevel, x, z}].push_back(static_cast<int>(i));
            for (int level = kLevel - 1; level >= 0; --level) {
                x /= 2;
                z /= 2;
                members[{level, x, z}];
            }
        }
        std::vector<std::vector<int>> order{{0, 0, 0}};
        std::map<std::vector<int>, int> index;
        for (size_t k = 0; k < order.size(); ++k) {
            index[order[k]] = static_cast<int>(k);
            for (int pos = 0; pos < 4; ++pos) {
                const std::vector<int> child{order[k][0] + 1, order[k][1] * 2 + (pos & 1),
                                             order[k][2] * 2 + (pos >> 1)};
                if (members.count(child) != 0) order.push_back(child);
            }
        }
        for (const auto& key : order) {
            const std::vector<int>& m = members[key];
            PhysQuadNode n{};
            n.items = static_cast<uint16_t>((m.size() << 12) | (m.empty() ? 0 : items.size()));
            n.level = static_cast<uint8_t>(key[0]);
            n.cellX = static_cast<uint16_t>(key[1]);
            n.cellZ = static_cast<uint16_t>(key[2]);
            for (int i : m)
                items.push_back(
                    PhysQuadItem{static_cast<uint16_t>(0x1000 + shapeOf[size_t(i)]), static_cast<uint16_t>(i)});
            nodes.push_back(n);
        }
        for (const auto& key : order) {
            if (key[0] == 0) continue;
            const std::vector<int> parent{key[0] - 1, key[1] / 2, key[2] / 2};
            nodes[size_t(index[parent])].children[(key[1] & 1) + 2 * (key[2] & 1)] = static_cast<uint16_t>(index[key]);
        }
        excluded.assign(placements.size() / 32 + 1, 0u);
        list.nodes = nodes.data();
        list.items = items.data();
        list.nodeCount = static_cast<int32_t>(nodes.size());
        list.itemCount = static_cast<int32_t>(items.size());
        list.rootCellSize = root;
        list.originX = origin;
        list.originZ = origin;
        list.gridCount = 1;
        for (auto& e : masks.excluded) e = excluded.data();
        const int32_t n = static_cast<int32_t>(placements.size());
        for (int32_t& b : masks.bound) b = n;
        masks.end = n;
    }
};

Quat Yaw(float angle) { return Quat(0.0f, std::sin(angle * 0.5f), 0.0f, std::cos(angle * 0.5f)); }

struct OurWorld {
    PhysicsWorldSetup* setup = nullptr;
    PhysWorld* world = nullptr;
    Blob bodies{Shapes()};
    std::vector<uint16_t> shapeOf;
    Blob city;
    City list;
    std::vector<PhysBody*> vehicles;

    // Without the force-driven vehicles their 40 bodies are free for cars.
    explicit OurWorld(bool forcedVehicles = true) : city(CityShapes(TheScene(), &shapeOf)), list(TheScene(), shapeOf) {
        setup = CreateService<PhysicsWorldSetup>(ServiceId::PhysicsWorldSetup);
        setup->Create(kStep);
        world = setup->GetWorld();
        PhysWorld::SetGroundCallback(world, &FlatGround);
        PhysWorld::SetStaticGeometry(world, city.pdl, 1);
        PhysWorld::AddGeometryInstances(world, &list.list, list.placements.data(), &list.masks);
        const Scene& scene = TheScene();
        for (const Mover& v : forcedVehicles ? scene.vehicles : std::vector<Mover>{}) {
            PhysBody* b = Create(kVehicleShape, v, 1);
            vehicles.push_back(b);
            PhysBody::SetMass(b, 1200.0f);
            const Vec4 inertia(1200.0f * 1.7f, 1200.0f * 2.5f, 1200.0f * 1.9f, 0.0f);
            PhysBody::SetInverseInertia(b, &inertia);
            const Vec4 velocity(v.speed * std::cos(v.heading), 0.0f, -v.speed * std::sin(v.heading), 0.0f);
            PhysBody::SetLinearVelocity(b, &velocity);
            // The force accumulator keeps acting in every step.
            b->dyn.force =
                Vec4(kDrive * 1200.0f * std::cos(v.heading), 0.0f, -kDrive * 1200.0f * std::sin(v.heading), 0.0f);
        }
        for (size_t i = 0; i < scene.props.size(); ++i) Create(kBoxProp + int(i % 3), scene.props[i], 5);
        for (const Mover& g : scene.gates) {
            // Two leaves: the first hinged to the world at its left edge, the second to the first.
            PhysBody* first = Create(kLeafShape, Mover{g.x + 1.0f, g.y, g.z, 0, 0}, 1);
            PhysBody* second = Create(kLeafShape, Mover{g.x + 3.0f, g.y, g.z, 0, 0}, 1);
            PhysChain* chain = nullptr;
            PhysWorld::CreateArticulation(first, &chain);
            const Vec4 up(0, 1, 0, 0), ref(1, 0, 0, 0), left(-1, 0, 0, 0), right(1, 0, 0, 0);
            const Vec4 pivot(g.x, g.y, g.z, 0);
            PhysBody::AttachLinkAtPoint(chain, &left, &up, &ref, &pivot, &up, &ref, 1);
            PhysBody::AttachLink(second, &left, &up, &ref, first, &right, &up, &ref, 1);
            for (PhysBody* leaf : {first, second}) {
                PhysLink::SetStiffness(leaf, 2.0f);
                PhysLink::SetMinAngle(leaf, -1.5f);
                PhysLink::SetMaxAngle(leaf, 1.5f);
            }
        }
        PhysWorld::RefreshBroadphaseBounds(world);
    }
    ~OurWorld() { ServiceTable::Destroy(ServiceId::PhysicsWorldSetup); }

    PhysBody* Create(int shape, const Mover& m, int32_t group) {
        PhysBody* b = nullptr;
        const Vec4 at(m.x, m.y, m.z, 0);
        const Quat q = Yaw(m.heading);
        PhysWorld::CreateBody(world, PdlBlob::GetEntry(bodies.pdl, shape), &at, &q, &b);
        PhysBody::SetCollisionGroup(b, group);
        return b;
    }
};

// FNV-1a over every live body's state and every chain's joints: speed work must leave it as it is.
uint64_t HashWorld(const PhysWorld* world) {
    uint64_t h = 1469598103934665603ull;
    auto bytes = [&h](const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211ull;
    };
    const PhysPoolList& live = world->bodyPool->list;
    for (int32_t i = 0; i < live.liveCount; ++i) {
        const PhysBody* b = live.arrayStart[i];
        bytes(&b->dyn.position, sizeof(Vec4));
        bytes(&b->dyn.orientation, sizeof(Quat));
        bytes(&b->dyn.velocity, sizeof(Vec4));
        bytes(&b->dyn.angularMomentum, sizeof(Vec4));
        bytes(&b->dyn.state, sizeof b->dyn.state);
        bytes(b->matrix.m, sizeof b->matrix.m);
        bytes(&b->boxMin, sizeof(Vec4));
        bytes(&b->boxMax, sizeof(Vec4));
    }
    const PhysRecordList& chains = world->chainPool->chainList;
    for (int32_t i = 0; i < chains.liveCount; ++i) {
        const auto* chain = static_cast<const PhysChain*>(PhysRecordList::Live(&chains, i));
        bytes(chain->angles, sizeof(float) * size_t(chain->linkCount));
        bytes(chain->rates, sizeof(float) * size_t(chain->linkCount));
    }
    return h;
}

// Contacts resolved, told by a contact callback that only counts, in an untimed run of the same
// world: body pairs, and the ground pass's (which name the world's fixed body as the second).
struct OurContacts {
    long long pairs = 0, ground = 0;
};
OurContacts g_ourContacts;
const PhysBodyHead* g_groundBody = nullptr;
void CountContact(PhysBody*, PhysBodyHead* second, PhysContactFrame*, const Vec4*) {
    if (second == nullptr) return;
    if (second == g_groundBody) ++g_ourContacts.ground;
    else ++g_ourContacts.pairs;
}

OurContacts CountOurContacts(uint64_t* hash) {
    OurWorld w;
    int listener = 0;
    const PhysPoolList& live = w.world->bodyPool->list;
    for (int32_t i = 0; i < live.liveCount; ++i) PhysBody::SetListener(live.arrayStart[i], &listener);
    PhysWorld::SetContactCallback(w.world, &CountContact);
    g_ourContacts = OurContacts();
    g_groundBody = &w.world->worldBody;
    for (int i = 0; i < kSteps; ++i) w.setup->Step();
    *hash = HashWorld(w.world);
    return g_ourContacts;
}

// Mean distance the vehicles moved over the ground from their start positions.
double MeanTravel(const std::vector<Vec4>& ends) {
    double sum = 0.0;
    for (size_t i = 0; i < ends.size(); ++i) {
        const Mover& v = TheScene().vehicles[i];
        sum += std::hypot(double(ends[i].x - v.x), double(ends[i].z - v.z));
    }
    return ends.empty() ? 0.0 : sum / double(ends.size());
}

void BM_OurStep(benchmark::State& state) {
    uint64_t hash = 0;
    double travel = 0.0;
    for (auto _ : state) {
        OurWorld w;
        const double start = benchratio::ThreadSeconds();
        for (int i = 0; i < kSteps; ++i) w.setup->Step();
        state.SetIterationTime((benchratio::ThreadSeconds() - start) / kSteps);
        hash = HashWorld(w.world);
        std::vector<Vec4> ends;
        for (const PhysBody* b : w.vehicles) ends.push_back(b->dyn.position);
        travel = MeanTravel(ends);
    }
    state.counters["vehicle travel"] = travel;
    uint64_t countedHash = 0;
    const OurContacts contacts = CountOurContacts(&countedHash);
    // One contact per touching body pair: the pairs are the contacts.
    state.counters["pair contacts/step"] = double(contacts.pairs) / kSteps;
    state.counters["contacts/pair"] = contacts.pairs > 0 ? 1.0 : 0.0;
    state.counters["ground contacts/step"] = double(contacts.ground) / kSteps;
    state.counters["solver iterations"] = 1;
    std::printf("world hash after %d steps: %016llx (%s with the counting callback)\n", kSteps,
                static_cast<unsigned long long>(hash), countedHash == hash ? "the same" : "different");
}
BENCHMARK(BM_OurStep)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);

// The same world with 40 car models (code 6, T0, no effects) in place of the force-driven
// vehicles, at the vehicles' start poses, scripted: full throttle with a slow steering sweep.
// Timed per tick: every car's Step and the physics step. Reports the mean tick and the slowest.
void BM_OurCarsStep(benchmark::State& state) {
    KitSoundListLoan sounds;
    KitBytes image = KitCarRecords::Symmetric4().Write();
    VehicleBody body;
    if (!body.Init(image.Data(), image.Size(), nullptr, -1)) {
        state.SkipWithError("the car record was refused");
        return;
    }
    double slowest = 0.0;
    uint64_t hash = 0;
    for (auto _ : state) {
        OurWorld w(false);
        std::vector<std::unique_ptr<CarDynamics>> cars;
        for (const Mover& v : TheScene().vehicles) {
            auto car = std::make_unique<CarDynamics>();
            // The body's forward axis is +z; the movers' headings turn +x.
            if (car->InitAt(Vec4(v.x, 0.6f, v.z, 0), Yaw(v.heading + 1.5707964f), &body)) cars.push_back(std::move(car));
        }
        PhysWorld::RefreshBroadphaseBounds(w.world);
        double total = 0.0;
        for (int i = 0; i < kSteps; ++i) {
            const float steer = std::sin(float(i) * 0.01f);
            for (size_t c = 0; c < cars.size(); ++c)
                cars[c]->SetControls(DriveControls{{1.0f, c % 2 ? steer : -steer, 0.0f, 0.0f, 0.0f}, 0});
            const double start = benchratio::ThreadSeconds();
            for (auto& car : cars) car->Step();
            w.setup->Step();
            const double tick = benchratio::ThreadSeconds() - start - benchratio::ThreadClockCost();
            total += tick;
            slowest = std::max(slowest, tick);
        }
        state.SetIterationTime(total / kSteps);
        state.counters["cars"] = double(cars.size());
        hash = HashWorld(w.world);
        cars.clear();
    }
    state.counters["slowest tick us"] = slowest * 1e6;
    std::printf("car world hash after %d steps: %016llx\n", kSteps, static_cast<unsigned long long>(hash));
}
BENCHMARK(BM_OurCarsStep)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);

// The same world with every body owned by a no-op listener (a vehicle's link), stepped twice
// from the same start in one run: without a contact callback, then with HandlePhysicsContact and
// no-op gameplay services installed. Reports both means and the share the dispatch adds.
struct NoOpOwner : ContactListener, PursuitContactSink, PairContactSink, RumbleSink, PlayerObjectSource,
                   ImpactSoundSink, WorldEffectPort, OneShotEmitterEffect {
    void OnContact(const VehicleContact&) override {}
    void OnVehicleContact(VehicleEntityBase*, VehicleEntityBase*, const Vec4&) override {}
    void OnWorldContact(VehicleEntityBase*, const Vec4&) override {}
    void OnPairContact(PhysBody*, PhysBody*, const Vec4&, int32_t) override {}
    void Rumble(int32_t, float) override {}
    PhysBody* PlayerBody() override { return nullptr; }
    bool PlayerPosition(Vec4*) override { return false; }
    void OnImpact(const ImpactRecord&) override {}
    OneShotEmitterEffect* AcquireDustPuff() override { return this; }
    void AcquireDebrisTrail(DebrisTrail** out) override { *out = nullptr; }
    void ReleaseDebrisTrail(DebrisTrail** trail) override { *trail = nullptr; }
    void Start(const Vec4&) override {}
    void StartWithDirection(const Vec4&, const Vec4&, float) override {}
};

double TimedSteps(bool dispatch, uint64_t* hash) {
    OurWorld w;
    NoOpOwner owner;
    OwnerLink link;
    link.Set(&owner, reinterpret_cast<VehicleEntityBase*>(&owner), nullptr);
    const PhysPoolList& live = w.world->bodyPool->list;
    for (int32_t i = 0; i < live.liveCount; ++i) PhysBody::SetListener(live.arrayStart[i], &link);
    GameplayPorts ports;
    ports.pursuit = &owner;
    ports.pairListeners = &owner;
    ports.rumble = &owner;
    ports.player = &owner;
    ports.effects = &owner;
    GameplayPorts::Install(ports);
    WorldManager::SetImpactSink(&owner);
    if (dispatch) PhysWorld::SetContactCallback(w.world, &HandlePhysicsContact);
    const double start = benchratio::ThreadSeconds();
    for (int i = 0; i < kSteps; ++i) w.setup->Step();
    const double elapsed = benchratio::ThreadSeconds() - start;
    *hash = HashWorld(w.world);
    GameplayPorts::Install(GameplayPorts());
    WorldManager::SetImpactSink(nullptr);
    return elapsed / kSteps;
}

void BM_OurStepContactDispatch(benchmark::State& state) {
    double plain = 0.0, dispatched = 0.0;
    uint64_t plainHash = 0, dispatchedHash = 0;
    for (auto _ : state) {
        plain += TimedSteps(false, &plainHash);
        const double with = TimedSteps(true, &dispatchedHash);
        dispatched += with;
        state.SetIterationTime(with);
    }
    const double n = double(state.iterations());
    state.counters["without us"] = plain / n * 1e6;
    state.counters["with us"] = dispatched / n * 1e6;
    state.counters["added %"] = plain > 0.0 ? (dispatched / plain - 1.0) * 100.0 : 0.0;
    std::printf("contact dispatch: %s world\n", plainHash == dispatchedHash ? "same" : "different");
}
BENCHMARK(BM_OurStepContactDispatch)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);

// ---- ODE ----

#if VELKOR_HAVE_ODE

// ODE's side runs in its own axis convention, z up: the scene is turned a quarter about x, so
// (x, y, z) here is (x, -z, y) there, headings turn about z, and the quadtree space (which halves
// its x and y axes) divides the ground plane as ours does.
struct OdePoint {
    double x, y, z;
};
OdePoint Turned(double x, double y, double z) { return OdePoint{x, -z, y}; }

struct OdeWorld {
    dWorldID world;
    dSpaceID movers;   // sweep and prune over everything that moves
    dSpaceID statics;  // the city, in a quadtree built once
    dGeomID ground;    // in no space: every mover is tested against it, as our ground pass does
    dJointGroupID contacts;
    std::vector<dBodyID> vehicles;
    std::vector<dGeomID> moving;
    long long pairContacts = 0, touchingPairs = 0, groundContacts = 0;

    OdeWorld() {
        dInitODE2(0);
        world = dWorldCreate();
        movers = dSweepAndPruneSpaceCreate(nullptr, dSAP_AXES_XYZ);
        const dVector3 centre = {0, 0, 0, 0}, extents = {2 * kCityHalf + 80, 2 * kCityHalf + 80, 40, 0};
        statics = dQuadTreeSpaceCreate(nullptr, centre, extents, 6);
        contacts = dJointGroupCreate(0);
        dWorldSetGravity(world, 0, 0, -10);
        dWorldSetQuickStepNumIterations(world, kOdeIterations);
        // Our sleeping rule: at most 0.5 units/s and 1 rad/s (ours also asks for resting supports).
        dWorldSetAutoDisableFlag(world, 1);
        dWorldSetAutoDisableLinearThreshold(world, 0.5);
        dWorldSetAutoDisableAngularThreshold(world, 1.0);
        dWorldSetAutoDisableSteps(world, 3);
        dWorldSetAutoDisableTime(world, 0);
        ground = dCreatePlane(nullptr, 0, 0, 1, 0);
        const Scene& scene = TheScene();
        for (const Building& b : scene.buildings) {
            dGeomID g = Box(statics, b.hx, b.hy, b.hz);
            const OdePoint at = Turned(b.x, b.hy, b.z);
            dGeomSetPosition(g, at.x, at.y, at.z);
        }
        for (const Mover& v : scene.vehicles) {
            dBodyID body = Body(v);
            // Our mass and inertia (about the turned axes).
            dMass mass;
            dMassSetParameters(&mass, 1200, 0, 0, 0, 1200 * 1.7, 1200 * 1.9, 1200 * 2.5, 0, 0, 0);
            dBodySetMass(body, &mass);
            dBodySetLinearVel(body, v.speed * std::cos(v.heading), v.speed * std::sin(v.heading), 0);
            vehicles.push_back(body);
            // Our real parts: the hull box and four wheel spheres (our part 0 only bounds them).
            Attach(Box(movers, 2.0, 0.5, 1.0), body, Turned(0, 0.2, 0));
            for (int w = 0; w < 4; ++w)
                Attach(dCreateSphere(movers, 0.4), body, Turned((w & 1) ? -1.4 : 1.4, -0.5, (w & 2) ? -0.9 : 0.9));
        }
        for (size_t i = 0; i < scene.props.size(); ++i) {
            dBodyID body = Body(scene.props[i]);
            // ODE's cylinder runs along its z, which is up here: it stands as ours does.
            dGeomID g = i % 3 == 0 ? Box(movers, 0.5, 0.5, 0.5)
                                   : (i % 3 == 1 ? dCreateCylinder(movers, 0.4, 1.2) : dCreateSphere(movers, 0.5));
            Keep(g, body);
        }
        for (const Mover& g : scene.gates) {
            dBodyID first = Body(Mover{g.x + 1.0f, g.y, g.z, 0, 0});
            dBodyID second = Body(Mover{g.x + 3.0f, g.y, g.z, 0, 0});
            for (dBodyID leaf : {first, second}) Keep(Box(movers, 1.0, 1.5, 0.1), leaf);
            dJointID pin = dJointCreateHinge(world, nullptr);
            dJointAttach(pin, first, nullptr);
            const OdePoint pivot = Turned(g.x, g.y, g.z), middleAt = Turned(g.x + 2.0f, g.y, g.z);
            dJointSetHingeAnchor(pin, pivot.x, pivot.y, pivot.z);
            dJointSetHingeAxis(pin, 0, 0, 1);
            dJointID middle = dJointCreateHinge(world, nullptr);
            dJointAttach(middle, second, first);
            dJointSetHingeAnchor(middle, middleAt.x, middleAt.y, middleAt.z);
            dJointSetHingeAxis(middle, 0, 0, 1);
        }
    }
    ~OdeWorld() {
        dJointGroupDestroy(contacts);
        dGeomDestroy(ground);
        dSpaceDestroy(movers);
        dSpaceDestroy(statics);
        dWorldDestroy(world);
        dCloseODE();
    }

    // A box of our half extents (x, y up, z), turned.
    static dGeomID Box(dSpaceID space, double hx, double hy, double hz) {
        return dCreateBox(space, 2 * hx, 2 * hz, 2 * hy);
    }
    dBodyID Body(const Mover& m) {
        dBodyID body = dBodyCreate(world);
        const OdePoint at = Turned(m.x, m.y, m.z);
        dBodySetPosition(body, at.x, at.y, at.z);
        dQuaternion q = {std::cos(m.heading * 0.5f), 0, 0, std::sin(m.heading * 0.5f)};
        dBodySetQuaternion(body, q);
        return body;
    }
    void Keep(dGeomID g, dBodyID body) {
        dGeomSetBody(g, body);
        moving.push_back(g);
    }
    void Attach(dGeomID g, dBodyID body, const OdePoint& at) {
        Keep(g, body);
        dGeomSetOffsetPosition(g, at.x, at.y, at.z);
    }

    static void NearCallback(void* data, dGeomID a, dGeomID b) {
        auto* self = static_cast<OdeWorld*>(data);
        dBodyID ba = dGeomGetBody(a), bb = dGeomGetBody(b);
        if (ba == nullptr && bb == nullptr) return;
        if (ba != nullptr && bb != nullptr && dAreConnected(ba, bb)) return;
        // Two resting sides need no contact, as our pair pass skips dormant pairs.
        if ((ba == nullptr || !dBodyIsEnabled(ba)) && (bb == nullptr || !dBodyIsEnabled(bb))) return;
        dContact contact[kOdeContactsPerPair] = {};
        const int n = dCollide(a, b, kOdeContactsPerPair, &contact[0].geom, sizeof(dContact));
        if (b == self->ground) {
            self->groundContacts += n;
        } else if (n > 0) {
            self->pairContacts += n;
            ++self->touchingPairs;
        }
        for (int i = 0; i < n; ++i) {
            contact[i].surface.mode = dContactBounce;
            contact[i].surface.mu = 0.6;
            contact[i].surface.bounce = 0.25;
            dJointAttach(dJointCreateContact(self->world, self->contacts, &contact[i]), ba, bb);
        }
    }
    void Step() {
        const Scene& scene = TheScene();
        for (size_t i = 0; i < vehicles.size(); ++i) {
            // An asleep vehicle stays asleep, as ours does: its drive acts only while it moves.
            if (!dBodyIsEnabled(vehicles[i])) continue;
            const float h = scene.vehicles[i].heading;
            dBodyAddForce(vehicles[i], kDrive * 1200.0f * std::cos(h), kDrive * 1200.0f * std::sin(h), 0);
        }
        dSpaceCollide(movers, this, &NearCallback);
        dSpaceCollide2(reinterpret_cast<dGeomID>(movers), reinterpret_cast<dGeomID>(statics), this, &NearCallback);
        for (dGeomID g : moving) NearCallback(this, g, ground);
        dWorldQuickStep(world, kStep);
        dJointGroupEmpty(contacts);
    }
};

void BM_OdeStep(benchmark::State& state) {
    long long pairContacts = 0, pairs = 0, ground = 0;
    double travel = 0.0;
    for (auto _ : state) {
        OdeWorld w;
        const double start = benchratio::ThreadSeconds();
        for (int i = 0; i < kSteps; ++i) w.Step();
        state.SetIterationTime((benchratio::ThreadSeconds() - start) / kSteps);
        pairContacts = w.pairContacts;
        pairs = w.touchingPairs;
        ground = w.groundContacts;
        // Turned back: ODE's (x, y) is our (x, -z).
        std::vector<Vec4> ends;
        for (dBodyID b : w.vehicles) {
            const dReal* p = dBodyGetPosition(b);
            ends.push_back(Vec4(float(p[0]), float(p[2]), float(-p[1]), 0.0f));
        }
        travel = MeanTravel(ends);
    }
    state.counters["vehicle travel"] = travel;
    state.counters["pair contacts/step"] = double(pairContacts) / kSteps;
    state.counters["contacts/pair"] = pairs > 0 ? double(pairContacts) / double(pairs) : 0.0;
    state.counters["ground contacts/step"] = double(ground) / kSteps;
    state.counters["solver iterations"] = kOdeIterations;
}
BENCHMARK(BM_OdeStep)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);

#endif

}  // namespace

int main(int argc, char** argv) {
    benchmark::AddCustomContext("ours", "one contact per body pair (the deepest part pair) resolved once in pass order "
                                        "(no iterations), ground by callback, float, y up");
#if VELKOR_HAVE_ODE
    benchmark::AddCustomContext("ODE", std::string("at most 1 contact per geometry pair, QuickStep with 1 iteration, "
                                                   "a ground plane, sleeping on speed alone, the scene turned z up, ") +
                                           (sizeof(dReal) == 8 ? "double" : "float"));
#endif
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        const double ours = r.Counter("BM_OurStep", "pair contacts/step") + r.Counter("BM_OurStep", "ground contacts/step");
        const double ode = r.Counter("BM_OdeStep", "pair contacts/step") + r.Counter("BM_OdeStep", "ground contacts/step");
        char differs[512];
        std::snprintf(differs, sizeof differs,
                      "the worlds play out apart: ours resolves %.1f contacts a step (body pairs and ground), ODE %.1f, "
                      "its vehicles thrown off the ground and put to sleep on speed alone; ours also walks the compound "
                      "parts of every candidate pair and the static city's quadtree cells level by level, in float",
                      ours, ode);
        r.Ratio("world step, ours against ODE's", "BM_OurStep", "BM_OdeStep", benchratio::AtMost(0.30), differs);
        r.Ratio("40 car models' steps and the world step against the world step", "BM_OurCarsStep", "BM_OurStep",
                benchratio::AtMost(2.0),
                "each car casts its wheels' probe rays through the city's quadtrees and works out its suspension, "
                "engine, gearbox and tyre forces every tick, where the force-driven vehicles are pushed only");
        if (r.Ran("BM_OurStepContactDispatch"))
            benchratio::Judge("contact dispatch added to the world step", r.Counter("BM_OurStepContactDispatch", "added %"),
                              "%.1f%%", benchratio::AtMost(10.0, "%"),
                              "every contact goes through HandlePhysicsContact to the owners' listeners, the pursuit, "
                              "pair, rumble, impact sound and effect ports");
        for (const char* side : {"BM_OurStep", "BM_OdeStep"})
            if (r.Ran(side))
                std::printf("%s: %.1f body-pair contacts a step, %.2f contacts per pair, %.1f ground contacts a step, "
                            "%.0f solver iterations; vehicles moved %.1f units on average\n",
                            side, r.Counter(side, "pair contacts/step"), r.Counter(side, "contacts/pair"),
                            r.Counter(side, "ground contacts/step"), r.Counter(side, "solver iterations"),
                            r.Counter(side, "vehicle travel"));
    });
}
