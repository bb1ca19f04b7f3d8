/*
 * Describes subtitle files as editable structs and records what playback code asks of its printer
 * and texture services. A test fills a SubtitleFile, turns it into bytes, and then reads the
 * recorded lines, requests and lock counts. The recorders keep their own copies or storage, so
 * results can be inspected after the calls return.
 */
#pragma once
// Movie and subtitle fixtures: ".SBN" files packed field by field, a recording subtitle
// printer, and recording texture services whose texture is plain memory.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "render/MovieTextureServices.h"
#include "audio/SubtitlePrinter.h"

namespace moviekit {

struct Entry {
    float start = 0.0f;
    float end = 1.0f;
    std::uint16_t flags = 0x7F;  // languages 0-6
    std::uint16_t textId = 1;
    std::uint8_t colour[4] = {255, 128, 0, 255};
    std::uint32_t styleA = 0x3F800000u;
    std::uint32_t styleB = 0x3F000000u;
};

struct SubtitleFile {
    std::uint32_t magic = 0x40A051ECu;
    // Track t's entries; an absent track has no offset.
    std::vector<std::optional<std::vector<Entry>>> tracks = std::vector<std::optional<std::vector<Entry>>>(12);
    // Stored in place of the real entry count; the entries written stay the same, so the two can
    // disagree.
    std::optional<std::uint32_t> countOverride[12];
    std::optional<std::uint32_t> offsetOverride[12];
};
// Header, then each present track (count, cursor 0, entries) in track order.
std::string WriteSubtitleFile(const SubtitleFile& file);

struct PrintedLine {
    SubtitleTextStyle style;
    std::int32_t textId;
};

// Installed for its lifetime. The destructor installs null rather than an earlier printer, so
// lifetimes should not overlap.
class RecordingPrinter : public SubtitlePrinter {
public:
    RecordingPrinter() { Install(this); }
    ~RecordingPrinter() override { Install(nullptr); }
    void DrawText(RenderView*, const SubtitleTextStyle& style, std::int32_t textId) override {
        lines.push_back({style, textId});
    }
    std::vector<PrintedLine> lines;
};

class MemoryTexture : public MovieTexture {
public:
    // Rows are 16 bytes longer than their pixels, so code that assumes pitch equals w * 4 shows
    // up: width 64 gives 272. pixels is sized from pitch, so pitch must stay declared first.
    MemoryTexture(std::uint32_t w, std::uint32_t h) : pitch(w * 4 + 16), pixels(static_cast<std::size_t>(pitch) * h) {}
    std::int32_t Lock(std::uint32_t level, std::uint32_t* outPitch, void** bits) override {
        ++locks;
        // Fails that many upcoming locks, then recovers. Failed attempts still count in locks, and
        // leave outPitch and bits untouched.
        if (failLocks > 0) {
            --failLocks;
            return -1;
        }
        if (level != 0) return -1;
        *outPitch = pitch;
        *bits = pixels.data();
        return 0;
    }
    void Unlock(std::uint32_t) override { ++unlocks; }

    std::uint32_t pitch;
    std::vector<std::uint8_t> pixels;
    int locks = 0;
    int unlocks = 0;
    int failLocks = 0;
};

struct TextureRequest {
    std::uint32_t width, height, bits, levels, bytes;
};

class RecordingTextureServices : public MovieTextureServices {
public:
    MovieTexture* CreateTexture(std::uint32_t w, std::uint32_t h, std::uint32_t bits, std::uint32_t levels,
                                std::uint32_t bytes) override {
        requests.push_back({w, h, bits, levels, bytes});
        textures.push_back(std::make_unique<MemoryTexture>(w, h));
        // The services keep ownership. Holding textures by unique_ptr keeps this pointer valid
        // when the vector grows.
        return textures.back().get();
    }
    // Handles are distinct and nonzero, starting at 0x1001.
    std::uint32_t PublishTexture(MovieTexture*) override { return 0x1000u + static_cast<std::uint32_t>(++published); }

    std::vector<TextureRequest> requests;
    std::vector<std::unique_ptr<MemoryTexture>> textures;
    int published = 0;
};

}  // namespace moviekit
