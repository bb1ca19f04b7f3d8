/*
 * Builds two road networks as blocks and scripts the cars, colliders and world that traffic code
 * talks to. A test sets a car's pose and speed, moves it, then reads back the controls, channels
 * and wheel data it was sent. The world owns the bodies that cars point at, so it has to outlive
 * their use. The junction watch gathers a drive tick by tick through Observe, and Faults judges
 * the totals afterwards.
 */
#include "traffic/kit/TrafficKit.h"

#include <cmath>
#include <cstring>

#include "cameras/kit/CameraKit.h"
#include "core/ScalarMath.h"
#include "traffic/TrafficDriverPool.h"

RoadNetWriter TrafficJunctionWriter(bool giveWayTurns) {
    RoadNetWriter w = JunctionWriter();
    // The base junction takes lanes 0 to 7, so the order of these AddLane calls makes outer 8,
    // outerBack 9 and kerb 10; swapping them renumbers the lanes.
    const uint32_t outer = w.AddLane(w.AddLanePath(0, -6.0f), 0);
    const uint32_t outerBack = w.AddLane(w.AddLanePath(0, 6.0f), 0);
    w.AddSectionLane(0, 0, outer);
    w.AddSectionLane(0, 1, outerBack);
    const uint32_t kerb = w.AddLane(w.AddLanePath(0, -9.0f), 0);
    w.AddSectionLane(0, 2, kerb);
    for (uint16_t a = 0; a < 4; ++a) w.SetLaneSuccessors(2 * a, 1, {uint16_t((2 * a + 1) | 0x8000)});
    w.SetLaneSuccessors(outer, 1, {uint16_t(outerBack | 0x8000)});
    // Each connection leaves its lane's end and enters the next lane tangent to both, as a car
    // can drive it: control points on the lanes' lines, a third of the way across (straight) or
    // 0.5523 of the radius (a quarter circle).
    const float dir[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (uint32_t i = 0; i < 12; ++i) {
        LaneConnection& c = w.Connection(i);
        const int a = c.fromLane / 2, b = c.toLane / 2;
        // Inbound lanes lie 2 to the left of their arm's direction, outbound 2 to the right.
        const float p0x = 10 * dir[a][0] - 2 * dir[a][1], p0z = 10 * dir[a][1] + 2 * dir[a][0];
        const float p3x = 10 * dir[b][0] + 2 * dir[b][1], p3z = 10 * dir[b][1] - 2 * dir[b][0];
        const float chord = std::hypot(p3x - p0x, p3z - p0z);
        const bool straight = b == (a + 2) % 4;
        // A quarter circle's chord is its radius times the square root of 2, so the division gives
        // back the radius. From arm 0 to arm 1 the ends are (10, 2) and (2, 10): chord 11.31,
        // radius 8, k 4.42, controls (5.58, 2) and (2, 5.58). Only x and z are set below; the
        // heights stay as they were.
        const float k = straight ? chord / 3.0f : 0.5523f * chord / std::sqrt(2.0f);
        c.control1[0] = p0x - dir[a][0] * k, c.control1[2] = p0z - dir[a][1] * k;
        c.control2[0] = p3x - dir[b][0] * k, c.control2[2] = p3z - dir[b][1] * k;
        if (giveWayTurns && !straight) w.SetConnectionConflicts(i, {}, true);
    }
    return w;
}

std::vector<uint8_t> WriteTrafficJunction() { return TrafficJunctionWriter().Build(); }

std::vector<uint8_t> WriteSignalledTwoLaneRoad() {
    RoadNetWriter w;
    w.SetGrid(-1, -1, 8, 2);
    const float laneZ[2] = {-2.0f, -5.5f};
    uint32_t lanes[2][2];
    const float from[2] = {0.0f, 215.0f}, to[2] = {200.0f, 1400.0f};
    for (uint32_t s = 0; s < 2; ++s) {
        w.AddShape({from[s], 0, 0}, {{to[s], 0, 0}});
        const uint32_t curve = w.AddCurve(s, 1);
        const uint32_t section = w.AddSection(curve);
        for (uint32_t l = 0; l < 2; ++l) {
            lanes[s][l] = w.AddLane(w.AddLanePath(curve, laneZ[l]), section);
            w.AddSectionLane(section, 0, lanes[s][l]);
        }
        // An end at x falls in cell floor((x - 120) / 240): section 0, ending at 200, is listed in
        // cells -1 and 0, and section 1, ending at 1400, in cells -1 to 5, within the grid's -1 to
        // 6.
        for (int cx = -1; cx <= int(std::floor((to[s] - 120.0f) / 240.0f)); ++cx) w.AddSectionToCell(cx, -1, section);
    }
    w.SetCurveSignal(0, 1, uint8_t(w.AddSignal({0, 1}, 1, 0.0f)), 0);
    w.SetSectionNeighbours(0, 1, {1});
    // Leaving section 1 by its start runs section 0 from its end back to its start, hence the top
    // bit on index 0.
    w.SetSectionNeighbours(1, 0, {0x8000});
    for (uint32_t l = 0; l < 2; ++l) {
        const RoadPoint c1{205.0f, 0, laneZ[l]}, c2{210.0f, 0, laneZ[l]};
        const uint32_t c =
            w.AddConnection(lanes[0][l], lanes[1][l], c1, c2, uint8_t((2u << 4) | LaneConnection::kLeaveFromLaneAtEnd));
        w.SetLaneSuccessors(lanes[0][l], 1, {uint16_t(lanes[1][l])});
        w.SetLaneConnections(lanes[0][l], {uint16_t(c)});
    }
    return w.Build();
}

// A tick of 1/120 s adds 0.2083 to the phase, the default share. The fifth tick reaches 0.0417 s,
// wraps to 0.0017 and gives phase 0.042. A call takes off one sub-step at most, so dt must not
// exceed 0.04.
void KitTrafficDynamics::StepClock(float dt) {
    subStepTime += dt;
    if (subStepTime > 0.04f) subStepTime -= 0.04f;
    phase = subStepTime * 25.0f;
}

// Six entries are read from each array whatever the body's wheel count, so callers pass full
// arrays.
void KitTrafficDynamics::SetWheelInputs(const float* h, const Vec4* n, const int32_t* f) {
    ++wheelSends;
    for (int i = 0; i < 6; ++i) {
        heights[i] = h[i];
        normals[i] = n[i];
        flags[i] = f[i];
    }
}

KitTrafficCar::KitTrafficCar(VehicleBody* model_, const Vec4& p, float h, CameraScene* scene)
    : position(p), heading(h) {
    BuildMatrix();
    body = model_;
    dynamics = &model;
    if (scene != nullptr) model.SetBody(scene->Add(kUnitBoxShape, p.x, p.y, p.z));
}

// The model is a member and is destroyed before the base class, so the pointer to it is cleared
// first.
KitTrafficCar::~KitTrafficCar() { dynamics = nullptr; }

// Row 2 is the facing: heading 0 looks along +z, a quarter turn along +x.
void KitTrafficCar::BuildMatrix() {
    const float s = SinApprox(heading), c = CosApprox(heading);
    matrix_ = Mat44::Identity();
    matrix_.SetRow(0, Vec4(c, 0.0f, -s, 0.0f));
    matrix_.SetRow(1, Vec4(0.0f, 1.0f, 0.0f, 0.0f));
    matrix_.SetRow(2, Vec4(s, 0.0f, c, 0.0f));
    matrix_.SetRow(3, position);
    matrixPosition_ = position;
    matrixHeading_ = heading;
}

bool KitTrafficCar::HoldsPose() const {
    // Bitwise, so that a NaN pose is not built again on every call.
    return std::memcmp(&matrixPosition_, &position, sizeof position) == 0 &&
           std::memcmp(&matrixHeading_, &heading, sizeof heading) == 0;
}

void KitTrafficCar::GetMatrix(Mat44* out) {
    if (!HoldsPose()) BuildMatrix();
    *out = matrix_;
}

void KitTrafficCar::GetVelocity(Vec4* out) {
    *out = Vec4(SinApprox(heading) * speed, 0.0f, CosApprox(heading) * speed, 0.0f);
}

void KitTrafficCar::GetWheelPoint(Vec4* out, int32_t wheel) {
    const float x = (wheel % 2 == 0) ? -0.8f : 0.8f;
    const float z = wheel < 2 ? 1.3f : (wheel < 4 ? -1.3f : 0.0f);
    *out = Vec4(x, -0.5f, z, 1.0f);
}

void KitTrafficCar::SetDriveControls(const DriveControls& controls) { drives.push_back(controls); }

void KitTrafficCar::SetControl(int32_t channel, int32_t value, int32_t forced) {
    (void)forced;
    channels[channel] = value;
    // Zeros reach the map but not the log: setting channel 70 to 1 and then 0 leaves "70=1;" here
    // and 0 in channels.
    if (value != 0) channelLog += std::to_string(channel) + "=" + std::to_string(value) + ";";
}

void KitTrafficCar::Drive(float dt) {
    position.x += SinApprox(heading) * speed * dt;
    position.z += CosApprox(heading) * speed * dt;
    BuildMatrix();
}

void KitTrafficCar::Place(const Vec4& p, float h) {
    position = p;
    heading = h;
    BuildMatrix();
}

// The base is initialised before the heading member, so its velocity has to come from the
// parameter h.
KitTrafficCollider::KitTrafficCollider(const Vec4& p, float h, float speed)
    : KitCollider(p, 2.5f, 1.5f, Vec4(SinApprox(h) * speed, 0.0f, CosApprox(h) * speed, 0.0f)), heading(h) {}

KitTrafficWorld::KitTrafficWorld() { TrafficWorldSource::Install(this); }
// Null is installed without checking whose turn it is, so a test keeps one world at a time.
KitTrafficWorld::~KitTrafficWorld() { TrafficWorldSource::Install(nullptr); }

// With duplicate codes the body added first wins; an unknown code gives null.
VehicleBody* KitTrafficWorld::GetBody(int32_t model) {
    for (auto& b : bodies)
        if (b->ModelId() == model) return b.get();
    return nullptr;
}

bool KitTrafficWorld::GetFocus(float* x, float* z, float* radius) {
    if (!hasFocus) return false;
    *x = focusX;
    *z = focusZ;
    *radius = focusRadius;
    return true;
}

void KitTrafficWorld::RegionMotion(float* speed, float* dx, float* dz) {
    *speed = regionSpeed;
    *dx = regionDx;
    *dz = regionDz;
}

KitTrafficBody* KitTrafficWorld::Add(int32_t code, int32_t dynamicsType, int32_t wheels) {
    // Each body has its own allocation, so pointers handed out earlier stay valid when the vector
    // grows.
    bodies.push_back(std::make_unique<KitTrafficBody>(code, dynamicsType, wheels));
    return bodies.back().get();
}

void KitJunctionWatch::Observe(int tick, const TrafficDriverPool& pool, const Vec4& east, const Vec4& north,
                               float northSpeed) {
    const float seconds = float(tick) / 120.0f;
    for (uint32_t i = 0; i < pool.Count(); ++i) {
        const TrafficDriver* driver = pool.DriverAt(i);
        const Vec4 p = driver->GetHandle()->GetPosition();
        if (driver->IsLaneChanging() || std::fabs(p.x - centreX) > reachX || std::fabs(p.z) > reachZ) continue;
        const float d = driver->RouteDistanceSquared();
        if (d > worstRouteDistanceSq) {
            worstRouteDistanceSq = d;
            worstAt = seconds;
            worstDriver = int(i);
        }
    }
    // The junction box is |x|, |z| < 10.
    const bool eastInside = std::fabs(east.x - centreX) < 10.0f && std::fabs(east.z) < 10.0f;
    const bool northInside = std::fabs(north.x - centreX) < 10.0f && std::fabs(north.z) < 10.0f;
    if (eastInside && seconds < 20.0f) eastCrossedOnGreen = true;
    if (northInside && seconds >= 20.0f && seconds < 40.0f) northCrossedOnGreen = true;
    if (northInside && seconds < 20.0f) northAtRed = -1.0f;
    // Tick 2399 is the last before the red ends at 20 s. A car that was in the box earlier keeps
    // its -1 here.
    if (tick == 20 * 120 - 1 && northAtRed >= 0.0f) {
        northAtRed = north.z;
        northSpeedAtRed = northSpeed;
    }
}

void KitJunctionWatch::Hash(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    // Bytes go in from the lowest up, and the product wraps at 64 bits. The order of Hash calls
    // changes the result.
    for (int i = 0; i < 4; ++i) hash = (hash ^ ((bits >> (8 * i)) & 0xFF)) * 1099511628211ull;
}

std::string KitJunctionWatch::Faults() const {
    std::string out;
    if (!eastCrossedOnGreen) out += "the east car did not cross on its green; ";
    // The lower bound also catches the -1 of a car that ran the red and the initial 0 of a drive
    // that never reached tick 2399. Both leave the speed at 99, so the next check reports too.
    if (northAtRed < 10.0f || northAtRed >= 25.0f)
        out += "the north car was at " + std::to_string(northAtRed) + " when its red ended; ";
    if (northSpeedAtRed >= 0.5f) out += "the north car moved at " + std::to_string(northSpeedAtRed) + " on red; ";
    if (!northCrossedOnGreen) out += "the north car did not cross on its green; ";
    if (worstRouteDistanceSq >= 16.0f)
        out += "driver " + std::to_string(worstDriver) + " was " + std::to_string(std::sqrt(worstRouteDistanceSq)) +
               " off its route at " + std::to_string(worstAt) + " s; ";
    return out;
}
