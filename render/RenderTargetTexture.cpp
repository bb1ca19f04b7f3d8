/*
 * Keeps a movie picture and frame captures in texture records that the world renderer finds by
 * handle. For a movie, Render passes this target to the attached source, CreateTexture supplies a
 * plain-memory frame to fill between Lock and Unlock, and PublishTexture copies that frame into a
 * full-size picture and on to the GPU texture. Both texture classes own their record and take it
 * out of the world renderer before deleting it, because the renderer was handed the same pointer.
 */
#include "render/RenderTargetTexture.h"

#include <cstring>

#include "core/Factory.h"
#include "platform/Debug.h"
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
    if (m_listener) m_listener->UpdateTexture(this);
}

RenderTargetFrame::RenderTargetFrame(std::uint32_t width, std::uint32_t height)
    : m_width(width), m_height(height), m_pixels(static_cast<std::size_t>(width) * height * 4) {}

std::int32_t RenderTargetFrame::Lock(std::uint32_t level, std::uint32_t* pitch, void** bits) {
    if (level != 0 || m_locked || !pitch || !bits) return -1;
    m_locked = true;
    *pitch = Pitch();
    *bits = m_pixels.data();
    return 0;
}

void RenderTargetFrame::Unlock(std::uint32_t level) {
    if (level == 0) m_locked = false;
}

MovieTexture* RenderTargetTexture::CreateTexture(std::uint32_t width, std::uint32_t height,
                                                 std::uint32_t bitsPerPixel, std::uint32_t levels,
                                                 std::uint32_t bytes) {
    // The size limits are tested before the product, so width * height * 4 is at most 1024 * 512 *
    // 4 = 2097152 and cannot wrap.
    if (width == 0 || height == 0 || width > kWidth || height > kHeight || bitsPerPixel != 32 || levels != 1 ||
        bytes != width * height * 4) {
        platform::DebugOutput("RenderTargetTexture: movie texture refused\n");
        return nullptr;
    }
    m_frame = std::make_unique<RenderTargetFrame>(width, height);
    // Zeroing the full picture keeps an earlier, larger movie from showing around a smaller one,
    // since PublishTexture overwrites just the frame's own area.
    m_picture.assign(static_cast<std::size_t>(kWidth) * kHeight * 4, 0);
    return m_frame.get();
}

std::uint32_t RenderTargetTexture::PublishTexture(MovieTexture* texture) {
    if (!texture || texture != m_frame.get() || m_frame->IsLocked()) return kNoTextureHandle;
    const std::uint32_t row = m_frame->Pitch();
    for (std::uint32_t y = 0; y < m_frame->Height(); ++y) {
        // Frame rows are packed but target rows are 1024 texels apart: with a 640-wide frame, row
        // 1 is read at byte 2560 and written at byte 4096.
        std::memcpy(&m_picture[static_cast<std::size_t>(y) * kWidth * 4], m_frame->Bits() + std::size_t{y} * row, row);
    }
    platform::GpuTexture* target = m_record && m_record->resource ? m_record->resource->Texture() : nullptr;
    if (!target || platform::WriteTextureLevel(target, 0, 0, m_picture.data(),
                                               static_cast<std::uint32_t>(m_picture.size())) < 0) {
        return kNoTextureHandle;
    }
    return m_handle;
}

void CaptureTexture::Init(const CaptureDescriptor& descriptor) {
    // Must run before m_handle changes, because ReleaseResource removes the old record under the
    // old handle.
    ReleaseResource();
    m_descriptor = descriptor;
    // Kind 10 gives 0xFFFF000A. The upper half is already all ones, so kinds with equal low 16
    // bits share a handle.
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

// The countdown is the world renderer's, not this texture's; m_ready plays no part and just tells
// that Init has run.
bool CaptureTexture::IsReady() const { return WorldRenderer::Instance().CaptureCountdown() == 0; }

void CaptureTexture::ReleaseResource() {
    // Lets Init and the destructor call this with or without a record.
    if (!m_record) return;
    WorldRenderer::Instance().RemoveSpecialTexture(m_handle);
    delete m_record;
    m_record = nullptr;
    m_ready = false;
}
