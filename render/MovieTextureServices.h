#pragma once
// What the display side offers a movie for its picture, and what it asks of the movie. Once
// per drawn frame while the load mode is 1 the render target calls its texture source's
// UpdateTexture with itself as the texture services; the source creates its texture through
// them, fills it and publishes it for drawing. Also the frame information a subtitle track
// times itself by. Declared here because the movie player lives above the renderer.
#include <cstdint>

// A texture the display side made for a movie.
class MovieTexture {
public:
    virtual ~MovieTexture() = default;
    // Level 0's memory and pitch in bytes; 0 on success.
    virtual std::int32_t Lock(std::uint32_t level, std::uint32_t* pitch, void** bits) = 0;
    virtual void Unlock(std::uint32_t level) = 0;
};

class MovieTextureServices {
public:
    virtual ~MovieTextureServices() = default;
    // A texture of width x height at bitsPerPixel with levels levels and bytes of storage; null
    // when refused. It belongs to the display side.
    virtual MovieTexture* CreateTexture(std::uint32_t width, std::uint32_t height, std::uint32_t bitsPerPixel,
                                        std::uint32_t levels, std::uint32_t bytes) = 0;
    // Publishes the texture's current picture for drawing: the handle to draw it by.
    virtual std::uint32_t PublishTexture(MovieTexture* texture) = 0;
};

// What feeds the render target (the movie player); nothing is asked of it but returning.
class MovieTextureSource {
public:
    virtual ~MovieTextureSource() = default;
    virtual void UpdateTexture(MovieTextureServices* services) = 0;
};

constexpr std::uint32_t kNoTextureHandle = 0xFFFF0000u;

// Filled by GetFrameInfo: a drawer maps the movie onto the texture with u up to
// width / textureWidth and v up to height / textureHeight.
struct MovieFrameInfo {
    std::int32_t frame;  // current frame number, as the movie counts it
    float width;
    float height;
    float textureWidth;   // 1024
    float textureHeight;  // 512
    float scaleU;         // 1
    float scaleV;         // 1
    std::uint32_t textureHandle;
};

class MovieFrameSource {
public:
    virtual ~MovieFrameSource() = default;
    virtual bool GetFrameInfo(MovieFrameInfo* info) = 0;
};
