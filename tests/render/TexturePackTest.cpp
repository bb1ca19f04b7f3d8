// Texture packs: the block checked whole and fixed up once, the night-city materials, texture
// creation once per entry, rebinding on a second accept, release and free.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DisplayFixture.h"
#include "render/RendererGlobals.h"
#include "render/ResourceObjects.h"
#include "render/TexturePack.h"
#include "render/kit/TextureBlockWriter.h"
#include "kit/DrawTrace.h"

namespace display_test {
namespace {

using namespace platform;
using render_kit::TextureBlockBytes;

class TexturePacks : public DisplayFixture {
protected:
    // These tests read the display trace or the effect log.
    const testkit::DisplayTraceOn trace_;

    void SetUp() override {
        DisplayFixture::SetUp();
        RunningDevice();
        NightCitySwitch = 0;
    }
    void TearDown() override {
        NightCitySwitch = 0;
        DisplayFixture::TearDown();
    }
};

void Put(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

TEST_F(TexturePacks, ARawBlockIsReadAsItsTablesSay) {
    // Header, one set at 0x40, one part at 0x58, one material at 0x60, one reference at 0x80,
    // one entry at 0x88; block size 0xA8; no image.
    std::vector<std::uint8_t> block(0xA8, 0);
    const std::uint32_t header[] = {0, 0, 1, 0x40, 1, 0x58, 1, 0x60, 1, 0x80, 1, 0x88, 0xA8};
    std::memcpy(block.data(), header, sizeof header);
    Put(block, 0x40, 0x58);        // set 0: first part
    Put(block, 0x44, 1);           // one frame
    Put(block, 0x58, 0x60);        // part 0: material 0
    Put(block, 0x60, 0x00000205);  // material word
    block[0x60 + 7] = 0x2A;        // state D
    Put(block, 0x60 + 16, 0x80);   // its layers
    block[0x60 + 20] = 1;
    Put(block, 0x80, 0);           // reference: texture 0
    Put(block, 0x88 + 20, 4 | 4 << 16);

    TexturePack pack;
    ASSERT_TRUE(pack.Accept(block.data(), block.size(), false, 3));
    const TextureSetRecord* set = pack.GetTextureRecord(0);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->frameCount, 1u);
    EXPECT_EQ(pack.GetTextureRecord(1), nullptr);
    const TexturePartRecord* part = pack.PartAt(set->firstPart);
    ASSERT_NE(part, nullptr);
    const MaterialRecord* material = pack.MaterialAt(part->material);
    ASSERT_EQ(material, pack.Material(0));
    // Word 0x205 (kind 5, flag 0x200) with D 0x2A: type 8, blend 3, state flag 0x20.
    EXPECT_EQ(material->Word(), 0x00200308u);
    EXPECT_EQ(material->stateC, 1);
    EXPECT_EQ(material->stateD, 2);
    EXPECT_EQ(material->colourMode, 0x2A) << "byte 7 copied to byte 21";
    EXPECT_EQ(block[0x60 + 21], 0) << "a block that is not resident is copied, not changed";
    ASSERT_NE(pack.Layers(*material), nullptr);
    EXPECT_EQ(pack.Layers(*material)[0].textureIndex, 0u);
    pack.Free(false);
    EXPECT_EQ(pack.GetTextureRecord(0), nullptr);
}

TEST_F(TexturePacks, ASecondAcceptOnlyRebindsAndEachEntryIsCreatedOnce) {
    TextureBlockBytes data = render_kit::WriteTextureBlock(render_kit::SimpleTextureBlock(6, 3));
    TexturePack pack;
    ASSERT_TRUE(pack.Accept(data.bytes.data(), data.bytes.size(), true, 2));
    EXPECT_EQ(pack.Material(5)->colourMode, 5);
    headless::ClearDisplayTrace();
    ASSERT_TRUE(pack.CreateTextures(data.bytes.data(), data.bytes.size()));
    ASSERT_TRUE(pack.CreateTextures(data.bytes.data(), data.bytes.size()));
    EXPECT_EQ(Count(DisplayCall::CreateTexture), 3);
    EXPECT_EQ(pack.TexturesCreated(), 3u);
    EXPECT_EQ(headless::LiveTextures() >= 3, true);
    const std::uint32_t group = pack.Group();
    ASSERT_NE(ResourceTables::Textures().Lookup(group, 2), nullptr);

    // The fix-up does not run again: a changed state byte is not copied a second time.
    data.bytes[data.materialsOffset + 7] = 0x77;
    const TextureLayer* layers = pack.Layers(*pack.Material(4));
    ASSERT_NE(layers, nullptr);
    EXPECT_EQ(layers[0].texture, 0u) << "not bound before the second accept";
    ASSERT_TRUE(pack.Accept(data.bytes.data(), data.bytes.size(), true, 2));
    EXPECT_TRUE(pack.IsBound());
    EXPECT_EQ(pack.Material(0)->colourMode, 0);
    EXPECT_EQ(layers[0].texture, MakeResourceHandle(group, 1));

    const int before = headless::LiveTextures();
    ASSERT_TRUE(pack.ReleaseTextures());
    EXPECT_EQ(headless::LiveTextures(), before - 3);
    EXPECT_EQ(pack.Group(), kNoBlock);
    EXPECT_EQ(ResourceTables::Textures().Lookup(group, 0), nullptr);
    ASSERT_TRUE(pack.Free(true));
    EXPECT_FALSE(pack.IsBound());
}

TEST_F(TexturePacks, TheNightCityPatchesMaterials134And245OfContainer7) {
    TextureBlockBytes data = render_kit::WriteTextureBlock(render_kit::SimpleTextureBlock(300, 1));
    struct Case {
        std::uint8_t night;
        std::int32_t container;
        bool patched;
    };
    const Case cases[] = {{1, 7, true}, {0, 7, false}, {1, 6, false}};
    for (const Case& c : cases) {
        NightCitySwitch = c.night;
        TexturePack pack;
        ASSERT_TRUE(pack.Accept(data.bytes.data(), data.bytes.size(), false, c.container));
        // Classified on accept: kind 34 is type 25 without flags; the stored words are kinds
        // 14, 5 and 13 with flag 0x100 (state flag 0x40).
        EXPECT_EQ(pack.Material(134)->type, c.patched ? 25 : 35);
        EXPECT_EQ(pack.Material(134)->stateFlags, c.patched ? 0 : 0x40);
        EXPECT_EQ(pack.Material(245)->type, c.patched ? 25 : 8);
        EXPECT_EQ(pack.Material(245)->stateFlags, c.patched ? 0 : 0x40);
        EXPECT_EQ(pack.Material(133)->type, 34);
        EXPECT_EQ(pack.Material(133)->stateFlags, 0x40);
    }
    // A block without those materials is taken as it is.
    NightCitySwitch = 1;
    TextureBlockBytes small = render_kit::WriteTextureBlock(render_kit::SimpleTextureBlock(100, 1));
    TexturePack pack;
    EXPECT_TRUE(pack.Accept(small.bytes.data(), small.bytes.size(), false, 7));
}

TEST_F(TexturePacks, ABadBlockIsRefusedWhole) {
    TextureBlockBytes good = render_kit::WriteTextureBlock(render_kit::SimpleTextureBlock(4, 2));
    struct Case {
        std::size_t at;
        std::uint32_t value;
        const char* why;
    };
    const Case cases[] = {
        {0x30, 0x20, "block size below the header"},
        {0x30, 0x100000, "block size past the data"},
        {0x18, 1000, "material count past the block"},
        {0x1C, 0x7FFFFFF0, "material offset past the block"},
        {0x14, 0x42, "misaligned parts"},
        {good.setsOffset, 0x44, "a set between two parts"},
        {good.partsOffset, good.materialsOffset + 4, "a part inside a material"},
        {good.materialsOffset + 16, good.referencesOffset + 32, "layers past the references"},
        {good.referencesOffset, 2, "a reference to texture 2 of 2"},
        {good.setsOffset, good.materialsOffset, "a set pointing at a material"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bad = good.bytes;
        Put(bad, c.at, c.value);
        TexturePack pack;
        EXPECT_FALSE(pack.Accept(bad.data(), bad.size(), false, 0)) << c.why;
        EXPECT_FALSE(pack.HasBlock()) << c.why;
    }
    TexturePack pack;
    EXPECT_FALSE(pack.Accept(good.bytes.data(), 0x20, false, 0)) << "shorter than the header";
    // Entries past the image range: CreateTextures refuses; an image past the data is skipped.
    ASSERT_TRUE(pack.Accept(good.bytes.data(), good.bytes.size(), false, 0));
    std::vector<std::uint8_t> image = good.bytes;
    EXPECT_FALSE(pack.CreateTextures(image.data(), good.entriesOffset + 10));
    Put(image, good.entriesOffset + 12, 0x7FFFFFFF);
    headless::ClearDisplayTrace();
    EXPECT_TRUE(pack.CreateTextures(image.data(), image.size()));
    EXPECT_EQ(Count(DisplayCall::CreateTexture), 1);
    EXPECT_EQ(ResourceTables::Textures().Lookup(pack.Group(), 0), nullptr);
    EXPECT_NE(ResourceTables::Textures().Lookup(pack.Group(), 1), nullptr);
}

}  // namespace
}  // namespace display_test
