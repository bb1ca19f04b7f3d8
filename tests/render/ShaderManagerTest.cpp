// The shader manager: effect creation and its failures, technique choice, effect keys and the
// remap, routing into the three lists, overlays, the list drawer, what each effect class sets
// per draw (read back from the headless effect log), and recovery from a device loss.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "DisplayFixture.h"
#include "render/DrawList.h"
#include "render/EffectClasses.h"
#include "render/EffectListDrawer.h"
#include "render/PipelineState.h"
#include "render/RenderStateCache.h"
#include "render/RenderTargetTexture.h"
#include "render/RenderView.h"
#include "render/ScreenTextures.h"
#include "render/ShaderEffect.h"
#include "render/ShaderManager.h"
#include "render/WorldRenderer.h"
#include "render/kit/DrawRecordKit.h"
#include "render/kit/MaterialBuilder.h"
#include "render/kit/ModelGeometryKit.h"
#include "kit/DrawTrace.h"

namespace display_test {
namespace {

using namespace platform;
using headless::EffectLog;
using headless::EffectLogEntry;
using render_kit::EffectLibraryBuilder;
using render_kit::KitModels;
using render_kit::MakeClassified;
using render_kit::RecordStore;

// Gives each test a running device, a view and a log that starts empty. Tests queue records by
// hand, draw a frame or call the drawer, then compare the logged draws and device calls. The
// ShaderManager is shared by the whole process, so TearDown puts its settings back.
class Shaders : public DisplayFixture {
protected:
    // These tests read the display trace or the effect log.
    const testkit::DisplayTraceOn trace_;

    void SetUp() override {
        DisplayFixture::SetUp();
        m_device = RunningDevice();
        m_device->CreateView(&m_view, nullptr);
        // A fatal failure here makes gtest skip the test body, so tests can use the view without
        // checking it. TearDown still runs and checks for null.
        ASSERT_NE(m_view, nullptr);
        // Starting the device and making the view may log entries of their own; tests should count
        // theirs alone.
        headless::ClearEffectLog();
    }
    void TearDown() override {
        ShaderManager& manager = ShaderManager::Instance();
        // Goes back to the default library, because a test's builder is a local and its library
        // dies with it.
        manager.SetEffectLibrary(nullptr);
        manager.SetShadowsEnabled(1);
        manager.SetParticlesEnabled(1);
        // Pass 2 is the main draw. Effect keys depend on the pass, so one left at 7 would change
        // the keys in the next test.
        manager.SetCurrentPass(2);
        if (m_view) m_device->ReleaseView(&m_view);
        DisplayFixture::TearDown();
    }

    ViewRenderer& Renderer() { return m_view->GetViewRenderer(); }
    DrawListSet* Lists() { return Renderer().Lists(); }
    std::uint32_t ViewId() { return static_cast<std::uint32_t>(Renderer().ViewId()); }

    // Routes a model record into the view and draws a frame.
    void Route(DrawRecord* record) {
        ShaderManager::Instance().RouteModel(record, Lists());
        // Routing fills the lists; the mark is what makes the next DrawFrame flush this view.
        Renderer().MarkPending();
    }
    void Frame() { m_device->DrawFrame(); }

    // Copies the entries out, so a result stays usable after the next ClearEffectLog. The log
    // grows until it is cleared, so tests clear it right before the frame they look at.
    static std::vector<EffectLogEntry> Draws() {
        std::vector<EffectLogEntry> draws;
        for (const EffectLogEntry& entry : EffectLog())
            if (entry.kind == EffectLogEntry::Draw) draws.push_back(entry);
        return draws;
    }
    // A parameter the draw did not see gives an empty vector, which lets a test check that
    // something was not set.
    static std::vector<float> Seen(const EffectLogEntry& draw, const char* name) {
        const EffectLogEntry::Seen* seen = headless::SeenAtDraw(draw, name);
        return seen ? seen->values : std::vector<float>{};
    }

    DisplayDevice* m_device = nullptr;
    RenderView* m_view = nullptr;
    KitModels m_models;
    RecordStore m_records;
};

// ---- Creation ---------------------------------------------------------------------------------

TEST_F(Shaders, InitCreatesEffectZeroAndFortySixEffectsWithSlotFifteenEmpty) {
    ShaderManager& manager = ShaderManager::Instance();
    ASSERT_NE(manager.SharedEffect(), nullptr);
    // The 46 numbered effects and the shared effect zero, which has no slot of its own.
    EXPECT_EQ(headless::LiveEffects(), 47);
    EXPECT_EQ(headless::LiveEffectPools(), 1);
    int created = 0;
    for (int id = 0; id < ShaderManager::kEffectSlots; ++id) {
        // 1 to 47 is 47 slots, less the empty 15, which makes the 46 counted below.
        const bool expected = id >= 1 && id <= 47 && id != 15;
        EXPECT_EQ(manager.GetEffectSlot(id) != nullptr, expected) << "slot " << id;
        created += manager.GetEffectSlot(id) ? 1 : 0;
    }
    EXPECT_EQ(created, 46);
    // Effects with "t_2x" start on it.
    EXPECT_EQ(GetCurrentTechnique(manager.GetEffectSlot(1)->Effect()),
              GetTechniqueByName(manager.GetEffectSlot(1)->Effect(), "t_2x"));
}

TEST_F(Shaders, AFailedEffectStopsCreationInOrderAndInitAnswersIt) {
    ShaderManager& manager = ShaderManager::Instance();
    // Order: 1, 2, 3, 5, 6, 9, 7, 4, 16, 17, ...
    headless::FailEffectCreation("effect16", kDisplayOutOfVideoMemory);
    EXPECT_EQ(manager.Init(), kDisplayOutOfVideoMemory);
    for (int id : {1, 2, 3, 5, 6, 9, 7, 4}) EXPECT_NE(manager.GetEffectSlot(id), nullptr) << id;
    for (int id : {16, 17, 10, 42, 8}) EXPECT_EQ(manager.GetEffectSlot(id), nullptr) << id;
    // Effect zero and the eight made before the failure. The 47 effects from the earlier Init are
    // gone, so Init lets go of the old set before it makes a new one.
    EXPECT_EQ(headless::LiveEffects(), 9);

    headless::FailEffectCreation("effect00", kDisplayFail);
    EXPECT_EQ(manager.Init(), kDisplayFail);
    EXPECT_EQ(manager.SharedEffect(), nullptr);
    // Effect zero is made first, so when it fails no slot is filled.
    EXPECT_EQ(manager.GetEffectSlot(1), nullptr);
    // Works without clearing anything: an ordered failure is used up by the creation it hits.
    EXPECT_EQ(manager.Init(), kDisplayOk);
}

TEST_F(Shaders, AMissingRequiredParameterFailsCreationWithEFail) {
    struct Case {
        int id;
        const char* parameter;
        bool required;
    };
    const Case cases[] = {
        {29, "g_DamageFactor", true},   {34, "g_mWorldMatrixArray", true}, {18, "g_ColourFixer", true},
        {44, "g_Compression", true},    {1, "g_fAlpha", false},            {30, "g_colourWeightsVec", false},
    };
    ShaderManager& manager = ShaderManager::Instance();
    for (const Case& c : cases) {
        // A fresh builder for each case, so exactly one parameter is missing at a time.
        EffectLibraryBuilder builder;
        builder.DropParameter(c.id, c.parameter);
        manager.SetEffectLibrary(&builder.Library());
        const DisplayResult result = manager.Init();
        // A missing optional parameter leaves Init and the effect intact, while a missing required
        // one fails Init and leaves that effect's slot empty.
        EXPECT_EQ(result, c.required ? kDisplayFail : kDisplayOk) << c.id << " " << c.parameter;
        EXPECT_EQ(manager.GetEffectSlot(c.id) != nullptr, !c.required) << c.id;
        // Must happen before the builder goes out of scope at the end of the loop, since the
        // manager was given the address of its library.
        manager.SetEffectLibrary(nullptr);
    }
    // Makes the full set again, so the process does not go on with effects missing after the last
    // failed case.
    EXPECT_EQ(manager.Init(), kDisplayOk);
}

TEST_F(Shaders, TechniqueSelectionFallsBackToTheFirstValidElseFails) {
    ShaderManager& manager = ShaderManager::Instance();
    ShaderEffect* effect = manager.GetEffectSlot(2);
    GpuEffect* object = effect->Effect();
    const EffectHandle t2x = GetTechniqueByName(object, "t_2x");
    const EffectHandle t11 = GetTechniqueByName(object, "t_11");
    // Level 2 would like t_30, which effect 2 lacks, so it steps down to t_2x. Level 0 goes
    // straight to t_11.
    EXPECT_EQ(effect->SelectTechnique(2), kDisplayOk) << "no t_30: t_2x";
    EXPECT_EQ(GetCurrentTechnique(object), t2x);
    EXPECT_EQ(effect->SelectTechnique(0), kDisplayOk);
    EXPECT_EQ(GetCurrentTechnique(object), t11);
    headless::InvalidateTechnique("effect02", "t_2x");
    EXPECT_EQ(effect->SelectTechnique(2), kDisplayOk);
    EXPECT_EQ(GetCurrentTechnique(object), t11);
    headless::InvalidateTechnique("effect02", "t_11");
    // Both techniques are now invalid and nothing is left to fall back on, so the call reports
    // failure.
    EXPECT_EQ(effect->SelectTechnique(2), kDisplayFail);

    // An effect with neither name takes its first valid technique.
    const EffectTechniqueDesc techniques[] = {{"broken", 1, 0x40, 0}, {"other", 1, 0x11, 0x11}};
    const EffectParamDesc params[] = {{"g_fAlpha", nullptr, EffectParamType::Float, 1, false}};
    const EffectDesc desc{"custom", techniques, 2, params, 1};
    ShaderEffect plain(0);
    ASSERT_EQ(plain.CreateFromMemory(&desc, nullptr), kDisplayOk);
    EXPECT_EQ(plain.SelectTechnique(2), kDisplayOk);
    EXPECT_EQ(GetCurrentTechnique(plain.Effect()), GetTechniqueByName(plain.Effect(), "other"));
}

TEST_F(Shaders, AdvancedShadersSwitchEveryEffectsTechniqueOnAChangeOnly) {
    ShaderManager& manager = ShaderManager::Instance();
    GpuEffect* lerp = manager.GetEffectSlot(7)->Effect();
    GpuEffect* only11 = manager.GetEffectSlot(4)->Effect();
    manager.SetAdvancedShaders(0);
    EXPECT_EQ(GetCurrentTechnique(lerp), GetTechniqueByName(lerp, "t_11"));
    EXPECT_EQ(GetCurrentTechnique(only11), GetTechniqueByName(only11, "t_11"));
    // Serves as a tripwire: if the repeated call below chose techniques again, effect 7 could no
    // longer get t_11 and would fall back to t_2x.
    headless::InvalidateTechnique("effect07", "t_11");
    manager.SetAdvancedShaders(0);  // no change: nothing asked
    EXPECT_EQ(GetCurrentTechnique(lerp), GetTechniqueByName(lerp, "t_11"));
    // A real change from 0 to 1 makes each effect choose again. It also leaves the setting on for
    // later tests, since TearDown does not touch it.
    manager.SetAdvancedShaders(1);
    EXPECT_EQ(GetCurrentTechnique(lerp), GetTechniqueByName(lerp, "t_2x"));
    EXPECT_EQ(manager.AdvancedShaders(), 1);
}

TEST_F(Shaders, EffectsMadeWhileAdvancedShadersAreOffTakeThePlainTechnique) {
    ShaderManager& manager = ShaderManager::Instance();
    // The setting belongs to the manager and not to the effects, so it survives Init and decides
    // the technique of the effects made there.
    manager.SetAdvancedShaders(0);
    // A later device (another game in the process) makes its effects afresh.
    ASSERT_EQ(manager.Init(), kDisplayOk);
    GpuEffect* lerp = manager.GetEffectSlot(7)->Effect();
    EXPECT_EQ(GetCurrentTechnique(lerp), GetTechniqueByName(lerp, "t_11"));
    manager.SetAdvancedShaders(1);
    ASSERT_EQ(manager.Init(), kDisplayOk);
    lerp = manager.GetEffectSlot(7)->Effect();
    EXPECT_EQ(GetCurrentTechnique(lerp), GetTechniqueByName(lerp, "t_2x")) << "on: the first valid, as before";
}

// ---- Keys and routing -------------------------------------------------------------------------

TEST_F(Shaders, EffectKeysFollowTheRemapInThePassOfTheMainDraw) {
    ShaderManager& manager = ShaderManager::Instance();
    struct Case {
        std::uint32_t shader, pass;
        std::uint8_t type, flags, c, d;
        std::uint32_t key;
    };
    // The remap index is ((id * 4 + flags) * 3 + c) * 5 + d. For the second row that is ((1 * 4 +
    // 2) * 3 + 1) * 5 + 4 = 99, and entry 99 holds 9. An entry of 0, or an index past the table,
    // keeps the id.
    const Case cases[] = {
        {3, 2, 16, 0, 0, 0, 7},     // type 16 in pass 2: 7 whatever the shader
        {1, 2, 8, 2, 1, 4, 9},      // remapped and cached
        {1, 7, 8, 2, 1, 4, 1},      // outside pass 2: the family's base
        {17, 2, 8, 0, 0, 0, 17},    // entry 0 keeps the id
        {34, 2, 8, 1, 1, 1, 36},    // the variant in the main pass
        {35, 7, 8, 0, 0, 0, 34},    {37, 4, 8, 0, 0, 0, 34},  {36, 5, 8, 0, 0, 0, 34},
        {30, 2, 8, 2, 2, 0, 32},    {23, 2, 8, 2, 0, 3, 24},  {12, 2, 8, 2, 1, 0, 12},
        {47, 2, 8, 127, 2, 4, 47},  // an index past the table keeps the id
        {40, 2, 8, 0x7F, 0xFF, 0xFF, 40},
    };
    for (const Case& c : cases) {
        // A new material for each case, because the key is cached in the material and one from an
        // earlier row could be answered again.
        MaterialRecord material = MakeClassified(c.type);
        material.stateA = c.flags;
        material.stateB = c.c;
        material.stateC = c.d;
        manager.SetCurrentPass(c.pass);
        EXPECT_EQ(manager.EffectKey(c.shader, &material), c.key) << c.shader << " pass " << c.pass;
    }
    // A damage key cached in the main pass is kept in pass 7.
    MaterialRecord damage = MakeClassified(8);
    damage.stateA = 1;
    damage.stateB = 2;
    manager.SetCurrentPass(2);
    EXPECT_EQ(manager.EffectKey(30, &damage), 31u);
    manager.SetCurrentPass(7);
    // The damage family differs from shader 1, whose row for pass 7 answers the base id. Here the
    // 31 cached in pass 2 still counts.
    EXPECT_EQ(manager.EffectKey(30, &damage), 31u);
    // Without a material there is nothing to remap by, so the id comes back as it is.
    EXPECT_EQ(manager.EffectKey(30, nullptr), 30u);
    manager.SetCurrentPass(2);
    // Reads entry 99 directly, the one the second case above goes through.
    EXPECT_EQ(manager.RemapEntry(((1 * 4 + 2) * 3 + 1) * 5 + 4), 9u);
    // The same two effects appear on the shadow copies in the routing test: 40 for the skinned
    // record and 43 for the plain model.
    EXPECT_EQ(ShaderManager::ShadowEffectFor(6), 40u);
    EXPECT_EQ(ShaderManager::ShadowEffectFor(1), 43u);
}

TEST_F(Shaders, RoutingSendsKindsToTheirListsAndShadowCopiesOnlyWithShadowsOn) {
    ShaderManager& manager = ShaderManager::Instance();
    MaterialRecord material = MakeClassified(8);
    m_models.AddModel(0x0401, &material, {0x01, 0, 0, 0, 0, 0x20});
    DrawList* list0 = Lists()->lists[0];
    DrawList* list1 = Lists()->lists[1];
    DrawList* list2 = Lists()->lists[2];

    ModelDrawRecord* model = m_records.Model(kRecordModel, 1, 0x0401, 0x21, ViewId());
    // Set away from 1 so that the reset shows. The flags 0x21 lack 0x80, the bit that lets a
    // record keep its own alpha.
    model->alpha = 0.5f;
    manager.RouteModel(model, Lists());
    // 0x21 loses 0x20 and gains 0x40, giving 0x41. The level bit 0x01 stays.
    EXPECT_EQ(model->flags, 0x41) << "shadow bit moved to routed";
    EXPECT_EQ(model->alpha, 1.0f) << "no own alpha";
    EXPECT_EQ(list0->EntriesRequested(), 1u);
    EXPECT_EQ(list1->EntriesRequested(), 1u) << "the copy gathers the list with mask bit 5";
    EXPECT_TRUE(manager.ShadowsQueued());
    std::uint32_t count = 0;
    const FlatEntry* shadow = list1->Flatten(&count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(shadow[0].owner->effectId, 43u);
    // The copy carries the shadow bit alone, so it gathers just the model's mask-0x20 list and
    // none of the visible geometry.
    EXPECT_EQ(shadow[0].owner->flags, 0x20);
    EXPECT_EQ(shadow[0].owner->kind, kRecordModel);

    // Empties the first shadow copy out, so that the count of 1 below belongs to the skinned
    // record.
    list1->BeginFrame();
    auto* skinned = m_records.Make<SkinnedDrawRecord>(kRecordSkinned, 34, 0x0401, 0x21, ViewId());
    manager.RouteModel(skinned, Lists());
    const FlatEntry* copies = list1->Flatten(&count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(copies[0].owner->effectId, 40u);

    manager.SetShadowsEnabled(0);
    list1->BeginFrame();
    // A new record is needed, because routing took the shadow bit off the first one and it could
    // no longer cast a shadow in any case.
    ModelDrawRecord* again = m_records.Model(kRecordModel, 1, 0x0401, 0x21, ViewId());
    manager.RouteModel(again, Lists());
    EXPECT_EQ(list1->EntriesRequested(), 0u) << "nothing with shadows off";

    PartDrawRecord* particles = m_records.Make<PartDrawRecord>(kRecordParticles, 44, 0, 0, ViewId());
    DrawPart part{0, nullptr};
    manager.SetParticlesEnabled(0);
    manager.RoutePart(particles, &part, Lists());
    // With particles off, the record is dropped at routing and does not wait in the list for the
    // drawer to skip it.
    EXPECT_EQ(list2->EntriesRequested(), 0u);
    manager.SetParticlesEnabled(1);
    manager.RoutePart(particles, &part, Lists());
    PartDrawRecord* odd = m_records.Make<PartDrawRecord>(77, 44, 0, 0, ViewId());
    manager.RoutePart(odd, &part, Lists());
    ModelDrawRecord* transparent = m_records.Model(kRecordPart, 1, 0x0401, 0x02, ViewId());
    manager.RoutePart(transparent, &part, Lists());
    // Three records were routed since particles came back on, and two entries arrive in list 2.
    EXPECT_EQ(list2->EntriesRequested(), 2u);
    EXPECT_EQ(transparent->flags & kRecordRouted, kRecordRouted);
}

TEST_F(Shaders, PartGatheringPicksListsByLevelOfDetailAndAlpha) {
    ShaderManager& manager = ShaderManager::Instance();
    MaterialRecord material = MakeClassified(8);
    // Lists 0-3 with masks 1, 2, 4, 8; list 4 mask 1.
    m_models.AddModel(0x0402, &material, {0x01, 0x02, 0x04, 0x08, 0x01});
    m_models.AddPart(0x0402, 0, &material, 3);  // a second part of three sub-parts in list 0
    DrawList* list0 = Lists()->lists[0];
    struct Case {
        std::uint32_t kind;
        std::uint16_t flags;
        float alpha;
        std::uint32_t entries;
        float alphaAfter;
    };
    // The entry count shows which model lists were gathered. In the last row 0x86 holds bits 2 and
    // 4, which match lists 1 and 2, one part each. The 0x80 asks to keep the record's own alpha,
    // but it ends at 1 because list 1 was drawn too.
    const Case cases[] = {
        {kRecordPart, 1, 1.0f, 1, 1.0f},      // list 4, first part only
        {kRecordPart, 2, 1.0f, 1, 1.0f},      // list 0: first part only
        {kRecordPart, 3, 1.0f, 0, 1.0f},      // not one list: nothing
        {kRecordModel, 0x03, 1.0f, 6, 1.0f},  // lists 0 (1 + 3), 1, 4
        {kRecordModel, 0x0C, 1.0f, 2, 1.0f},
        {kRecordModel, 0x84, 0.5f, 1, 0.5f},  // own alpha kept for the lowest list
        {kRecordModel, 0x84, 0.0f, 0, 0.0f},  // alpha 0 skips it
        {kRecordModel, 0x86, 0.5f, 2, 1.0f},  // list 1 is not the lowest: drawn opaque
    };
    for (const Case& c : cases) {
        list0->BeginFrame();
        // A fresh record for each case, since routing writes to both flags and alpha.
        ModelDrawRecord* record = m_records.Model(c.kind, 1, 0x0402, c.flags, ViewId());
        record->alpha = c.alpha;
        manager.RouteModel(record, Lists());
        EXPECT_EQ(list0->EntriesRequested(), c.entries) << c.kind << " " << c.flags;
        EXPECT_EQ(record->alpha, c.alphaAfter);
    }
}


// ---- Drawer and overlays ----------------------------------------------------------------------

TEST_F(Shaders, PassFilterDrawsEachMaterialTypeInItsPasses) {
    struct Case {
        int type;
        bool main, shadowed;
    };
    // Types 6, 8, 16 and 24 draw in both groups of passes; 0 and 101 in neither. Passes 2 and 4
    // use one rule, 6 and 7 the other. The cast to a byte turns -3 into 253.
    const Case cases[] = {{0, false, false}, {1, true, false}, {2, false, true},  {3, false, true},
                          {5, false, true},  {6, true, true},  {7, true, false}, {8, true, true},
                          {9, true, false},  {16, true, true}, {24, true, true}, {25, true, false},
                          {100, true, false}, {101, false, false}, {-3, false, false}};
    for (const Case& c : cases) {
        MaterialRecord material = MakeClassified(static_cast<std::uint8_t>(c.type));
        EXPECT_EQ(EffectListDrawer::PassesFilter(&material, 2), c.main) << c.type;
        EXPECT_EQ(EffectListDrawer::PassesFilter(&material, 4), c.main) << c.type;
        EXPECT_EQ(EffectListDrawer::PassesFilter(&material, 7), c.shadowed) << c.type;
        EXPECT_EQ(EffectListDrawer::PassesFilter(&material, 6), c.shadowed) << c.type;
    }
    // An entry without a material has no type to filter by, so it is let through.
    EXPECT_TRUE(EffectListDrawer::PassesFilter(nullptr, 7));
}

TEST_F(Shaders, OneBeginAndEndPerRunOfTheSameEffectKey) {
    MaterialRecord material = MakeClassified(8);
    m_models.AddModel(0x0401, &material, {0x01});
    // A second part with two sub-parts, so a record of this model makes three draws.
    m_models.AddPart(0x0401, 0, &material, 2);
    m_models.AddModel(0x0402, &material, {0x01});
    Route(m_records.Model(kRecordModel, 1, 0x0401, 0x01, ViewId()));
    Route(m_records.Model(kRecordModel, 1, 0x0401, 0x01, ViewId()));
    Route(m_records.Model(kRecordModel, 17, 0x0402, 0x01, ViewId()));
    headless::ClearEffectLog();
    Frame();
    std::vector<std::string> begins;
    int ends = 0;
    for (const EffectLogEntry& entry : EffectLog()) {
        if (entry.kind == EffectLogEntry::Begin) begins.push_back(entry.effect);
        ends += entry.kind == EffectLogEntry::End ? 1 : 0;
    }
    // The two records with effect 1 lie next to each other and share one Begin, although they are
    // separate records. A new Begin comes only where the key changes.
    EXPECT_EQ(begins, (std::vector<std::string>{"effect01", "effect17"}));
    EXPECT_EQ(ends, 2);
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 7u) << "two records of three parts, one of one";
    EXPECT_EQ(draws[0].name, "t_2x");
    EXPECT_EQ(draws.back().effect, "effect17");
    // The vector comparison is exact, without tolerance, so the constant must be 166/255 to the
    // last bit of the float.
    EXPECT_EQ(Seen(draws[0], "g_fBrightness"), std::vector<float>{166.0f / 255.0f});
    EXPECT_EQ(Seen(draws[0], "g_fBrightness")[0], 0.6509804f);
}

// Each view's flush hands its fog colour to the device with its fog constant: what lies past
// the fog's end takes the view's colour, not whatever the device last held.
TEST_F(Shaders, EachFlushedViewSetsTheDeviceFogColourOfItsFog) {
    MaterialRecord material = MakeClassified(8);
    m_models.AddModel(0x0401, &material, {0x01});
    // Channels are clamped and then cut down to a byte: 0.5 * 255 = 127.5 gives 7F, 0.6 gives 99,
    // and 2.0 is held at FF. The second fog follows the first on the same view, so a colour set
    // just once would show.
    for (const auto& [fog, colour] : {std::pair{FogBlock{50.0f, 0.0f, 800.0f, 100.0f, 0.5f, 0.5f, 0.6f, 1.0f}, 0xFF7F7F99u},
                                      std::pair{FogBlock{50.0f, 0.0f, 800.0f, 100.0f, 1.0f, 0.0f, 2.0f, 1.0f}, 0xFFFF00FFu}}) {
        m_view->SetFog(fog);
        Route(m_records.Model(kRecordModel, 1, 0x0401, 0x01, ViewId()));
        Frame();
        EXPECT_EQ(headless::DeviceRenderState(ViewRenderer::kRenderStateFogColour), colour);
    }
}

TEST_F(Shaders, ShadowQuadsDrawOnlyInPassSevenBeforeTheHigherTypesAndLockTheQuadBufferInSteps) {
    MaterialRecord material = MakeClassified(8);
    // The 0x20 mask in the sixth list gives the model shadow geometry, without which the shadow
    // passes would draw nothing for it.
    m_models.AddModel(0x0401, &material, {0x01, 0, 0, 0, 0, 0x20});
    Route(m_records.Model(kRecordModel, 1, 0x0401, 0x21, ViewId()));
    // A positive fade adds the third quad, so the test sees the quad buffer used three times in
    // one frame.
    Renderer().SetFadeAmount(0.5f);
    headless::ClearEffectLog();
    headless::ClearDisplayTrace();
    Frame();
    std::vector<std::string> effects;
    for (const EffectLogEntry& draw : Draws()) effects.push_back(draw.effect);
    // Pass 2: the model; passes 4 and 5: its shadow; pass 7: both quads, then the model; list 2:
    // the fade quad.
    EXPECT_EQ(effects, (std::vector<std::string>{"effect01", "effect43", "effect43", "effect41", "effect41", "effect01",
                                                 "effect41"}));
    const auto draws = Draws();
    // args[5] is the first vertex. A quad is two triangles of six vertices, so the three quads
    // start at 0, 6 and 12 and do not overlap in the buffer.
    EXPECT_EQ(draws[3].args[5], 0u) << "the type-2 quad (first made) first";
    EXPECT_EQ(draws[4].args[5], 6u);
    EXPECT_EQ(draws[6].args[5], 12u);

    std::vector<std::array<std::uint32_t, 3>> locks;
    int copy = -1, lastDraw = -1;
    const auto& trace = headless::DisplayTrace();
    for (int i = 0; i < static_cast<int>(trace.size()); ++i) {
        // Filtering by size leaves out locks of other buffers. A quad takes 6 vertices of 20
        // bytes, 120 in all.
        if (trace[i].call == DisplayCall::LockVertexBuffer && trace[i].args[1] == ShaderManager::kQuadBytes)
            locks.push_back({trace[i].args[0], trace[i].args[1], trace[i].args[2]});
        if (trace[i].call == DisplayCall::CopyBackBufferToTexture) copy = i;
        if (trace[i].call == DisplayCall::DrawPrimitive) lastDraw = i;
    }
    // The first lock discards the old contents and gets fresh memory. The later ones move on by
    // 120 bytes and promise not to overwrite, so quads already handed to the device stay intact.
    const std::vector<std::array<std::uint32_t, 3>> expected = {
        {0, 120, kLockDiscard}, {120, 120, kLockNoOverwrite}, {240, 120, kLockNoOverwrite}};
    EXPECT_EQ(locks, expected);
    ASSERT_GE(copy, 0);
    EXPECT_GT(copy, lastDraw) << "the marker copies last";
}

TEST_F(Shaders, FadeZeroAddsNothingUnlessACopyIsAskedWhichAddsNoQuad) {
    ShaderManager& manager = ShaderManager::Instance();
    DrawList* list2 = Lists()->lists[2];
    struct Case {
        float fade;
        bool copy;
        std::uint32_t entries;
    };
    // Any fade other than 0 adds the marker, but only a positive one adds a quad as well. So -0.5
    // gives one entry, 0.25 gives two, and a copy request at fade 0 gives the marker alone.
    for (const Case& c : {Case{0.0f, false, 0}, Case{0.0f, true, 1}, Case{0.25f, false, 2}, Case{-0.5f, false, 1}}) {
        list2->BeginFrame();
        Renderer().SetFadeAmount(c.fade);
        Renderer().RequestScreenCopy(c.copy);
        manager.AddOverlays(Renderer());
        EXPECT_EQ(list2->EntriesRequested(), c.entries) << c.fade << " " << c.copy;
        std::uint32_t count = 0;
        const FlatEntry* flat = list2->Flatten(&count);
        // An empty list has no last entry, and count - 1 would wrap round to a huge index.
        if (c.entries > 0) {
            EXPECT_EQ(flat[count - 1].part, CopyMarkerPart()) << "the marker sorts last";
            // The marker belongs to no record, so code that walks this list must allow for an
            // entry with a null owner.
            EXPECT_EQ(flat[count - 1].owner, nullptr);
        }
    }
    // Clears the request and the fade on the view, so that no overlay remains for a later flush.
    Renderer().RequestScreenCopy(false);
    Renderer().SetFadeAmount(0.0f);
}

// A capture request: the view's flush two frames later, its first frame, ends by copying the back
// buffer into capture entry 0 (what the capture textures show); the frames around it copy nothing.
TEST_F(Shaders, TheFirstFrameAfterACaptureRequestCopiesTheBackBufferOnce) {
    MaterialRecord material = MakeClassified(8);
    m_models.AddModel(0x0401, &material, {0x01, 0, 0, 0, 0, 0});
    CaptureTexture* capture = nullptr;
    m_device->CreateCaptureTexture(&capture, {256, 256, 8, 0, 1});
    ASSERT_NE(capture, nullptr);
    // Asked once, before the loop. The list of counts then shows both when the copy comes and that
    // it is not repeated.
    capture->Request();
    std::vector<int> copies;
    for (int frame = 0; frame < 4; ++frame) {
        Route(m_records.Model(kRecordModel, 1, 0x0401, 0x01, ViewId()));
        // Cleared before each frame, so each count covers one frame. No fade or screen copy is set
        // here, so a copy can come only from the capture request.
        headless::ClearDisplayTrace();
        Frame();
        copies.push_back(headless::CountDisplayCalls(DisplayCall::CopyBackBufferToTexture));
    }
    // The first frame after the request copies nothing, the second copies once, and then the
    // request is spent.
    EXPECT_EQ(copies, (std::vector<int>{0, 1, 0, 0}));
    EXPECT_TRUE(capture->IsReady());
    m_device->ReleaseCaptureTexture(&capture);
}

TEST_F(Shaders, OverlayQuadsDrawWithTheSpriteDeclarationAndTheNextShaderSetRebindsItsOwn) {
    WorldRenderer& renderer = WorldRenderer::Instance();
    GpuVertexDeclaration* sprite = renderer.DeclarationAt(WorldRenderer::kDeclSprite);
    ASSERT_NE(sprite, nullptr);
    // The quads' vertices: x, y, colour, u, v in 20 bytes.
    const std::vector<VertexElement> elements = headless::DeclarationElements(sprite);
    ASSERT_EQ(elements.size(), 3u);
    // Two floats take 8 bytes, so the colour sits at 8. Its 4 bytes put the texture coordinates at
    // 12, and they end at 20.
    EXPECT_EQ(elements[0].type, VertexType::Float2);
    EXPECT_EQ(elements[1].offset, 8u);
    EXPECT_EQ(elements[1].type, VertexType::Colour);
    EXPECT_EQ(elements[2].offset, 12u);

    // A frame whose only draw is the fade quad, started with no declaration bound.
    ASSERT_EQ(SetVertexDeclaration(g_displayObjects.device, nullptr), kDisplayOk);
    Renderer().SetFadeAmount(0.5f);
    Renderer().MarkPending();
    headless::ClearEffectLog();
    headless::ClearDisplayTrace();
    Frame();
    Renderer().SetFadeAmount(0.0f);
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0].effect, "effect41");
    bool declared = false, drawnDeclared = false;
    for (const headless::DisplayCallRecord& call : headless::DisplayTrace()) {
        // Follows the binding through the trace in call order and samples it at each draw, so a
        // declaration set after the quad does not count.
        if (call.call == DisplayCall::SetVertexDeclaration) declared = call.args[0] != 0;
        if (call.call == DisplayCall::DrawPrimitive) drawnDeclared = declared;
    }
    EXPECT_TRUE(drawnDeclared) << "the quad draws with a declaration";
    EXPECT_EQ(headless::BoundDeclaration(), sprite);

    // The tracker forgets the declaration it had sent: a shader set asking for it again sends it.
    PipelineState& pipeline = PipelineState::Instance();
    // Starts the tracker with no memory of what it sent, so the first Flush has to send the
    // declaration.
    pipeline.Reset();
    pipeline.SetShaderSet(1, 0, 0, WorldRenderer::kDeclLitModel);
    pipeline.Flush();
    EXPECT_EQ(headless::BoundDeclaration(), renderer.DeclarationAt(WorldRenderer::kDeclLitModel));
    // Binding the quad buffer changes the declaration on the device behind the shader set's back.
    pipeline.SetModelStream(ShaderManager::kQuadBuffer, 1);
    pipeline.Flush();
    EXPECT_EQ(headless::BoundDeclaration(), sprite);
    // The same shader set as before. If the tracker still believed its declaration was bound, it
    // would send nothing, and models would be read with the quads' 20-byte layout.
    pipeline.SetShaderSet(1, 0, 0, WorldRenderer::kDeclLitModel);
    pipeline.Flush();
    EXPECT_EQ(headless::BoundDeclaration(), renderer.DeclarationAt(WorldRenderer::kDeclLitModel));
    // Leaves no tracked state from this test in the shared tracker.
    pipeline.Reset();
}

TEST_F(Shaders, AModelsIndexedDrawHasTheDeclarationOfItsFortyEightByteVertices) {
    MaterialRecord material = MakeClassified(8);
    render_kit::ModelGeometry geometry;
    ASSERT_TRUE(geometry.Make(m_models, 0x0400, &material, render_kit::ModelGeometry::Rectangle(-1, 1, 1, -1, 0.5f),
                              render_kit::ModelGeometry::RectangleIndices()));
    // Clears any declaration from set-up or earlier draws, so the one found after the frame must
    // come from the model's draw.
    ASSERT_EQ(SetVertexDeclaration(g_displayObjects.device, nullptr), kDisplayOk);
    Route(m_records.Model(kRecordModel, 1, 0x0400, 0x01, ViewId()));
    headless::ClearDisplayTrace();
    Frame();
    EXPECT_EQ(headless::CountDisplayCalls(DisplayCall::DrawIndexedPrimitive), 1);
    EXPECT_EQ(headless::BoundDeclaration(), WorldRenderer::Instance().DeclarationAt(WorldRenderer::kDeclLitModel));
    geometry.Clear();
}

TEST_F(Shaders, ARunWithoutAnEffectSlotIsSkippedAndLogged) {
    ShaderManager& manager = ShaderManager::Instance();
    MaterialRecord material = MakeClassified(8);
    material.effectKey = 200;  // a cached key with no slot
    PartGeometry geometry = render_kit::MakeGeometry(&material);
    DrawPart part{0, &geometry};
    // Effect 30 is used because a damage key cached in the material is kept in pass 7, which lets
    // the made-up 200 reach the drawer.
    ModelDrawRecord* record = m_records.Model(kRecordModel, 30, 0x0401, 1, ViewId());
    MaterialRecord plain = MakeClassified(8);
    PartGeometry drawn = render_kit::MakeGeometry(&plain);
    DrawPart other{0, &drawn};
    ModelDrawRecord* next = m_records.Model(kRecordModel, 17, 0x0401, 1, ViewId());
    // The entries are built by hand rather than routed, so the drawer gets exactly these two, with
    // the bad run first.
    const FlatEntry entries[2] = {{&part, record}, {&other, next}};
    // The key lookup reads the manager's pass while the drawer is given its own argument, so both
    // are set to 7.
    manager.SetCurrentPass(7);
    headless::ClearEffectLog();
    headless::ClearDebugLog();
    EffectListDrawer drawer;
    drawer.DrawList(Renderer(), 0, 7, entries, 2);
    const auto draws = Draws();
    // The bad run is skipped on its own and the next run still draws.
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].effect, "effect17");
    EXPECT_NE(headless::DebugLog().find("effect key 200 skipped"), std::string::npos);
}

// ---- Parameters per draw ----------------------------------------------------------------------

class EffectParameters : public Shaders {
protected:
    // Draws one part with the effect of slot id; answers the logged draw.
    EffectLogEntry DrawWith(int id, DrawRecord* record, PartGeometry* part) {
        ShaderEffect* effect = ShaderManager::Instance().GetEffectSlot(id);
        EXPECT_NE(effect, nullptr);
        // The caller gets the one draw made here, so older entries must be out of the log.
        headless::ClearEffectLog();
        effect->Begin();
        effect->BeginPass(0);
        // Sets the values for this record. It must come between BeginPass and Draw, because the
        // log takes what is set at the moment of the draw.
        effect->BeforeDraw(record, part ? part->material : nullptr, part);
        EXPECT_EQ(effect->Draw(record, part), kDisplayOk);
        effect->AfterDraw();
        effect->EndPass();
        effect->End();
        const auto draws = Draws();
        EXPECT_EQ(draws.size(), 1u);
        // Indexing an empty vector would be undefined, so a draw that did not happen gives an
        // empty entry and the test goes on to report its own mismatch.
        return draws.empty() ? EffectLogEntry{} : draws[0];
    }
    // Puts a known ambient on the view and sends it to the shared effect. Later draws are compared
    // with it to see that an instance's light did not stay behind.
    void SetViewLight() {
        Renderer().SetAmbient(Vec4(0.1f, 0.2f, 0.3f, 1.0f));
        ShaderManager::Instance().SharedEffect()->SetViewParameters(Renderer());
    }
    static void Near(const std::vector<float>& got, std::vector<float> want) {
        // A parameter that was not seen arrives as an empty vector and fails here on size, before
        // any indexing.
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << i;
    }
    MaterialRecord m_material = MakeClassified(8);
};

TEST_F(EffectParameters, AModeOneInstanceLightBrightensTheAmbientForItsOwnDrawOnly) {
    SetViewLight();
    PartGeometry part = render_kit::MakeGeometry(&m_material);
    ModelDrawRecord* lit = m_records.Model(kRecordLitModel, 1, 0x0401, 1, ViewId());
    lit->light = {Vec4(0.5f, 0.25f, 1.0f, 1.0f), Vec4(0.0f, 1.0f, 0.0f, 0.0f), Vec4(0.2f, 0.4f, 0.6f, 0.0f), 1};
    const EffectLogEntry first = DrawWith(1, lit, &part);
    // 332 is twice the 166 of the view's brightness, so k is 2 * 166/255. An ambient red of 0.5
    // becomes about 0.651 and a blue of 1 about 1.302.
    const float k = 332.0f / 255.0f;
    EXPECT_NEAR(k, 1.3019608f, 1e-7f);
    Near(Seen(first, "s_LightAmbientColour"), {0.5f * k, 0.25f * k, 1.0f * k, 1.0f * k});
    // The record's colour has 0 as its fourth value, but the effect gets 1.
    Near(Seen(first, "g_LightInstanceColour"), {0.2f, 0.4f, 0.6f, 1.0f});
    Near(Seen(first, "g_LightInstanceDirection"), {0.0f, 1.0f, 0.0f});

    ModelDrawRecord* plain = m_records.Model(kRecordModel, 1, 0x0401, 1, ViewId());
    // Same effect and part without an instance light: the view's ambient must be back, so the
    // brightened one held for a single draw.
    const EffectLogEntry second = DrawWith(1, plain, &part);
    Near(Seen(second, "s_LightAmbientColour"), {0.1f, 0.2f, 0.3f, 1.0f});

    // Mode 0 uses the same light another way: the ambient goes in unscaled, and direction and
    // colour replace the view's directional light instead of filling the instance parameters.
    lit->light.mode = 0;
    const EffectLogEntry other = DrawWith(1, lit, &part);
    Near(Seen(other, "s_LightAmbientColour"), {0.5f, 0.25f, 1.0f, 1.0f});
    Near(Seen(other, "s_LightDirectionalDirection"), {0.0f, 1.0f, 0.0f, 0.0f});
    Near(Seen(other, "s_LightDirectionalColour"), {0.2f, 0.4f, 0.6f, 1.0f});
    Near(Seen(DrawWith(1, plain, &part), "s_LightAmbientColour"), {0.1f, 0.2f, 0.3f, 1.0f});
}

TEST_F(EffectParameters, ShadowVolumesExtrudeTwentyForContainerFiftySevenElseFifteenSkinnedTen) {
    PartGeometry part = render_kit::MakeGeometry(&m_material);
    // The container is in the handle's upper bits: 0xE401 >> 10 is 57, while 0x0401 >> 10 is 1.
    // Nothing else differs between the two records.
    ModelDrawRecord* far = m_records.Model(kRecordModel, 43, 0xE401, 0x20, ViewId());
    ModelDrawRecord* near = m_records.Model(kRecordModel, 43, 0x0401, 0x20, ViewId());
    far->world.m[3][0] = near->world.m[3][0] = 10.0f;  // camera at the origin
    const EffectLogEntry a = DrawWith(43, far, &part);
    const EffectLogEntry b = DrawWith(43, near, &part);
    Near(Seen(a, "g_fExtrusion"), {20.0f});
    Near(Seen(b, "g_fExtrusion"), {15.0f});
    // World moved towards the camera: -0.1 x unit for 57, -0.005 x v otherwise; transposed, so
    // the translation is the last column.
    EXPECT_NEAR(Seen(a, "g_ObjectToWorld")[3], 10.0f + 0.1f, 1e-5f);
    // The vector to the camera is (-10, 0, 0), and -0.005 times that adds 0.05 to x, a shift that
    // grows with distance. Container 57 uses the unit vector, so its shift is 0.1 at any distance.
    EXPECT_NEAR(Seen(b, "g_ObjectToWorld")[3], 10.0f + 0.05f, 1e-5f);

    auto* skinned = m_records.Make<SkinnedDrawRecord>(kRecordSkinned, 40, 0x0401, 0x20, ViewId());
    skinned->boneCount = 30;  // more than the effect holds
    for (Mat44& bone : skinned->bones) bone = Mat44::Identity();
    const EffectLogEntry c = DrawWith(40, skinned, &part);
    Near(Seen(c, "g_fExtrusion"), {10.0f});
    // 22 bones of 12 floats, three rows of four each. The eight bones beyond that are cut off and
    // not written past the array.
    EXPECT_EQ(Seen(c, "g_mWorldMatrixArray").size(), 22u * 12u);
}

TEST_F(EffectParameters, HyperLowParticlesAndDamageSetTheirOwnValues) {
    PartGeometry part = render_kit::MakeGeometry(&m_material);
    ModelDrawRecord* record = m_records.Model(kRecordModel, 16, 0x0401, 1, ViewId());
    Near(Seen(DrawWith(16, record, &part), "g_HyperLowParams"), {-0.04f, 8.5f});

    PartDrawRecord* particles = m_records.Make<PartDrawRecord>(kRecordParticles, 44, 0, 0, ViewId());
    particles->time = 3.5f;
    const EffectLogEntry p = DrawWith(44, particles, &part);
    Near(Seen(p, "g_Compression"), {1.0f, 1.0f, 1.0f, 1.0f});
    // The first value is the record's time; the other three do not come from anything this test
    // sets.
    Near(Seen(p, "g_TimeAndConstants"), {3.5f, 0.0f, 1.0f, 0.5f});

    SetViewLight();
    m_material.colourMode = 16;
    ModelDrawRecord* damaged = m_records.Model(kRecordModel, 30, 0x0401, 1, ViewId());
    damaged->SetDamageFactor(0.75f);
    damaged->scale = Vec4(0.2f, 0.3f, 0.4f, 0.0f);
    const EffectLogEntry d = DrawWith(30, damaged, &part);
    Near(Seen(d, "g_DamageFactor"), {0.75f, 0.75f});
    // The first three values are the record's scale and the fourth is the damage factor.
    Near(Seen(d, "g_colourWeightsVec"), {0.2f, 0.3f, 0.4f, 0.75f});
    EXPECT_TRUE(Seen(d, "g_SpecColourAndPower").empty()) << "no instance light on kind 1";
    Near(Seen(d, "s_LightAmbientColour"), {0.1f, 0.2f, 0.3f, 1.0f});
    // A vehicle part's first word is its packed colour: an opaque one, read as a float, is no
    // number and counts as no damage.
    const std::uint32_t opaque = 0xFFC83C28u;
    float colourWord;
    // Copies the bits instead of converting the number. 0xFFC83C28 has all exponent bits set and a
    // fraction that is not zero, which makes it a NaN.
    std::memcpy(&colourWord, &opaque, sizeof colourWord);
    damaged->SetDamageFactor(colourWord);
    // A NaN passed on would spoil the shader's arithmetic, so it is turned into 0 before the
    // parameter is set.
    Near(Seen(DrawWith(30, damaged, &part), "g_DamageFactor"), {0.0f, 0.0f});

    // Without material or part the damage effect fails and nothing is drawn.
    ShaderEffect* effect = ShaderManager::Instance().GetEffectSlot(30);
    // Called directly, because DrawWith expects the draw to succeed. The part is given and the
    // material is not, and the missing one alone is enough to fail.
    EXPECT_EQ(effect->SetDrawParameters(damaged, nullptr, nullptr, &part), kDisplayFail);
}

// A spot light's projector record (a car's headlights) places the projection only: the view's
// directional light, which every draw of the view takes, is the view's own in each pass.
TEST_F(EffectParameters, AProjectorRecordKeepsTheViewsDirectionalLight) {
    SharedParameterEffect* shared = ShaderManager::Instance().SharedEffect();
    Renderer().SetLight(Vec4(0.5f, -0.7f, -0.5f, 0.0f), Vec4(1.1f, 1.1f, 1.1f, 1.0f));
    // No record, a spot light looking along -z (d = (0, 0, -1)) and one turned to look along +z.
    Mat44 ahead = Mat44::Identity(), turned = Mat44::Identity();
    // Lifts both spots by 1 along y, so neither projector sits at the camera's own position.
    ahead.m[3][1] = turned.m[3][1] = 1.0f;
    turned.SetRow(2, Vec4(0.0f, 0.0f, -1.0f, 0.0f));
    // The null entry is the control without a projector; the two spots must give the same light as
    // it does.
    const Mat44* spots[] = {nullptr, &ahead, &turned};
    for (const Mat44* spot : spots) {
        // Empties the projector records, so each round has just its own spot and not those of the
        // rounds before.
        Renderer().BeginViewFrame();
        if (spot) Renderer().AddViewRecord(&spot->m[0][0]);
        shared->SetViewParameters(Renderer());
        float direction[4], colour[4];
        // Read straight from the shared effect, since nothing is drawn here that the log could
        // show.
        GetEffectVector(shared->Wrapper()->effect, GetParameterByName(shared->Wrapper()->effect, "s_LightDirectionalDirection"),
                        direction);
        GetEffectVector(shared->Wrapper()->effect, GetParameterByName(shared->Wrapper()->effect, "s_LightDirectionalColour"),
                        colour);
        Near({direction[0], direction[1], direction[2]}, {0.5f, -0.7f, -0.5f});
        Near({colour[0], colour[1], colour[2]}, {1.1f, 1.1f, 1.1f});
    }
}

TEST_F(EffectParameters, AViewWithoutProjectorRecordsKeepsThePreviousTexToWorld) {
    SharedParameterEffect* shared = ShaderManager::Instance().SharedEffect();
    Mat44 projector = Mat44::Identity();
    // Moves the projector off the origin, so the kept value is not simply that of an identity
    // matrix.
    projector.m[3][1] = 5.0f;
    Renderer().AddViewRecord(&projector.m[0][0]);
    headless::ClearEffectLog();
    shared->SetViewParameters(Renderer());
    // Counts writes to a parameter, not its value. That tells apart a parameter left alone and one
    // written again with the same value.
    auto setsOf = [](const char* name) {
        int sets = 0;
        for (const EffectLogEntry& entry : EffectLog()) sets += entry.kind == EffectLogEntry::Set && entry.name == name;
        return sets;
    };
    EXPECT_EQ(setsOf("s_TexToWorld"), 1);
    float first[4];
    GetEffectVector(shared->Wrapper()->effect, GetParameterByName(shared->Wrapper()->effect, "s_TexToWorld"), first);

    Renderer().BeginViewFrame();  // empties the projector records
    headless::ClearEffectLog();
    shared->SetViewParameters(Renderer());
    EXPECT_EQ(setsOf("s_TexToWorld"), 0);
    float kept[4];
    GetEffectVector(shared->Wrapper()->effect, GetParameterByName(shared->Wrapper()->effect, "s_TexToWorld"), kept);
    // Compared byte by byte: the value was not touched, so no rounding difference is allowed.
    EXPECT_EQ(std::memcmp(first, kept, sizeof first), 0);

    ProjectorAccumulator accumulator;
    accumulator.Add(Mat44::Identity());
    Mat44 zero{};
    // A matrix of zeros has rows without length, which would give NaN if such a row were divided
    // by its length.
    accumulator.Add(zero);
    Mat44 average;
    accumulator.Average(&average);
    // A plain mean of 1 and 0 would be 0.5. Getting 1 shows that the axes are brought back to unit
    // length after adding up.
    EXPECT_EQ(average.m[0][0], 1.0f);
    EXPECT_EQ(average.m[1][1], 1.0f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_FALSE(std::isnan(average.m[r][c]));
}

// ---- Recovery ---------------------------------------------------------------------------------

TEST_F(Shaders, ALossTellsEffectsBeforeTheResetAndTheNextFrameDrawsAsBefore) {
    MaterialRecord material = MakeClassified(8);
    m_models.AddModel(0x0401, &material, {0x01, 0, 0, 0, 0, 0x20});
    auto frame = [&] {
        // Makes a new record each time, because routing changes the flags and a used record would
        // cast no shadow in the second frame.
        Route(m_records.Model(kRecordModel, 1, 0x0401, 0x21, ViewId()));
        headless::ClearEffectLog();
        Frame();
        return Draws();
    };
    const auto before = frame();
    ASSERT_FALSE(before.empty());

    headless::LoseDisplayDevice(0);
    // The two frames after this should show nothing but the loss, the reset and what follows from
    // them.
    headless::ClearEffectLog();
    headless::ClearDisplayTrace();
    m_device->DrawFrame();  // notices the loss
    m_device->DrawFrame();  // resets
    ASSERT_FALSE(m_device->IsLost());
    int lost = 0, reset = 0;
    bool order = true;
    for (const EffectLogEntry& entry : EffectLog()) {
        lost += entry.kind == EffectLogEntry::Lost;
        reset += entry.kind == EffectLogEntry::Reset;
        // A single Lost after the first Reset breaks the order. Each effect must release its
        // device objects before any effect is brought back.
        if (entry.kind == EffectLogEntry::Lost && reset > 0) order = false;
    }
    // The 46 numbered effects and the shared effect zero, each told exactly once if the order and
    // both counts hold.
    EXPECT_EQ(lost, 47);
    EXPECT_EQ(reset, 47);
    EXPECT_TRUE(order);
    // Direct3D 9 refuses a reset while resources in the default pool are still held, so one effect
    // that kept such a resource would make it fail and be tried again.
    EXPECT_EQ(Count(DisplayCall::Reset), 1) << "the reset was accepted: every effect had let go";
    EXPECT_GT(Count(DisplayCall::SetRenderState), 0) << "the cache sent its defaults";

    const auto after = frame();
    // Stops here on a mismatch, because the loop below indexes both lists with the same i.
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].effect, before[i].effect) << i;
        EXPECT_EQ(std::vector<std::uint32_t>(after[i].args, after[i].args + 7),
                  std::vector<std::uint32_t>(before[i].args, before[i].args + 7));
        ASSERT_EQ(after[i].seen.size(), before[i].seen.size()) << i;
        for (std::size_t k = 0; k < after[i].seen.size(); ++k) {
            EXPECT_EQ(after[i].seen[k].name, before[i].seen[k].name);
            EXPECT_EQ(after[i].seen[k].values, before[i].seen[k].values) << after[i].seen[k].name;
            // Only the presence of a texture is compared: after the reset the same texture may
            // live at another address.
            EXPECT_EQ(after[i].seen[k].texture != nullptr, before[i].seen[k].texture != nullptr);
        }
    }
}

}  // namespace
}  // namespace display_test
