/*
 * Presents three separately owned vehicle lists as one sequence by looking their services up on
 * every call, so a list that appears or vanishes is noticed at once. On top of that,
 * ReactToNearbyVehicle takes the nearest vehicle, works out on which side of it the character
 * stands, and tries a dodge before telling the handler.
 */
#include "session/EntityListSet.h"

#include "dynamics/VehicleBody.h"
#include "vehicles/VehicleEntityBase.h"

VELKOR_REGISTER_SERVICE(EntityListSet, CreateOnHeap<EntityListSet>);

namespace {

VehicleReactionQueries* g_reactionQueries = nullptr;

constexpr float kReactionReach = 5.0f;
constexpr float kReactionSpeedFactor = 1.0f;
constexpr int32_t kUprightKind = 8;
constexpr float kLyingUpY = 0.5f;
constexpr int32_t kEntityListSetBoatDynamicsType = 278;
constexpr int32_t kBoatSide = 4;
constexpr int32_t kSideReaction = 31;
constexpr int32_t kOtherSideReaction = 32;

bool IsNeverDodgedModel(int32_t model) { return model == 39 || model == 58 || model == 73; }

}  // namespace

void SetVehicleReactionQueries(VehicleReactionQueries* queries) { g_reactionQueries = queries; }
VehicleReactionQueries* GetVehicleReactionQueries() { return g_reactionQueries; }

EntityListSet* EntityListSet::Instance() { return ServiceTable::Get<EntityListSet>(ServiceId::EntityListSet); }

EntityListSet* EntityListSet::Create() { return CreateService<EntityListSet>(ServiceId::EntityListSet); }

void EntityListSet::Destroy(EntityListSet** holder) {
    // The service is destroyed even when no holder is given.
    if (holder) *holder = nullptr;
    ServiceTable::Destroy(ServiceId::EntityListSet);
}

// The order fixed here sets the global indices and decides which list answers first in FindValue.
void EntityListSet::Lists(VehicleProvider* out[3]) {
    out[0] = ServiceTable::Get<VehicleProvider>(ServiceId::TrafficManager);
    out[1] = ServiceTable::Get<VehicleProvider>(ServiceId::VehicleCandidateList);
    out[2] = ServiceTable::Get<VehicleProvider>(ServiceId::PursuitSystem);
}

uint32_t EntityListSet::Count() {
    VehicleProvider* lists[3];
    Lists(lists);
    uint32_t total = 0;
    for (VehicleProvider* list : lists)
        if (list) total += list->Count();
    return total;
}

VehicleEntityBase* EntityListSet::Get(uint32_t index) {
    VehicleProvider* lists[3];
    Lists(lists);
    for (VehicleProvider* list : lists) {
        const uint32_t count = list ? list->Count() : 0;
        // With counts 3, 2 and 4, index 4 skips the first list, becomes 1 and picks the second
        // list's entry 1.
        if (index < count) return list->Get(index);
        index -= count;
    }
    return nullptr;
}

VehicleHolder* EntityListSet::FindValue(VehicleEntityBase* vehicle) {
    VehicleProvider* lists[3];
    Lists(lists);
    for (VehicleProvider* list : lists)
        if (VehicleHolder* value = list ? list->FindByKey(vehicle) : nullptr) return value;
    return nullptr;
}

void EntityListSet::NotifyAll(void* word) {
    VehicleProvider* lists[3];
    Lists(lists);
    for (VehicleProvider* list : lists)
        if (list) list->Release(word);
}

void EntityListSet::NotifyAllB(void* entity) {
    VehicleProvider* lists[3];
    Lists(lists);
    for (VehicleProvider* list : lists)
        if (list) list->Remove(entity);
}

void ReactToNearbyVehicle(ReactingCharacter* character, VehicleReactionHandler* handler, bool strict) {
    EntityListSet* lists = EntityListSet::Instance();
    if (!character || !lists) return;
    if (character->IsReactionBlocked() || character->IsReactionLocked()) return;
    AiPositionedObject* positioned = character->GetPositioned();
    VehicleEntityBase* vehicle = lists->FindNearest(positioned, kReactionReach, kReactionSpeedFactor);
    if (!vehicle) return;

    VehicleReactionQueries* queries = g_reactionQueries;
    // Without installed queries every vehicle counts as upright kind and so takes the tilt test
    // below.
    const int32_t kind = queries ? queries->ControlKind(vehicle) : kUprightKind;
    if (kind == kUprightKind) {
        Mat44 m;
        vehicle->GetMatrix(&m);
        // With a unit up axis, y below 0.5 means a tilt of more than 60 degrees; such a vehicle
        // causes no reaction.
        if (m.Row(1).y < kLyingUpY) return;
    }
    if (queries && queries->IsBusy(vehicle, kind)) return;

    Vec4 f, vehiclePosition, at, d;
    vehicle->GetDirection(&f);
    vehicle->GetPosition(&vehiclePosition);
    positioned->GetPosition(&at);
    // The direction turned a quarter circle in the ground plane. For a vehicle at the origin
    // heading (0, 0, 1), n is (-1, 0, 0); a character at (2, 0, 0) gives d = (-2, 0, 0), dot 2,
    // side 0.
    const Vec4 n(-f.z, 0.0f, f.x, 0.0f);
    d.SubXyz(vehiclePosition, at);
    int32_t side = Vec4::DotXyz(d, n) < 0.0f ? 1 : 0;
    Vec4 behind;
    // Measures from one direction vector behind the vehicle's position. In the same example a
    // character at (2, 0, -3) gives (-2, 0, 2), dot 2, so side 0 becomes 2.
    behind.SubXyz(vehiclePosition, f);
    behind.SubXyz(behind, at);
    if (Vec4::DotXyz(behind, f) > 0.0f && character->WantsRearReaction()) side += 2;
    VehicleBody* body = nullptr;
    vehicle->GetBody(&body);
    // A boat replaces whichever side was found, the rear ones included.
    if (body && body->DynamicsType() == kEntityListSetBoatDynamicsType) side = kBoatSide;
    // Both this return and the next end the reaction entirely: no dodge, and the handler is not
    // told.
    if (strict && side == 1 && queries && queries->IsYielding(vehicle)) return;
    if (side == 1 && body && IsNeverDodgedModel(body->ModelId())) return;

    if (side == 0 || side == 1 || side == kBoatSide) {
        const int32_t reaction = side == 1 ? kOtherSideReaction : kSideReaction;
        // The second try, at chance 0.5, runs only when the first did not start. Sides 2 and 3
        // skip dodging and go straight to the handler.
        if (character->TryReaction(reaction, 1.0f) || character->TryReaction(reaction, 0.5f)) return;
    }
    VehicleHolder* holder = lists->FindValue(vehicle);
    // An inactive holder is reported as null, but the vehicle itself is still passed on.
    if (holder && !holder->IsActive()) holder = nullptr;
    if (handler) handler->OnVehicleNear(vehicle, holder, side);
}
