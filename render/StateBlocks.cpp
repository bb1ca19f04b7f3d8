// The renderer's state block table: blocks below 42 describe a material completely relative to
// the defaults; 42-50 and the pass blocks are modifiers applied on top.
#include <initializer_list>
#include <vector>

#include "render/RenderStateCache.h"

namespace {
using namespace platform;
using P = std::initializer_list<StatePair>;

// Colour without alpha: blocks 27 and 28 use it and leave the target's alpha as it was, while 31,
// 32, 39 and 40 write alpha alone.
constexpr std::uint32_t kRgb = kWriteRed | kWriteGreen | kWriteBlue;
constexpr std::uint32_t kRgba = kRgb | kWriteAlpha;

// Texture-stage lists shared by many blocks.
const P kModulateOpaque = {{tss::ColourOp, TexOpModulate}, {tss::ColourArg1, TexArgDiffuse},
                           {tss::ColourArg2, TexArgTexture}, {tss::AlphaOp, TexOpDisable}};
// Vertex alpha times texture alpha is what the alpha test and the blend see. This list is also the
// stage default, so a change here reaches blocks that list no stage states.
const P kModulateBoth = {{tss::ColourOp, TexOpModulate},   {tss::ColourArg1, TexArgDiffuse},
                         {tss::ColourArg2, TexArgTexture}, {tss::AlphaOp, TexOpModulate},
                         {tss::AlphaArg1, TexArgDiffuse},  {tss::AlphaArg2, TexArgTexture}};
// SelectArg1 passes the vertex colour and alpha through, and the texture is ignored.
const P kDiffuseOnly = {{tss::ColourArg1, TexArgDiffuse}, {tss::ColourOp, TexOpSelectArg1},
                        {tss::AlphaArg1, TexArgDiffuse}, {tss::AlphaOp, TexOpSelectArg1}};
// ColourOp multiplies two arguments but only the first is set here; the second comes from the
// stage default, the texture. Colour is then vertex times texture, while alpha is the vertex alpha
// alone.
const P kDiffuseModulate = {{tss::ColourArg1, TexArgDiffuse}, {tss::ColourOp, TexOpModulate},
                            {tss::AlphaArg1, TexArgDiffuse}, {tss::AlphaOp, TexOpSelectArg1}};
// With both operations off the arguments have no effect. Blocks 17 and 18 use this and write no
// colour; 39 writes only alpha.
const P kStagesOff = {{tss::ColourArg1, TexArgDiffuse}, {tss::ColourOp, TexOpDisable},
                      {tss::AlphaArg1, TexArgDiffuse}, {tss::AlphaOp, TexOpDisable}};
// Replaces the wrap default for blocks 23 and 24, so filtering at a texture's border does not pick
// up texels from the opposite edge.
const P kClampAll = {{samp::AddressU, AddressClamp}, {samp::AddressW, AddressClamp}, {samp::AddressV, AddressClamp}};

// Counts down for volume faces behind the scene. The stencil test itself passes everywhere, so
// depth alone decides: under CmpGreater a pixel further away than the stored depth takes
// StencilPass, and a nearer one keeps its count. Depth writes are off because a depth written by
// one face would upset the test for the next. Culling matches the default, so these are the faces
// that ordinary blocks show.
const P kShadowVolume17 = {
    {rs::FogEnable, 0}, {rs::StencilEnable, 1}, {rs::AlphaTestEnable, 0}, {rs::AlphaFunc, CmpAlways},
    {rs::ZWriteEnable, 0}, {rs::StencilEnable, 1}, {rs::ZFunc, CmpGreater}, {rs::ShadeMode, ShadeFlat},
    {rs::StencilFunc, CmpAlways}, {rs::StencilZFail, StencilKeep}, {rs::StencilFail, StencilKeep},
    {rs::StencilRef, 1}, {rs::StencilMask, 0xFFFFFFFFu}, {rs::StencilWriteMask, 0xFFFFFFFFu},
    {rs::ColourWriteEnable, 0}, {rs::StencilPass, StencilDecr}, {rs::CullMode, CullClockwise}};
// Partner of kShadowVolume17 with the opposite culling and count. From a stencil of 0, a surface
// inside a closed volume has only the far face behind it and ends at 1. One in front of the volume
// has both faces behind it, +1 and -1, and one beyond it has neither, so both end at 0. Change
// culling or count in one list alone and this no longer cancels.
const P kShadowVolume18 = {
    {rs::FogEnable, 0}, {rs::StencilEnable, 1}, {rs::AlphaTestEnable, 0}, {rs::AlphaBlendEnable, 0},
    {rs::AlphaFunc, CmpAlways}, {rs::ZWriteEnable, 0}, {rs::StencilEnable, 1}, {rs::ZFunc, CmpGreater},
    {rs::ShadeMode, ShadeFlat}, {rs::StencilFunc, CmpAlways}, {rs::StencilZFail, StencilKeep},
    {rs::StencilFail, StencilKeep}, {rs::StencilRef, 1}, {rs::StencilMask, 0xFFFFFFFFu},
    {rs::StencilWriteMask, 0xFFFFFFFFu}, {rs::ColourWriteEnable, 0}, {rs::StencilPass, StencilIncr},
    {rs::CullMode, CullCounterClockwise}};

using Pairs = std::vector<StatePair>;
// The lists are vectors, so the shared initializer lists above are copied into each row that names
// them. An empty list means the block sets nothing of that sort.
struct BlockRow {
    // 41, 46 and 47 have no row. Modifiers list only what they change: 43 adds the source times
    // its alpha to the target, and 45 subtracts it. Neither turns blending on, so over a base with
    // AlphaBlendEnable 0 they have no visible effect.
    std::uint32_t block;
    // Some blocks only work as a pair. Blocks 5 and 6 split a surface at alpha 254: 5 draws alpha
    // 255 and writes depth, 6 draws the rest without writing depth, so a pixel passes the alpha
    // test of just one of them.
    Pairs render;
    // Empty in blocks 33 to 38 and 40, which therefore run on the kModulateBoth default.
    Pairs stage;
    // Filled only for blocks 23 and 24.
    Pairs sampler;
};

// Built on the first call and kept until the process ends, so pointers taken from these vectors
// stay valid after DefineStateBlocks returns.
const std::vector<BlockRow>& Rows() {
    // Blocks 3, 27, 28 and 31 compare stencil reference 1 with the stored count under
    // CmpLessEqual: a count of 1 or more passes, and 0 fails because 1 <= 0 is false. Block 39
    // writes the same reference with StencilReplace, so pixels it marks pass this test too. The
    // reference has to stay the same in all of them.
    static const std::vector<BlockRow> rows = {
        {1, {{rs::ZFunc, CmpLessEqual}, {rs::AlphaBlendEnable, 0}, {rs::AlphaTestEnable, 1}, {rs::CullMode, CullClockwise}, {rs::FogEnable, 1}, {rs::FogTableMode, 0}}, kModulateOpaque, {}},
        {2, {{rs::ZFunc, CmpLessEqual}, {rs::AlphaBlendEnable, 0}, {rs::AlphaTestEnable, 0}, {rs::CullMode, CullClockwise}, {rs::AlphaRef, 2}},
         {{tss::ColourOp, TexOpModulate}, {tss::ColourArg1, TexArgDiffuse}, {tss::ColourArg2, TexArgTexture}, {tss::AlphaOp, TexOpDisable}, {tss::AlphaArg1, TexArgDiffuse}, {tss::AlphaArg2, TexArgTexture}}, {}},
        {3, {{rs::AlphaTestEnable, 0}, {rs::AlphaBlendEnable, 0}, {rs::StencilEnable, 1}, {rs::FogEnable, 1}, {rs::StencilRef, 1}, {rs::StencilFunc, CmpLessEqual}, {rs::StencilPass, StencilKeep}, {rs::ZEnable, 1}, {rs::ZFunc, CmpLessEqual}, {rs::ZWriteEnable, 1}}, kDiffuseOnly, {}},
        {4, {{rs::ZFunc, CmpLessEqual}, {rs::ZWriteEnable, 0}, {rs::AlphaBlendEnable, 0}, {rs::AlphaTestEnable, 1}, {rs::CullMode, CullClockwise}, {rs::FogEnable, 0}}, kModulateOpaque, {}},
        {5, {{rs::ZFunc, CmpLessEqual}, {rs::FogEnable, 1}, {rs::AlphaBlendEnable, 1}, {rs::AlphaTestEnable, 1}, {rs::AlphaFunc, CmpGreater}, {rs::AlphaRef, 254}}, kModulateBoth, {}},
        {6, {{rs::ZWriteEnable, 0}, {rs::ZFunc, CmpLessEqual}, {rs::FogEnable, 1}, {rs::AlphaBlendEnable, 1}, {rs::AlphaTestEnable, 1}, {rs::AlphaFunc, CmpLessEqual}, {rs::AlphaRef, 254}}, kModulateBoth, {}},
        {7, {{rs::ZWriteEnable, 1}, {rs::AlphaBlendEnable, 1}, {rs::AlphaTestEnable, 1}, {rs::AlphaFunc, CmpGreater}, {rs::AlphaRef, 128}}, kModulateBoth, {}},
        {8, {{rs::ZWriteEnable, 0}, {rs::AlphaBlendEnable, 1}, {rs::AlphaTestEnable, 1}, {rs::AlphaFunc, CmpAlways}, {rs::CullMode, CullNone}, {rs::AlphaRef, 128}}, kModulateBoth, {}},
        {9, {{rs::ZWriteEnable, 0}, {rs::AlphaBlendEnable, 1}, {rs::AlphaTestEnable, 1}, {rs::AlphaFunc, CmpGreater}, {rs::AlphaRef, 2}}, kModulateBoth, {}},
        {10, {{rs::AlphaTestEnable, 1}, {rs::AlphaBlendEnable, 0}, {rs::FogEnable, 1}, {rs::SpecularEnable, 1}}, kModulateOpaque, {}},
        {11, {{rs::AlphaTestEnable, 1}, {rs::AlphaBlendEnable, 1}, {rs::FogEnable, 1}, {rs::SpecularEnable, 1}}, kModulateBoth, {}},
        {12, {{rs::ZFunc, CmpLessEqual}, {rs::FogEnable, 1}, {rs::AlphaBlendEnable, 1}, {rs::SpecularEnable, 1}, {rs::AlphaTestEnable, 1}, {rs::AlphaFunc, CmpGreater}, {rs::AlphaRef, 2}}, kModulateBoth, {}},
        {13, {{rs::ZFunc, CmpLess}, {rs::ZWriteEnable, 0}, {rs::AlphaBlendEnable, 1}, {rs::AlphaTestEnable, 1}, {rs::AlphaFunc, CmpGreater}, {rs::CullMode, CullClockwise}, {rs::AlphaRef, 1}}, kModulateBoth, {}},
        {14, {{rs::ZFunc, CmpLessEqual}, {rs::ZWriteEnable, 0}, {rs::AlphaBlendEnable, 1}, {rs::AlphaTestEnable, 1}, {rs::AlphaFunc, CmpGreater}, {rs::AlphaRef, 1}}, kModulateBoth, {}},
        {15, {{rs::ZFunc, CmpLessEqual}, {rs::ZWriteEnable, 0}, {rs::AlphaBlendEnable, 1}, {rs::AlphaTestEnable, 1}, {rs::AlphaFunc, CmpGreater}, {rs::AlphaRef, 1}}, kModulateBoth, {}},
        {16, {{rs::ZFunc, CmpLessEqual}, {rs::FogEnable, 1}, {rs::AlphaBlendEnable, 1}, {rs::AlphaTestEnable, 1}, {rs::AlphaFunc, CmpGreater}, {rs::AlphaRef, 1}, {rs::BlendOp, BlendOpAdd}, {rs::SrcBlend, BlendDestAlpha}, {rs::DestBlend, BlendOne}}, kModulateBoth, {}},
        {17, kShadowVolume17, kStagesOff, {}},
        {18, kShadowVolume18, kStagesOff, {}},
        {19, {{rs::AlphaBlendEnable, 1}, {rs::AlphaTestEnable, 1}}, kModulateBoth, {}},
        {20, {{rs::ZFunc, CmpLessEqual}, {rs::AlphaBlendEnable, 1}, {rs::AlphaTestEnable, 1}, {rs::AlphaFunc, CmpAlways}}, kModulateBoth, {}},
        {21, {{rs::ZFunc, CmpLessEqual}, {rs::FogEnable, 0}, {rs::AlphaTestEnable, 1}}, kModulateBoth, {}},
        {22, {{rs::ZFunc, CmpLessEqual}, {rs::AlphaBlendEnable, 1}, {rs::AlphaTestEnable, 0}, {rs::AlphaFunc, CmpGreater}, {rs::AlphaRef, 1}, {rs::BlendOp, BlendOpAdd}, {rs::SrcBlend, BlendSrcAlpha}, {rs::DestBlend, BlendOne}}, kModulateBoth, {}},
        {23, {{rs::ZWriteEnable, 0}, {rs::ZFunc, CmpAlways}, {rs::FogEnable, 0}, {rs::ZFunc, CmpLessEqual}, {rs::AlphaBlendEnable, 1}, {rs::AlphaTestEnable, 1}}, kModulateBoth, kClampAll},
        {24, {{rs::FogEnable, 0}}, kModulateBoth, kClampAll},
        {25, {{rs::FogEnable, 0}, {rs::ZFunc, CmpAlways}, {rs::AlphaBlendEnable, 1}, {rs::AlphaTestEnable, 1}, {rs::ZWriteEnable, 0}}, kModulateBoth, {}},
        {26, {{rs::FogEnable, 0}}, {{tss::ColourOp, TexOpDisable}}, {}},
        {27, {{rs::StencilEnable, 1}, {rs::SpecularEnable, 1}, {rs::StencilRef, 1}, {rs::StencilFunc, CmpLessEqual}, {rs::StencilPass, StencilKeep}, {rs::ColourWriteEnable, kRgb}, {rs::BlendOp, BlendOpAdd}, {rs::SrcBlend, BlendSrcAlpha}, {rs::DestBlend, BlendInvSrcAlpha}}, kDiffuseModulate, {}},
        {28, {{rs::AlphaBlendEnable, 1}, {rs::StencilEnable, 1}, {rs::StencilRef, 1}, {rs::StencilFunc, CmpLessEqual}, {rs::StencilPass, StencilKeep}, {rs::ZEnable, 1}, {rs::ZFunc, CmpLessEqual}, {rs::ZWriteEnable, 1}, {rs::ColourWriteEnable, kRgb}, {rs::BlendOp, BlendOpAdd}, {rs::SrcBlend, BlendDestAlpha}, {rs::DestBlend, BlendInvDestAlpha}}, kDiffuseModulate, {}},
        {29, {{rs::ZFunc, CmpLessEqual}, {rs::ZWriteEnable, 0}, {rs::AlphaBlendEnable, 1}, {rs::AlphaTestEnable, 1}, {rs::AlphaFunc, CmpGreater}}, kModulateBoth, {}},
        {30, {{rs::ColourWriteEnable, 0}}, {{tss::ColourOp, TexOpDisable}, {tss::ColourArg1, TexArgDiffuse}, {tss::ColourArg2, TexArgTexture}, {tss::AlphaOp, TexOpDisable}, {tss::AlphaArg1, TexArgDiffuse}, {tss::AlphaArg2, TexArgTexture}}, {}},
        {31, {{rs::AlphaTestEnable, 0}, {rs::AlphaBlendEnable, 0}, {rs::AlphaFunc, CmpAlways}, {rs::StencilEnable, 1}, {rs::FogEnable, 0}, {rs::StencilRef, 1}, {rs::StencilFunc, CmpLessEqual}, {rs::StencilPass, StencilKeep}, {rs::ZEnable, 1}, {rs::ZFunc, CmpAlways}, {rs::ZWriteEnable, 0}, {rs::SrcBlend, BlendOne}, {rs::DestBlend, BlendZero}, {rs::ColourWriteEnable, kWriteAlpha}}, kDiffuseModulate, {}},
        {32, {{rs::AlphaTestEnable, 0}, {rs::AlphaBlendEnable, 0}, {rs::AlphaFunc, CmpAlways}, {rs::FogEnable, 0}, {rs::ZEnable, 1}, {rs::ZFunc, CmpAlways}, {rs::ZWriteEnable, 0}, {rs::SrcBlend, BlendOne}, {rs::DestBlend, BlendZero}, {rs::ColourWriteEnable, kWriteAlpha}}, kDiffuseModulate, {}},
        {33, {{rs::AlphaTestEnable, 1}, {rs::AlphaBlendEnable, 1}, {rs::FogEnable, 0}, {rs::ZEnable, 0}}, {}, {}},
        {34, {{rs::AlphaTestEnable, 1}, {rs::AlphaBlendEnable, 1}, {rs::FogEnable, 0}, {rs::BlendOp, BlendOpAdd}, {rs::SrcBlend, BlendSrcAlpha}, {rs::DestBlend, BlendOne}, {rs::ZEnable, 0}}, {}, {}},
        {35, {{rs::AlphaTestEnable, 0}, {rs::AlphaBlendEnable, 0}, {rs::FogEnable, 0}, {rs::ZEnable, 0}}, {}, {}},
        {36, {{rs::AlphaTestEnable, 0}, {rs::AlphaBlendEnable, 0}, {rs::FogEnable, 0}, {rs::ZEnable, 0}}, {}, {}},
        {37, {{rs::AlphaTestEnable, 0}, {rs::AlphaBlendEnable, 0}, {rs::FogEnable, 0}, {rs::BlendOp, BlendOpAdd}, {rs::SrcBlend, BlendOne}, {rs::DestBlend, BlendOne}, {rs::ZEnable, 0}}, {}, {}},
        {38, {{rs::ZFunc, CmpLessEqual}, {rs::ZWriteEnable, 0}, {rs::FogEnable, 0}, {rs::AlphaBlendEnable, 0}, {rs::AlphaTestEnable, 0}, {rs::ColourWriteEnable, 0}}, {}, {}},
        {39, {{rs::AlphaBlendEnable, 1}, {rs::AlphaTestEnable, 0}, {rs::ZFunc, CmpLessEqual}, {rs::ZWriteEnable, 0}, {rs::FogEnable, 0}, {rs::StencilRef, 1}, {rs::StencilPass, StencilReplace}, {rs::StencilFunc, CmpAlways}, {rs::StencilFail, StencilKeep}, {rs::StencilEnable, 1}, {rs::ColourWriteEnable, kWriteAlpha}, {rs::SrcBlend, BlendSrcAlpha}, {rs::DestBlend, BlendOne}}, kStagesOff, {}},
        {40, {{rs::BlendOp, BlendOpAdd}, {rs::SrcBlend, BlendOne}, {rs::DestBlend, BlendOne}, {rs::AlphaBlendEnable, 1}, {rs::ZWriteEnable, 0}, {rs::ColourWriteEnable, kWriteAlpha}}, {}, {}},
        {42, {{rs::CullMode, CullNone}}, {}, {}},
        {43, {{rs::BlendOp, BlendOpAdd}, {rs::SrcBlend, BlendSrcAlpha}, {rs::DestBlend, BlendOne}}, {}, {}},
        {44, {{rs::AlphaBlendEnable, 0}, {rs::AlphaTestEnable, 0}}, {{tss::AlphaOp, TexOpDisable}}, {}},
        {45, {{rs::BlendOp, BlendOpRevSubtract}, {rs::SrcBlend, BlendSrcAlpha}, {rs::DestBlend, BlendOne}}, {}, {}},
        {48, {{rs::ZWriteEnable, 0}}, {}, {}},
        {49, {{rs::ZWriteEnable, 0}}, {}, {}},
        {50, {}, {{tss::AlphaOp, TexOpSelectArg1}, {tss::AlphaArg1, TexArgDiffuse}}, {}},
    };
    return rows;
}

// Holds the value of any render state a block leaves out. Each render state named in the rows has
// an entry here, and a new row that uses another one needs it added. Blending starts on, so an
// opaque block must switch it off. AlphaFunc CmpGreater with AlphaRef 1 drops alpha 0 and 1 and
// keeps 2 and up. With SeparateAlphaBlendEnable at 0 the last three entries have no effect, and
// alpha blends with the same factors as colour.
const P kRenderDefaults = {
    {rs::ZEnable, 1}, {rs::ColourWriteEnable, kRgba}, {rs::ZFunc, CmpLessEqual}, {rs::ZWriteEnable, 1},
    {rs::FillMode, FillSolid}, {rs::ShadeMode, ShadeGouraud}, {rs::AlphaTestEnable, 1}, {rs::LastPixel, 1},
    {rs::SrcBlend, BlendSrcAlpha}, {rs::DestBlend, BlendInvSrcAlpha}, {rs::CullMode, CullClockwise},
    {rs::AlphaRef, 1}, {rs::AlphaFunc, CmpGreater}, {rs::DitherEnable, 1}, {rs::AlphaBlendEnable, 1},
    {rs::FogEnable, 0}, {rs::SpecularEnable, 0}, {rs::FogTableMode, 0}, {rs::FogStart, 0}, {rs::FogEnd, 0},
    {rs::FogDensity, 0}, {rs::RangeFogEnable, 0}, {rs::StencilEnable, 0}, {rs::StencilFail, StencilKeep},
    {rs::StencilZFail, StencilKeep}, {rs::StencilPass, StencilKeep}, {rs::StencilFunc, CmpAlways},
    {rs::StencilRef, 0}, {rs::StencilMask, 0xFFFFFFFFu}, {rs::StencilWriteMask, 0xFFFFFFFFu},
    {rs::TextureFactor, 0xFFFFFFFFu}, {rs::Clipping, 1}, {rs::Lighting, 0}, {rs::Ambient, 0},
    {rs::FogVertexMode, 0}, {rs::ColourVertex, 0}, {rs::LocalViewer, 0}, {rs::NormalizeNormals, 0},
    {rs::DiffuseMaterialSource, 1}, {rs::SpecularMaterialSource, 2}, {rs::AmbientMaterialSource, 0},
    {rs::EmissiveMaterialSource, 0}, {rs::VertexBlend, 1}, {rs::ClipPlaneEnable, 0}, {rs::PointSize, 0},
    {rs::PointSizeMin, 0}, {rs::PointSpriteEnable, 0}, {rs::PointScaleEnable, 0}, {rs::PointScaleA, 0},
    {rs::PointScaleB, 0}, {rs::PointScaleC, 0}, {rs::MultisampleMask, 0xFFFFFFFFu}, {rs::PatchEdgeStyle, 0},
    {rs::DebugMonitorToken, 1}, {rs::PointSizeMax, 0}, {rs::IndexedVertexBlendEnable, 0}, {rs::TweenFactor, 0},
    {rs::BlendOp, BlendOpAdd}, {rs::ScissorTestEnable, 0}, {rs::EnableAdaptiveTessellation, 0},
    {rs::TwoSidedStencilMode, 0}, {rs::CcwStencilFail, StencilKeep}, {rs::CcwStencilZFail, StencilKeep},
    {rs::CcwStencilPass, StencilKeep}, {rs::CcwStencilFunc, CmpAlways}, {rs::ColourWriteEnable1, kRgba},
    {rs::ColourWriteEnable2, kRgba}, {rs::ColourWriteEnable3, kRgba}, {rs::BlendFactor, 0xFFFFFFFFu},
    {rs::SrgbWriteEnable, 0}, {rs::DepthBias, 0}, {rs::SeparateAlphaBlendEnable, 0},
    {rs::SrcBlendAlpha, BlendOne}, {rs::DestBlendAlpha, BlendZero}, {rs::BlendOpAlpha, BlendOpAdd}};
// All three axes are listed because kClampAll changes all three, and each needs a value to return
// to.
const P kSamplerDefaults = {{samp::AddressU, AddressWrap}, {samp::AddressV, AddressWrap}, {samp::AddressW, AddressWrap}};

}  // namespace

// Block numbers without a row are left as the cache has them. A new block needs only a new row.
void DefineStateBlocks(RenderStateCache& cache) {
    for (const BlockRow& row : Rows()) {
        // Empty lists are passed as well, as with the render states of block 50. data() on an
        // empty vector may be null, so the count of 0 is what says there is nothing to read.
        cache.DefineRenderStates(row.block, row.render.data(), static_cast<std::uint32_t>(row.render.size()));
        cache.DefineTextureStageStates(row.block, row.stage.data(), static_cast<std::uint32_t>(row.stage.size()));
        cache.DefineSamplerStates(row.block, row.sampler.data(), static_cast<std::uint32_t>(row.sampler.size()));
    }
    // kModulateBoth serves as the stage default because it names all six stage states that the
    // rows use. These lists have file scope, so their arrays last as long as the rows do.
    cache.SetDefaults(kRenderDefaults.begin(), static_cast<std::uint32_t>(kRenderDefaults.size()),
                      kModulateBoth.begin(), static_cast<std::uint32_t>(kModulateBoth.size()),
                      kSamplerDefaults.begin(), static_cast<std::uint32_t>(kSamplerDefaults.size()));
}
