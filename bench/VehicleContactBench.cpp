// One hard contact on a 20-part car that carries 128 damage marks (8 on each of 16 parts):
// OnContact runs the whole contact handling and lays all 128 marks again from their anchors at
// the parts' new weights. Beside it, a flat loop writes the same 128 quads from the same anchors
// and weights into a plain array, with no vehicle around it. The contact should stay within 3x
// of the flat loop; the ratio is printed after the runs.
// Still differs: the contact also filters, judges and spreads the hit over the parts (a node
// walk with a reach test per part), shares the zone damage and updates the crushed shape, and
// each relaid mark finds its slot and ring and checks its anchor; the flat loop only decodes,
// blends and writes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "physics/PhysBody.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/DeformDataBlock.h"
#include "vehicles/VehicleAnchors.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/VertexRing.h"
#include "vehicles/kit/ContactKit.h"
#include "vehicles/kit/VehicleKit.h"

namespace {

constexpr int kParts = 20;
constexpr int kMarkedParts = 16;
constexpr int kMarksPerPart = 8;

struct NullRingBuffer : RingVertexBuffer {
    void Update(const RingBufferBlock&) override {}
};

KitAnchor Paint(float x, float z) {
    KitAnchor a{};
    a.pointA = Vec4(x, 0.1f, z, 1);
    a.pointB = Vec4(x, 0.4f, z + 0.1f, 1);
    a.normalA[0] = 128, a.normalA[1] = 255, a.normalA[2] = 128;
    a.normalB[0] = 200, a.normalB[1] = 200, a.normalB[2] = 128;
    return a;
}

// A shell and 19 panels of type 60 (they neither swing nor come off) laid along the car.
std::unique_ptr<KitModel> TwentyPartCar() {
    KitModelBuilder b;
    b.RootShape(b.AddShape({KitBox(1.0f, 0.8f, 2.2f)}));
    const int panel = b.AddShape({KitBox(0.4f, 0.1f, 0.3f)});
    b.AddNode(1, 1, 0x1, -1, static_cast<uint16_t>(panel), -1, 0);
    b.PartRest(0, Mat44::Identity());
    for (int p = 1; p < kParts; ++p) {
        b.AddNode(1, 60, 0x1, 0, static_cast<uint16_t>(panel), -1, static_cast<int16_t>(p));
        b.PartRest(p, KitPlace(p % 2 ? -0.6f : 0.6f, 0.5f, -2.0f + 0.21f * static_cast<float>(p)));
    }
    std::vector<std::vector<KitAnchor>> groups;
    for (int g = 0; g < kMarkedParts; ++g) {
        std::vector<KitAnchor> anchors;
        for (int k = 0; k < kMarksPerPart; ++k) anchors.push_back(Paint(-0.3f + 0.08f * k, 0.05f * g));
        groups.push_back(anchors);
        b.AnchorGroup(g + 1, g);
    }
    b.Anchors(groups).Handling(0, 1200.0f).Handling(138, 1.0f).Handling(139, 1.0f).Handling(36, 2.0f);
    return b.Build();
}

struct Scene {
    KitWorld world;
    NullRingBuffer buffer;
    VehicleManager manager;
    std::unique_ptr<KitModel> model = TwentyPartCar();
    std::unique_ptr<KitDynamics> dynamics;
    CoreVehicle vehicle;
    KitContact contact{nullptr};

    Scene() {
        manager.InitDeformStores(&buffer, &buffer);
        dynamics = std::make_unique<KitDynamics>(world.world);
        PhysBody::SetMass(dynamics->body, 1200.0f);
        KitBind(vehicle, *dynamics, *model, &manager);
        vehicle.contactCountdown = 0;
        vehicle.AcquireDeformData();
        for (int p = 1; p <= kMarkedParts; ++p) {
            const uint32_t first = vehicle.model.anchors.GroupFirst(static_cast<uint32_t>(p - 1));
            for (int k = 0; k < kMarksPerPart; ++k) vehicle.AddMark(static_cast<int32_t>(first) + k, p, nullptr);
        }
        contact = KitContact(dynamics->body);
        contact.Local(Vec4(0.2f, 0.3f, 2.2f, 1)).Impulse(Vec4(0, 0, -30.0f * 1200.0f, 0));
    }
    ~Scene() {
        vehicle.TeardownParts();
        vehicle.ReleaseDeformData();
        manager.ReleaseDeformStores();
    }
    // Every part back to undeformed with its marks stored at weights no part can have: the next
    // contact relays all of them.
    void Reset() {
        for (int p = 0; p < kParts; ++p) {
            VehiclePart& part = vehicle.parts[p];
            part.deformA = part.deformB = part.deformTotal = part.hitStrength = 0.0f;
            part.contactCooldown = 0.0f;
            vehicle.deformData->parts[p].deformA = vehicle.deformData->parts[p].deformB = -1.0f;
        }
    }
    // True when every marked part's marks were laid at its present weights.
    bool AllRelaid() const {
        for (int p = 1; p <= kMarkedParts; ++p)
            if (vehicle.deformData->parts[p].deformA != vehicle.parts[p].deformA) return false;
        return true;
    }
    int Marks() const {
        int n = 0;
        for (const DeformPartRecord& r : vehicle.deformData->parts)
            for (int32_t c : r.markCounts[0]) n += c;
        return n;
    }
};

// The same quads written straight from the anchors at the parts' weights.
int FlatQuads(const CoreVehicle& vehicle, std::vector<RingVertex>& out) {
    int written = 0;
    const AnchorData& anchors = vehicle.model.anchors;
    for (int p = 1; p <= kMarkedParts; ++p) {
        const VehiclePart& part = vehicle.parts[p];
        const uint32_t first = anchors.GroupFirst(static_cast<uint32_t>(p - 1));
        for (uint32_t k = first; k < first + kMarksPerPart; ++k) {
            const AnchorRecord& a = *anchors.Record(k);
            const float t = static_cast<float>(a.blend) / 65535.0f;
            const float w = t * part.deformB + (1.0f - t) * part.deformA;
            const Vec4 pa = DecodePositionA(a), pb = DecodePositionB(a), na = DecodeNormalA(a), nb = DecodeNormalB(a);
            float n[3] = {na.x + (nb.x - na.x) * w, na.y + (nb.y - na.y) * w, na.z + (nb.z - na.z) * w};
            const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            for (float& c : n) c /= len;
            const float at[3] = {pa.x + (pb.x - pa.x) * w + n[0] * 0.005f, pa.y + (pb.y - pa.y) * w + n[1] * 0.005f,
                                 pa.z + (pb.z - pa.z) * w + n[2] * 0.005f};
            // Edges: n x up, then n x that, each 0.0375 long.
            float e1[3] = {-n[2], 0.0f, n[0]};
            const float l1 = std::sqrt(e1[0] * e1[0] + e1[2] * e1[2]);
            for (float& c : e1) c *= 0.0375f / l1;
            const float e2[3] = {n[1] * e1[2] - n[2] * e1[1], n[2] * e1[0] - n[0] * e1[2], n[0] * e1[1] - n[1] * e1[0]};
            const float corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& s : corner) {
                RingVertex& v = out[static_cast<size_t>(written++)];
                for (int i = 0; i < 3; ++i) {
                    v.position[i] = at[i] + s[0] * e1[i] + s[1] * e2[i];
                    v.normal[i] = n[i];
                }
                for (float& c : v.colour) c = 1.0f;
            }
        }
    }
    return written;
}

void BM_ContactRelaying128Marks(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        scene.Reset();
        scene.vehicle.OnContact(scene.contact);
        benchmark::DoNotOptimize(scene.vehicle.damage);
    }
    if (scene.Marks() != kMarkedParts * kMarksPerPart || !scene.AllRelaid()) {
        std::fprintf(stderr, "%d marks after the contacts (not %d), or not all relaid\n", scene.Marks(),
                     kMarkedParts * kMarksPerPart);
        std::exit(1);
    }
    state.counters["marks"] = scene.Marks();
}
BENCHMARK(BM_ContactRelaying128Marks)->Unit(benchmark::kMicrosecond);

void BM_FlatLoop128Quads(benchmark::State& state) {
    Scene scene;
    scene.Reset();
    scene.vehicle.OnContact(scene.contact);  // the weights the marks are laid at
    std::vector<RingVertex> out(static_cast<size_t>(4 * kMarkedParts * kMarksPerPart));
    for (auto _ : state) {
        benchmark::DoNotOptimize(FlatQuads(scene.vehicle, out));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FlatLoop128Quads)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        r.Ratio("OnContact against the flat loop", "BM_ContactRelaying128Marks", "BM_FlatLoop128Quads",
                benchratio::AtMost(3.0),
                "the contact also filters, judges and spreads the hit over the parts, shares the zone damage and "
                "updates the crushed shape, and each relaid mark finds its slot and ring and checks its anchor");
    });
}
