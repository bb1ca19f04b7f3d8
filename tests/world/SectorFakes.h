/*
 * Lets sector code run on bytes in memory, with its drawing captured and its questions answered
 * from plain fields. A test sets the answers first, runs the sector, then reads the recorded
 * lists. Within one list the entries keep the order of the calls, but the order between different
 * lists is not kept.
 */
#pragma once
// Doubles for the world sectors' tests: a section handler over kit bytes, a render sink that
// records every submission (with scripted answers), and services with scripted interior flags
// that record the debris drops.
#include <cstring>
#include <string>
#include <vector>

#include "render/SceneRenderer.h"
#include "world/SectionHandler.h"
#include "world/SectorRenderSink.h"
#include "world/SectorServices.h"

// A camera at (x, y, z) looking along -z.
inline Mat44 CameraAt(float x, float y, float z) {
    // With the axes left as identity, only row 3, the translation, needs to be filled.
    Mat44 m = Mat44::Identity();
    m.SetRow(3, Vec4(x, y, z, 1.0f));
    return m;
}

class BytesSection : public TwoSectionHandler {
public:
    // The pointers refer to this object's own vector, so bytes must not be resized afterwards.
    explicit BytesSection(std::vector<uint8_t> data) : bytes(std::move(data)) {
        view_ = BlockView(bytes.data(), bytes.size());
        section_ = bytes.data();
        // Null when fewer than 64 bytes are given. At exactly 64 it points to the end, where there
        // is nothing to read.
        second_ = bytes.size() >= 64 ? bytes.data() + 64 : nullptr;
    }
    void Load(ChunkFile&, int) override {}
    void Unload() override {}
    uint32_t Tag() const override { return 0; }
    std::vector<uint8_t> bytes;
};

class RecordingSink : public SectorRenderSink {
public:
    uint32_t SubmitBatch(RenderView*, const InstanceParams* records, uint32_t count) override {
        // The count goes to batches and the records go to one flat list. With drawnPerBatch at 2,
        // a batch of 5 answers 2 but still records all 5.
        batches.push_back(count);
        for (uint32_t i = 0; i < count; ++i) entries.push_back(records[i]);
        return drawnPerBatch < 0 ? count : uint32_t(drawnPerBatch);
    }
    void SubmitInstance(RenderView*, const InstanceParams& instance) override { plain.push_back(instance); }
    void SubmitInstanceSimple(RenderView*, const ExtendedInstance& instance) override { simple.push_back(instance); }
    // Stores a copy, so the list shows the instance as it was at submission, whatever happens to
    // it later.
    void SubmitSectorInstance(RenderView*, SectorInstance& instance) override { sector.push_back(instance); }
    bool IsVisible(RenderView*, const Vec4*) override {
        ++visibilityTests;
        return visible;
    }
    void AddAreaPortal(const Vec4*, uint32_t areaMask) override { portals.push_back(areaMask); }
    void SetVisibleAreaMask(uint32_t mask) override { seedMasks.push_back(mask); }

    std::vector<uint32_t> batches;
    std::vector<InstanceParams> entries;
    std::vector<InstanceParams> plain;
    std::vector<ExtendedInstance> simple;
    std::vector<SectorInstance> sector;
    std::vector<uint32_t> portals;
    std::vector<uint32_t> seedMasks;
    int visibilityTests = 0;
    bool visible = true;
    int drawnPerBatch = -1;  // -1: every entry drawn
};

class ScriptedServices : public SectorServices {
public:
    void InteriorFlags(bool* a, bool* c) override {
        *a = active;
        *c = companion;
    }
    // Shares one list with the fragment drops, so the order between the two kinds can be checked.
    void RemovePiecesOfContainer(int32_t container) override { drops.push_back("pieces " + std::to_string(container)); }
    void RemoveFragmentsOfContainer(int32_t container) override {
        drops.push_back("fragments " + std::to_string(container));
    }
    // Just one handle has a scripted mode; others answer -1, as does the default.
    int32_t AnimatedDescMode(uint16_t handle) override { return handle == animatedHandle ? animatedMode : -1; }
    bool LightInstance(ExtendedInstance&, float* weight) override {
        *weight = lit ? 1.0f : 0.0f;
        return lit;
    }
    void AddSector(WorldSector&) override { ++added; }
    void RemoveSector(WorldSector&) override { ++removed; }

    bool active = true, companion = true, lit = false;
    uint16_t animatedHandle = 0xFFFF;
    int32_t animatedMode = -1;
    int added = 0, removed = 0;
    std::vector<std::string> drops;
};
