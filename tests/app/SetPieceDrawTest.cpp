// What the set pieces draw and throw as the game's start-up answers them: strip and cable meshes
// from a render buffer of the level's buffer manager, the trail as the mission effects' single
// effect, a thrown prop as a debris piece from its world model, course texts in the HUD's view.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/GameBootstrap.h"
#include "app/kit/BootstrappedHud.h"
#include "app/SetPieceWiring.h"
#include "core/Factory.h"
#include "core/TaskList.h"
#include "frontend/HudFixture.h"
#include "frontend/kit/HudKit.h"
#include "kit/FontWriter.h"
#include "physics/PhysBody.h"
#include "physics/kit/PhysKit.h"
#include "render/DisplayFixture.h"
#include "render/kit/HeadlessDisplay.h"
#include "render/FontBank.h"
#include "render/FontManager.h"
#include "render/DrawList.h"
#include "render/DrawRecord.h"
#include "render/RenderBuffer.h"
#include "render/RenderView.h"
#include "script/BoatLiftNode.h"
#include "script/CutOutNode.h"
#include "script/SetPiecePorts.h"
#include "session/MissionChunkHandler.h"
#include "session/MissionEffects.h"
#include "session/kit/SessionStandIns.h"
#include "world/DamageFakes.h"
#include "world/DebrisManager.h"

namespace {

// Each render-buffer draw with its matrix and the vertices the shared descriptor held.
class SetPieceDrawSink : public RenderBufferDrawSink {
public:
    struct Drawn {
        uint16_t handle;
        uint32_t value;
        Mat44 matrix;
        std::vector<StreamElement> vertices;
    };
    SetPieceDrawSink() { Install(this); }
    ~SetPieceDrawSink() override { Install(nullptr); }
    void QueueRenderBufferDraw(RenderView&, const RenderBufferDraw& draw) override {
        const StreamElement* shared = RenderBuffer::GetDescriptor();
        draws.push_back({draw.modelHandle, draw.value, draw.matrix, {shared, shared + draw.value}});
    }
    std::vector<Drawn> draws;
};

class SetPieceDrawTest : public display_test::DisplayFixture {
protected:
    void SetUp() override {
        DisplayFixture::SetUp();
        ASSERT_NE(RunningDevice(), nullptr);
        bootstrap.Start();
    }
    void TearDown() override {
        bootstrap.Stop();
        DisplayFixture::TearDown();
    }
    GameBootstrap bootstrap;
};

// Each mesh keeps its own item of the buffer of its kind, refilled at every draw: the strip (18
// vertices, a list) once, the cable (a strip) twice at two places; counts outside the buffer's
// capacity, kinds past the drawing types and views that are missing draw nothing; a new buffer
// manager gives a new buffer.
TEST(SetPieceMeshes, MeshesDrawFromTheirOwnBufferItems) {
    render_kit::HeadlessDisplay display;
    DisplayDevice* device = display.Start();
    ASSERT_NE(device, nullptr);
    GameBootstrap bootstrap;
    bootstrap.Start();
    SetPiecePorts& ports = SetPieces();
    auto* tasks = CreateService<TaskList>(ServiceId::TaskList);
    RenderView* view = nullptr;
    device->CreateView(&view, nullptr);
    ASSERT_NE(view, nullptr);
    constexpr uint32_t kList = CutOutNode::kStripKind, kStrip = BoatLiftNode::kCableKind;
    Vec4 strip[18], cable[kSetPieceMeshVertices + 1];
    for (int i = 0; i < 18; ++i) strip[i] = Vec4(float(i), 0.5f, -1.0f, 0.0f);
    for (int i = 0; i <= kSetPieceMeshVertices; ++i) cable[i] = Vec4(0.015f, -float(i), 0.0f, 1.0f);
    Mat44 left = Mat44::Identity(), right = Mat44::Identity();
    left.SetRow(3, Vec4(-1.6f, 0.65f, 2.0f, 1.0f));
    right.SetRow(3, Vec4(2.15f, 0.65f, 2.0f, 1.0f));
    SetPieceDrawSink sink;
    ports.DrawMesh(view, kList, strip, 18, Mat44::Identity());  // no buffer manager
    EXPECT_TRUE(sink.draws.empty());

    CreateService<RenderBufferManager>(ServiceId::RenderBufferManager);
    ports.DrawMesh(view, kList, strip, 18, Mat44::Identity());
    ports.DrawMesh(view, kStrip, cable, kSetPieceMeshVertices, left);
    ports.DrawMesh(view, kStrip, cable, kSetPieceMeshVertices, right);
    const struct {
        uint32_t kind;
        int32_t count;
    } rejected[] = {{kStrip, 0}, {kStrip, -3}, {kStrip, kSetPieceMeshVertices + 1}, {GameSetPieces::kMeshKinds, 18}};
    for (const auto& r : rejected) ports.DrawMesh(view, r.kind, cable, r.count, left);
    ports.DrawMesh(nullptr, kList, strip, 18, left);
    ports.DrawMesh(view, kList, nullptr, 18, left);
    ASSERT_EQ(sink.draws.size(), 3u);
    EXPECT_EQ(sink.draws[0].value, 18u);
    EXPECT_EQ(sink.draws[1].value, uint32_t(kSetPieceMeshVertices));
    EXPECT_NE(sink.draws[0].handle >> 10, sink.draws[1].handle >> 10) << "each kind has its own buffer";
    EXPECT_EQ(sink.draws[1].handle, sink.draws[2].handle);
    EXPECT_FLOAT_EQ(sink.draws[1].matrix.TranslationRow().x, -1.6f);
    EXPECT_FLOAT_EQ(sink.draws[2].matrix.TranslationRow().x, 2.15f);
    const float* v = sink.draws[0].vertices[17].words;
    const float want[12] = {17.0f, 0.5f, -1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.3f, 0.1f, 0.1f, 1.0f};
    for (int n = 0; n < 12; ++n) EXPECT_FLOAT_EQ(v[n], want[n]) << n;
    EXPECT_FLOAT_EQ(sink.draws[2].vertices[23].words[1], -23.0f);

    // More meshes of a kind than items: the oldest item goes to the newcomer.
    std::vector<Vec4> more(size_t(GameSetPieces::kMeshItems) * 3);
    std::vector<uint16_t> handles;
    for (int32_t i = 0; i < GameSetPieces::kMeshItems; ++i) {
        ports.DrawMesh(view, kStrip, more.data() + i * 3, 3, Mat44::Identity());
        handles.push_back(sink.draws.back().handle);
    }
    // Items 1-7, then the cable's.
    for (size_t i = 0; i + 1 < handles.size(); ++i) EXPECT_NE(handles[i], sink.draws[1].handle) << i;
    EXPECT_EQ(handles.back(), sink.draws[1].handle);

    // The level's buffer manager goes and comes back.
    ServiceTable::Destroy(ServiceId::RenderBufferManager);
    for (int i = 0; i < 100 && !tasks->IsEmpty(); ++i) tasks->Run();
    sink.draws.clear();
    ports.DrawMesh(view, kList, strip, 18, Mat44::Identity());
    EXPECT_TRUE(sink.draws.empty());
    CreateService<RenderBufferManager>(ServiceId::RenderBufferManager);
    ports.DrawMesh(view, kList, strip, 18, Mat44::Identity());
    ASSERT_EQ(sink.draws.size(), 1u);
    EXPECT_EQ(sink.draws[0].value, 18u);
    ServiceTable::Destroy(ServiceId::RenderBufferManager);
    device->ReleaseView(&view);
    // The buffers' packages unload through deferred tasks.
    for (int i = 0; i < 100 && !tasks->IsEmpty(); ++i) tasks->Run();
    ServiceTable::Destroy(ServiceId::TaskList);
    bootstrap.Stop();
    display.Stop();
}

// Through the scene, each mesh queues its kind's primitive: the cut-out's strip of 18 vertices a
// list of 6 triangles, the boat lift's cable a strip of its vertex count less two.
TEST(SetPieceMeshes, EachMeshQueuesThePrimitiveOfItsKind) {
    render_kit::HeadlessDisplay display;
    DisplayDevice* device = display.Start();
    ASSERT_NE(device, nullptr);
    GameBootstrap bootstrap;
    bootstrap.Start();
    auto* tasks = CreateService<TaskList>(ServiceId::TaskList);
    CreateService<RenderBufferManager>(ServiceId::RenderBufferManager);
    RenderView* view = nullptr;
    device->CreateView(&view, nullptr);
    ASSERT_NE(view, nullptr);
    std::vector<Vec4> strip(CutOutNode::kStripVertices), cable(BoatLiftNode::kCableVertices);
    for (size_t i = 0; i < strip.size(); ++i) strip[i] = Vec4(float(i), 0.5f, -1.0f, 0.0f);
    for (size_t i = 0; i < cable.size(); ++i) cable[i] = Vec4(0.015f, -float(i), 0.0f, 1.0f);
    SetPieces().DrawMesh(view, CutOutNode::kStripKind, strip.data(), int32_t(strip.size()), Mat44::Identity());
    SetPieces().DrawMesh(view, BoatLiftNode::kCableKind, cable.data(), int32_t(cable.size()), Mat44::Identity());
    std::uint32_t queued = 0;
    const FlatEntry* flat = view->GetViewRenderer().List(0)->Flatten(&queued);
    ASSERT_EQ(queued, 2u);
    const struct {
        std::uint32_t vertices, primitive, count;
    } expected[] = {{18, platform::PrimTriangleList, 6},
                    {uint32_t(BoatLiftNode::kCableVertices), platform::PrimTriangleStrip,
                     uint32_t(BoatLiftNode::kCableVertices) - 2}};
    for (const auto& e : expected) {
        const PartGeometry* found = nullptr;
        for (std::uint32_t i = 0; i < queued; ++i) {
            const auto* geometry = static_cast<const PartGeometry*>(flat[i].part->data);
            if (geometry->vertexCount == e.vertices) found = geometry;
        }
        ASSERT_NE(found, nullptr) << e.vertices;
        EXPECT_EQ(found->primitiveType, e.primitive) << e.vertices;
        EXPECT_EQ(found->primitiveCount, e.count) << e.vertices;
    }
    ServiceTable::Destroy(ServiceId::RenderBufferManager);
    device->ReleaseView(&view);
    for (int i = 0; i < 100 && !tasks->IsEmpty(); ++i) tasks->Run();
    ServiceTable::Destroy(ServiceId::TaskList);
    bootstrap.Stop();
    display.Stop();
}

// The trail is the mission effects' single effect: made on first use (once), placed, started
// with the emission and stopped; without the mission effects nothing happens.
TEST_F(SetPieceDrawTest, TrailIsTheMissionEffectsSingleEffect) {
    SetPiecePorts& ports = SetPieces();
    ports.MoveTrail(Vec4(1, 2, 3, 0));  // no mission effects
    ports.StartTrail(Vec4(6000.0f, 0.0f, 0.0f, 0.0f));
    ports.StopTrail();
    SessionStandIns kit;
    auto* effects = CreateService<MissionEffects>(ServiceId::MissionEffects);
    effects->Init();
    ports.StopTrail();  // before any trail: nothing made
    EXPECT_TRUE(kit.effects->made.empty());
    ports.MoveTrail(Vec4(-2827.6f, 1.0f, 1141.4f, 0.0f));
    ports.StartTrail(Vec4(-3750.0f, 0.0f, 3345.0f, 0.0f));
    ports.MoveTrail(Vec4(-2827.5f, 1.1f, 1141.4f, 0.0f));
    ASSERT_EQ(kit.effects->made.size(), 1u);
    KitParticleEffect* single = kit.effects->made[0];
    EXPECT_EQ(kit.log.lines.back(), "single#0.place (-2827.5 1.1 1141.4)");
    EXPECT_FLOAT_EQ(single->emission[0].x, -3750.0f / 6000.0f);
    EXPECT_FLOAT_EQ(single->emission[1].z, 3345.0f / 50000.0f);
    EXPECT_TRUE(single->emitting[0] && single->emitting[1]);
    EXPECT_TRUE(effects->Single().running);
    ports.StopTrail();
    EXPECT_FALSE(single->emitting[0] || single->emitting[1]);
    EXPECT_FALSE(effects->Single().running);
    ServiceTable::Destroy(ServiceId::MissionEffects);
    if (auto* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList))
        for (int i = 0; i < 100 && !tasks->IsEmpty(); ++i) tasks->Run();
}

// A thrown prop is its world model's first piece, placed by the frame (the piece's frame first),
// thrown at the velocity, colliding with everything; without the model, its shape or the debris
// manager nothing is thrown.
TEST(SetPieceDebris, ThrownPropBecomesADebrisPiece) {
    GameBootstrap bootstrap;
    bootstrap.Start();
    KitWorld physics;
    SetPiecePorts& ports = SetPieces();
    citykit::PartDamageDesc type = citykit::OnePieceType(0x0C05);
    type.pieces[0].offset[1] = 2.0f;
    citykit::PartDamageDesc shapeless = citykit::OnePieceType(0x0C06);
    shapeless.pieces[0].shape = -1;
    DamagePackage package({type, shapeless});
    ServiceTable::Set(ServiceId::WorldChunkHandler82, &package.provider);
    const Mat44 frame = SetPieceYawFrame(-0.841148f, Vec4(-2827.6245f, 3.1524365f, 1141.4094f, 1.0f));
    const Vec4 velocity(-1.7f, 0.0f, 1.2f, 0.0f);
    EXPECT_FALSE(ports.ThrowDebris(0x0C05, frame, velocity));  // no debris manager

    auto* debris = CreateService<DebrisManager>(ServiceId::DebrisManager);
    debris->Init();
    EXPECT_FALSE(ports.ThrowDebris(0x0C07, frame, velocity));  // no such model
    EXPECT_FALSE(ports.ThrowDebris(0x0C06, frame, velocity));  // no shape
    EXPECT_EQ(debris->Loose(0).body, nullptr);
    ASSERT_TRUE(ports.ThrowDebris(0x0C05, frame, velocity));
    const LoosePiece& piece = debris->Loose(0);
    ASSERT_NE(piece.body, nullptr);
    EXPECT_EQ(piece.modelHandle, 0x0C05);
    const Vec4 at = PhysBody::GetMatrix(piece.body)->TranslationRow();
    EXPECT_NEAR(at.x, -2827.6245f, 1e-3f);
    EXPECT_NEAR(at.y, 3.1524365f + 2.0f, 1e-4f);
    EXPECT_NEAR(at.z, 1141.4094f, 1e-3f);
    Vec4 moving;
    PhysBody::GetLinearVelocity(piece.body, &moving);
    EXPECT_FLOAT_EQ(moving.x, -1.7f);
    EXPECT_FLOAT_EQ(moving.z, 1.2f);
    EXPECT_EQ(PhysBody::GetCollisionGroup(piece.body), DebrisManager::kCollideAllGroup);

    ServiceTable::Destroy(ServiceId::DebrisManager);
    ServiceTable::Clear(ServiceId::WorldChunkHandler82);
    bootstrap.Stop();
}

// A mission text that names its slot.
class SetPieceDrawMission : public MissionChunkHandler {
public:
    int32_t GetTextHandle() const override { return slot; }
    int32_t slot = -1;
};

// Course texts go into the HUD's view with the value formatted in, at their place; nothing
// without the HUD's view, the font manager or the text.
class SetPieceDrawTextTest : public appkit::BootstrappedHud {
protected:
    void SetUp() override {
        appkit::BootstrappedHud::SetUp();
        folder.Write("gates.txt", Utf16File(TextEntries({{u"00006", u"A"}, {u"00009", u"AA %d"}})));
        mission = new SetPieceDrawMission();
        mission->slot = ServiceTable::Get<TextManager>(ServiceId::TextManager)->Load("GATES.TXT");
        Drain();
        ServiceTable::Set(ServiceId::MissionChunkHandler, mission);
    }
    void TearDown() override {
        ServiceTable::Clear(ServiceId::MissionChunkHandler);
        delete mission;
        appkit::BootstrappedHud::TearDown();
    }
    SetPieceDrawMission* mission = nullptr;
};

TEST_F(SetPieceDrawTextTest, CourseTextsPrintInTheHudsView) {
    SetPiecePorts& ports = SetPieces();
    ASSERT_NE(hud->View(), nullptr);
    ASSERT_GE(mission->slot, 0);
    ASSERT_EQ(ServiceTable::Get<TextManager>(ServiceId::TextManager)->GetText(GetMissionTextHandle(), 9)[0], u'A');
    ServiceTable::Destroy(ServiceId::FontManager);  // the loading state's, without the font file
    const int32_t before = RenderView::SpriteCursor();
    ports.DrawText(nullptr, 9, 12, 1.0f, 0.8f);  // no font manager
    EXPECT_EQ(RenderView::SpriteCursor(), before);
    auto* fonts = CreateService<FontManager>(ServiceId::FontManager);
    ASSERT_TRUE(fonts->Init("FONT.BNK"));
    ports.DrawText(nullptr, 9, 12, 1.0f, 0.8f);
    EXPECT_EQ(RenderView::SpriteCursor(), before + 2 * 6 + 2 * 6) << "\"AA 12\": four glyph sprites";
    EXPECT_EQ(fonts->Bank(0)->PositionX(), 320);  // centred at the top
    EXPECT_EQ(fonts->Bank(0)->PositionY(), 48);
    ports.DrawText(nullptr, 6, 0, 0.5f, 0.4f);
    EXPECT_EQ(RenderView::SpriteCursor(), before + 5 * 6);
    EXPECT_EQ(fonts->Bank(0)->PositionY(), 96);
    for (int32_t missing : {7, 10, -1}) ports.DrawText(nullptr, missing, 0, 1.0f, 0.8f);
    EXPECT_EQ(RenderView::SpriteCursor(), before + 5 * 6);
    ServiceTable::Clear(ServiceId::HudManager);  // no HUD view
    ports.DrawText(nullptr, 9, 12, 1.0f, 0.8f);
    EXPECT_EQ(RenderView::SpriteCursor(), before + 5 * 6);
    ServiceTable::Set(ServiceId::HudManager, hud);
}

}  // namespace
