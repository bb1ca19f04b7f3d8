#pragma once
// Stand-ins around the water: a recording draw target and a cell grid with scripted answers.
#include <vector>

#include "world/CellGrid.h"
#include "world/WaterDrawing.h"

class RecordingWaterTarget : public WaterDrawTarget {
public:
    RecordingWaterTarget() { WaterDrawTarget::Install(this); }
    ~RecordingWaterTarget() override { WaterDrawTarget::Install(nullptr); }
    bool IsBoxVisible(RenderView*, const Vec4 corners[8]) override {
        ++boxTests;
        return hideAboveX == 0.0f || corners[0].x < hideAboveX;
    }
    void SubmitInstance(RenderView*, const InstanceParams& instance) override { instances.push_back(instance); }
    void DrawModel(RenderView*, WaterBuffer& buffer, int model, const Mat44& transform) override {
        draws.push_back({&buffer, model, transform});
    }
    struct Draw {
        WaterBuffer* buffer;
        int model;
        Mat44 transform;
    };
    float hideAboveX = 0.0f;  // boxes starting at or beyond this x are not visible (0: all are)
    int boxTests = 0;
    std::vector<InstanceParams> instances;
    std::vector<Draw> draws;
};

class ScriptedCellGrid : public WorldCellGrid {
public:
    bool HasWater(float, float) const override { return amount > 0.0f; }
    float WaterAmount(float, float) const override {
        ++asked;
        return amount;
    }
    void WaterColour(Vec4* out, float, float) const override { *out = colour; }
    float amount = 0.0f;
    Vec4 colour{0.1f, 0.2f, 0.3f, 0.8f};
    mutable int asked = 0;
};
