/*
 * Ties a mission entity to a vehicle that exists only between MakeOrder and ReleaseOrder or
 * another removal. Start founds the entity's group link, MakeOrder creates the vehicle from a
 * configuration record or at the group's place, and LetGoOfVehicle copies back what the next spawn
 * needs. Settings are stored here and forwarded while a vehicle exists, so they outlast it.
 * Position queries go to the vehicle first and otherwise to the group. Depending on keepState_,
 * the vehicle's state record is parked in a pool block and used as the configuration until the
 * next spawn.
 */
#include "session/MissionVehicle.h"

#include <cstring>

#include "core/Factory.h"
#include "core/Quat.h"
#include "dynamics/CarStateRecord.h"
#include "dynamics/VehicleBody.h"
#include "physics/PhysBody.h"
#include "platform/Debug.h"
#include "session/CollisionRegistry.h"
#include "session/VehicleCandidates.h"
#include "session/VehicleStateBlockPool.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleEntityBase.h"
#include "vehicles/VehicleManager.h"
#include "world/LevelServiceFaces.h"

VELKOR_REGISTER_OBJECT(MissionVehicle, CreateOnHeap<MissionVehicle>);

namespace {

VehicleManager* Manager() { return ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager); }

// Head of a doubly linked list through nextLive_ and prevLive_; the constructor and destructor
// maintain it, and VehicleRemoving walks it to find the owners of a vehicle.
MissionVehicleBase* g_liveMissionVehicles = nullptr;

// The vehicle's control channels of the channel group.
constexpr int32_t kChannelGroup[] = {80, 81, 82, 83};

PhysBody* BodyOf(VehicleEntityBase* vehicle) {
    if (vehicle == nullptr) return nullptr;
    DynamicsModel* dynamics = nullptr;
    vehicle->GetDynamics(&dynamics);
    return dynamics ? dynamics->GetPhysBody() : nullptr;
}

// One creation, then once more after freeing a traffic vehicle.
template <class Create>
VehicleEntityBase* CreateWithRetry(Create create) {
    // The second attempt is made whether or not traffic gave up a vehicle, and its result is
    // final, so callers must still handle null.
    VehicleEntityBase* vehicle = create();
    if (vehicle) return vehicle;
    TrafficDespawnFarthest(0);
    return create();
}

}  // namespace

bool TrafficDespawnFarthest(int32_t flag) {
    const MissionTrafficFace* face = LevelFaces<MissionTrafficFace>::Get(ServiceId::TrafficManager);
    RootObject* traffic = ServiceTable::Get(ServiceId::TrafficManager);
    // False also when the traffic service or its function table is absent, so callers need no
    // check of their own.
    return face && face->despawnFarthest && traffic && face->despawnFarthest(traffic, flag);
}

void TrafficAddVehicle(VehicleEntityBase* vehicle) {
    const MissionTrafficFace* face = LevelFaces<MissionTrafficFace>::Get(ServiceId::TrafficManager);
    RootObject* traffic = ServiceTable::Get(ServiceId::TrafficManager);
    if (face && face->addVehicle && traffic && vehicle) face->addVehicle(traffic, vehicle);
}

namespace {
constexpr size_t kSmallestStateHeader = 4;
}  // namespace

const char* VehicleStateFault(const uint8_t* data, uint32_t size) {
    float position[3];
    // If no position can be read, this reports no fault and skips the remaining checks;
    // VehicleRecordWhole tests separately that the record fits.
    if (!StatePosePosition(data, size, kSmallestStateHeader, position)) return nullptr;
    if (const char* fault = StoredVectorFault("the pose's position", position, kWithinCity)) return fault;
    return StateRecordFault(data, size, kSmallestStateHeader);
}

bool VehicleRecordWhole(const uint8_t* data, uint32_t size) {
    // The size limit comes first because RecordFits takes a signed size: 0x80000000 would turn
    // negative in the cast.
    return size <= 0x7FFFFFFFu && CoreVehicle::RecordFits(data, static_cast<int32_t>(size)) &&
           StateRecordFits(data, size, kSmallestStateHeader) && VehicleStateFault(data, size) == nullptr;
}

MissionEntityTemplate* FindActorById(uint32_t low, uint32_t high) {
    const ActorLookupFace* face = LevelFaces<ActorLookupFace>::Get(ServiceId::ActorTable);
    RootObject* table = ServiceTable::Get(ServiceId::ActorTable);
    return face && face->findById && table ? face->findById(table, low, high) : nullptr;
}

VehicleEntityBase* CreateMissionVehicle(const void* configuration, uint32_t size, int32_t model) {
    return CreateWithRetry([&]() -> VehicleEntityBase* {
        VehicleManager* manager = Manager();
        return manager ? manager->CreateVehicleSized(configuration, size, model) : nullptr;
    });
}

VehicleEntityBase* CreateMissionVehicleAt(int32_t model, const Vec4& position, float heading, uint8_t placeOnGround,
                                          uint8_t probeDown) {
    return CreateWithRetry([&]() -> VehicleEntityBase* {
        VehicleManager* manager = Manager();
        return manager ? manager->CreateVehicleAt(model, position, heading, placeOnGround, probeDown) : nullptr;
    });
}

MissionVehicleBase* AsMissionVehicle(MissionEntity* entity) {
    if (entity == nullptr) return nullptr;
    // Only mission vehicles answer kind 12.
    auto* control = static_cast<VehicleControlInterface*>(entity->GetInterface(InterfaceKind::kVehicleControl));
    // The void pointer has to be cast back to the interface type GetInterface returned before
    // going down to the class; with several bases their addresses can differ.
    return control ? static_cast<MissionVehicleBase*>(control) : nullptr;
}

// ---- MissionVehicleBase ----

MissionVehicleBase::MissionVehicleBase() {
    // Each new object becomes the list head, so prevLive_ stays null for it until a later one is
    // put in front.
    ai_.owner = this;
    nextLive_ = g_liveMissionVehicles;
    if (nextLive_) nextLive_->prevLive_ = this;
    g_liveMissionVehicles = this;
}

MissionVehicleBase::~MissionVehicleBase() {
    // For a MissionVehicle this is the second Shutdown, after the one in its own destructor. By
    // then active_ is 0, vehicle_ is null and no block is held, so it has nothing left to release.
    Shutdown();
    if (prevLive_) prevLive_->nextLive_ = nextLive_;
    else g_liveMissionVehicles = nextLive_;
    if (nextLive_) nextLive_->prevLive_ = prevLive_;
}

void MissionVehicleBase::VehicleRemoving(VehicleEntityBase* vehicle) {
    if (vehicle == nullptr) return;
    // The vehicle is already being removed elsewhere, so each owner lets go without asking the
    // manager to remove it again. Letting go does not unlink the owner, which keeps nextLive_
    // valid for the loop.
    for (MissionVehicleBase* m = g_liveMissionVehicles; m; m = m->nextLive_)
        if (m->vehicle_ == vehicle) m->LetGoOfVehicle(false);
}

// Ends everything for good: unlike LetGoOfVehicle it saves neither state nor position. The
// candidate entry and the coupling listener need vehicle_, so both go before the vehicle is
// removed.
void MissionVehicleBase::Shutdown() {
    Stop();
    if (vehicle_ != nullptr) {
        // The last member's Leave destroys its group without releasing orders.
        UnregisterCandidate();
        if (CollisionRegistry* registry = CollisionRegistry::Instance()) registry->Remove(this);
        if (IsTrailerModel(model_)) vehicle_->ClearCouplingListener();
        if (VehicleManager* manager = Manager()) manager->RemoveVehicle(&vehicle_);
        vehicle_ = nullptr;
    }
    GiveBackBlock();
}

// Undoes KeepState: the pool gets its block back and the configuration from before the save
// returns. Without a held block it does nothing, so it may be called freely.
void MissionVehicleBase::GiveBackBlock() {
    if (!configurationIsBlock_) return;
    if (VehicleStateBlockPool* pool = VehicleStateBlockPool::Instance())
        pool->Give(const_cast<void*>(configuration_));
    configurationIsBlock_ = false;
    configuration_ = savedConfiguration_;
    configurationSize_ = savedConfigurationSize_;
}

void* MissionVehicleBase::GetInterface(int32_t kind) {
    using namespace InterfaceKind;
    // Each case converts to exactly the base that the kind stands for, since the caller gets a
    // bare void pointer and must cast it back to that same type.
    switch (kind) {
        case kEntity:
            return static_cast<MissionEntity*>(this);
        case kDamageQuery:
            return static_cast<DamageQuery*>(this);
        case kBodyQuery:
            return static_cast<BodyQuery*>(this);
        case kPosition:
            return static_cast<AiObjectInterface*>(static_cast<PositionedObject*>(this));
        case kPlacement:
            return static_cast<PlacementInterface*>(this);
        case kVehicleChannels:
            return static_cast<ChannelGroupInterface*>(this);
        case kPositioned:
            return static_cast<PositionedObject*>(this);
        case kVehicleControl:
            return static_cast<VehicleControlInterface*>(this);
        default:
            return nullptr;
    }
}

bool MissionVehicleBase::LoadFromStream(MissionRecordReader* record, MissionStreamCursor& cursor) {
    return Load(record, cursor, 1);
}

bool MissionVehicleBase::Load(MissionRecordReader* record, MissionStreamCursor& cursor, uint32_t keepState) {
    EntityWordReader reader(cursor);
    float x = 0.0f, y = 0.0f, z = 0.0f;
    int32_t model = 0;
    reader.Float(&x, "vehicle position x", kWithinCity);
    reader.Float(&y, "vehicle position y", kWithinCity);
    reader.Float(&z, "vehicle position z", kWithinCity);
    reader.Int(&model);
    // 0 keeps no state, 1 saves it when the vehicle is let go, and 2 means a saved record is
    // waiting in a block for the next spawn.
    keepState_ = static_cast<int32_t>(keepState & 0xFFu);
    position_ = Vec4(x, y, z, 1.0f);
    sourceFile_ = cursor.file;
    sourceObject_ = cursor.object;
    // A configuration set before loading wins over the stream's record. The record's bytes are
    // referenced, not copied, so they must outlive their use here.
    if (configuration_ == nullptr && record != nullptr && record->GetSize() != 0) {
        configuration_ = record->GetData();
        configurationSize_ = record->GetSize();
    }
    model_ = model;
    leader_ = nullptr;
    active_ = 0;
    // The members are filled in even when the stream ran short; only the result tells the caller.
    return !reader.Short();
}

void MissionVehicleBase::Start() {
    if (active_) return;
    active_ = 1;
    // A restart goes back to spawning from the configuration, even if UseGroupPlacement had chosen
    // the group's place before. No vehicle is made until MakeOrder.
    spawnMode_ = kModeConfiguration;
    link_.Found(this, static_cast<PositionedObject*>(this), position_);
}

void MissionVehicleBase::Stop() {
    // The flag keeps a repeated Stop from leaving the group twice.
    if (active_) {
        active_ = 0;
        link_.Leave(IsTrailerModel(model_) ? 0 : 1);
    }
    leader_ = nullptr;
}

// Makes one attempt in the chosen mode. In group mode the vehicle appears at the group's position
// and heading and takes over its velocity, so it continues the group's movement instead of
// starting at rest.
VehicleEntityBase* MissionVehicleBase::CreateByMode() {
    VehicleManager* manager = Manager();
    if (manager == nullptr) return nullptr;
    if (spawnMode_ == kModeConfiguration) return manager->CreateVehicleSized(configuration_, configurationSize_, model_);
    Vec4 place;
    link_.GetPosition(&place);
    // An empty link has no place of its own to offer, so the last known position is used.
    if (link_.Empty()) place = position_;
    VehicleEntityBase* vehicle = manager->CreateVehicleAt(model_, place, link_.GetHeading(), 1, 0);
    if (PhysBody* body = BodyOf(vehicle)) {
        Vec4 velocity;
        link_.GetVelocity(&velocity);
        velocity.w = 0.0f;
        PhysBody::SetLinearVelocity(body, &velocity);
    }
    return vehicle;
}

void MissionVehicleBase::MakeOrder() {
    // Mode -1 (never started) has no way of making the vehicle either.
    if (vehicle_ != nullptr || (spawnMode_ != kModeConfiguration && spawnMode_ != kModeGroupPlace)) return;
    // A record that would place it nowhere in the city (or hold no number) makes no vehicle.
    if (spawnMode_ == kModeConfiguration && configuration_ != nullptr)
        if (const char* fault = VehicleStateFault(static_cast<const uint8_t*>(configuration_), configurationSize_)) {
            platform::DebugPrintf("MissionVehicle: %s: object %u: state record refused (%s), no vehicle made\n",
                                  SourceNameOr(sourceFile_), sourceObject_, fault);
            return;
        }
    VehicleEntityBase* vehicle = CreateWithRetry([this] { return CreateByMode(); });
    if (vehicle == nullptr) {
        platform::DebugPrintf("MissionVehicle: %s: object %u: no vehicle of model %d after two tries\n",
                              SourceNameOr(sourceFile_), sourceObject_, model_);
        return;
    }
    // Has to be set before the setters below, which forward to the vehicle only when there is one.
    vehicle_ = vehicle;
    VehicleBody* body = nullptr;
    vehicle_->GetBody(&body);
    // The vehicle actually made decides the model from here on, so the trailer checks here and on
    // release agree with it.
    if (body != nullptr) model_ = body->ModelCode();
    if (IsTrailerModel(model_)) {
        // Coupling happens only if the leader has its vehicle at this moment; otherwise the
        // trailer is created uncoupled.
        if (leader_ != nullptr)
            if (VehicleEntityBase* tractor = leader_->GetVehicle()) tractor->Couple(vehicle_);
        vehicle_->SetCouplingListener(static_cast<CouplingListener*>(this));
    }
    // Passing each stored value through its own setter brings a new vehicle to the settings made
    // while there was none, or on the previous one.
    SetSoftness(softness_);
    SetExplosionSoftness(explosionSoftness_);
    SetFragility(fragility_);
    SetFlag19(flag19_);
    SetFlagB(flagB_);
    SetTint(tint_);
    SetFlag20(flag20_);
    SetStateWord(stateWord_);
    CollisionRegistry* registry = CollisionRegistry::Instance();
    // With a full registry the vehicle still spawns, just without an entry.
    if (registry != nullptr && registry->HasRoom()) registry->Add(this);
    // The saved record has been used by this spawn, so its block goes back and state 1 arms the
    // next save. A failed creation returned earlier and keeps the block for another try.
    if (keepState_ == 2) {
        keepState_ = 1;
        GiveBackBlock();
    }
    RegisterCandidate();
}

void MissionVehicleBase::ReleaseOrder() {
    if (vehicle_ == nullptr) return;
    // Members riding in the vehicle go out of play first: their control contexts hold the
    // vehicle until they are destroyed, which must not outlive it.
    if (EntityGroup* group = link_.Group()) {
        for (EntityGroup::Node* n = group->First(); n != group->End();) {
            // Read before the release, so the loop does not depend on node n afterwards.
            EntityGroup::Node* next = n->next;
            if (n->member != this && n->member->RidingIn() == vehicle_) n->member->ReleaseOrder();
            n = next;
        }
    }
    LetGoOfVehicle(true);
}

// Needs a vehicle, which both callers ensure. All that is read from it comes before the removal,
// and vehicle_ is cleared last because unregistering and GetStateWord depend on it.
void MissionVehicleBase::LetGoOfVehicle(bool remove) {
    UnregisterCandidate();
    if (CollisionRegistry* registry = CollisionRegistry::Instance()) registry->Remove(this);
    if (keepState_ == 1) KeepState();
    // The vehicle's owner kind may have changed since it was set, so the live value is stored for
    // MakeOrder to apply to the next vehicle.
    stateWord_ = GetStateWord();
    flag20_ = GetFlag20();
    if (IsTrailerModel(model_)) vehicle_->ClearCouplingListener();
    Vec4 place;
    vehicle_->GetPosition(&place);
    // Becomes the place reported while there is neither a vehicle nor a group, and the group-mode
    // spawn point when the link is empty.
    position_ = Vec4(place.x, place.y, place.z, 1.0f);
    if (VehicleManager* manager = Manager(); manager && remove) manager->RemoveVehicle(&vehicle_);
    vehicle_ = nullptr;
}

void MissionVehicleBase::KeepState() {
    // A record that does not fit a block, or no free block, keeps nothing: the next spawn
    // rebuilds from the configuration as it was.
    int32_t size = 0;
    vehicle_->GetRecordSize(&size);
    if (size <= 0 || static_cast<uint32_t>(size) > kStateBlockSize) {
        platform::DebugPrintf("MissionVehicle: state record of %d bytes not kept\n", size);
        return;
    }
    VehicleStateBlockPool* pool = VehicleStateBlockPool::Instance();
    void* block = pool ? pool->Take() : nullptr;
    if (block == nullptr) return;
    // The writer is trusted only as far as its own size: it writes into scratch space first.
    alignas(16) uint8_t scratch[4096];
    // Any byte within the reported size that the writer leaves out is then copied as zero, not as
    // leftover stack data.
    std::memset(scratch, 0, sizeof scratch);
    vehicle_->WriteRecord(scratch);
    std::memcpy(block, scratch, static_cast<size_t>(size));
    // Remembered so that GiveBackBlock can restore them once the block has been used or replaced.
    savedConfiguration_ = configuration_;
    savedConfigurationSize_ = configurationSize_;
    configuration_ = block;
    configurationSize_ = static_cast<uint32_t>(size);
    configurationIsBlock_ = true;
    keepState_ = 2;
}

int32_t MissionVehicleBase::UseGroupPlacement() {
    // Only a vehicle that keeps no state may move with the group; one that does is rebuilt from
    // its record. The returned keepState_ tells the caller which case applied.
    if (keepState_ == 0) spawnMode_ = kModeGroupPlace;
    return keepState_;
}

void MissionVehicleBase::SetConfiguration(const void* value, uint32_t size) {
    // Size 0 changes nothing, even with a null value. To clear the configuration, pass null with a
    // non-zero size: (nullptr, 4) stores null and size 0.
    if (size == 0) return;
    // The block is returned before configuration_ is overwritten, as that is the pointer that
    // identifies it. State 1 lets the next release save again.
    if (configurationIsBlock_) {
        GiveBackBlock();
        keepState_ = 1;
    }
    spawnMode_ = kModeConfiguration;
    configuration_ = value;
    configurationSize_ = value ? size : 0;
}

int32_t MissionVehicleBase::GetStateWord() { return vehicle_ ? vehicle_->GetOwnerKind() : stateWord_; }

void MissionVehicleBase::SetStateWord(int32_t value) {
    stateWord_ = value;
    if (vehicle_ == nullptr) return;
    vehicle_->SetOwnerKind(value);
    vehicle_->SetRecycleFlag(value);
}

void MissionVehicleBase::SetFlagB(uint8_t value) {
    flagB_ = value;
    if (vehicle_) vehicle_->SetBodyParam(value);
}

// Null leaves the shared group and forgets the leader. Otherwise the vehicle's owner is looked up
// among the candidates and the links are merged; a vehicle without a mission owner, or this
// object's own, changes nothing. MakeOrder later couples a trailer to the leader recorded here.
void MissionVehicleBase::FollowVehicle(VehicleEntityBase* vehicle) {
    if (vehicle == nullptr) {
        link_.SplitOff();
        leader_ = nullptr;
        return;
    }
    VehicleCandidateList* candidates = VehicleCandidateList::Instance();
    MissionVehicleBase* owner = candidates ? AsMissionVehicle(candidates->FindEntity(vehicle)) : nullptr;
    if (owner == nullptr || owner == this) return;
    owner->link_.MergeInto(&link_);
    leader_ = owner;
}

// ---- PositionedObject ----

void MissionVehicleBase::GetPosition(Vec4* out) {
    // The order matters: a live vehicle is exact, the group stands in while there is none, and
    // position_ serves only when the link is empty.
    if (vehicle_) {
        vehicle_->GetPosition(out);
    } else if (link_.Empty()) {
        *out = position_;
    } else {
        link_.GetPosition(out);
    }
}

void MissionVehicleBase::GetMatrix(Mat44* out) {
    if (vehicle_) {
        vehicle_->GetMatrix(out);
    } else if (link_.Empty()) {
        *out = Mat44::Translation(position_.x, position_.y, position_.z);
    } else {
        link_.GetMatrix(out);
    }
}

void MissionVehicleBase::GetDirection(Vec4* out) {
    if (vehicle_) {
        vehicle_->GetDirection(out);
    } else {
        link_.GetDirection(out);
    }
}

void MissionVehicleBase::GetVelocity(Vec4* out) {
    if (vehicle_) {
        vehicle_->GetVelocity(out);
    } else {
        link_.GetVelocity(out);
    }
}

PositionedObject* MissionVehicleBase::HeldFocus() const {
    // Source of the sizes and the scalar state while no vehicle exists; without a group or a focus
    // those getters return 0.
    return link_.Group() ? link_.Group()->HeldFocus() : nullptr;
}

float MissionVehicleBase::GetScalarState() {
    if (vehicle_) return vehicle_->GetScalarState();
    PositionedObject* focus = HeldFocus();
    return focus ? focus->GetScalarState() : 0.0f;
}

float MissionVehicleBase::GetLength() {
    if (vehicle_) return vehicle_->GetLength();
    PositionedObject* focus = HeldFocus();
    return focus ? focus->GetLength() : 0.0f;
}

float MissionVehicleBase::GetHeight() {
    if (vehicle_) return vehicle_->GetHeight();
    PositionedObject* focus = HeldFocus();
    return focus ? focus->GetHeight() : 0.0f;
}

float MissionVehicleBase::GetWidth() {
    if (vehicle_) return vehicle_->GetWidth();
    PositionedObject* focus = HeldFocus();
    return focus ? focus->GetWidth() : 0.0f;
}

// ---- Kinds 4, 5, 8, 9 ----

float MissionVehicleBase::GetDamage() { return vehicle_ ? vehicle_->GetDamageOrFull() : 0.0f; }

PhysBody* MissionVehicleBase::GetBody() { return BodyOf(vehicle_); }

void MissionVehicleBase::PlaceAt(const Mat44& matrix) {
    PhysBody* body = BodyOf(vehicle_);
    if (body == nullptr) return;
    // The fourth row of the matrix holds the translation; the rotation is passed separately as a
    // quaternion. Without a physics body the call has no effect, and position_ is not changed.
    const Vec4 position(matrix.m[3][0], matrix.m[3][1], matrix.m[3][2], 1.0f);
    Quat orientation;
    orientation.FromMatrix(matrix);
    PhysBody::SetPositionOrientation(body, &position, &orientation);
}

void MissionVehicleBase::SetChannelGroup(int32_t value) {
    if (vehicle_ == nullptr) return;
    for (int32_t channel : kChannelGroup) vehicle_->SetControl(channel, value, 0);
}

// ---- Kind 12 ----

bool MissionVehicleBase::IsWrecked() { return vehicle_ != nullptr && vehicle_->IsStopped(); }

void MissionVehicleBase::ForwardEvent(VehicleEvent* event) {
    if (vehicle_ && event) vehicle_->HandleEvent(event);
}

void MissionVehicleBase::Wreck() {
    if (vehicle_) vehicle_->Explode();
}

void MissionVehicleBase::SetSoftness(float value) {
    // Stored first, so a value set before the spawn reaches the vehicle through MakeOrder; the
    // setters below follow the same pattern.
    softness_ = value;
    if (vehicle_) vehicle_->SetAppearanceValue0(value);
}

void MissionVehicleBase::SetExplosionSoftness(float value) {
    explosionSoftness_ = value;
    if (vehicle_) vehicle_->SetAppearanceValue1(value);
}

void MissionVehicleBase::SetFragility(float value) {
    fragility_ = value;
    if (vehicle_) vehicle_->SetAppearanceValue2(value);
}

void MissionVehicleBase::SetTint(int32_t value) {
    tint_ = value;
    // -1 stands for no tint: it is stored, but a live vehicle keeps its present colour.
    if (vehicle_ && value != -1) vehicle_->SetColour(value);
}

void MissionVehicleBase::SetFlag19(uint8_t value) {
    flag19_ = value;
    if (vehicle_) vehicle_->SetBodyFlag(value);
}

// ---- State record ----

int32_t MissionVehicleBase::GetStateRecordSize() {
    // Stays 0 without a vehicle, in which case WriteStateRecord writes nothing either.
    int32_t size = 0;
    if (vehicle_) vehicle_->GetRecordSize(&size);
    return size;
}

void MissionVehicleBase::WriteStateRecord(void* out) {
    // No size is passed, so the caller must provide room for the number of bytes
    // GetStateRecordSize reports.
    if (vehicle_ && out) vehicle_->WriteRecord(out);
}

// ---- MissionVehicle ----

MissionVehicle::~MissionVehicle() {
    // The candidate entry goes while this class still answers for it.
    Shutdown();
}

void MissionVehicle::SetCandidate(uint8_t value) {
    // Reduced to 0 or 1 so the comparison sees real changes only: 5 on a current candidate gives 1
    // and adds no second entry.
    const uint8_t flag = value ? 1 : 0;
    if (flag != candidate_ && vehicle_ != nullptr) {
        if (VehicleCandidateList* candidates = VehicleCandidateList::Instance()) {
            if (flag) {
                candidates->Add(vehicle_, nullptr, this);
            } else {
                candidates->Remove(vehicle_);
            }
        }
    }
    // Kept even without a vehicle; RegisterCandidate then acts on it at the next spawn.
    candidate_ = flag;
}

void MissionVehicle::RegisterCandidate() {
    if (!candidate_ || vehicle_ == nullptr) return;
    if (VehicleCandidateList* candidates = VehicleCandidateList::Instance()) candidates->Add(vehicle_, nullptr, this);
}

void MissionVehicle::UnregisterCandidate() {
    // The entry is found by vehicle, so this has to run before vehicle_ is cleared.
    if (!candidate_ || vehicle_ == nullptr) return;
    if (VehicleCandidateList* candidates = VehicleCandidateList::Instance()) candidates->Remove(vehicle_);
}
