// The test city's effect textures as the display holds them once the effects' package is loaded:
// a puff of smoke, a drop of spray and a light each fall off from a bright, opaque centre to
// nothing at the edge (a particle drawn with a flat texture shows as a hard-edged square).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/ChunkFile.h"
#include "kit/ChunkWriter.h"
#include "kit/city/MiniCity.h"
#include "render/DisplayFixture.h"
#include "render/RenderPackage.h"
#include "render/RenderPackageFormat.h"
#include "render/ResourceObjects.h"
#include "render/TextureRecord.h"
#include "render/WorldRenderer.h"

namespace effect_textures {

class EffectTexturesTest : public display_test::DisplayFixture {
protected:
    void SetUp() override {
        DisplayFixture::SetUp();
        device = RunningDevice();
        testkit::ChunkWriter writer;
        writer.Add("MDPC", MiniCity::EffectRenderPackage(), uint8_t(kMdpcVersion));
        image = writer.BuildImageV3();
        ASSERT_TRUE(file.OpenFromMemory(image.data(), uint32_t(image.size()), true));
        device->CreatePackageDefault(&package);
        ASSERT_NE(package, nullptr);
        package->HandleChunk(file, 0);
        ASSERT_TRUE(package->Update());
    }
    void TearDown() override {
        if (package) device->ReleasePackage(&package);
        DisplayFixture::TearDown();
    }

    // Texture n's level 0: its side and the opacity (alpha times brightness, 0..1) of each texel.
    struct Opacity {
        int side = 0;
        std::vector<float> texels;
        float At(int x, int y) const { return texels[size_t(y) * size_t(side) + size_t(x)]; }
    };
    Opacity OpacityOf(uint32_t n) {
        Opacity out;
        const TextureRecord* record =
            WorldRenderer::Instance().LookupTexture(uint32_t(MiniCity::kEffectContainer) << 16 | n, 0);
        if (!record || !record->resource) return out;
        const auto& bytes = platform::headless::TextureLevelBytes(record->resource->Texture(), 0, 0);
        out.side = int(std::lround(std::sqrt(double(bytes.size() / 4))));
        const uint32_t colour = MiniCity::EffectColour(n);
        const float full = float(std::max({colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF}));
        for (size_t at = 0; at + 3 < bytes.size(); at += 4) {
            const float bright = float(std::max({bytes[at], bytes[at + 1], bytes[at + 2]})) / full;
            out.texels.push_back(std::fmin(1.0f, bright) * float(bytes[at + 3]) / 255.0f);
        }
        return out;
    }

    DisplayDevice* device = nullptr;
    RenderPackage* package = nullptr;
    std::vector<uint8_t> image;
    ChunkFile file;
};

// Along each of the four half-axes from the centre out: nearly opaque at the centre, never more
// opaque further out, under a quarter by 0.8 of the way and clear at the edge; and alike along
// every way out (round, not a square's corners left lit).
TEST_F(EffectTexturesTest, SmokeSprayAndLightsFallOffFromTheirCentre) {
    const struct {
        uint32_t texture;
        const char* name;
    } cases[] = {{MiniCity::kSmokeTexture, "smoke"},
                 {MiniCity::kSprayTexture, "spray"},
                 {MiniCity::kPoolTexture, "a street light's pool"},
                 {MiniCity::kFlareTexture, "a flare"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Opacity o = OpacityOf(c.texture);
        ASSERT_GE(o.side, 8);
        const int half = o.side / 2;
        const int ways[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        std::string seen;
        for (const auto& w : ways) {
            float before = 2.0f;
            bool rises = false;
            for (int k = 0; k < half; ++k) {
                const float v = o.At(half + w[0] * k - (w[0] < 0 ? 1 : 0), half + w[1] * k - (w[1] < 0 ? 1 : 0));
                rises = rises || v > before + 0.02f;
                before = v;
                char text[16];
                std::snprintf(text, sizeof text, " %.2f", v);
                seen += text;
            }
            seen += " |";
            const auto at = [&](float f) {
                const int k = std::min(half - 1, int(f * float(half)));
                return o.At(half + w[0] * k - (w[0] < 0 ? 1 : 0), half + w[1] * k - (w[1] < 0 ? 1 : 0));
            };
            EXPECT_GE(at(0.0f), 0.75f) << seen;
            EXPECT_LT(at(0.8f), 0.25f) << seen;
            EXPECT_LT(at(1.0f), 0.1f) << seen;
            EXPECT_FALSE(rises) << seen;
        }
        // The corners, farther out than any edge's middle, are clear.
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{o.side - 1, 0}, std::pair{0, o.side - 1},
                                   std::pair{o.side - 1, o.side - 1}})
            EXPECT_LT(o.At(x, y), 0.05f) << "corner " << x << ", " << y;
    }
}

}  // namespace effect_textures
