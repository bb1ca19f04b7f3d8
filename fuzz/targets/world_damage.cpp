// Breakable world parts. The input is the length and bytes of an instance section, the length
// and bytes of a "GEPD" package (its part-damage types), then up to 64 hits: a 16-bit instance
// index, a damage amount, an impact vector and a flags byte (bit 0 force, bit 1 accumulate, bit 2
// strike the newest loose piece's body, bit 3 the instance is animated). Each hit goes through
// ApplyDamage and three debris ticks; every chain walk must end, the damage memory stay in its
// ten entries and the debris in its rings.
#include <cstring>
#include <string>

#include "kit/ChunkImage.h"
#include "kit/FuzzKit.h"
#include "physics/PhysWorld.h"
#include "platform/Memory.h"
#include "world/DamageableParts.h"
#include "world/DebrisManager.h"
#include "world/GepdChunkHandler.h"
#include "world/WorldPartDamageRandom.h"
#include "world/WorldSector.h"

namespace {

class FuzzLevel : public DebrisWorld {
public:
    int32_t MissionNumber() override { return 1; }
    int32_t TimeOfDay() override { return 1; }
    float ClockFraction() override { return 0.5f; }
    float Range() override { return 100.0f; }
    bool IsNearAnyRegion(const Vec4& p, float) override { return p.x < 500.0f; }
    bool LightInstance(ExtendedInstance&) override { return false; }
};

PhysWorld* World() {
    static PhysWorld* world = [] {
        const int32_t size = PhysWorld::ComputeArenaSize(80, 4, 4, 4, 4, 0);
        void* block = platform::AlignedAlloc(size_t(size), 64);
        const Vec4 gravity(0.0f, -10.0f, 0.0f, 0.0f);
        PhysWorld* w = nullptr;
        PhysWorld::Create(block, size, 80, 4, &gravity, 1.0f / 120.0f, &w, 4, 4, 4, 0);
        return w;
    }();
    return world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    PhysWorld* world = World();
    FUZZ_CHECK(world != nullptr);
    PhysWorld::ResetMatrixCache();  // placement matrices are cached by record address
    FuzzInput input(data, size);
    const std::string instances = input.Bytes(input.U32() % 200000u);
    const std::string package = input.Bytes(input.U32() % 400000u);

    const size_t sectionSize = instances.size();
    auto* section = static_cast<uint8_t*>(platform::AlignedAlloc(sectionSize ? sectionSize : 1, 16));
    FUZZ_CHECK(section != nullptr);
    if (sectionSize) std::memcpy(section, instances.data(), sectionSize);
    {
        WorldSector sector;
        sector.instances = sectionSize ? section : nullptr;
        sector.instancesSize = uint32_t(sectionSize);
        sector.instanceArray = sectionSize >= 64 ? section + 64 : nullptr;
        for (auto& entry : sector.damageMemory) entry = {-1, 0};

        ChunkImage image("GEPD", 1, package);
        GepdChunkHandler handler;
        if (image.Opened()) handler.Load(image.File(), 0);
        GepdProvider provider;
        provider.Activate(&handler, 0);
        GepdPartDamageTypes types(&provider);

        FuzzLevel level;
        DebrisManager debris;
        debris.SetWorld(&level);
        debris.Init();
        WorldPartDamageRandom random;
        random.Seed(WorldPartDamageRandom::kLevelSeed);
        DamageableParts parts;
        parts.SetTypes(&types);
        parts.SetDebris(&debris);
        parts.SetRandom(&random);

        for (int hit = 0; hit < 64 && input.Left() > 0; ++hit) {
            DamageRecord record;
            record.index = int32_t(input.U16()) - 8;
            record.impulse = input.FloatIn(0.0f, 4.0f);
            record.velocity = Vec4(input.FloatIn(-40.0f, 40.0f), input.FloatIn(-40.0f, 40.0f),
                                   input.FloatIn(-40.0f, 40.0f), 0.0f);
            const uint8_t flags = input.Byte();
            record.flags[0] = flags & 1;
            record.flags[1] = (flags >> 1) & 1;
            if (flags & 4) {
                const int32_t newest = debris.LooseWrite() == 0 ? debris.LooseCapacity() - 1 : debris.LooseWrite() - 1;
                record.dynamicBody = debris.Loose(newest).body;
            }
            if ((flags & 8) && record.index >= 0) sector.animated.set(size_t(record.index));
            const int32_t result = parts.ApplyDamage(sector, record);
            FUZZ_CHECK(result == DamageableParts::kBroke || result == DamageableParts::kNothing);
            FUZZ_CHECK(sector.damageWrite < WorldSector::kDamageMemory);
            for (int t = 0; t < 3; ++t) debris.Tick();
            debris.Draw(Mat44::Identity(), nullptr);
            FUZZ_CHECK(world->bodyPool->list.liveCount <= debris.LooseCapacity());
        }
        provider.Deactivate(&handler);
    }
    FUZZ_CHECK(world->bodyPool->list.liveCount == 0);
    platform::AlignedFree(section);
    return 0;
}
