#pragma once
// A list drawer that records what the shader manager asks of it: each list drawn with its
// pass and the view's directional light colour at that moment, each pre-pass with the view's
// first-frame flag, and each constant upload.
#include <cstdint>
#include <vector>

#include "render/ShaderManager.h"
#include "render/ViewRenderer.h"

namespace render_kit {

class RecordingDrawer : public ViewListDrawer {
public:
    struct Draw {
        std::int32_t view;
        int list;
        int pass;
        float light[4];
        std::uint32_t count;
    };
    struct PrePassCall {
        std::int32_t view;
        bool firstFrame;
    };

    // Installs itself in the shader manager; the destructor takes it out again.
    RecordingDrawer() { ShaderManager::Instance().SetListDrawer(this); }
    ~RecordingDrawer() override {
        if (ShaderManager::Instance().ListDrawer() == this) ShaderManager::Instance().SetListDrawer(nullptr);
    }

    void BeginView(ViewRenderer& view) override { views.push_back(view.ViewId()); }
    void UploadViewConstants(ViewRenderer&) override { ++uploads; }
    void PrePass(ViewRenderer& view) override { prePasses.push_back({view.ViewId(), view.FirstFrame()}); }
    void DrawList(ViewRenderer& view, int list, int pass, const FlatEntry*, std::uint32_t count) override {
        const Vec4& light = view.LightColour();
        draws.push_back({view.ViewId(), list, pass, {light.x, light.y, light.z, light.w}, count});
    }

    void Clear() {
        views.clear();
        prePasses.clear();
        draws.clear();
        uploads = 0;
    }

    std::vector<std::int32_t> views;
    std::vector<PrePassCall> prePasses;
    std::vector<Draw> draws;
    int uploads = 0;
};

}  // namespace render_kit
