/*
 * Mission nodes that work on a truck, its cargo and the traffic route. LoadProperties reads the
 * settings and sets the loaded flag, without which Start does nothing; the work then happens tick
 * by tick in Update, and results leave through the wire collections. Vehicles are looked up again
 * from their mission actors at each use rather than kept, because a lookup can answer null. Doors
 * are driven by numbered events sent to the truck. TruckLoadingNode and CarLoadingNode share one
 * CarTransporter service, set up in Start and deactivated in Stop or the destructor.
 */
#include "script/TruckNodes.h"

#include <cstdio>

#include "core/ImplementationSwitch.h"
#include "core/StaticTables.h"
#include "dynamics/VehicleBody.h"
#include "input/ActionTarget.h"
#include "script/CarTransporter.h"
#include "script/NodeCreation.h"
#include "script/PropertyReader.h"
#include "script/VehicleActors.h"
#include "script/VehicleNodePorts.h"
#include "script/Wires.h"
#include "session/MissionMessages.h"
#include "vehicles/VehicleAttachment.h"
#include "vehicles/VehicleVariant.h"

VELKOR_REGISTER_OBJECT(TruckLoadingNode, CreateOnHeap<TruckLoadingNode>);
VELKOR_REGISTER_OBJECT(TruckDoorsNode, CreateOnHeap<TruckDoorsNode>);
VELKOR_REGISTER_OBJECT(CarLoadingNode, &CreateScriptNodeInPool<CarLoadingNode>);
VELKOR_REGISTER_OBJECT(TrafficRouteNode, CreateOnHeap<TrafficRouteNode>);
VELKOR_DECLARE_POOLED(CarLoadingNode, kScriptNodePool);

namespace {

// May be null, so callers test the result before use.
CarTransporter* Transporter() { return ServiceTable::Get<CarTransporter>(ServiceId::CarTransporter); }

void ShowWrongCar(TextRef text) {
    if (auto* messages = ServiceTable::Get<MissionMessages>(ServiceId::MissionMessages)) messages->Add(text.id, 5.0f, 0);
}

// Prefers the actor's moving object and falls back to its placed one. Returns false with out
// untouched when the actor offers neither.
bool TruckNodePosition(MissionEntityTemplate* actor, Vec4* out) {
    if (PositionedObject* moving = ActorMoving(actor)) {
        moving->GetPosition(out);
        return true;
    }
    auto* placed = QueryInterface<AiObjectInterface>(actor);
    if (!placed) return false;
    placed->GetPosition(out);
    return true;
}

float TruckNodeSpeed(VehicleEntityBase* vehicle) {
    Vec4 velocity;
    vehicle->GetVelocity(&velocity);
    return velocity.LengthXyz();
}

}  // namespace

// ---- truck loading ----

TruckLoadingNode::~TruckLoadingNode() {
    // Covers a node destroyed without a Stop before it.
    if (CarTransporter* transporter = Transporter()) transporter->Deactivate();
    if (input_) GetVehicleNodePorts()->ReleaseChannelMap(input_);
}

void TruckLoadingNode::LoadProperties(PropertyReader& reader) {
    reader.GetActor("pTruck", &truck_);
    reader.GetActorOrNone("pJag", &wanted_);
    reader.GetBool("pSideDoorsOnly", &sideDoorsOnly_);
    reader.GetTextRef("pWrongCarText", &wrongCarText_);
    reader.GetWireCollection("pWireCollection", &wires_);
    // The channel map is made once and kept, so loading the properties again does not replace a
    // map that only the destructor releases.
    if (!input_) input_ = GetVehicleNodePorts()->CreateChannelMap(ObjectId::FootControlScheme);
    loaded_ = true;
}

void TruckLoadingNode::Start() {
    if (!loaded_ || IsRunning()) return;
    // The single wanted car takes the first of the transporter's three car places.
    if (CarTransporter* transporter = Transporter()) transporter->Setup(truck_, wanted_, nullptr, nullptr);
    ScriptNode::Start();
}

void TruckLoadingNode::Stop() {
    // A node that is not running must not reach Deactivate, since the transporter is shared and
    // may be set up for another node.
    if (!loaded_ || !IsRunning()) return;
    if (CarTransporter* transporter = Transporter()) transporter->Deactivate();
    ScriptNode::Stop();
}

void TruckLoadingNode::Send(int32_t code) {
    VehicleEntityBase* truck = ActorVehicle(truck_);
    // The command is dropped without a vehicle. TryButton has already found the truck and its body
    // by the time it calls Toggle, so the door flags do not change without a command.
    if (!truck) return;
    VehicleEvent command{code, nullptr, 0};
    truck->HandleEvent(&command);
}

bool TruckLoadingNode::NoWrongCar() {
    auto* manager = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager);
    VehicleEntityBase* truck = ActorVehicle(truck_);
    // With nothing to check against, the doors may close.
    if (!manager || !truck) return true;
    Vec4 at;
    truck->GetPosition(&at);
    VehicleEntityBase* nearby[kNearbyVehicles] = {};
    // The radius only gathers candidates, at most 24 of them; ContainsVehicle below decides which
    // are really carried.
    const int32_t count = manager->FindNearby(at, nearby, kNearbyVehicles, kWrongCarRadius);
    VehicleEntityBase* wanted = ActorVehicle(wanted_);
    bool none = true;
    for (int32_t i = 0; i < count; ++i) {
        VehicleEntityBase* v = nearby[i];
        // If no wanted car was set, wanted is null and matches no vehicle, so any carried vehicle
        // counts as wrong.
        if (!v || v == truck || v == wanted || !truck->ContainsVehicle(v)) continue;
        ShowWrongCar(wrongCarText_);
        none = false;
    }
    return none;
}

void TruckLoadingNode::Toggle() {
    if (open_) {
        // A refused close leaves open_ set, so a later press tries again once the wrong car is
        // out.
        if (!NoWrongCar()) return;
        if (!sideDoorsOnly_) Send(8);
        Send(10);
        open_ = false;
        // Closing is only requested here; Update judges the result once the truck is at rest.
        closing_ = true;
    } else if (!finished_) {
        if (!sideDoorsOnly_) Send(7);
        Send(9);
        open_ = true;
        // Reopening cancels a close that Update has not judged yet.
        closing_ = false;
    }
}

void TruckLoadingNode::TryButton() {
    VehicleNodePorts* ports = GetVehicleNodePorts();
    Character* player = ports->PlayerCharacter();
    Vec4 at;
    if (cooldown_ > 0 || !ports->CharacterPosition(player, &at)) return;
    VehicleEntityBase* truck = ActorVehicle(truck_);
    PositionedObject* moving = ActorMoving(truck_);
    VehicleBody* body = nullptr;
    if (truck) truck->GetBody(&body);
    if (!moving || !body) return;
    Vec4 button(0, 0, 0, 1);
    // The button's place is a node of the truck body in the truck's own space, so it must go
    // through the truck's matrix before it is compared with the player's world position.
    body->NodePosition(&button, 3, 35);
    Mat44 matrix;
    moving->GetMatrix(&matrix);
    Vec4 gap;
    gap.SubXyz(at, Mat44::TransformPoint(matrix, button));
    // Written as a negated comparison so that a gap that is not a number is also rejected.
    if (!(gap.LengthXyz() < kButtonReach)) return;
    ports->PressButton(player);
    Toggle();
    // Set even when Toggle refused. Update counts down before it tests the button, so a press in
    // tick 0 blocks ticks 1 to 127 and tick 128 can accept the next.
    cooldown_ = kCooldownTicks;
}

int32_t TruckLoadingNode::Update() {
    if (cooldown_ > 0) --cooldown_;
    if (input_ && input_->IsActive(kActionButton)) TryButton();
    VehicleEntityBase* truck = ActorVehicle(truck_);
    if (closing_ && truck && TruckNodeSpeed(truck) < kRestSpeed) {
        // Each close is judged once, at the first tick with the truck at rest. If the wanted car
        // is not inside then, the player has to open and close the doors again.
        closing_ = false;
        VehicleEntityBase* wanted = ActorVehicle(wanted_);
        if (wanted && truck->ContainsVehicle(wanted)) {
            if (MissionEntity* entity = ActorEntity(wanted_)) entity->Activate();
            finished_ = true;
            FireOn(wires_);
            Stop();
        }
    }
    return 1;
}

// ---- truck doors ----

void TruckDoorsNode::LoadProperties(PropertyReader& reader) {
    reader.GetActor("pTruck", &truck_);
    reader.GetWireCollection("pWireCollection", &wires_);
    reader.GetEnum("pAction", &action_);
    reader.GetFlags("pDoors", &selection_);
    loaded_ = true;
}

int32_t TruckDoorsNode::DoorAttachment(VehicleEntityBase* truck, int door) const {
    VehicleBody* body = nullptr;
    truck->GetBody(&body);
    // Door 0 is node 64 and door 1 is node 65; -1 tells callers to leave the attachment alone.
    return body ? body->FindNodeA(1, door == 0 ? 64 : 65) : -1;
}

void TruckDoorsNode::MoveRear(VehicleEntityBase* truck, float from, float to, int32_t code) {
    for (int32_t part : {62, 63}) {
        AttachmentAnimationRequest move{};
        move.attachmentId = part;
        move.duration = 1.0f;
        move.startFactor = from;
        move.endFactor = to;
        move.matrixA = move.matrixB = Mat44::Identity();
        VehicleEvent event{kEventStartAnimation, &move, 0};
        truck->HandleEvent(&event);
    }
    VehicleEvent command{code, nullptr, 0};
    truck->HandleEvent(&command);
}

void TruckDoorsNode::Start() {
    if (!loaded_ || IsRunning()) return;
    VehicleEntityBase* truck = ActorVehicle(truck_);
    VehicleBody* body = nullptr;
    if (truck) truck->GetBody(&body);
    // The node does not start without a truck body, since the door positions are read from it.
    if (!truck || !body) return;
    for (int door = 0; door < 2; ++door) {
        const int32_t index = DoorAttachment(truck, door);
        // Starts from the door's present matrix, so the slide continues from where the door stands
        // and only z changes later. Without an attachment the identity stays, and its z of 0 is
        // raised to 0.01 below.
        if (const VehicleAttachment* a = index >= 0 ? truck->GetAttachment(index) : nullptr) doors_[door] = a->matrixA;
        // A slide position lives between closed and open.
        float& z = doors_[door].m[3][2];
        z = z < kClosed ? kClosed : (z > kOpen ? kOpen : z);
    }
    const bool opening = action_ == 1;
    const bool doorA = Selected(1), doorB = Selected(2);
    auto at = [&](int door) { return opening ? DoorPosition(door) >= kOpen : DoorPosition(door) <= kClosed; };
    if ((at(1) || doorA) && (at(0) || doorB)) {
        VehicleEvent command{opening ? 16 : 17, nullptr, 0};
        truck->HandleEvent(&command);
    }
    if (Selected(4)) {
        MoveRear(truck, opening ? 0.0f : kRearOpen, opening ? kRearOpen : 0.0f, opening ? 18 : 19);
        // Marked done as soon as the move is sent, so Update does not send it a second time.
        rearDone_ = true;
    }
    ScriptNode::Start();
}

int32_t TruckDoorsNode::Update() {
    if (!ActorEntity(truck_)) return 1;
    VehicleEntityBase* truck = ActorVehicle(truck_);
    if (!truck) {
        // The kept door matrices survive this. When the truck returns, a door that was fully open
        // steps from 1.8 to 1.82, is clamped to 1.8 and is written to the new vehicle in a single
        // tick.
        done_[0] = done_[1] = rearDone_ = false;
        return 1;
    }
    // An unselected part counts as done. The test comes before the movement, so the wires fire on
    // the tick after the last door arrives.
    const bool allDone = (done_[0] || !Selected(1)) && (done_[1] || !Selected(2)) && (rearDone_ || !Selected(4));
    if (allDone) {
        // fired_ is not cleared with the done flags, so doors restored after a truck's return do
        // not fire the wires again.
        if (!fired_) FireOn(wires_);
        fired_ = true;
        return 1;
    }
    const bool opening = action_ == 1;
    for (int door = 0; door < 2; ++door) {
        if (!Selected(door == 0 ? 1u : 2u) || done_[door]) continue;
        // Opening from 0.01 to 1.8 takes 90 ticks: after 89 steps z is about 1.79, and the next is
        // clamped to exactly 1.8, which the done test below relies on.
        float z = DoorPosition(door) + (opening ? kSlide : -kSlide);
        z = z < kClosed ? kClosed : (z > kOpen ? kOpen : z);
        doors_[door].m[3][2] = z;
        done_[door] = opening ? z >= kOpen : z <= kClosed;
        const int32_t index = DoorAttachment(truck, door);
        if (index >= 0) truck->SetAttachmentMatrix(index, doors_[door], 0, 1);
    }
    if (Selected(4) && !rearDone_) {
        // Reached when the done flags were cleared after Start. Start and end are equal, so the
        // rear parts are put at their final position instead of playing the move again.
        const float hold = opening ? kRearOpen : 0.0f;
        MoveRear(truck, hold, hold, opening ? 18 : 19);
        rearDone_ = true;
    }
    return 1;
}

void TruckDoorsNode::Stop() { ScriptNode::Stop(); }

// ---- car loading ----

CarLoadingNode::~CarLoadingNode() {
    if (loaded_)
        if (CarTransporter* transporter = Transporter()) transporter->Deactivate();
}

void CarLoadingNode::LoadProperties(PropertyReader& reader) {
    // Only the truck is required for the node to start.
    loaded_ = reader.GetActor("pTruck", &truck_);
    // The second and third cars are read only if there is a first.
    if (reader.GetActor("pCar1", &cars_[0])) {
        reader.GetActor("pCar2", &cars_[1]);
        reader.GetActor("pCar3", &cars_[2]);
    }
    if (reader.GetActor("pCompound", &compound_)) {
        reader.GetTextRef("pDistanceText", &distanceText_);
        reader.GetTextRef("pKilometerText", &kilometreText_);
        reader.GetTextRef("pMileText", &mileText_);
    }
    reader.GetTextRef("pWrongCarText", &wrongCarText_);
    reader.GetWireCollection("pWireCollection", &wires_);
}

void CarLoadingNode::Start() {
    if (!loaded_ || IsRunning()) return;
    // The order of the cars fixes the index that Update passes to IsCarLoaded and LoadCar.
    if (CarTransporter* transporter = Transporter()) transporter->Setup(truck_, cars_[0], cars_[1], cars_[2]);
    inRightCar_ = false;
    loadedCount_ = 0;
    ScriptNode::Start();
}

void CarLoadingNode::Stop() {
    if (!loaded_ || !IsRunning()) return;
    if (CarTransporter* transporter = Transporter()) transporter->Deactivate();
    ScriptNode::Stop();
}

int32_t CarLoadingNode::Update() {
    CarTransporter* transporter = Transporter();
    VehicleEntityBase* driven = GetVehicleNodePorts()->PlayerVehicle();
    uint32_t match = 0;
    // match is the car's place plus one, with 0 for none. The test of driven matters: a null
    // player vehicle would otherwise equal an empty car place.
    for (uint32_t i = 0; i < 3 && driven && !match; ++i)
        if (ActorVehicle(cars_[i]) == driven) match = i + 1;
    VehicleEntityBase* truck = ActorVehicle(truck_);
    if (!match || !transporter || transporter->IsCarLoaded(match - 1)) {
        // Leaving the car, or having it loaded, clears the flag without firing the wires off.
        inRightCar_ = false;
    } else if (truck && truck->ContainsVehicle(driven)) {
        Vec4 at;
        driven->GetPosition(&at);
        // Being inside the truck is not enough; the car must also reach the loading point. Until
        // then only the flag below is set.
        if (transporter->IsAtLoadingPoint(at)) {
            transporter->LoadCar(match - 1);
            ++loadedCount_;
            FireOn(wires_);
        }
        inRightCar_ = true;
    } else if (inRightCar_) {
        // Fires once when the player drives a car that is not yet loaded back out of the truck.
        FireOff(wires_);
        inRightCar_ = false;
    }
    if (transporter && transporter->TakeWrongCar()) ShowWrongCar(wrongCarText_);
    return 1;
}

void CarLoadingNode::FormatDistance(const Vec4& a, const Vec4& b, bool miles, char* out, uint32_t size) {
    Vec4 d;
    d.Sub(a, b);
    // For points 1500 units apart this gives 1.5, shown as "1.50"; in miles it is 0.93225, shown
    // as "0.93".
    float distance = d.Length() * kKilometre;
    if (miles) distance *= kMilesPerKilometre;
    std::snprintf(out, size, "%.2f", double(distance));
}

void CarLoadingNode::Draw(RenderView*) {
    // Without a compound there is no destination, and the distance texts were not read either.
    if (!compound_ || ImplementationSwitch::Current(GetGlobalSwitchId()) != 0) return;
    Vec4 truck, compound;
    if (!TruckNodePosition(truck_, &truck) || !TruckNodePosition(compound_, &compound)) return;
    VehicleNodePorts* ports = GetVehicleNodePorts();
    const bool miles = ports->UsesMiles();
    char text[32];
    FormatDistance(truck, compound, miles, text, sizeof text);
    ports->DrawText(distanceText_, 0.39375f, 0.15833333f, 2, 0.4f);
    ports->DrawString(text, 0.1125f, 0.2f, 2, 1.0f);
    ports->DrawText(miles ? mileText_ : kilometreText_, 0.675f, 0.2f, 0, 1.0f);
}

// ---- traffic route ----


void TrafficRouteNode::LoadProperties(PropertyReader& reader) {
    reader.GetWireCollection("pWireCollection", &wires_);
    loaded_ = true;
}

void TrafficRouteNode::Start() {
    if (!loaded_) return;
    ScriptNode::Start();
    if (!IsRunning()) return;  // start refused: none of its effects
    // Passes the static point table itself; the count must not exceed the points it holds.
    GetVehicleNodePorts()->SetTrafficRoute(kRoadProbesA, kPoints);
}

void TrafficRouteNode::Stop() {
    if (!loaded_) return;
    // A null table with zero points takes back the route given in Start.
    GetVehicleNodePorts()->SetTrafficRoute(nullptr, 0);
    ScriptNode::Stop();
}
