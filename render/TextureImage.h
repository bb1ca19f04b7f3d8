#pragma once
// Texture images as content stores them: a DDS file image ("DDS ", a 124-byte header, then the
// levels from the largest down). The decoder checks the whole image against its buffer and
// answers where each level's bytes lie, in the layout the display takes them
// (platform::TextureLevelSize). Formats: A8, L8, R5G6B5, X8R8G8B8, A8R8G8B8 and DXT1-5; 2D only.
#include <cstddef>
#include <cstdint>

struct TextureImage {
    static constexpr std::uint32_t kMaxEdge = 4096;
    static constexpr std::uint32_t kMaxLevels = 13;

    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t format;  // a platform::display_format value
    std::uint32_t levels;
    const std::uint8_t* levelData[kMaxLevels];
    std::uint32_t levelSize[kMaxLevels];
};

// Stored header layout (little-endian words), offsets from the image start.
namespace dds {
inline constexpr std::uint32_t kMagic = 0x20534444u;  // "DDS "
inline constexpr std::uint32_t kHeaderSize = 124;
inline constexpr std::uint32_t kDataOffset = 128;
inline constexpr std::uint32_t kOffsetHeaderSize = 4;
inline constexpr std::uint32_t kOffsetFlags = 8;
inline constexpr std::uint32_t kOffsetHeight = 12;
inline constexpr std::uint32_t kOffsetWidth = 16;
inline constexpr std::uint32_t kOffsetMipCount = 28;
inline constexpr std::uint32_t kOffsetPixelFormatSize = 76;
inline constexpr std::uint32_t kOffsetPixelFlags = 80;
inline constexpr std::uint32_t kOffsetFourCc = 84;
inline constexpr std::uint32_t kOffsetBitCount = 88;
inline constexpr std::uint32_t kOffsetRedMask = 92;
inline constexpr std::uint32_t kOffsetGreenMask = 96;
inline constexpr std::uint32_t kOffsetBlueMask = 100;
inline constexpr std::uint32_t kOffsetAlphaMask = 104;
inline constexpr std::uint32_t kOffsetCaps2 = 112;
inline constexpr std::uint32_t kFlagMipCount = 0x20000;
inline constexpr std::uint32_t kPixelAlpha = 0x1;      // an alpha mask beside the colour
inline constexpr std::uint32_t kPixelAlphaOnly = 0x2;  // the alpha mask alone
inline constexpr std::uint32_t kPixelFourCc = 0x4;
inline constexpr std::uint32_t kPixelRgb = 0x40;
inline constexpr std::uint32_t kPixelLuminance = 0x20000;
inline constexpr std::uint32_t kCaps2Cube = 0x200;
inline constexpr std::uint32_t kCaps2Volume = 0x200000;
}  // namespace dds

// False (with a debug message) for an image that is not whole, not 2D or of another format.
bool DecodeTextureImage(const std::uint8_t* data, std::size_t size, TextureImage* image);
