#include "render/RenderTargetTexture.h"

#include "core/Factory.h"
#include "platform/Display.h"
#include "render/TextureRecord.h"
#include "render/WorldRenderer.h"

VELKOR_REGISTER_OBJECT(RenderTargetTexture, CreateOnHeap<RenderTargetTexture>);
VELKOR_REGISTER_OBJECT(CaptureTexture, CreateOnHeap<CaptureTexture>);

namespace {
TextureRecord* MakeTarget(std::int32_t kind, std::uint32_t width, std::uint32_t height) {
    ResourceDesc desc{};
    desc.kind = kind;
    desc.width = static_cast<std::int32_t>(width);
    desc.height = static_cast<std::int32_t>(height);
    desc.format = platform::display_format::kX8R8G8B8;
    desc.usage = platform::kUsageRenderTarget;
    auto* record = new TextureRecord();
    // Without a device the record stays empty; the texture comes with the next restore.
    if (kind != ResourceDesc::kNone) record->MakeFromDesc(desc, WorldRenderer::Instance().Blocks().texture);
    return record;
}
}  // namespace

RenderTargetTexture::RenderTargetTexture() {
    m_record = MakeTarget(ResourceDesc::kRenderTarget, kWidth, kHeight);
    WorldRenderer::Instance().AddSpecialTexture(kHandle, m_record);
}

RenderTargetTexture::~RenderTargetTexture() {
    WorldRenderer::Instance().RemoveSpecialTexture(kHandle);
    delete m_record;
}

void RenderTargetTexture::SetRect(const std::uint32_t rect[5]) {
    for (int i = 0; i < 5; ++i) m_rect[i] = rect[i];
}

void RenderTargetTexture::Render() {
    if (m_listener) m_listener->OnRenderTarget(this);
}

void CaptureTexture::Init(const CaptureDescriptor& descriptor) {
    ReleaseResource();
    m_descriptor = descriptor;
    m_handle = 0xFFFF0000u | descriptor.kind;
    m_sizeWords[0] = descriptor.height;
    m_sizeWords[1] = descriptor.width;
    m_record = MakeTarget(descriptor.flag ? ResourceDesc::kNone : ResourceDesc::kRenderTarget, descriptor.width,
                          descriptor.height);
    m_record->material.type = static_cast<std::uint8_t>(descriptor.kind);
    ClassifyMaterial(m_record->material);
    WorldRenderer::Instance().AddSpecialTexture(m_handle, m_record);
    m_ready = true;
}

std::uint32_t CaptureTexture::Request() {
    return WorldRenderer::Instance().RequestCapture(m_descriptor.kind == 10 ? 1 : 0);
}

bool CaptureTexture::IsReady() const { return WorldRenderer::Instance().CaptureCountdown() == 0; }

void CaptureTexture::ReleaseResource() {
    if (!m_record) return;
    WorldRenderer::Instance().RemoveSpecialTexture(m_handle);
    delete m_record;
    m_record = nullptr;
    m_ready = false;
}
