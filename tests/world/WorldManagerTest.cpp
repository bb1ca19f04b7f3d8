/*
 * Tests how the world manager gathers separately loaded sections into sectors and what it then
 * does with them. Sections are matched by a two-word key; once the right ones have met, the sector
 * becomes ready and can be activated, drawn, queried and hit by physics bodies. The fixture feeds
 * the manager hand-written section bytes and gives it a recording drawing object, whose call
 * strings end in the sector's record number and whose answers each test sets beforehand. The last
 * test replaces the hand-written collision and instance sections with real handlers loading from a
 * chunk image.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/Factory.h"
#include "kit/ChunkWriter.h"
#include "kit/city/CityWriters.h"
#include "physics/PhysBody.h"
#include "physics/PhysContact.h"
#include "physics/PhysWorld.h"
#include "physics/kit/PhysKit.h"
#include "render/RenderView.h"
#include "world/GebiChunkHandler.h"
#include "world/ImpactSoundSink.h"
#include "world/JnrChunkHandler.h"
#include "world/SectionHandler.h"
#include "world/WorldFakes.h"
#include "world/WorldManager.h"

namespace {

// A section handler over bytes the test writes; the instance kind's records start 64 bytes on.
class TestSection : public TwoSectionHandler {
public:
    // Writes the two key words at the byte offset that belongs to the kind: 32, 0, 28 or 4. The
    // kind must be 0 to 3. A section too small for its key gets none and keeps the 0xAB fill, so a
    // read from it would give a visibly wrong number rather than zero.
    TestSection(int kind, int32_t k0, int32_t k1, size_t size = 128) : bytes(size, 0xAB) {
        static constexpr uint32_t kKeyAt[4] = {32, 0, 28, 4};
        if (kKeyAt[kind] + 8 <= size) {
            std::memcpy(bytes.data() + kKeyAt[kind], &k0, 4);
            std::memcpy(bytes.data() + kKeyAt[kind] + 4, &k1, 4);
        }
        Attach();
    }
    // The views point into the byte vector, so the vector must not be resized after this. Below 64
    // bytes there is no second part; otherwise it starts at byte 64, where instance records are
    // expected.
    void Attach() {
        view_ = BlockView(bytes.data(), bytes.size());
        section_ = bytes.data();
        second_ = bytes.size() >= 64 ? bytes.data() + 64 : nullptr;
    }
    // The index counts 4-byte words from the start of the section and is not checked against its
    // size. Writing in place keeps the attached views valid.
    void Word(size_t i, int32_t v) { std::memcpy(bytes.data() + 4 * i, &v, 4); }
    void Float(size_t i, float v) { std::memcpy(bytes.data() + 4 * i, &v, 4); }
    void Load(ChunkFile&, int) override {}
    void Unload() override {}
    uint32_t Tag() const override { return 0; }
    std::vector<uint8_t> bytes;
};

// Records what the manager asks of the sector content, with scripted answers.
class RecordingDrawing : public SectorDrawing {
public:
    // Keeps only a reference: the manager is needed later to turn a sector's address into its
    // record number.
    explicit RecordingDrawing(WorldManager& m) : manager(m) {}
    void ResetInstanceState(WorldSector& s) override { Note("reset", s); }
    void ApplyLodTable(WorldSector& s) override { Note("lod" + std::to_string(s.kind), s); }
    void Show(WorldSector& s) override { Note("show", s); }
    void Hide(WorldSector& s) override { Note("hide", s); }
    // The pass is copied before the count is raised, so lastPass shows the count as it was before
    // this sector's own share was added.
    void Draw(WorldSector& s, WorldDrawPass& pass) override {
        Note(pass.interiorMode ? "draw-interior-mode" : "draw", s);
        lastPass = pass;
        pass.drawnCount += drawnPerSector;
    }
    void FlushBatch(WorldDrawPass&) override { ++flushes; }
    // Returning the scale unchanged lets the ramp test see the manager's own value once the ramp
    // has ended.
    float AdaptLodScale(float w, int32_t drawn) override {
        adaptedFrom.push_back(w);
        lastDrawn = drawn;
        return w;
    }
    // Appends after the hits already in the buffer and returns the new total, not the number
    // added. The manager can thus pass the count on from sector to sector.
    int32_t QueryObjects(WorldSector& s, const Vec4&, float, SectorQueryHit* out, int32_t count, int32_t capacity,
                         int32_t) override {
        for (int k = 0; k < perSectorHits && count < capacity; ++k) out[count++] = {s.instanceArray + 32 * k, 1.0f};
        return count;
    }
    int32_t FindRoom(WorldSector&, const Vec4&, int32_t) override { return room; }
    void UpdateInteriorState(WorldSector& s) override { Note("tick", s); }
    uint32_t VisibleRoomMask(const WorldSector&) override { return mask; }
    // Places the root cell at 1000 to 1200 in x and 2000 to 2200 in z, which the hidden-outside
    // test relies on for its camera positions.
    bool RootCell(const WorldSector&, float* x, float* z, float* size, float* ox, float* oz) override {
        *x = 0.0f;
        *z = 0.0f;
        *size = 200.0f;
        *ox = 1000.0f;
        *oz = 2000.0f;
        return true;
    }
    int32_t ApplyDamage(WorldSector& s, DamageRecord&) override {
        Note("damage", s);
        return damageAnswer;
    }
    int32_t QueryPlacements(WorldSector&, const Vec4&, float, uint16_t* out, int32_t capacity) override {
        int32_t n = 0;
        for (uint16_t i : placements)
            if (n < capacity) out[n++] = i;
        return n;
    }

    // Compares addresses with the manager's records, so the number is the record's fixed place and
    // not its rank in the registered, active or sorted order.
    int Index(const WorldSector& s) const {
        for (int i = 0; i < WorldManager::kSectorCount; ++i)
            if (&manager.Sector(i) == &s) return i;
        return -1;
    }
    void Note(const std::string& what, const WorldSector& s) { calls.push_back(what + " " + std::to_string(Index(s))); }

    WorldManager& manager;
    std::vector<std::string> calls;
    WorldDrawPass lastPass;
    std::vector<float> adaptedFrom;
    int32_t lastDrawn = -1;
    int flushes = 0;
    int drawnPerSector = 0;
    int perSectorHits = 0;
    int32_t room = 0;
    uint32_t mask = 1;
    int32_t damageAnswer = 10;
    std::vector<uint16_t> placements;
};

class WorldManagerTest : public ::testing::Test {
protected:
    // The recorder binds to the manager, which works because the manager is declared before it and
    // so is constructed first.
    WorldManagerTest() : drawing(manager) { manager.SetDrawing(&drawing); }

    // Instance section: count, then the ranges' words 4-8; records 64 bytes on.
    TestSection& Instances(int32_t k0, int32_t k1, int32_t count = 2, int32_t w5 = 0, int32_t w7 = 2) {
        auto& s = Keep(new TestSection(3, k0, k1, 64 + 32 * 4));
        s.Word(0, count);
        s.Word(5, w5);
        s.Word(7, w7);
        return s;
    }
    TestSection& Scene(int32_t k0, int32_t k1) { return Keep(new TestSection(0, k0, k1)); }
    // The centre goes to words 5 and 6, just before the key at byte 28, which is word 7.
    TestSection& Collision(int32_t k0, int32_t k1, float x, float z) {
        auto& s = Keep(new TestSection(2, k0, k1));
        s.Float(5, x);
        s.Float(6, z);
        return s;
    }
    // Sections stay alive until the fixture dies, because the manager holds pointers to them. Each
    // is its own heap object, so references stay good when the vector grows.
    TestSection& Keep(TestSection* s) {
        owned.emplace_back(s);
        return *s;
    }
    // A ready exterior sector with its centre at (x, z).
    WorldSector* Exterior(int32_t k0, float x, float z, TestSection* instances = nullptr) {
        manager.RegisterChunk(&Scene(k0, 0), WorldManager::kSceneSection);
        manager.RegisterChunk(&Collision(k0, 0, x, z), WorldManager::kCollisionSection);
        manager.RegisterChunk(instances ? instances : &Instances(k0, 0), WorldManager::kInstanceSection);
        return manager.Registered(manager.RegisteredCount() - 1);
    }
    // The rows hold the camera's axes and row 3 its position, so moving the camera changes only
    // that last row.
    static Mat44 CameraAt(float x, float y, float z) {
        Mat44 m = {};
        m.m[0][0] = 1.0f;
        m.m[1][1] = 1.0f;
        m.m[2][2] = 1.0f;  // looks along -z
        m.m[3][0] = x;
        m.m[3][1] = y;
        m.m[3][2] = z;
        m.m[3][3] = 1.0f;
        return m;
    }

    WorldManager manager;
    RecordingDrawing drawing;
    std::vector<std::unique_ptr<TestSection>> owned;
};

TEST_F(WorldManagerTest, SectionKeysAreReadAtEachKindsOffsets) {
    struct Case {
        int kind;
        uint32_t offset;
    } cases[] = {{0, 32}, {1, 0}, {2, 28}, {3, 4}};
    for (const Case& c : cases) {
        TestSection s(c.kind, 0x1234, -77);
        int32_t key[2];
        WorldManager::SectionKey(&s, c.kind, key);
        EXPECT_EQ(key[0], 0x1234) << c.kind;
        EXPECT_EQ(key[1], -77) << c.kind;
    }
    // Kind 4 has no key offset. The array is left uninitialised, so the zeros below must come from
    // SectionKey itself.
    TestSection s(0, 5, 6);
    int32_t key[2];
    WorldManager::SectionKey(&s, 4, key);
    EXPECT_EQ(key[0], 0);
    EXPECT_EQ(key[1], 0);
    // Six bytes cannot hold the eight-byte key even at offset 0, so the expected result is zero
    // and not the 0xAB fill.
    TestSection shortOne(1, 5, 6, 6);
    WorldManager::SectionKey(&shortOne, 1, key);
    EXPECT_EQ(key[0], 0) << "a key past the section's end is not read";
}

TEST_F(WorldManagerTest, SceneAloneIsNotReadyAndInstancesMakeItReady) {
    manager.RegisterChunk(&Scene(7, 8), WorldManager::kSceneSection);
    ASSERT_EQ(manager.RegisteredCount(), 1);
    WorldSector* sector = manager.Registered(0);
    EXPECT_FALSE(sector->IsReady());
    EXPECT_EQ(sector->kind, WorldSector::kFree);
    // The drawing side hears nothing of a sector until it is ready.
    EXPECT_TRUE(drawing.calls.empty());

    TestSection& inst = Instances(7, 8);
    manager.RegisterChunk(&inst, WorldManager::kInstanceSection);
    EXPECT_EQ(manager.RegisteredCount(), 1);
    EXPECT_TRUE(sector->IsReady());
    EXPECT_EQ(sector->kind, WorldSector::kExterior);
    EXPECT_EQ(sector->instanceArray, inst.bytes.data() + 64);
    // The instance state is reset before the level-of-detail table is applied, and both happen
    // once, when the sector becomes ready. The 1 in "lod1" is the sector's kind, which must
    // therefore be set by then.
    EXPECT_EQ(drawing.calls, (std::vector<std::string>{"reset 0", "lod1 0"}));
}

TEST_F(WorldManagerTest, KindsOfReadySectors) {
    // The key (-2, -2) is what makes this sector the whole-city one; its sections are of the same
    // kinds as those of an ordinary exterior.
    manager.RegisterChunk(&Scene(-2, -2), WorldManager::kSceneSection);
    manager.RegisterChunk(&Instances(-2, -2), WorldManager::kInstanceSection);
    manager.RegisterChunk(&Keep(new TestSection(1, 3, 3)), WorldManager::kInteriorSection);
    manager.RegisterChunk(&Instances(3, 3), WorldManager::kInstanceSection);
    // Here the instances come before the scene, which shows that the arrival order does not
    // matter.
    manager.RegisterChunk(&Instances(4, 4), WorldManager::kInstanceSection);
    manager.RegisterChunk(&Scene(4, 4), WorldManager::kSceneSection);
    ASSERT_EQ(manager.RegisteredCount(), 3);
    EXPECT_EQ(manager.Registered(0)->kind, WorldSector::kWholeCity);
    EXPECT_EQ(manager.Registered(1)->kind, WorldSector::kInterior);
    EXPECT_EQ(manager.InteriorSector(), manager.Registered(1));
    EXPECT_EQ(manager.Registered(2)->kind, WorldSector::kExterior);
    // A collision section alone never readies anything.
    manager.RegisterChunk(&Collision(9, 9, 0, 0), WorldManager::kCollisionSection);
    EXPECT_EQ(manager.Registered(3)->kind, WorldSector::kFree);
}

TEST_F(WorldManagerTest, UnregisteringOneSectionClearsTheWholeSector) {
    WorldSector* first = Exterior(1, 0, 0);
    manager.RegisterChunk(&Keep(new TestSection(1, 2, 0)), WorldManager::kInteriorSection);
    TestSection& interiorInstances = Instances(2, 0);
    manager.RegisterChunk(&interiorInstances, WorldManager::kInstanceSection);
    WorldSector* third = Exterior(3, 0, 0);
    ASSERT_EQ(manager.RegisteredCount(), 3);

    // The middle sector goes, so the registered list has to close up: the third moves to place 1
    // while its record stays where it was. The freed record gets the key (-1, -1), which marks it
    // as unused.
    manager.UnregisterChunk(&interiorInstances, WorldManager::kInstanceSection);
    EXPECT_EQ(manager.RegisteredCount(), 2);
    EXPECT_EQ(manager.Registered(0), first);
    EXPECT_EQ(manager.Registered(1), third);
    EXPECT_EQ(manager.InteriorSector(), nullptr);
    WorldSector& cleared = manager.Sector(1);
    EXPECT_EQ(cleared.interior, nullptr);
    EXPECT_EQ(cleared.instances, nullptr);
    EXPECT_EQ(cleared.instanceArray, nullptr);
    EXPECT_TRUE(cleared.HasKey(-1, -1));
    EXPECT_EQ(cleared.kind, WorldSector::kFree);

    // A key no sector has changes nothing; the freed record is the next one filled.
    manager.UnregisterChunk(&Scene(99, 0), WorldManager::kSceneSection);
    EXPECT_EQ(manager.RegisteredCount(), 2);
    manager.RegisterChunk(&Scene(4, 0), WorldManager::kSceneSection);
    EXPECT_EQ(manager.Registered(2), &manager.Sector(1));
}

TEST_F(WorldManagerTest, UnregisteringAnActiveSectorSwitchesItOffFirst) {
    TestSection& inst = Instances(1, 0);
    Exterior(1, 0, 0, &inst);
    Exterior(2, 0, 0);
    manager.ActivateSector(&inst, 3);
    // This section object was never registered; activation finds the sector by the key it carries.
    manager.ActivateSector(&Instances(2, 0), 5);
    drawing.calls.clear();
    manager.UnregisterChunk(&inst, WorldManager::kInstanceSection);
    // Only the sector going away is hidden. The other moves up to active place 0 and takes its key
    // 5 along, so sectors and keys must be shifted together.
    EXPECT_EQ(drawing.calls, (std::vector<std::string>{"hide 0"}));
    EXPECT_EQ(manager.Active(0), &manager.Sector(1));
    EXPECT_EQ(manager.ActiveKey(0), 5);
    EXPECT_EQ(manager.Active(1), nullptr);
}

TEST_F(WorldManagerTest, TwelfthKeyIsRefused) {
    // Keys 100 to 110 fill all eleven records. A further key is dropped without pushing out a
    // sector or leaving its key in one.
    for (int k = 0; k < WorldManager::kSectorCount; ++k) Exterior(100 + k, 0, 0);
    EXPECT_EQ(manager.RegisteredCount(), 11);
    manager.RegisterChunk(&Scene(500, 0), WorldManager::kSceneSection);
    EXPECT_EQ(manager.RegisteredCount(), 11);
    for (int k = 0; k < WorldManager::kSectorCount; ++k) EXPECT_FALSE(manager.Sector(k).HasKey(500, 0));
}

TEST_F(WorldManagerTest, ActivationKeepsKeyOrderAndShowsAndHides) {
    Exterior(1, 0, 0);
    Exterior(2, 0, 0);
    Exterior(3, 0, 0);
    drawing.calls.clear();
    // These are new sections with the keys of registered ones, so what follows depends on key
    // lookup and not on handler identity.
    TestSection& a = Instances(1, 0);
    TestSection& b = Instances(2, 0);
    TestSection& c = Instances(3, 0);
    manager.ActivateSector(&a, 50);
    manager.ActivateSector(&b, 10);
    manager.ActivateSector(&c, 30);
    manager.ActivateSector(&c, 30);  // already on
    manager.ActivateSector(&Instances(77, 0), 1);  // never registered
    // Activation keys 10, 30 and 50 put records 1, 2 and 0 in that order, although they were
    // activated as 0, 1, 2.
    EXPECT_EQ(manager.Active(0), &manager.Sector(1));
    EXPECT_EQ(manager.Active(1), &manager.Sector(2));
    EXPECT_EQ(manager.Active(2), &manager.Sector(0));
    EXPECT_EQ(manager.Active(3), nullptr);
    EXPECT_EQ(manager.ActiveKey(1), 30);
    // FindSector looks among the active sectors only: the same key gives nothing once the sector
    // is switched off below, though it stays registered.
    EXPECT_EQ(manager.FindSector(3, 0), &manager.Sector(2));
    EXPECT_EQ(manager.FindSector(4, 0), nullptr);

    manager.DeactivateSector(&c);
    manager.DeactivateSector(&c);
    EXPECT_EQ(manager.Active(0), &manager.Sector(1));
    EXPECT_EQ(manager.Active(1), &manager.Sector(0));
    EXPECT_EQ(manager.Active(2), nullptr);
    EXPECT_EQ(manager.FindSector(3, 0), nullptr);
    // The repeated activation, the unknown key and the second deactivation leave no trace; each
    // real change is reported once.
    EXPECT_EQ(drawing.calls, (std::vector<std::string>{"show 0", "show 1", "show 2", "hide 2"}));
}

TEST_F(WorldManagerTest, InstanceAddressesMatchBelowTheCountOnly) {
    TestSection& inst = Instances(1, 0);
    Exterior(1, 0, 0, &inst);
    manager.ActivateSector(&inst, 0);
    WorldSector* sector = nullptr;
    int32_t index = -1;
    const uint8_t* records = inst.bytes.data() + 64;
    // The index is the distance from the array divided by the 32-byte record size, so 32 bytes on
    // is instance 1.
    EXPECT_TRUE(manager.SectorOfInstance(records + 32, &sector, &index));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(sector, &manager.Sector(0));
    // The buffer has room for four records but the count is 2, so this address lies inside the
    // section and is still refused as index 2.
    EXPECT_FALSE(manager.SectorOfInstance(records + 64, &sector, &index)) << "index equal to the count";
    EXPECT_FALSE(manager.SectorOfInstance(records - 32, &sector, &index)) << "before the array";
}

TEST_F(WorldManagerTest, ObjectContactDecidesByRangeAndFlags) {
    // Four instances with the range words 1 and 3: only indices 1 and 2 can collide.
    TestSection& inst = Instances(1, 0, 4, 1, 3);
    Exterior(1, 0, 0, &inst);
    manager.ActivateSector(&inst, 0);
    WorldSector& sector = manager.Sector(0);
    const uint8_t* records = inst.bytes.data() + 64;

    PhysBody body = {};
    body.kind = kPhysKindStatic;
    PhysBody car = {};
    car.kind = kPhysKindDynamic;
    car.dyn.velocity = Vec4(3.0f, 4.0f, 0.0f, 0.0f);
    car.dyn.mass = 1000.0f;

    struct Case {
        int index;
        bool hidden, broken, dynamic;
        int32_t answer;
        bool damaged;
    } cases[] = {
        {0, false, false, false, 10, false},  // below w5: not a colliding instance of the range
        {3, false, false, false, 10, false},  // at w7
        {4, false, false, false, 10, false},  // at the count
        {1, false, false, false, 7, true},    // ApplyDamage answers
        {2, true, false, false, 9, false},
        {2, false, true, false, 9, false},
        {2, false, true, true, 7, true},
    };
    // The scripted 7 differs from the manager's own answers 9 and 10, so a 7 proves that the
    // result came from ApplyDamage.
    drawing.damageAnswer = 7;
    for (const Case& c : cases) {
        drawing.calls.clear();
        sector.hidden.reset();
        sector.broken.reset();
        // A hidden instance gives 9 without any damage. A broken one does the same for a static
        // body, but a dynamic body that stands for a broken instance still takes damage.
        if (c.hidden) sector.hidden.set(size_t(c.index));
        if (c.broken) sector.broken.set(size_t(c.index));
        PhysBody& self = c.dynamic ? car : body;
        // A body names its instance by keeping the record's address in the filter word. For index
        // 4 the address is the end of the buffer and is only compared, never read.
        self.filterWord = reinterpret_cast<intptr_t>(records + 32 * c.index);
        PhysBody other = {};
        other.kind = kPhysKindDynamic;
        other.dyn.velocity = Vec4(0.0f, 0.0f, 2.0f, 0.0f);
        other.dyn.mass = 500.0f;
        EXPECT_EQ(manager.ObjectContact(&self, &other), c.answer) << c.index;
        EXPECT_EQ(!drawing.calls.empty(), c.damaged) << c.index;
        // The damage record is filled for each instance in range, even when the answer is 9 and
        // ApplyDamage is not called.
        if (c.answer != 10) {
            EXPECT_EQ(sector.damage.index, c.index);
            EXPECT_EQ(sector.damage.velocity.z, 2.0f);
            // Speed times mass of the other body gives 2 * 500 = 1000. A dynamic instance adds its
            // own: the velocity (3, 4, 0) has length 5, times 1000 makes 5000. The sums 1000 and
            // 6000 scale to about 0.048 and 0.286.
            const float expected = (2.0f * 500.0f + (c.dynamic ? 5.0f * 1000.0f : 0.0f)) * 0.000047619047f;
            EXPECT_FLOAT_EQ(sector.damage.impulse, expected);
            EXPECT_EQ(sector.damage.dynamicBody, c.dynamic ? &car : nullptr);
        }
    }
}

TEST_F(WorldManagerTest, CullPlanesBoundTheHorizontalWedge) {
    // Quarter turn at aspect 1: k = sqrt(2), a half-angle of about 54.7 degrees.
    Vec4 planes[3], back;
    WorldManager::BuildCullPlanes(CameraAt(0, 0, 0), 1.5707964f, 1.0f, planes, &back);
    EXPECT_FLOAT_EQ(planes[0].z, 1.0f);
    const float k = std::sqrt(2.0f);
    // The angles lie close to the 54.7 degree limit on both sides: 54 is inside and 55.5 outside.
    // A direction is inside when neither side plane gives a negative product.
    for (float degrees : {0.0f, 30.0f, 54.0f, 55.5f, 80.0f, -54.0f, -55.5f}) {
        const float t = degrees * 3.14159265f / 180.0f;
        const Vec4 v(100.0f * std::sin(t), 0.0f, -100.0f * std::cos(t), 0.0f);
        const bool inside = Vec4::DotXyz(v, planes[1]) >= 0.0f && Vec4::DotXyz(v, planes[2]) >= 0.0f;
        EXPECT_EQ(inside, std::tan(std::fabs(t)) < k) << degrees;
        EXPECT_LT(Vec4::DotXyz(v, planes[0]), 0.0f) << "in front is never behind";
    }
    // Straight down: c1 stays the short horizontal vector, the sides come from the camera's rows.
    Mat44 down = CameraAt(0, 50, 0);
    down.m[1][1] = 0.0f;
    down.m[1][2] = -1.0f;
    down.m[2][1] = 1.0f;
    down.m[2][2] = 0.01f;
    WorldManager::BuildCullPlanes(down, 1.5707964f, 1.0f, planes, &back);
    EXPECT_FLOAT_EQ(planes[0].z, 0.01f);
    EXPECT_NEAR(planes[1].LengthXyz(), 1.0f, 1e-6f);
    EXPECT_NEAR(planes[1].x, -std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(planes[2].x, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(planes[2].z, std::sqrt(0.5f), 1e-6f);
}

TEST_F(WorldManagerTest, SectorsAreDrawnNearestFirst) {
    RenderView view;
    view.SetFieldOfView(1.3f);
    // The distances from the camera are 500, 100, 300 and 300. The two equal ones must keep their
    // registration order, so the sort has to be stable for ties.
    WorldSector* far = Exterior(1, 500, 0);
    WorldSector* near = Exterior(2, 100, 0);
    WorldSector* tieA = Exterior(3, 0, 300);
    WorldSector* tieB = Exterior(4, 300, 0);
    manager.RegisterChunk(&Keep(new TestSection(1, 5, 0)), WorldManager::kInteriorSection);
    manager.RegisterChunk(&Instances(5, 0), WorldManager::kInstanceSection);
    drawing.mask = 1;  // the outside shows through the portals
    drawing.calls.clear();
    manager.Update(CameraAt(0, 0, 0), &view);
    // The interior is ready too but is not counted among the sorted sectors; it is drawn
    // separately, ahead of them.
    ASSERT_EQ(manager.SortedCount(), 4);
    EXPECT_EQ(manager.Sorted(0), near);
    EXPECT_EQ(manager.Sorted(1), tieA);
    EXPECT_EQ(manager.Sorted(2), tieB);
    EXPECT_EQ(manager.Sorted(3), far);
    EXPECT_EQ(drawing.calls, (std::vector<std::string>{"draw 4", "draw 1", "draw 2", "draw 3", "draw 0"}))
        << "the interior first, then nearest first";
    // The pass scales distances by 1.04 over the field of view, so 1.3 gives 0.8.
    EXPECT_FLOAT_EQ(manager.Pass().distanceFactor, 1.04f / 1.3f);
    EXPECT_EQ(drawing.flushes, 1);
}

TEST_F(WorldManagerTest, HiddenOutsideDrawsOnlySectorsAroundTheCamera) {
    RenderView view;
    Exterior(1, 0, 0);   // root cell (0, 0), size 200, origin (1000, 2000): widened to 870..1330
    manager.RegisterChunk(&Scene(-4, -4), WorldManager::kSceneSection);
    manager.RegisterChunk(&Instances(-4, -4), WorldManager::kInstanceSection);
    manager.RegisterChunk(&Scene(-2, -2), WorldManager::kSceneSection);
    manager.RegisterChunk(&Instances(-2, -2), WorldManager::kInstanceSection);
    manager.RegisterChunk(&Keep(new TestSection(1, 5, 0)), WorldManager::kInteriorSection);
    manager.RegisterChunk(&Instances(5, 0), WorldManager::kInstanceSection);
    // Bit 0 of the mask stands for the outside, so 2 means that only a room is visible.
    drawing.mask = 2;
    struct Case {
        float x, z;
        // The cell from 1000 to 1200 is widened by 130 on each side, giving 870 to 1330 in x and
        // 1870 to 2330 in z. The edges count as inside: 870 draws the exterior, 869 does not.
        bool exteriorDrawn;
    } cases[] = {{1100, 2100, true}, {870, 1870, true}, {1330, 2330, true}, {869, 2100, false},
                 {1100, 2331, false}, {5000, 5000, false}};
    for (const Case& c : cases) {
        drawing.calls.clear();
        manager.Update(CameraAt(c.x, 0, c.z), &view);
        std::vector<std::string> expected = {"draw 3"};
        if (c.exteriorDrawn) expected.push_back("draw-interior-mode 0");
        expected.push_back("draw 1");  // (-4, -4) always; whole-city never in this mode
        // The interior must come first, so it is left out of the sort. The order of the rest is
        // not under test, and sorting both lists removes it from the comparison.
        std::sort(drawing.calls.begin() + 1, drawing.calls.end());
        std::sort(expected.begin() + 1, expected.end());
        EXPECT_EQ(drawing.calls, expected) << c.x << " " << c.z;
    }
}

TEST_F(WorldManagerTest, LodRampAfterLeavingAnInterior) {
    RenderView view;
    Exterior(1, 0, 0);
    manager.RegisterChunk(&Keep(new TestSection(1, 5, 0)), WorldManager::kInteriorSection);
    manager.RegisterChunk(&Instances(5, 0), WorldManager::kInstanceSection);
    // The counter starts at its end value, so a city entered from outside gets the full scale at
    // once.
    EXPECT_EQ(manager.RampCounter(), 30);
    manager.Update(CameraAt(0, 0, 0), &view);
    EXPECT_FLOAT_EQ(manager.LodScale(), 1.0f) << "no ramp at start";
    EXPECT_EQ(manager.LastRenderSetting(), "HYPERLOW_DISTANCE:  200.0");

    drawing.room = 3;  // in a room, with the outside visible
    manager.Update(CameraAt(0, 0, 0), &view);
    // Each update in a room that shows the outside starts the ramp over at 0.5, which halves the
    // distance from 200 to 100.
    EXPECT_FLOAT_EQ(manager.LodScale(), 0.5f);
    EXPECT_EQ(manager.LastRenderSetting(), "HYPERLOW_DISTANCE:  100.0");
    drawing.room = 0;
    // Each frame outside adds 0.01: the first gives 0.51 and the 29th 0.79. The next update, after
    // the loop, leaves the scale there.
    for (int frame = 1; frame < 30; ++frame) {
        manager.Update(CameraAt(0, 0, 0), &view);
        EXPECT_NEAR(manager.LodScale(), 0.5f + 0.01f * frame, 1e-6f);
    }
    manager.Update(CameraAt(0, 0, 0), &view);
    EXPECT_NEAR(manager.LodScale(), 0.79f, 1e-6f) << "the ramp ends at 0.79; AdaptLodScale takes over";
    EXPECT_EQ(manager.LastRenderSetting(), "HYPERLOW_DISTANCE:  158.0");

    // In a room whose outside is hidden, the counter is left alone.
    drawing.room = 3;
    drawing.mask = 2;
    manager.Update(CameraAt(0, 0, 0), &view);
    EXPECT_NEAR(manager.LodScale(), 0.79f, 1e-6f);
}

TEST_F(WorldManagerTest, InteriorRoomQueriesByType) {
    const Vec4 p(0, 0, 0, 1);
    EXPECT_FALSE(manager.IsInInterior(p));
    EXPECT_FALSE(manager.IsInInteriorRooms(p));
    EXPECT_EQ(manager.VisibleRoomMask(), 1u);
    // Only the interior section is registered, without instances. The room queries work before the
    // sector is ready.
    manager.RegisterChunk(&Keep(new TestSection(1, 5, 0)), WorldManager::kInteriorSection);
    drawing.mask = 6;
    EXPECT_EQ(manager.VisibleRoomMask(), 6u);
    struct Case {
        int32_t type, room;
        // Types 1, 2, 14, 17, 26, 28 and 29 say no even in room 3. Type 4 also excludes room 1 and
        // type 21 room 7, while room 0 is refused for each type tried with it.
        bool answer;
    } cases[] = {{1, 3, false}, {2, 3, false},  {14, 3, false}, {17, 3, false}, {26, 3, false}, {28, 3, false},
                 {29, 3, false}, {4, 0, false}, {4, 1, false},  {4, 7, true},   {20, 2, true},  {21, 7, false},
                 {21, 0, false}, {21, 1, true}, {5, 2, true},   {5, 0, false}, {0, 9, true}};
    for (const Case& c : cases) {
        manager.SetInteriorTypeOverride(c.type);
        drawing.room = c.room;
        EXPECT_EQ(manager.IsInInteriorRooms(p), c.answer) << c.type << " " << c.room;
    }
    drawing.room = 0;
    EXPECT_FALSE(manager.IsInInterior(p)) << "room 0 is the outside";
    drawing.room = 2;
    EXPECT_TRUE(manager.IsInInterior(p));
    manager.Tick();
    EXPECT_EQ(drawing.calls.back(), "tick 0");
}

TEST_F(WorldManagerTest, QueriesStopAtTheCapacity) {
    Exterior(1, 0, 0);
    Exterior(2, 0, 0);
    TestSection& a = Instances(1, 0);
    TestSection& b = Instances(2, 0);
    // The activation keys 5 and 9 put record 1 ahead of record 0, so the results show that queries
    // follow the active order and not the registration order.
    manager.ActivateSector(&b, 5);
    manager.ActivateSector(&a, 9);
    drawing.perSectorHits = 3;
    SectorQueryHit out[8];
    // Starts at 99 so that a query adding to the caller's old count, rather than starting from
    // zero, would fail.
    int32_t count = 99;
    manager.QueryObjects(Vec4(0, 0, 0, 1), 10.0f, out, &count, 5, 0);
    // Three hits per sector with room for five: all three from the first sector and two from the
    // second.
    EXPECT_EQ(count, 5);
    EXPECT_EQ(out[0].instance, manager.Sector(1).instanceArray);
    EXPECT_EQ(out[3].instance, manager.Sector(0).instanceArray);

    // The drawing side returns instance indices, which the manager turns into record addresses at
    // 32 bytes each: 2 becomes +64 and 3 becomes +96. With a capacity of 4 the second sector adds
    // just its first.
    drawing.placements = {2, 0, 3};
    const uint8_t* records[8];
    manager.QueryCollisionObjects(Vec4(0, 0, 0, 1), 10.0f, records, &count, 4);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(records[0], manager.Sector(1).instanceArray + 64);
    EXPECT_EQ(records[2], manager.Sector(1).instanceArray + 96);
    EXPECT_EQ(records[3], manager.Sector(0).instanceArray + 64);
}

TEST_F(WorldManagerTest, PairFilterIgnoresOwnPartsAndBrokenInstances) {
    // PairFilter is a static function that is given no manager, so the test's manager has to be in
    // the service slot for it.
    ServiceTable::Set(ServiceId::WorldManager, &manager);
    TestSection& inst = Instances(1, 0, 2, 0, 2);
    Exterior(1, 0, 0, &inst);
    manager.ActivateSector(&inst, 0);
    PhysBody car = {};
    car.kind = kPhysKindDynamic;
    PhysBody wall = {};
    wall.kind = kPhysKindStatic;
    // The wall stands for instance 1, which lies in the colliding range 0 to 2 set above.
    wall.filterWord = reinterpret_cast<intptr_t>(inst.bytes.data() + 64 + 32);

    car.filterWord = reinterpret_cast<intptr_t>(&wall);
    // The answer 9 means that the contact is ignored and 10 that it is kept. A body whose word is
    // the address of the other is taken as part of the same thing.
    EXPECT_EQ(WorldManager::PairFilter(&car, &wall, nullptr), 9) << "a's word names b";
    PhysBody debris = {};
    debris.kind = kPhysKindDynamic;
    debris.filterWord = 2;
    car.filterWord = 0;
    EXPECT_EQ(WorldManager::PairFilter(&debris, &car, nullptr), 9) << "word 2 against a dynamic body";
    EXPECT_EQ(WorldManager::PairFilter(&car, &debris, nullptr), 9);
    car.kind = kPhysKindStatic;
    EXPECT_EQ(WorldManager::PairFilter(&debris, &car, nullptr), 10) << "word 2 only against dynamic bodies";
    car.kind = kPhysKindDynamic;
    drawing.damageAnswer = 10;
    EXPECT_EQ(WorldManager::PairFilter(&car, &wall, nullptr), 10);
    struct Sink : ImpactSoundSink {
        void OnImpact(const ImpactRecord& r) override { records.push_back(r); }
        std::vector<ImpactRecord> records;
    } sink;
    // The sink is shared by the whole class, so it must be taken out again before this local
    // object ends.
    WorldManager::SetImpactSink(&sink);
    PhysContactFrame frame = {};
    // The contact axes map to world x, z and y, so the contact normal, the third axis, points up.
    frame.contactToWorld[0] = Vec4(1, 0, 0, 0);
    frame.contactToWorld[1] = Vec4(0, 0, 1, 0);
    frame.contactToWorld[2] = Vec4(0, 1, 0, 0);
    frame.worldToContact[0] = Vec4(1, 0, 0, 0);
    frame.worldToContact[1] = Vec4(0, 0, 1, 0);
    frame.worldToContact[2] = Vec4(0, 1, 0, 0);
    frame.surfaceA = 4;
    frame.surfaceB = 17;
    frame.leverA = Vec4(0.5f, 0, -1.0f, 0);  // contact coordinates: x along t1, z along the normal
    frame.relativeVelocity = Vec4(0, 0, -3.0f, 0);
    car.dyn.position = Vec4(10, 20, 30, 0);
    // Same bodies, now with a contact frame. The contact is kept, so nothing is reported; hiding
    // the instance below turns the same call into an ignored contact with one impact.
    EXPECT_EQ(WorldManager::PairFilter(&car, &wall, &frame), 10);
    EXPECT_TRUE(sink.records.empty()) << "only ignored contacts are impacts";
    manager.Sector(0).hidden.set(1);
    EXPECT_EQ(WorldManager::PairFilter(&car, &wall, &frame), 9) << "b's instance is hidden";
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].surfaceA, 4);
    EXPECT_EQ(sink.records[0].surfaceB, 17);
    // The lever is 0.5 along world x and -1 along the upward normal. Added to the car's position
    // (10, 20, 30) it gives (10.5, 19, 30).
    EXPECT_FLOAT_EQ(sink.records[0].point.x, 10.5f);
    EXPECT_FLOAT_EQ(sink.records[0].point.y, 19.0f);
    EXPECT_FLOAT_EQ(sink.records[0].point.z, 30.0f);
    // The relative velocity of -3 along the normal is reported with its sign turned, as an upward
    // 3.
    EXPECT_FLOAT_EQ(sink.records[0].impact.y, 3.0f);
    WorldManager::SetImpactSink(nullptr);
    ServiceTable::Clear(ServiceId::WorldManager);
}

// The real "JNR!" and "GEBI" handlers register through the manager in its service slot.
TEST_F(WorldManagerTest, LoadedHandlersBuildAndClearASector) {
    // The physics world must exist before Init, which installs the pair filter in it.
    KitWorld physics;
    ServiceTable::Set(ServiceId::WorldManager, &manager);
    manager.Init();
    EXPECT_EQ(physics.world->pairFilter, &WorldManager::PairFilter);

    citykit::Bytes jnr = citykit::JnrSection(2, 3, 0);
    // Record A (16 bytes in) carries the centre at words 5 and 6 and the key at bytes 28 and 32.
    citykit::PutF32(jnr, 16 + 20, 1500.0f);
    citykit::PutF32(jnr, 16 + 24, -250.0f);
    citykit::PutU32(jnr, 16 + 28, 12);
    citykit::PutU32(jnr, 16 + 32, 34);
    citykit::Bytes gebi = citykit::GebiSection(3 * 32, 0);
    // The count comes first and the key follows at bytes 4 and 8, with the same values 12 and 34
    // as in the collision section, so both end up in one sector.
    citykit::PutU32(gebi, 0, 3);
    citykit::PutU32(gebi, 4, 12);
    citykit::PutU32(gebi, 8, 34);
    testkit::ChunkWriter w;
    w.Add("JNR!", jnr);
    w.Add("GEBI", gebi);
    ImageFile image(w.BuildImageV3());
    ASSERT_TRUE(image.opened);

    auto* jnrProvider = CreateService<JnrProvider>(ServiceId::WorldChunkHandler71);
    auto* gebiProvider = CreateService<GebiProvider>(ServiceId::WorldChunkHandler68);
    auto* collision = static_cast<JnrChunkHandler*>(jnrProvider->CreateHandler());
    auto* instances = static_cast<GebiChunkHandler*>(gebiProvider->CreateHandler());
    // The two loads register through the slot and share one sector. It stays unready until the
    // hand-written scene section with the same key arrives.
    collision->Load(image.file, 0);
    instances->Load(image.file, 1);
    ASSERT_EQ(manager.RegisteredCount(), 1);
    WorldSector* sector = manager.Registered(0);
    EXPECT_TRUE(sector->HasKey(12, 34));
    EXPECT_FALSE(sector->IsReady()) << "no scene section yet";
    TestSection& scene = Scene(12, 34);
    manager.RegisterChunk(&scene, WorldManager::kSceneSection);
    EXPECT_EQ(sector->kind, WorldSector::kExterior);
    EXPECT_FLOAT_EQ(sector->Centre().x, 1500.0f);
    EXPECT_FLOAT_EQ(sector->Centre().z, -250.0f);
    // The array points straight into the loaded chunk, 64 bytes on, so the image has to outlive
    // the sector's use of it.
    EXPECT_EQ(sector->instanceArray, image.file.GetChunkData(1) + 64);

    gebiProvider->Activate(instances, 4);
    EXPECT_EQ(manager.FindSector(12, 34), sector);
    gebiProvider->Deactivate(instances);
    EXPECT_EQ(manager.FindSector(12, 34), nullptr);

    // Unloading the collision part alone empties the record, instances included. The instance
    // handler's later unload must then cope with a key that no sector has.
    collision->Unload();
    EXPECT_EQ(manager.RegisteredCount(), 0);
    EXPECT_EQ(sector->instances, nullptr) << "one section gone clears the sector";
    instances->Unload();  // nothing left to clear
    EXPECT_EQ(manager.RegisteredCount(), 0);

    // Handlers go back to their providers before the provider services are destroyed. The manager
    // is only cleared from its slot, since it belongs to the fixture.
    jnrProvider->DestroyHandler(collision);
    gebiProvider->DestroyHandler(instances);
    ServiceTable::Destroy(ServiceId::WorldChunkHandler71);
    ServiceTable::Destroy(ServiceId::WorldChunkHandler68);
    ServiceTable::Clear(ServiceId::WorldManager);
}

}  // namespace
