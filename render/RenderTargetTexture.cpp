#include "render/RenderTargetTexture.h"

#include "core/Factory.h"
#include "render/WorldRenderer.h"

VELKOR_REGISTER_OBJECT(RenderTargetTexture, CreateOnHeap<RenderTargetTexture>);
VELKOR_REGISTER_OBJECT(CaptureTexture, CreateOnHeap<CaptureTexture>);

void RenderTargetTexture::SetRect(const std::uint32_t rect[5]) {
    for (int i = 0; i < 5; ++i) m_rect[i] = rect[i];
}

void RenderTargetTexture::Render() {
    if (m_listener) m_listener->OnRenderTarget(this);
}

void CaptureTexture::Init(const CaptureDescriptor& descriptor) {
    m_descriptor = descriptor;
    m_handle = 0xFFFF0000u | descriptor.kind;
    m_sizeWords[0] = descriptor.height;
    m_sizeWords[1] = descriptor.width;
}

TextureRecord* CaptureTexture::Request() {
    return WorldRenderer::Instance().RequestCapture(m_descriptor.kind == 10 ? 1 : 0);
}

bool CaptureTexture::IsReady() const { return WorldRenderer::Instance().CaptureCountdown() == 0; }

void CaptureTexture::ReleaseResource() {}
