#include "render/WorldRenderer.h"

#include "render/RenderStateCache.h"
#include "render/RenderView.h"

using namespace platform;

WorldRenderer& WorldRenderer::Instance() {
    static WorldRenderer renderer;
    return renderer;
}

bool WorldRenderer::Init(GpuDevice* device, GpuSurface* backBuffer, GpuSurface* depthSurface) {
    // Without the device and the frame's surfaces there is nothing to render into.
    if (!device || !backBuffer || !depthSurface) return false;
    RenderStateCache::Instance().SetDevice(device);
    captureCountdown_ = 0;
    frameNumber_ = 0;
    ResetRenderVariables(variables_);
    InitDebugVariables();
    return true;
}

bool WorldRenderer::Shutdown() {
    RenderStateCache::Instance().SetDevice(nullptr);
    return true;
}

void WorldRenderer::ClearTargets() {
    if (GpuDevice* device = RenderStateCache::Instance().Device()) {
        Clear(device, 0, nullptr, kClearTarget | kClearDepth | kClearStencil, 0xFF000000u, 1.0f, 0);
    }
}

void WorldRenderer::BeginScene() {
    if (GpuDevice* device = RenderStateCache::Instance().Device()) platform::BeginScene(device);
}

void WorldRenderer::RenderViews() {
    if (captureCountdown_ > 0 && --captureCountdown_ == 0) {
        for (ViewRenderer* view : views_) {
            if (view) view->SetFirstFrame();
        }
    }
    RenderStateCache::Instance().SetRenderState(kRenderStateCullMode, 2);
    for (int slot = kMaxViews - 1; slot >= 0; --slot) {
        if (views_[slot]) views_[slot]->Flush();
    }
    ++frameNumber_;
}

void WorldRenderer::EndScene() {
    if (GpuDevice* device = RenderStateCache::Instance().Device()) platform::EndScene(device);
}

DisplayResult WorldRenderer::Present(WindowId window) {
    GpuDevice* device = RenderStateCache::Instance().Device();
    if (!device) return kDisplayFail;
    return platform::Present(device, nullptr, nullptr, window);
}

void WorldRenderer::EndFrame() {
    for (ViewRenderer* view : views_) {
        if (view) view->BeginViewFrame();
    }
}

bool WorldRenderer::RegisterView(ViewRenderer* view) {
    if (!view) return false;
    for (int slot = 0; slot < kMaxViews; ++slot) {
        if (views_[slot]) continue;
        views_[slot] = view;
        view->SetViewId(slot);
        view->BeginViewFrame();
        return true;
    }
    return false;
}

void WorldRenderer::UnregisterView(ViewRenderer* view) {
    if (!view) return;
    view->BeginViewFrame();
    for (ViewRenderer*& slot : views_) {
        if (slot == view) slot = nullptr;
    }
}

ViewRenderer* WorldRenderer::GetViewRenderer(std::int32_t viewId) const {
    return viewId >= 0 && viewId < kMaxViews ? views_[viewId] : nullptr;
}

void WorldRenderer::ReleaseForReset() {}

void WorldRenderer::RestoreAfterReset() {}

TextureRecord* WorldRenderer::RequestCapture(int list) {
    captureCountdown_ = 2;
    return captureEntries_[list == 1 ? 1 : 0];
}

void WorldRenderer::SetDrawingEntry(int kind, int container, const ModelTable* table) {
    if (kind < 0 || kind >= kContainerKinds || container < 0 || container >= kContainers) return;
    drawing_[kind * kContainers + container] = table;
}

const std::uint8_t* WorldRenderer::FindModel(std::uint16_t handle) const {
    const ModelTable* table = drawing_[(handle >> 10) & (kContainers - 1)];
    const std::uint32_t number = handle & 0x3FFu;
    if (!table || !table->models || number >= table->modelCount) return nullptr;
    return table->models + number * kModelRecordSize;
}
