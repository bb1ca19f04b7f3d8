#pragma once
// Doubles for the damage and debris tests: a scripted level for the debris manager, a part sink
// that records vehicle-part submissions, an animated-object manager that records its calls and
// hands out scripted bodies, a "GEPD" package of part-damage types, and a sector over a chained
// instance section.
#include <string>
#include <vector>

#include "kit/ChunkWriter.h"
#include "kit/city/DamageWriters.h"
#include "world/AnimatedObjectManager.h"
#include "world/DamageableParts.h"
#include "world/DebrisManager.h"
#include "world/GepdChunkHandler.h"
#include "world/WorldFakes.h"
#include "world/WorldSector.h"

class ScriptedDebrisWorld : public DebrisWorld {
public:
    int32_t MissionNumber() override { return mission; }
    int32_t TimeOfDay() override { return timeOfDay; }
    float ClockFraction() override { return fraction; }
    float Range() override { return range; }
    bool IsNearAnyRegion(const Vec4& p, float r) override {
        ++nearTests;
        lastRange = r;
        return near && p.x < farX;
    }
    bool LightInstance(ExtendedInstance& instance) override {
        if (lit) instance.colours.extra = 7;
        return lit;
    }
    void QueryLighting(const Vec4&, ColourBlock* out) override {
        *out = ColourBlock{};
        out->extra = 42;
    }

    int32_t mission = 1, timeOfDay = 1;
    float fraction = 0.0f, range = 100.0f, lastRange = 0.0f;
    bool near = true, lit = false;
    float farX = 1e30f;  // positions at or beyond are out of every region
    int nearTests = 0;
};

class RecordingPartSink : public DebrisPartSink {
public:
    void SubmitPartInstanceNoRange(RenderView*, const PartInstance& part, const ColourBlock& colours) override {
        single.push_back(part);
        lights.push_back(colours);
    }
    void SubmitPartArray(RenderView*, const PartInstance* parts, uint32_t count) override {
        arrays.push_back(count);
        for (uint32_t i = 0; i < count; ++i) arrayed.push_back(parts[i]);
    }
    std::vector<PartInstance> single, arrayed;
    std::vector<ColourBlock> lights;
    std::vector<uint32_t> arrays;
};

class FakeAnimatedObjects : public AnimatedObjectManager {
public:
    void StartInstance(WorldSector* sector, int32_t index, bool forward, bool negated, float speed,
                       int32_t mode) override {
        calls.push_back("start " + std::to_string(index) + (forward ? " f" : " b") + (negated ? " n" : "") + " " +
                        std::to_string(speed) + " " + std::to_string(mode));
        sector->animated.set(size_t(index));
    }
    PhysBody* BodyOf(WorldSector*, int32_t) override { return body; }
    void StopInstance(WorldSector* sector, int32_t index, bool destroyBody) override {
        calls.push_back("stop " + std::to_string(index) + (destroyBody ? " destroy" : " keep"));
        sector->animated.set(size_t(index), false);
        if (destroyBody) {
            PhysWorld::DestroyBody(body);
            body = nullptr;
        }
    }
    bool MakeHinged(WorldSector*, int32_t index, const Mat44& frame) override {
        calls.push_back("hinge " + std::to_string(index));
        hingeFrame = frame;
        return hinge;
    }
    PhysBody* body = nullptr;
    bool hinge = false;
    Mat44 hingeFrame;
    std::vector<std::string> calls;
};

// A "GEPD" package holding part-damage types, active in its own provider.
struct DamagePackage {
    explicit DamagePackage(const std::vector<citykit::PartDamageDesc>& types)
        : image([&] {
              testkit::ChunkWriter w;
              w.Add("GEPD", citykit::GepdSection(citykit::PartDamageTable(types), false), 1);
              return w.BuildImageV3();
          }()),
          lookup(&provider) {
        handler.Load(image.file, 0);
        provider.Activate(&handler, 0);
    }
    ~DamagePackage() { provider.Deactivate(&handler); }
    ImageFile image;
    GepdChunkHandler handler;
    GepdProvider provider;
    GepdPartDamageTypes lookup;
};

// A sector over an instance section (kept by the test), its memory reset as the sector does it.
inline void BindSector(WorldSector& sector, const std::vector<uint8_t>& section) {
    sector.Clear();
    sector.instances = section.data();
    sector.instancesSize = uint32_t(section.size());
    sector.instanceArray = section.data() + 64;
    sector.hidden.reset();
    sector.broken.reset();
    sector.animated.reset();
    for (auto& entry : sector.damageMemory) entry = {-1, 0};
    sector.damageWrite = 0;
}
