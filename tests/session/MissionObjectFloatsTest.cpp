/*
 * Feeds damaged float values to the loaders of mission entities, characters and vehicles and
 * checks what they keep. A table describes each entity class by its stored words, its float fields
 * and a function that loads it and returns the kept values. The tests replace one word at a time
 * with a non-finite value or a place beyond a million units, reload, and expect just that field to
 * take its default and the debug log to name it. A last test checks the function that judges a
 * vehicle's state record before the vehicle is made.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Debug.h"
#include "session/MissionCameraEntity.h"
#include "session/MissionCharacter.h"
#include "session/MissionObjects.h"
#include "session/MissionVehicle.h"
#include "session/MissionZones.h"
#include "session/kit/CharacterKit.h"
#include "session/kit/EntityKit.h"
#include "session/kit/MissionVehicleKit.h"
#include "script/kit/LevelPlayerMission.h"

namespace {

using entitykit::EntityStream;
using Bytes = std::vector<uint8_t>;

// A quiet NaN, a NaN with every bit set, +inf, -inf.
const uint32_t kNonFinite[] = {0x7FC00000u, 0xFFFFFFFFu, 0x7F800000u, 0xFF800000u};
// Finite places far outside any city, and how the line gives each.
const struct {
    float value;
    const char* said;
} kOutsideTheCity[] = {{1e30f, "is 1e+30, outside -1e+06 to 1e+06"},
                       {-3e38f, "is -3e+38, outside -1e+06 to 1e+06"},
                       {1000001.0f, "is 1000001, outside -1e+06 to 1e+06"}};

// Copies the words in the machine's own byte order, which is how the loaders' test stream receives
// them.
Bytes WordsOf(const std::vector<uint32_t>& words) {
    Bytes out(words.size() * 4);
    std::memcpy(out.data(), words.data(), out.size());
    return out;
}

// Copies the bits instead of converting the value, so the table can hold floats and integers side
// by side as plain words.
uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

struct FloatField {
    uint32_t word;  // index of the field's word in the object's own data
    const char* name;
    // The value the object keeps in place of a bad one. It is 0 for most fields and 1 on the
    // diagonal of the camera matrix, so a damaged rotation falls back towards the identity.
    float replacement;
    bool inCity = true;  // a place (or a zone's size) in the city; false: a direction or an angle
};

// One entity class: its own data words as stored (every float finite and distinct), the float
// fields in it, and what the loaded object kept for each of those fields, in the same order.
struct EntityCase {
    const char* cls;
    std::vector<uint32_t> words;
    // The order matters: a field's index here is also its index in what load returns, and the
    // tests change the expected value by that index.
    std::vector<FloatField> floats;
    // Takes the object's bytes, reports through the pointer whether loading succeeded, and returns
    // the kept floats in the order of the field list.
    std::function<std::vector<float>(const Bytes&, bool*)> load;
};

// Hides the entity type behind one signature so that different classes fit in one table. The given
// function picks the kept floats out of the loaded object.
template <class T>
std::function<std::vector<float>(const Bytes&, bool*)> Loader(std::function<std::vector<float>(T&)> kept) {
    return [kept](const Bytes& own, bool* loaded) {
        // A new object for each load, so a value kept from an earlier run cannot hide a field that
        // was not set.
        T object;
        EntityStream stream(own);
        *loaded = object.LoadFromStream(nullptr, stream.cursor);
        return kept(object);
    };
}

// Returns the first n components; n must not exceed 4, as it is not checked.
std::vector<float> Parts(const Vec4& v, int n) {
    const float all[] = {v.x, v.y, v.z, v.w};
    return std::vector<float>(all, all + n);
}

std::vector<EntityCase> Cases() {
    return {
        {"ClipPickup",
         {3, Bits(0.5f), Bits(11), Bits(12), Bits(13)},
         {{1, "pickup heading", 0, false},
          {2, "pickup position x", 0},
          {3, "pickup position y", 0},
          {4, "pickup position z", 0}},
         Loader<ClipPickup>([](ClipPickup& o) {
             // The heading goes in front of the position because it is the first field listed, at
             // word 1. Word 0 is an integer and is not among the fields.
             std::vector<float> v{o.heading};
             for (float f : Parts(o.position, 3)) v.push_back(f);
             return v;
         })},
        {"PlacedObject",
         {Bits(0.1f), Bits(0.2f), Bits(0.3f), Bits(21), Bits(22), Bits(23)},
         {{0, "object angle x", 0, false},
          {1, "object angle y", 0, false},
          {2, "object angle z", 0, false},
          {3, "object position x", 0},
          {4, "object position y", 0},
          {5, "object position z", 0}},
         Loader<PlacedObject>([](PlacedObject& o) {
             // Three angles from words 0 to 2, then the position from words 3 to 5, as in the
             // field list.
             std::vector<float> v = Parts(o.angles, 3);
             for (float f : Parts(o.position, 3)) v.push_back(f);
             return v;
         })},
        {"AdaptiveMarker",
         {Bits(31), Bits(32), Bits(33), Bits(0.4f), Bits(0.6f), 2},
         {{0, "marker position x", 0},
          {1, "marker position y", 0},
          {2, "marker position z", 0},
          {3, "marker angle 1", 0, false},
          {4, "marker angle 2", 0, false}},
         Loader<AdaptiveMarker>([](AdaptiveMarker& o) {
             // Here the position is stored first and the two angles after it. The last word is an
             // integer and is left out.
             std::vector<float> v = Parts(o.position, 3);
             v.push_back(o.angle1);
             v.push_back(o.angle2);
             return v;
         })},
        {"MissionCameraEntity",
         {Bits(0.8f), Bits(0.6f), 0, Bits(-0.6f), Bits(0.8f), 0, 0, 0, Bits(1), Bits(41), Bits(42), Bits(43), 0},
         {{0, "camera row 0 x", 1, false},
          {1, "camera row 0 y", 0, false},
          {2, "camera row 0 z", 0, false},
          {3, "camera row 1 x", 0, false},
          {4, "camera row 1 y", 1, false},
          {5, "camera row 1 z", 0, false},
          {6, "camera row 2 x", 0, false},
          {7, "camera row 2 y", 0, false},
          {8, "camera row 2 z", 1, false},
          {9, "camera position x", 0},
          {10, "camera position y", 0},
          {11, "camera position z", 0}},
         Loader<MissionCameraEntity>([](MissionCameraEntity& o) {
             // Three components from each of four rows give 12 floats, in the order of words 0 to
             // 11. Row 3 is the camera's position, and the first three rows are its directions,
             // which have no city bound.
             std::vector<float> v;
             for (int r = 0; r < 4; ++r)
                 for (float f : Parts(o.matrix.Row(r), 3)) v.push_back(f);
             return v;
         })},
        {"MissionZone",
         {0, Bits(51), Bits(52), Bits(20)},
         // A radius of 0 takes the small-radius rule.
         {{1, "zone centre x", 0}, {2, "zone centre z", 0}, {3, "zone radius", MissionZone::kSmallRadiusReplacement}},
         Loader<MissionZone>([](MissionZone& o) { return std::vector<float>{o.centre.x, o.centre.z, o.radius}; })},
        {"MissionMarker",
         {Bits(61), Bits(62), Bits(63), Bits(64), Bits(65), Bits(66), 7, 1},
         {{0, "marker first x", 0},
          {1, "marker first y", 0},
          {2, "marker first z", 0},
          {3, "marker second x", 0},
          {4, "marker second y", 0},
          {5, "marker second z", 0}},
         Loader<MissionMarker>([](MissionMarker& o) {
             // Two points of three floats each; the two integers behind them are not checked here.
             std::vector<float> v = Parts(o.first, 3);
             for (float f : Parts(o.second, 3)) v.push_back(f);
             return v;
         })},
        {"AnimatedPropSwitch",
         {Bits(71), Bits(72), Bits(73)},
         {{0, "switch point x", 0}, {1, "switch point y", 0}, {2, "switch point z", 0}},
         Loader<AnimatedPropSwitch>([](AnimatedPropSwitch& o) { return Parts(o.point, 3); })},
    };
}

// The case's float fields as its words store them.
std::vector<float> StoredFloats(const EntityCase& c) {
    std::vector<float> stored;
    // Walks the field list, not the words, so integers are skipped and the result lines up with
    // what load returns.
    for (const FloatField& f : c.floats) {
        float v;
        std::memcpy(&v, &c.words[f.word], 4);
        stored.push_back(v);
    }
    return stored;
}

TEST(MissionObjectFloatsTest, EveryNonFiniteStreamFloatTakesItsDefaultAndIsNamed) {
    for (const EntityCase& c : Cases()) {
        bool loaded = false;
        const std::vector<float> stored = StoredFloats(c);
        // Undamaged data must load unchanged first. Otherwise a difference found below could not
        // be blamed on the one word that was replaced.
        ASSERT_EQ(c.load(WordsOf(c.words), &loaded), stored) << c.cls;
        for (size_t i = 0; i < c.floats.size(); ++i) {
            const FloatField& f = c.floats[i];
            for (uint32_t bits : kNonFinite) {
                SCOPED_TRACE(std::string(c.cls) + " " + f.name + " " + std::to_string(bits));
                std::vector<uint32_t> words = c.words;
                // Only this word changes; the rest of the object stays as stored, so the loader
                // must also leave the neighbouring fields alone.
                words[f.word] = bits;
                // The log gathers lines over loads, so it is emptied to make sure that the line
                // found belongs to this one.
                platform::headless::ClearDebugLog();
                const std::vector<float> got = c.load(WordsOf(words), &loaded);
                // A bad float does not make the load fail; the object is kept with the default in
                // that field.
                EXPECT_TRUE(loaded);
                std::vector<float> expected = stored;
                expected[i] = f.replacement;
                // A NaN that slipped through would fail this as well, since NaN is not equal to
                // anything.
                EXPECT_EQ(got, expected);
                const std::string said = platform::headless::DebugLog();
                EXPECT_NE(said.find("field \"" + std::string(f.name) + "\" is not a finite number"), std::string::npos)
                    << said;
            }
        }
    }
}

// Every place an object's own data gives (and a zone's size) takes the city's bound: one far
// outside it takes its default, as a non-finite one does, with a line naming the field. Directions
// and angles keep any finite value.
TEST(MissionObjectFloatsTest, EveryPlaceOutsideTheCityTakesItsDefaultAndIsNamed) {
    for (const EntityCase& c : Cases()) {
        bool loaded = false;
        const std::vector<float> stored = StoredFloats(c);
        for (size_t i = 0; i < c.floats.size(); ++i) {
            const FloatField& f = c.floats[i];
            for (const auto& outside : kOutsideTheCity) {
                SCOPED_TRACE(std::string(c.cls) + " " + f.name + " " + outside.said);
                std::vector<uint32_t> words = c.words;
                words[f.word] = Bits(outside.value);
                platform::headless::ClearDebugLog();
                const std::vector<float> got = c.load(WordsOf(words), &loaded);
                EXPECT_TRUE(loaded);
                std::vector<float> expected = stored;
                // A pickup's position x of 1e30 becomes 0, but a heading of 1e30 is kept as it is.
                // A zone radius far too large becomes the small-radius replacement, not 0.
                expected[i] = f.inCity ? f.replacement : outside.value;
                EXPECT_EQ(got, expected);
                const std::string said = platform::headless::DebugLog();
                // Compares whether the line was found with whether it should be, so a warning
                // about a direction or an angle fails the test too.
                EXPECT_EQ(said.find("field \"" + std::string(f.name) + "\" " + outside.said) != std::string::npos, f.inCity)
                    << said;
            }
        }
    }
}

// Each word a placement may hold that is no place in the city, and how the line gives it.
std::vector<std::pair<uint32_t, std::string>> NoPlaceInTheCity() {
    // Gives the values as raw bits, so that the NaN patterns and the finite numbers can be copied
    // into a placement the same way.
    std::vector<std::pair<uint32_t, std::string>> out;
    for (uint32_t bits : kNonFinite) out.emplace_back(bits, "is not a finite number");
    for (const auto& outside : kOutsideTheCity) out.emplace_back(Bits(outside.value), outside.said);
    return out;
}

struct MissionVehicleFloatsTest : ::testing::Test {
    testkit::MissionVehicleScene scene;
    testkit::CharacterStandIns kit;
};

TEST_F(MissionVehicleFloatsTest, ACharacterPlacementOutsideTheCityIsTheOriginAndIsNamed) {
    const char* names[] = {"character position x", "character position y", "character position z"};
    for (int axis = 0; axis < 3; ++axis) {
        for (const auto& [bits, why] : NoPlaceInTheCity()) {
            SCOPED_TRACE(std::string(names[axis]) + " " + why);
            // The record is 20 bytes: three position floats and then two more words. The rest of
            // the buffer lies beyond the cursor's end and is not part of the data.
            alignas(64) uint8_t words[32] = {};
            const float xyz[3] = {10.0f, 1.0f, 5.0f};
            std::memcpy(words, xyz, 12);
            // Overwrites one coordinate after the good ones are in place, so the other two stay
            // valid.
            std::memcpy(words + 4 * axis, &bits, 4);
            const uint32_t rest[2] = {5, kNoMissionObject};
            std::memcpy(words + 12, rest, 8);
            MissionStreamCursor cursor{words, words + 20};
            platform::headless::ClearDebugLog();
            MissionCharacter c;
            // Init must still succeed, because a bad coordinate is replaced and does not refuse
            // the character.
            ASSERT_TRUE(c.Init(nullptr, cursor, MissionCharacter::kOtherWord, 4, -1, 0));
            const Vec4 at = c.StoredPosition();
            const float kept[] = {at.x, at.y, at.z};
            // Each coordinate is judged by itself. With a bad y the character stands at 10, 0, 5,
            // so only a position bad on all three axes would end up at the origin.
            for (int k = 0; k < 3; ++k) EXPECT_EQ(kept[k], k == axis ? 0.0f : xyz[k]) << k;
            const std::string said = platform::headless::DebugLog();
            EXPECT_NE(said.find("field \"" + std::string(names[axis]) + "\" " + why + ", 0 used"), std::string::npos)
                << said;
        }
    }
}

TEST_F(MissionVehicleFloatsTest, AVehiclePlacementOutsideTheCityIsTheOriginAndIsNamed) {
    const char* names[] = {"vehicle position x", "vehicle position y", "vehicle position z"};
    for (int axis = 0; axis < 3; ++axis) {
        for (const auto& [bits, why] : NoPlaceInTheCity()) {
            SCOPED_TRACE(std::string(names[axis]) + " " + why);
            float p[3] = {1.5f, 2.5f, -3.0f};
            // Copying the bits lets the same list of words serve here, where the placement is
            // passed as floats.
            std::memcpy(&p[axis], &bits, 4);
            platform::headless::ClearDebugLog();
            MissionVehicle* v = scene.MakeFromStream(p[0], p[1], p[2], 6, Bytes(16, 0x11));
            ASSERT_NE(v, nullptr);
            const Vec4 at = v->StoredPosition();
            const float kept[] = {at.x, at.y, at.z};
            const float expected[] = {1.5f, 2.5f, -3.0f};
            for (int k = 0; k < 3; ++k) EXPECT_EQ(kept[k], k == axis ? 0.0f : expected[k]) << k;
            // The model code follows the position, so this shows that the rest of the record is
            // still read correctly after a replaced coordinate.
            EXPECT_EQ(v->ModelCode(), 6);
            const std::string said = platform::headless::DebugLog();
            EXPECT_NE(said.find("field \"" + std::string(names[axis]) + "\" " + why + ", 0 used"), std::string::npos)
                << said;
        }
    }
}

// A vehicle record's state, as a mission vehicle judges it before asking for the vehicle: a value
// that is not finite or a place outside the city is named by its field; a record not laid out
// whole is left to the vehicle manager.
TEST(MissionVehicleStateTest, AStateRecordThatPlacesTheVehicleNowhereIsNamedByItsField) {
    // A valid position, from which each faulty row below changes a single value, so the reported
    // fault can only come from that one.
    const Vec4 at(10.0f, 1.0f, -20.0f, 1.0f);
    const float nan = std::nanf("");
    const struct {
        const char* what;
        Bytes record;
        const char* fault;  // null: none
    } cases[] = {
        {"whole", testkit::ParkedCarRecord(at, 0.5f), nullptr},
        {"x 1e30", testkit::ParkedCarRecord(Vec4(1e30f, at.y, at.z, 1.0f), 0.5f),
         "the pose's position x is 1e+30, outside -1e+06 to 1e+06"},
        {"y -1000001", testkit::ParkedCarRecord(Vec4(at.x, -1000001.0f, at.z, 1.0f), 0.5f),
         "the pose's position y is -1000001, outside -1e+06 to 1e+06"},
        {"z not finite", testkit::ParkedCarRecord(Vec4(at.x, at.y, nan, 1.0f), 0.5f),
         "the pose's position z is not finite"},
        {"heading not finite", testkit::ParkedCarRecord(at, nan), "the pose's orientation is not finite"},
        {"cut inside its pose", [&] {
             // The x of 1e30 would be reported in a whole record. Cut to 48 bytes, the record must
             // give no fault, which shows that the length is judged before the values.
             Bytes cut = testkit::ParkedCarRecord(Vec4(1e30f, at.y, at.z, 1.0f), 0.5f);
             cut.resize(48);
             return cut;
         }(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const char* fault = VehicleStateFault(c.record.data(), uint32_t(c.record.size()));
        // Both sides become strings because comparing the pointers would compare addresses, and a
        // null pointer cannot be made into a string.
        EXPECT_EQ(fault ? std::string(fault) : "none", c.fault ? std::string(c.fault) : "none");
        // The row's label is used as data here, so renaming "whole" would break the check. A
        // record with a bad value does not count as whole, and neither does the cut one, although
        // that one reports no fault.
        EXPECT_EQ(VehicleRecordWhole(c.record.data(), uint32_t(c.record.size())), std::string(c.what) == "whole");
    }
}

}  // namespace
