/*
 * Checks which camera a mission camera entity makes from its stored matrix and its two optional
 * actors. A usable attach actor gives a marker camera, otherwise a look-at actor gives a target
 * camera, and with neither a fixed camera shows the stored matrix. The fixture initialises one
 * entity through Spawn, asks it for cameras through Make, and keeps them until the test ends. The
 * tests change the placed entities behind the actors to switch interfaces on and off between
 * spawns.
 */
#include <gtest/gtest.h>

#include <vector>

#include "cameras/MountCameras.h"
#include "cameras/PlacedCameras.h"
#include "cameras/TargetCameras.h"
#include "cameras/kit/CameraSubjectKit.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "session/MissionCameraEntity.h"
#include "session/kit/EntityKit.h"

namespace {

using entitykit::Actor;
using entitykit::EntityStream;
using entitykit::PlacedEntity;
using entitykit::Words;

// The stored camera: X, Y, Z axes, position, then the word not used.
std::vector<uint8_t> CameraData() {
    // Twelve floats and one more word, 52 bytes in all. Each row has three floats, so the fourth
    // column is not in the stream.
    return Words().Fs({0, 0, -1, 0, 1, 0, 1, 0, 0, 10, 2, 30}).U(0xDEADBEEF).bytes;
}

// The matrix expected from CameraData, with the missing fourth column filled in: 0 for the three
// axes and 1 for the position.
Mat44 StoredMatrix() {
    Mat44 m;
    m.SetRow(0, Vec4(0, 0, -1, 0));
    m.SetRow(1, Vec4(0, 1, 0, 0));
    m.SetRow(2, Vec4(1, 0, 0, 0));
    m.SetRow(3, Vec4(10, 2, 30, 1));
    return m;
}

// Compares without tolerance, so a matrix that was normalised or rebuilt with rounding on the way
// would fail.
bool Same(const Mat44& a, const Mat44& b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (a.m[r][c] != b.m[r][c]) return false;
    return true;
}

class CameraEntityTest : public testing::Test {
protected:
    CameraEntityTest() {
        // The two entities stand at different places, and neither is at the stored eye (10, 2,
        // 30), so an eye taken from an actor would show up.
        attach.matrix.SetRow(3, Vec4(100, 0, 0, 1));
        look.matrix.SetRow(3, Vec4(0, 0, 50, 1));
    }
    // The entity as the camera actor spawns it, with the actors given (null: none).
    MissionCameraEntity* Spawn(MissionEntityTemplate* lookAt, MissionEntityTemplate* attachTo) {
        EntityStream stream(CameraData());
        // The three floats differ from each other so that a swap shows: the target camera gives
        // them back as zoom 2, blur 0.25 and time scale 0.5.
        EXPECT_TRUE(entity.InitCamera(nullptr, stream.cursor, lookAt, attachTo, 2.0f, 0.25f, 0.5f));
        return &entity;
    }
    CameraInterface* Make() {
        // The query starts from the MissionEntity base, as it would for a caller that does not
        // know the concrete type.
        auto* source = QueryInterface<CameraSource>(static_cast<MissionEntity*>(&entity));
        EXPECT_NE(source, nullptr);
        CameraInterface* camera = source ? source->CreateCamera() : nullptr;
        // A null result is recorded too, which is why the destructor tests each pointer.
        made.push_back(camera);
        return camera;
    }
    // This body runs before the members are destroyed, so the placed entities the cameras point to
    // still exist when the cameras are given back.
    ~CameraEntityTest() override {
        for (CameraInterface* camera : made)
            if (camera) DestroyPooled(camera);
    }

    // Spawn initialises this same entity again on each call; cameras made earlier stay alive in
    // the list below.
    MissionCameraEntity entity;
    PlacedEntity attach, look;
    // The actors hold pointers to the placed entities, so a flag changed on an entity counts from
    // the next Spawn and Make on.
    Actor attachActor{&attach}, lookActor{&look};
    // Not reset within a test, so every expected count is a total since the fixture was built.
    CreationCounts counts;
    std::vector<CameraInterface*> made;
};

TEST_F(CameraEntityTest, ReadsTheStoredMatrixAndRefusesAShortStream) {
    MissionCameraEntity fresh;
    EntityStream stream(CameraData());
    ASSERT_TRUE(fresh.LoadFromStream(nullptr, stream.cursor));
    EXPECT_TRUE(Same(fresh.matrix, StoredMatrix()));
    EXPECT_EQ(stream.cursor.Left(), 0u) << "the word after the position is read past";
    EXPECT_EQ(fresh.lookAt, nullptr);
    // Loading from the stream alone sets no lens values, so zoom and speed are 1 here, unlike
    // after InitCamera.
    EXPECT_FLOAT_EQ(fresh.zoom, 1.0f);
    EXPECT_FLOAT_EQ(fresh.speed, 1.0f);

    std::vector<uint8_t> shortData = CameraData();
    // Dropping 8 bytes removes the unused word and also the last position float, leaving 44 bytes,
    // so the matrix itself is incomplete.
    shortData.resize(shortData.size() - 8);
    EntityStream cut(shortData);
    EXPECT_FALSE(fresh.LoadFromStream(nullptr, cut.cursor));

    // The entity offers its camera source under kind 15; the neighbouring kinds tried next must
    // give null.
    EXPECT_EQ(QueryInterface<CameraSource>(static_cast<MissionEntity*>(&fresh)), fresh.GetInterface(15));
    for (int32_t kind : {6, 7, 10, 11, 14, 16}) EXPECT_EQ(fresh.GetInterface(kind), nullptr) << kind;
}

TEST_F(CameraEntityTest, WithoutActorsAFixedCameraShowsTheStoredMatrixExactly) {
    Spawn(nullptr, nullptr);
    auto* camera = static_cast<FixedCamera*>(Make());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(counts[ObjectId::FixedCamera], 1);
    EXPECT_TRUE(Same(camera->currentMatrix, StoredMatrix()));
    EXPECT_FLOAT_EQ(camera->fovDivisor, 2.0f);
    // The fixed camera takes only the 2.0 from the entity: blur stays 0 and time stays 1, although
    // 0.25 and 0.5 were given.
    EXPECT_FLOAT_EQ(camera->blurFactor, 0.0f);
    EXPECT_FLOAT_EQ(camera->timeFactor, 1.0f);
    CameraInterface* second = Make();
    EXPECT_NE(second, camera) << "every call makes its own camera";
    EXPECT_EQ(counts[ObjectId::FixedCamera], 2);
}

TEST_F(CameraEntityTest, AnAttachActorGivesAMarkerCameraLookingOrRigid) {
    Spawn(&lookActor, &attachActor);
    auto* looking = static_cast<MarkerCamera*>(Make());
    ASSERT_NE(looking, nullptr);
    EXPECT_EQ(counts[ObjectId::MarkerCamera], 1);
    EXPECT_EQ(counts[ObjectId::TargetCamera], 0) << "never a target camera with an attach actor";
    EXPECT_EQ(looking->host, static_cast<AiPositionedObject*>(&attach));
    // Base subobjects can lie at different addresses, so the cast names the path through
    // PositionedObject to compare the same pointer the camera holds.
    EXPECT_EQ(looking->lookTarget, static_cast<AiObjectInterface*>(static_cast<PositionedObject*>(&look)));
    // With a look target only the eye is compared; the rigid camera below must keep the whole
    // matrix.
    const Vec4 eye = looking->localMatrix.Row(3);
    EXPECT_EQ((std::vector<float>{eye.x, eye.y, eye.z, eye.w}), (std::vector<float>{10, 2, 30, 1}));

    Spawn(nullptr, &attachActor);
    auto* rigid = static_cast<MarkerCamera*>(Make());
    ASSERT_NE(rigid, nullptr);
    EXPECT_EQ(rigid->lookTarget, nullptr);
    EXPECT_TRUE(Same(rigid->localMatrix, StoredMatrix()));

    look.position = false;  // a look-at actor without kind 6 is none
    Spawn(&lookActor, &attachActor);
    auto* rigidAgain = static_cast<MarkerCamera*>(Make());
    ASSERT_NE(rigidAgain, nullptr);
    EXPECT_EQ(rigidAgain->lookTarget, nullptr);
    EXPECT_EQ(counts[ObjectId::MarkerCamera], 3);
}

TEST_F(CameraEntityTest, ALookAtActorGivesATargetCameraWithTheFollowedObjectsHolder) {
    KitCameraModels models;
    KitCameraVehicle car(models.Add(7, KitCarPoints()), nullptr, Vec4(0, 0, 50, 1));
    KitCharacter walker(Vec4(0, 0, 50, 1));
    struct Case {
        const char* name;
        bool characterKind, vehicleKind, withReal;
        int expected;  // 0 none, 1 the character's holder, 2 the camera's vehicle holder
    };
    // The flags say which interface the followed entity offers, and withReal whether a live object
    // stands behind it.
    const Case cases[] = {
        {"character with a real character", true, false, true, 1},
        {"character without one", true, false, false, 0},
        {"character kind wins over vehicle kind", true, true, true, 1},
        {"vehicle with a live vehicle", false, true, true, 2},
        {"vehicle without one", false, true, false, 0},
        {"neither kind", false, false, true, 0},
    };
    for (const Case& c : cases) {
        look.characterKind = c.characterKind;
        look.vehicleKind = c.vehicleKind;
        // Both pointers are set or cleared together, so the kind flags alone decide: in the third
        // row both objects are there and the character is used, in the last both are there and
        // neither is.
        look.realCharacter = c.withReal ? &walker : nullptr;
        look.liveVehicle = c.withReal ? &car : nullptr;
        Spawn(&lookActor, nullptr);
        auto* camera = static_cast<TargetCamera*>(Make());
        // A camera is made in every row; where nothing can be followed only its mode holder is
        // null.
        ASSERT_NE(camera, nullptr) << c.name;
        EXPECT_EQ(camera->lookTarget, static_cast<AiObjectInterface*>(static_cast<PositionedObject*>(&look))) << c.name;
        EXPECT_FLOAT_EQ(camera->zoom, 2.0f);
        EXPECT_FLOAT_EQ(camera->blur, 0.25f);
        EXPECT_FLOAT_EQ(camera->timeScale, 0.5f);
        EXPECT_FLOAT_EQ(camera->heightOffset, 0.0f);
        EXPECT_EQ(camera->mode, 1);
        const Vec4 eye = camera->currentMatrix.Row(3);
        EXPECT_EQ((std::vector<float>{eye.x, eye.y, eye.z}), (std::vector<float>{10, 2, 30})) << c.name;
        ViewModeHolder* expected = c.expected == 1   ? walker.GetViewModes()
                                   : c.expected == 2 ? static_cast<ViewModeHolder*>(&camera->vehicleModes)
                                                     : nullptr;
        EXPECT_EQ(camera->modeHolder, expected) << c.name;
        if (c.expected == 2) {
            // The camera's own holder is of use only when it has been pointed at the followed car.
            EXPECT_EQ(camera->vehicleModes.state, static_cast<VehicleState*>(&car));
        }
    }

    // An attach actor without kind 10 is none: the look-at actor decides.
    attach.positioned = false;
    Spawn(&lookActor, &attachActor);
    ASSERT_NE(Make(), nullptr);
    EXPECT_EQ(counts[ObjectId::MarkerCamera], 0);
    // Six cases and this last camera make seven.
    EXPECT_EQ(counts[ObjectId::TargetCamera], 7);
}

}  // namespace
