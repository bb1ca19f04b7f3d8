/*
 * Runs a playable container crane: the player rides the gantry, restacks containers and puts the
 * target one on a waiting truck. LoadProperties builds the yard, truck and bodies, Start seats the
 * player, and Update moves nodeState_ from 2 (waiting for the player) through 3 (working) and 4
 * (backing off after delivery) to 5 (done). In state 3 operation_ selects the motion, and a new
 * command is read only when it is 0. Gantry, spreader and held container are moved together by
 * SetCraneFrame. The grid holds pointers into containers_, so a record must keep its place while
 * it is in use.
 */
#include "script/ContainerCraneNode.h"

#include <cmath>

#include "core/Factory.h"
#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"
#include "script/PropertyReader.h"
#include "script/Wires.h"
#include "session/MissionChunkHandler.h"

VELKOR_REGISTER_OBJECT(ContainerCraneNode, CreateOnHeap<ContainerCraneNode>);

namespace {

const Vec4 kCraneP0(3199.6975f, 4.0f, 1064.3472f, 1.0f);
const Vec4 kCraneA(3185.2375f, 4.7467656f, 1058.9983f, 1.0f);
const Vec4 kCraneB(3183.3879f, 4.7466259f, 1061.7253f, 1.0f);
const Vec4 kCraneC(3195.1379f, 4.7469010f, 1069.4735f, 1.0f);
// The container position of row 0, column 0. It agrees with kCraneP0, which is row 2, column 1: in
// x, 3199.70 - 3.81 for two row steps - 11.75 for one column step gives 3184.14.
const Vec4 kCraneQ(3184.1375f, 5.436626f, 1062.2167f, 1.0f);
const Vec4 kCraneTruckPlace(3206.1384f, 5.8f, 1076.7303f, 1.0f);
const Vec4 kCraneCab(3196.99f, 11.88f, 1071.4f, 1.0f);
constexpr float kCranePlayerYaw = 4.24115f;
constexpr int32_t kCraneTruckModel = 20;
constexpr int32_t kCraneBank = 39;
// Per-tick steps and body velocities are both derived from this, so they hold only while Update
// runs 120 times a second.
constexpr float kCraneTicksPerSecond = 120.0f;

struct CraneInitialContainer {
    int32_t row, level, colour;
};
// Row, level and colour, all in column 0. Entry 3 becomes the target and has entry 4 on top of it,
// so the player must move that one away first.
const CraneInitialContainer kCraneInitial[ContainerCraneNode::kContainers] = {
    {0, 0, 1}, {2, 0, 0}, {2, 1, 1}, {3, 0, 3}, {3, 1, 0}, {4, 0, 2}, {4, 1, 2},
};
const Vec4 kCraneColours[3] = {
    {0.58f, 0.63f, 0.69f, 1.0f}, {0.94f, 0.94f, 0.96f, 1.0f}, {0.72f, 0.82f, 0.98f, 1.0f}};

Vec4 CraneAdd(const Vec4& a, const Vec4& b) {
    Vec4 out;
    out.Add(a, b);
    return out;
}

Vec4 CraneSub(const Vec4& a, const Vec4& b) {
    Vec4 out;
    out.Sub(a, b);
    return out;
}

Mat44 CraneTurn(const Vec4& translation) { return SetPieceYawFrame(ContainerCraneNode::kTurn, translation); }

// Sets the pose and the matching velocity together; with the pose alone the body would jump from
// place to place while keeping its old velocity.
void CraneSetBody(PhysBody* body, const Vec4& at, const Mat44& orientation, const Vec4& velocity) {
    if (!body) return;
    const Vec4 position(at.x, at.y, at.z, 0.0f);
    const Quat q = SetPieceOrientation(orientation);
    PhysBody::SetPositionOrientation(body, &position, &q);
    PhysBody::SetLinearVelocity(body, &velocity);
}

// The velocity that covers the distance in one tick: a move of 0.01 gives 1.2 per second.
Vec4 CraneVelocity(const Vec4& to, const Vec4& from) {
    Vec4 v = CraneSub(to, from).ScaleXyz(kCraneTicksPerSecond);
    v.w = 0.0f;
    return v;
}

// Wraps an angle difference into (-pi, pi].
float CraneWrap(float a) {
    const float twoPi = 6.2831853f;
    while (a > 3.1415927f) a -= twoPi;
    while (a <= -3.1415927f) a += twoPi;
    return a;
}

}  // namespace

// ---- look rig ----

void CraneLookRig::CreateCamera(const Mat44& gantry, const Mat44& offset) {
    if (hasCamera) return;
    matrix = gantry;
    hasCamera = true;
    // The anchor is this rig's own address, so ForgetCamera has to run before the rig goes away.
    SetPieces().SetCameraAnchor(this, &offset);
}

void CraneLookRig::ForgetCamera() {
    if (!hasCamera) return;
    hasCamera = false;
    SetPieces().SetCameraAnchor(nullptr, nullptr);
}

void CraneLookRig::Update(const Mat44& gantry) {
    const float wanted = SetPieces().LookHeading();
    // The wrapped difference takes the short way round: from a heading of 3.0 to -3.0 it is 0.28
    // and not -6.0.
    const float diff = CraneWrap(wanted - heading);
    // A large jump is taken at once; a smaller one closes by the fraction kEase each tick.
    if (std::fabs(diff) > kSnapAngle) heading = wanted;
    else heading = CraneWrap(heading + diff * kEase);
    // The look turn is applied first and the gantry after it, so the view turns about the gantry's
    // origin and travels with it.
    matrix.Multiply(SetPieceYawFrame(heading, Vec4(0, 0, 0, 1)), gantry);
}

// ---- node ----

ContainerCraneNode::~ContainerCraneNode() {
    for (ContainerRecord& c : containers_) {
        PhysWorld::DestroyBody(c.body);
        c.body = nullptr;
    }
    PhysWorld::DestroyBody(gantryBody_);
    PhysWorld::DestroyBody(spreaderBody_);
    SetPiecePorts& ports = SetPieces();
    if (truck_) ports.ReleaseVehicle(truck_);
    ReleaseControls();
    // The camera anchor points into this node and must not outlive it.
    rig_.ForgetCamera();
    StopVoice(&landing_);
    StopVoice(&hum_);
    StopVoice(&move_);
    StopVoice(&lift_);
}

Vec4 ContainerCraneNode::CellBase(int32_t row, int32_t column) const {
    // Both steps run towards lower indices, hence the subtraction: row 0, column 0 is kCraneP0
    // plus two row steps and one column step. The moves in IssueCommand and MoveColumn follow the
    // same signs.
    return CraneAdd(CraneAdd(kCraneP0, rowStep_.Scale(float(2 - row))), columnStep1_.Scale(float(1 - column)));
}

void ContainerCraneNode::LoadProperties(PropertyReader& reader) {
    // Stays 0 until the last line, so Start, Stop and Draw do nothing with a half-built yard.
    nodeState_ = 0;
    reader.GetWireCollection("pWireCollection", &wires_);
    if (!reader.GetActor("pCameraMarker", &cameraMarker_)) cameraMarker_ = nullptr;
    crushArmed_ = true;
    ReleaseControls();
    operation_ = 0;
    row_ = 0;
    column_ = 1;
    carried_ = nullptr;
    gantrySpeed_ = kGantrySpeed;
    // The steps must be known before PlaceContainers and CreateTruck, which place things by them.
    rowStep_ = CraneSub(kCraneB, kCraneA).Scale(1.03f);
    rowStep_.w = 0.0f;
    columnStep1_ = CraneSub(kCraneB, kCraneC);
    columnStep1_.w = 0.0f;
    columnStep2_ = columnStep1_;
    // Two row steps from row 2 is row 0, in line with row_ = 0 and column_ = 1 above. The target
    // equals the base, so no move is pending.
    currentBase_ = moveTarget_ = CraneAdd(kCraneP0, rowStep_.Scale(2.0f));
    gantry_ = Mat44::Identity();
    gantry_.SetRow(3, currentBase_);
    spreader_ = Mat44::Identity();
    spreader_.SetRow(3, Vec4(currentBase_.x, currentBase_.y + kRestHeight, currentBase_.z, 1.0f));
    PlaceContainers();
    CreateTruck();
    SetPiecePorts& ports = SetPieces();
    // The fallback record says there is no prop, so without the chunk handler neither crane part
    // is drawn.
    EmprRecord gantry = {{MissionChunkHandler::kNoProp, 0, 0}}, spreader = gantry;
    if (auto* data = ServiceTable::Get<MissionChunkHandler>(ServiceId::MissionChunkHandler)) {
        gantry = data->GetEmprRecord(0);
        spreader = data->GetEmprRecord(1);
    }
    // The model number is the low half of the word, but the test for a missing prop below compares
    // the whole word.
    gantryModel_ = uint16_t(gantry.words[0] & 0xFFFFu);
    spreaderModel_ = uint16_t(spreader.words[0] & 0xFFFFu);
    gantryModelValid_ = gantry.words[0] != MissionChunkHandler::kNoProp;
    spreaderModelValid_ = spreader.words[0] != MissionChunkHandler::kNoProp;
    PhysWorld::DestroyBody(gantryBody_);
    PhysWorld::DestroyBody(spreaderBody_);
    gantryBody_ = SetPieceCreateBody(ports.PropShape(gantry), gantry_.TranslationRow(), SetPieceOrientation(gantry_));
    if (gantryBody_) PhysBody::Freeze(gantryBody_);
    spreaderBody_ =
        SetPieceCreateBody(ports.PropShape(spreader), spreader_.TranslationRow(), SetPieceOrientation(spreader_));
    if (spreaderBody_) PhysBody::Freeze(spreaderBody_);
    nodeState_ = 1;
}

void ContainerCraneNode::PlaceContainers() {
    for (auto& row : grid_)
        for (Cell& cell : row) cell.level[0] = cell.level[1] = nullptr;
    SetPiecePorts& ports = SetPieces();
    SetPieceModelNode part;
    // The containers borrow their model, transform and shape from a part of the truck's model. If
    // it is not found, Draw leaves all containers out.
    partValid_ = ports.ModelNode(kCraneTruckModel, 1, 86, 0, &part);
    partModel_ = part.model;
    partMatrix_ = part.transform;
    partShape_ = part.shape;
    uint32_t word = 0;
    Vec4 truckColour(1, 1, 1, 1);
    if (ports.ModelColourWord(kCraneTruckModel, &word))
        truckColour = Vec4(float((word >> 24) & 0xFF) / 255.0f, float((word >> 16) & 0xFF) / 255.0f,
                           float((word >> 8) & 0xFF) / 255.0f, float(word & 0xFF) / 255.0f);
    for (int32_t i = 0; i < kContainers; ++i) {
        ContainerRecord& record = containers_[i];
        const CraneInitialContainer& init = kCraneInitial[i];
        // The old body must go before the record is reset, as the reset drops the only pointer to
        // it.
        PhysWorld::DestroyBody(record.body);
        record = ContainerRecord();
        Vec4 at = CraneSub(kCraneQ, rowStep_.Scale(float(init.row)));
        at.w = 1.0f;
        if (init.level > 0) at.y += kContainerHeight;
        PlaceContainer(record, at);
        record.body = SetPieceCreateBody(partShape_, record.placement.TranslationRow(), SetPieceOrientation(record.placement));
        if (record.body) PhysBody::Freeze(record.body);
        // The first call had no body to move and only set the placement that the body is made
        // from. This one finds old and new position equal, so the body gets zero velocity.
        PlaceContainer(record, at);
        // Colour 3 means the truck's own colour and must not be used as an index, since
        // kCraneColours has three entries.
        record.colour = init.colour == 3 ? truckColour : kCraneColours[init.colour];
        grid_[init.row][0].level[init.level] = &record;
    }
    containers_[3].target = true;
}

void ContainerCraneNode::PlaceContainer(ContainerRecord& record, const Vec4& p) {
    // Measured before the placement is overwritten, or the velocity would come out as zero.
    const Vec4 velocity = CraneVelocity(p, record.placement.TranslationRow());
    record.placement = CraneTurn(p);
    CraneSetBody(record.body, p, record.placement, velocity);
    // The part's own transform within the truck model comes first, then the place in the yard.
    record.draw.Multiply(partMatrix_, record.placement);
}

void ContainerCraneNode::CreateTruck() {
    SetPiecePorts& ports = SetPieces();
    if (truck_) ports.ReleaseVehicle(truck_);
    Vec4 place = CraneSub(kCraneTruckPlace, columnStep2_.Scale(0.1975f));
    place.w = 1.0f;
    truck_ = ports.CreateVehicle(kCraneTruckModel, place, kTurn);
    if (!truck_) {
        // One retry after making room; a second failure leaves truck_ null.
        ports.DespawnFarthest();
        truck_ = ports.CreateVehicle(kCraneTruckModel, place, kTurn);
    }
    // Without a truck there is nothing to deliver to; the yard still works.
    if (truck_) {
        // These settings hold while the crane is in use; ReleasePlayer puts the class, draw word
        // and contact scales back to 1.
        ports.SetCollisionClass(truck_, 4);
        ports.SetDrawWord(truck_, 4);
        ports.SetWheelHitProof(truck_, true);
        ports.Park(truck_);
        ports.SetContactScales(truck_, 0.0f);
    }
    // Assigned even when null, so the cell does not keep the vehicle of an earlier load.
    grid_[0][2].vehicle = truck_;
}

void ContainerCraneNode::SetCraneFrame(const Mat44& g, float height) {
    const Vec4 gantryVelocity = CraneVelocity(g.TranslationRow(), gantry_.TranslationRow());
    gantry_ = g;
    CraneSetBody(gantryBody_, g.TranslationRow(), g, gantryVelocity);
    // The height change has to be taken before spreader_ is replaced, because the held container
    // is moved by it.
    const float dh = height - spreader_.m[3][1];
    Mat44 s = g;
    s.m[3][1] = height;
    const Vec4 spreaderVelocity = CraneVelocity(s.TranslationRow(), spreader_.TranslationRow());
    spreader_ = s;
    CraneSetBody(spreaderBody_, s.TranslationRow(), s, spreaderVelocity);
    // In 5 the spreader is still on its way down to the container and in 8 it is leaving it
    // behind, so the container stays put. Otherwise it takes the gantry's x and z and the change
    // in height: a spreader rising by 0.1 lifts it by 0.1.
    if (carried_ && operation_ != 5 && operation_ != 8) {
        const Vec4 t = g.TranslationRow();
        PlaceContainer(*carried_, Vec4(t.x, carried_->placement.m[3][1] + dh, t.z, t.w));
    }
}

void ContainerCraneNode::PlaySound(SetPieceVoice* voice, int32_t sample) {
    // Each slot holds one voice; starting over it without a stop would lose the handle of the one
    // still playing.
    StopVoice(voice);
    *voice = SetPieces().StartSound(kCraneBank, sample, 1.0f, 1.0f, gantry_.TranslationRow(), soundVelocity_);
}

void ContainerCraneNode::StopVoice(SetPieceVoice* voice) {
    if (*voice) SetPieces().StopSound(*voice);
    *voice = 0;
}

void ContainerCraneNode::ReadInput() {
    if (!channelMap_) return;
    SetPiecePorts& ports = SetPieces();
    // Action 55 must be newly pressed, while the others also work when held. The chain issues at
    // most one command a tick, the earlier action winning.
    if (ports.CraneActionActive(55) && !ports.CraneActionHeld(55)) IssueCommand(1);
    else if (ports.CraneActionActive(56)) IssueCommand(2);
    else if (ports.CraneActionActive(57)) IssueCommand(3);
    else if (ports.CraneActionActive(58)) IssueCommand(4);
    else if (ports.CraneActionActive(59)) IssueCommand(carried_ ? 7 : 5);
}

bool ContainerCraneNode::CanMoveTo(int32_t row, int32_t column) const {
    if (row < 0 || row >= kRows || column < 0 || column >= kColumns) return false;
    const Cell& cell = grid_[row][column];
    // Only a loaded crane is refused: a stack takes two containers and the truck one. Stacks fill
    // from below and empty from above, so an occupied level 1 means a full cell.
    if (carried_ && (cell.level[1] || (cell.level[0] && cell.vehicle))) return false;
    return true;
}

float ContainerCraneNode::LiftTargetFor(const Cell& cell, int32_t level) const {
    const float h = gantry_.m[3][1];
    // On the truck the level does not matter: with the gantry at 4.0 the target is 7.8. On the
    // ground it rises by one container height per level.
    return cell.vehicle ? h + 3.8f : h + kContainerHeight * float(level + 1) - 0.3f;
}

void ContainerCraneNode::MoveColumn(int32_t d) {
    // The step is chosen by the column being left, so it must be read before column_ changes.
    // column_ names the destination from here on, while currentBase_ waits for UpdateMove to
    // arrive.
    moveTarget_ = CraneSub(currentBase_, (column_ == 1 ? columnStep1_ : columnStep2_).Scale(float(d)));
    column_ += d;
    PlaySound(&move_, 3);
}

void ContainerCraneNode::IssueCommand(int32_t command) {
    switch (command) {
    case 1:
    case 2: {
        const int32_t d = command == 1 ? -1 : 1;
        // A refused command changes nothing, and operation_ stays 0 for the next input.
        if (!CanMoveTo(row_, column_ + d)) return;
        MoveColumn(d);
        operation_ = command;
        break;
    }
    case 3:
    case 4: {
        const int32_t d = command == 3 ? -1 : 1;
        // Rows change only in column 1, the lane between the stacks and the truck. From row 0,
        // command 4 gives d = 1 and moves one row step away from the start.
        if (!CanMoveTo(row_ + d, column_) || column_ != 1) return;
        moveTarget_ = CraneSub(currentBase_, rowStep_.Scale(float(d)));
        row_ += d;
        PlaySound(&move_, 3);
        operation_ = command;
        break;
    }
    case 5: {
        Cell& cell = grid_[row_][column_];
        // The upper container comes first, so the lower one is never pulled from under it.
        const int32_t level = cell.level[1] ? 1 : (cell.level[0] ? 0 : -1);
        if (level < 0) return;
        liftTarget_ = LiftTargetFor(cell, level);
        // The record leaves the grid at once, although the spreader has yet to reach it. carried_
        // must be null on entry, or the container held before would be lost; ReadInput sees to
        // that by sending 7 when one is held.
        carried_ = cell.level[level];
        cell.level[level] = nullptr;
        PlaySound(&lift_, 5);
        operation_ = 5;
        break;
    }
    case 7: {
        // Column 1 is the travel lane and takes no containers.
        if (column_ == 1 || !carried_) return;
        Cell& cell = grid_[row_][column_];
        const int32_t level = !cell.level[0] ? 0 : (!cell.level[1] ? 1 : -1);
        if (level < 0) return;
        liftTarget_ = LiftTargetFor(cell, level);
        // Until the spreader is back up, the container is both in the grid and in carried_;
        // UpdateDrop ends that by clearing carried_.
        cell.level[level] = carried_;
        crushArmed_ = true;
        PlaySound(&lift_, 5);
        operation_ = 7;
        break;
    }
    case 0: operation_ = 0; break;
    default: break;
    }
}

void ContainerCraneNode::UpdateMove() {
    Mat44 g = gantry_;
    Vec4 t = g.TranslationRow();
    const Vec4 diff = CraneSub(t, moveTarget_);
    // Within kArrival the gantry lands exactly on the target, so small errors do not build up from
    // move to move. It also keeps a zero length out of the division below.
    if (diff.Length() <= kArrival) {
        t = moveTarget_;
        currentBase_ = moveTarget_;
        operation_ = 0;
        StopVoice(&move_);
    } else {
        const Vec4 to = CraneSub(moveTarget_, t);
        // A speed of 3 gives a step of 0.025 per tick.
        t.AddInPlace(to.Scale(gantrySpeed_ / kCraneTicksPerSecond / to.Length()));
    }
    g.SetRow(3, t);
    // Travel always puts the spreader at rest height, which removes any overshoot left by a pick
    // or drop.
    SetCraneFrame(g, t.y + kRestHeight);
}

void ContainerCraneNode::UpdatePick() {
    const float y = spreader_.m[3][1];
    float step = -kSpreaderStep;
    const Cell& cell = grid_[row_][column_];
    // True for one tick only, at touchdown on the truck, because the next block changes operation_
    // to 6.
    if (y <= liftTarget_ && operation_ == 5 && cell.vehicle) {
        SetPieces().SetAuxState(cell.vehicle, false);
        if (carried_) carried_->visible = true;
    }
    if (y <= liftTarget_ || operation_ == 6) {
        step = kSpreaderStep;
        // Set before SetCraneFrame runs, so the container already rises with the spreader on this
        // tick.
        operation_ = 6;
        if (gantry_.m[3][1] + kRestHeight <= y) {
            StopVoice(&lift_);
            operation_ = 0;
        }
    }
    SetCraneFrame(gantry_, y + step);
}

void ContainerCraneNode::UpdateDrop() {
    SetPiecePorts& ports = SetPieces();
    const float y = spreader_.m[3][1];
    float step = -kSpreaderStep;
    Cell& cell = grid_[row_][column_];
    const bool truckCell = cell.vehicle != nullptr;
    // Tested once per drop, 1.5 above the landing height: for a target of 7.8 that is from 9.3
    // down. Command 7 arms it again.
    if (y - liftTarget_ <= 1.5f && crushArmed_) {
        crushArmed_ = false;
        CheckCrush();
    }
    if (y <= liftTarget_ && operation_ == 7) {
        // The target now belongs to the truck: its own body and drawing end here and the truck's
        // state and colour take over, so that the load is not there twice.
        if (truckCell && cell.level[0] && cell.level[0]->target) {
            ContainerRecord* target = cell.level[0];
            PhysWorld::DestroyBody(target->body);
            target->body = nullptr;
            ports.ResetColour(cell.vehicle);
            ports.SetAuxState(cell.vehicle, true);
            ports.SetColour(cell.vehicle, 6);
            target->visible = false;
        }
        StopVoice(&landing_);
        landing_ = ports.StartSound(kCraneBank, 4, 1.0f, 1.0f, gantry_.TranslationRow(), soundVelocity_);
        // From here SetCraneFrame leaves the container where it was set down.
        operation_ = 8;
    }
    if (y <= liftTarget_ || operation_ == 8) {
        step = kSpreaderStep;
        if (gantry_.m[3][1] + kRestHeight <= y) {
            StopVoice(&lift_);
            operation_ = 0;
            carried_ = nullptr;
            if (truckCell) {
                // A wrong container fires off and stays on the truck; it must be picked up again
                // before the target can be brought there.
                if (!cell.level[0] || !cell.level[0]->target) {
                    FireOff(wires_);
                } else {
                    ports.SetWheelHitProof(cell.vehicle, false);
                    nodeState_ = 4;
                    // carried_ is already null, so only the grid limits can refuse this move.
                    // State 4 then carries it out without reading input.
                    if (CanMoveTo(row_, column_ - 1)) {
                        moveTarget_ = CraneAdd(currentBase_, column_ == 1 ? columnStep1_ : columnStep2_);
                        --column_;
                        PlaySound(&move_, 3);
                        operation_ = 1;
                    }
                    // Sent when the spreader is clear of the truck; Update fires again once the
                    // gantry has moved off.
                    FireOn(wires_);
                }
            }
        }
    }
    SetCraneFrame(gantry_, y + step);
}

void ContainerCraneNode::CheckCrush() {
    SetPiecePorts& ports = SetPieces();
    SetPieceVehicle* found[3] = {};
    const Vec4 at = gantry_.TranslationRow();
    const int32_t n = ports.FindNearby(at, found, 3);
    const Mat44 frame = CraneTurn(at);
    for (int32_t i = 0; i < n; ++i) {
        // The truck being loaded stands under the spreader by design and is spared.
        if (!found[i] || found[i] == truck_) continue;
        Mat44 m;
        if (!ports.VehicleMatrix(found[i], &m)) continue;
        Vec4 d = CraneSub(m.TranslationRow(), at);
        // The offset is measured along the container's own axes, so the box below turns with the
        // yard. Height is not considered.
        const float x = Vec4::DotXyz(d, frame.Row(0));
        const float z = Vec4::DotXyz(d, frame.Row(2));
        // A footprint of 3.5 by 14.7 around the gantry: a vehicle at x 1, z 7 is wrecked, one at x
        // 1, z 8 is not.
        if (x >= -1.75f && x <= 1.75f && z >= -7.35f && z <= 7.35f) ports.Wreck(found[i]);
    }
}

void ContainerCraneNode::Start() {
    if (nodeState_ == 0) return;
    SetPiecePorts& ports = SetPieces();
    // The flag pairs each taking of the controls with one release, even if Start is called twice.
    if (!channelMap_) {
        ports.TakeCraneControls();
        channelMap_ = true;
    }
    PlaySound(&hum_, 0);
    if (ports.HasPlayerCharacter()) {
        ports.HolsterWeapon();
        Mat44 t;
        if (ports.CharacterTransform(&t)) {
            t.SetRow(3, kCraneCab);
            ports.SetTransformOverride(t);
        }
        // The seat relative to the gantry, so the player travels with it. From the loaded position
        // this is about (1.10, 7.88, 1.44).
        Vec4 o = CraneSub(kCraneCab, gantry_.TranslationRow());
        o.w = 1.0f;
        ports.AttachPlayer(this, o);
    }
    Mat44 marker;
    if (cameraMarker_ && ports.ActorMatrix(cameraMarker_, &marker)) {
        Mat44 inverse, offset;
        inverse.Invert(gantry_);
        // The marker expressed in gantry space: multiplied by the gantry's matrix it gives the
        // marker back, and so it follows each move.
        offset.Multiply(marker, inverse);
        rig_.CreateCamera(gantry_, offset);
    }
    nodeState_ = 2;
    ScriptNode::Start();
}

void ContainerCraneNode::Stop() {
    if (nodeState_ != 0) ScriptNode::Stop();
}

void ContainerCraneNode::ReleaseControls() {
    if (!channelMap_) return;
    SetPieces().ReleaseCraneControls();
    channelMap_ = false;
}

void ContainerCraneNode::ReleasePlayer() {
    SetPiecePorts& ports = SetPieces();
    StopVoice(&hum_);
    StopVoice(&move_);
    StopVoice(&lift_);
    const Vec4 still(0, 0, 0, 0);
    // The bodies keep the velocity of the last SetCraneFrame call, which no longer runs after the
    // release.
    if (gantryBody_) PhysBody::SetLinearVelocity(gantryBody_, &still);
    if (spreaderBody_) PhysBody::SetLinearVelocity(spreaderBody_, &still);
    if (ports.HasPlayerCharacter()) {
        ports.DetachPlayer();
        ports.ReleasePlayer();
    }
    ReleaseControls();
    if (truck_) {
        ports.SetContactScales(truck_, 1.0f);
        ports.SetCollisionClass(truck_, 1);
        ports.SetDrawWord(truck_, 1);
    }
    rig_.ForgetCamera();
}

int32_t ContainerCraneNode::Update() {
    SetPiecePorts& ports = SetPieces();
    switch (nodeState_) {
    case 2:
        rig_.Update(gantry_);
        if (ports.HasPlayerCharacter()) {
            // Start has holstered the weapon; the player is turned and halted only when that
            // change is over. The early return also skips the truck and sound work below.
            if (ports.IsSwitchingWeapon()) return 1;
            ports.SetPlayerYaw(kCranePlayerYaw);
            ports.HaltPlayer();
            nodeState_ = 3;
        }
        break;
    case 3: {
        rig_.Update(gantry_);
        // A command runs to its end before the next is read, but its first step is taken on the
        // same tick.
        if (operation_ == 0) ReadInput();
        Vec4 d = CraneSub(moveTarget_, currentBase_);
        d.w = 1.0f;
        soundVelocity_ = d.Scale(gantrySpeed_ / d.Length());
        if (operation_ >= 1 && operation_ <= 4) UpdateMove();
        else if (operation_ == 5 || operation_ == 6) UpdatePick();
        else if (operation_ == 7 || operation_ == 8) UpdateDrop();
        break;
    }
    case 4:
        UpdateMove();
        rig_.Update(gantry_);
        // UpdateMove clears operation_ on arrival, so the player is let go only after the gantry
        // has left the truck.
        if (operation_ == 0) {
            FireOn(wires_);
            ReleasePlayer();
            nodeState_ = 5;
        }
        break;
    default: break;
    }
    if (truck_ && ports.IsDestroyedOrWrecked(truck_)) {
        FireTrue(wires_);
        // The player is on the crane only in states 2 to 4.
        if (nodeState_ >= 2 && nodeState_ <= 4) ReleasePlayer();
    }
    // The truck has been parked since CreateTruck and is let go once something is coupled to it.
    if (truck_ && ports.IsCoupled(truck_)) ports.Unpark(truck_);
    const Vec4 at = gantry_.TranslationRow();
    // StopVoice leaves 0 in a slot, so only voices that were started and not stopped follow the
    // gantry.
    if (hum_) ports.UpdateSound(hum_, 1.0f, 1.0f, at, soundVelocity_);
    if (move_) ports.UpdateSound(move_, 1.0f, 1.0f, at, soundVelocity_);
    if (lift_) ports.UpdateSound(lift_, 1.0f, 1.0f, at, soundVelocity_);
    return 1;
}

void ContainerCraneNode::Draw(RenderView* view) {
    if (nodeState_ == 0) return;
    SetPiecePorts& ports = SetPieces();
    // Time of day 3 adds 0x40, giving 0x42 in place of 2.
    const uint32_t flags = ports.TimeOfDay() == 3 ? 2u | 0x40u : 2u;
    if (partValid_)
        for (const ContainerRecord& c : containers_)
            if (c.visible) ports.SubmitInstance(view, partModel_, c.draw, flags);
    if (gantryModelValid_) ports.SubmitInstance(view, gantryModel_, gantry_, flags);
    if (spreaderModelValid_) ports.SubmitInstance(view, spreaderModel_, spreader_, flags);
}
