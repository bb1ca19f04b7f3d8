/*
 * Takes a mission character under control and passes a single AI driver hook-up between the
 * template and its TravelOrder. Activate claims the character as its first order and joins its
 * group; MakeOrder then gives the hook-up to a new order, and Suspend takes it back or creates one
 * to carry on from the character's last pose. Deactivate undoes the claim. A non-null character_
 * marks the template as active, and the small face objects reach this shared state through their
 * owner pointers, which the constructor sets.
 */
#include "session/CharacterControlTemplate.h"

#include "core/MemoryPools.h"
#include "session/MissionCharacter.h"
#include "session/PropertySource.h"
#include "session/TravelOrder.h"
#include "vehicles/VehicleEntityBase.h"

VELKOR_REGISTER_OBJECT(CharacterControlTemplate, CreateOnHeap<CharacterControlTemplate>);

namespace {

MissionTickLists* TickLists() { return ServiceTable::Get<MissionTickLists>(ServiceId::MissionTickLists); }

}  // namespace

CharacterControlTemplate::CharacterControlTemplate() : MissionEntityTemplate(0) {
    member_.owner = this;
    leader_.owner = this;
    display_.owner = this;
    perFrame_.owner = this;
}

CharacterControlTemplate::~CharacterControlTemplate() {
    Deactivate();
    // Deactivate returns early when inactive and spares a hook-up held beside a live order, so one
    // may still be left here.
    if (hookUp_) DestroyPooled(static_cast<RootObject*>(hookUp_));
}

void CharacterControlTemplate::ReadProperties(PropertySource* reader) {
    reader->GetActor("pCharacter", &characterActor);
    GetFiniteFloat(reader, "pVehicleSpeed", &vehicleSpeed);
    reader->GetActorOrNone("pAttachTo", &attachTo);
    reader->GetFlags("pFlags", &flags);
    character_ = nullptr;
}

MissionStreamObject* CharacterControlTemplate::Spawn(ObjectId classId, MissionRecordReader* record,
                                                     MissionStreamCursor& cursor) {
    return SpawnFromStream(classId, record, cursor);
}

AiDriveDescription CharacterControlTemplate::TargetRecord() {
    AiDriveDescription target;
    if (auto* point = QueryInterface<AiObjectInterface>(entity_)) point->GetPosition(&target.point);
    target.entity = QueryInterface<PositionedObject>(attachTo);
    target.speed = vehicleSpeed;
    target.flags = flags;
    return target;
}

// Ownership stays in hookUp_ even though the pointer is returned, so a caller that keeps it must
// null the field, as Activate does with the previous template. An order that hands nothing back
// leaves the current hook-up as it was.
AiDriverHook* CharacterControlTemplate::TakeHookUp() {
    if (order_) {
        AiDriverHook* taken = nullptr;
        order_->TakeHookUp(&taken);
        if (taken) {
            if (hookUp_) DestroyPooled(static_cast<RootObject*>(hookUp_));
            hookUp_ = taken;
        }
    }
    return hookUp_;
}

void CharacterControlTemplate::RemoveEntries() {
    if (displayed_) {
        if (auto* list = MissionDisplayList::Instance()) list->Remove(&display_);
        displayed_ = false;
    }
    // The two booleans record what was really added, because either list can be absent at
    // activation; they also make a second call harmless.
    if (ticking_) {
        if (auto* lists = TickLists()) lists->RemoveTick(&perFrame_);
        ticking_ = false;
    }
}

void CharacterControlTemplate::Activate() {
    if (character_) return;
    MissionCharacter* character =
        characterActor ? MissionCharacter::FromAgent(characterActor->GetInterface(InterfaceKind::kCharacterAgent))
                       : nullptr;
    if (!character) return;
    character_ = character;
    CharacterControlTemplate* previous = character->GetFirstOrder();
    character->SetFirstOrder(this);
    character->UseStartVehiclePlacement();
    // The earlier template is stripped while its order can still give up the hook-up. Its
    // character_ is cleared before it leaves the group, so a Deactivate reached from Leave would
    // return at once and not touch the new first order.
    if (previous && previous != this) {
        AiDriverHook* taken = previous->TakeHookUp();
        previous->hookUp_ = nullptr;
        if (hookUp_ && hookUp_ != taken) DestroyPooled(static_cast<RootObject*>(hookUp_));
        hookUp_ = taken;
        previous->RemoveEntries();
        previous->character_ = nullptr;
        previous->link_.Leave(0);
    }
    order_ = nullptr;
    link_.Join(&member_, character->Positioned(), character, &leader_, 1);
    if (auto* lists = TickLists()) {
        lists->AddTick(&perFrame_);
        ticking_ = true;
    }
    // Bit 24 is tested first and wins: flags 0x01800000, with both bits set, gives kind 3, while
    // 0x00800000 gives kind 4. Zero means no blip.
    const uint32_t blip = (flags & kRadarBit24) ? kBlipKind24 : ((flags & kRadarBit) ? kBlipKind23 : 0);
    if (blip) {
        if (auto* list = MissionDisplayList::Instance()) {
            list->Add(&display_, blip, 0);
            displayed_ = true;
        }
    }
}

void CharacterControlTemplate::Deactivate() {
    if (!character_) return;
    RemoveEntries();
    if (!order_ && hookUp_) {
        DestroyPooled(static_cast<RootObject*>(hookUp_));
        hookUp_ = nullptr;
    }
    // Another template may have become the first order by now, and its claim must not be erased.
    if (character_->GetFirstOrder() == this) character_->SetFirstOrder(nullptr);
    character_ = nullptr;
    link_.Leave(0);
}

void CharacterControlTemplate::Tick() {
    // Control lasts until damage reaches 1.0. A character in a vehicle then gets default drive
    // controls, so the order's last input does not stay applied after the template lets go.
    if (!character_ || character_->Damage()->GetDamage() < 1.0f) return;
    ControlStateMachine* context = character_->GetControlContext();
    if (context && context->GetStateKind() == ControlStateMachine::kInVehicle)
        if (VehicleEntityBase* vehicle = context->GetVehicle()) vehicle->SetDriveControls(DriveControls{});
    Deactivate();
}

// ---- member ----

void CharacterControlTemplate::MemberFace::MakeOrder() {
    CharacterControlTemplate* t = owner;
    ControlStateMachine* context = t->character_ ? t->character_->GetControlContext() : nullptr;
    if (t->order_ || !context) return;
    t->order_ = static_cast<TravelOrder*>(ObjectFactory::Create(ObjectId::TravelOrder));
    if (!t->order_) return;
    // The order holds the hook-up from here on.
    AiDriverHook* hookUp = t->hookUp_;
    // Cleared before Init so that the template and the order never both own the hook-up; the order
    // may receive null when there was none.
    t->hookUp_ = nullptr;
    t->order_->Init(context, t->TargetRecord(), hookUp);
}

void CharacterControlTemplate::MemberFace::ReleaseOrder() {
    if (!owner->order_) return;
    DestroyPooled(static_cast<RootObject*>(owner->order_));
    owner->order_ = nullptr;
}

// ---- leader ----

void CharacterControlTemplate::LeaderFace::Suspend() {
    CharacterControlTemplate* t = owner;
    if (t->character_) {
        t->character_->Positioned()->GetPosition(&t->drivingTarget_.position);
        t->drivingTarget_.heading = t->character_->Positioned()->GetHeading();
        t->drivingTarget_.velocity = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    }
    const AiDriveDescription target = t->TargetRecord();
    const bool hadOrder = t->order_ != nullptr;
    t->TakeHookUp();
    if (t->hookUp_) {
        t->hookUp_->SetTarget(target);
        t->hookUp_->SetObject(&t->drivingTarget_, &t->drivingTarget_);
        return;
    }
    if (hadOrder) return;
    t->hookUp_ = static_cast<AiDriverHook*>(ObjectFactory::Create(ObjectId::AiDriverHook));
    if (t->hookUp_) t->hookUp_->InitWithObject(target, &t->drivingTarget_, &t->drivingTarget_);
}

// ---- display ----

void CharacterControlTemplate::DisplayFace::GetPosition(Vec4* out) {
    if (auto* position = QueryInterface<AiObjectInterface>(owner->characterActor))
        position->GetPosition(out);
    else
        out->Set(0.0f, 0.0f, 0.0f, 1.0f);
}

AiPositionedObject* CharacterControlTemplate::DisplayFace::GetOwnerPositioned() {
    return QueryInterface<PositionedObject>(owner->characterActor);
}

// Carries the position only: the rotation rows stay identity, and the heading is read through
// GetHeading.
void CharacterControlTemplate::DrivingTargetFace::GetMatrix(Mat44* out) {
    *out = Mat44::Identity();
    out->SetRow(3, Vec4(position.x, position.y, position.z, 1.0f));
}
