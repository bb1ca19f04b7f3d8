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

RenderView::RenderView() { registered_ = WorldRenderer::Instance().RegisterView(&viewRenderer_); }

RenderView::~RenderView() {
    Shutdown();
    if (holdsSpriteBuffers_) ReleaseDeviceBuffers();
}

void RenderView::Shutdown() {
    frameListener_ = nullptr;
    if (registered_) WorldRenderer::Instance().UnregisterView(&viewRenderer_);
    registered_ = false;
}

void RenderView::Release() {
    ReleaseDeviceBuffers();
    WorldRenderer::Instance().EndFrame();
}

void RenderView::SetRenderTargetSize(float width, float height) {
    if (!(width > 0.0f) || !(height > 0.0f) || !std::isfinite(width) || !std::isfinite(height)) return;
    const float scaleX = width / targetWidth_;
    const float scaleY = height / targetHeight_;
    requestedViewport_.x = Scale(requestedViewport_.x, scaleX);
    requestedViewport_.width = Scale(requestedViewport_.width, scaleX);
    requestedViewport_.y = Scale(requestedViewport_.y, scaleY);
    requestedViewport_.height = Scale(requestedViewport_.height, scaleY);
    targetWidth_ = width;
    targetHeight_ = height;
}

void RenderView::AcquireSpriteBuffers() {
    if (holdsSpriteBuffers_) return;
    holdsSpriteBuffers_ = true;
    if (g_spriteReferences++ == 0) g_spriteCursor = 0;
}

void RenderView::ReleaseDeviceBuffers() {
    if (!holdsSpriteBuffers_) return;
    holdsSpriteBuffers_ = false;
    if (--g_spriteReferences == 0) g_spriteCursor = -1;
}

void RenderView::BeginFrame(bool resetSpriteCursor) {
    if (resetSpriteCursor && g_spriteReferences > 0) g_spriteCursor = 0;
    if (frameListener_) frameListener_->OnFrame(this);
    activeViewport_ = requestedViewport_;
}

int RenderView::SharedSpriteReferences() { return g_spriteReferences; }

std::int32_t RenderView::SpriteCursor() { return g_spriteCursor; }
