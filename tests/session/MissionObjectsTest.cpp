#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cameras/kit/CameraSubjectKit.h"
#include "core/Factory.h"
#include "core/GameClock.h"
#include "script/ScriptNode.h"
#include "session/MissionObjectSet.h"
#include "session/MissionObjects.h"
#include "session/SceneDrawing.h"
#include "session/WorldSession.h"
#include "session/kit/EntityKit.h"
#include "session/kit/PropWorld.h"
#include "session/kit/SessionStandIns.h"
#include "session/kit/ViewKit.h"

namespace {

using entitykit::Actor;
using entitykit::AnimatedAt;
using entitykit::EntityStream;
using entitykit::PickupCharacter;
using entitykit::PickupServices;
using entitykit::PlacedEntity;
using entitykit::PropWorld;
using entitykit::Words;
using Lines = std::vector<std::string>;

// As a vector, all four components compare exactly in one expectation, w included, and a mismatch
// prints each value.
std::vector<float> ObjectParts(const Vec4& v) { return {v.x, v.y, v.z, v.w}; }

// ---- ShapeZone ----

struct Shape {
    float width, height, depth, heading;
    float x, y, z, w;
    uint32_t type;
};

// The zone record: the entry count, 12 bytes, then 48-byte entries (width, height, depth,
// heading, position x y z w, type, three words).
std::vector<uint8_t> ShapeRecord(const std::vector<Shape>& shapes, int64_t count = -1) {
    // The count is 64 bits wide so that -1 can mean "as many as there are shapes" while 0xFFFFFFFF
    // can still be written as a false count.
    Words words;
    words.U(count < 0 ? uint32_t(shapes.size()) : uint32_t(count)).U(0).U(0).U(0);
    for (const Shape& s : shapes)
        words.Fs({s.width, s.height, s.depth, s.heading, s.x, s.y, s.z, s.w}).U(s.type).U(0).U(0).U(0);
    return words.bytes;
}

class ShapeZoneTest : public testing::Test {
protected:
    // The returned zone belongs to the fixture. Its stream is kept too, so the record bytes stay
    // in place for as long as the zone is used.
    ShapeZone* Load(const std::vector<uint8_t>& record, MissionEntityTemplate* attachTo = nullptr) {
        streams.push_back(std::make_unique<EntityStream>(std::vector<uint8_t>{}, &record));
        zones.push_back(std::make_unique<ShapeZone>());
        EntityStream& s = *streams.back();
        EXPECT_TRUE(zones.back()->InitAttached(s.Record(), s.cursor, attachTo, 9.0f));
        return zones.back().get();
    }
    // Declared before the zones: members are destroyed in reverse order, so the zones go while
    // their streams still exist.
    std::vector<std::unique_ptr<EntityStream>> streams;
    std::vector<std::unique_ptr<ShapeZone>> zones;
};

TEST_F(ShapeZoneTest, CylinderRimIsOutsideAndItsTopInside) {
    // For a cylinder the width is the radius: this one has radius 2 around x 10, z 0 and spans y 5
    // to 8.
    ShapeZone* zone = Load(ShapeRecord({{2, 3, 0, 0, 10, 5, 0, 1, ShapeZone::kCylinder}}));
    auto* area = QueryInterface<ZoneInterface>(static_cast<MissionEntity*>(zone));
    ASSERT_NE(area, nullptr);
    // Exactly 2 from the axis, so the radius test is strict, while both height limits count as
    // inside.
    EXPECT_FALSE(area->Contains(Vec4(12, 6, 0, 1))) << "rim";
    EXPECT_TRUE(area->Contains(Vec4(10, 8, 0, 1))) << "top";
    EXPECT_TRUE(area->Contains(Vec4(10, 5, 0, 1))) << "bottom";
    EXPECT_FALSE(area->Contains(Vec4(10, 8.01f, 0, 1)));
    // The nearest surface decides: y 6 is 1 above the bottom, 2 below the top and 2 from the side,
    // giving -1.
    EXPECT_FLOAT_EQ(area->SignedDistance(Vec4(10, 6, 0, 1)), -1.0f);
    EXPECT_FLOAT_EQ(area->SignedDistance(Vec4(10, 9, 0, 1)), 1.0f) << "above the top";
    // 4 out from the axis and 1 above the top. The expected value is the distance to the centre of
    // the top less the radius, about 2.12, not the 2.24 to the top's edge.
    EXPECT_FLOAT_EQ(area->SignedDistance(Vec4(14, 9, 0, 1)), std::sqrt(17.0f) - 2.0f);
    auto* positioned = QueryInterface<PositionedObject>(static_cast<MissionEntity*>(zone));
    ASSERT_NE(positioned, nullptr);
    EXPECT_FLOAT_EQ(positioned->GetRadius(), 2.0f);
    // Width and length are the diameter, and the height answer is 4 as well, although the shape is
    // 3 tall.
    EXPECT_EQ((std::vector<float>{positioned->GetWidth(), positioned->GetLength(), positioned->GetHeight()}),
              (std::vector<float>{4, 4, 4}));
    Vec4 v;
    positioned->GetVelocity(&v);
    EXPECT_EQ(ObjectParts(v), (std::vector<float>{0, 0, 0, 1}));
}

TEST_F(ShapeZoneTest, BoxDistanceJustOutsideAFaceIsJustOverOne) {
    // Width runs along x, height along y and depth along z, so the box covers x -2 to 2, y 0 to 2
    // and z -3 to 3.
    ShapeZone* zone = Load(ShapeRecord({{4, 2, 6, 0, 0, 0, 0, 1, ShapeZone::kBox}}));
    EXPECT_TRUE(zone->Contains(Vec4(2, 1, 0, 1))) << "a face is inside";
    EXPECT_TRUE(zone->Contains(Vec4(0, 0, 3, 1)));
    EXPECT_FALSE(zone->Contains(Vec4(2.01f, 1, 0, 1)));
    EXPECT_FALSE(zone->Contains(Vec4(0, -0.01f, 0, 1))) << "the box stands on its position";
    // Unlike the cylinder, a box gives no depth inside: the answer is a flat 0.
    EXPECT_EQ(zone->SignedDistance(Vec4(0, 1, 0, 1)), 0.0f);
    // Outside, 1 is added under the root: 0.01 past the face gives sqrt(1 + 0.0001), so the value
    // jumps from 0 to just over 1 at the surface.
    const float justOut = zone->SignedDistance(Vec4(2.01f, 1, 0, 1));
    EXPECT_GT(justOut, 1.0f);
    EXPECT_LT(justOut, 1.001f);
    // 2 past the x face and 2 past the z face: sqrt(1 + 4 + 4) = 3.
    EXPECT_NEAR(zone->SignedDistance(Vec4(4, 1, 5, 1)), std::sqrt(1.0f + 4.0f + 4.0f), 1e-4f);
    EXPECT_EQ((std::vector<float>{zone->GetWidth(), zone->GetLength(), zone->GetHeight(), zone->GetRadius()}),
              (std::vector<float>{4, 6, 2, 6}));

    // A quarter turn puts the depth along x.
    ShapeZone* turned = Load(ShapeRecord({{4, 2, 6, 1.5707964f, 0, 0, 0, 1, ShapeZone::kBox}}));
    // Half the depth, 3, now reaches along x and takes in 2.5. Along z only half the width, 2, is
    // left, so 2.5 falls outside.
    EXPECT_TRUE(turned->Contains(Vec4(2.5f, 1, 0, 1)));
    EXPECT_FALSE(turned->Contains(Vec4(0, 1, 2.5f, 1)));
}

TEST_F(ShapeZoneTest, OtherTypesAreSkippedAndEntryPointsEndAtTheCount) {
    // The first entry has a type that is neither shape, but it still supplies the zone's position.
    // The second, a cylinder of radius 1 stored at x 20, supplies the shape.
    ShapeZone* zone = Load(ShapeRecord({{50, 50, 50, 0, 0, 0, 0, 1, 7}, {1, 1, 0, 0, 20, 0, 0, 0, 0}}));
    EXPECT_TRUE(zone->Contains(Vec4(0, 0.5f, 0, 1))) << "the cylinder decides, at the zone's position";
    EXPECT_EQ(zone->SignedDistance(Vec4(100, 0, 0, 1)), 0.0f) << "the first entry's type decides";
    EXPECT_EQ(zone->GetWidth(), 0.0f);
    Vec4 p;
    ASSERT_TRUE(zone->GetEntryPoint(1, &p));
    // The w of 0 comes back as well, so a caller can't take an entry point for a ready world
    // position.
    EXPECT_EQ(ObjectParts(p), (std::vector<float>{20, 0, 0, 0})) << "stored, untransformed";
    EXPECT_FALSE(zone->GetEntryPoint(2, &p));
    // The largest index guards against a bounds check that adds one and wraps round to 0.
    EXPECT_FALSE(zone->GetEntryPoint(0xFFFFFFFFu, &p));

    // The point would be inside a box or a cylinder of this size; only the type keeps it out.
    ShapeZone* unknownOnly = Load(ShapeRecord({{5, 5, 5, 0, 0, 0, 0, 1, 3}}));
    EXPECT_FALSE(unknownOnly->Contains(Vec4(0, 1, 0, 1)));
}

TEST_F(ShapeZoneTest, ARecordShorterThanItsCountHasNoEntries) {
    // The record holds 16 + 48 = 64 bytes. A count of 2 needs 112, and the two large counts pass
    // 32 bits when multiplied by 48, so the length check has to survive that product.
    for (int64_t count : {int64_t(2), int64_t(0x7FFFFFFF), int64_t(0xFFFFFFFF)}) {
        ShapeZone* zone = Load(ShapeRecord({{2, 3, 0, 0, 10, 5, 0, 1, 0}}, count));
        // The one entry that is complete is dropped too: a zone takes the whole record or nothing,
        // and then answers as an empty zone at the origin.
        EXPECT_EQ(zone->EntryCount(), 0u) << count;
        Vec4 p;
        EXPECT_FALSE(zone->GetEntryPoint(0, &p));
        zone->GetPosition(&p);
        EXPECT_EQ(ObjectParts(p), (std::vector<float>{0, 0, 0, 1}));
        EXPECT_FALSE(zone->Contains(Vec4(10, 6, 0, 1)));
        EXPECT_EQ(zone->SignedDistance(Vec4(10, 6, 0, 1)), 0.0f);
    }
    // Four bytes are less than the 16-byte header, so even a count of 0 has to be read with care.
    ShapeZone* headerOnly = Load(Words().U(0).bytes);
    EXPECT_EQ(headerOnly->EntryCount(), 0u);
}

TEST_F(ShapeZoneTest, AnAttachedZoneFollowsTheActorWhateverItsStoredW) {
    PlacedEntity carrier;
    // A quarter turn: the actor's x row points to world -z and its z row to world +x.
    carrier.matrix.SetRow(0, Vec4(0, 0, -1, 0));
    carrier.matrix.SetRow(2, Vec4(1, 0, 0, 0));
    carrier.matrix.SetRow(3, Vec4(100, 0, 50, 1));
    carrier.heading = 1.5707964f;
    Actor actor(&carrier);
    // With w 0 a plain matrix product would lose the actor's translation and leave the zone near
    // the origin. Both values must give the same place.
    for (float w : {0.0f, 1.0f}) {
        ShapeZone* zone = Load(ShapeRecord({{2, 3, 0, 0, 4, 0, 0, w, ShapeZone::kCylinder}}), &actor);
        Vec4 at;
        zone->GetPosition(&at);
        // The stored offset of 4 along x becomes 4 along -z: 50 - 4 = 46, with x staying at the
        // actor's 100.
        EXPECT_EQ(ObjectParts(at), (std::vector<float>{100, 0, 46, 1})) << w;
        Mat44 m;
        zone->GetMatrix(&m);
        EXPECT_EQ(ObjectParts(m.Row(3)), ObjectParts(at)) << "the matrix stands where the zone tests";
        EXPECT_EQ(ObjectParts(m.Row(0)), (std::vector<float>{0, 0, -1, 0}));
        // 1 away from the moved centre and so within the radius of 2; the next check shows that
        // the stored position no longer counts.
        EXPECT_TRUE(zone->Contains(Vec4(100, 1, 47, 1))) << w;
        EXPECT_FALSE(zone->Contains(Vec4(4, 1, 0, 1))) << w;
        EXPECT_FLOAT_EQ(zone->GetHeading(), 1.5707964f);
    }
    // A box turns with the actor: its width runs along the actor's x row (world -z).
    ShapeZone* box = Load(ShapeRecord({{6, 2, 1, 0, 0, 0, 0, 1, ShapeZone::kBox}}), &actor);
    // Half the width, 3, covers z 47 to 53 and half the depth covers x 99.5 to 100.5. Without the
    // turn both of these answers would be reversed.
    EXPECT_TRUE(box->Contains(Vec4(100, 1, 47.5f, 1)));
    EXPECT_FALSE(box->Contains(Vec4(102.5f, 1, 50, 1)));

    // Without an actor the stored position is used as it is, but the matrix still gets a w of 1 in
    // place of the stored 0.
    ShapeZone* alone = Load(ShapeRecord({{2, 3, 0, 0, 4, 1, 2, 0, ShapeZone::kCylinder}}));
    Mat44 m;
    alone->GetMatrix(&m);
    EXPECT_EQ(ObjectParts(m.Row(3)), (std::vector<float>{4, 1, 2, 1}));
    EXPECT_EQ(ObjectParts(m.Row(0)), (std::vector<float>{1, 0, 0, 0}));
}

// ---- WorldPartToggle ----

std::unique_ptr<WorldPartToggle> Toggle(uint32_t part) {
    auto toggle = std::make_unique<WorldPartToggle>();
    // Only the first word differs between the tests. The other five must still be consumed, or the
    // next object in a stream would be read from the wrong place.
    EntityStream stream(Words().U(part).U(1).U(2).U(3).U(4).U(5).bytes);
    EXPECT_TRUE(toggle->LoadFromStream(nullptr, stream.cursor));
    EXPECT_EQ(stream.cursor.Left(), 0u);
    return toggle;
}

TEST(WorldPartToggle, SwitchesItsPartOfTheMinusFourSectorOnly) {
    citykit::InstanceRanges ranges;
    ranges.w[0] = 1;  // ranges: [1, 2) only
    ranges.w[1] = 2;
    ranges.w[2] = 2;
    ranges.w[3] = 2;
    ranges.w[4] = 3;
    PropWorld world({AnimatedAt(0, 0, 0, citykit::kSlideOnce), AnimatedAt(5, 0, 0, citykit::kSlideOnce),
                     AnimatedAt(9, 0, 0, citykit::kSlideOnce)},
                    ranges);
    ASSERT_NE(world.sector, nullptr);

    // 1001 loads as no part while 1000, further down, is kept, so the cut lies between them.
    auto none = Toggle(1001);
    EXPECT_EQ(none->part, WorldPartToggle::kNoPart);
    // This number loads normally and is refused only when it is looked up, because the sector
    // holds instances 0 to 2.
    auto past = Toggle(3);  // at the instance count
    // Neither toggle finds an instance, so commands must change nothing and queries must answer
    // off and 0.
    for (WorldPartToggle* t : {none.get(), past.get()}) {
        const uint8_t* record = nullptr;
        EXPECT_EQ(t->Locate(&record), nullptr);
        t->Deactivate();
        t->Play(1.0f, 0, 0);
        EXPECT_FALSE(t->IsOn());
        EXPECT_EQ(t->Progress(), 0.0f);
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(world.sector->Hidden(i));
        EXPECT_FALSE(world.sector->Animated(i));
    }
    EXPECT_EQ(Toggle(1000)->part, 1000u);

    // Part 0 exists but lies before the animated range [1, 2). It can be found, hidden and shown,
    // yet Play has nothing to start.
    auto outside = Toggle(0);
    const uint8_t* record = nullptr;
    EXPECT_EQ(outside->Locate(&record), world.sector);
    EXPECT_EQ(record, world.Record(0));
    outside->Deactivate();
    EXPECT_TRUE(world.sector->Hidden(0));
    outside->Activate();
    EXPECT_FALSE(world.sector->Hidden(0));
    world.sector->broken.set(0);
    EXPECT_TRUE(outside->IsOn()) << "the second bit array";
    EXPECT_EQ(outside->GetTarget(), 0u);
    outside->Play(1.0f, 0, 0);
    EXPECT_FALSE(world.sector->Animated(0)) << "outside the ranges";

    auto inside = Toggle(1);
    inside->Play(1.0f, 0, 0);
    EXPECT_TRUE(world.sector->Animated(1));
    EXPECT_TRUE(inside->IsAnimating());
    // Progress comes from the running animation, so the world has to step before it rises above 0.
    world.Steps(2);
    EXPECT_GT(inside->Progress(), 0.0f);
    inside->Stop();
    EXPECT_FALSE(inside->IsAnimating());

    // Without the (-4, -4) sector: nothing.
    ServiceTable::Clear(ServiceId::WorldManager);
    // The same toggle worked a moment ago, so the sector is looked up through the service on each
    // call and not remembered.
    EXPECT_EQ(inside->Locate(&record), nullptr);
    inside->Deactivate();
    EXPECT_FALSE(world.sector->Hidden(1));
    ServiceTable::Set(ServiceId::WorldManager, &world.world);
}

// ---- ClipPickup and AdaptiveMarker ----

// A session with a player the test moves, the lists, sounds and character behind their faces,
// and the draws recorded.
class PickupTest : public testing::Test {
protected:
    // Registers the session, clock and display list, then links one walker to the player both
    // directly and through its control context. No player is attached yet, so a test can begin
    // without one.
    PickupTest() {
        ServiceTable::Set(ServiceId::WorldSession, &session);
        ServiceTable::Set(ServiceId::GameClock, &clock);
        ServiceTable::Set(ServiceId::MissionDisplayList, &display);
        SetMissionObjectSink(&sink);
        services.character = &character;
        player.context = &context;
        player.subject = &walker;
        context.character = &walker;
    }
    ~PickupTest() override {
        // The player is declared after the session and is destroyed before it, so it must be
        // detached here or the session would be left pointing at a dead object.
        session.DetachPlayer();
        SetMissionObjectSink(nullptr);
        ServiceTable::Clear(ServiceId::MissionDisplayList);
        ServiceTable::Clear(ServiceId::GameClock);
        ServiceTable::Clear(ServiceId::WorldSession);
    }
    // The stored order is kind, heading, then x, y and z; nothing is active until the test calls
    // Activate.
    std::unique_ptr<ClipPickup> Pickup(uint32_t kind, float heading, float x, float y, float z) {
        auto pickup = std::make_unique<ClipPickup>();
        EntityStream stream(Words().U(kind).Fs({heading, x, y, z}).bytes);
        EXPECT_TRUE(pickup->LoadFromStream(nullptr, stream.cursor));
        return pickup;
    }
    // Attaches the player on first use. Hook and walker are moved together, so the position is the
    // same whichever of them an entity asks.
    void PlayerAt(float x, float y, float z) {
        if (session.GetPlayer(0) == nullptr) session.AttachPlayer(&player);
        player.position = Vec4(x, y, z, 1);
        walker.position = player.position;
    }

    SessionLog log;
    WorldSession session;
    GameClock clock;
    MissionDisplayList display;
    RecordingSink sink;
    PickupServices services;
    PickupCharacter character;
    KitCharacter walker;
    KitControlContext context;
    viewkit::KitPlayerHook player{&log};
};

TEST_F(PickupTest, TheHealSoundPlaysWhereThePlayerStands) {
    // About 1.3 from the pickup: inside its reach, yet far enough off to tell the player's
    // position from the pickup's own.
    PlayerAt(0.5f, 0, 1.2f);
    character.health = 0.5f;
    auto pickup = Pickup(20, 0, 0, 0, 0);
    pickup->Activate();
    EXPECT_EQ(pickup->Update(), 1);
    ASSERT_TRUE(pickup->IsCollected());
    EXPECT_EQ(std::vector<float>({services.healAt.x, services.healAt.y, services.healAt.z, services.healAt.w}),
              std::vector<float>({0.5f, 0, 1.2f, 1}));
}

TEST_F(PickupTest, UpdateAnswersTheTicksUntilItLooksAgain) {
    auto pickup = Pickup(3, 0, 0, 0, 0);
    // The returned number is a wait in ticks; 120 is also the longest wait expected below.
    EXPECT_EQ(pickup->Update(), 120) << "inactive";
    pickup->Activate();
    EXPECT_EQ(services.log, (Lines{"update +", "draw +"}));
    pickup->Activate();
    EXPECT_EQ(services.log.size(), 2u) << "once";
    // With no player to measure against, it asks to be called again on the next tick.
    EXPECT_EQ(pickup->Update(), 1) << "no player";
    struct Case {
        float distance;
        int32_t ticks;
    };
    // The wait is the distance rounded to the nearest whole number, plus 1, and at most 120: 1.5
    // gives 2 + 1 = 3, 118.4 gives 119, and 118.6 reaches 120. At exactly 1.5 nothing is
    // collected, so the reach is strict.
    for (const Case& c : {Case{500, 120}, Case{10, 11}, Case{1.5f, 3}, Case{118.6f, 120}, Case{118.4f, 119}}) {
        PlayerAt(0, 0, c.distance);
        EXPECT_EQ(pickup->Update(), c.ticks) << c.distance;
        EXPECT_FALSE(pickup->IsCollected());
    }
    EXPECT_TRUE(character.weapons.empty());
    PlayerAt(0, 0, 1.49f);
    // Run through the recorded update list this time, which shows that the entry made by Activate
    // leads back to this pickup.
    EXPECT_EQ(services.TickAll(), (std::vector<int32_t>{1}));
    EXPECT_TRUE(pickup->IsCollected());
    // The kind comes first and the clip count second; 1 is the count when SetClips was not called.
    EXPECT_EQ(character.weapons, (Lines{"3 1 0"}));
    EXPECT_EQ(pickup->Update(), 120) << "collected";
    // Deactivating clears the collected state as well and leaves both lists, so a later Activate
    // starts afresh.
    pickup->Deactivate();
    EXPECT_FALSE(pickup->IsActive());
    EXPECT_FALSE(pickup->IsCollected());
    EXPECT_TRUE(services.updated.empty());
    EXPECT_TRUE(services.drawn.empty());
}

TEST_F(PickupTest, KindsGiveWeaponsOrHealthAndSoundUpToNine) {
    struct Case {
        uint32_t kind;
        float health;
        bool inVehicle;
        bool collected;
        float healthAfter;
        Lines weapons;
        Lines sounds;
    };
    KitCameraModels models;
    KitCameraVehicle car(models.Add(7, KitCarPoints()), nullptr, Vec4(0, 0, 0, 1));
    // Kinds 0 and 8 give a weapon, 9 only sounds, and 12 does neither though it is collected. Kind
    // 20 adds a quarter of health up to 1, so 0.9 ends at 1.0, and refuses full or zero health. In
    // a vehicle nothing is collected, but kinds 5 and 9 still sound.
    const Case cases[] = {
        {0, 0.5f, false, true, 0.5f, {"0 4 0"}, {"pickup"}},
        {8, 0.5f, false, true, 0.5f, {"8 4 0"}, {"pickup"}},
        {9, 0.5f, false, true, 0.5f, {}, {"pickup"}},
        {12, 0.5f, false, true, 0.5f, {}, {}},
        {20, 0.9f, false, true, 1.0f, {}, {"heal"}},
        {20, 0.5f, false, true, 0.75f, {}, {"heal"}},
        {20, 1.0f, false, false, 1.0f, {}, {}},
        {20, 0.0f, false, false, 0.0f, {}, {}},
        {5, 0.5f, true, false, 0.5f, {}, {"pickup"}},
        {9, 0.5f, true, false, 0.5f, {}, {"pickup"}},
        {20, 0.5f, true, false, 0.5f, {}, {}},
    };
    PlayerAt(0, 0, 0);
    for (const Case& c : cases) {
        character.health = c.health;
        character.weapons.clear();
        context.vehicle = c.inVehicle ? &car : nullptr;
        // 1 away from the player and so within reach: what decides each case is the kind, the
        // health and the vehicle.
        auto pickup = Pickup(c.kind, 0, 0, 0, 1);
        pickup->SetClips(4);
        pickup->Activate();
        // Drops the list entries that Activate logged, leaving only sounds to compare.
        services.log.clear();
        EXPECT_EQ(pickup->Update(), 1) << c.kind;
        EXPECT_EQ(pickup->IsCollected(), c.collected) << c.kind << " " << c.health;
        EXPECT_FLOAT_EQ(character.health, c.healthAfter) << c.kind;
        EXPECT_EQ(character.weapons, c.weapons) << c.kind;
        EXPECT_EQ(services.log, c.sounds) << c.kind << " " << c.health << " " << c.inVehicle;
    }
    // No character behind the player: nothing given, the pickup stays.
    context.vehicle = nullptr;
    // The player and walker are still there; only the character that would receive the item is
    // gone.
    services.character = nullptr;
    auto pickup = Pickup(2, 0, 0, 0, 1);
    pickup->Activate();
    EXPECT_EQ(pickup->Update(), 1);
    EXPECT_FALSE(pickup->IsCollected());
}

TEST_F(PickupTest, DrawsItsKindsModelTurnedByItsHeadingUntilCollected) {
    auto pickup = Pickup(6, 1.5707964f, 7, 8, 9);
    // Drawing is checked by the pickup itself, so a direct call before activation must record
    // nothing.
    pickup->Draw(nullptr);
    EXPECT_TRUE(sink.plain.empty()) << "inactive";
    pickup->Activate();
    services.DrawAll(nullptr);
    ASSERT_EQ(sink.plain.size(), 1u);
    const InstanceParams& drawn = sink.plain[0];
    // The handle is 57 shifted up ten bits, 0xE400, with the kind, 6, in the low bits.
    EXPECT_EQ(drawn.modelHandle, 0xE406);
    EXPECT_EQ(drawn.flags, 16u);
    EXPECT_EQ(ObjectParts(drawn.worldMatrix.Row(3)), (std::vector<float>{7, 8, 9, 1}));
    EXPECT_NEAR(drawn.worldMatrix.m[2][0], 1.0f, 1e-3f) << "row 2 faces the heading";
    EXPECT_NEAR(drawn.worldMatrix.m[2][2], 0.0f, 1e-3f);
    EXPECT_EQ(ObjectParts(drawn.scale), (std::vector<float>{1, 1, 1, 0}));
    // The pickup stays on the draw list after being collected; its own Draw stops adding
    // instances, so the count remains 1.
    pickup->SetCollected(1);
    services.DrawAll(nullptr);
    EXPECT_EQ(sink.plain.size(), 1u);

    // This kind needs more than ten bits. It must not spill into the upper part of the handle,
    // which has to remain 57.
    auto wild = Pickup(0x12345, 0, 0, 0, 0);
    wild->Activate();
    wild->Draw(nullptr);
    ASSERT_EQ(sink.plain.size(), 2u);
    EXPECT_EQ(sink.plain[1].modelHandle >> 10, 57) << "the kind stays in the model bits";
}

std::unique_ptr<AdaptiveMarker> Marker(float x, float y, float z, float a1, float a2, uint32_t type) {
    auto marker = std::make_unique<AdaptiveMarker>();
    // Three position floats, two more values and then the type, which picks the model and whether
    // the marker bobs.
    EntityStream stream(Words().Fs({x, y, z, a1, a2}).U(type).bytes);
    EXPECT_TRUE(marker->LoadFromStream(nullptr, stream.cursor));
    return marker;
}

TEST_F(PickupTest, AdaptiveMarkerBobsOnlyAsTypeZeroAndRisesWithTheDistance) {
    auto still = Marker(0, 2, 0, 0, 0, 2);
    auto bobbing = Marker(0, 2, 0, 0, 0, 0);
    for (int32_t ticks : {0, 30, 77, 200}) {
        clock.SetTicks(ticks);
        EXPECT_EQ(still->Update(), 1);
        EXPECT_EQ(still->bob, 0.0f);
        bobbing->Update();
        // Ticks become seconds at 120 to the second: 30 ticks are 0.25 s, an angle of 1.75. The
        // comparison is exact, so the marker must do the same float steps in the same order.
        EXPECT_EQ(bobbing->bob, 0.5f * CosApprox(7.0f * (float(ticks) / 120.0f))) << ticks;
        EXPECT_LE(bobbing->bob, 0.5f);
        EXPECT_GE(bobbing->bob, -0.5f);
    }

    struct Case {
        float playerX, max, height;
    };
    auto adaptive = Marker(0, 2, 0, 0, 0, 1);
    adaptive->SetAdaptiveFlag(AdaptiveMarker::kAdaptive, true);
    adaptive->Update();
    EXPECT_EQ(adaptive->adaptiveHeight, 0.0f) << "no player";
    // With a positive maximum the height is half the distance up to that maximum: 30 gives 15, and
    // 500 stops at 20. With zero or less it is a tenth of the distance up to 10: 30 gives 3, 500
    // stops at 10, and -40 gives 4.
    for (const Case& c : {Case{30, 50, 15}, Case{30, 0, 3}, Case{500, 0, 10}, Case{500, 20, 20}, Case{-40, -5, 4}}) {
        // The player is put at y 90 to show that only the horizontal distance counts.
        PlayerAt(c.playerX, 90, 0);
        adaptive->SetMaxAdaptiveHeight(c.max);
        adaptive->Update();
        EXPECT_FLOAT_EQ(adaptive->adaptiveHeight, c.height) << c.playerX << " " << c.max;
    }
    const InstanceParams drawn = adaptive->Instance();
    EXPECT_EQ(drawn.modelHandle, 0x7C01);
    EXPECT_EQ(drawn.flags, 16u);
    // The stored y of 2 plus the 4 left from the last case; a marker of type 1 adds no bob.
    EXPECT_FLOAT_EQ(drawn.worldMatrix.m[3][1], 2.0f + 4.0f);
    EXPECT_EQ(Marker(0, 0, 0, 0, 0, 3)->Instance().modelHandle, 0x7C03);
    // Type 3 has its own model, while type 7 falls back to model 0.
    EXPECT_EQ(Marker(0, 0, 0, 0, 0, 7)->Instance().modelHandle, 0x7C00);
}

TEST_F(PickupTest, AdaptiveMarkerJoinsTheDisplayListOrTheDrawList) {
    auto listed = Marker(1, 2, 3, 0, 0, 0);
    listed->SetAdaptiveFlag(AdaptiveMarker::kBlipFlag, true);
    listed->Activate();
    // A repeated call must not list the marker twice.
    listed->Activate();
    ASSERT_EQ(display.Count(), 1u);
    // There is no "draw +" here: the display list draws this marker, and a second entry would draw
    // it twice.
    EXPECT_EQ(services.log, (Lines{"update +"}));
    Vec4 p;
    display.ObjectAt(0)->GetPosition(&p);
    EXPECT_EQ(ObjectParts(p), (std::vector<float>{1, 2, 3, 1}));
    ViewFrameContext context;
    display.DrawAll(&context);
    EXPECT_EQ(sink.plain.size(), 1u);
    listed->Deactivate();
    EXPECT_EQ(display.Count(), 0u);

    auto hidden = Marker(0, 0, 0, 0, 0, 0);
    // Clearing kListed sends the marker to the draw list instead. A hidden marker still joins the
    // lists, and is held back only when it is drawn.
    hidden->SetAdaptiveFlag(AdaptiveMarker::kListed, false);
    hidden->SetAdaptiveFlag(AdaptiveMarker::kHidden, true);
    services.log.clear();
    hidden->Activate();
    EXPECT_EQ(services.log, (Lines{"draw +", "update +"}));
    services.DrawAll(nullptr);
    EXPECT_EQ(sink.plain.size(), 1u) << "hidden: not drawn";
    hidden.reset();
    EXPECT_EQ(services.log, (Lines{"draw +", "update +", "draw -", "update -"})) << "destruction deactivates";

    // Attached: the actor's translation with the stored y added, and y once more in the draw.
    PlacedEntity carrier;
    carrier.matrix.SetRow(3, Vec4(50, 1, 60, 1));
    Actor actor(&carrier);
    auto riding = Marker(5, 2, 5, 0, 0, 2);
    riding->SetAttachTo(&actor);
    riding->GetPosition(&p);
    // The actor's x and z replace the stored ones and only the height is added: 1 + 2 = 3.
    EXPECT_EQ(ObjectParts(p), (std::vector<float>{50, 3, 60, 1}));
    EXPECT_EQ(ObjectParts(riding->GetAttachedPosition()), (std::vector<float>{5, 2, 5, 1}));
    EXPECT_FLOAT_EQ(riding->Instance().worldMatrix.m[3][1], 5.0f);
    // Without an actor there is no attached position, and the answer is all zeros, w included.
    EXPECT_EQ(ObjectParts(Marker(5, 2, 5, 0, 0, 2)->GetAttachedPosition()), (std::vector<float>{0, 0, 0, 0}));
}

TEST(PlacedObject, TurnsByTwoAnglesAtItsPosition) {
    PlacedObject placed;
    // The heading is the second value; the position is the last three.
    EntityStream stream(Words().Fs({0, 1.5707964f, 9, 1, 2, 3}).bytes);
    ASSERT_TRUE(placed.LoadFromStream(nullptr, stream.cursor));
    auto* positioned = QueryInterface<PositionedObject>(static_cast<MissionEntity*>(&placed));
    ASSERT_NE(positioned, nullptr);
    Mat44 m;
    positioned->GetMatrix(&m);
    EXPECT_EQ(ObjectParts(m.Row(3)), (std::vector<float>{1, 2, 3, 1}));
    EXPECT_NEAR(m.m[2][0], 1.0f, 1e-3f);
    EXPECT_FLOAT_EQ(positioned->GetHeading(), 1.5707964f);
    Vec4 v;
    positioned->GetVelocity(&v);
    EXPECT_EQ(ObjectParts(v), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(positioned->GetRadius(), 0.0f);
    EXPECT_EQ(positioned->GetCharacter(), nullptr);
    EXPECT_NE(placed.GetInterface(6), nullptr);
    EXPECT_EQ(placed.GetInterface(14), nullptr);
}

}  // namespace

namespace {

// ---- Through the object set, the script's update lists and the game's own wiring ----

TEST(MissionObjectStream, EveryTypeIsMadeByItsClassAndReadToItsEnd) {
    using entitykit::RawObject;
    // One object for each type without a record, one with a record, and a second zone at the end.
    // A class that read too much or too little would shift whatever follows it, and the last
    // object would show it.
    const std::vector<RawObject> objects = {
        {3, std::nullopt, Words().U(0).Fs({1, 2, 3}).bytes},
        {4, Words().U(1).U(0).U(0).U(0).Fs({2, 3, 4, 0, 5, 6, 7, 1}).U(0).U(0).U(0).U(0).bytes, {}},
        {6, std::nullopt, Words().Fs({1, 2, 3, 0, 0}).U(1).bytes},
        {7, std::nullopt, Words().Fs({1, 0, 0, 0, 1, 0, 0, 0, 1, 4, 5, 6}).U(0).bytes},
        {8, std::nullopt, Words().U(1001).U(0).U(0).U(0).U(0).U(0).bytes},
        {9, std::nullopt, Words().Fs({1, 2, 3, 4, 5, 6}).U(7).U(8).bytes},
        {10, std::nullopt, Words().U(20).Fs({0, 1, 2, 3}).bytes},
        {11, std::nullopt, Words().Fs({4, 5, 6}).bytes},
        {12, std::nullopt, Words().Fs({0, 0, 0, 7, 8, 9}).bytes},
        {3, std::nullopt, Words().U(0).Fs({9, 9, 9}).bytes},
    };
    const testkit::AlignedBytes stream(entitykit::RawEmob(objects));
    MissionObjectList list;
    MissionObjectSet set;
    ServiceTable::Set(ServiceId::MissionObjectList, &list);
    ASSERT_TRUE(set.Load(stream.data(), stream.size(), nullptr));
    EXPECT_EQ(set.CreateObjects(), uint32_t(objects.size()));
    // Each class read exactly its own words: the last zone lies where the stream put it.
    auto* last = QueryInterface<AiObjectInterface>(static_cast<MissionEntity*>(list.GetAt(9)));
    ASSERT_NE(last, nullptr);
    Vec4 p;
    last->GetPosition(&p);
    // The expected y is 0 even though all three stored floats are 9.
    EXPECT_EQ(ObjectParts(p), (std::vector<float>{9, 0, 9, 1}));
    auto* shape = QueryInterface<PositionedObject>(static_cast<MissionEntity*>(list.GetAt(1)));
    ASSERT_NE(shape, nullptr);
    shape->GetPosition(&p);
    EXPECT_EQ(ObjectParts(p), (std::vector<float>{5, 6, 7, 1}));
    // List positions match the array above: 3, 4, 6 and 7 are the objects of types 7, 8, 10 and
    // 11.
    EXPECT_NE(QueryInterface<CameraSource>(static_cast<MissionEntity*>(list.GetAt(3))), nullptr);
    EXPECT_NE(QueryInterface<AnimatedPropControl>(static_cast<MissionEntity*>(list.GetAt(4))), nullptr);
    EXPECT_NE(QueryInterface<ClipInterface>(static_cast<MissionEntity*>(list.GetAt(6))), nullptr);
    EXPECT_NE(QueryInterface<AnimatedPropControl>(static_cast<MissionEntity*>(list.GetAt(7))), nullptr);
    // The objects go while the list is still registered, the same order the stream's other users
    // need.
    set.DestroyObjects();
    ServiceTable::Clear(ServiceId::MissionObjectList);
}

TEST(MissionObjectLists, TheGamesWiringPutsEntitiesOnTheScriptsUpdateLists) {
    // No recording services are set up here, so Activate reaches the real lists.
    auto* lists = CreateService<ScriptUpdateLists>(ServiceId::ScriptUpdateLists);
    ASSERT_NE(lists, nullptr);
    GameClock clock;
    ServiceTable::Set(ServiceId::GameClock, &clock);
    RecordingSink sink;
    SetMissionObjectSink(&sink);

    auto marker = Marker(0, 0, 0, 0, 0, 0);
    // Takes the marker off the display list path so that it counts among the drawn entities below.
    marker->SetAdaptiveFlag(AdaptiveMarker::kListed, false);
    marker->Activate();
    auto pickup = std::make_unique<ClipPickup>();
    EntityStream stream(Words().U(1).Fs({0, 0, 0, 0}).bytes);
    ASSERT_TRUE(pickup->LoadFromStream(nullptr, stream.cursor));
    pickup->Activate();
    EXPECT_EQ(lists->UpdatedCount(), 2u);
    EXPECT_EQ(lists->DrawnCount(), 2u);
    // 60 ticks are half a second, the 0.5 in the expected angle.
    clock.SetTicks(60);
    lists->UpdateAll();
    EXPECT_EQ(marker->bob, 0.5f * CosApprox(7.0f * 0.5f));
    lists->DrawAll(nullptr);
    EXPECT_EQ(sink.plain.size(), 2u);

    pickup->Deactivate();
    EXPECT_EQ(lists->UpdatedCount(), 1u);
    EXPECT_EQ(lists->DrawnCount(), 1u);
    // Destroyed while still active: the destructor has to take it off both lists, or they would
    // call a dead object.
    marker.reset();
    EXPECT_EQ(lists->UpdatedCount(), 0u);
    EXPECT_EQ(lists->DrawnCount(), 0u);
    // The stand-ins go back: a new entity rides again.
    pickup->Activate();
    EXPECT_EQ(lists->UpdatedCount(), 1u);
    pickup.reset();
    EXPECT_EQ(lists->UpdatedCount(), 0u);

    SetMissionObjectSink(nullptr);
    ServiceTable::Clear(ServiceId::GameClock);
    // Destroy, not Clear, because the lists were created through the table; the clock is a local
    // and is only unregistered.
    ServiceTable::Destroy(ServiceId::ScriptUpdateLists);
}

// A night city draws the pickups with the night flag.
class NightCity : public FakeCityChoice {
public:
    int32_t DayNightIndex() override { return 2; }
};

TEST(ClipPickupNight, DrawsWithTheNightFlag) {
    NightCity city;
    ServiceTable::Set(ServiceId::LevelSetup, &city);
    RecordingSink sink;
    SetMissionObjectSink(&sink);
    ClipPickup pickup;
    EntityStream stream(Words().U(2).Fs({0, 0, 0, 0}).bytes);
    ASSERT_TRUE(pickup.LoadFromStream(nullptr, stream.cursor));
    // Set directly, because Activate would also try to join the script lists, which this test does
    // not provide.
    pickup.active = 1;
    pickup.Draw(nullptr);
    ASSERT_EQ(sink.plain.size(), 1u);
    // 16 is the flag a pickup draws with by day; night adds 0x40 to it.
    EXPECT_EQ(sink.plain[0].flags, 16u | 0x40u);
    // Reset by hand so that the pickup's destruction finds nothing to take off a list.
    pickup.active = 0;
    SetMissionObjectSink(nullptr);
    ServiceTable::Clear(ServiceId::LevelSetup);
}

}  // namespace
