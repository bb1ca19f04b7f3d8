/*
 * Drives the render-state cache, the state selector and the pipeline tracker against a headless
 * display, checking both the state the device ends up holding and how many calls it took to get
 * there. Each test starts with a new device and an empty trace, so exact counts cover only the
 * test's own calls. The cache, selector and tracker are shared instances that outlive a test, so
 * set-up puts them back to a known start. The last test also records the tracker's binding calls
 * as strings to compare their order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Display.h"
#include "render/Material.h"
#include "render/PipelineState.h"
#include "render/RenderStateCache.h"
#include "kit/DrawTrace.h"

namespace {
using namespace platform;
namespace hl = platform::headless;

// A bare headless device with the state blocks defined and the trace cleared.
class StateBlocks : public ::testing::Test {
protected:
    // These tests read the display trace or the effect log.
    const testkit::DisplayTraceOn trace_;

    void SetUp() override {
        hl::ResetDisplay(hl::StandardDisplayScript());
        m_system = CreateDisplaySystem(32);
        PresentParameters params{};
        params.backBufferWidth = 640;
        params.backBufferHeight = 480;
        // A failed fatal check here leaves set-up at once and the test body is skipped, but
        // TearDown still runs.
        ASSERT_EQ(CreateDevice(m_system, 0, DeviceType::Hardware, 1, kCreateHardwareVertexProcessing, &params,
                               &m_device),
                  kDisplayOk);
        RenderStateCache::Instance().SetDevice(m_device);
        DefineStateBlocks(RenderStateCache::Instance());
        PipelineState::Instance().SetBindings(nullptr);
        PipelineState::Instance().Reset();
        StateSelector::Instance().Reset();
        // Comes last, so that calls made while defining blocks and resetting are not counted by a
        // test.
        hl::ClearDisplayTrace();
    }
    void TearDown() override {
        // The cache outlives the fixture, so it drops its device pointer before the device is
        // released.
        RenderStateCache::Instance().SetDevice(nullptr);
        Release(m_device);
        Release(m_system);
    }
    // Sums the three kinds of state call since the trace was last cleared. Stream and shader
    // bindings are not part of the total.
    static int Sends() {
        return hl::CountDisplayCalls(hl::DisplayCall::SetRenderState) +
               hl::CountDisplayCalls(hl::DisplayCall::SetTextureStageState) +
               hl::CountDisplayCalls(hl::DisplayCall::SetSamplerState);
    }
    static void Select(std::uint32_t type, std::uint32_t blend, std::int32_t flags, std::uint32_t pass) {
        StateSelector& s = StateSelector::Instance();
        s.SetMaterialType(type);
        s.SetBlendMode(blend, flags);
        s.SetPass(pass);
        s.Apply();
    }

    DisplaySystem* m_system = nullptr;
    GpuDevice* m_device = nullptr;
};

TEST_F(StateBlocks, RepeatedBlockSendsNothingAndLaterPairsWin) {
    RenderStateCache& cache = RenderStateCache::Instance();
    cache.ApplyRenderStates(23, true);
    cache.ApplySamplerStates(0, 23, true);
    EXPECT_GT(Sends(), 0);
    EXPECT_EQ(hl::DeviceRenderState(rs::ZFunc), CmpLessEqual) << "block 23 sets ZFUNC twice";
    EXPECT_EQ(hl::DeviceSamplerState(0, samp::AddressU), AddressClamp);
    hl::ClearDisplayTrace();
    cache.ApplyRenderStates(23, true);
    cache.ApplySamplerStates(0, 23, true);
    EXPECT_EQ(Sends(), 0);
}

TEST_F(StateBlocks, RestoreSendsExactlyTheChangedStates) {
    RenderStateCache& cache = RenderStateCache::Instance();
    // Brings the device to the defaults first, so the count of 2 below depends on block 25 alone.
    cache.RestoreRenderStates(true);
    hl::ClearDisplayTrace();
    cache.ApplyRenderStates(25, true);  // of its five pairs only ZFUNC and ZWRITEENABLE differ
    EXPECT_EQ(hl::CountDisplayCalls(hl::DisplayCall::SetRenderState), 2);
    EXPECT_EQ(cache.ChangedRenderStateCount(), 2u);
    hl::ClearDisplayTrace();
    // Only the two states that moved are sent back; the three pairs of block 25 that matched the
    // defaults cost nothing in either direction.
    cache.RestoreRenderStates(false);
    EXPECT_EQ(hl::CountDisplayCalls(hl::DisplayCall::SetRenderState), 2);
    EXPECT_EQ(hl::DeviceRenderState(rs::ZFunc), CmpLessEqual);
    EXPECT_EQ(hl::DeviceRenderState(rs::ZWriteEnable), 1u);
    // A complete block undoes what the last one changed; a modifier block does not.
    cache.ApplyRenderStates(42, true);
    cache.ApplyRenderStates(4, true);
    EXPECT_EQ(hl::DeviceRenderState(rs::CullMode), CullClockwise);
    // The cull mode is clockwise at this point, so the CullNone expected below comes from blocks 8
    // and 48.
    cache.ApplyRenderStates(8, true);
    cache.ApplyRenderStates(48, true);
    EXPECT_EQ(hl::DeviceRenderState(rs::CullMode), CullNone);
    // After a device reset the defaults go out again whole.
    cache.Forget();
    hl::ClearDisplayTrace();
    // The last check left the cull mode at CullNone, so reading clockwise afterwards shows that
    // the defaults were applied again.
    cache.ResendDefaults();
    EXPECT_EQ(hl::DeviceRenderState(rs::CullMode), CullClockwise);
    EXPECT_EQ(hl::DeviceRenderState(rs::ColourWriteEnable), 15u);
    EXPECT_EQ(hl::CountDisplayCalls(hl::DisplayCall::SetSamplerState), 12);
}

TEST_F(StateBlocks, PassBlocksSkipTypes2To4) {
    struct Case {
        std::uint32_t type;
        bool passBlock;
    };
    // Types 1 and 5 sit just outside the skipped range on either side. The skipped types run
    // first, before a pass block has set INCR on this device, so they do not rely on an earlier
    // case being undone.
    const Case cases[] = {{2, false}, {3, false}, {4, false}, {1, true}, {8, true}, {5, true}};
    for (const Case& c : cases) {
        StateSelector::Instance().Reset();
        Select(c.type, 0, 0, 5);  // pass 5: block 18, stencil pass INCR
        EXPECT_EQ(hl::DeviceRenderState(rs::StencilPass) == StencilIncr, c.passBlock) << c.type;
    }
}

TEST_F(StateBlocks, PassSevenCorrectedByMaterialType) {
    Select(11, 0, 0, 7);
    EXPECT_EQ(StateSelector::Instance().CurrentPass(), 6u);
    EXPECT_EQ(hl::DeviceRenderState(rs::DestBlend), BlendInvSrcAlpha) << "block 27";
    EXPECT_EQ(hl::DeviceRenderState(rs::SpecularEnable), 1u);
    StateSelector::Instance().Reset();
    Select(8, 0, 0, 7);
    EXPECT_EQ(StateSelector::Instance().CurrentPass(), 7u);
    EXPECT_EQ(hl::DeviceRenderState(rs::SrcBlend), BlendDestAlpha) << "block 28";
    EXPECT_EQ(hl::DeviceRenderState(rs::DestBlend), BlendInvDestAlpha);
    // Pass 6 with type 6 draws as pass 7.
    StateSelector::Instance().Reset();
    Select(6, 0, 0, 6);
    EXPECT_EQ(StateSelector::Instance().CurrentPass(), 7u);
    // The same selection again sends nothing.
    hl::ClearDisplayTrace();
    // The previous request was for pass 6 and this one is for pass 7, but both end as pass 7 for
    // type 6, so nothing needs sending.
    Select(6, 0, 0, 7);
    EXPECT_EQ(Sends(), 0);
}

TEST_F(StateBlocks, FlagModifiers) {
    // 0x0C is 0x08 | 0x04; the next case passes 0x04 alone and blending goes off.
    Select(7, 0, 0x0C, 2);  // additive flag with the alpha-off flag: blending stays on
    EXPECT_EQ(hl::DeviceRenderState(rs::DestBlend), BlendOne);
    EXPECT_EQ(hl::DeviceRenderState(rs::AlphaBlendEnable), 1u);
    StateSelector::Instance().Reset();
    Select(7, 0, 0x04, 2);
    EXPECT_EQ(hl::DeviceRenderState(rs::AlphaBlendEnable), 0u);
    EXPECT_EQ(hl::DeviceTextureStageState(0, tss::AlphaOp), TexOpDisable);
    StateSelector::Instance().Reset();
    // Two flags and blend mode 1 act together here, so the three checks show the joint result, not
    // which input set which state.
    Select(7, 1, 0x80 | 0x01, 2);
    EXPECT_EQ(hl::DeviceRenderState(rs::CullMode), CullNone);
    EXPECT_EQ(hl::DeviceRenderState(rs::BlendOp), BlendOpRevSubtract);
    EXPECT_EQ(hl::DeviceRenderState(rs::ZWriteEnable), 0u);

    // Under state block 8 the alpha-off modifier is left out.
    PipelineState& pipeline = PipelineState::Instance();
    pipeline.SetStateBlock(8);
    pipeline.Flush();
    // Fatal because the zero count below proves nothing unless block 8 is really in effect, which
    // takes the flush and not just the setter.
    ASSERT_EQ(pipeline.InEffect().stateBlock, 8u);
    hl::ClearDisplayTrace();
    pipeline.ApplyFlags(0, 0x04, true, 0);
    EXPECT_EQ(Sends(), 0);
}

// Turns each binding call into a string. Unnamed parameters are left out of the text, so a change
// in one of them would go unnoticed by the comparisons.
struct Recorder : PipelineBindings {
    std::vector<std::string> calls;
    // Returned by every lookup; seeing "value 77" in the log shows that the flush passes the
    // lookup's result on.
    std::uint32_t streamValue = 77;
    void BindStream(std::int32_t b, std::uint32_t s, std::uint32_t) override {
        calls.push_back("stream " + std::to_string(b) + " " + std::to_string(s));
    }
    void BindVertexShader(std::uint32_t id, std::uint32_t) override { calls.push_back("vs " + std::to_string(id)); }
    void BindPixelShader(std::uint32_t id) override { calls.push_back("ps " + std::to_string(id)); }
    void BindDeclaration(std::uint32_t id) override { calls.push_back("decl " + std::to_string(id)); }
    void BindStreamConstant(std::uint32_t c) override { calls.push_back("const " + std::to_string(c)); }
    std::uint32_t LookupModelStream(std::uint16_t h, std::uint32_t) override {
        calls.push_back("lookup " + std::to_string(h));
        return streamValue;
    }
    void BindStreamValue(std::uint32_t v, std::uint32_t) override { calls.push_back("value " + std::to_string(v)); }
};

TEST_F(StateBlocks, PipelineFlushSendsOnlyChanges) {
    Recorder rec;
    PipelineState& p = PipelineState::Instance();
    p.SetBindings(&rec);
    auto wish = [&p] {
        p.SetStreamBuffer(3);
        p.SetStreamStride(32);
        p.SetShaderSet(1, 5, 6, 7);
        p.SetModelStream(0x0401, 0);
        p.SetStateBlock(12);
    };
    wish();
    p.Flush();
    // Shader set (1, 5, 6, 7) shows up as vs 5, ps 6 and decl 7, and handle 0x0401 is 1025 in
    // decimal. The stream buffer precedes the model lookup, and a stream constant call would fail
    // the comparison.
    const std::vector<std::string> first = {"stream 3 32", "vs 5", "ps 6", "decl 7", "lookup 1025", "value 77"};
    EXPECT_EQ(rec.calls, first);
    EXPECT_EQ(p.InEffect().stateBlock, 12u);
    rec.calls.clear();
    hl::ClearDisplayTrace();
    wish();
    p.Flush();
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(Sends(), 0);
    // The pair in effect leaves the tracker clean; suspended, a wish is dropped.
    p.SetModelStream(0x0401, 0);
    EXPECT_FALSE(p.Pending());
    p.SetSuspended(1);
    // Buffer 9 is lost for good rather than held back: the flush leaves buffer 3 in effect and
    // nothing pending.
    p.SetStreamBuffer(9);
    p.Flush();
    EXPECT_FALSE(p.Pending());
    EXPECT_EQ(p.InEffect().streamBuffer, 3);
    p.SetSuspended(0);
    // A new stream buffer (the next view's draws) took stream 0: the same model stream is bound
    // again after it.
    p.SetModelStream(0x0401, 0);
    // Requested after the model stream yet expected before it, so the flush sets the order, not
    // the setters. The stride of 32 carries over from the earlier wish. The lookup returns 77 as
    // before, and no value call is expected after it.
    p.SetStreamBuffer(4);
    p.Flush();
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"stream 4 32", "lookup 1025"}));
    rec.calls.clear();
    p.SetStreamBuffer(4);
    p.SetModelStream(0x0401, 0);
    p.Flush();
    EXPECT_TRUE(rec.calls.empty());
    // Reset keeps the stream buffer and forgets the model.
    p.Reset();
    EXPECT_EQ(p.InEffect().streamBuffer, 4);
    EXPECT_EQ(p.InEffect().modelHandle, PipelineState::kNoModel);
    EXPECT_EQ(p.InEffect().modelKind, PipelineState::kNoModelKind);
    // The recorder is a local and the tracker outlives it, so the pointer is cleared before it
    // goes out of scope. The checks above are all non-fatal, so a failed one does not skip this
    // line.
    p.SetBindings(nullptr);
}

}  // namespace
