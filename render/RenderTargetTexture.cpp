#include "render/RenderTargetTexture.h"

#include "core/Factory.h"
#include "render/WorldRenderer.h"

VELKOR_REGISTER_OBJECT(RenderTargetTexture, CreateOnHeap<RenderTargetTexture>);
VELKOR_REGISTER_OBJECT(CaptureTexture, CreateOnHeap<CaptureTexture>);

void RenderTargetTexture::SetRect(const std::uint32_t rect[5]) {
    for (int i = 0; i < 5; ++i) rect_[i] = rect[i];
}

void RenderTargetTexture::Render() {
    if (listener_) listener_->OnRenderTarget(this);
}

void CaptureTexture::Init(const CaptureDescriptor& descriptor) {
    descriptor_ = descriptor;
    handle_ = 0xFFFF0000u | descriptor.kind;
    sizeWords_[0] = descriptor.height;
    sizeWords_[1] = descriptor.width;
}

TextureRecord* CaptureTexture::Request() {
    return WorldRenderer::Instance().RequestCapture(descriptor_.kind == 10 ? 1 : 0);
}

bool CaptureTexture::IsReady() const { return WorldRenderer::Instance().CaptureCountdown() == 0; }

void CaptureTexture::ReleaseResource() {}
