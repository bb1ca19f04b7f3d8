// Scene submission: which instances reach the view's lists (flags, never-culled, culling
// context, the shadow's reach), the level-of-detail override, and the record each path builds.
#include <gtest/gtest.h>

#include <vector>

#include "DisplayFixture.h"
#include "render/CullVolumes.h"
#include "render/DrawList.h"
#include "render/RenderSettings.h"
#include "render/RenderView.h"
#include "render/SceneRenderer.h"
#include "render/ShaderManager.h"
#include "render/kit/DrawRecordKit.h"
#include "render/kit/MaterialBuilder.h"

namespace display_test {
namespace {

using render_kit::KitModels;
using render_kit::MakeClassified;

// Accepts boxes whose every corner has x below a limit; hides nothing else.
class SlabCulling : public CullingContext {
public:
    // With the default 10, an instance at x 0 is in view and one at x 100 is out. Tests pick their
    // positions against this number.
    float limit = 10.0f;
    bool FrustumTest(const Vec4 corners[8]) const override {
        // One corner below the limit is enough to accept the box, so one reaching from 8 to 12
        // passes. It is refused when all eight corners are at 10 or beyond.
        for (int i = 0; i < 8; ++i)
            if (corners[i].x < limit) return true;
        return false;
    }
    bool OccluderHidden(const Vec4[8]) const override { return false; }
    bool AreaHidden(const Vec4[8], std::uint32_t) const override { return false; }
};

// Gives each test a fresh view and one registered model, 0x0401. Tests make their own
// SceneRenderer on the view, submit instances and read list 0 and list 1 back to see what was
// queued.
class Scene : public DisplayFixture {
protected:
    void SetUp() override {
        DisplayFixture::SetUp();
        m_device = RunningDevice();
        m_device->CreateView(&m_view, nullptr);
        m_material = MakeClassified(8);
        // The numbers are one flag mask per model list: the five low bits pick list 0, and 0x20,
        // the shadow bit, picks list 5.
        m_models.AddModel(0x0401, &m_material, {0x1F, 0, 0, 0, 0, 0x20}, 1, 1);
    }
    void TearDown() override {
        // The variable is set through a free function and outlives the fixture, so a value left by
        // the level-of-detail test would replace the flags in later tests.
        SetDebugVariableValue(static_cast<std::int32_t>(DebugVar::ChooseLod), 0);
        if (m_view) m_device->ReleaseView(&m_view);
        DisplayFixture::TearDown();
    }
    // Moves the instance along x alone, because that is the axis SlabCulling looks at. The default
    // handle is the model added in SetUp; another handle tests a different model or a missing one.
    static InstanceParams Instance(std::uint32_t flags, float x = 0.0f, std::uint16_t handle = 0x0401) {
        InstanceParams instance{};
        instance.Init();
        instance.worldMatrix = Mat44::Translation(x, 0.0f, 0.0f);
        instance.modelHandle = handle;
        instance.flags = flags;
        instance.alpha = 1.0f;
        return instance;
    }
    // Entries in list 0 this frame, and what the last queued record was.
    std::uint32_t Opaque() { return m_view->GetViewRenderer().List(0)->EntriesRequested(); }
    // Answers null for an empty list, so callers assert on it before reading fields. Flattening
    // does not empty the list; NewFrame does that.
    const DrawRecord* LastRecord() {
        std::uint32_t count = 0;
        const FlatEntry* flat = m_view->GetViewRenderer().List(0)->Flatten(&count);
        return count ? flat[count - 1].owner : nullptr;
    }
    // Lets one test count from zero again without a new view. Lists 0 to 2 are all emptied, so
    // shadow entries in list 1 do not carry over either.
    void NewFrame() {
        for (int i = 0; i < 3; ++i) m_view->GetViewRenderer().List(i)->BeginFrame();
    }

    DisplayDevice* m_device = nullptr;
    RenderView* m_view = nullptr;
    KitModels m_models;
    MaterialRecord m_material{};
    SlabCulling m_culling;
};

TEST_F(Scene, FlagsNeverCulledAndTheCullingContextDecideWhatIsQueued) {
    SceneRenderer scene(*m_view, &m_culling);
    scene.SubmitInstance(Instance(0));
    // 0x100 alone matches neither of the model's masks, 0x1F and 0x20, so there is nothing to draw
    // even though culling is skipped.
    scene.SubmitInstance(Instance(0x100));
    EXPECT_EQ(Opaque(), 0u) << "flags 0 never queued";
    // The box spans 99 to 101, well past the limit of 10, so it can get in only through the 0x100
    // bit. The next submission is the same without that bit.
    scene.SubmitInstance(Instance(0x101, 100.0f));
    EXPECT_EQ(Opaque(), 1u) << "0x100 is not culled singly";
    scene.SubmitInstance(Instance(0x01, 100.0f));
    EXPECT_EQ(Opaque(), 1u) << "culled";
    scene.SubmitInstance(Instance(0x01, 0.0f, 0x0999));
    EXPECT_EQ(Opaque(), 1u) << "no model";

    NewFrame();
    // The batch path treats 0x100 differently from the single path: the first instance is left
    // out. The second is in view, and the third fails the slab test at x 100 but has the caster
    // bit 0x20, which makes the count 2.
    const InstanceParams batch[3] = {Instance(0x101), Instance(0x01), Instance(0x21, 100.0f)};
    EXPECT_EQ(scene.SubmitInstanceBatch(batch, 3), 2u) << "0x100 skipped; the hidden caster keeps its shadow";
    // The one entry is the shadow of the third instance; the second has no 0x20 bit and the first
    // was skipped.
    EXPECT_EQ(m_view->GetViewRenderer().List(1)->EntriesRequested(), 1u);

    // Without a context the two paths part ways: a single instance is accepted wherever it is,
    // while a batch queues nothing.
    SceneRenderer blind(*m_view, nullptr);
    NewFrame();
    blind.SubmitInstance(Instance(0x01, 1000.0f));
    EXPECT_EQ(Opaque(), 1u) << "no culling context: accepted singly";
    EXPECT_EQ(blind.SubmitInstanceBatch(batch, 3), 0u) << "and none batched";
    EXPECT_TRUE(blind.IsInstanceVisible(Instance(1, 1000.0f)));
    // A missing model makes the instance invisible even with no culling context, although x 0
    // would otherwise do.
    EXPECT_FALSE(blind.IsInstanceVisible(Instance(1, 0.0f, 0x0999)));
}

TEST_F(Scene, ABoxTheShadowReachBringsIntoViewIsKeptWhole) {
    SceneRenderer scene(*m_view, &m_culling);
    m_view->SetLightLock(0);
    // A unit vector along -x, so the shadow's reach moves the tested box towards the slab's
    // accepted side.
    const Vec4 shadow(-1.0f, 0.0f, 0.0f, 0.0f);
    m_view->SetDirectionalLight({shadow, Vec4(1, 1, 1, 1)}, &shadow);
    // The box spans x +-1 around the instance; 25 units back along -x reach below 10.
    scene.SubmitInstance(Instance(0x01, 30.0f));
    EXPECT_EQ(Opaque(), 1u);
    const DrawRecord* record = LastRecord();
    ASSERT_NE(record, nullptr);
    // Masked to the five level bits so that the routed bit does not matter. The instance is not
    // cut down to its shadow, as the batch's hidden caster is.
    EXPECT_EQ(record->flags & 0x1F, 0x01) << "queued whole";
    NewFrame();
    // At x 40 the box spans 39 to 41, and 25 units back it still lies at 14 to 16, beyond the
    // limit. At x 30 the same step gave 4 to 6.
    scene.SubmitInstance(Instance(0x01, 40.0f));
    EXPECT_EQ(Opaque(), 0u);
}

TEST_F(Scene, ChooseLodReplacesTheFlagsOfAcceptedInstances) {
    SceneRenderer scene(*m_view, &m_culling);
    // For whole models the values add up levels: 2, 2+4, 2+4+8, 2+4+8+16, then level 1 alone. For
    // parts each value names a single level, since a part record takes one list.
    const std::uint32_t whole[] = {2, 6, 14, 30, 1};
    const std::uint32_t parts[] = {2, 4, 8, 1};
    // The loop runs past both tables on purpose: value 5 is beyond the parts table and 6 beyond
    // both, and there the flags come back unchanged as 0x123.
    for (int value = 1; value <= 6; ++value) {
        SetDebugVariableValue(static_cast<std::int32_t>(DebugVar::ChooseLod), value);
        EXPECT_EQ(SceneRenderer::ChooseLodWhole(0x123), value <= 5 ? whole[value - 1] : 0x123u) << value;
        EXPECT_EQ(SceneRenderer::ChooseLodPart(0x123), value <= 4 ? parts[value - 1] : 0x123u) << value;
    }
    SetDebugVariableValue(static_cast<std::int32_t>(DebugVar::ChooseLod), 3);
    // 0x121 is level 1 with the shadow bit 0x20 and the no-cull bit 0x100. Value 3 replaces the
    // whole word with 14, so neither bit survives.
    scene.SubmitInstance(Instance(0x121));
    const DrawRecord* record = LastRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->flags & ~kRecordRouted, 14) << "shadow and no-cull bits dropped";
}

TEST_F(Scene, RecordKindsFollowTheModelsEffectAndContainer) {
    SceneRenderer scene(*m_view, &m_culling);
    m_models.AddModel(0x0802, &m_material, {0x01}, 18, 1);
    m_models.AddModel(0x7C03, &m_material, {0x01}, 23, 1);
    m_models.AddModel(0x0C04, &m_material, {0x01}, 1, 2);  // type 2: no kind-1 record
    scene.SubmitInstance(Instance(0x01, 0.0f, 0x0802));
    const DrawRecord* sector = LastRecord();
    ASSERT_NE(sector, nullptr);
    EXPECT_EQ(sector->kind, kRecordSector);
    // The kind tag tells which struct the record really is, so the cast holds only for
    // kRecordSector.
    const auto* lighting = static_cast<const SectorDrawRecord*>(sector);
    EXPECT_EQ(lighting->lighting.m[3][0], 1.0f);
    EXPECT_EQ(lighting->lighting.m[0][0], 0.0f);

    NewFrame();
    scene.SubmitInstance(Instance(0x01, 0.0f, 0x7C03));
    const DrawRecord* lit = LastRecord();
    ASSERT_NE(lit, nullptr);
    EXPECT_EQ(lit->kind, kRecordLitModel);
    EXPECT_EQ(lit->effectId, 8u) << "23 maps to 8";

    NewFrame();
    scene.SubmitInstance(Instance(0x01, 0.0f, 0x0C04));
    EXPECT_EQ(Opaque(), 0u);

    // Skinned: the record keeps at most its own bones.
    NewFrame();
    std::vector<Mat44> bones(40, Mat44::Identity());
    // The instance holds a bare pointer to the matrices, so the vector has to live through the
    // submit call.
    SkinnedInstance skinned{Instance(0x01), 40, bones.data(), 1, {}};
    scene.SubmitSkinnedInstanceAlt(skinned);
    const auto* alt = static_cast<const SkinnedDrawRecord*>(LastRecord());
    ASSERT_NE(alt, nullptr);
    EXPECT_EQ(alt->kind, kRecordLitSkinned);
    EXPECT_EQ(alt->effectId, 39u);
    EXPECT_EQ(alt->boneCount, SkinnedDrawRecord::kMaxBones);

    // Parts: list by the part table, -1 in the third word; an array's matrix replaces its own.
    NewFrame();
    const Mat44 moved = Mat44::Translation(100.0f, 0.0f, 0.0f);
    // The last field picks a matrix from the array. With -1 the first part keeps its own at x 0;
    // with 0 the second takes the moved one at x 100 and fails the slab test.
    const PartInstance partRecords[2] = {{Instance(0x02), {7, 8}, 0, -1}, {Instance(0x02), {7, 8}, 1, 0}};
    scene.SubmitPartArray({partRecords, 2, &moved, 1, {}});
    EXPECT_EQ(Opaque(), 1u) << "the second moved out of view";
    const auto* part = static_cast<const ModelDrawRecord*>(LastRecord());
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->kind, kRecordPart);
    EXPECT_EQ(part->words[2], 0xFFFFFFFFu);
    NewFrame();
    // A null matrix array is fine here because the single record passed has -1 and asks for none.
    scene.SubmitPartArrayNoRange({partRecords, 1, nullptr, 0, {}});
    const DrawRecord* noRange = LastRecord();
    ASSERT_NE(noRange, nullptr);
    EXPECT_EQ(noRange->kind, kRecordLitPart);
    EXPECT_EQ(noRange->effectId, 33u);
}

TEST_F(Scene, BatchesOverSixtyFourRunInGroups) {
    SceneRenderer scene(*m_view, &m_culling);
    // 150 makes groups of 64, 64 and 22, so the returned count has to add up over the groups and
    // the short last one must not be lost.
    std::vector<InstanceParams> many(150, Instance(0x01));
    EXPECT_EQ(scene.SubmitInstanceBatch(many.data(), 150), 150u);
    EXPECT_EQ(Opaque(), 150u);
}

TEST_F(Scene, GeometryPrimitivesFollowTheDrawingType) {
    struct Case {
        std::uint32_t type, n;
        bool particles;
        std::uint32_t primitive, count;
    };
    // Strips give n-1 lines or n-2 triangles, lists n/2 lines or n/3 triangles. With particles, 8
    // vertices of type 4 give 4 triangles instead. A strip of one vertex must give 0, where an
    // unsigned 1-2 would wrap to a huge count.
    const Case cases[] = {{1, 5, false, platform::PrimLineStrip, 4},     {3, 9, false, platform::PrimTriangleList, 3},
                          {4, 9, false, platform::PrimTriangleList, 3},  {4, 8, true, platform::PrimTriangleList, 4},
                          {5, 8, false, platform::PrimLineList, 4},      {2, 6, false, platform::PrimTriangleStrip, 4},
                          {2, 1, false, platform::PrimTriangleStrip, 0}};
    for (const Case& c : cases) {
        std::uint32_t primitive = 0, count = 0;
        SceneRenderer::GeometryPrimitive(c.type, c.n, c.particles, &primitive, &count);
        EXPECT_EQ(primitive, c.primitive) << c.type;
        EXPECT_EQ(count, c.count) << c.type << " " << c.n;
    }
    SceneRenderer scene(*m_view, &m_culling);
    scene.SubmitGeometry(0x0405, 10, {0, 3, 0, 0}, Mat44::Identity());
    EXPECT_EQ(Opaque(), 0u) << "no vertices: nothing";
    scene.SubmitGeometry(0x0405, 10, {6, 3, 6, 0}, Mat44::Identity());
    EXPECT_EQ(Opaque(), 1u);
}

TEST(MaterialFrames, AnimatedSetsStepWithTheClockAndAZeroFrameSetDrawsFrameZero) {
    MaterialSet set{1, 2.0f, 4, nullptr, nullptr};
    EXPECT_EQ(MaterialFrame(set, 0, 0.0f), 0u);
    // The clock is scaled by 2: 1.6 gives 3.2, frame 3, and 2.1 gives 4.2, which wraps past the
    // four frames to 0.
    EXPECT_EQ(MaterialFrame(set, 0, 1.6f), 3u);
    EXPECT_EQ(MaterialFrame(set, 0, 2.1f), 0u);
    // Without the animation flag the clock no longer matters and the variant chooses the frame, as
    // long as it is below the frame count.
    set.flags = 0;
    EXPECT_EQ(MaterialFrame(set, 2, 9.0f), 2u) << "the record's variant";
    EXPECT_EQ(MaterialFrame(set, 7, 9.0f), 0u) << "past the frames";
    // With no frames, a remainder by the frame count would divide by zero, so frame 0 is answered
    // before that, even for an animated set.
    set.frameCount = 0;
    set.flags = 1;
    EXPECT_EQ(MaterialFrame(set, 3, 9.0f), 0u);
}

// A renderer made from the view alone culls with the view's CullVolumes: an instance 20 units
// ahead is drawn until a wall is put between it and the camera (identity camera, looking down -z).
TEST_F(Scene, TheViewsCullVolumesHideAnInstanceBehindAnOccluder) {
    SceneRenderer scene(*m_view);
    InstanceParams ahead = Instance(0x01);
    ahead.worldMatrix = Mat44::Translation(0.0f, 0.0f, -20.0f);
    scene.SubmitInstance(ahead);
    EXPECT_EQ(Opaque(), 1u) << "no culling context on the view: accepted";

    CullVolumes volumes;
    m_view->SetupView(&volumes);
    volumes.EnableViewVolume();
    // The renderer was made before the volumes were attached, so it must ask the view for its
    // context each time instead of keeping the one it started with.
    EXPECT_EQ(scene.Culling(), &volumes);
    NewFrame();
    scene.SubmitInstance(ahead);
    EXPECT_EQ(Opaque(), 1u) << "in view, nothing in front";
    InstanceParams behind = ahead;
    behind.worldMatrix = Mat44::Translation(0.0f, 0.0f, 20.0f);
    EXPECT_EQ(scene.CullInstance(m_models.FindModelLists(0x0401), behind), -1) << "behind the camera";

    // The wall reaches 15 units to each side at distance 10, which covers 30 to each side at
    // distance 20, so the small box at z -20 is fully behind it.
    ASSERT_TRUE(volumes.AddOccluder(Vec4(-15, -15, -10, 1), Vec4(15, -15, -10, 1), Vec4(15, 15, -10, 1),
                                    Vec4(-15, 15, -10, 1)));
    NewFrame();
    scene.SubmitInstance(ahead);
    EXPECT_EQ(Opaque(), 0u) << "hidden behind the wall";
    EXPECT_FALSE(scene.IsInstanceVisible(ahead));
    InstanceParams before = ahead;
    before.worldMatrix = Mat44::Translation(0.0f, 0.0f, -5.0f);
    EXPECT_TRUE(scene.IsInstanceVisible(before)) << "in front of the wall";

    OcclusionTestEnabled = 0;
    // CullInstance answers 0 for an instance to draw and -1 for a culled one.
    EXPECT_EQ(scene.CullInstance(m_models.FindModelLists(0x0401), ahead), 0) << "occlusion testing off";
    // The switch is a global, so it is turned on again for the tests that follow.
    OcclusionTestEnabled = 1;

    // The volumes are a local of this test while the view lives until TearDown, so the view must
    // let go of the pointer first.
    m_view->SetupView(nullptr);
    NewFrame();
    scene.SubmitInstance(ahead);
    EXPECT_EQ(Opaque(), 1u) << "context detached";
}

}  // namespace
}  // namespace display_test
