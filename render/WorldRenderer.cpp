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
    m_device = device;
    RenderStateCache::Instance().SetDevice(device);
    m_captureCountdown = 0;
    m_frameNumber = 0;
    ResetRenderVariables(m_variables);
    InitDebugVariables();
    return true;
}

bool WorldRenderer::Shutdown() {
    RenderStateCache::Instance().SetDevice(nullptr);
    m_device = nullptr;
    return true;
}

void WorldRenderer::ClearTargets() {
    if (m_device)
        Clear(m_device, 0, nullptr, kClearTarget | kClearDepth | kClearStencil, 0xFF000000u, 1.0f, 0);
}

void WorldRenderer::BeginScene() {
    if (m_device) platform::BeginScene(m_device);
}

void WorldRenderer::RenderViews() {
    if (m_captureCountdown > 0 && --m_captureCountdown == 0) {
        for (ViewRenderer* view : m_views) {
            if (view) view->SetFirstFrame();
        }
    }
    RenderStateCache::Instance().SetRenderState(kRenderStateCullMode, 2);
    for (int slot = kMaxViews - 1; slot >= 0; --slot) {
        if (m_views[slot]) m_views[slot]->Flush();
    }
    ++m_frameNumber;
}

void WorldRenderer::EndScene() {
    if (m_device) platform::EndScene(m_device);
}

DisplayResult WorldRenderer::Present(WindowId window) {
    if (!m_device) return kDisplayFail;
    return platform::Present(m_device, nullptr, nullptr, window);
}

void WorldRenderer::EndFrame() {
    for (ViewRenderer* view : m_views) {
        if (view) view->BeginViewFrame();
    }
}

bool WorldRenderer::RegisterView(ViewRenderer* view) {
    if (!view) return false;
    for (int slot = 0; slot < kMaxViews; ++slot) {
        if (m_views[slot]) continue;
        m_views[slot] = view;
        view->SetViewId(slot);
        view->BeginViewFrame();
        return true;
    }
    return false;
}

void WorldRenderer::UnregisterView(ViewRenderer* view) {
    if (!view) return;
    view->BeginViewFrame();
    for (ViewRenderer*& slot : m_views) {
        if (slot == view) slot = nullptr;
    }
}

ViewRenderer* WorldRenderer::GetViewRenderer(std::int32_t viewId) const {
    return viewId >= 0 && viewId < kMaxViews ? m_views[viewId] : nullptr;
}

void WorldRenderer::ReleaseForReset() {}

void WorldRenderer::RestoreAfterReset() {}

TextureRecord* WorldRenderer::RequestCapture(int list) {
    m_captureCountdown = 2;
    return m_captureEntries[list == 1 ? 1 : 0];
}

void WorldRenderer::SetDrawingEntry(int kind, int container, const ModelTable* table) {
    if (kind < 0 || kind >= kContainerKinds || container < 0 || container >= kContainers) return;
    m_drawing[kind * kContainers + container] = table;
}

const std::uint8_t* WorldRenderer::FindModel(std::uint16_t handle) const {
    const ModelTable* table = m_drawing[(handle >> 10) & (kContainers - 1)];
    const std::uint32_t number = handle & 0x3FFu;
    if (!table || !table->models || number >= table->modelCount) return nullptr;
    return table->models + number * kModelRecordSize;
}
