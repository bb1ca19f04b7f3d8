#pragma once
// The device's one render-target texture (1024 x 512, X8R8G8B8, handle 0xFFFE0000) that a movie
// plays into while the load mode is 1, and the capture textures (at most 6) that copy the frame
// for the head-up display.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/RootObject.h"
#include "render/MovieTextureServices.h"

struct TextureRecord;

// The picture a movie decodes into: plain memory of width x height 32-bit texels, rows
// width x 4 bytes apart, copied into the target when published.
class RenderTargetFrame : public MovieTexture {
public:
    RenderTargetFrame(std::uint32_t width, std::uint32_t height);
    // Level 0 only, one lock at a time.
    std::int32_t Lock(std::uint32_t level, std::uint32_t* pitch, void** bits) override;
    void Unlock(std::uint32_t level) override;

    std::uint32_t Width() const { return m_width; }
    std::uint32_t Height() const { return m_height; }
    std::uint32_t Pitch() const { return m_width * 4; }
    bool IsLocked() const { return m_locked; }
    const std::uint8_t* Bits() const { return m_pixels.data(); }

private:
    std::uint32_t m_width;
    std::uint32_t m_height;
    std::vector<std::uint8_t> m_pixels;
    bool m_locked = false;
};

class RenderTargetTexture : public RootObject, public MovieTextureServices {
public:
    // Creates the render-target texture in the world renderer's texture block and registers it
    // under kHandle; destruction removes and frees it.
    RenderTargetTexture();
    ~RenderTargetTexture() override;

    static constexpr std::uint32_t kHandle = 0xFFFE0000u;
    static constexpr std::uint32_t kWidth = 1024;
    static constexpr std::uint32_t kHeight = 512;

    // The movie player that feeds the target; null detaches it.
    void SetListener(MovieTextureSource* source) { m_listener = source; }
    // Copies the five-word rectangle record.
    void SetRect(const std::uint32_t rect[5]);
    std::uint32_t GetHandle() const { return m_handle; }
    // Lets the source update its picture, with this target as its texture services.
    void Render();
    void SetIndex(std::int32_t index) { m_index = index; }
    std::int32_t GetIndex() const { return m_index; }
    const std::uint32_t* Rect() const { return m_rect; }
    TextureRecord* Record() const { return m_record; }

    // MovieTextureServices: one frame texture of at most 1024 x 512 at 32 bits, one level, of
    // exactly width x height x 4 bytes (else null); a new one replaces the old. Publishing
    // copies the frame into the target's top left (the rest stays black) and answers kHandle,
    // or kNoTextureHandle for a texture that is not this target's, still locked, or when the
    // copy fails.
    MovieTexture* CreateTexture(std::uint32_t width, std::uint32_t height, std::uint32_t bitsPerPixel,
                                std::uint32_t levels, std::uint32_t bytes) override;
    std::uint32_t PublishTexture(MovieTexture* texture) override;
    const RenderTargetFrame* Frame() const { return m_frame.get(); }

private:
    std::int32_t m_index = -1;
    std::uint32_t m_handle = kHandle;
    MovieTextureSource* m_listener = nullptr;
    std::unique_ptr<RenderTargetFrame> m_frame;
    std::vector<std::uint8_t> m_picture;  // the whole target's level, as last published
    std::uint32_t m_rect[5] = {};
    TextureRecord* m_record = nullptr;
};

// What a capture texture is made from.
struct CaptureDescriptor {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t kind;  // 8 and 10 are the head-up display's two captures
    std::uint32_t word;
    std::uint8_t flag;
};

class CaptureTexture : public RootObject {
public:
    ~CaptureTexture() override { ReleaseResource(); }
    // Creates the texture record (a render target of the size; with the flag byte set one with
    // no texture of its own), its material type the low byte of the kind, and registers it with
    // the world renderer under the handle.
    void Init(const CaptureDescriptor& descriptor);
    // Asks the world renderer for a capture of the frame: kind 10 uses capture list 1, every
    // other kind list 0. Answers the list's current entry (a capture-list handle).
    std::uint32_t Request();
    // True once the requested capture has been taken.
    bool IsReady() const;
    bool AlwaysTrue() const { return true; }
    void ReleaseResource();

    void SetIndex(std::int32_t index) { m_index = index; }
    std::int32_t GetIndex() const { return m_index; }
    std::uint32_t GetHandle() const { return m_handle; }
    const CaptureDescriptor& Descriptor() const { return m_descriptor; }
    const std::uint32_t* SizeWords() const { return m_sizeWords; }
    TextureRecord* Record() const { return m_record; }
    bool IsInitialised() const { return m_ready; }

private:
    std::int32_t m_index = -1;
    CaptureDescriptor m_descriptor{};
    std::uint32_t m_handle = 0xFFFF0000u;
    std::uint32_t m_sizeWords[8] = {};  // height and width at the head
    TextureRecord* m_record = nullptr;
    bool m_ready = false;
};
