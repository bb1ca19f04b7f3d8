/*
 * Carries water geometry from CPU arrays to the renderer. WaterBuffer owns the vertices and
 * counts, and the scene target copies one model's vertices through the shared stream descriptor
 * when that model is drawn. A caller creates the buffer, writes through Model(), sets the count
 * and then calls DrawModel on the current target; a count left at 0 copies nothing.
 */
#include "world/WaterDrawing.h"

#include <algorithm>
#include <cstring>
#include "core/Factory.h"
#include "core/GameClock.h"
#include "render/SceneRenderer.h"

static_assert(sizeof(WaterVertex) == sizeof(StreamElement));

namespace {
class SceneWaterTarget : public WaterDrawTarget {
public:
    bool IsBoxVisible(RenderView* view, const Vec4 corners[8]) override {
        if (view == nullptr) return false;
        SceneRenderer scene(*view);
        return scene.IsVisible(corners, true, false, 1);
    }
    void SubmitInstance(RenderView* view, const InstanceParams& instance) override {
        if (view == nullptr) return;
        SceneRenderer scene(*view);
        scene.SubmitInstance(instance);
    }
    void DrawModel(RenderView* view, WaterBuffer& buffer, int model, const Mat44& transform) override {
        RenderBuffer* render = buffer.Render();
        // The index is tested here because Model() and Count() index their arrays unchecked.
        if (render == nullptr || model < 0 || model >= buffer.Models()) return;
        // The vertices move every frame: they go through the shared descriptor into the item's
        // stream before it is drawn (a water vertex is one 48-byte stream element).
        const int count = std::min(std::max(buffer.Count(model), 0),
                                   std::min(buffer.Capacity(), int(RenderBuffer::kSharedElements)));
        // The count is held to the model's capacity and the shared descriptor's size, so neither
        // end of the copy overruns: a count of 600 in a 506-vertex model copies at most 506.
        std::memcpy(RenderBuffer::GetDescriptor(), buffer.Model(model), size_t(count) * sizeof(WaterVertex));
        render->SetItem(model, uint32_t(count));
        if (view != nullptr) render->DrawItem(model, transform, view);
    }
};

SceneWaterTarget g_sceneTarget;
WaterDrawTarget* g_waterDrawingInstalled = nullptr;
}  // namespace

WaterDrawTarget& WaterDrawTarget::Current() { return g_waterDrawingInstalled ? *g_waterDrawingInstalled : g_sceneTarget; }
void WaterDrawTarget::Install(WaterDrawTarget* target) { g_waterDrawingInstalled = target; }

float WaterGameTime() {
    const GameClock* clock = ServiceTable::Get<GameClock>(ServiceId::GameClock);
    return clock ? float(clock->Ticks()) / 120.0f : 0.0f;
}

bool WaterBuffer::Create(uint32_t resource, int models, int vertices, RenderBufferCallback* hook) {
    if (Exists() || models <= 0 || vertices <= 0) return false;
    models_ = models;
    vertices_ = vertices;
    resource_ = resource;
    data_.assign(size_t(models) * size_t(vertices), WaterVertex{});
    counts_.assign(size_t(models), 0);
    // Only the render buffer depends on the manager: without one Create still succeeds and the
    // vertices can be filled, but the scene target draws nothing.
    if (auto* manager = ServiceTable::Get<RenderBufferManager>(ServiceId::RenderBufferManager)) {
        manager->Create(&render_, resource, models, uint32_t(vertices), 0);
        // The render resource is the texture id its items are drawn with.
        if (render_ != nullptr) render_->SetTexture(resource);
        if (render_ != nullptr && hook != nullptr) render_->SetFrameCallback(hook);
    }
    return true;
}

void WaterBuffer::Release() {
    if (render_ != nullptr) {
        if (auto* manager = ServiceTable::Get<RenderBufferManager>(ServiceId::RenderBufferManager))
            manager->Release(&render_);
        // Cleared even when no manager is found, so a second Release, such as the destructor's,
        // leaves it alone.
        render_ = nullptr;
    }
    data_.clear();
    counts_.clear();
    models_ = vertices_ = 0;
}
