/*
 * Checks a DDS image held in memory and describes it without copying pixels. The header is
 * validated first, its pixel-format block is matched to a display format, and the mip levels are
 * then walked to record where each starts and how long it is. The recorded pointers aim into the
 * caller's buffer, which must outlive their use.
 */
#include "render/TextureImage.h"

#include "core/Offset.h"
#include "platform/Debug.h"
#include "platform/Display.h"

using namespace platform;

namespace {
// Answers false in every case, so a caller can log the reason and fail in one statement.
bool TextureImageRefuse(const char* why) {
    DebugPrintf("texture image: %s\n", why);
    return false;
}

// The display format of the pixel-format block, 0 when unsupported.
std::uint32_t PixelFormat(const std::uint8_t* header) {
    const std::uint32_t flags = LoadU32(header + dds::kOffsetPixelFlags);
    // A FourCC decides alone: the bit count and masks are not looked at, and an unlisted code is
    // unsupported.
    if (flags & dds::kPixelFourCc) {
        const std::uint32_t code = LoadU32(header + dds::kOffsetFourCc);
        for (std::uint32_t format : {display_format::kDxt1, display_format::kDxt2, display_format::kDxt3,
                                     display_format::kDxt4, display_format::kDxt5}) {
            if (code == format) return format;
        }
        return 0;
    }
    const std::uint32_t bits = LoadU32(header + dds::kOffsetBitCount);
    const std::uint32_t red = LoadU32(header + dds::kOffsetRedMask);
    const std::uint32_t green = LoadU32(header + dds::kOffsetGreenMask);
    const std::uint32_t blue = LoadU32(header + dds::kOffsetBlueMask);
    const std::uint32_t alpha = LoadU32(header + dds::kOffsetAlphaMask);
    if ((flags & dds::kPixelLuminance) && bits == 8 && red == 0xFF && !(flags & dds::kPixelAlpha))
        return display_format::kL8;
    // Alpha only: writers mark it with either alpha flag.
    if (!(flags & (dds::kPixelRgb | dds::kPixelLuminance)) && (flags & (dds::kPixelAlpha | dds::kPixelAlphaOnly)) &&
        bits == 8 && alpha == 0xFF && red == 0 && green == 0 && blue == 0)
        return display_format::kA8;
    if (!(flags & dds::kPixelRgb)) return 0;
    if (bits == 16 && red == 0xF800 && green == 0x07E0 && blue == 0x001F) return display_format::kR5G6B5;
    if (bits == 32 && red == 0xFF0000 && green == 0xFF00 && blue == 0xFF) {
        // Alpha needs both the flag and the mask; with either one absent the top byte is treated
        // as unused.
        return (flags & dds::kPixelAlpha) && alpha == 0xFF000000u ? display_format::kA8R8G8B8
                                                                  : display_format::kX8R8G8B8;
    }
    return 0;
}
}  // namespace

bool DecodeTextureImage(const std::uint8_t* data, std::size_t size, TextureImage* image) {
    if (!data || !image) return false;
    // Has to come before any header read, and it also makes size - at below start without
    // wrapping.
    if (size < dds::kDataOffset) return TextureImageRefuse("shorter than its header");
    if (LoadU32(data) != dds::kMagic) return TextureImageRefuse("no DDS tag");
    const std::uint8_t* header = data;
    if (LoadU32(header + dds::kOffsetHeaderSize) != dds::kHeaderSize ||
        LoadU32(header + dds::kOffsetPixelFormatSize) != 32)
        return TextureImageRefuse("header sizes do not match");
    if (LoadU32(header + dds::kOffsetCaps2) & (dds::kCaps2Cube | dds::kCaps2Volume))
        return TextureImageRefuse("cube and volume images are not taken");
    const std::uint32_t width = LoadU32(header + dds::kOffsetWidth);
    const std::uint32_t height = LoadU32(header + dds::kOffsetHeight);
    if (width == 0 || height == 0 || width > TextureImage::kMaxEdge || height > TextureImage::kMaxEdge)
        return TextureImageRefuse("size out of range");
    const std::uint32_t format = PixelFormat(header);
    if (format == 0) return TextureImageRefuse("unsupported pixel format");
    std::uint32_t levels = 1;
    if (LoadU32(header + dds::kOffsetFlags) & dds::kFlagMipCount) {
        levels = LoadU32(header + dds::kOffsetMipCount);
        if (levels == 0) levels = 1;
    }
    // Counts the levels down to 1 x 1, with the shorter edge held at 1: 256 x 64 takes eight
    // halvings, so nine levels.
    std::uint32_t chain = 1;
    for (std::uint32_t w = width, h = height; w > 1 || h > 1; ++chain) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    if (levels > chain) return TextureImageRefuse("more levels than the size allows");

    std::size_t at = dds::kDataOffset;
    for (std::uint32_t level = 0; level < levels; ++level) {
        // An edge shifted down to 0 counts as 1: level 7 of 256 x 64 is 2 x 1.
        const std::uint32_t w = width >> level ? width >> level : 1;
        const std::uint32_t h = height >> level ? height >> level : 1;
        const std::uint32_t bytes = TextureLevelSize(format, w, h);
        // at never exceeds size, because it grows only by amounts that passed this test, so the
        // subtraction cannot wrap.
        if (bytes == 0 || bytes > size - at) return TextureImageRefuse("level data runs past the image");
        image->levelData[level] = data + at;
        image->levelSize[level] = bytes;
        at += bytes;
    }
    // Set only once all levels fit. A refusal inside the loop may leave some level entries
    // overwritten, so the image is meaningful only when the answer is true.
    image->width = width;
    image->height = height;
    image->format = format;
    image->levels = levels;
    return true;
}
