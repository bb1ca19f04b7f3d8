/*
 * Draws a kit vehicle into a recording view and checks what was queued: detail flags, part
 * records, headlight spots, and the beams and glows caught by a separate effects recorder. The
 * fixture tests share one small car; they set its fields and the camera, call Draw, and read the
 * view, which Draw replaces so that its contents belong to a single frame. The effects recorder
 * and the vehicle keep their state between draws, so the order of steps inside a test matters. The
 * later tests build their own cars, to hash the exact bits of close-up records and to check the
 * wheel look and the displaced bumper.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "core/GameClock.h"
#include "core/Factory.h"
#include "kit/BitHash.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/RenderBufferMarks.h"
#include "vehicles/VehicleRenderer.h"
#include "vehicles/kit/ContactKit.h"
#include "vehicles/kit/ManagerKit.h"
#include "vehicles/kit/RenderKit.h"
#include "vehicles/kit/VehicleKit.h"

namespace {

// The kit car with two headlights (types 50 and 51 at x = -0.7 and 0.7) and a siren light.
class RenderTest : public ::testing::Test {
public:
    // Nodes and their vector indices go into the builder before Build, because the model is made
    // from them. The body wrapper, the vectors and the dynamics follow, and SetupCommon comes last
    // of these since it takes pointers to both.
    void SetUp() override {
        KitModelBuilder b = KitCar::Builder();
        left = b.AddNode(8, 50, 0, KitCar::kShell);
        right = b.AddNode(8, 51, 0, KitCar::kShell);
        // Index 0 and index 1 are the slots that SetVector fills below, which is how the left lamp
        // ends up at x = -0.7 and the right one at 0.7.
        b.nodes[left].record.vectorIndex = 0;
        b.nodes[right].record.vectorIndex = 1;
        model = b.Build();
        model->Node(KitCar::kShell)->modelHandle = 0x401;
        wrapped = std::make_unique<KitBodyWithVectors>(*model);
        wrapped->SetVector(0, Vec4(-0.7f, 0.5f, 2.0f, 1));
        wrapped->SetVector(1, Vec4(0.7f, 0.5f, 2.0f, 1));
        dynamics = std::make_unique<KitDynamics>(nullptr, Vec4(0, 0, 0, 1));
        vehicle.SetupCommon(dynamics.get(), wrapped.get());
        vehicle.UpdateSteerState();
        vehicle.UpdateSteerState();
        vehicle.sizeRadius = 2.0f;  // R = 2.5
        view.LookFrom(Vec4(0, 0, -100, 1));
    }
    void HeadlightsOn() {
        // lightTypeNodes holds indices into lights, not the lights themselves, so entries 1 and 3
        // have to be looked up after SetupCommon has run.
        for (int e : {vehicle.lightTypeNodes[1], vehicle.lightTypeNodes[3]}) vehicle.lights[e].on = 1;
    }
    // Camera d units behind the vehicle, looking at it.
    void At(float d) { view.LookFrom(Vec4(0, 0, -d, 1)); }
    // Carries over just the camera, the field of view and the visibility answer, and drops the
    // recorded calls. The effects recorder is not touched, so a test that draws again has to clear
    // its lists before expecting them empty.
    void Draw() {
        KitRecordingView fresh;
        fresh.camera = view.camera;
        fresh.fov = view.fov;
        fresh.visible = view.visible;
        view = fresh;
        vehicle.RenderTo(&view);
    }

    int left = 0, right = 0;
    std::unique_ptr<KitModel> model;
    std::unique_ptr<KitBodyWithVectors> wrapped;
    std::unique_ptr<KitDynamics> dynamics;
    // Declared after the model, body and dynamics and so destroyed before them; the raw pointers
    // given to SetupCommon stay valid for the vehicle's whole life. Keep this order when adding
    // members.
    CoreVehicle vehicle;
    KitRecordingView view;
    KitLightEffects effects;
};

TEST_F(RenderTest, StateFiveQueuesNothing) {
    // Night with the headlights on gives the vehicle plenty to queue, so an empty view can be put
    // down to state 5. The second draw, in state 0, proves that the same setup does produce
    // output.
    vehicle.timeOfDay = 3;
    HeadlightsOn();
    At(10.0f);
    vehicle.state = 5;
    Draw();
    EXPECT_TRUE(view.Empty());
    EXPECT_TRUE(effects.beams.empty());
    EXPECT_EQ(vehicle.GetDrawnDetail(), 0);
    vehicle.state = 0;
    Draw();
    EXPECT_FALSE(view.Empty());
}

// Walks the camera outwards past the level limits. For example d = 100 gives m = 0.025 and level
// 1, while d = 150 gives about 0.0167 and level 2.
TEST_F(RenderTest, DetailLevelByScreenSize) {
    // R = 2.5, f = 1: m = 2.5 / d.
    struct Case {
        const char* name;
        float distance;
        uint8_t bodyFlag;
        int32_t state;
        // The flag bit that GetDrawnDetail reports, not the level number: levels 0, 1, 2 and 3
        // give 2, 4, 8 and 1, and 0 means nothing was drawn.
        int32_t detail;
        // Tells whether the parts go out in arrays or the vehicle goes out as one single record.
        // States 1 and 3 replace the flag but not this choice: state 1 at 150 reports 2 and is
        // still a single record.
        bool closeUp;
    };
    const Case cases[] = {
        {"at the camera", 0.0f, 0, 0, 2, true},
        {"level 0", 60.0f, 0, 0, 2, true},
        {"level 1", 100.0f, 0, 0, 4, true},
        {"level 2", 150.0f, 0, 0, 8, false},
        {"level 3", 250.0f, 0, 0, 1, false},
        {"too small", 270.0f, 0, 0, 0, false},
        {"body flag: level 2 however far", 5000.0f, 1, 0, 8, false},
        {"state 6 caps at level 1", 250.0f, 0, 6, 4, true},
        {"state 1 uses flag 2", 150.0f, 0, 1, 2, false},
        {"state 3 uses flag 1", 60.0f, 0, 3, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both fields are written for each row, so the body flag or state of one row cannot leak
        // into the next.
        vehicle.bodyFlag = c.bodyFlag;
        vehicle.state = c.state;
        At(c.distance);
        Draw();
        EXPECT_EQ(vehicle.GetDrawnDetail(), c.detail);
        if (c.detail == 0) {
            EXPECT_TRUE(view.Empty());
            continue;
        }
        if (c.closeUp) {
            EXPECT_TRUE(view.singles.empty());
            ASSERT_FALSE(view.arrays.empty());
            // The mask keeps the four detail bits and 0x100 and ignores the other bits a part may
            // carry. At level 1 the result is 0x104.
            EXPECT_EQ(view.arrays[0].records[0].instance.flags & 0x10f, static_cast<uint32_t>(c.detail) | 0x100u);
        } else {
            ASSERT_EQ(view.singles.size(), 1u);
            // 0x401 is the handle SetUp gave the shell node, so a far vehicle is its shell alone.
            // The flags are compared without a mask here: no further bit may be set.
            EXPECT_EQ(view.singles[0].instance.modelHandle, 0x401);
            EXPECT_EQ(view.singles[0].instance.flags, static_cast<uint32_t>(c.detail) | 0x100u);
        }
    }
    // Pins the outer limit from both sides: 0.0095492966 is still level 3, and a value just below
    // it gives -1. With R = 2.5 that limit lies near d = 261.8, between the rows at 250 and 270.
    EXPECT_EQ(VehicleDetailLevel(0.0095492966f), 3);
    EXPECT_EQ(VehicleDetailLevel(0.0095492f), -1);
    EXPECT_EQ(VehicleDetailLevel(kVehicleMinScreenSize), 2);
}

TEST_F(RenderTest, CulledVehiclesAreNotDrawn) {
    At(60.0f);
    view.visible = false;
    Draw();
    EXPECT_EQ(vehicle.GetDrawnDetail(), 0);
    // One box test was made, so it was the view's answer that culled the vehicle and not the
    // earlier cone test.
    ASSERT_EQ(view.boxTests.size(), 1u);
    EXPECT_TRUE(view.All().empty());  // the kit car has no parts of types 37-39
    // Far off to the side: the cone test culls before the box test.
    view.visible = true;
    // The view would now answer visible, which leaves the cone test as the reason for the missing
    // draw. The empty box test list confirms that the view was not asked.
    view.LookFrom(Vec4(200, 0, -10, 1));
    Draw();
    EXPECT_EQ(vehicle.GetDrawnDetail(), 0);
    EXPECT_TRUE(view.boxTests.empty());
}

// Two forms of the same headlights are checked: with recycleFlag 0 each lamp gets its own spot,
// with 1 both share a single beam handed to the effects. By day neither appears.
TEST_F(RenderTest, NightHeadlightsSpotsOrBeam) {
    vehicle.timeOfDay = 3;
    HeadlightsOn();
    At(20.0f);
    vehicle.recycleFlag = 0;
    Draw();
    ASSERT_EQ(view.spots.size(), 2u);
    EXPECT_TRUE(effects.beams.empty());
    EXPECT_NEAR(view.spots[0].position.x, -0.7f, 1e-5f);
    EXPECT_NEAR(view.spots[1].position.x, 0.7f, 1e-5f);
    // The cone is pi / 6, or 30 degrees. The direction is the forward axis tipped down by 0.1309
    // radians, about 7.5 degrees, which gives y near -0.131 and z near 0.991.
    EXPECT_FLOAT_EQ(view.spots[0].cone, 0.5235988f);
    EXPECT_NEAR(view.spots[0].direction.z, std::cos(0.1309f), 1e-5f);
    EXPECT_NEAR(view.spots[0].direction.y, -std::sin(0.1309f), 1e-5f);
    ASSERT_EQ(effects.directionalFlares.size(), 2u);
    EXPECT_FLOAT_EQ(effects.directionalFlares[0].size, 1.5f);
    EXPECT_FLOAT_EQ(effects.directionalFlares[0].direction.z, 1.0f);  // the car's forward axis

    vehicle.recycleFlag = 1;
    // The beam needs a place between wheels 0 and 2, so both are flagged and given matrices at z =
    // 1.5. The lamps sit at z = 2.0, which lets the origin check below tell the two sources apart.
    dynamics->wheelFlags[0] = dynamics->wheelFlags[2] = 1;
    dynamics->wheelMatrices[0] = Mat44::Translation(-0.8f, 0.2f, 1.5f);
    dynamics->wheelMatrices[2] = Mat44::Translation(0.8f, 0.2f, 1.5f);
    // With one lamp broken the beam is still drawn, but its light count falls to 1.
    vehicle.lights[vehicle.lightTypeNodes[3]].broken = 1;
    effects.hasGround = true;
    effects.ground = -3.0f;
    Draw();
    EXPECT_TRUE(view.spots.empty());
    ASSERT_EQ(effects.beams.size(), 1u);
    const KitLightEffects::Beam& beam = effects.beams[0];
    EXPECT_NEAR(beam.origin.y, 0.3f, 1e-5f);
    EXPECT_NEAR(beam.origin.z, 1.5f, 1e-5f);
    EXPECT_FLOAT_EQ(beam.length, 20.0f);
    // 1.4 is the distance between the lamps at x = -0.7 and 0.7; the broken one does not narrow
    // it.
    EXPECT_NEAR(beam.width, 1.4f, 1e-5f);
    EXPECT_EQ(beam.lights, 1u);
    // The drop is measured from the beam's origin to the ground: 0.3 - (-3.0) = 3.3.
    EXPECT_NEAR(beam.drop, 3.3f, 1e-5f);
    // Day: no headlights at all.
    vehicle.timeOfDay = 1;
    // Draw does not reset the effects, so the beam from the night draw would otherwise still be in
    // the list and fail the check below.
    effects.beams.clear();
    Draw();
    EXPECT_TRUE(view.spots.empty());
    EXPECT_TRUE(effects.beams.empty());
}

TEST_F(RenderTest, TheSeventeenthInstanceFlushesSixteen) {
    // Declared outside the inner scope because the batch submits what it still holds when it is
    // destroyed, and the view must outlive it.
    KitRecordingView v;
    {
        PartInstanceBatch batch(&v, true);
        PartInstance p{};
        for (int i = 0; i < 17; ++i) {
            p.matrixIndex = i;
            batch.Add(p);
        }
        // Adding the seventeenth record pushes out the sixteen before it and leaves one waiting,
        // so the array count is 1 and the batch count is 1.
        ASSERT_EQ(v.arrays.size(), 1u);
        EXPECT_EQ(v.arrays[0].records.size(), 16u);
        EXPECT_TRUE(v.arrays[0].noRange);
        EXPECT_EQ(batch.Count(), 1u);
    }
    ASSERT_EQ(v.arrays.size(), 2u);
    // The waiting record was the one with index 16, so leaving the scope submitted the remainder
    // and the order was kept.
    EXPECT_EQ(v.arrays[1].records[0].matrixIndex, 16);
}

TEST_F(RenderTest, CloseUpSubmitsWheelsPartsAndLightsLitWhenTheManagerAnswers) {
    At(30.0f);
    HeadlightsOn();
    Draw();
    const std::vector<PartInstance> unlit = view.All();
    ASSERT_FALSE(view.arrays.empty());
    EXPECT_FALSE(view.arrays[0].noRange);
    // 6 part nodes, 1 wheel, 2 lights on.
    EXPECT_EQ(unlit.size(), 9u);
    size_t lights = 0;
    // Counts records in which 0x100, 0x40 and 0x2 are set together. The 0x2 is the level 0 detail
    // bit, since d = 30 gives m of about 0.083; moving the camera out would change the mask this
    // needs.
    for (const PartInstance& p : unlit) lights += (p.instance.flags & 0x142) == 0x142;
    EXPECT_EQ(lights, 2u);
    // A hidden door is not drawn.
    vehicle.EnsureParts();
    vehicle.parts[1].partFlags |= VehiclePart::kHidden;
    Draw();
    EXPECT_EQ(view.All().size(), 8u);

    KitManagerLog log;
    KitWorldPort port;
    port.interiorLit = true;
    port.interior.word = 0x55;
    VehicleManager manager;
    // The port is in place before LevelInit and the manager is attached last, so the next draw
    // meets a manager that can answer with the interior light.
    manager.SetWorldPort(&port);
    manager.LevelInit();
    vehicle.AttachServices(&manager, nullptr);
    Draw();
    ASSERT_FALSE(view.arrays.empty());
    // With an answer from the manager the array is marked noRange and carries the port's word 0x55
    // in its colours; without one, above, the mark was false.
    EXPECT_TRUE(view.arrays[0].noRange);
    EXPECT_EQ(view.arrays[0].colours.extra, 0x55u);
    // The vehicle belongs to the fixture and outlives the manager on this stack, so the pointer is
    // taken back before the manager goes away.
    vehicle.AttachServices(nullptr, nullptr);
}

TEST_F(RenderTest, ATrailIsResetWhenTheVehicleWasNotDrawnCloseUp) {
    vehicle.timeOfDay = 3;
    At(30.0f);
    Draw();
    Draw();
    // Each close night frame adds one entry, so two draws in a row give 2.
    EXPECT_EQ(vehicle.trailHistory.count, 2);
    At(150.0f);
    Draw();  // drawn far: the history stays
    EXPECT_EQ(vehicle.trailHistory.count, 2);
    At(30.0f);
    Draw();  // last frame was not close up: restarted, then one entry
    EXPECT_EQ(vehicle.trailHistory.count, 1);
}

}  // namespace

namespace {

TEST(RenderBufferMarks, NoManagerOrAnOversizedRowGivesNoSet) {
    RenderBufferMarkSource source;
    EXPECT_EQ(source.CreateBufferSet(SurfaceMarks::kBufferKind, 4, 40, 48), nullptr);
    // A refused creation hands back null, so releasing null has to be accepted. The check is
    // simply that the call returns.
    source.ReleaseBufferSet(nullptr);
}

// The glow's size follows the vehicle's size and not the wheel positions: 0.625 of the width and
// half the length on either side of the centre. The intensity is checked for its range alone, 0 to
// 1.
TEST_F(RenderTest, NightGlowsUnderCloseVehiclesAndSirens) {
    vehicle.timeOfDay = 3;
    At(30.0f);
    dynamics->wheelFlags[0] = dynamics->wheelFlags[1] = dynamics->wheelFlags[2] = dynamics->wheelFlags[3] = 1;
    dynamics->wheelMatrices[0] = Mat44::Translation(-0.8f, -0.5f, 1.5f);
    dynamics->wheelMatrices[1] = Mat44::Translation(0.8f, -0.5f, 1.5f);
    dynamics->wheelMatrices[2] = Mat44::Translation(-0.8f, -0.5f, -1.5f);
    dynamics->wheelMatrices[3] = Mat44::Translation(0.8f, -0.5f, -1.5f);
    Draw();
    {
        ASSERT_EQ(effects.coronas.size(), 1u);
        const KitLightEffects::Corona& c = effects.coronas[0];
        EXPECT_NEAR(c.halfWidth, 0.625f * vehicle.size.x, 1e-5f);
        EXPECT_NEAR(c.halfLength, 0.5f * vehicle.size.z, 1e-5f);
        EXPECT_GE(c.intensity, 0.0f);
        EXPECT_LE(c.intensity, 1.0f);
    }
    // Far away (level 2) there is no glow.
    effects.coronas.clear();
    At(150.0f);
    Draw();
    EXPECT_TRUE(effects.coronas.empty());
}

}  // namespace

namespace {

TEST_F(RenderTest, TheWheelPassRunsWithTheDrawnMatrixUnlessNothingIsQueued) {
    // The translation sits in row 3 of the matrix, so z = 3 must come back as m[3][2] if the wheel
    // pass was given the pose that is drawn.
    dynamics->pose = Mat44::Translation(1, 2, 3);
    Draw();
    EXPECT_EQ(dynamics->wheelPasses, 1);
    EXPECT_FLOAT_EQ(dynamics->lastWheelPass.m[3][2], 3.0f);
    vehicle.state = 5;  // still runs before the state check
    Draw();
    EXPECT_EQ(dynamics->wheelPasses, 2);
}

// A driven attachment is drawn between its last two ticks by the clock's fraction; one that
// became driven this tick is drawn where it is; a locked one follows its parent.
TEST_F(RenderTest, DrivenAttachmentsBlendByTheFrameFraction) {
    GameClock clock;
    clock.SetInterpolation(0.25f);
    // The table holds a pointer to a clock on this stack, which is why the entry is cleared at the
    // end of the test.
    ServiceTable::Set(ServiceId::GameClock, &clock);
    // Distinct handles let the loop below pick the bonnet and its child out of the submitted
    // records.
    model->Node(KitCar::kBonnet)->modelHandle = 0x404;
    model->Node(KitCar::kType60)->modelHandle = 0x460;
    VehicleAttachment& bonnet = vehicle.attachments[KitCar::kBonnetA];
    // matrixB is the earlier tick and matrixA the later one. At fraction 0.25 the blend of y = 0
    // and y = 4 gives 1; without a driven previous tick the later 4 is used as it is, and at rest
    // the parent's 0 applies.
    bonnet.matrixB = Mat44::Translation(0, 0, 0);
    bonnet.matrixA = Mat44::Translation(0, 4, 0);
    bonnet.atRest = bonnet.previousAtRest = 0;
    bonnet.driven = bonnet.previousDriven = 1;
    vehicle.matricesBuilt = 0;
    struct Case {
        uint8_t previousDriven;
        uint8_t atRest;
        float bonnetY;
    };
    for (const Case& c : {Case{1, 0, 1.0f}, Case{0, 0, 4.0f}, Case{1, 1, 0.0f}}) {
        bonnet.previousDriven = c.previousDriven;
        bonnet.atRest = c.atRest;
        At(10.0f);
        Draw();
        // An impossible height to start from: a part that was not submitted fails the check, where
        // a start at 0 would pass the at-rest case unnoticed.
        float bonnetY = -99.0f, childY = -99.0f;
        for (const PartInstance& p : view.All()) {
            if (p.instance.modelHandle == 0x404) bonnetY = p.instance.worldMatrix.m[3][1];
            if (p.instance.modelHandle == 0x460) childY = p.instance.worldMatrix.m[3][1];
        }
        // The kit's rest places carry no translation of their own in the part matrices.
        EXPECT_NEAR(bonnetY, c.bonnetY, 1e-5f) << int(c.previousDriven) << int(c.atRest);
        EXPECT_NEAR(childY, c.bonnetY, 1e-5f) << "the child rides on its parent";
    }
    ServiceTable::Clear(ServiceId::GameClock);
}

// Every record a close vehicle submits, folded into one hash of the exact bits: turned and
// translated poses (one with negative zeros, which a product with the identity does not keep),
// day and night, bumper displacement, a dimmed and a trailing light, deformation and glass, lit
// and unlit, a driven attachment between two ticks. The value was taken from the plain
// product-per-node draw; a faster draw must submit the same bits in the same arrays.
void FoldRecord(BitHash& hash, const PartInstance& p) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) hash.Float(p.instance.worldMatrix.m[r][c]);
    for (float v : {p.instance.scale.x, p.instance.scale.y, p.instance.scale.z, p.instance.scale.w, p.instance.alpha})
        hash.Float(v);
    // The handle fills the low 16 bits and the reserved field the high 16, so both are covered by
    // one word. Fields are folded one by one because hashing the raw struct would also take in
    // padding bytes.
    for (uint32_t v : {p.instance.textureVariant, uint32_t(p.instance.modelHandle) | uint32_t(p.instance.reserved) << 16,
                       p.instance.areaMask, p.instance.flags, p.words[0], p.words[1], p.extraFlag,
                       uint32_t(p.matrixIndex)})
        hash.Word(v);
}
void FoldView(BitHash& hash, const KitRecordingView& view) {
    for (const KitRecordingView::Spot& s : view.spots)
        for (float v : {s.position.x, s.position.y, s.position.z, s.direction.x, s.direction.y, s.direction.z, s.cone})
            hash.Float(v);
    // Counts go in ahead of the records, so moving a record from one array to another changes the
    // hash even when the records themselves are the same.
    hash.Word(uint32_t(view.singles.size()));
    for (const PartInstance& p : view.singles) FoldRecord(hash, p);
    for (const KitRecordingView::Array& a : view.arrays) {
        // The noRange mark shares a word with the size. A full batch of 16 with the mark folds as
        // 0x110, so the two do not overlap.
        hash.Word(uint32_t(a.records.size()) | (a.noRange ? 0x100u : 0u));
        for (const Vec4& row : a.colours.rows)
            for (float v : {row.x, row.y, row.z, row.w}) hash.Float(v);
        hash.Word(a.colours.extra);
        for (const PartInstance& p : a.records) FoldRecord(hash, p);
    }
}

TEST(RenderPartsTest, CloseUpRecordsKeepTheirBits) {
    KitModelBuilder b = KitCar::Builder().Handling(38, 0.5f).Handling(39, 0.25f);
    const int left = b.AddNode(8, 50, 0, KitCar::kShell);
    const int right = b.AddNode(8, 51, 0, KitCar::kShell);
    b.nodes[left].record.vectorIndex = 0;
    b.nodes[right].record.vectorIndex = 1;
    b.AddNode(1, 37, 0x1, KitCar::kShell, 0xffff, -1, 6);
    b.AddNode(1, 39, 0x1, KitCar::kShell, 0xffff, -1, 7);
    b.PartRest(6, KitPlace(0, 0.3f, 2.2f)).PartRest(7, KitPlace(0, 0.3f, -2.2f));
    const int nodeCount = int(b.nodes.size());
    std::unique_ptr<KitModel> model = b.Build();
    // Each node gets a handle of its own, 0x400 plus its index, so a record taken from the wrong
    // node changes the hash.
    for (int n = 0; n < nodeCount; ++n) model->Node(n)->modelHandle = uint16_t(0x400 + n);
    KitBodyWithVectors body(*model);
    body.SetVector(0, Vec4(-0.7f, 0.5f, 2.0f, 1));
    body.SetVector(1, Vec4(0.7f, 0.5f, 2.0f, 1));
    auto dynamics = std::make_unique<KitDynamics>(nullptr, Vec4(0, 0, 0, 1));
    for (int w = 0; w < 4; ++w) {
        dynamics->wheelFlags[w] = 1;
        // Odd wheels are at x = 0.8 and even ones at -0.8; wheels 0 and 1 are in front. Wheel 3,
        // for example, is at (0.8, -0.5, -1.5).
        dynamics->wheelMatrices[w] = Mat44::Translation(w % 2 ? 0.8f : -0.8f, -0.5f, w < 2 ? 1.5f : -1.5f);
    }
    CoreVehicle vehicle;
    vehicle.SetupCommon(dynamics.get(), &body);
    vehicle.UpdateSteerState();
    vehicle.UpdateSteerState();
    vehicle.sizeRadius = 2.0f;
    KitLightEffects effects;
    KitRecordingView view;
    GameClock clock;
    clock.SetInterpolation(0.375f);
    ServiceTable::Set(ServiceId::GameClock, &clock);
    for (int e : {vehicle.lightTypeNodes[1], vehicle.lightTypeNodes[3]}) vehicle.lights[e].on = 1;
    vehicle.lights[vehicle.lightTypeNodes[1]].intensity = 0.625f;
    vehicle.lights[vehicle.lightTypeNodes[3]].typeFlag = 1;
    vehicle.EnsureParts();
    // The two deform values differ, so swapping them would show in the hash.
    vehicle.parts[1].deformA = 0.25f;
    vehicle.parts[1].deformB = 0.75f;
    vehicle.parts[3].glassState = 2;
    vehicle.zoneDamage[0] = 0.3f;
    vehicle.zoneDamage[3] = 0.6f;
    vehicle.colour[0] = 0.2f;
    vehicle.colour[1] = 0.9f;
    VehicleAttachment& bonnet = vehicle.attachments[KitCar::kBonnetA];
    // Both quaternions have unit length, for example 0.01 + 0.99 = 1 here. The two ticks differ in
    // turn and in place, so the blend has to handle both.
    bonnet.matrixB = Mat44::FromQuatTranslation(Quat(0.1f, 0.0f, 0.0f, 0.99498744f), 0.0f, 0.7f, 1.6f);
    bonnet.matrixA = Mat44::FromQuatTranslation(Quat(0.3f, 0.0f, 0.0f, 0.9539392f), 0.0f, 0.75f, 1.55f);
    bonnet.atRest = bonnet.previousAtRest = 0;
    bonnet.driven = bonnet.previousDriven = 1;
    vehicle.matricesBuilt = 0;

    Mat44 signedZeros = Mat44::Identity();
    // In a matrix product -0.0 is added to +0.0 and becomes +0.0. The two compare equal, but their
    // bits differ, and the hash works on bits.
    signedZeros.SetRow(0, Vec4(1.0f, -0.0f, -0.0f, 0.0f));
    signedZeros.SetRow(1, Vec4(-0.0f, 1.0f, -0.0f, 0.0f));
    signedZeros.SetRow(2, Vec4(-0.0f, -0.0f, 1.0f, 0.0f));
    signedZeros.SetRow(3, Vec4(-2.0f, -0.5f, -0.0f, 1.0f));
    const Mat44 poses[] = {
        Mat44::FromQuatTranslation(Quat(0.0f, 0.34289782f, 0.0f, 0.93937271f), 3.0f, -1.0f, 5.0f),
        signedZeros,
        Mat44::FromQuatTranslation(Quat(0.18257418f, 0.36514837f, -0.54772256f, 0.73029674f), -1.5f, 0.25f, 2.0f),
    };
    KitWorldPort port;
    port.interiorLit = true;
    port.interior.word = 0x5a;
    VehicleManager manager;
    manager.SetWorldPort(&port);
    manager.LevelInit();
    BitHash hash;
    size_t records = 0;
    // Two lightings, three poses, day and night, and three frames each make 36 draws. The vehicle
    // keeps state from one frame to the next, so the order of these loops is part of the expected
    // value.
    for (int lit = 0; lit < 2; ++lit) {
        vehicle.AttachServices(lit ? &manager : nullptr, nullptr);
        for (const Mat44& pose : poses) {
            dynamics->pose = pose;
            for (int night = 0; night < 2; ++night) {
                vehicle.timeOfDay = night ? 3 : 1;
                for (int frame = 0; frame < 3; ++frame) {
                    vehicle.matricesBuilt = 0;
                    view = KitRecordingView();
                    // The camera moves with the pose and stays about 9.1 units away, which gives m
                    // of about 0.28 and keeps each frame at level 0.
                    view.LookFrom(Vec4(pose.m[3][0] + 1.0f, pose.m[3][1] + 0.5f, pose.m[3][2] - 9.0f, 1));
                    vehicle.RenderTo(&view);
                    FoldView(hash, view);
                    records += view.All().size();
                }
            }
        }
    }
    vehicle.AttachServices(nullptr, nullptr);
    ServiceTable::Clear(ServiceId::GameClock);
    // Guards the hash against matching on nearly empty frames: 36 draws must give more than 200
    // records between them.
    EXPECT_GT(records, 200u);
    EXPECT_EQ(hash.value, 3184269294201096797ull);
}

TEST(RenderPartsTest, WheelLooksAndTheBonnetDisplacement) {
    KitModelBuilder b = KitCar::Builder().Handling(38, 0.5f).Handling(161, 1.0f).Handling(162, 2.0f).Handling(163, 3.0f);
    const int bumper = b.AddNode(1, 37, 0x1, KitCar::kShell, 0xffff, -1, 6);
    b.PartRest(6, KitPlace(0, 0.3f, 2.2f));
    std::unique_ptr<KitModel> model = b.Build();
    model->Node(bumper)->modelHandle = 0x437;
    model->Node(KitCar::kWheel)->modelHandle = 0x427;
    KitDynamics dynamics(nullptr, Vec4(0, 0, 0, 1));
    CoreVehicle vehicle;
    vehicle.SetupCommon(&dynamics, model.get());
    vehicle.UpdateSteerState();
    vehicle.UpdateSteerState();
    vehicle.sizeRadius = 2.0f;
    vehicle.zoneDamage[0] = 0.4f;
    vehicle.zoneDamage[1] = 0.1f;
    // The spin times 0.18334648 has a size of 2.5, which lies between the 2 and the 3 set for
    // handling 162 and 163, so look 2 fits. The sign does not matter.
    dynamics.frontSpin = -2.5f / 0.18334648f;  // look 2
    dynamics.rearSpin = 0.5f;                   // look 0
    KitLightEffects effects;
    KitRecordingView view;
    view.LookFrom(Vec4(0, 0, -30, 1));
    vehicle.RenderTo(&view);
    std::vector<PartInstance> bumpers;
    uint32_t wheelLook = 99;
    for (const PartInstance& p : view.All()) {
        if (p.instance.modelHandle == 0x437) bumpers.push_back(p);
        if (p.instance.modelHandle == 0x427) wheelLook = p.instance.textureVariant;
    }
    // By day the damaged bumper is submitted twice, first in place and then displaced. The checks
    // below rely on that order.
    ASSERT_EQ(bumpers.size(), 2u);
    EXPECT_EQ(bumpers[0].instance.flags & 0x60u, 0x40u);
    EXPECT_EQ(bumpers[1].instance.flags, 0x20u);
    const Vec4 first = bumpers[0].instance.worldMatrix.Row(3);
    const Vec4 moved = bumpers[1].instance.worldMatrix.Row(3);
    const Vec4 axis = bumpers[0].instance.worldMatrix.Row(2);
    // The second copy is moved back along the bumper's own z axis by 0.4, the damage of zone 0;
    // the 0.1 of zone 1 is not added.
    EXPECT_NEAR(moved.z - first.z, -0.4f * axis.z, 1e-5f);
    EXPECT_EQ(wheelLook, 2u);
    // At night there is no displacement: one submission.
    vehicle.timeOfDay = 3;
    // RenderTo adds to what the view already holds, so a new one is needed for the count, and with
    // it the camera has to be set again.
    view = KitRecordingView();
    view.LookFrom(Vec4(0, 0, -30, 1));
    vehicle.RenderTo(&view);
    int count = 0;
    for (const PartInstance& p : view.All()) count += p.instance.modelHandle == 0x437;
    EXPECT_EQ(count, 1);
}

}  // namespace
