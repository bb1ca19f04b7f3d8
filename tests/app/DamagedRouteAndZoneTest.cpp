#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/TrafficAiWiring.h"
#include "platform/Debug.h"
#include "session/MissionObjectSet.h"
#include "session/MissionObjects.h"
#include "session/MissionRoute.h"
#include "session/MissionZones.h"
#include "session/kit/EntityKit.h"
#include "traffic/WaypointPath.h"

// Route and shape-zone records with one damaged float, read by the object set as a mission's
// "EMOB" chunk is, then the path, the path vehicle and the zone tests made from what was kept.
namespace {

using entitykit::RawObject;
using entitykit::Words;

constexpr uint32_t kRouteType = 5;
constexpr uint32_t kShapeType = 4;

uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Stored words that are no number or lie far outside any city, and how the line gives them
// (null: no number).
struct Damage {
    const char* name;
    uint32_t bits;
    const char* said;
};
const Damage kDamages[] = {
    {"NaN", 0x7FC00000u, nullptr},  {"NaN, every bit", 0xFFFFFFFFu, nullptr}, {"inf", 0x7F800000u, nullptr},
    {"-inf", 0xFF800000u, nullptr}, {"1e30", Bits(1e30f), "1e+30"},          {"-3e38", Bits(-3e38f), "-3e+38"},
};

// What the line says of the damaged value, for a range.
std::string Said(const Damage& damage, const char* range) {
    if (damage.said == nullptr) return "is not a finite number";
    return std::string("is ") + damage.said + ", outside " + range;
}

bool Finite(const Vec4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

// The mission file the stream is read as coming from, and how its lines begin for object 1.
constexpr const char* kMissionFile = "Missions\\Mission01.mpc";
const std::string kObject1 = std::string("MissionObjectSet: ") + kMissionFile + ": object 1: field \"";

// What was said about the stream's objects.
std::vector<std::string> ObjectLines() {
    std::vector<std::string> lines;
    const std::string log = platform::headless::DebugLog();
    for (size_t at = 0; (at = log.find("MissionObjectSet:", at)) != std::string::npos;) {
        const size_t end = log.find('\n', at);
        lines.push_back(log.substr(at, end - at));
        at = end;
    }
    return lines;
}

// The object set over a stream whose object 1 is the object under test (object 0 a plain circle
// zone), made as the mission start makes it.
struct MadeStream {
    explicit MadeStream(uint32_t type, const std::vector<uint8_t>& record)
        : MadeStream(RawObject{type, record, {}}) {}
    explicit MadeStream(const RawObject& object)
        : stream(entitykit::RawEmob({{3, std::nullopt, Words().U(0).Fs({1, 2, 3}).bytes}, object})) {
        ServiceTable::Set(ServiceId::MissionObjectList, &list);
        platform::headless::ClearDebugLog();
        loaded = set.Load(stream.data(), stream.size(), kMissionFile);
        made = set.CreateObjects();
    }
    ~MadeStream() {
        set.DestroyObjects();
        ServiceTable::Clear(ServiceId::MissionObjectList);
    }
    template <class T>
    T* Object() {
        return static_cast<T*>(list.GetAt(1));
    }
    testkit::AlignedBytes stream;
    MissionObjectList list;
    MissionObjectSet set;
    bool loaded = false;
    uint32_t made = 0;
};

// ---- Routes ----

// Three points 40 apart along x.
constexpr float kRoute[3][4] = {{0, 0, 5, 1}, {40, 0, 5, 1}, {80, 0, 5, 1}};

std::vector<uint8_t> RouteRecord(int point, int part, uint32_t bits) {
    Words w;
    w.U(3).U(0).U(0).U(0);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k) w.U(i == point && k == part ? bits : Bits(kRoute[i][k]));
    return w.bytes;
}

// The path and the path vehicle the running game makes from a route's points (the behaviour
// manager's path for a walk, the traffic manager's path vehicle while its group is out of play).
struct RouteDownstream {
    float length = -1.0f;
    bool pathFinite = false;
    bool vehicleMade = false;
    Vec4 start, later;
    float parameter = -1.0f, distance = -1.0f;
};

RouteDownstream Follow(const MissionRoute& route) {
    RouteDownstream out;
    WaypointPath path;
    path.Build(route.Points(), uint32_t(route.PointCount()));
    out.length = path.Length();
    Vec4 nearest;
    float squared = 0.0f;
    path.NearestParameter(Vec4(30, 0, 0, 1), &squared, &nearest);
    out.pathFinite = std::isfinite(path.Length()) && std::isfinite(path.InverseLength()) &&
                     Finite(path.PositionAt(0.5f)) && Finite(path.TangentAt(0.5f)) && std::isfinite(squared) &&
                     Finite(nearest);
    TrafficAiWiring wiring;
    TrafficPathVehicleArgs args;
    args.cruise = 12.0f;
    args.stopDistanceRamp = true;
    std::unique_ptr<TrafficPathMover> vehicle(
        wiring.MakePathVehicle(route.Points(), uint32_t(route.PointCount()), args));
    out.vehicleMade = vehicle != nullptr;
    if (!vehicle) return out;
    Vec4 forward;
    vehicle->GetPoint(&out.start, &forward);
    for (int tick = 0; tick < 120; ++tick) vehicle->Advance(1.0f / 120.0f, 120.0f);
    vehicle->GetPoint(&out.later, &forward);
    out.parameter = vehicle->Parameter();
    out.distance = vehicle->Distance();
    return out;
}

TEST(DamagedRoute, AnUndamagedRouteIsFollowed) {
    MadeStream made(kRouteType, RouteRecord(-1, 0, 0));
    ASSERT_EQ(made.made, 2u);
    auto* route = made.Object<MissionRoute>();
    ASSERT_EQ(route->PointCount(), 3);
    EXPECT_TRUE(ObjectLines().empty());
    const RouteDownstream d = Follow(*route);
    EXPECT_FLOAT_EQ(d.length, 80.0f);
    ASSERT_TRUE(d.vehicleMade);
    // A second at 12 a second along x.
    EXPECT_NEAR(d.later.x, 12.0f, 0.1f);
    EXPECT_FLOAT_EQ(d.later.z, 5.0f);
    EXPECT_NEAR(d.parameter, 12.0f / 80.0f, 0.01f);
}

// Any part of any point that is no number or beyond the city's range: the route has no points,
// one line names the point and the part, and no path vehicle is made (none stands at a position
// that is no number, none sits on a path of endless length).
TEST(DamagedRoute, APointPartNotFiniteOrBeyondTheCityLeavesTheRouteWithoutPointsAndIsNamed) {
    const char* const kParts[4] = {"x", "y", "z", "w"};
    std::vector<Damage> damages(std::begin(kDamages), std::end(kDamages));
    damages.push_back({"just past 1e6", Bits(1.0000001e6f), "1000000.1"});
    for (int point = 0; point < 3; ++point) {
        for (int part = 0; part < 4; ++part) {
            for (const Damage& damage : damages) {
                const std::string field = "route point " + std::to_string(point) + " " + kParts[part];
                SCOPED_TRACE(field + " " + damage.name);
                MadeStream made(kRouteType, RouteRecord(point, part, damage.bits));
                ASSERT_EQ(made.made, 2u) << "the route is made, and every object after it";
                auto* route = made.Object<MissionRoute>();
                EXPECT_EQ(route->PointCount(), 0);
                EXPECT_EQ(ObjectLines(), std::vector<std::string>{kObject1 + field +
                                                                  "\" " + Said(damage, "-1e+06 to 1e+06") +
                                                                  ", the route has no points"});
                const RouteDownstream d = Follow(*route);
                EXPECT_EQ(d.length, 0.0f);
                EXPECT_TRUE(d.pathFinite);
                EXPECT_FALSE(d.vehicleMade);
            }
        }
    }
}

// Far but inside the range: kept, and what is made from it stays finite and moves.
TEST(DamagedRoute, APointAtTheEdgeOfTheRangeIsKeptAndFollowed) {
    for (const float edge : {1.0e6f, -1.0e6f}) {
        SCOPED_TRACE(edge);
        MadeStream made(kRouteType, RouteRecord(2, 0, Bits(edge)));
        auto* route = made.Object<MissionRoute>();
        ASSERT_EQ(route->PointCount(), 3);
        EXPECT_TRUE(ObjectLines().empty());
        const RouteDownstream d = Follow(*route);
        EXPECT_TRUE(d.pathFinite);
        ASSERT_TRUE(d.vehicleMade);
        EXPECT_TRUE(Finite(d.later));
        EXPECT_TRUE(std::isfinite(d.parameter) && std::isfinite(d.distance));
        EXPECT_GT(std::fabs(d.later.x - d.start.x), 10.0f) << "the path vehicle moves";
    }
}

// ---- Shape zones ----

// width, height, depth, heading, position x, y, z, w, then the type and three words.
struct ShapeEntry {
    float f[8];
    uint32_t type;
};
const ShapeEntry kCylinder = {{6, 4, 0, 0, 100, 10, -50, 1}, ShapeZone::kCylinder};
const ShapeEntry kBox = {{6, 4, 8, 0.5f, 100, 10, -50, 1}, ShapeZone::kBox};
const char* const kShapeFields[8] = {"width",      "height",     "depth",      "heading",
                                     "position x", "position y", "position z", "position w"};

std::vector<uint8_t> ShapeRecord(const ShapeEntry& e, int field, uint32_t bits) {
    Words w;
    w.U(1).U(0).U(0).U(0);
    for (int k = 0; k < 8; ++k) w.U(k == field ? bits : Bits(e.f[k]));
    w.U(e.type).U(0).U(0).U(0);
    return w.bytes;
}

// Points round the stored zone, at the world's origin and far off in every direction.
std::vector<Vec4> Probes() {
    std::vector<Vec4> out = {Vec4(100, 12, -50, 1), Vec4(101, 11, -49, 1), Vec4(0, 0, 0, 1), Vec4(0, 1, 0, 1)};
    for (float far : {-5000.0f, 5000.0f}) {
        out.push_back(Vec4(far, 12, -50, 1));
        out.push_back(Vec4(100, 12, far, 1));
        out.push_back(Vec4(100, far, -50, 1));
    }
    return out;
}

// The zone's answers hold numbers, and its containment and its distance agree: inside by one
// is at or within 0 by the other, and a point far off is in neither.
void ExpectSoundZone(ShapeZone& zone) {
    EXPECT_TRUE(std::isfinite(zone.GetRadius()));
    EXPECT_TRUE(std::isfinite(zone.GetWidth()) && std::isfinite(zone.GetLength()) && std::isfinite(zone.GetHeight()));
    Vec4 at;
    zone.GetPosition(&at);
    EXPECT_TRUE(Finite(at));
    for (const Vec4& p : Probes()) {
        SCOPED_TRACE(testing::Message() << "probe " << p.x << " " << p.y << " " << p.z);
        const float d = zone.SignedDistance(p);
        EXPECT_TRUE(std::isfinite(d)) << d;
        const bool inside = zone.Contains(p);
        if (inside) {
            EXPECT_LE(d, 0.0f);
        }
        const bool far = std::fabs(p.x) >= 5000.0f || std::fabs(p.y) >= 5000.0f || std::fabs(p.z) >= 5000.0f;
        if (far) {
            EXPECT_FALSE(inside);
            EXPECT_GT(d, 0.0f);
        }
    }
}

TEST(DamagedShapeZone, UndamagedZonesHoldTheirStoredShape) {
    for (const ShapeEntry* e : {&kCylinder, &kBox}) {
        SCOPED_TRACE(e->type);
        MadeStream made(kShapeType, ShapeRecord(*e, -1, 0));
        ASSERT_EQ(made.made, 2u);
        auto* zone = made.Object<ShapeZone>();
        EXPECT_TRUE(ObjectLines().empty());
        EXPECT_TRUE(zone->Contains(Vec4(100, 12, -50, 1)));
        EXPECT_FALSE(zone->Contains(Vec4(100, 12, -60, 1)));
        ExpectSoundZone(*zone);
    }
}

// A stored float that is no number, beyond the city's range or (a size) below 0 takes 0, one
// line naming the entry and field: a size of 0 holds no point and every point is outside it by
// distance; a place of 0 is the world's origin; a heading of 0 faces along z.
TEST(DamagedShapeZone, AFloatNotFiniteOrOutOfRangeTakesZeroAndIsNamed) {
    for (const ShapeEntry* e : {&kCylinder, &kBox}) {
        for (int field = 0; field < 8; ++field) {
            std::vector<Damage> damages(std::begin(kDamages), std::end(kDamages));
            if (field < 3) damages.push_back({"negative", Bits(-3.0f), "-3"});
            for (const Damage& damage : damages) {
                const std::string name = std::string("shape entry 0 ") + kShapeFields[field];
                SCOPED_TRACE(std::string(e->type == ShapeZone::kBox ? "box " : "cylinder ") + name + " " + damage.name);
                MadeStream made(kShapeType, ShapeRecord(*e, field, damage.bits));
                ASSERT_EQ(made.made, 2u);
                auto* zone = made.Object<ShapeZone>();
                ShapeEntryRecord kept;
                ASSERT_TRUE(zone->Entry(0, &kept));
                const float got[8] = {kept.width,       kept.height,      kept.depth,       kept.heading,
                                      kept.position[0], kept.position[1], kept.position[2], kept.position[3]};
                for (int k = 0; k < 8; ++k) EXPECT_EQ(got[k], k == field ? 0.0f : e->f[k]) << kShapeFields[k];
                const std::string what = Said(damage, field < 3 ? "0 to 1e+06" : "-1e+06 to 1e+06");
                EXPECT_EQ(ObjectLines(), std::vector<std::string>{kObject1 + name +
                                                                  "\" " + what + ", 0 used"});
                ExpectSoundZone(*zone);
            }
        }
    }
}

// Every entry is checked, not only the first, and each damaged field has its own line.
TEST(DamagedShapeZone, EachDamagedFieldOfEachEntryIsNamedOnce) {
    Words w;
    w.U(2).U(0).U(0).U(0);
    w.U(Bits(2)).U(0x7FC00000u).U(Bits(2)).U(0).Fs({1, 2, 3, 1}).U(ShapeZone::kBox).U(0).U(0).U(0);
    w.Fs({5, 5, 5}).U(0xFF800000u).Fs({1, 2, 3}).U(Bits(1e30f)).U(ShapeZone::kCylinder).U(0).U(0).U(0);
    MadeStream made(kShapeType, w.bytes);
    auto* zone = made.Object<ShapeZone>();
    ASSERT_EQ(zone->EntryCount(), 2u);
    EXPECT_EQ(ObjectLines(),
              (std::vector<std::string>{
                  kObject1 + "shape entry 0 height\" is not a finite number, 0 used",
                  kObject1 + "shape entry 1 heading\" is not a finite number, 0 used",
                  kObject1 + "shape entry 1 position w\" is 1e+30, outside -1e+06 to 1e+06, "
                  "0 used"}));
    ExpectSoundZone(*zone);
}

// ---- Circle zones ----

// Centre x, centre z and radius of a circle zone (its disabled word first, clear).
TEST(DamagedCircleZone, ACentreOrRadiusNotFiniteOrBeyondTheCityTakesItsDefaultAndIsNamed) {
    const float stored[3] = {100, -50, 6};
    const char* const kFields[3] = {"zone centre x", "zone centre z", "zone radius"};
    const float kDefaults[3] = {0, 0, MissionZone::kSmallRadiusReplacement};
    std::vector<Damage> damages(std::begin(kDamages), std::end(kDamages));
    damages.push_back({"3e38", Bits(3e38f), "3e+38"});
    for (int field = 0; field < 3; ++field) {
        for (const Damage& damage : damages) {
            SCOPED_TRACE(std::string(kFields[field]) + " " + damage.name);
            Words w;
            w.U(0);
            for (int k = 0; k < 3; ++k) w.U(k == field ? damage.bits : Bits(stored[k]));
            MadeStream made(RawObject{3, std::nullopt, w.bytes});
            ASSERT_EQ(made.made, 2u);
            auto* zone = made.Object<MissionZone>();
            const float got[3] = {zone->centre.x, zone->centre.z, zone->radius};
            for (int k = 0; k < 3; ++k) EXPECT_EQ(got[k], k == field ? kDefaults[k] : stored[k]) << kFields[k];
            char used[32];
            std::snprintf(used, sizeof used, ", %g used", double(kDefaults[field]));
            EXPECT_EQ(ObjectLines(), std::vector<std::string>{kObject1 + kFields[field] + "\" " +
                                                              Said(damage, "-1e+06 to 1e+06") + used});
            for (const Vec4& p : Probes()) {
                SCOPED_TRACE(testing::Message() << "probe " << p.x << " " << p.y << " " << p.z);
                const float d = zone->SignedDistance(p);
                EXPECT_TRUE(std::isfinite(d)) << d;
                if (std::fabs(p.x) >= 5000.0f || std::fabs(p.z) >= 5000.0f) {
                    EXPECT_FALSE(zone->Contains(p));
                    EXPECT_GT(d, 0.0f);
                }
            }
        }
    }
}

}  // namespace
