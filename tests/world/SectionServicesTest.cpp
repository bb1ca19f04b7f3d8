/*
 * Checks the handlers and services that turn stored world sections into something that can be
 * looked up: animated object records, packed points, and sections registered with the world
 * manager. A test builds chunks in memory with ChunkWriter, opens them as an image, and loads them
 * by index, which follows the order of the Add calls. Handlers are then queried directly, or
 * through a provider once they are activated. Loading may rewrite the chunk data in place, so
 * several tests read the raw bytes again afterwards. Refused chunks sit beside good ones in the
 * same image to show that a failed load leaves the handler empty.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "core/Factory.h"
#include "kit/ChunkWriter.h"
#include "kit/city/SectionWriters.h"
#include "platform/Debug.h"
#include "world/AnodProvider.h"
#include "world/AtrdProvider.h"
#include "world/InteriorLighting.h"
#include "world/SectionServices.h"
#include "world/WorldFakes.h"

namespace {

using citykit::Bytes;

// Gives each test its own sector registry in the world manager slot. The registry records the
// calls that the section services make, and the slot is cleared before the registry goes away.
class SectionServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The log is emptied first, so a message found later in a test was written by that test.
        platform::headless::ClearDebugLog();
        ServiceTable::Set(ServiceId::WorldManager, &world);
    }
    void TearDown() override { ServiceTable::Clear(ServiceId::WorldManager); }
    FakeSectorRegistry world;
};

// ---- ANOD ----

TEST_F(SectionServicesTest, AnodLoadTurnsNegativeQuaternionsAndFindsByHandle) {
    std::vector<citykit::AnodRecord> records(4);
    // A handle keeps its container above the low 10 bits: 59 << 10 is 60416, and the four records
    // get 60417, 60420, 60423 and 60426. The gaps leave handles that must not be found.
    const uint16_t container59 = uint16_t(59 << 10);
    for (size_t i = 0; i < records.size(); ++i) records[i].handle = uint16_t(container59 + 3 * i + 1);
    // The last component is negative, so loading must flip the signs of the whole quaternion,
    // which still describes the same rotation: (0.5, -0.5, 0.5, -0.5) becomes (-0.5, 0.5, -0.5,
    // 0.5).
    records[1].rotation[0] = 0.5f;
    records[1].rotation[1] = -0.5f;
    records[1].rotation[2] = 0.5f;
    records[1].rotation[3] = -0.5f;
    records[2].rotation[0] = -1.0f;
    records[2].rotation[3] = 0.0f;
    testkit::ChunkWriter w;
    w.Add("ANOD", citykit::AnodSection(records), 2);
    w.Add("ANOD", citykit::AnodSection(records), 3);  // another version
    Bytes bad = citykit::AnodSection(records);
    citykit::PutU32(bad, 0, 5);  // one record more than stored
    w.Add("ANOD", bad, 2);
    w.Add("ANOD", citykit::AnodSection({}), 2);
    ImageFile image(w.BuildImageV3());
    ASSERT_TRUE(image.opened);

    AnodChunkHandler handler;
    handler.Load(image.file, 0);
    ASSERT_NE(handler.Section(), nullptr);
    const AnimatedObjectDesc* d = handler.FindDesc(records[1].handle);
    ASSERT_NE(d, nullptr);
    EXPECT_FLOAT_EQ(d->rotation[0], -0.5f);
    EXPECT_FLOAT_EQ(d->rotation[1], 0.5f);
    EXPECT_FLOAT_EQ(d->rotation[3], 0.5f);
    d = handler.FindDesc(records[2].handle);
    ASSERT_NE(d, nullptr);
    EXPECT_FLOAT_EQ(d->rotation[0], -1.0f);  // w = 0 stays as stored
    for (const auto& r : records) EXPECT_EQ(handler.FindDesc(r.handle)->modelHandle, r.handle);
    // 60418 falls between two stored handles, so the search must match exactly and not settle for
    // a neighbour.
    EXPECT_EQ(handler.FindDesc(uint16_t(container59 + 2)), nullptr);
    // Container 30 counts as 59: the same 16-bit handle value is looked up.
    EXPECT_EQ(AnodChunkHandler::ContainerOf(uint16_t(30 << 10)), 59u);
    EXPECT_EQ(handler.FindDesc(uint16_t((58 << 10) + 1)), nullptr);

    // The same handler is reused. A chunk of the wrong version still drops the section loaded
    // before it, so old records cannot be found any more.
    handler.Load(image.file, 1);
    EXPECT_EQ(handler.Section(), nullptr);
    EXPECT_EQ(handler.FindDesc(records[0].handle), nullptr);
    handler.Load(image.file, 2);
    EXPECT_EQ(handler.Section(), nullptr);
    EXPECT_NE(platform::headless::DebugLog().find("ANOD"), std::string::npos);
    handler.Load(image.file, 3);
    // An empty section is a valid one: it loads, unlike the two before it, and simply has nothing
    // to find.
    EXPECT_NE(handler.Section(), nullptr);
    EXPECT_EQ(handler.FindDesc(0), nullptr);  // no records never match
}

// Both sections use the low parts 4 and 9, one under container 59 and one under container 30. That
// shows which section answers when the two containers count as the same.
TEST_F(SectionServicesTest, AnodContainer30FindsItsRecordInAContainer59Section) {
    std::vector<citykit::AnodRecord> records(2);
    records[0].handle = uint16_t((59 << 10) + 4);
    records[1].handle = uint16_t((59 << 10) + 9);
    testkit::ChunkWriter w59;
    w59.Add("ANOD", citykit::AnodSection(records), 2);
    ImageFile image59(w59.BuildImageV3());
    records[0].handle = uint16_t((30 << 10) + 4);
    records[1].handle = uint16_t((30 << 10) + 9);
    testkit::ChunkWriter w30;
    w30.Add("ANOD", citykit::AnodSection(records), 2);
    ImageFile image30(w30.BuildImageV3());

    OwnedService<AnodProvider> provider(ServiceId::WorldChunkHandler73);
    ASSERT_NE(provider.service, nullptr);
    // Creating the service also makes it reachable through the provider face of the same id.
    EXPECT_EQ(ProviderFaces::Of(ServiceId::WorldChunkHandler73), provider.service);
    ChunkHandler* a = provider.service->CreateHandler();
    ChunkHandler* b = provider.service->CreateHandler();
    ASSERT_TRUE(a && b && a != b);
    a->Load(image59.file, 0);
    b->Load(image30.file, 0);
    EXPECT_EQ(provider.service->FindDesc(uint16_t((30 << 10) + 9)), nullptr);  // nothing activated yet
    // The larger key is activated first, so the list order checked below can only come from the
    // keys and not from the order of activation.
    provider.service->Activate(a, 7);
    provider.service->Activate(b, 3);
    EXPECT_EQ(provider.service->List().At(0), b);  // key order
    EXPECT_EQ(provider.service->List().At(1), a);
    // The container-30 section answers first for its own handle; a container-30 handle also
    // matches the container-59 section's container, and the 59 section's handle is found there.
    const AnimatedObjectDesc* d = provider.service->FindDesc(uint16_t((30 << 10) + 9));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->modelHandle, uint16_t((30 << 10) + 9));
    // Section b comes first by key but does not hold this handle, so the lookup must get past it
    // to reach a.
    d = provider.service->FindDesc(uint16_t((59 << 10) + 4));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->modelHandle, uint16_t((59 << 10) + 4));
    provider.service->Deactivate(b);
    // Section a is still active and holds low part 9 under container 59. Finding nothing shows
    // that records are compared by the full 16-bit handle, not by the low part alone.
    EXPECT_EQ(provider.service->FindDesc(uint16_t((30 << 10) + 9)), nullptr);
    // Handlers are taken out of the active list before they are unloaded and destroyed, so the
    // provider never lists a section whose data is gone.
    provider.service->Deactivate(a);
    EXPECT_EQ(provider.service->List().Count(), 0);
    a->Unload();
    b->Unload();
    provider.service->DestroyHandler(a);
    provider.service->DestroyHandler(b);
}

// ---- ATRD packing ----

TEST(AtrdPacking, PositionsAndDirections) {
    // The low 13 bits of word0 carry the height. Height 0 gives 640, while -12 and 130 end at the
    // codes 0 and 8186.
    EXPECT_EQ(PackPointPosition(0, 130, 0).word0 & 0x1FFF, 8186);
    EXPECT_EQ(PackPointPosition(0, -12, 0).word0 & 0x1FFF, 0);
    EXPECT_EQ(PackPointPosition(0, 0, 0).word0 & 0x1FFF, 640);
    // The scaled value is limited to the signed 32-bit range before rounding.
    EXPECT_EQ(PackPointPosition(0, 0, 9000).word1, 2147483647);
    EXPECT_EQ(PackPointPosition(0, 0, -9000).word1, int32_t(-2147483647 - 1));
    // The shift drops the height bits, so only the x part is compared: 52429038 >> 13 is 6400.
    EXPECT_EQ(PackPointPosition(100.0f, 0, 0).word0 >> 13, int32_t(52429037.5 + 0.5) >> 13);
    // Rounding: above .5 up, otherwise down; negative fractions go down.
    EXPECT_EQ(AtrdRound(2.5f), 2.0f);
    EXPECT_EQ(AtrdRound(2.51f), 3.0f);
    EXPECT_EQ(AtrdRound(-1.2f), -2.0f);
    const Vec4 back = PackPointPosition(123.25f, 4.5f, -321.75f).Unpack();
    // x shares its word with the height and loses 13 bits, which makes its step about 8192 /
    // 524288, or 1/64. z has finer steps, hence the much tighter tolerance.
    EXPECT_NEAR(back.x, 123.25f, 0.02f);
    EXPECT_NEAR(back.y, 4.5f, 1.0f / 64);
    EXPECT_NEAR(back.z, -321.75f, 1e-4f);

    // The low five bits hold the elevation and the bits above them the azimuth. Level is 16 and 45
    // degrees up is 24, so straight up would need 32, which does not fit in five bits. It is
    // stored as 0 and told apart from straight down by azimuth 128.
    EXPECT_EQ(PackPointDirection(0, 1, 0), 128u << 5);  // straight up: elevation 0, azimuth 128
    EXPECT_EQ(PackPointDirection(0, -3, 0), 0u);         // straight down
    // The inputs are not all unit vectors; only their direction matters to the code.
    EXPECT_EQ(PackPointDirection(2, 0, 0), 16u);         // level along +x
    // A quarter turn is 64 of 256 azimuth steps, so the code is 16 + 64 * 32 = 4112.
    EXPECT_EQ(PackPointDirection(0, 0, 1), 16u | 64u << 5);
    EXPECT_EQ(PackPointDirection(1, 0, -1e-7f), 16u);  // azimuth 256 wraps to 0
    const uint32_t code = PackPointDirection(0, 1, 1);   // 45 degrees up towards +z
    EXPECT_EQ(code & 31u, 24u);
    const Vec4 d = PackedDirection{int32_t(code)}.Unpack();
    EXPECT_NEAR(d.y, 0.7071f, 1e-3f);
    EXPECT_NEAR(d.z, 0.7071f, 1e-3f);
}

// A v7 section written byte by byte from the stored layout: one group of three records.
Bytes RawAtrdV7() {
    // The header takes 100 bytes: four floats and 21 offsets. Three records of 16 bytes follow, so
    // the section ends at 148.
    Bytes b(100 + 3 * 16, 0);
    citykit::PutF32(b, 0, -50.0f);
    citykit::PutF32(b, 4, -50.0f);
    citykit::PutF32(b, 8, 100.0f);
    citykit::PutF32(b, 12, 100.0f);
    citykit::PutU32(b, 16, 100);                                 // group 0
    // Entry k is both the start of group k and the end of group k - 1. Group 0 therefore spans 100
    // to 148, which is 48 / 16 = 3 records, and equal neighbours mean an empty group.
    for (int k = 1; k <= 20; ++k) citykit::PutU32(b, 16 + 4 * size_t(k), 148);  // groups 1-19 empty, end
    // Records x = -10, 0, 10 at z = 0 (the middle one splits on x): word0 = x * 2^19 with the
    // height code of y = 0 (640) in its low bits; word1 = z * 2^19 with direction code 16.
    const int32_t xs[3] = {-10, 0, 10};
    for (int i = 0; i < 3; ++i) {
        const size_t at = 100 + 16 * size_t(i);
        // For x = -10 the product is -5242880, an exact multiple of 8192, so the mask removes
        // nothing and the height code fits into clear bits.
        const uint32_t word0 = (uint32_t(xs[i] * 524288) & ~0x1FFFu) | 640u;
        citykit::PutU32(b, at, word0);
        citykit::PutU32(b, at + 4, 16u);
        // A different value per record, so a test can tell that the bytes beside the position
        // arrive with the right record: the middle one carries 11.
        b[at + 8] = uint8_t(10 + i);
        b[at + 11] = 0;  // split on x
    }
    return b;
}

TEST_F(SectionServicesTest, AtrdRawPackedSectionIsSearchedAsStored) {
    testkit::ChunkWriter w;
    w.Add("ATRD", RawAtrdV7(), 7);
    w.Add("ATRD", RawAtrdV7(), 5);
    Bytes bad = RawAtrdV7();
    // Byte 96 is the last of the 21 offsets. 400 is beyond the 148 bytes stored, so the load must
    // refuse the section and not read past it.
    citykit::PutU32(bad, 16 + 4 * 20, 400);  // end past the section
    w.Add("ATRD", bad, 7);
    ImageFile image(w.BuildImageV3());
    ASSERT_TRUE(image.opened);
    AtrdChunkHandler h;
    h.Load(image.file, 0);
    ASSERT_TRUE(h.IsLoaded());
    int count = 0;
    const AtrdPoint* g = h.Group(0, &count);
    ASSERT_EQ(count, 3);
    EXPECT_NEAR(g[2].Position().x, 10.0f, 0.02f);
    EXPECT_NEAR(g[2].Position().y, 0.0f, 1e-4f);
    EXPECT_NEAR(g[2].Direction().x, 1.0f, 1e-4f);
    EXPECT_EQ(g[1].carried[0], 11);
    Vec4 origin;
    h.Origin(&origin);
    EXPECT_EQ(origin.x, -50.0f);
    EXPECT_EQ(origin.z, -50.0f);
    // The stored rectangle begins at x = -50, 5 units from the point. A radius of 5.5 reaches it,
    // while one of exactly 5 only touches it and does not count.
    EXPECT_TRUE(h.Overlaps(Vec4(-55, 0, 0, 1), 5.5f));
    EXPECT_FALSE(h.Overlaps(Vec4(-55, 0, 0, 1), 5.0f));  // strict

    const AtrdPoint* out[4];
    count = 0;
    // From x = 9 the records lie 19, 9 and 1 units away, so a radius of 2 takes only the last. The
    // result points into the section's own records and not at copies.
    h.CollectNear(0, Vec4(9, 0, 0, 1), 2.0f, out, &count, 4);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(out[0], &g[2]);
    count = 0;
    // Group 1 is empty, so even a radius that covers the whole section must add nothing.
    h.CollectNear(1, Vec4(9, 0, 0, 1), 200.0f, out, &count, 4);
    EXPECT_EQ(count, 0);
    const AtrdPoint* best = nullptr;
    // Starts as the square of the search limit, so only a record nearer than 10 units can replace
    // it.
    float bestSq = 100.0f;
    // The nearest record is 3 away in x and 1 in z, giving 9 + 1 = 10 squared. The height
    // difference of 5 plays no part in the 2D search.
    h.FindNearest2D(0, Vec4(-7, 5, 1, 1), 10.0f, &best, &bestSq);
    EXPECT_EQ(best, &g[0]);
    EXPECT_NEAR(bestSq, 10.0f, 0.1f);

    h.Load(image.file, 1);
    EXPECT_FALSE(h.IsLoaded());
    h.Load(image.file, 2);
    EXPECT_FALSE(h.IsLoaded());
    EXPECT_NE(platform::headless::DebugLog().find("ATRD"), std::string::npos);
}

// Brute force over a group's packed records.
std::vector<const AtrdPoint*> Within(const AtrdPoint* g, int n, const Vec4& p, float inner, float outer) {
    std::vector<const AtrdPoint*> r;
    for (int i = 0; i < n; ++i) {
        // Uses the unpacked position, so the scan sees the same rounded coordinates as the search
        // it is compared with.
        const Vec4 q = g[i].Position();
        const float d2 = (q.x - p.x) * (q.x - p.x) + (q.z - p.z) * (q.z - p.z);
        // The outer limit is inclusive and the inner one exclusive. A negative inner limit turns
        // the ring into a full disc; 0 would still drop a record exactly at the centre.
        if (d2 <= outer * outer && (inner < 0.0f || d2 > inner * inner)) r.push_back(&g[i]);
    }
    return r;
}

TEST_F(SectionServicesTest, AtrdQueriesEqualABruteForceScan) {
    // A fixed seed repeats the same points and queries on each run, so a failure can be
    // reproduced.
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> coord(0.0f, 200.0f), height(-5.0f, 40.0f), unit(-1.0f, 1.0f);
    for (int round = 0; round < 6; ++round) {
        // The section has 20 groups but only the first three are filled, each with 0 to 89
        // records. Empty groups are therefore possible, and the 128-entry result arrays below
        // cannot overflow.
        std::vector<std::vector<citykit::AtrdStoredPoint>> groups(20);
        for (int g = 0; g < 3; ++g) {
            const int n = int(rng() % 90);
            for (int i = 0; i < n; ++i) {
                citykit::AtrdStoredPoint p;
                // Shifts the points into x from -100 to 100 and z from 400 to 600, the rectangle
                // passed to the section writer below.
                p.x = coord(rng) - 100.0f;
                p.y = height(rng);
                p.z = coord(rng) + 400.0f;
                p.dx = unit(rng);
                p.dy = unit(rng);
                p.dz = unit(rng);
                p.carried[0] = uint8_t(i);
                groups[size_t(g)].push_back(p);
            }
        }
        testkit::ChunkWriter w;
        w.Add("ATRD", citykit::AtrdSectionV6(-100, 400, 200, 200, groups), 6);
        ImageFile image(w.BuildImageV3());
        ASSERT_TRUE(image.opened);
        AtrdChunkHandler h;
        h.Load(image.file, 0);
        ASSERT_TRUE(h.IsLoaded());
        // The header now describes 16-byte records from offset 100.
        uint32_t end = 0;
        // Offset 96 holds the end of the last group. Loading a version 6 section rewrites this
        // header in place, so the value has to agree with the number of records reported by the
        // groups.
        std::memcpy(&end, image.file.GetChunkData(0) + 96, 4);
        int total = 0;
        for (int g = 0; g < 20; ++g) {
            int n = 0;
            h.Group(g, &n);
            total += n;
        }
        EXPECT_EQ(end, 100u + 16u * uint32_t(total));
        for (int q = 0; q < 40; ++q) {
            const int g = int(rng() % 3);
            int n = 0;
            const AtrdPoint* recs = h.Group(g, &n);
            // No record may be lost or added when the stored points are repacked.
            ASSERT_EQ(n, int(groups[size_t(g)].size()));
            const Vec4 p(coord(rng) - 100.0f, height(rng), coord(rng) + 400.0f, 1.0f);
            // The outer radius runs from 5 to 65 and the inner is half of it, so queries range
            // from a few records to a large part of the group.
            const float outer = 5.0f + coord(rng) * 0.3f, inner = outer * 0.5f;
            const AtrdPoint* out1[128];
            const AtrdPoint* out2[128];
            int c1 = 0, c2 = 0;
            h.CollectBoth(g, p, inner, outer, out1, &c1, 128, out2, &c2, 128);
            auto near = Within(recs, n, p, -1.0f, outer), ring = Within(recs, n, p, inner, outer);
            // Compared as sets because the search may return records in another order than the
            // scan. The count checks that follow catch a record returned twice, which a set would
            // hide.
            EXPECT_EQ(std::set<const AtrdPoint*>(out1, out1 + c1), std::set<const AtrdPoint*>(near.begin(), near.end()));
            EXPECT_EQ(std::set<const AtrdPoint*>(out2, out2 + c2), std::set<const AtrdPoint*>(ring.begin(), ring.end()));
            EXPECT_EQ(c1, int(near.size()));
            EXPECT_EQ(c2, int(ring.size()));
            // Nearest in 2D and 3D against a scan.
            for (bool threeD : {false, true}) {
                const AtrdPoint* best = nullptr;
                // Both the search and the scan begin at the squared limit of 900. When nothing is
                // nearer, both stay there and still agree.
                float bestSq = 30.0f * 30.0f;
                if (threeD) {
                    h.FindNearest3D(g, p, 30.0f, &best, &bestSq);
                } else {
                    h.FindNearest2D(g, p, 30.0f, &best, &bestSq);
                }
                float scan = 30.0f * 30.0f;
                for (int i = 0; i < n; ++i) {
                    const Vec4 r = recs[i].Position();
                    const float dy = threeD ? r.y - p.y : 0.0f;
                    scan = std::min(scan, (r.x - p.x) * (r.x - p.x) + dy * dy + (r.z - p.z) * (r.z - p.z));
                }
                EXPECT_FLOAT_EQ(bestSq, scan);
                // A record has to be reported only when the scan found one inside the limit;
                // otherwise best may remain null.
                if (scan < 900.0f) {
                    EXPECT_NE(best, nullptr);
                }
            }
        }
    }
}

// Two sections lie side by side along x and both fill group 4, so correct answers need the
// provider to combine them. The cases cover the nearest record, rings, full lists and the inactive
// state.
TEST_F(SectionServicesTest, AtrdProviderFansOutOverActivatedSections) {
    std::vector<std::vector<citykit::AtrdStoredPoint>> left(20), right(20);
    for (int i = 0; i < 10; ++i) {
        citykit::AtrdStoredPoint p;
        p.x = float(i) * 10.0f;  // 0..90 along x
        p.z = 0.0f;
        // The list stores a copy, so p can be changed and reused for the right section.
        left[4].push_back(p);
        p.x = 100.0f + float(i) * 10.0f;  // 100..190
        p.z = 4.0f;
        right[4].push_back(p);
    }
    testkit::ChunkWriter w;
    // The rectangles cover x from 0 to 100 and from 95 to 195, so they overlap and a query near
    // the border concerns both sections.
    w.Add("ATRD", citykit::AtrdSectionV6(0, -50, 100, 100, left), 6);
    w.Add("ATRD", citykit::AtrdSectionV6(95, -50, 100, 100, right), 6);
    ImageFile image(w.BuildImageV3());
    OwnedService<AtrdProvider> provider(ServiceId::WorldChunkHandler74);
    ASSERT_NE(provider.service, nullptr);
    auto* a = static_cast<AtrdChunkHandler*>(provider.service->CreateHandler());
    auto* b = static_cast<AtrdChunkHandler*>(provider.service->CreateHandler());
    a->Load(image.file, 0);
    b->Load(image.file, 1);
    const AtrdPoint* best = nullptr;
    provider.service->FindNearest2D(4, Vec4(97, 0, 0, 1), 50.0f, &best);
    // Loading alone does not make a section searchable; the provider looks only at activated ones.
    EXPECT_EQ(best, nullptr);  // nothing activated
    provider.service->Activate(a, 1);
    provider.service->Activate(b, 2);
    // The nearer record lies in the second section, whichever answers first.
    provider.service->FindNearest2D(4, Vec4(97, 0, 0, 1), 50.0f, &best);
    ASSERT_NE(best, nullptr);
    EXPECT_NEAR(best->Position().x, 100.0f, 0.02f);
    // Now the left section wins: 90 is 1 unit away, while 100 is about 9.8 away.
    provider.service->FindNearest2D(4, Vec4(91, 0, 0, 1), 50.0f, &best);
    EXPECT_NEAR(best->Position().x, 90.0f, 0.02f);
    const AtrdPoint* keep = best;
    provider.service->FindNearest3D(4, Vec4(500, 0, 0, 1), 5.0f, &best);
    EXPECT_EQ(best, keep);  // none within the limit: unchanged

    // Ring 5..10 around x = 96: records at 90 (6 away) and 100 (4.47 away) -> only 90.
    const AtrdPoint* out[8];
    int count = 0;
    provider.service->CollectRing(4, Vec4(96, 0, 2, 1), 5.0f, 10.0f, out, &count, 8);
    ASSERT_EQ(count, 1);
    EXPECT_NEAR(out[0]->Position().x, 90.0f, 0.02f);
    count = 5;  // counts start at 0
    // Without an inner limit both neighbours count: their squared distances are 36 + 4 = 40 and 16
    // + 4 = 20, under 100. The old count of 5 must not survive.
    provider.service->CollectNear(4, Vec4(96, 0, 2, 1), 10.0f, out, &count, 8);
    EXPECT_EQ(count, 2);
    // Stops as soon as both lists are full.
    const AtrdPoint* o1[2];
    const AtrdPoint* o2[1];
    int c1 = 0, c2 = 0;
    // Far more records match than the lists can hold, so the counts must end exactly at the
    // capacities 2 and 1, with nothing written beyond them.
    provider.service->CollectBoth(4, Vec4(100, 0, 0, 1), 5.0f, 100.0f, o1, &c1, 2, o2, &c2, 1);
    EXPECT_EQ(c1, 2);
    EXPECT_EQ(c2, 1);
    // With list 1 full the rest of list 2 comes from ring queries.
    const AtrdPoint* r2[20];
    c1 = c2 = 0;
    // All 20 records are within 150 units of x = 100, the farthest being 100 away. Only the one at
    // x = 100, z = 4 is inside the inner limit of 5, which leaves 19 for the second list although
    // the first holds just one.
    provider.service->CollectBoth(4, Vec4(100, 0, 0, 1), 5.0f, 150.0f, o1, &c1, 1, r2, &c2, 20);
    EXPECT_EQ(c1, 1);
    EXPECT_EQ(c2, 19);  // every record but the one 4 units away
    provider.service->Deactivate(a);
    provider.service->Deactivate(b);
    a->Unload();
    b->Unload();
    provider.service->DestroyHandler(a);
    provider.service->DestroyHandler(b);
}

// ---- GEBI, SCND, IRDT ----

TEST_F(SectionServicesTest, EmbeddedServicesRegisterTheirSectionsByKind) {
    OwnedService<GebiService> gebi(ServiceId::WorldChunkHandler77);
    OwnedService<ScndService> scnd(ServiceId::WorldChunkHandler78);
    OwnedService<ScndProvider> scndProvider(ServiceId::WorldChunkHandler79);
    ASSERT_TRUE(gebi.service && scnd.service && scndProvider.service);
    ChunkHandler* g = gebi.service->CreateHandler();
    EXPECT_EQ(g, gebi.service->CreateHandler());  // the embedded one, every time
    ChunkHandler* s = scnd.service->CreateHandler();
    auto* s1 = static_cast<ScndChunkHandler*>(scndProvider.service->CreateHandler());
    ASSERT_NE(s1, nullptr);
    EXPECT_EQ(s->Tag(), MakeTag("SCND"));

    testkit::ChunkWriter w;
    w.Add("GEBI", citykit::GebiSection(96, 1), 9);
    w.Add("SCND", citykit::ScndSection(64, 40, 48, 0, 3, 4), 5);
    w.Add("SCND", citykit::ScndSection(64, 40, 48, 2, 3, 4), 1);
    w.Add("SCND", citykit::ScndSection(64, 40, 80, 2, 3, 4), 1);  // used offset outside
    ImageFile image(w.BuildImageV3());
    ASSERT_TRUE(image.opened);

    g->Load(image.file, 0);
    ASSERT_EQ(world.calls.size(), 1u);
    EXPECT_EQ(world.calls[0].value, 3);
    // The second part is a pointer 64 bytes into the chunk's own data, so it is valid only as long
    // as that data is.
    EXPECT_EQ(static_cast<GebiChunkHandler*>(g)->SecondSection(), image.file.GetChunkData(0) + 64);
    gebi.service->Activate(g, 5);
    gebi.service->Deactivate(g);
    EXPECT_EQ(world.calls[1].what, "activate");
    // The key passed to Activate is handed on unchanged to the registry.
    EXPECT_EQ(world.calls[1].value, 5);
    EXPECT_EQ(world.calls[2].what, "deactivate");

    s->Load(image.file, 1);  // any version
    EXPECT_EQ(world.calls.back().what, "register");
    EXPECT_EQ(world.calls.back().value, 0);
    uint32_t word1 = 1;
    std::memcpy(&word1, image.file.GetChunkData(1) + 4, 4);
    EXPECT_EQ(word1, 0u);  // no records counted: the offset is cleared
    s->Unload();
    EXPECT_EQ(world.calls.back().what, "unregister");

    // The count is taken before a refused load, to show that a chunk of the wrong version never
    // reaches the registry.
    const size_t before = world.calls.size();
    s1->Load(image.file, 1);  // version 5: the provider's handler takes only 1
    EXPECT_EQ(s1->Section(), nullptr);
    EXPECT_EQ(world.calls.size(), before);
    s1->Load(image.file, 2);
    EXPECT_EQ(s1->Section(), image.file.GetChunkData(2));
    std::memcpy(&word1, image.file.GetChunkData(2) + 4, 4);
    // Here two records are counted, so the offset 48 is kept, in contrast to the cleared one in
    // chunk 1.
    EXPECT_EQ(word1, 48u);
    s1->Load(image.file, 3);  // replaces the first: unregistered, then refused
    EXPECT_EQ(s1->Section(), nullptr);
    EXPECT_EQ(world.calls.back().what, "unregister");
    g->Unload();
    scndProvider.service->DestroyHandler(s1);
}

// Still runs the real InteriorLighting data handling, then notes the section pointer. A null entry
// marks the moment the data was withdrawn.
class RecordingLighting : public InteriorLighting {
public:
    ChunkHandler* CreateHandler() override { return nullptr; }
    void DestroyHandler(ChunkHandler*) override {}
    void SetInteriorData(BlockView section) override {
        InteriorLighting::SetInteriorData(section);
        seen.push_back(section.Data());
    }
    std::vector<const uint8_t*> seen;
};

TEST_F(SectionServicesTest, IrdtSettlesVolumesAndFeedsTheLighting) {
    RecordingLighting lighting;
    ServiceTable::Set(ServiceId::InteriorLighting, &lighting);
    // A box of half sizes 2, 4, 8 turned a quarter around y and placed at (10, 0, 20): its
    // world-to-unit matrix has columns of lengths 1/2, 1/4, 1/8.
    const std::vector<float> box = {0, 0, -0.125f, 0, 0, 0.25f, 0, 0, 0.5f, 0, 0, 0, -10, 0, 20, 1};
    // Room 0 has one volume, room 1 has two and room 2 has one, so the section stores four
    // matrices in a row.
    const std::vector<citykit::IrdtRoom> rooms = {{{box}}, {{box, box}}, {{box}}};
    testkit::ChunkWriter w;
    w.Add("IRDT", citykit::IrdtSection(rooms, 7, 8), 2);
    w.Add("IRDT", citykit::IrdtSection(rooms), 1);
    Bytes bad = citykit::IrdtSection(rooms);
    // Overwrites a header word with 5000, which makes the section inconsistent, so the load must
    // refuse it.
    citykit::PutU32(bad, 40, 5000);
    w.Add("IRDT", bad, 2);
    ImageFile image(w.BuildImageV3());
    ASSERT_TRUE(image.opened);
    OwnedService<IrdtService> irdt(ServiceId::WorldChunkHandler75);
    ChunkHandler* h = irdt.service->CreateHandler();
    EXPECT_EQ(h->Tag(), MakeTag("IRDT"));
    h->Load(image.file, 0);
    ASSERT_EQ(world.calls.size(), 1u);
    EXPECT_EQ(world.calls[0].value, 1);
    ASSERT_EQ(lighting.seen.size(), 1u);
    EXPECT_EQ(lighting.seen[0], image.file.GetChunkData(0));
    const uint8_t* data = image.file.GetChunkData(0);
    // Reads float k of volume v from the loaded chunk: 64 header bytes, three room entries of 24
    // bytes, then 64 bytes per matrix. Volume 1 begins at 64 + 72 + 64 = 200.
    auto volume = [&](int v, int k) {
        float f;
        std::memcpy(&f, data + 64 + 24 * 3 + 64 * v + 4 * k, 4);
        return f;
    };
    // Room 0's volume is not a room's: left as stored.
    EXPECT_EQ(volume(0, 2), -0.125f);
    // Volumes 1 to 3 belong to rooms 1 and 2. Their first row now holds the half sizes 2, 4 and 8,
    // and the other rows are multiplied by them column by column: 0.25 * 4 = 1, 0.5 * 2 = 1, -10 *
    // 2 = -20 and 20 * 8 = 160.
    for (int v = 1; v <= 3; ++v) {
        EXPECT_FLOAT_EQ(volume(v, 0), 2.0f);
        EXPECT_FLOAT_EQ(volume(v, 1), 4.0f);
        EXPECT_FLOAT_EQ(volume(v, 2), 8.0f);
        EXPECT_FLOAT_EQ(volume(v, 3), 1.0f);
        EXPECT_FLOAT_EQ(volume(v, 5), 1.0f);  // rows scaled per column: unit rotation rows
        EXPECT_FLOAT_EQ(volume(v, 8), 1.0f);
        EXPECT_FLOAT_EQ(volume(v, 12), -20.0f);
        EXPECT_FLOAT_EQ(volume(v, 14), 160.0f);
        EXPECT_FLOAT_EQ(volume(v, 15), 1.0f);
    }
    h->Unload();
    EXPECT_EQ(world.calls.back().what, "unregister");
    ASSERT_EQ(lighting.seen.size(), 2u);
    // Unloading passes an empty view on, so the lighting does not keep a pointer to data that is
    // going away.
    EXPECT_EQ(lighting.seen[1], nullptr);
    h->Load(image.file, 1);
    h->Load(image.file, 2);
    // Neither the wrong version nor the broken section gets as far as the lighting, so no new
    // entry appears.
    EXPECT_EQ(lighting.seen.size(), 2u);
    EXPECT_NE(platform::headless::DebugLog().find("IRDT"), std::string::npos);
    // The lighting object is a local of this test, so its slot must be emptied before it goes out
    // of scope.
    ServiceTable::Clear(ServiceId::InteriorLighting);
}

}  // namespace
