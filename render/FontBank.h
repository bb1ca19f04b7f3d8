#pragma once
// FontBank (ObjectFactory 10): one loaded font. Its "FBNK" chunk holds the header, the glyph
// records sorted by code and a 52 x 52 kerning table; the glyph pages are the textures of the
// render package 40 + font slot, so page p is texture ((40 + slot) << 16) | p. The bank formats,
// lays out and draws text in a virtual 640 x 480 screen, with all its working storage inside
// (no allocation while printing). The FontManager sets its style before each call.
#include <cstddef>
#include <cstdint>

#include "core/ChunkHandler.h"
#include "core/RootObject.h"
#include "render/RenderView.h"
#include "render/TextFormat.h"

// "FBNK" header; glyph records follow at 16, then the kerning table.
struct FontBankHeader {
    std::uint32_t magic;
    std::uint16_t glyphCount;
    std::uint8_t lineHeight;
    std::uint8_t cellWidth;
    std::uint8_t spaceWidth;
    std::uint8_t reserved;
    std::uint8_t digitWidth;
    std::uint8_t pageCount;
    std::uint8_t layerCount;
    std::uint8_t reserved2[3];
};
static_assert(sizeof(FontBankHeader) == 16);
static_assert(__builtin_offsetof(FontBankHeader, glyphCount) == 4);
static_assert(__builtin_offsetof(FontBankHeader, digitWidth) == 10);
static_assert(__builtin_offsetof(FontBankHeader, layerCount) == 12);

// One glyph (8 bytes).
struct FontGlyph {
    std::uint16_t code;
    // Bits 0-5 width, 6-11 height, 12-15 glyph page.
    std::uint16_t sizeAndPage;
    // Bits 0-7 u, 8-15 v, 16-20 x offset, 21-25 y offset, 26-30 negative y offset, 31 layer.
    std::uint32_t placement;

    std::uint32_t Width() const { return sizeAndPage & 0x3Fu; }
    std::uint32_t Height() const { return (sizeAndPage >> 6) & 0x3Fu; }
    std::uint32_t Page() const { return sizeAndPage >> 12; }
    std::uint32_t U() const { return placement & 0xFFu; }
    std::uint32_t V() const { return (placement >> 8) & 0xFFu; }
    std::int32_t XOffset() const { return static_cast<std::int32_t>((placement >> 16) & 0x1Fu); }
    std::int32_t YOffset() const {
        return static_cast<std::int32_t>((placement >> 21) & 0x1Fu) - static_cast<std::int32_t>((placement >> 26) & 0x1Fu);
    }
    std::uint32_t Layer() const { return placement >> 31; }
};
static_assert(sizeof(FontGlyph) == 8);
static_assert(__builtin_offsetof(FontGlyph, placement) == 4);

// Latin-1 accented letters folded to their base letter; other codes unchanged.
char16_t FoldAccentedLetter(char16_t code);

class FontBank : public RootObject, public ChunkHandler, public ChunkHandlerProvider {
public:
    static constexpr std::uint32_t kMagic = 0x40218F3Eu;
    static constexpr std::uint32_t kKerningBytes = 52 * 52;
    static constexpr std::uint16_t kNoGlyph = 0xFFFF;
    static constexpr char16_t kMissingGlyphCode = 0xFFFE;
    static constexpr std::size_t kFormatCapacity = 512;
    static constexpr std::uint32_t kMaxGlyphs = 512;
    static constexpr std::uint32_t kMaxLines = 20;
    static constexpr float kScreenWidth = 640.0f;
    static constexpr float kScreenHeight = 480.0f;
    static constexpr float kWideAspectScale = 1.25f;

    struct LaidOutGlyph {
        std::uint16_t glyph;
        float x;
    };
    struct Line {
        std::uint32_t firstGlyph;
        std::uint32_t glyphCount;
        float width;
        float y;
    };

    FontBank() = default;
    ~FontBank() override = default;

    // ChunkHandler. The keyed load reads the description with the key as the package id; the
    // unkeyed one does nothing. Unload forgets the description (it lives in the job's buffer).
    void LoadKeyed(std::uint32_t key, ChunkFile& file, int index) override;
    void Load(ChunkFile& file, int index) override;
    void Unload() override;
    bool IsReady() override { return true; }
    std::uint32_t Tag() const override;
    // The bank's chunk-handler side.
    ChunkHandler* GetChunkHandler() { return this; }
    // ChunkHandlerProvider: the bank is its own handler.
    ChunkHandler* CreateHandler() override { return this; }
    void DestroyHandler(ChunkHandler*) override {}

    // Reads a description: false (bank left unloaded) for a wrong magic, no glyphs or tables
    // that do not fit the bytes, said in one line naming source. The bytes must outlive the
    // bank's use of them.
    bool LoadDescription(const std::uint8_t* data, std::uint32_t size, std::uint32_t packageId,
                         const char* source = "a font description");

    // Style.
    void SetColour(float red, float green, float blue, float alpha);
    void SetAlignment(std::int32_t alignment) { m_alignment = alignment; }
    // Fractions of the screen; a wrap width of zero or less is 1.0.
    void SetPosition(float x, float y, float wrapWidth);
    void SetScale(float scale) { SetScale(scale, scale); }
    void SetScale(float x, float y);
    void SetTextBank(std::int32_t bank) { m_textBank = bank; }
    void SetFlags(std::uint32_t flags) { m_flags = flags; }
    std::int32_t GetCellWidth() const { return m_cellWidth; }
    std::int32_t GetLineHeight() const { return m_lineHeight; }

    // Format, then (when loaded) lay out and draw through the target.
    void PrintWide(SpriteBatchTarget* target, const char16_t* format, const TextArgs& args);
    void PrintNarrow(SpriteBatchTarget* target, const char* format, const TextArgs& args);
    void PrintTextId(SpriteBatchTarget* target, std::int32_t textId, const TextArgs& args);
    // Format and lay out (loaded or not); answers the size as fractions of 640 and 480.
    void MeasureWide(float* width, float* height, const char16_t* format, const TextArgs& args);
    void MeasureNarrow(float* width, float* height, const char* format, const TextArgs& args);
    void MeasureTextId(float* width, float* height, std::int32_t textId, const TextArgs& args);

    // The steps, public for the tests and the fuzz target.
    std::uint16_t FindGlyph(char16_t code) const;
    float Kerning(char16_t current, char16_t previous) const;
    void LayoutText(const char16_t* text);
    void DrawLayout(SpriteBatchTarget* target);
    void EmitGlyphSprites(SpriteBatchTarget* target, std::uint32_t first, std::uint32_t count, float x, float y);
    void ClearLayout();

    bool IsLoaded() const { return m_loaded != 0; }
    std::uint32_t GlyphCount() const { return m_glyphCount; }
    FontGlyph Glyph(std::uint32_t index) const;
    std::uint32_t PackageId() const { return m_packageId; }
    float AspectScale() const { return m_aspectScale; }
    const char16_t* FormatBuffer() const { return m_formatBuffer; }
    std::uint32_t LaidOutCount() const { return m_laidOutCount; }
    const LaidOutGlyph& LaidOut(std::uint32_t i) const { return m_laidOut[i]; }
    std::uint32_t LineCount() const { return m_lineCount; }
    const Line& GetLine(std::uint32_t i) const { return m_lines[i]; }
    float MeasuredWidth() const { return m_measuredWidth; }
    float MeasuredHeight() const { return m_measuredHeight; }
    std::int32_t PositionX() const { return m_x; }
    std::int32_t PositionY() const { return m_y; }
    std::int32_t WrapWidth() const { return m_wrapWidth; }

private:
    TextSource Texts() const;
    const char16_t* TextOf(std::int32_t textId) const;
    bool AppendLine(std::uint32_t first, std::uint32_t count, float width, float y);
    void FlushBatch(SpriteBatchTarget* target);
    void PrintFormatted(SpriteBatchTarget* target);
    void MeasureFormatted(float* width, float* height);

    std::uint8_t m_loaded = 0;
    std::int32_t m_textBank = 0;
    const std::uint8_t* m_glyphs = nullptr;
    const std::uint8_t* m_kerning = nullptr;
    std::uint32_t m_glyphCount = 0;
    std::int32_t m_lineHeight = 0;
    std::int32_t m_cellWidth = 0;
    std::int32_t m_spaceWidth = 0;
    std::int32_t m_reserved = 0;
    std::int32_t m_digitWidth = 0;
    std::int32_t m_pageCount = 0;
    std::int32_t m_layerCount = 0;
    std::uint32_t m_packageId = 0;
    std::uint32_t m_flags = 0;
    float m_red = 1.0f, m_green = 1.0f, m_blue = 1.0f, m_alpha = 1.0f;
    std::int32_t m_x = 0;
    std::int32_t m_y = 0;
    std::int32_t m_wrapWidth = 640;
    std::int32_t m_alignment = 0;
    float m_xFloat = 0.0f;
    float m_yFloat = 0.0f;
    float m_scaleX = 1.0f;
    float m_scaleY = 1.0f;
    float m_measuredWidth = 0.0f;
    float m_measuredHeight = 0.0f;
    SpriteBatch m_batch{};
    std::uint32_t m_currentLayer = 0;
    char16_t m_formatBuffer[kFormatCapacity] = {};
    float m_aspectScale = 1.0f;
    Line m_lines[kMaxLines] = {};
    std::uint32_t m_lineCount = 0;
    LaidOutGlyph m_laidOut[kMaxGlyphs] = {};
    std::uint32_t m_laidOutCount = 0;
};
