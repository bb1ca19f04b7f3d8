/*
 * Measures pixels of a frame against criteria and gathers the outcomes for a report. The colour
 * checks count matching pixels and hand verdict and wording to Expect, which appends to the one
 * result list that Passed, Report and KeepIfFailed read. Rectangles are cut to the frame before
 * pixels are read, because Frame::At does no bounds check. WritePng builds a whole PNG in memory
 * without a compression library, using stored blocks and its own checksums.
 */
#include "kit/PixelChecker.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

namespace testkit {
namespace {

std::string HexColour(std::uint32_t colour) {
    char text[16];
    std::snprintf(text, sizeof text, "#%06X", colour & 0xFFFFFFu);
    return text;
}

std::string ShareText(long count, long total) {
    char text[384];  // room for any long and double, so g++ sees no truncation
    std::snprintf(text, sizeof text, "%ld of %ld pixels (%.1f%%)", count, total,
                  total ? 100.0 * static_cast<double>(count) / static_cast<double>(total) : 0.0);
    return text;
}

// Bitwise CRC-32 with the reflected polynomial. The result is not yet inverted, so it can be
// passed back in as crc to continue over more bytes; the caller applies the final inversion.
std::uint32_t PngCrc(const std::uint8_t* bytes, std::size_t size, std::uint32_t crc = 0xFFFFFFFFu) {
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        // The subtraction gives all ones when the low bit is set and zero otherwise, which applies
        // the polynomial without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PngChunk(std::vector<std::uint8_t>& out, const char* tag, const std::vector<std::uint8_t>& data) {
    PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
    // The CRC covers the tag and the data but not the length, so the start is noted after the
    // length is written.
    const std::size_t start = out.size();
    out.insert(out.end(), tag, tag + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBigEndian(out, PngCrc(out.data() + start, out.size() - start) ^ 0xFFFFFFFFu);
}

}  // namespace

bool NearColour(std::uint32_t a, std::uint32_t b, int tolerance) {
    // Compares blue, green and red in turn and ignores the top byte. With tolerance 12, 0x102030
    // is near 0x1C2030 but not 0x1D2030.
    for (int shift = 0; shift <= 16; shift += 8) {
        const int d = static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF);
        if (d > tolerance || -d > tolerance) return false;
    }
    return true;
}

// Only a reference to the frame is kept, so the frame must outlive the checker.
PixelChecker::PixelChecker(const Frame& frame, std::string frameName) : m_frame(frame), m_name(std::move(frameName)) {}

// Rewrites the caller's rectangle: x -5 with width 20 becomes x 0 with width 15. A rectangle
// wholly outside gets size 0 rather than a negative one, so the loops over it do not run.
long PixelChecker::Clip(PixelRect& rect) const {
    const int x0 = std::max(rect.x, 0), y0 = std::max(rect.y, 0);
    const int x1 = std::min(rect.x + rect.width, m_frame.width), y1 = std::min(rect.y + rect.height, m_frame.height);
    rect = {x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
    return static_cast<long>(rect.width) * rect.height;
}

bool PixelChecker::Expect(const std::string& name, bool passed, const std::string& detail) {
    m_results.push_back({name, passed, detail});
    return passed;
}

// Counts the pixels that differ from the first one, leaving the top byte out; a single differing
// pixel is enough to pass.
bool PixelChecker::NotOneColour(const std::string& name) {
    if (m_frame.pixels.empty()) return Expect(name, false, "no frame");
    const std::uint32_t first = m_frame.pixels[0];
    const long others = std::count_if(m_frame.pixels.begin(), m_frame.pixels.end(),
                                      [first](std::uint32_t p) { return (p & 0xFFFFFFu) != (first & 0xFFFFFFu); });
    return Expect(name, others > 0, others ? ShareText(others, static_cast<long>(m_frame.pixels.size())) + " differ from " + HexColour(first)
                                           : "every pixel is " + HexColour(first));
}

bool PixelChecker::ShowsColours(const std::string& name, PixelRect rect, const std::vector<std::uint32_t>& colours,
                                double minShare, int tolerance) {
    const long total = Clip(rect);
    long count = 0;
    for (int y = rect.y; y < rect.y + rect.height; ++y)
        for (int x = rect.x; x < rect.x + rect.width; ++x) {
            const std::uint32_t p = m_frame.At(x, y);
            if (std::any_of(colours.begin(), colours.end(), [&](std::uint32_t c) { return NearColour(p, c, tolerance); }))
                ++count;
        }
    // An empty rectangle fails even when minShare is 0, so a misplaced one cannot pass unnoticed.
    const bool passed = total > 0 && static_cast<double>(count) >= minShare * static_cast<double>(total);
    std::string wanted;
    for (std::uint32_t c : colours) wanted += (wanted.empty() ? "" : "/") + HexColour(c);
    return Expect(name, passed, ShareText(count, total) + " near " + wanted + ", mostly " + HexColour(DominantColour(m_frame, rect)));
}

bool PixelChecker::DiffersFrom(const std::string& name, PixelRect rect, std::uint32_t colour, double minShare,
                               int tolerance) {
    const long total = Clip(rect);
    long count = 0;
    for (int y = rect.y; y < rect.y + rect.height; ++y)
        for (int x = rect.x; x < rect.x + rect.width; ++x)
            if (!NearColour(m_frame.At(x, y), colour, tolerance)) ++count;
    // Unlike ShowsColours this also asks for at least one differing pixel, so a minShare of 0
    // still fails on a uniform area.
    const bool passed = total > 0 && count > 0 && static_cast<double>(count) >= minShare * static_cast<double>(total);
    return Expect(name, passed, ShareText(count, total) + " differ from " + HexColour(colour));
}

bool PixelChecker::Passed() const {
    // True as well when no criterion has been judged yet.
    return std::all_of(m_results.begin(), m_results.end(), [](const CriterionResult& r) { return r.passed; });
}

std::string PixelChecker::Report() const {
    std::string text;
    for (const CriterionResult& r : m_results)
        text += m_name + ": " + (r.passed ? "pass " : "FAIL ") + r.name + " (" + r.detail + ")\n";
    return text;
}

std::string PixelChecker::KeepIfFailed(const std::string& folder) const {
    if (Passed()) return "";
    std::string where = folder;
    if (const char* dir = std::getenv("VELKOR_FRAME_DIR"); dir && *dir) where = dir;
    std::string file;
    // Replaces spaces and path separators so the name stays one file in the folder: "menu: a/b"
    // becomes "menu__a_b".
    for (char c : m_name) file += (c == ' ' || c == '/' || c == '\\' || c == ':') ? '_' : c;
    const std::string path = (where.empty() ? std::string() : where + "/") + file + ".png";
    return WritePng(m_frame, path) ? path : "";
}

std::uint32_t DominantColour(const Frame& frame, PixelRect rect) {
    // Cuts the rectangle itself, since it is also called from outside the checker with uncut ones.
    std::map<std::uint32_t, long> counts;
    for (int y = std::max(rect.y, 0); y < std::min(rect.y + rect.height, frame.height); ++y)
        for (int x = std::max(rect.x, 0); x < std::min(rect.x + rect.width, frame.width); ++x)
            ++counts[frame.At(x, y) & 0xFFFFFFu];
    std::pair<std::uint32_t, long> best{0, 0};
    // The map runs in ascending colour order and only a larger count replaces the best, so a tie
    // goes to the lowest colour value.
    for (const auto& entry : counts)
        if (entry.second > best.second) best = entry;
    return best.first;
}

bool WritePng(const Frame& frame, const std::string& path) {
    if (frame.width <= 0 || frame.height <= 0) return false;
    // Scanlines (filter byte 0, then RGB) in stored deflate blocks of at most 65535 bytes.
    std::vector<std::uint8_t> raw;
    raw.reserve(static_cast<std::size_t>(frame.height) * (1 + 3 * static_cast<std::size_t>(frame.width)));
    for (int y = 0; y < frame.height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < frame.width; ++x) {
            const std::uint32_t p = frame.At(x, y);
            raw.push_back(static_cast<std::uint8_t>(p >> 16));
            raw.push_back(static_cast<std::uint8_t>(p >> 8));
            raw.push_back(static_cast<std::uint8_t>(p));
        }
    }
    // The zlib header: deflate with a 32K window, and check bits that make 0x7801 a multiple of
    // 31.
    std::vector<std::uint8_t> z = {0x78, 0x01};
    // A stored block's length field has 16 bits, hence the split: 70000 bytes become blocks of
    // 65535 and 4465, and only the last carries the final flag 1.
    for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        z.push_back(at + n >= raw.size() ? 1 : 0);
        z.push_back(static_cast<std::uint8_t>(n));
        z.push_back(static_cast<std::uint8_t>(n >> 8));
        // The length is followed by its complement, which decoders compare: 4465 (0x1171) is
        // stored as 71 11 8E EE.
        z.push_back(static_cast<std::uint8_t>(~n));
        z.push_back(static_cast<std::uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        if (n == 0) break;
    }
    // Adler-32 over the uncompressed scanlines, not the block headers; zlib wants it at the end,
    // high byte first.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutBigEndian(z, b << 16 | a);
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    PutBigEndian(header, static_cast<std::uint32_t>(frame.width));
    PutBigEndian(header, static_cast<std::uint32_t>(frame.height));
    // 8 bits per channel, colour type 2 (RGB), then the standard compression and filter methods
    // and no interlacing.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    PngChunk(png, "IHDR", header);
    PngChunk(png, "IDAT", z);
    PngChunk(png, "IEND", {});
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // Closing comes first so the file is released even after a short write; a failed close counts
    // as failure because buffered bytes may be lost there.
    return std::fclose(file) == 0 && written;
}

}  // namespace testkit
