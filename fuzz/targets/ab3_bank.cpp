// Animation banks (".AB3"). The input is the bank of the level's city (its last byte also
// chooses a file fault); the animation system loads it as a level does, and every registered
// animation is sampled as the nodes sample it: every bone track and the root-motion track at
// phases across 0..1 and beyond, the whole pose over a stand-in skeleton of a few bones, and
// the root's travel through a wrap in both directions. Everything sampled is finite, every
// look-up by name finds the instance itself, and the teardown returns every pooled block.
#include <cmath>
#include <string>

#include "animation/AnimInstance.h"
#include "animation/AnimRegistry.h"
#include "animation/AnimationSystem.h"
#include "animation/KeyframeDecode.h"
#include "animation/PoseSampling.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "kit/FuzzKit.h"

namespace {
FileServices g_services;

class ThreeBones : public SkeletonBindPose {
public:
    int32_t BoneCount() const override { return 3; }
    Vec4* BoneOffset(int32_t i, Vec4* out) const override {
        FUZZ_CHECK(i >= 0 && i < 3);
        *out = Vec4(0.0f, float(i), 0.0f, 1.0f);
        return out;
    }
};

bool Finite(const Vec4& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w); }

void CheckTrack(const AnimTrack& track) {
    for (float phase : {-0.5f, 0.0f, 0.13f, 0.5f, 0.99f, 1.0f, 2.0f}) {
        PoseEntry entry;
        SamplePose(track, phase, &entry);
        FUZZ_CHECK(Finite(entry.rotation) && Finite(entry.position));
        FUZZ_CHECK(std::fabs(entry.rotation.LengthSquared() - 1.0f) < 1e-3f);
    }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_services.Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    std::string path = AnimationSystem::BankPath(0);
    for (char& c : path)
        if (c == '\\') c = '/';
    ProgramFolder::Get().Write(path, std::string(reinterpret_cast<const char*>(data), size));
    ChooseFileFault(data, size);
    auto* system = CreateService<AnimationSystem>(ServiceId::AnimationSystem);
    FUZZ_CHECK(system != nullptr);
    system->Init();
    const auto* registry = ServiceTable::Get<AnimRegistry>(ServiceId::AnimRegistry);
    FUZZ_CHECK(registry != nullptr && registry->Count() <= AnimRegistry::kCapacity);
    if (registry->Count() > 0) CountAccepted();
    const ThreeBones skeleton;
    for (int i = 0; i < registry->Count(); ++i) {
        const AnimInstance* instance = registry->At(i);
        FUZZ_CHECK(registry->Find(instance->nameHash) == instance);
        if (i > 0) FUZZ_CHECK(registry->At(i - 1)->nameHash < instance->nameHash);
        FUZZ_CHECK(instance->tracks.Count() <= AnimTrackList::kCapacity);
        FUZZ_CHECK(instance->tracks.Length() >= 0.0f && instance->tracks.Length() <= 65535.0f / 256.0f);
        for (int t = 0; t < instance->tracks.Count(); ++t) CheckTrack(*instance->tracks.Get(t));
        CheckTrack(instance->rootMotion);
        PoseBuffer pose;
        pose.Reset();
        SampleInstance(instance->tracks, &skeleton, 0.37f, &pose);
        for (const PoseEntry& e : pose.entries) FUZZ_CHECK(Finite(e.rotation) && Finite(e.position));
        Vec4 now, before;
        PositionDelta(instance->rootMotion, 0.1f, 0.9f, true, true, &now, &before);
        FUZZ_CHECK(Finite(now) && Finite(before));
        PositionDelta(instance->rootMotion, 0.9f, 0.1f, true, false, &now, &before);
        FUZZ_CHECK(Finite(now) && Finite(before));
        RootMotionEnds(*instance, &now, &before);
        FUZZ_CHECK(Finite(now) && Finite(before));
    }
    ServiceTable::Destroy(ServiceId::AnimationSystem);
    FUZZ_CHECK(ServiceTable::Get(ServiceId::AnimRegistry) == nullptr);
    for (int pool = 0; pool <= 6; ++pool)
        FUZZ_CHECK(!MemoryPools::Table().Exists(pool) && MemoryPools::Table().RetiredBlocksInUse(pool) == 0);
    return 0;
}
