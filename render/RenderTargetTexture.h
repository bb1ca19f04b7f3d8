#pragma once
// The device's one render-target texture (1024 x 512, X8R8G8B8, handle 0xFFFE0000) that a front
// end screen renders into while the load mode is 1, and the capture textures (at most 6) that
// copy the frame for the head-up display.
#include <cstdint>

#include "core/RootObject.h"

class RenderTargetTexture;
struct TextureRecord;

// The front-end object that fills the render target; told at the start of every frame while
// the load mode is 1.
class RenderTargetListener {
public:
    virtual ~RenderTargetListener() = default;
    virtual void OnRenderTarget(RenderTargetTexture* target) = 0;
};

class RenderTargetTexture : public RootObject {
public:
    // Creates the render-target texture in the world renderer's texture block and registers it
    // under kHandle; destruction removes and frees it.
    RenderTargetTexture();
    ~RenderTargetTexture() override;

    static constexpr std::uint32_t kHandle = 0xFFFE0000u;
    static constexpr std::uint32_t kWidth = 1024;
    static constexpr std::uint32_t kHeight = 512;

    void SetListener(RenderTargetListener* listener) { m_listener = listener; }
    // Copies the five-word rectangle record.
    void SetRect(const std::uint32_t rect[5]);
    std::uint32_t GetHandle() const { return m_handle; }
    // Lets the listener render into the target.
    void Render();
    void SetIndex(std::int32_t index) { m_index = index; }
    std::int32_t GetIndex() const { return m_index; }
    const std::uint32_t* Rect() const { return m_rect; }
    TextureRecord* Record() const { return m_record; }

private:
    std::int32_t m_index = -1;
    std::uint32_t m_handle = kHandle;
    RenderTargetListener* m_listener = nullptr;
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
