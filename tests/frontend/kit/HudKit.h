#pragma once
// What the HUD's tests share: a sprite target that records every batch handed to it, and a
// scripted world port (view mode, player camera, heat) installed for the object's lifetime.
#include <cstdint>
#include <vector>

#include "frontend/HudPorts.h"
#include "render/RenderView.h"

namespace testkit {

class RecordingSpriteTarget : public SpriteBatchTarget {
public:
    struct Drawn {
        uint32_t texture;
        Sprite sprite;
    };
    void DrawSpriteBatch(const SpriteBatch& batch) override {
        for (uint32_t i = 0; i < batch.count && i < SpriteBatch::kCapacity; ++i)
            drawn.push_back({batch.texture, batch.sprites[i]});
        ++batches;
    }
    // The sprites drawn with a texture, in order.
    std::vector<Sprite> With(uint32_t texture) const {
        std::vector<Sprite> out;
        for (const Drawn& d : drawn)
            if (d.texture == texture) out.push_back(d.sprite);
        return out;
    }
    void Clear() {
        drawn.clear();
        batches = 0;
    }
    std::vector<Drawn> drawn;
    int batches = 0;
};

class ScriptedHudWorld : public HudWorldPort {
public:
    ScriptedHudWorld() { HudWorldPort::Install(this); }
    ~ScriptedHudWorld() override {
        if (&HudWorldPort::Installed() == this) HudWorldPort::Install(nullptr);
    }
    bool IsViewMode(int32_t mode) override { return mode == viewMode; }
    bool PlayerCamera(Mat44* out) override {
        if (!hasCamera) return false;
        *out = camera;
        return true;
    }
    float PoliceHeat(const void*) override { return policeHeat; }
    float PlayerSideHeat(int32_t side) override { return side >= 0 && side < 2 ? sideHeat[side] : 0.0f; }

    int32_t viewMode = 0;
    bool hasCamera = false;
    Mat44 camera = Mat44::Identity();
    float policeHeat = 0.0f;
    float sideHeat[2] = {0.0f, 0.0f};
};

}  // namespace testkit
