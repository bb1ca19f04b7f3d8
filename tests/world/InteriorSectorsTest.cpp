/*
 * Checks how an interior is seen through its portals, first the clipping arithmetic by itself and
 * then the room walk, drawing and queries built around it. The fixture packs room and instance
 * descriptions into byte sections, registers them with a WorldManager and draws the resulting
 * sector from a chosen camera. A recording sink keeps what was submitted, and scripted services
 * supply the flags that drawing and ticking consult. Room 0 stands for the outside, and room n is
 * bit n of the masks compared here. A sector needs both its interior and its instance section
 * registered before a test can draw or query it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/city/SectorWriters.h"
#include "platform/Debug.h"
#include "world/SectorFakes.h"
#include "world/ViewWindow.h"
#include "world/WorldManager.h"

using citykit::BoxDesc;
using citykit::Bytes;
using citykit::InstanceDesc;
using citykit::InstanceRanges;
using citykit::InstanceSection;
using citykit::InteriorSection;
using citykit::PortalDesc;
using citykit::PortalFacingMinusZ;
using citykit::PortalFacingPlusZ;
using citykit::PutU16;
using citykit::PutU32;
using citykit::RoomDesc;
using citykit::ThreeRooms;

namespace {

// Looks along +z.
Mat44 CameraTurnedAt(float x, float y, float z) {
    // The x and z rows are negated together, which is a half turn about y. Negating z alone would
    // mirror the view instead of rotating it.
    Mat44 m = Mat44::Identity();
    m.m[0][0] = -1.0f;
    m.m[2][2] = -1.0f;
    m.SetRow(3, Vec4(x, y, z, 1.0f));
    return m;
}

// Sets w to 1 so that the corners transform as points and take up the camera's translation.
void PortalPoints(const PortalDesc& p, Vec4 out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = Vec4(p.corners[i][0], p.corners[i][1], p.corners[i][2], 1.0f);
}

// ---- View windows -------------------------------------------------------------------------------

TEST(ViewWindow, WholeViewOfAQuarterTurnAtAspectOne) {
    ViewWindow w;
    // The window is measured at unit depth: half of a quarter turn has tangent 1, hence limits of
    // -1 and 1. Below, aspect 2 divides the vertical limit, 1 / 2 = 0.5, and leaves the horizontal
    // one to the angle.
    ViewWindow::InitFromView(1.5707964f, 1.0f, CameraAt(1, 2, 3), &w);
    EXPECT_NEAR(w.xMin, -1.0f, 1e-6f);
    EXPECT_NEAR(w.xMax, 1.0f, 1e-6f);
    EXPECT_NEAR(w.yMin, -1.0f, 1e-6f);
    EXPECT_NEAR(w.yMax, 1.0f, 1e-6f);
    EXPECT_EQ(w.empty, 0);
    EXPECT_EQ(w.nearDepth, 0.0f);
    EXPECT_EQ(w.clipPlane.z, 1.0f);
    EXPECT_FLOAT_EQ(w.view.m[3][0], -1.0f) << "rigid inverse of the camera";
    ViewWindow::InitFromView(1.5707964f, 2.0f, CameraAt(0, 0, 0), &w);
    EXPECT_NEAR(w.yMax, 0.5f, 1e-6f) << "the field of view is horizontal";
}

TEST(ViewWindow, PortalsNarrowTheWindow) {
    ViewWindow whole;
    ViewWindow::InitFromView(1.5707964f, 1.0f, CameraAt(0, 0, 0), &whole);
    Vec4 portal[4];
    // Half size 1 at depth 5 projects to 1 / 5 = 0.2 on either side of the centre.
    PortalPoints(PortalFacingPlusZ(0, 0, -5, 1, 1), portal);
    ViewWindow w;
    ViewWindow::ClipThroughPortal(whole, portal, &w);
    ASSERT_EQ(w.empty, 0);
    EXPECT_NEAR(w.xMin, -0.2f, 1e-6f);
    EXPECT_NEAR(w.xMax, 0.2f, 1e-6f);
    EXPECT_NEAR(w.yMin, -0.2f, 1e-6f);
    EXPECT_NEAR(w.yMax, 0.2f, 1e-6f);
    EXPECT_FLOAT_EQ(w.nearDepth, 5.0f);
    EXPECT_NEAR(w.clipPlane.z, 1.0f, 1e-6f);
    EXPECT_NEAR(w.clipPlane.w, -5.0f, 1e-5f);

    // A wider portal further on is cut to the parent window.
    PortalPoints(PortalFacingPlusZ(0, 0, -10, 4, 2), portal);
    // Alone this portal would reach 4 / 10 = 0.4 sideways, so a limit of 0.2 can only come from
    // the parent. The near depth does not come from the parent: it moves on to this portal's own
    // 10.
    ViewWindow inner;
    ViewWindow::ClipThroughPortal(w, portal, &inner);
    ASSERT_EQ(inner.empty, 0);
    EXPECT_NEAR(inner.xMax, 0.2f, 1e-5f);
    EXPECT_FLOAT_EQ(inner.nearDepth, 10.0f);

    // Each row carries its own parent because the last one needs a window already narrowed at
    // depth 5. That portal at depth 4 would overlap the parent sideways (1 / 4 = 0.25 against
    // 0.2), so its depth is what rules it out. The portal behind the camera faces the camera, so
    // its facing cannot be the reason it is refused.
    struct Case {
        const char* what;
        PortalDesc portal;
        const ViewWindow* parent;
    } empties[] = {
        {"seen from behind", PortalFacingMinusZ(0, 0, -5, 1, 1), &whole},
        {"outside the parent", PortalFacingPlusZ(100, 0, -5, 1, 1), &whole},
        {"behind the camera", PortalFacingMinusZ(0, 0, 5, 1, 1), &whole},
        {"nearer than the parent's portal", PortalFacingPlusZ(0, 0, -4, 1, 1), &w},
    };
    for (const Case& c : empties) {
        PortalPoints(c.portal, portal);
        ViewWindow out;
        // Cleared first, so that a 1 afterwards must have been written by the clip itself.
        out.empty = 0;
        ViewWindow::ClipThroughPortal(*c.parent, portal, &out);
        EXPECT_EQ(out.empty, 1) << c.what;
    }
}

TEST(ViewWindow, ClipPolygonToPlaneKeepsTheNonNegativeSide) {
    const Vec4 square[4] = {Vec4(-1, -1, 1, 1), Vec4(1, -1, 1, 1), Vec4(1, 1, 1, 1), Vec4(-1, 1, 1, 1)};
    // Cutting a convex polygon by one plane adds at most one corner, so four corners in need room
    // for five out.
    Vec4 out[5];
    int count = -1;
    // The plane keeps x >= 0. The edge from (-1, -1) to (1, -1) crosses at x = 0 and yields the
    // first point out; the closing edge yields (0, 1) as the last, so the winding order is kept.
    ViewWindow::ClipPolygonToPlane(Vec4(1, 0, 0, 0), square, 4, out, &count);
    ASSERT_EQ(count, 4);
    const float expected[4][2] = {{0, -1}, {1, -1}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(out[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(out[i].y, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(out[i].w, 1.0f);
    }
    // Here -x - 5 >= 0 asks for x <= -5, which no corner meets; the count must then be written as
    // 0, not left at its earlier 4.
    ViewWindow::ClipPolygonToPlane(Vec4(-1, 0, 0, -5), square, 4, out, &count);
    EXPECT_EQ(count, 0);
    ViewWindow::ClipPolygonToPlane(Vec4(1, 0, 0, 0), square, 0, out, &count);
    EXPECT_EQ(count, 0);
}

// ---- Interior sectors ---------------------------------------------------------------------------

class InteriorSectorsTest : public ::testing::Test {
protected:
    // The reference binds to a part of the manager, so manager has to be declared before drawing.
    // The sink and services are members too, already constructed when this body hands out their
    // addresses.
    InteriorSectorsTest() : drawing(manager.SectorContent()) {
        drawing.SetSink(&sink);
        drawing.SetServices(&services);
    }
    WorldSector* Register(const std::vector<RoomDesc>& rooms, const std::vector<InstanceDesc>& instances) {
        // The manager is given raw pointers, so the fixture owns the sections. Holding them by
        // unique_ptr keeps their addresses fixed when the vector grows. Both sections are written
        // with the same leading 7 and 0.
        owned.emplace_back(new BytesSection(InteriorSection(7, 0, 0.0f, 0.0f, rooms)));
        manager.RegisterChunk(owned.back().get(), WorldManager::kInteriorSection);
        owned.emplace_back(new BytesSection(InstanceSection(7, 0, instances)));
        manager.RegisterChunk(owned.back().get(), WorldManager::kInstanceSection);
        return manager.InteriorSector();
    }
    WorldSector* ThreeRoomInterior() {
        return Register(ThreeRooms(), {{0, 0, -5, 0x0401}, {0, 0, -15, 0x0402}, {0, 0, -25, 0xEC01}});
    }
    // Rooms 1..n in a corridor along -z; `doors` portals from each room to the next.
    WorldSector* Corridor(int n, int doors) {
        // One more than n, because room 0 is the outside and stays empty here. Room k spans z from
        // -10(k - 1) to -10k: room 2 is centred at -15 and ends at -20, where its portals to room
        // 3 sit. They face +z, towards a camera looking down the corridor from room 1. The last
        // room gets no portal.
        std::vector<RoomDesc> rooms(size_t(n) + 1);
        for (int k = 1; k <= n; ++k) {
            rooms[size_t(k)].boxes.push_back(BoxDesc{0, 3, -5.0f - 10.0f * float(k - 1), 5, 3, 5});
            if (k < n)
                for (int d = 0; d < doors; ++d)
                    rooms[size_t(k)].portals.push_back(PortalFacingPlusZ(0, 3, -10.0f * float(k), 2, k + 1));
        }
        return Register(rooms, {});
    }
    void DrawFrom(WorldSector& sector, const Mat44& camera) {
        // Starts from a default pass, so nothing set by an earlier draw carries over.
        pass = WorldDrawPass{};
        pass.camera = camera;
        drawing.Draw(sector, pass);
    }
    uint32_t Mask(WorldSector& s) { return drawing.VisibleRoomMask(s); }

    WorldManager manager;
    WorldSectorDrawing& drawing;
    RecordingSink sink;
    ScriptedServices services;
    WorldDrawPass pass;
    std::vector<std::unique_ptr<BytesSection>> owned;
};

TEST_F(InteriorSectorsTest, FindRoomTestsTheBoxesOfRoomsAfterTheStart) {
    WorldSector* s = ThreeRoomInterior();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->kind, WorldSector::kInterior);
    EXPECT_EQ(drawing.FindRoom(*s, Vec4(0, 3, -5, 1), 0), 1);
    EXPECT_EQ(drawing.FindRoom(*s, Vec4(0, 3, -15, 1), 0), 2);
    // This point lies on a face shared by rooms 1 and 2. Searching from 0 gives the lower index;
    // searching from 1 skips room 1 and gives 2. A result of 0 means no room holds the point.
    EXPECT_EQ(drawing.FindRoom(*s, Vec4(5, 0, -10, 1), 0), 1) << "faces count as inside";
    EXPECT_EQ(drawing.FindRoom(*s, Vec4(5, 0, -10, 1), 1), 2) << "only rooms after the start";
    EXPECT_EQ(drawing.FindRoom(*s, Vec4(5.01f, 3, -5, 1), 0), 0);
    EXPECT_EQ(drawing.FindRoom(*s, Vec4(0, 3, 10, 1), 0), 0);
    EXPECT_TRUE(manager.IsInInterior(Vec4(0, 3, -25, 1)));
    EXPECT_FALSE(manager.IsInInterior(Vec4(0, 3, 10, 1)));
}

TEST_F(InteriorSectorsTest, OutsideCameraEntersThroughVisiblePortals) {
    WorldSector* s = ThreeRoomInterior();
    DrawFrom(*s, CameraAt(0, 3, 10));
    EXPECT_EQ(Mask(*s), 7u) << "outside, room 1 and room 2 through it; room 3 has no way in";
    EXPECT_EQ(sink.visibilityTests, 1) << "room 0's portal is tested against the view";
    EXPECT_EQ(sink.portals, (std::vector<uint32_t>{2, 4}));
    EXPECT_EQ(sink.seedMasks, (std::vector<uint32_t>{1}));
    EXPECT_FLOAT_EQ(drawing.Interiors().Distance(1), 0.1f);
    EXPECT_FLOAT_EQ(drawing.Interiors().Distance(2), 0.2f);
    ASSERT_EQ(sink.sector.size(), 2u);
    EXPECT_EQ(sink.sector[0].modelHandle, 0x0401);
    EXPECT_EQ(sink.sector[0].areaMask, 2u);
    EXPECT_EQ(sink.sector[0].flags, 48u);
    EXPECT_EQ(sink.sector[1].modelHandle, 0x0402);
    EXPECT_EQ(sink.sector[1].areaMask, 4u);
    // 40 and 36 share bit 32, so together they make 44, and 172 with 0x80.
    EXPECT_EQ(sink.sector[1].flags, 40u | 36u | 0x80u) << "distance 0.2 in band 1's cross-fade";
    // The default room record under the 1.2 scale (no mood: no ambient colour).
    EXPECT_FLOAT_EQ(sink.sector[0].lighting[0].x, 1.2f);
    EXPECT_FLOAT_EQ(sink.sector[0].lighting[0].y, 0.6f);
    EXPECT_FLOAT_EQ(sink.sector[0].lighting[1].w, 1.2f);

    // Assigning a new value empties the records and restores the defaults while the object stays
    // at the address the drawing holds. Settings such as visible must therefore follow the reset.
    sink = RecordingSink{};
    sink.visible = false;
    DrawFrom(*s, CameraAt(0, 3, 10));
    EXPECT_EQ(Mask(*s), 1u) << "a portal out of view is not entered";
    EXPECT_TRUE(sink.sector.empty());

    sink = RecordingSink{};
    DrawFrom(*s, CameraTurnedAt(0, 3, 10));
    EXPECT_EQ(Mask(*s), 1u) << "the portal is behind the camera";
}

TEST_F(InteriorSectorsTest, CameraInsideSeesOnwardButNotTheOutside) {
    std::vector<RoomDesc> rooms = ThreeRooms();
    RoomDesc overlap;
    // Becomes room 4, bit 16. Its box spans x from 0 to 4, so the camera at x = 0 sits exactly on
    // a face and still counts as inside.
    overlap.boxes.push_back(BoxDesc{2, 3, -5, 2, 2, 2});
    rooms.push_back(overlap);
    WorldSector* s = Register(rooms, {{0, 0, -5, 0x0401}, {0, 0, -15, 0x0402}, {0, 0, -25, 0xEC01}});
    DrawFrom(*s, CameraAt(0, 3, -5));
    EXPECT_EQ(Mask(*s), 2u | 4u | 16u) << "both rooms holding the camera, and room 2; not the outside";
    EXPECT_EQ(drawing.Interiors().SeedMask(), 2u | 16u);
    EXPECT_EQ(sink.seedMasks, (std::vector<uint32_t>{18}));
    EXPECT_EQ(drawing.Interiors().Distance(1), 0.0f);

    // Through the manager: the exterior is not drawn in full while the outside is hidden.
    manager.Update(CameraAt(0, 3, -5), nullptr);
    EXPECT_EQ(manager.VisibleRoomMask() & 1u, 0u);
}

TEST_F(InteriorSectorsTest, TwentyPortalsDeepIsVisitedTwentyOneIsNot) {
    WorldSector* s = Corridor(22, 1);
    DrawFrom(*s, CameraAt(0, 3, -5));
    // The walk starts in room 1, so room k lies k - 1 portals deep: room 21 at 20, room 22 at 21.
    // The mask 0x3FFFFE is bits 1 to 21.
    EXPECT_TRUE(drawing.Interiors().Visited(21));
    EXPECT_FALSE(drawing.Interiors().Visited(22));
    EXPECT_EQ(Mask(*s), 0x3FFFFEu);
}

TEST_F(InteriorSectorsTest, CyclingPortalWalkStopsAtItsBudget) {
    platform::headless::ClearDebugLog();
    // With two portals between neighbours the number of paths doubles at each room. Down to depth
    // 20 that would be 2 + 4 + ... + 2^20 = 2,097,150 entries, so the depth limit alone does not
    // keep the walk short. Rooms reached before the budget ran out stay visited.
    WorldSector* s = Corridor(22, 2);
    DrawFrom(*s, CameraAt(0, 3, -5));
    EXPECT_EQ(drawing.Interiors().WalkSteps(), InteriorSectors::kWalkBudget);
    EXPECT_NE(platform::headless::DebugLog().find("portal walk over budget"), std::string::npos);
    EXPECT_TRUE(drawing.Interiors().Visited(12));
}

TEST_F(InteriorSectorsTest, ContainersFiftyNineAndThirtyFollowTheInteriorFlags) {
    std::vector<RoomDesc> rooms = ThreeRooms();
    rooms[1].entries = {0, 2, 3};
    // The top six bits of 0xEC01 and 0x7801 are 59 and 30, the containers of the test's name. Room
    // 1 lists instances 0, 2 and 3, so they come out in that order, ahead of room 2's.
    WorldSector* s = Register(rooms, {{0, 0, -5, 0x0401}, {0, 0, -15, 0x0402}, {0, 0, -5, 0xEC01}, {0, 0, -5, 0x7801}});
    auto handles = [&] {
        std::vector<uint16_t> out;
        for (const SectorInstance& i : sink.sector) out.push_back(i.modelHandle);
        return out;
    };
    DrawFrom(*s, CameraAt(0, 3, -5));
    EXPECT_EQ(handles(), (std::vector<uint16_t>{0x0401, 0xEC01, 0x7801, 0x0402}));
    sink = RecordingSink{};
    services.active = false;
    services.companion = false;
    DrawFrom(*s, CameraAt(0, 3, -5));
    EXPECT_EQ(handles(), (std::vector<uint16_t>{0x0401, 0x0402}));
    sink = RecordingSink{};
    // The companion flag is still off from the step before, so 0x7801 stays away while 0xEC01
    // returns. Hiding instance 0 takes out 0x0401.
    services.active = true;
    s->hidden.set(0);
    DrawFrom(*s, CameraAt(0, 3, -5));
    EXPECT_EQ(handles(), (std::vector<uint16_t>{0xEC01, 0x0402}));
}

TEST_F(InteriorSectorsTest, EntryBitsChooseTheLitPath) {
    std::vector<RoomDesc> rooms = ThreeRooms();
    // Bit 15 of an entry sends its instance down the simple path, bit 14 shows up as extra = 1,
    // and the low bits hold the instance index. Instance 1 stands at z = -15, in room 2, yet gets
    // area mask 2: the room that lists an entry decides its mask, not the position.
    rooms[1].entries = {uint16_t(0x8000 | 0), uint16_t(0xC000 | 1)};
    rooms[2].entries = {};
    rooms[3].entries = {};
    WorldSector* s = Register(rooms, {{0, 0, -5, 0x0401}, {0, 0, -15, 0x0402}});
    DrawFrom(*s, CameraAt(0, 3, -5));
    ASSERT_EQ(sink.simple.size(), 2u);
    EXPECT_EQ(sink.simple[0].instance.modelHandle, 0x0401);
    EXPECT_EQ(sink.simple[0].colours.extra, 0u);
    EXPECT_EQ(sink.simple[1].instance.modelHandle, 0x0402);
    EXPECT_EQ(sink.simple[1].colours.extra, 1u);
    EXPECT_EQ(sink.simple[1].instance.areaMask, 2u);
    EXPECT_TRUE(sink.sector.empty()) << "room 2 has no entries of its own here";
}

TEST_F(InteriorSectorsTest, LeavingTheInteriorDropsItsDebrisOnce) {
    WorldSector* s = ThreeRoomInterior();
    // The first tick records that both flags are on. Drops follow from a remembered flag going
    // off, so without this tick the later ones would have nothing to compare with.
    manager.Tick();
    EXPECT_TRUE(services.drops.empty());
    services.active = false;
    manager.Tick();
    EXPECT_EQ(services.drops, (std::vector<std::string>{"pieces 59", "fragments 59"}));
    manager.Tick();
    EXPECT_EQ(services.drops.size(), 2u) << "once";
    services.companion = false;
    manager.Tick();
    EXPECT_EQ(services.drops.back(), "fragments 30");
    EXPECT_EQ(services.drops.size(), 4u);

    // Hiding drops whatever was still remembered, then forgets it.
    services.drops.clear();
    // Both flags go on again and a tick remembers them, so that hiding has the two containers to
    // drop.
    services.active = services.companion = true;
    manager.Tick();
    drawing.Hide(*s);
    EXPECT_EQ(services.drops, (std::vector<std::string>{"pieces 59", "fragments 59", "pieces 30", "fragments 30"}));
    EXPECT_EQ(s->interiorActive, 0);
    EXPECT_EQ(s->companionLoaded, 0);
}

TEST_F(InteriorSectorsTest, InteriorQueryModes) {
    InstanceRanges ranges;
    ranges.w[0] = 0;
    ranges.w[1] = 1;
    ranges.w[2] = 1;
    ranges.w[3] = 2;
    ranges.w[4] = 3;
    std::vector<InstanceDesc> instances = {{0, 0, -5, 0x0401}, {0, 0, -5, 0x0402}, {0, 0, -5, 0x0403}, {9, 0, -5, 0x0404}};
    owned.emplace_back(new BytesSection(InteriorSection(7, 0, 0, 0, ThreeRooms())));
    manager.RegisterChunk(owned.back().get(), WorldManager::kInteriorSection);
    owned.emplace_back(new BytesSection(InstanceSection(7, 0, instances, ranges)));
    manager.RegisterChunk(owned.back().get(), WorldManager::kInstanceSection);
    WorldSector* s = manager.InteriorSector();
    // Instance 0 is broken, so among the queries below it appears in mode 1 alone. Instance 3 has
    // an animation description of mode 3, which lets mode 2 find it and keeps it out of mode 3.
    s->broken.set(0);
    services.animatedHandle = 0x0404;
    services.animatedMode = 3;
    auto query = [&](int32_t mode, float radius) {
        // Room for eight hits against four instances, so the capacity never shortens a result.
        SectorQueryHit hits[8];
        const int32_t n = drawing.QueryObjects(*s, Vec4(0, 0, -5, 1), radius, hits, 0, 8, mode);
        std::vector<int32_t> found;
        for (int32_t i = 0; i < n; ++i) {
            found.push_back(s->IndexOf(hits[i].instance));
            EXPECT_EQ(hits[i].value, -1.0f);
        }
        return found;
    };
    EXPECT_EQ(query(0, 20), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(query(1, 20), (std::vector<int32_t>{0, 1, 3})) << "broken ones included";
    EXPECT_EQ(query(2, 20), (std::vector<int32_t>{3})) << "only with a description of another mode";
    EXPECT_EQ(query(3, 20), (std::vector<int32_t>{1}));
    EXPECT_EQ(query(4, 20), (std::vector<int32_t>{1}));
    // Instance 3 stands exactly 9 units from the query point and drops out at radius 9.
    EXPECT_EQ(query(0, 9), (std::vector<int32_t>{1, 2})) << "strictly within the radius";
}

TEST_F(InteriorSectorsTest, BadInteriorSectionsAreRefused) {
    // An offset of 0 marks the row whose value goes into a portal record; the others overwrite
    // four bytes at that offset of the section.
    struct Case {
        const char* what;
        int offset;
        uint32_t value;
    } cases[] = {
        {"portal to a missing room", 0, 9},
        {"room count zero", 20, 0},
        {"room count past 256", 20, 300},
        {"rooms outside", 24, 100000},
        {"boxes outside", 48, 100000},
    };
    for (const Case& c : cases) {
        // A new manager for each row, so no section accepted earlier can answer for the refused
        // one.
        WorldManager local;
        local.SectorContent().SetSink(&sink);
        Bytes interior = InteriorSection(7, 0, 0, 0, ThreeRooms());
        if (c.offset == 0) {
            // The portal table's position is read from the section itself, low byte first; two
            // bytes are enough for a section this small. The value 9 then names a room where the
            // indices end at 3.
            const uint32_t portals = uint32_t(interior[40] | interior[41] << 8);
            PutU32(interior, portals + 48, c.value);
        } else {
            PutU32(interior, size_t(c.offset), c.value);
        }
        BytesSection a(interior), b(InstanceSection(7, 0, {{0, 0, -5, 0x0401}, {0, 0, -15, 0x0402}, {0, 0, -25, 0x0403}}));
        local.RegisterChunk(&a, WorldManager::kInteriorSection);
        local.RegisterChunk(&b, WorldManager::kInstanceSection);
        // The point lies in room 1 of the unspoilt section, so false shows that no rooms were
        // taken over. Drawing must still work and leaves just the outside's bit.
        EXPECT_FALSE(local.IsInInterior(Vec4(0, 3, -5, 1))) << c.what;
        WorldDrawPass p;
        local.SectorContent().Draw(*local.InteriorSector(), p);
        EXPECT_EQ(local.SectorContent().VisibleRoomMask(*local.InteriorSector()), 1u) << c.what;
    }
    Bytes entries = InteriorSection(7, 0, 0, 0, ThreeRooms());
    const uint32_t at = uint32_t(entries[32] | entries[33] << 8);
    // Overwrites the first entry. With three instances the valid indices are 0 to 2, so 3 is the
    // smallest one out of range.
    PutU16(entries, at, 3);  // instance 3 of 3
    WorldManager local;
    BytesSection a(entries), b(InstanceSection(7, 0, {{0, 0, -5}, {0, 0, -15}, {0, 0, -25}}));
    local.RegisterChunk(&a, WorldManager::kInteriorSection);
    local.RegisterChunk(&b, WorldManager::kInstanceSection);
    EXPECT_FALSE(local.IsInInterior(Vec4(0, 3, -5, 1))) << "entry past the instance count";
}

}  // namespace
