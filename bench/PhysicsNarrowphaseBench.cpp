// Narrowphase cost per pair: box-box and box-cylinder contacts and ray-box hits, ours beside
// ODE's (when ODE is installed). Before timing, face contacts are cross-checked against ODE:
// depth and normal must agree, or the program stops with a report.
// Face contacts and rays must agree with ODE to 1e-3 in depth and normal (1e-4 in ray distance);
// tilted box-cylinder poses where the two disagree are counted and printed on every run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "core/Matrix.h"
#include "core/Quat.h"
#include "physics/PhysContact.h"
#include "physics/PhysPairTest.h"
#include "physics/PhysShape.h"
#include "PhysBenchParts.h"

#if VELKOR_HAVE_ODE
#include <ode/ode.h>
#endif

namespace {

constexpr int kPoses = 1024;

// A fixed pseudo-random sequence, so every run measures the same poses.
struct Sequence {
    uint32_t state = 12345u;
    Sequence() = default;
    explicit Sequence(uint32_t seed) : state(seed) {}
    float Next(float lo, float hi) {
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(state >> 8) / 16777216.0f;
    }
};

Quat AxisAngle(float x, float y, float z, float angle) {
    const float len = std::sqrt(x * x + y * y + z * z);
    const float s = std::sin(angle * 0.5f) / len;
    return Quat(x * s, y * s, z * s, std::cos(angle * 0.5f));
}

struct Pose {
    Quat rotation;
    Vec4 position;
    Mat44 matrix;
};

Pose MakePose(const Quat& q, float x, float y, float z) {
    return Pose{q, Vec4(x, y, z, 0), Mat44::FromQuatTranslation(q, x, y, z)};
}

// Pairs whose second member lies within touching distance of the first at the origin.
std::vector<Pose> OverlappingPoses(Sequence& seq) {
    std::vector<Pose> poses;
    for (int i = 0; i < kPoses; ++i) {
        const Quat q = AxisAngle(seq.Next(-1, 1), seq.Next(-1, 1), seq.Next(-1, 1) + 0.01f, seq.Next(0, 3.1f));
        poses.push_back(MakePose(q, seq.Next(-1.8f, 1.8f), seq.Next(-1.8f, 1.8f), seq.Next(-1.8f, 1.8f)));
    }
    return poses;
}

const PhysPart kBoxA = BenchPart(kPhysPartBox, 0.5f, 0.7f, 0.9f);
const PhysPart kBoxB = BenchPart(kPhysPartBox, 0.8f, 0.4f, 0.6f);
const PhysPart kCylinder = BenchPart(kPhysPartCylinder, 0.6f, 0.9f, 0.0f);
const Mat44 kOrigin = Mat44::Identity();

// A one-part box shape for the shape-level ray test.
struct BoxShape {
    PhysShape shape{1, {32}, 2.0f, 0};
    uint32_t pad[4] = {};
    PhysPart part = kBoxA;
};
static_assert(offsetof(BoxShape, part) - offsetof(BoxShape, shape) == 32);

void BM_OursBoxBox(benchmark::State& state) {
    Sequence seq;
    const std::vector<Pose> poses = OverlappingPoses(seq);
    PhysContact c;
    size_t i = 0;
    for (auto _ : state) {
        PhysPairTest::BoxBox(kOrigin, &kBoxA, poses[i].matrix, &kBoxB, &c);
        benchmark::DoNotOptimize(c.depth);
        i = (i + 1) % poses.size();
    }
}
BENCHMARK(BM_OursBoxBox);

void BM_OursBoxCylinder(benchmark::State& state) {
    Sequence seq;
    const std::vector<Pose> poses = OverlappingPoses(seq);
    PhysContact c;
    size_t i = 0;
    for (auto _ : state) {
        PhysPairTest::BoxCylinder(kOrigin, &kBoxA, poses[i].matrix, &kCylinder, &c);
        benchmark::DoNotOptimize(c.depth);
        i = (i + 1) % poses.size();
    }
}
BENCHMARK(BM_OursBoxCylinder);

struct RayCase {
    Vec4 origin;
    Vec4 direction;
};

std::vector<RayCase> Rays(Sequence& seq) {
    std::vector<RayCase> rays;
    for (int i = 0; i < kPoses; ++i) {
        const Vec4 origin(seq.Next(-6, 6), seq.Next(-6, 6), seq.Next(-6, 6), 0);
        // Aim near the box so about half the rays hit.
        const Vec4 target(seq.Next(-1.5f, 1.5f), seq.Next(-1.5f, 1.5f), seq.Next(-1.5f, 1.5f), 0);
        Vec4 d(target.x - origin.x, target.y - origin.y, target.z - origin.z, 0);
        d.NormaliseXyz(d);
        rays.push_back(RayCase{origin, d});
    }
    return rays;
}

void BM_OursRayBox(benchmark::State& state) {
    Sequence seq;
    const std::vector<RayCase> rays = Rays(seq);
    const BoxShape box;
    const Mat44 owner = Mat44::FromQuatTranslation(AxisAngle(1, 2, 3, 0.7f), 0.1f, 0.2f, 0.3f);
    size_t i = 0;
    int32_t surface = 0;
    Vec4 normal;
    for (auto _ : state) {
        const float t =
            PhysShape::RayTest(&box.shape, owner, &rays[i].origin, &rays[i].direction, 20.0f, &surface, &normal, 0.0f);
        benchmark::DoNotOptimize(t);
        i = (i + 1) % rays.size();
    }
}
BENCHMARK(BM_OursRayBox);

#if VELKOR_HAVE_ODE

void SetOdePose(dGeomID g, const Quat& q, const Vec4& p) {
    dQuaternion oq = {q.w, q.x, q.y, q.z};
    dGeomSetQuaternion(g, oq);
    dGeomSetPosition(g, p.x, p.y, p.z);
}

// ODE's cylinders run along z, ours along y: turn ours onto ODE's axis.
Quat OdeCylinderRotation(const Quat& q) {
    Quat r;
    r.Multiply(q, AxisAngle(1, 0, 0, -1.5707964f));
    return r;
}

struct OdeWorld {
    OdeWorld() { dInitODE2(0); }
    ~OdeWorld() { dCloseODE(); }
};

void BM_OdeBoxBox(benchmark::State& state) {
    OdeWorld ode;
    Sequence seq;
    const std::vector<Pose> poses = OverlappingPoses(seq);
    dGeomID a = dCreateBox(nullptr, 2 * kBoxA.dim[0], 2 * kBoxA.dim[1], 2 * kBoxA.dim[2]);
    dGeomID b = dCreateBox(nullptr, 2 * kBoxB.dim[0], 2 * kBoxB.dim[1], 2 * kBoxB.dim[2]);
    dContactGeom contact;
    size_t i = 0;
    for (auto _ : state) {
        SetOdePose(b, poses[i].rotation, poses[i].position);
        benchmark::DoNotOptimize(dCollide(a, b, 1, &contact, sizeof contact));
        i = (i + 1) % poses.size();
    }
    dGeomDestroy(a);
    dGeomDestroy(b);
}
BENCHMARK(BM_OdeBoxBox);

void BM_OdeBoxCylinder(benchmark::State& state) {
    OdeWorld ode;
    Sequence seq;
    const std::vector<Pose> poses = OverlappingPoses(seq);
    dGeomID a = dCreateBox(nullptr, 2 * kBoxA.dim[0], 2 * kBoxA.dim[1], 2 * kBoxA.dim[2]);
    dGeomID b = dCreateCylinder(nullptr, kCylinder.dim[0], 2 * kCylinder.dim[1]);
    dContactGeom contact;
    size_t i = 0;
    for (auto _ : state) {
        SetOdePose(b, OdeCylinderRotation(poses[i].rotation), poses[i].position);
        benchmark::DoNotOptimize(dCollide(b, a, 1, &contact, sizeof contact));
        i = (i + 1) % poses.size();
    }
    dGeomDestroy(a);
    dGeomDestroy(b);
}
BENCHMARK(BM_OdeBoxCylinder);

void BM_OdeRayBox(benchmark::State& state) {
    OdeWorld ode;
    Sequence seq;
    const std::vector<RayCase> rays = Rays(seq);
    dGeomID box = dCreateBox(nullptr, 2 * kBoxA.dim[0], 2 * kBoxA.dim[1], 2 * kBoxA.dim[2]);
    SetOdePose(box, AxisAngle(1, 2, 3, 0.7f), Vec4(0.1f, 0.2f, 0.3f, 0));
    dGeomID ray = dCreateRay(nullptr, 20.0);
    dContactGeom contact;
    size_t i = 0;
    for (auto _ : state) {
        const RayCase& r = rays[i];
        dGeomRaySet(ray, r.origin.x, r.origin.y, r.origin.z, r.direction.x, r.direction.y, r.direction.z);
        benchmark::DoNotOptimize(dCollide(ray, box, 1, &contact, sizeof contact));
        i = (i + 1) % rays.size();
    }
    dGeomDestroy(box);
    dGeomDestroy(ray);
}
BENCHMARK(BM_OdeRayBox);

// Face contacts of both libraries: the same depth and normal (both normals push the first
// geometry out of the second). Answers the number of disagreements.
int CrossCheck() {
    OdeWorld ode;
    int failures = 0;
    int compared = 0;
    auto report = [&](const char* what, int i, const PhysContact& ours, const dContactGeom& theirs) {
        const double dn = std::fabs(ours.normal.x - theirs.normal[0]) + std::fabs(ours.normal.y - theirs.normal[1]) +
                          std::fabs(ours.normal.z - theirs.normal[2]);
        const double dd = std::fabs(ours.depth - theirs.depth);
        ++compared;
        if (dn > 1e-3 || dd > 1e-3) {
            ++failures;
            std::printf("%s %d: ours depth %.6f normal (%.4f %.4f %.4f), ODE depth %.6f normal (%.4f %.4f %.4f)\n", what,
                        i, ours.depth, ours.normal.x, ours.normal.y, ours.normal.z, theirs.depth, theirs.normal[0],
                        theirs.normal[1], theirs.normal[2]);
        }
    };
    Sequence seq;
    // Box on box: the second box turned about y only and resting on the first's top face.
    dGeomID a = dCreateBox(nullptr, 2 * kBoxA.dim[0], 2 * kBoxA.dim[1], 2 * kBoxA.dim[2]);
    dGeomID b = dCreateBox(nullptr, 2 * kBoxB.dim[0], 2 * kBoxB.dim[1], 2 * kBoxB.dim[2]);
    dGeomID cyl = dCreateCylinder(nullptr, kCylinder.dim[0], 2 * kCylinder.dim[1]);
    for (int i = 0; i < 200; ++i) {
        const float depth = seq.Next(0.01f, 0.2f);
        const Pose pose = MakePose(AxisAngle(0, 1, 0, seq.Next(0, 3.1f)), seq.Next(-0.2f, 0.2f),
                                   kBoxA.dim[1] + kBoxB.dim[1] - depth, seq.Next(-0.2f, 0.2f));
        PhysContact ours;
        // Ours with the upper box first: its normal points from the lower box up into it.
        PhysPairTest::BoxBox(pose.matrix, &kBoxB, kOrigin, &kBoxA, &ours);
        SetOdePose(b, pose.rotation, pose.position);
        dContactGeom theirs;
        if (!ours.valid || dCollide(b, a, 1, &theirs, sizeof theirs) != 1) {
            ++failures;
            std::printf("box-box %d: contact missing\n", i);
            continue;
        }
        report("box-box", i, ours, theirs);
    }
    // A cylinder standing on a box (cap on face), and a box on a standing cylinder's cap.
    for (int i = 0; i < 200; ++i) {
        const float depth = seq.Next(0.01f, 0.2f);
        const Pose pose = MakePose(AxisAngle(0, 1, 0, seq.Next(0, 3.1f)), seq.Next(-0.1f, 0.1f),
                                   kBoxA.dim[1] + kCylinder.dim[1] - depth, seq.Next(-0.1f, 0.1f));
        PhysContact ours;
        // The box is the first part; its normal points from the cylinder down into the box.
        PhysPairTest::BoxCylinder(kOrigin, &kBoxA, pose.matrix, &kCylinder, &ours);
        SetOdePose(cyl, OdeCylinderRotation(pose.rotation), pose.position);
        dContactGeom theirs;
        if (!ours.valid || dCollide(a, cyl, 1, &theirs, sizeof theirs) != 1) {
            ++failures;
            std::printf("box-cylinder %d: contact missing\n", i);
            continue;
        }
        report("box-cylinder", i, ours, theirs);
    }
    // Rays straight at a face: the same distance.
    dGeomID ray = dCreateRay(nullptr, 20.0);
    const BoxShape box;
    for (int i = 0; i < 200; ++i) {
        const Vec4 origin(seq.Next(-0.4f, 0.4f), 5.0f, seq.Next(-0.8f, 0.8f), 0);
        const Vec4 down(0, -1, 0, 0);
        int32_t surface = 0;
        Vec4 normal;
        const float t = PhysShape::RayTest(&box.shape, kOrigin, &origin, &down, 20.0f, &surface, &normal, 0.0f);
        dGeomRaySet(ray, origin.x, origin.y, origin.z, 0, -1, 0);
        dContactGeom theirs;
        ++compared;
        if (dCollide(ray, a, 1, &theirs, sizeof theirs) != 1 || std::fabs(theirs.depth - t) > 1e-4) {
            ++failures;
            std::printf("ray-box %d: ours %.6f\n", i, t);
        }
    }
    // Tilted cylinders in every pose about the box: not a pass or fail (the two libraries
    // measure penetration differently off the face cases), but how often they differ.
    {
        Sequence tilted(777u);
        const std::vector<Pose> poses = OverlappingPoses(tilted);
        int both = 0, apart = 0, onlyOurs = 0, onlyTheirs = 0;
        for (const Pose& pose : poses) {
            PhysContact ours;
            PhysPairTest::BoxCylinder(kOrigin, &kBoxA, pose.matrix, &kCylinder, &ours);
            const bool oursTouch = ours.valid != 0 && ours.depth > 0.0f;
            SetOdePose(cyl, OdeCylinderRotation(pose.rotation), pose.position);
            dContactGeom theirs[8];
            const int n = dCollide(a, cyl, 8, theirs, sizeof theirs[0]);
            double deepest = 0.0;
            for (int k = 0; k < n; ++k) deepest = std::fmax(deepest, theirs[k].depth);
            const bool theirsTouch = n > 0 && deepest > 0.0;
            if (oursTouch && theirsTouch) {
                ++both;
                apart += std::fabs(ours.depth - deepest) > 0.01;
            } else if (oursTouch) {
                ++onlyOurs;
            } else if (theirsTouch) {
                ++onlyTheirs;
            }
        }
        std::printf("tilted box-cylinder poses: %zu; both touch in %d, deepest depths differ by more than 1 cm in %d "
                    "(%.1f%%); only ours touches in %d, only ODE in %d\n",
                    poses.size(), both, apart, both ? 100.0 * apart / both : 0.0, onlyOurs, onlyTheirs);
    }
    dGeomDestroy(a);
    dGeomDestroy(b);
    dGeomDestroy(cyl);
    dGeomDestroy(ray);
    std::printf("cross-check against ODE: %d face contacts and rays compared, %d disagree\n", compared, failures);
    return failures;
}

#else

int CrossCheck() {
    std::printf("ODE not installed: no cross-check, our side only\n");
    return 0;
}

#endif

}  // namespace

int main(int argc, char** argv) {
    benchmark::AddCustomContext("ours", "one contact per part pair (the deepest point), float");
#if VELKOR_HAVE_ODE
    benchmark::AddCustomContext("ODE", std::string("one contact asked for per pair (the first it finds), ") +
                                           (sizeof(dReal) == 8 ? "double" : "float") +
                                           "; the ray test on a bare geometry, ours on a placed shape");
#endif
    if (CrossCheck() != 0) return 1;
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        r.Ratio("box-box", "BM_OursBoxBox", "BM_OdeBoxBox", benchratio::AtMost(1.5),
                "ours finds the deepest point of the pair in float and its part placement; ODE stops at the first "
                "contact it finds");
        r.Ratio("box-cylinder", "BM_OursBoxCylinder", "BM_OdeBoxCylinder", benchratio::AtMost(1.5),
                "ours finds the deepest point of the pair; ODE stops at the first contact it finds");
        r.Ratio("ray-box", "BM_OursRayBox", "BM_OdeRayBox", benchratio::AtMost(1.5),
                "ours tests a placed shape (its placement included), ODE a bare geometry");
    });
}
