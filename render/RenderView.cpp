#include "render/RenderView.h"

#include <cmath>

#include "core/Factory.h"
#include "render/WorldRenderer.h"

namespace {
int g_spriteReferences = 0;
std::int32_t g_spriteCursor = -1;

std::uint32_t Scale(std::uint32_t value, float factor) {
    const float scaled = static_cast<float>(value) * factor;
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 4294967295.0f) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(scaled);
}
}  // namespace

VELKOR_REGISTER_OBJECT(RenderView, CreateOnHeap<RenderView>);

RenderView::RenderView() { m_registered = WorldRenderer::Instance().RegisterView(&m_viewRenderer); }

RenderView::~RenderView() {
    Shutdown();
    if (m_holdsSpriteBuffers) ReleaseDeviceBuffers();
}

void RenderView::Shutdown() {
    m_frameListener = nullptr;
    if (m_registered) WorldRenderer::Instance().UnregisterView(&m_viewRenderer);
    m_registered = false;
}

void RenderView::Release() {
    ReleaseDeviceBuffers();
    WorldRenderer::Instance().EndFrame();
}

void RenderView::SetRenderTargetSize(float width, float height) {
    if (!(width > 0.0f) || !(height > 0.0f) || !std::isfinite(width) || !std::isfinite(height)) return;
    const float scaleX = width / m_targetWidth;
    const float scaleY = height / m_targetHeight;
    m_requestedViewport.x = Scale(m_requestedViewport.x, scaleX);
    m_requestedViewport.width = Scale(m_requestedViewport.width, scaleX);
    m_requestedViewport.y = Scale(m_requestedViewport.y, scaleY);
    m_requestedViewport.height = Scale(m_requestedViewport.height, scaleY);
    m_targetWidth = width;
    m_targetHeight = height;
}

void RenderView::AcquireSpriteBuffers() {
    if (m_holdsSpriteBuffers) return;
    m_holdsSpriteBuffers = true;
    if (g_spriteReferences++ == 0) g_spriteCursor = 0;
}

void RenderView::ReleaseDeviceBuffers() {
    if (!m_holdsSpriteBuffers) return;
    m_holdsSpriteBuffers = false;
    if (--g_spriteReferences == 0) g_spriteCursor = -1;
}

void RenderView::BeginFrame(bool resetSpriteCursor) {
    if (resetSpriteCursor && g_spriteReferences > 0) g_spriteCursor = 0;
    if (m_frameListener) m_frameListener->OnFrame(this);
    m_activeViewport = m_requestedViewport;
}

int RenderView::SharedSpriteReferences() { return g_spriteReferences; }

std::int32_t RenderView::SpriteCursor() { return g_spriteCursor; }
