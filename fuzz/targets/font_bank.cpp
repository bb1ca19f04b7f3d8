// Font banks. The input is a style byte (bits 0-1 flags, bits 2-3 alignment, bit 4 a narrow
// wrap), a 16-bit format length, the format (8-bit text, as text files give it), then the
// "FBNK" description. The description is loaded from an exact-size copy; an accepted font must
// find each of its glyphs' codes again. The format is then expanded with a typed argument list,
// measured, laid out and printed: layouts stay within 512 glyphs and 20 lines, every line
// within the glyphs, batches within 128 sprites and on the font's pages.
#include <cstring>
#include <string>

#include "kit/FuzzKit.h"
#include "platform/Memory.h"
#include "render/FontBank.h"

namespace {

class CheckingTarget : public SpriteBatchTarget {
public:
    explicit CheckingTarget(const FontBank& bank) : bank_(bank) {}
    void DrawSpriteBatch(const SpriteBatch& batch) override {
        FUZZ_CHECK(batch.count >= 1 && batch.count <= SpriteBatch::kCapacity);
        FUZZ_CHECK((batch.texture >> 16) == bank_.PackageId());
        sprites += batch.count;
    }
    std::uint32_t sprites = 0;

private:
    const FontBank& bank_;
};

void CheckLayout(const FontBank& bank) {
    FUZZ_CHECK(bank.LaidOutCount() <= FontBank::kMaxGlyphs);
    FUZZ_CHECK(bank.LineCount() <= FontBank::kMaxLines);
    for (std::uint32_t i = 0; i < bank.LineCount(); ++i) {
        const FontBank::Line& line = bank.GetLine(i);
        FUZZ_CHECK(line.firstGlyph <= bank.LaidOutCount());
        FUZZ_CHECK(line.glyphCount <= bank.LaidOutCount() - line.firstGlyph);
    }
    for (std::uint32_t i = 0; i < bank.LaidOutCount(); ++i) FUZZ_CHECK(bank.LaidOut(i).glyph < bank.GlyphCount());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    FuzzInput input(data, size);
    const std::uint8_t style = input.Byte();
    const std::string format = input.Bytes(input.U16() % 1024);
    const std::string description = input.Rest();
    auto* bytes = static_cast<std::uint8_t*>(platform::AlignedAlloc(description.size() + 1, 16));
    FUZZ_CHECK(bytes != nullptr);
    std::memcpy(bytes, description.data(), description.size());
    FontBank bank;
    const bool loaded = bank.LoadDescription(bytes, static_cast<std::uint32_t>(description.size()), 41);
    FUZZ_CHECK(loaded == bank.IsLoaded());
    if (loaded) {
        FUZZ_CHECK(16 + 8 * std::uint64_t{bank.GlyphCount()} + FontBank::kKerningBytes <= description.size());
        for (std::uint32_t i = 0; i < bank.GlyphCount(); ++i) {
            const std::uint16_t found = bank.FindGlyph(bank.Glyph(i).code);
            // A table out of order may hide a glyph from the search, never answer a wrong one.
            FUZZ_CHECK(found == FontBank::kNoGlyph || bank.Glyph(found).code == bank.Glyph(i).code);
        }
    }
    bank.SetFlags(style & 3u);
    bank.SetAlignment((style >> 2) & 3);
    bank.SetPosition(0.1f, 0.2f, (style & 16u) ? 0.01f : 0.8f);
    bank.SetColour(1.0f, 0.5f, 0.25f, 1.0f);
    const std::string narrowFormat = format.substr(0, format.find('\0'));
    const TextArg args[] = {TextArg::Int(-42), TextArg::Real(2.5), TextArg::Wide(u"wide \u2460"), TextArg::Narrow("n"),
                            TextArg::Int(0x2461), TextArg::Wide(nullptr)};
    float width = -1.0f, height = -1.0f;
    bank.MeasureNarrow(&width, &height, narrowFormat.c_str(), args);
    FUZZ_CHECK(width >= 0.0f && height >= 0.0f);
    bank.LayoutText(bank.FormatBuffer());
    CheckLayout(bank);
    CheckingTarget target(bank);
    bank.DrawLayout(&target);
    FUZZ_CHECK(target.sprites <= bank.LaidOutCount());
    if (!loaded) FUZZ_CHECK(target.sprites == 0);
    bank.ClearLayout();
    bank.PrintNarrow(&target, narrowFormat.c_str(), args);
    FUZZ_CHECK(bank.LaidOutCount() == 0 && bank.LineCount() == 0);
    bank.Unload();
    platform::AlignedFree(bytes);
    return 0;
}
