/*
 * Runs a train along a route of one or three path segments, together with its crew, props, sounds
 * and mission rules. Start builds the cars from front to back, and Update then applies the rules,
 * sets the speed and moves the cars, while OnDraw blends between the last two positions. A car's
 * place is kept as a segment and fractions of that segment's length, and each carriage hangs from
 * the back point of the car ahead. Mission type 1 is played by BoardingGame and type 2 by
 * RacingGame; both report through wires and then set type 3, which has no rules, so the train
 * simply runs on. Starting needs loaded properties, and Stop returns to that state.
 */
#include "script/TrainChaseNode.h"

#include <cmath>

#include "core/Factory.h"
#include "core/MatrixBlend.h"
#include "core/ScalarMath.h"
#include "physics/PhysBody.h"
#include "physics/PhysShape.h"
#include "physics/PhysWorld.h"
#include "platform/Debug.h"
#include "render/RenderView.h"
#include "script/PropertyReader.h"
#include "script/WholeNumber.h"
#include "script/Wires.h"
#include "session/MissionRandom.h"
#include "session/SceneDrawing.h"

VELKOR_REGISTER_OBJECT(TrainChaseNode, CreateOnHeap<TrainChaseNode>);

namespace {

constexpr int32_t kTrainLocoModel = 87;
constexpr int32_t kTrainCarriageModel = 95;
// Track distance between the locomotive's front and back points; the first carriage hangs from the
// back one.
constexpr float kTrainLocoHalf = 14.75f;
// Track distance between a carriage's two ends, twice the 8.25 that StepCarriage passes on to find
// the centre.
constexpr float kTrainCarLength = 16.5f;
// Cars at this distance or farther are ignored by NearestCar.
constexpr float kTrainNearCar = 666.0f;
constexpr uint32_t kTrainGunmanA = 0x135E6F23u;
constexpr uint32_t kTrainGunmanB = 0x8A573E99u;
constexpr uint32_t kTrainTargetModel = 0xFD500E0Fu;
constexpr uint32_t kTrainGuardModel = 0x1517B105u;
// Ticks per second: speeds are divided by it for one tick's travel, and tick counts for seconds.
constexpr float kTrainTicks = 120.0f;
// The in-car test's box when the car has no shape: half width, height and length.
const Vec4 kTrainCarHalfExtents(1.6f, 2.2f, 8.25f, 0.0f);

uint32_t TrainRandom() {
    MissionRandom* random = MissionRandom::Instance();
    // Without the service each draw is 0, so seat searches begin at seat 0 and the first prop
    // record is used.
    return random ? random->NextWord() : 0u;
}

Vec4 TrainSub(const Vec4& a, const Vec4& b) {
    Vec4 out;
    out.SubXyz(a, b);
    return out;
}

// The point in the frame of a rigid matrix.
Vec4 TrainLocal(const Mat44& m, const Vec4& p) {
    const Vec4 d = TrainSub(p, m.TranslationRow());
    // Dot products with the axis rows undo the rotation because the inverse of a rotation is its
    // transpose. This holds only for unit, perpendicular rows.
    return Vec4(Vec4::DotXyz(d, m.Row(0)), Vec4::DotXyz(d, m.Row(1)), Vec4::DotXyz(d, m.Row(2)), 1.0f);
}

float TrainDistance(const Vec4& a, const Vec4& b) { return TrainSub(a, b).LengthXyz(); }

// Level-of-detail flag of a car seen from the view's camera: 2, 4, 8 or 1 by its apparent size,
// 0 when too small to draw; the nearest level without a view.
uint32_t TrainDetail(const RenderView* view, const Vec4& at) {
    if (!view) return 2u;
    const float d = TrainDistance(view->GetCameraMatrix().TranslationRow(), at);
    const float fov = view->GetFieldOfView();
    // Zero distance or field of view would divide by zero, so it counts as very large and takes
    // the nearest level.
    const float v = d == 0.0f || fov == 0.0f ? 100000.0f : 8.0f / (fov * d);
    // With a field of view of 1, a car at 100 gives 0.08 and level 2, at 300 about 0.027 and level
    // 4, at 500 0.016 and level 8, at 700 about 0.011 and level 1, and at 900 it is not drawn.
    const float limits[4] = {3.0f / 78.54f, 3.0f / 157.08f, 3.0f / 235.62f, 3.0f / 314.16f};
    const uint32_t levels[4] = {2u, 4u, 8u, 1u};
    for (int i = 0; i < 4; ++i)
        if (v >= limits[i]) return levels[i];
    return 0u;
}

}  // namespace

TrainChaseNode::~TrainChaseNode() {
    // The list would otherwise call into a destroyed train.
    Unlist();
    if (state_ == kRunning) RemoveHooks();
    // Crew are spawned with the address of their car, which is part of this node, so they have to
    // go before it does.
    for (TrainCar& car : car_) ReleaseCar(car);
    SetPiecePorts& ports = SetPieces();
    for (SetPieceVoice& v : engine_) ports.StopSound(v);
    ports.StopSound(clatter_);
    ports.StopSound(horn_);
}

void TrainChaseNode::LoadProperties(PropertyReader& reader) {
    reader.GetWireCollection("pWireCollection", &wires_);
    reader.GetFloat("pTopSpeed", &topSpeed_);
    reader.GetFloat("pAcceleration", &acceleration_);
    reader.GetFloat("pInitialVelocity", &initialVelocity_);
    uint32_t value = 0;
    // 1 runs up the segments and 2 runs down them. Any other value is kept as it is and refused by
    // Start.
    if (reader.GetEnum("pDirection", &value)) direction_ = value == 1 ? 1 : (value == 2 ? -1 : int32_t(value));
    // The whole part picks the start segment: a value with no whole part in range keeps the default.
    float startingPos = startingPos_;
    if (reader.GetFloat("pStartingPos", &startingPos) &&
        PropertyWholePart(startingPos, &startSegment_, "TrainChaseNode", "pStartingPos"))
        startingPos_ = startingPos;
    route_ = 0;
    if (reader.GetEnum("pTrackSegment", &value)) route_ = int32_t(value);
    // The property counts from 1: a value of 1 is stored as 0, and a missing one as -1.
    route_ -= 1;
    reader.GetInt("pNumberOfCars", &cars_);
    // The car array holds ten.
    if (cars_ > kMaxCars) cars_ = kMaxCars;
    if (cars_ < 0) cars_ = 0;
    reader.GetFloat("pFailDistance", &failDistance_);
    if (!reader.GetActor("pZone", &zone_)) zone_ = nullptr;
    reader.GetBool("pShowIcon", &showIcon_);
    reader.GetInt("pNumPropModels", &propModels_);
    // Keeps the count within propRecords_, which is filled below and indexed at random when a
    // carriage is loaded.
    if (propModels_ > kMaxPropModels) propModels_ = kMaxPropModels;
    if (propModels_ < 0) propModels_ = 0;
    reader.GetInt("pPropsPerCar", &propsPerCar_);
    reader.GetInt("pWeapon1", &weapon1_);
    reader.GetInt("pWeapon2", &weapon2_);
    reader.GetFloat("pVulnerability", &vulnerability_);
    if (reader.GetEnum("pMissionType", &value)) missionType_ = int32_t(value);
    reader.GetFloat("pStopDistance", &stopDistance_);
    reader.GetInt("pPersonalityIndex", &personality_);
    reader.GetTextRef("pMessage", &message_);
    auto* data = ServiceTable::Get<MissionChunkHandler>(ServiceId::MissionChunkHandler);
    // Without the data service the records are marked kNoProp, which OnDraw skips.
    for (int32_t i = 0; i < propModels_; ++i)
        propRecords_[i] = data ? data->GetEmprRecord(uint32_t(i)) : EmprRecord{{MissionChunkHandler::kNoProp, 0, 0}};
    state_ = kLoaded;
}

// ---- route ----

int32_t TrainChaseNode::PathOf(int32_t segment) const {
    // The long route's segments are paths 0 to 2 and the short route's only segment is path 3.
    // Anything else is off the route and gives -1.
    if (LongRoute()) return segment >= 0 && segment <= 2 ? segment : -1;
    return segment == 0 ? 3 : -1;
}

float TrainChaseNode::Length(int32_t segment) const {
    const int32_t path = PathOf(segment);
    // 0 means off the route; callers test for it before dividing by a length.
    return path < 0 ? 0.0f : SetPieces().PathLength(path);
}

Vec4 TrainChaseNode::PointAt(int32_t segment, float t) const {
    Vec4 out(0, 0, 0, 1);
    const int32_t path = PathOf(segment);
    if (path >= 0) SetPieces().PathPositionAt(path, t, &out);
    return out;
}

bool TrainChaseNode::LastSegment(int32_t segment) const {
    // Running up, the long route ends in segment 2; running down, in segment 0. The short route
    // has only its last segment.
    return !LongRoute() || segment == (direction_ > 0 ? 2 : 0);
}

// Carries a fraction that ran past one end of a segment over to the neighbour, keeping the
// distance in units. From length 200 to 400, 1.05 is 10 units past the end and becomes 10 / 400 =
// 0.025, while -0.05 is 10 units before the start and becomes 0.975. A neighbour without length
// leaves t unchanged.
float TrainChaseNode::Remap(float t, float from, float to) {
    if (to <= 0.0f) return t;
    return t > 0.0f ? from * std::fabs(1.0f - t) / to : 1.0f - from * (-t) / to;
}

// Places a car by its two track points: the centre lies `half` from the front point towards the
// back point, and the look-at target is the back point. A car therefore cuts straight across a
// curve between its ends.
Mat44 TrainChaseNode::CarMatrix(const Vec4& frontPoint, const Vec4& backPoint, float half) const {
    const Vec4 span = TrainSub(backPoint, frontPoint);
    // A segment that gives one point for both ends has no direction: the car keeps its axes.
    if (span.LengthSquaredXyz() == 0.0f) {
        Mat44 m = Mat44::Identity();
        m.SetRow(3, Vec4(frontPoint.x, frontPoint.y + 0.75f, frontPoint.z, 1.0f));
        return m;
    }
    Vec4 along;
    along.NormaliseXyz(span);
    Vec4 centre = frontPoint;
    centre.AddXyzInPlace(along.ScaleXyz(half));
    centre.w = 1.0f;
    Vec4 target = backPoint;
    target.w = 1.0f;
    Mat44 m;
    MakeLookAtMatrix(&m, centre, target, Vec4(0, 1, 0, 0));
    // Added after the look-at, so the car is raised without being tilted.
    m.m[3][1] += 0.75f;
    CompleteBasis(&m, 0, 2);
    return m;
}

// Advances the front by one tick and derives the back from it. At speed 30 on a segment of length
// 500 the front moves 30 / 120 / 500 = 0.0005, and the back lies 14.75 / 500 = 0.0295 behind it.
// The segment changes only when the back has crossed the joint; until then the front may lie
// outside 0 to 1.
Mat44 TrainChaseNode::StepLocomotive(TrainCar& car) {
    const float l = Length(car.segment);
    // Without a length there is nothing to move along, so the locomotive stays where it is.
    if (l <= 0.0f) return car.current;
    const float dir = float(direction_);
    car.front += dir * speed_ / kTrainTicks / l;
    car.back = car.front - dir * kTrainLocoHalf / l;
    // There is no segment beyond the last one, so the front is held at its end.
    if (LastSegment(car.segment)) car.front = car.front < 0.0f ? 0.0f : (car.front > 1.0f ? 1.0f : car.front);
    Vec4 frontPoint;
    if (car.front > 1.0f || (car.front < 0.0f && LongRoute())) {
        // The front is already over the joint: its point is read from the next segment, but
        // car.front still counts in the old one.
        const int32_t next = car.segment + direction_;
        frontPoint = PointAt(next, Remap(car.front, l, Length(next)));
    } else {
        frontPoint = PointAt(car.segment, car.front);
    }
    if (car.back > 1.0f || (car.back < 0.0f && LongRoute())) {
        const int32_t next = car.segment + direction_;
        const float to = Length(next);
        // Both fractions are converted together with the segment, because the carriage behind
        // reads segment and back as a pair.
        if (to > 0.0f) {
            car.segment = next;
            car.back = Remap(car.back, l, to);
            car.front = Remap(car.front, l, to);
        }
    }
    return CarMatrix(frontPoint, PointAt(car.segment, car.back), 8.58f);
}

// Hangs a carriage from the car ahead, which must already have been stepped. While its back is
// still on the segment that the car ahead has left, lagging is set and car.segment keeps the old
// segment. With ahead.back 0.02 on a length of 330, the back is 0.02 - 0.05 = -0.03, which on an
// old segment of length 660 becomes 0.985.
Mat44 TrainChaseNode::StepCarriage(TrainCar& car, const TrainCar& ahead) {
    const float lp = Length(ahead.segment);
    if (lp <= 0.0f) return car.current;
    car.front = ahead.back;
    const Vec4 frontPoint = PointAt(ahead.segment, car.front);
    car.back = car.front - float(direction_) * kTrainCarLength / lp;
    if (car.back < 0.0f || (car.back > 1.0f && LongRoute())) {
        car.lagging = true;
        car.back = Remap(car.back, lp, Length(car.segment));
    } else if (car.lagging && car.back > 0.0f && car.back < 1.0f) {
        // The back has come over the joint as well, so the carriage joins the segment of the car
        // ahead.
        car.segment = ahead.segment;
        car.lagging = false;
    }
    return CarMatrix(frontPoint, PointAt(car.segment, car.back), 8.25f);
}

// ---- start and stop ----

void TrainChaseNode::Horn() {
    SetPiecePorts& ports = SetPieces();
    // Only one horn voice is kept; sounding it again cuts off the last one.
    ports.StopSound(horn_);
    horn_ = ports.StartSound(kSoundBank, 4, 1.0f, 1.0f, car_[0].current.TranslationRow(), car_[0].velocity);
}

// Creates only the bodies that are still missing, so repeated calls add none. They are frozen
// because MoveCar sets their place and velocity at each tick. A body that could not be made stays
// null and is skipped there.
void TrainChaseNode::MakeBodies(TrainCar& car) {
    const Mat44& m = car.current;
    if (!car.body) {
        car.body = SetPieceCreateBody(car.shape, m.TranslationRow(), SetPieceOrientation(m));
        if (car.body) PhysBody::Freeze(car.body);
    }
    for (int32_t p = 0; p < car.propCount; ++p) {
        TrainCarProp& prop = car.props[p];
        if (prop.body) continue;
        prop.body = SetPieceCreateBody(SetPieces().PropShape(prop.record), Mat44::TransformPoint(m, prop.offset),
                                       SetPieceOrientation(m));
        if (prop.body) PhysBody::Freeze(prop.body);
    }
}

void TrainChaseNode::ReleaseCar(TrainCar& car) {
    PhysWorld::DestroyBody(car.body);
    car.body = nullptr;
    for (int32_t p = 0; p < car.propCount; ++p) {
        PhysWorld::DestroyBody(car.props[p].body);
        car.props[p].body = nullptr;
    }
    for (TrainCrewSlot& slot : car.crew) {
        if (slot.character) SetPieces().ReleaseCharacter(slot.character);
        // target_ points at one of the crew, so it is dropped along with that character.
        if (slot.character == target_) target_ = nullptr;
        slot.character = nullptr;
    }
}

// Starts at a random seat and walks on with wrap-around, so a free seat is found if there is one.
// With four seats, a start at 3 and seats 3 and 0 taken, it returns 1. The mark, 1 for crew or 2
// for a prop, reserves the seat; a full car gives -1.
int32_t TrainChaseNode::RandomFreeSeat(TrainCar& car, uint8_t mark) {
    const int32_t n = seatCount_;
    if (n <= 0) return -1;
    int32_t s = int32_t(TrainRandom() % uint32_t(n));
    for (int32_t tries = 0; tries < n; ++tries, s = (s + 1) % n)
        if (car.seatUse[s] == 0) {
            car.seatUse[s] = mark;
            return s;
        }
    return -1;
}

// Chooses props and crew for one carriage. The crew are only planned here, as a model and a seat;
// UpdateCrew spawns them when the player comes near.
void TrainChaseNode::PlaceCarriageLoad(int32_t i) {
    TrainCar& car = car_[i];
    for (int32_t p = 0; p < propsPerCar_ && propModels_ > 0; ++p) {
        const int32_t seat = RandomFreeSeat(car, 2);
        if (seat < 0) break;
        const EmprRecord& record = propRecords_[TrainRandom() % uint32_t(propModels_)];
        // Once the car's prop slots are full, further draws still mark their seats but store
        // nothing.
        if (car.propCount >= TrainCar::kProps) continue;
        const Vec4& s = seats_[seat];
        car.props[car.propCount++] = TrainCarProp{record, Vec4(s.x, s.y - 0.6f, s.z, 1.0f), nullptr};
    }
    for (int32_t j = 0; j < 2; ++j) {
        TrainCrewSlot& slot = car.crew[j];
        if (i == cars_ - 1 && j == 1) {
            // The target takes the highest free seat, or seat 0 when none is free. The seat needs
            // no mark, since nothing is placed in this car afterwards.
            int32_t seat = seatCount_ - 1;
            while (seat > 0 && car.seatUse[seat] != 0) --seat;
            slot.model = kTrainTargetModel;
            slot.seat = seatCount_ > 0 ? seat : -1;
        } else {
            slot.model = (TrainRandom() & 1u) ? kTrainGunmanB : kTrainGunmanA;
            // A full car gives seat -1, and UpdateCrew passes over such a slot.
            slot.seat = RandomFreeSeat(car, 1);
        }
    }
}

void TrainChaseNode::AddHooks() {
    if (auto* lists = ServiceTable::Get<MissionTickLists>(ServiceId::MissionTickLists)) {
        lists->AddTick(this);
        lists->AddDraw(this);
        // Set only when the lists exist, so RemoveHooks undoes only what was really added.
        hooked_ = true;
    }
}

void TrainChaseNode::RemoveHooks() {
    if (!hooked_) return;
    if (auto* lists = ServiceTable::Get<MissionTickLists>(ServiceId::MissionTickLists)) {
        lists->RemoveTick(this);
        lists->RemoveDraw(this);
    }
    hooked_ = false;
}

// Checks the route, then builds the cars from front to back, because each carriage takes its place
// from the one ahead. In any state other than loaded, a running train included, it only sounds the
// horn.
void TrainChaseNode::Start() {
    if (state_ != kLoaded) {
        Horn();
        return;
    }
    const int64_t m = startSegment_;
    const float f = startingPos_ - float(m);
    // The start segment counts from the end where the train sets out. Running down the long route,
    // 0 means segment 2 and 1 means segment 1.
    const int64_t reached = direction_ == -1 ? (LongRoute() ? 2 - m : -m) : m;
    // The range is checked before the value is narrowed; anything outside becomes -1, which PathOf
    // refuses.
    const int32_t first = reached >= -1 && reached <= 3 ? int32_t(reached) : -1;
    // Routes hold three segments (long) or one (short); a train off its route, or one that runs
    // neither way, cannot start.
    if ((direction_ != 1 && direction_ != -1) || PathOf(first) < 0 || Length(first) <= 0.0f) {
        platform::DebugPrintf("TrainChaseNode: direction %d, start segment %d of the %s route refused\n", direction_,
                              first, LongRoute() ? "long" : "short");
        return;
    }
    SetPiecePorts& ports = SetPieces();
    SetPieceModelNode loco, carriage;
    ports.ModelNode(kTrainLocoModel, 1, 38, 0, &loco);
    seatCount_ = ports.ModelSeats(kTrainCarriageModel, seats_, TrainCar::kSeats);
    ports.ModelNode(kTrainCarriageModel, 1, 38, 0, &carriage);
    // Track length set aside for the whole train; four cars give 4 * 16.5 + 15 = 81.
    const float d = float(cars_) * kTrainCarLength + 15.0f;
    braking_ = false;
    for (int32_t i = 0; i < cars_; ++i) {
        TrainCar& car = car_[i];
        // ReleaseCar walks propCount, so it has to run before the count is reset.
        ReleaseCar(car);
        car.propCount = 0;
        // The crew begin as away, so UpdateCrew spawns them once the player is close enough.
        car.crewAway = true;
        for (uint8_t& use : car.seatUse) use = 0;
        for (TrainCrewSlot& slot : car.crew) slot = TrainCrewSlot();
        Mat44 next;
        if (i == 0) {
            car.segment = first;
            const float l = Length(first);
            // Leaves room for the cars behind on the first segment. With four cars, length 1000
            // and no offset, the front starts at 1 - 66.25 / 1000 = 0.93375 running down, or at
            // 95.75 / 1000 = 0.09575 running up. A train running up from a later segment lets its
            // carriages reach back into the one before.
            if (direction_ == -1) car.front = 1.0f - (d - kTrainLocoHalf) / l - f;
            else car.front = m == 0 ? (d + kTrainLocoHalf) / l + f : kTrainLocoHalf / l + f;
            next = StepLocomotive(car);
        } else {
            const TrainCar& ahead = car_[i - 1];
            car.segment = ahead.segment;
            const float s = i == 1 ? kTrainLocoHalf : kTrainCarLength;
            const float l = Length(ahead.segment);
            // StepCarriage leaves a lagging car on its own segment, so a carriage that begins
            // across a joint is put on the earlier one first. With ahead.back 0.01 on a length of
            // 1000, a carriage's back is 0.01 - 0.0165, which is below 0.
            if (l > 0.0f && ahead.back - float(direction_) * s / l < 0.0f && PathOf(ahead.segment - direction_) >= 0)
                car.segment = ahead.segment - direction_;
            car.lagging = false;
            next = StepCarriage(car, ahead);
            if (missionType_ == 1) PlaceCarriageLoad(i);
        }
        // Both matrices start out equal, so the first frames don't blend from an old place.
        car.current = car.previous = next;
        car.lagging = false;
        car.shape = i == 0 ? loco.shape : carriage.shape;
        car.drawHandle = i == 0 ? loco.model : carriage.model;
        MakeBodies(car);
    }
    if (missionType_ == 2 && propsPerCar_ == 0 && cars_ > 0) {
        TrainCar& last = car_[cars_ - 1];
        const Vec4 seat = seatCount_ > 0 ? seats_[0] : Vec4(0, 0, 0, 1);
        SetPieceCharacter* guard =
            ports.SpawnAttached(kTrainGuardModel, &last, Vec4(seat.x, seat.y + 0.35f, seat.z, 1.0f), 3, 2);
        last.crew[0].character = guard;
        if (guard) {
            // A personality outside 0 to 100 is replaced by 0.
            const int32_t personality = personality_ > 100 || personality_ < 0 ? 0 : personality_;
            ports.ArmCharacter(guard, 3.1415927f, vulnerability_, WeaponKind(weapon1_), personality);
        }
        reminderInterval_ = 30.0f;
        // Counted in seconds; the first reminder is due a full interval after the start.
        lastReminder_ = float(SetPieceTicks()) / kTrainTicks;
    }
    speed_ = initialVelocity_;
    if (showIcon_) {
        if (MissionDisplayList* list = MissionDisplayList::Instance()) {
            list->Add(&marker_, kMarkerBlipKind, 0);
            listed_ = true;
        }
    }
    AddHooks();
    state_ = kRunning;
}

void TrainChaseNode::Stop() {
    if (state_ != kRunning) return;
    for (TrainCar& car : car_) ReleaseCar(car);
    Unlist();
    RemoveHooks();
    // Back in the loaded state, the next Start builds the train anew instead of sounding the horn.
    state_ = kLoaded;
}

void TrainChaseNode::Unlist() {
    if (!listed_) return;
    // The list holds a pointer to marker_, a member of this node, so it must be removed before the
    // node goes.
    if (MissionDisplayList* list = MissionDisplayList::Instance()) list->Remove(&marker_);
    listed_ = false;
}

// ---- marker ----

void TrainChaseNode::MarkerPosition(Vec4* out) {
    if (playerOnCarriage_) {
        // While no target is spawned, *out is left unchanged.
        if (target_) SetPieces().CharacterPosition(target_, out);
        return;
    }
    *out = car_[0].current.TranslationRow();
}

void TrainChaseNode::DrawMarker(ViewFrameContext* context) {
    if (SetPieceReplayPlayback() || playerOnCarriage_ || direction_ != -1) return;
    Mat44 m = car_[0].current;
    Vec4 at = m.TranslationRow();
    // Bobs between about 4.5 and 5.5 above the locomotive.
    at.y += 5.0f + 0.5f * CosApprox(7.0f * SetPieceNow());
    m.SetRow(3, at);
    SetPieces().SubmitInstance(context ? context->view : nullptr, kMarkerModel, m, 16u);
}

// ---- update ----

int32_t TrainChaseNode::NearestCar(const Vec4& at) const {
    // The locomotive is the answer when no car lies within kTrainNearCar.
    int32_t best = 0;
    float bestDistance = kTrainNearCar;
    for (int32_t i = 0; i < cars_; ++i) {
        const float dist = TrainDistance(car_[i].current.TranslationRow(), at);
        if (dist < bestDistance) bestDistance = dist, best = i;
    }
    return best;
}

// Keeps crew only in carriages at most one away from the player's car k: with k = 3, cars 2, 3 and
// 4 are manned and car 5 is cleared. With k = -1 the distance comes out as at least 3, so the crew
// are released. Health is saved on release and given back on return.
void TrainChaseNode::UpdateCrew(int32_t i, int32_t k) {
    if (i < 2 || seatCount_ == 0) return;
    TrainCar& car = car_[i];
    const int32_t g = k == -1 ? i + 1 : (i > k ? i - k : k - i);
    SetPiecePorts& ports = SetPieces();
    if (g >= 2) {
        if (car.crewAway) return;
        for (TrainCrewSlot& slot : car.crew) {
            if (!slot.character) continue;
            if (slot.character == target_) target_ = nullptr;
            slot.savedHealth = ports.CharacterHealth(slot.character);
            ports.ReleaseCharacter(slot.character);
            slot.character = nullptr;
        }
        car.crewAway = true;
    } else if (car.crewAway) {
        for (TrainCrewSlot& slot : car.crew) {
            // Slots without a seat stay empty, and a crew member who was dead or nearly so when
            // released does not come back.
            if (slot.seat < 0 || slot.savedHealth < 0.05f) continue;
            const Vec4& s = seats_[slot.seat];
            if (slot.model == kTrainTargetModel) {
                slot.character = ports.SpawnAttached(slot.model, &car, Vec4(s.x, s.y - 0.12f, s.z, 1.0f), 1, 241);
                target_ = slot.character;
            } else {
                slot.character = ports.SpawnAttached(slot.model, &car, Vec4(s.x, s.y + 0.35f, s.z, 1.0f), 1, 2);
                if (slot.character)
                    ports.ArmCharacter(slot.character, 0.0f, vulnerability_,
                                       WeaponKind(slot.model == kTrainGunmanB ? weapon2_ : weapon1_), personality_);
            }
            if (slot.character) ports.SetCharacterHealth(slot.character, slot.savedHealth);
        }
        car.crewAway = false;
    }
}

// Finds the car the player is on, updates the crew, then tests the three endings in order: target
// dead, target reached, end of the line. Each fires its own wire and sets type 3, so only one of
// them can happen.
void TrainChaseNode::BoardingGame() {
    SetPiecePorts& ports = SetPieces();
    Vec4 focus, player;
    int32_t k = -1;
    if (ports.PlayerFocus(&focus) && ports.PlayerPosition(&player)) {
        const int32_t nearest = NearestCar(focus);
        // The box of the car's first shape part, placed with the car.
        Mat44 frame = car_[nearest].current;
        Vec4 h = kTrainCarHalfExtents;
        if (const PhysShape* shape = car_[nearest].shape; shape && shape->partCount > 0) {
            const PhysPart* part = PhysShape::GetPart(shape, 0);
            frame = PhysPart::WorldMatrix(part, car_[nearest].current);
            h = PhysPart::Dimensions(part);
        }
        const Vec4 local = TrainLocal(frame, player);
        // The limits are stretched to 1.1 in height and cut to 0.8 in length. With the default box
        // that means within 2.42 up or down and 6.6 along the car.
        if (std::fabs(local.x) < h.x && std::fabs(local.y) < 1.1f * h.y && std::fabs(local.z) < 0.8f * h.z) k = nearest;
    }
    // Crew are spawned and released only when the player's car changes, not at each tick.
    if (k != lastCar_) {
        for (int32_t i = 2; i < cars_; ++i) UpdateCrew(i, k);
        lastCar_ = k;
    }
    // Standing on the locomotive does not count as being on a carriage.
    playerOnCarriage_ = k != -1 && k != 0;
    // target_ is null while its crew is away, so releasing the target is not mistaken for its
    // death.
    if (target_ && ports.CharacterHealth(target_) == 0.0f) {
        FireOff(wires_);
        missionType_ = 3;
        return;
    }
    Vec4 targetAt;
    if (playerOnCarriage_ && target_ && ports.CharacterPosition(target_, &targetAt) && ports.PlayerPosition(&player) &&
        TrainDistance(targetAt, player) < 2.5f) {
        FireOn(wires_);
        missionType_ = 3;
        return;
    }
    // The front is held at 0 on the last segment, so this is met when a train running down the
    // route reaches its end.
    if (LastSegment(car_[0].segment) && car_[0].front <= 0.0f) {
        FireTrue(wires_);
        missionType_ = 3;
    }
}

// Compares the player with the zone, the last car and the locomotive. The sign of z in a car's
// frame tells which side of that car the player is on; the distance to the last car counts only on
// its negative side.
void TrainChaseNode::RacingGame() {
    SetPiecePorts& ports = SetPieces();
    Vec4 p;
    if (!ports.PlayerFocus(&p)) return;
    if (zone_) {
        if (ports.ZoneContains(zone_, p) == 1) {
            FireOn(wires_);
            missionType_ = 3;
        }
        if (ports.ZoneContains(zone_, car_[0].current.TranslationRow()) == 1) {
            FireOff(wires_);
            missionType_ = 3;
        }
    }
    if (cars_ > 0) {
        const TrainCar& last = car_[cars_ - 1];
        if (TrainLocal(last.current, p).z < 0.0f && TrainDistance(p, last.current.TranslationRow()) > failDistance_) {
            FireTrue(wires_);
            missionType_ = 3;
        }
    }
    const float now = float(SetPieceTicks()) / kTrainTicks;
    if (TrainLocal(car_[0].current, p).z > 0.0f) {
        // The wait begins anew for as long as the player is on the positive side of the
        // locomotive.
        lastReminder_ = now;
    } else if (now > lastReminder_ + reminderInterval_) {
        // Without a text the plain-text reminder shows nothing.
        if (message_.IsValid()) ports.ShowMessage(message_.id, 3.0f, 1);
        lastReminder_ = now;
    }
}

// Crossfades three engine sounds by speed, two at a time. The square roots keep the squared
// volumes summing to 1, so the loudness stays even through the fade. At speed 10, r is about 3419
// and e about 0.55, giving volumes near 0.67 and 0.74 and pitches near 1.54 and 0.78.
void TrainChaseNode::EngineLayers(float speed, float volumes[3], float pitches[3]) {
    const float r = speed / 35.0f * 4174.0f + 2226.0f;
    auto clamp01 = [](float e) { return e < 0.0f ? 0.0f : (e > 1.0f ? 1.0f : e); };
    if (r < 4404.0f) {
        const float e = clamp01((r - 2226.0f) / 2178.0f);
        volumes[0] = std::sqrt(1.0f - e), volumes[1] = std::sqrt(e), volumes[2] = 0.0f;
        pitches[0] = r / 2226.0f, pitches[1] = r / 4404.0f, pitches[2] = 0.0f;
    } else {
        // At r = 4404 both branches give the middle sound alone at pitch 1, so there is no jump
        // between them.
        const float e = clamp01((r - 4404.0f) / 1901.0f);
        volumes[0] = 0.0f, volumes[1] = std::sqrt(1.0f - e), volumes[2] = std::sqrt(e);
        pitches[0] = 0.0f, pitches[1] = r / 4404.0f, pitches[2] = r / 6305.0f;
    }
}

void TrainChaseNode::UpdateSound() {
    SetPiecePorts& ports = SetPieces();
    const Vec4 at = car_[0].current.TranslationRow();
    if (horn_) ports.UpdateSound(horn_, 1.0f, 1.0f, at, car_[0].velocity);
    float volumes[3], pitches[3];
    EngineLayers(speed_, volumes, pitches);
    for (int32_t i = 0; i < 3; ++i) {
        // A layer is started when it first becomes audible; after that it is updated even at
        // volume 0, so it can fade back in.
        if (!engine_[i] && volumes[i] > 0.0f)
            engine_[i] = ports.StartSound(kSoundBank, i, pitches[i], volumes[i], at, car_[0].velocity);
        else if (engine_[i])
            ports.UpdateSound(engine_[i], pitches[i], volumes[i], at, car_[0].velocity);
    }
    Vec4 focus;
    int32_t nearest = ports.PlayerFocus(&focus) ? NearestCar(focus) : 0;
    // The clatter comes from a carriage whenever there is one, never from the locomotive.
    if (nearest == 0 && cars_ > 1) nearest = 1;
    const TrainCar& near = car_[nearest];
    const float pitch = speed_ / 70.0f + 0.5f;
    // Fades in from standstill: speed 1 gives 0.5, and from 2 upwards it is full.
    const float volume = speed_ < 2.0f ? speed_ / 2.0f : 1.0f;
    if (!clatter_ && volume > 0.0f)
        clatter_ = ports.StartSound(kSoundBank, 3, pitch, volume, near.current.TranslationRow(), near.velocity);
    else if (clatter_)
        ports.UpdateSound(clatter_, pitch, volume, near.current.TranslationRow(), near.velocity);
}

// Moves a car to its next matrix and derives velocities from the step, so that the frozen bodies
// carry the train's motion. A step of 0.25 units in one tick is a velocity of 30 per second.
void TrainChaseNode::MoveCar(TrainCar& car, const Mat44& next) {
    Vec4 velocity = TrainSub(next.TranslationRow(), car.current.TranslationRow()).ScaleXyz(kTrainTicks);
    velocity.w = 1.0f;
    const Vec4 a = car.current.Row(2), b = next.Row(2);
    Vec4 angular(0, 0, 0, 0);
    if (a.x != b.x && a.y != b.y && a.z != b.z) {
        Vec4 axis;
        axis.Cross(a, b);
        const float s = axis.LengthXyz();
        // Parallel axes have a zero cross product, which has no direction to normalise.
        if (s > 0.0f) {
            // Rounding can push the sine past 1.
            const float angle = std::asin(s > 1.0f ? 1.0f : s);
            axis.NormaliseXyz(axis);
            angular = axis.ScaleXyz(angle * kTrainTicks);
        }
    }
    // Kept for OnDraw, which blends from here to the new place.
    car.previous = car.current;
    car.current = next;
    car.velocity = velocity;
    if (car.body) {
        const Vec4 at = next.TranslationRow();
        const Quat q = SetPieceOrientation(next);
        PhysBody::SetPositionOrientation(car.body, &at, &q);
        PhysBody::SetLinearVelocity(car.body, &velocity);
        PhysBody::SetAngularVelocity(car.body, &angular);
        for (int32_t p = 0; p < car.propCount; ++p) {
            if (!car.props[p].body) continue;
            // Props are fixed to the car: the offset is turned with it, and they share its
            // orientation and velocities.
            const Vec4 propAt = Mat44::TransformPoint(next, car.props[p].offset);
            PhysBody::SetPositionOrientation(car.props[p].body, &propAt, &q);
            PhysBody::SetLinearVelocity(car.props[p].body, &velocity);
            PhysBody::SetAngularVelocity(car.props[p].body, &angular);
        }
    }
}

// The rules and sounds use the positions of the last tick; speed and movement come after them.
int32_t TrainChaseNode::Update() {
    if (state_ != kRunning) return 1;
    if (missionType_ == 1) BoardingGame();
    else if (missionType_ == 2) RacingGame();
    UpdateSound();
    if (!braking_ && cars_ > 0 && LastSegment(car_[0].segment)) {
        const float l = Length(car_[0].segment);
        // Distance left to the end of the line; the fraction runs down to 0 or up to 1 depending
        // on the direction.
        const float d = direction_ == -1 ? l * car_[0].front : l * (1.0f - car_[0].front);
        if (d < stopDistance_) {
            // Set once, so the braking rate is worked out a single time and then stays constant.
            braking_ = true;
            // At the very end there is no distance left to brake over: the train stops there.
            if (d <= 0.0f) {
                acceleration_ = 0.0f;
                speed_ = 0.0f;
            } else {
                // The constant rate that brings the train to rest after d, from v * v = 2 * a * d:
                // speed 20 with 100 left gives -400 / 200 = -2.
                acceleration_ = -speed_ * speed_ / (2.0f * d);
            }
        }
    }
    speed_ += acceleration_ / kTrainTicks;
    if (speed_ > topSpeed_) speed_ = topSpeed_;
    // Braking must not turn into running backwards. The second test is true only for NaN, which
    // would otherwise spread into each position.
    if (speed_ < 0.0f || speed_ != speed_) speed_ = 0.0f;
    // Front to back, because each carriage reads the back point that the car ahead has just been
    // given.
    for (int32_t i = 0; i < cars_; ++i) MoveCar(car_[i], i == 0 ? StepLocomotive(car_[i]) : StepCarriage(car_[i], car_[i - 1]));
    return 1;
}

// Draws each car between its last two tick positions, so motion stays smooth when frames and ticks
// don't coincide. A car too small to see is skipped together with its props.
void TrainChaseNode::OnDraw(RenderView* view) {
    if (state_ != kRunning) return;
    SetPiecePorts& ports = SetPieces();
    const float t = SetPieceRenderFraction();
    const uint32_t night = ports.TimeOfDay() == 3 ? 0x40u : 0u;
    for (int32_t i = 0; i < cars_; ++i) {
        const TrainCar& car = car_[i];
        const uint32_t detail = TrainDetail(view, car.previous.TranslationRow());
        if (detail == 0) continue;
        const Mat44 drawn = SetPieceBlend(car.previous, car.current, t);
        ports.SubmitInstance(view, car.drawHandle, drawn, detail | night);
        for (int32_t p = 0; p < car.propCount; ++p) {
            if (car.props[p].record.words[0] == MissionChunkHandler::kNoProp) continue;
            // A prop keeps the car's blended axes and only its position differs, so it stays in
            // place on a turning car.
            Mat44 at = drawn;
            at.SetRow(3, Mat44::TransformPoint(drawn, car.props[p].offset));
            ports.SubmitInstance(view, uint16_t(car.props[p].record.words[0] & 0xFFFFu), at, 2u | night);
        }
    }
}
