#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/ChunkFile.h"
#include "core/Factory.h"
#include "kit/ChunkWriter.h"
#include "kit/OccluderWriter.h"
#include "render/CullVolumes.h"
#include "render/OccluderManager.h"
#include "render/OccluderSet.h"
#include "render/RenderView.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The camera sits at the origin looking down -z (identity camera, fov 90 degrees, aspect 4/3).
Vec4 P(float x, float y, float z) { return Vec4(x, y, z, 1.0f); }

// A wall facing the camera at depth z, given as a loop.
void Wall(Vec4 out[4], float x0, float x1, float y0, float y1, float z) {
    out[0] = P(x0, y0, z);
    out[1] = P(x1, y0, z);
    out[2] = P(x1, y1, z);
    out[3] = P(x0, y1, z);
}

bool AddWall(CullVolumes& c, float x0, float x1, float y0, float y1, float z) {
    Vec4 q[4];
    Wall(q, x0, x1, y0, y1, z);
    return c.AddOccluder(q[0], q[1], q[2], q[3]);
}

// The eight corners of an axis-aligned box.
void Box(Vec4 out[8], float cx, float cy, float cz, float half) {
    for (int i = 0; i < 8; ++i)
        out[i] = P(cx + ((i & 1) ? half : -half), cy + ((i & 2) ? half : -half), cz + ((i & 4) ? half : -half));
}

class CullVolumesTest : public ::testing::Test {
protected:
    void SetUp() override {
        context.Setup(Mat44::Identity(), 1.5707964f, 4.0f / 3.0f);
        context.EnableViewVolume();
    }
    CullVolumes context;
};

TEST_F(CullVolumesTest, ViewVolumeIsRecordZeroAndClipsBoxesOutsideTheView) {
    EXPECT_EQ(context.VolumeCount(), 1);
    EXPECT_TRUE(context.ViewVolumePresent());
    EXPECT_GT(context.SizeThreshold(), 0.0f);
    const struct {
        float x, y, z;
        bool visible;
    } cases[] = {{0, 0, -20, true}, {0, 0, 20, false}, {200, 0, -20, false}, {0, 200, -20, false},
                 {18, 0, -20, true}};
    for (const auto& c : cases) {
        Vec4 box[8];
        Box(box, c.x, c.y, c.z, 2.0f);
        EXPECT_EQ(context.FrustumTest(box), c.visible) << c.x << " " << c.y << " " << c.z;
    }
    // Without a view volume the frustum test fails whatever the box.
    CullVolumes bare;
    Vec4 box[8];
    Box(box, 0, 0, -20, 2.0f);
    EXPECT_FALSE(bare.FrustumTest(box));
}

TEST_F(CullVolumesTest, QuadsOutsideTheViewOrTooSmallAreDropped) {
    EXPECT_FALSE(AddWall(context, -15, 15, -15, 15, 20)) << "behind the camera";
    EXPECT_FALSE(AddWall(context, 300, 330, -15, 15, -20)) << "off to the side";
    // About 23 degrees across: under 0.05 of the view's angular size.
    EXPECT_FALSE(AddWall(context, -10, 10, -10, 10, -50)) << "too small";
    EXPECT_EQ(context.VolumeCount(), 1);
    EXPECT_TRUE(AddWall(context, -15, 15, -15, 15, -20));
    EXPECT_EQ(context.VolumeCount(), 2);
}

TEST_F(CullVolumesTest, AWallHidesBoxesWhollyBehindIt) {
    ASSERT_TRUE(AddWall(context, -20, 20, -20, 20, -20));
    const CullVolume& wall = context.Volume(1);
    EXPECT_EQ(VolumeOutcode(wall, P(0, 0, -60)), 0u);
    EXPECT_EQ(VolumeOutcode(wall, P(0, 0, -10)), 16u) << "in front of the wall";
    Vec4 box[8];
    Box(box, 0, 0, -80, 3.0f);
    EXPECT_TRUE(context.OccluderHidden(box));
    Box(box, 0, 0, -18, 3.0f);
    EXPECT_FALSE(context.OccluderHidden(box)) << "straddles the wall";
    Box(box, 85, 0, -80, 3.0f);
    EXPECT_FALSE(context.OccluderHidden(box)) << "sticks out at the side";
}

TEST_F(CullVolumesTest, AQuadInsideAVolumeIsRefused) {
    ASSERT_TRUE(AddWall(context, -20, 20, -20, 20, -20));
    EXPECT_FALSE(AddWall(context, -10, 10, -10, 10, -30));
    EXPECT_EQ(context.VolumeCount(), 2);
}

TEST_F(CullVolumesTest, ALargerQuadSwallowsAnEarlierOneAndItsRecordIsReused) {
    ASSERT_TRUE(AddWall(context, -12, 12, -12, 12, -30));
    ASSERT_TRUE(AddWall(context, -15, 15, -15, 15, -20));
    EXPECT_EQ(context.VolumeCount(), 3);
    EXPECT_FALSE(context.Volume(1).enabled) << "the small wall is behind the large one";
    EXPECT_TRUE(context.Volume(2).enabled);
    EXPECT_EQ(context.FreeCount(), 1);
    // Partly outside the large wall's volume: kept, and it takes record 1 from the free list.
    ASSERT_TRUE(AddWall(context, 5, 30, -10, 10, -25));
    EXPECT_EQ(context.VolumeCount(), 3);
    EXPECT_TRUE(context.Volume(1).enabled);
    EXPECT_EQ(context.FreeCount(), 0);
    // The camera faces the wall's front: stored reversed, starting with the fourth corner.
    EXPECT_EQ(context.Volume(1).corners[0].x, 5.0f);
    EXPECT_EQ(context.Volume(1).corners[0].y, 10.0f);
}

TEST_F(CullVolumesTest, AQuadPartlyBehindAnOccluderGrowsAcrossIt) {
    ASSERT_TRUE(AddWall(context, -15, 15, -15, 15, -20));
    // Its right end (second and third corners) lies inside the first wall's volume: they move
    // along the bottom edge's direction to the first wall's right side plane (x = 22.5 at z = -30).
    ASSERT_TRUE(AddWall(context, -40, 0, -12, 12, -30));
    const CullVolume& grown = context.Volume(2);
    float largestX = -1000.0f;
    for (const Vec4& corner : grown.corners) largestX = std::max(largestX, corner.x);
    EXPECT_NEAR(largestX, 22.5f, 1e-3f);
    EXPECT_TRUE(context.Volume(1).enabled);
    Vec4 box[8];
    Box(box, -80, 0, -90, 1.0f);
    EXPECT_TRUE(context.OccluderHidden(box));
}

TEST_F(CullVolumesTest, TwentyVolumesRefuseQuadsDespiteTheFreeList) {
    // Centred squares seen at growing angles, deeper each time: none hides another.
    auto stacked = [&](int i) {
        const float z = -30.0f - 5.0f * i;
        const float h = (0.7f + 0.25f * i) * -z;
        return AddWall(context, -h, h, -h, h, z);
    };
    ASSERT_TRUE(AddWall(context, -10, 10, -10, 10, -25));  // record 1
    for (int i = 0; i < 17; ++i) ASSERT_TRUE(stacked(i)) << i;  // records 2-18
    ASSERT_TRUE(AddWall(context, -12, 12, -12, 12, -20));  // record 19, swallows record 1
    EXPECT_EQ(context.VolumeCount(), CullVolumes::kMaxVolumes);
    EXPECT_EQ(context.FreeCount(), 1);
    EXPECT_EQ(context.EnabledOccluders(), 18);
    EXPECT_FALSE(stacked(17)) << "twenty records taken, one of them free";
    EXPECT_EQ(context.FreeCount(), 1);
}

TEST_F(CullVolumesTest, AreaVolumesHideInstancesOfOtherAreas) {
    Vec4 box[8];
    Box(box, 0, 0, -60, 1.0f);
    EXPECT_FALSE(context.AreaHidden(box, 1)) << "all areas visible after setup";
    context.SetVisibleAreaMask(2);
    EXPECT_TRUE(context.AreaHidden(box, 1)) << "no portal into area 1";
    EXPECT_FALSE(context.AreaHidden(box, 2));
    Vec4 door[4];
    Wall(door, -5, 5, -5, 5, -20);
    ASSERT_TRUE(context.AddAreaPortal(door, 1));
    EXPECT_FALSE(context.AreaHidden(box, 1)) << "seen through the door";
    Box(box, 100, 0, -60, 1.0f);
    EXPECT_TRUE(context.AreaHidden(box, 1)) << "beside the door";
    EXPECT_TRUE(context.AreaHidden(box, 4)) << "no portal of that area";
    // The portal's plane is moved one unit towards the camera.
    EXPECT_EQ(VolumeOutcode(context.AreaVolume(0), P(0, 0, -19.5f)), 0u);
    for (int i = 1; i < CullVolumes::kMaxAreaVolumes; ++i) ASSERT_TRUE(context.AddAreaPortal(door, 8));
    EXPECT_FALSE(context.AddAreaPortal(door, 8)) << "a 31st area volume";
    EXPECT_EQ(context.AreaVolumeCount(), CullVolumes::kMaxAreaVolumes);
}

// ---- Occluder sets and the manager ----

struct LoadedChunk {
    ChunkFile file;
    Bytes image;
};

// An in-memory image with one chunk, kept in place.
void OpenChunk(LoadedChunk& c, const char* tag, const Bytes& payload, std::uint8_t version) {
    testkit::ChunkWriter w;
    w.Add(tag, payload, version);
    c.image = w.BuildImageV3();
    ASSERT_TRUE(c.file.OpenFromMemory(c.image.data(), static_cast<std::uint32_t>(c.image.size()), true));
}

TEST(OccluderSet, ReadsTheStoredLayoutOfARawChunk) {
    // Written from the layout table: centre (1, 2, 3, 1), one quad, corners A-D.
    Bytes raw(32 + 64, 0);
    const float centre[4] = {1, 2, 3, 1};
    std::memcpy(&raw[0], centre, 16);
    raw[16] = 1;
    const float corners[16] = {0, 0, -5, 1, 4, 0, -5, 1, 0, 4, -5, 1, 4, 4, -5, 1};  // A, B, C, D
    std::memcpy(&raw[32], corners, 64);
    LoadedChunk c;
    OpenChunk(c, "OCGD", raw, 3);
    OccluderSet set;
    EXPECT_EQ(set.Tag(), 0x4447434Fu);
    set.Load(c.file, 0);
    Vec4 centreOut;
    ASSERT_TRUE(set.GetCentre(&centreOut));
    EXPECT_EQ(centreOut.z, 3.0f);
    std::uint32_t count = 0;
    const std::uint8_t* quads = nullptr;
    set.GetQuads(&count, &quads);
    ASSERT_EQ(count, 1u);
    Vec4 loop[4];
    OccluderSet::ReadQuad(quads, 0, loop);
    // Handed on as A, B, D, C.
    EXPECT_EQ(loop[1].x, 4.0f);
    EXPECT_EQ(loop[1].y, 0.0f);
    EXPECT_EQ(loop[2].x, 4.0f);
    EXPECT_EQ(loop[2].y, 4.0f);
    EXPECT_EQ(loop[3].x, 0.0f);
    EXPECT_EQ(loop[3].y, 4.0f);
    set.Unload();
    set.GetQuads(&count, &quads);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(quads, nullptr);
    EXPECT_FALSE(set.GetCentre(&centreOut));
}

TEST(OccluderSet, IgnoresOtherTagsVersionsAndQuadsThatDoNotFit) {
    testkit::OccluderWriter w;
    w.SetCentre(5, 0, 5).AddWall(-1, 1, -1, 1, -10).AddWall(-2, 2, -2, 2, -12);
    const struct {
        const char* tag;
        std::uint8_t version;
        Bytes payload;
        std::uint32_t expectQuads;
        bool expectCentre;
    } cases[] = {
        {"OCGD", 3, w.Build(), 2, true},   {"OCGD", 2, w.Build(), 2, false}, {"OCGX", 3, w.Build(), 0, false},
        {"OCGD", 1, w.Build(), 0, false},  {"OCGD", 4, w.Build(), 0, false}, {"OCGD", 3, w.Build(3), 0, false},
        {"OCGD", 3, w.Build(0x04000001), 0, false}, {"OCGD", 3, Bytes(20, 0), 0, false},
    };
    for (const auto& t : cases) {
        LoadedChunk c;
        OpenChunk(c, t.tag, t.payload, t.version);
        OccluderSet set;
        set.Load(c.file, 0);
        std::uint32_t count = 99;
        set.GetQuads(&count, nullptr);
        EXPECT_EQ(count, t.expectQuads) << t.tag << " v" << int(t.version);
        EXPECT_EQ(set.GetCentre(nullptr), t.expectCentre) << t.tag << " v" << int(t.version);
    }
}

class OccluderManagerTest : public ::testing::Test {
protected:
    OccluderSet* LoadSet(const Bytes& payload, std::uint8_t version) {
        chunks.emplace_back(std::make_unique<LoadedChunk>());
        OpenChunk(*chunks.back(), "OCGD", payload, version);
        ChunkHandler* handler = manager.CreateHandler();
        if (!handler) return nullptr;
        handler->Load(chunks.back()->file, 0);
        return static_cast<OccluderSet*>(handler);
    }
    std::vector<std::unique_ptr<LoadedChunk>> chunks;
    OccluderManager manager;
    RenderView view;
};

TEST_F(OccluderManagerTest, AVersionTwoSetIsActiveWhateverTheView) {
    testkit::OccluderWriter w;
    w.SetCentre(5000, 0, 5000).AddWall(-20, 20, -20, 20, -20);
    LoadSet(w.Build(), 2);
    // The camera looks away from the wall: its quad is dropped, but the set stays active.
    view.SetCamera(Mat44::Translation(0, 0, -200));
    manager.Update(&view);
    EXPECT_EQ(view.GetCullVolumes(), &manager.Context());
    EXPECT_TRUE(manager.Slot(0).active);
    EXPECT_EQ(manager.Context().VolumeCount(), 1);
    view.SetCamera(Mat44::Identity());
    manager.Update(&view);
    EXPECT_EQ(manager.Context().VolumeCount(), 2);
    EXPECT_EQ(manager.LargestVolumeCount(), 2);
    manager.EndView(&view);
    EXPECT_EQ(view.GetCullVolumes(), nullptr);
}

TEST_F(OccluderManagerTest, TheCamerasOwnSetGoesFirst) {
    // Slot 0 holds a far area's small wall, slot 1 the camera's area with a large wall in front
    // of that small one: added first, the large wall makes the small one redundant.
    testkit::OccluderWriter far, own;
    far.SetCentre(0, 0, -1000).AddWall(-12, 12, -12, 12, -30);
    own.SetCentre(0, 0, 0).AddWall(-15, 15, -15, 15, -20);
    LoadSet(far.Build(), 3);
    LoadSet(own.Build(), 3);
    manager.Update(&view);
    const CullVolumes& c = manager.Context();
    EXPECT_EQ(c.VolumeCount(), 2) << "the small wall is already hidden";
    EXPECT_EQ(c.Volume(1).corners[0].z, -20.0f);
    EXPECT_FALSE(manager.Slot(1).active) << "the camera's set is done first";
    EXPECT_TRUE(manager.Slot(0).active);
}

TEST_F(OccluderManagerTest, NineSetsAtMostAndReleaseFreesTheSlot) {
    std::vector<ChunkHandler*> sets;
    for (int i = 0; i < OccluderManager::kMaxSets; ++i) {
        sets.push_back(manager.CreateHandler());
        ASSERT_NE(sets.back(), nullptr);
    }
    EXPECT_EQ(manager.CreateSet(), nullptr) << "a tenth set";
    manager.DestroyHandler(sets[4]);
    EXPECT_EQ(manager.Slot(4).set, nullptr);
    EXPECT_EQ(static_cast<ChunkHandler*>(manager.CreateSet()), manager.Slot(4).set);
    OccluderSet stranger;
    manager.ReleaseSet(&stranger);  // held by no slot: left alone
}

TEST_F(OccluderManagerTest, RegisteredUnderItsIds) {
    RootObject* set = ObjectFactory::Create(ObjectId::OccluderSet);
    EXPECT_NE(set, nullptr);
    delete set;
    RootObject* service = ServiceFactory::Create(ServiceId::OccluderManager);
    EXPECT_NE(service, nullptr);
    delete service;
}

}  // namespace
