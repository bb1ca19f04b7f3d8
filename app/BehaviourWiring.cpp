/*
 * Serves requests from the lower layers by finding the live behaviour manager, pursuit system,
 * voice manager or session at the time of the call and forwarding to it. Walking orders name
 * session objects, so Find turns them into population characters first; pursuit calls turn a
 * character into a record key; voice calls go through a fixed array of subjects. The
 * nearby-vehicle reaction and the player's-vehicle report both end in ReportObject. Install puts
 * this one object behind four separate ports and Uninstall takes it out again, so it has to
 * outlive the time between the two.
 */
#include "app/BehaviourWiring.h"

#include "ai/CBehaviourManager.h"
#include "ai/PursuitSystem.h"
#include "audio/CharacterVoiceManager.h"
#include "cameras/PlayerControlHook.h"
#include "characters/Character.h"
#include "characters/ControlStateMachine.h"
#include "characters/PedPopulation.h"
#include "dynamics/VehicleBody.h"
#include "session/EntityListSet.h"
#include "session/WorldSession.h"
#include "vehicles/VehicleEntityBase.h"
#include "world/VehicleConfigBank.h"

namespace {
// Null comes back for a null object, when no population is live, or when the population has no
// character for the object; SetTarget relies on the last case to tell characters from other
// objects.
Character* Find(const AiPositionedObject* object) {
    PedPopulation* population = PedPopulation::Live();
    return population != nullptr && object != nullptr ? population->FindCharacter(object) : nullptr;
}

// The cast picks the overload above; without it the call would match this function again and
// recurse without end. A null character stays null through the cast.
Character* Find(ControlledCharacter* character) { return Find(static_cast<AiPositionedObject*>(character)); }

// An AI character as the nearby-vehicle reaction asks it: a dead or locked one cannot react, a
// vehicle behind it is not its concern, and its dodge is the reaction's action.
class BehaviourWiringReaction : public ReactingCharacter {
public:
    explicit BehaviourWiringReaction(Character* c) : character(c) {}
    // Goes through ControlledCharacter, the same route Find takes, so both arrive at the same base
    // address for one character.
    AiPositionedObject* GetPositioned() override { return static_cast<ControlledCharacter*>(character); }
    bool IsReactionBlocked() override { return character->IsDead(); }
    bool IsReactionLocked() override { return character->IsLocked(); }
    bool WantsRearReaction() override { return false; }
    bool TryReaction(int32_t reaction, float chance) override {
        // The second, half-chance try asks again only when the first was refused: the answer
        // would not change within the tick.
        if (chance < 1.0f) return false;
        ActionRequest request;
        // The reaction number is used unchanged as the action id.
        request.action = reaction;
        // Any answer but kRefusedAction counts as a dodge.
        return character->RequestAction(request) != kRefusedAction;
    }
    Character* character;
};

// A vehicle the reaction did not dodge goes to the sink.
class BehaviourWiringReport : public VehicleReactionHandler {
public:
    BehaviourWiringReport(BehaviourWiring* wiring, void* sink) : wiring(wiring), sink(sink) {}
    void OnVehicleNear(VehicleEntityBase* vehicle, VehicleHolder*, int32_t) override {
        // The holder handed in is dropped because ReportObject looks the entry up itself, which
        // lets the player's vehicle take the same path.
        wiring->ReportObject(sink, vehicle);
    }
    BehaviourWiring* wiring;
    void* sink;
};

CharacterVoiceManager* BehaviourWiringVoices() {
    return ServiceTable::Get<CharacterVoiceManager>(ServiceId::LevelSoundManager143);
}
}  // namespace

// The leading :: selects the free function; without it this member would call itself.
void BehaviourWiring::SetBehaviourAlarmPoint(const Vec4& point) { ::SetBehaviourAlarmPoint(point); }

void BehaviourWiring::SetPath(ControlledCharacter* character, const Vec4* points, int32_t count, float speed,
                              uint8_t flag) {
    if (CBehaviourManager* m = CBehaviourManager::Live()) m->SetPath(Find(character), points, count, speed, flag);
}

float BehaviourWiring::GetPathValue(ControlledCharacter* character) {
    CBehaviourManager* m = CBehaviourManager::Live();
    return m != nullptr ? m->GetBehaviourValue(Find(character)) : 0.0f;
}

void BehaviourWiring::ClearWaypoints(ControlledCharacter* character, int32_t count) {
    if (CBehaviourManager* m = CBehaviourManager::Live()) m->ClearWaypoints(Find(character), count);
}

// Three cases: a population character is handed over as a character, another object as a position,
// and a null object as a null target.
void BehaviourWiring::SetTarget(ControlledCharacter* character, AiPositionedObject* object) {
    CBehaviourManager* m = CBehaviourManager::Live();
    if (m == nullptr) return;
    Character* self = Find(character);
    if (Character* target = Find(object)) {
        m->SetTarget(self, target);
    } else if (object != nullptr) {
        Vec4 at;
        // The position is read once, here. If the object moves later, the manager hears of it only
        // through another call.
        object->GetPosition(&at);
        m->SetTargetPosition(self, at);
    } else {
        m->SetTarget(self, nullptr);
    }
}

void BehaviourWiring::SetTargetPosition(ControlledCharacter* character, const Vec4& position) {
    if (CBehaviourManager* m = CBehaviourManager::Live()) m->SetTargetPosition(Find(character), position);
}

Vec4 BehaviourWiring::VoiceSubject::GetPosition() { return character->GetPosition(); }

Vec4 BehaviourWiring::VoiceSubject::GetVelocity() {
    Vec4 v;
    character->GetVelocity(&v);
    return v;
}

// One pass looks for the character's own cell and remembers the first empty one, which is claimed
// only after the whole array has been searched. With A and B in cells 0 and 1, asking for B
// returns cell 1, while asking for C claims cell 2. Once all 64 cells name other characters the
// answer is null and the callers play nothing.
SoundCharacter* BehaviourWiring::SubjectOf(Character* c) {
    VoiceSubject* free = nullptr;
    for (VoiceSubject& s : subjects_) {
        // The character must not be null, since a null would match an empty cell and pass for a
        // known subject. Both callers check this first.
        if (s.character == c) return &s;
        if (s.character == nullptr && free == nullptr) free = &s;
    }
    if (free == nullptr) return nullptr;
    free->character = c;
    // The pointer leads into this object's own array, so a character gets the same subject on
    // every later call.
    return free;
}

void BehaviourWiring::PlayVariantSet4For(Character* c, uint32_t modelKey) {
    CharacterVoiceManager* voices = BehaviourWiringVoices();
    // Tested before SubjectOf, so that no cell is claimed while there is no voice manager to use
    // it.
    if (voices == nullptr || c == nullptr) return;
    if (SoundCharacter* s = SubjectOf(c)) voices->PlayVariantSet4For(s, modelKey);
}

void BehaviourWiring::PlayVariantSet2For(Character* c, uint32_t modelKey) {
    CharacterVoiceManager* voices = BehaviourWiringVoices();
    if (voices == nullptr || c == nullptr) return;
    if (SoundCharacter* s = SubjectOf(c)) voices->PlayVariantSet2For(s, modelKey);
}

float BehaviourWiring::GetHeat(Character* c, int32_t side) {
    PursuitSystem* pursuit = PursuitSystem::Live();
    uint32_t key = 0;
    // The key means something only when KeyOfCharacter succeeds, so the lookup has to come before
    // GetHeat. A character without a pursuit record reads 0, the same as one without heat.
    return pursuit != nullptr && pursuit->KeyOfCharacter(c, &key) ? pursuit->GetHeat(key, side) : 0.0f;
}

void BehaviourWiring::OnNearMiss(const Vec4& at) {
    if (PursuitSystem* pursuit = PursuitSystem::Live()) pursuit->OnNearMiss(at);
}

void BehaviourWiring::OnWitnessFled(Character* armed) {
    PursuitSystem* pursuit = PursuitSystem::Live();
    uint32_t key = 0;
    // The record looked up is the armed character's, not the witness's.
    if (pursuit != nullptr && pursuit->KeyOfCharacter(armed, &key)) pursuit->OnWitnessFled(key);
}

void BehaviourWiring::ReactToNearbyVehicle(Character* c, void* sink) {
    if (c == nullptr) return;
    // Both adapters live on the stack, so they are valid only until the reaction call returns.
    // With a null sink the dodge is still tried and only the report is dropped.
    BehaviourWiringReaction reaction(c);
    BehaviourWiringReport report(this, sink);
    ::ReactToNearbyVehicle(&reaction, &report, false);
}

void BehaviourWiring::ReportPlayerVehicle(void* sink) {
    PlayerControlHook* player = WorldSession::LivePlayer();
    CameraControlContext* context = player != nullptr ? player->GetControlContext() : nullptr;
    VehicleEntityBase* vehicle = context != nullptr ? context->GetVehicle() : nullptr;
    if (vehicle == nullptr) return;
    VehicleBody* body = nullptr;
    vehicle->GetBody(&body);
    auto* table = ServiceTable::Get<VehicleModelTable>(ServiceId::VehicleModelTable);
    // Without a body or a model table the class falls back to 0, which lies outside the range
    // tested next, so a vehicle of unknown class is still reported.
    const int32_t modelClass = body != nullptr && table != nullptr ? table->ModelClass(body->ModelCode()) : 0;
    if (modelClass >= 6 && modelClass <= 8) return;
    ReportObject(sink, vehicle);
}

void BehaviourWiring::ReportObject(void* sink, void* object) {
    if (sink == nullptr || object == nullptr) return;
    // The object must have been passed as a VehicleEntityBase pointer: a cast from void* does not
    // adjust the address, so a pointer to another base would be misread. The same holds for the
    // sink and ControlStateMachine below.
    auto* vehicle = static_cast<VehicleEntityBase*>(object);
    EntityListSet* lists = EntityListSet::Instance();
    // A vehicle that the lists do not hold is still reported, with a null entry.
    VehicleHolder* entry = lists != nullptr ? lists->FindValue(vehicle) : nullptr;
    object_reports::ReportObject(static_cast<ControlStateMachine*>(sink), vehicle, entry, 0);
}

void BehaviourWiring::RequestEnter(ControlStateMachine* context, VehicleEntityBase* vehicle, int32_t seat) {
    // The session's machines are made by ObjectFactory id ControlStateMachine, which the
    // characters register.
    if (context == nullptr || vehicle == nullptr) return;
    static_cast<ControlStateMachineImpl*>(context)->GetEntryControl()->RequestEnter(vehicle, nullptr, seat);
}

bool BehaviourWiring::SessionFlag() {
    WorldSession* session = WorldSession::Live();
    return session != nullptr && session->GetSessionFlag() != 0;
}

void BehaviourWiring::Install() {
    // The port set is copied, changed in one field and put back, so the ports others have placed
    // in it survive.
    GameplayPorts ports = GameplayPorts::Installed();
    ports.alarm = this;
    GameplayPorts::Install(ports);
    BehaviourWalkPort::Install(this);
    BehaviourPorts::Install(this);
    TransportRequests::Install(this);
}

void BehaviourWiring::Uninstall() {
    GameplayPorts ports = GameplayPorts::Installed();
    // Each port is cleared only where this object is still the one installed, so a replacement set
    // in the meantime stays in place.
    if (ports.alarm == this) ports.alarm = nullptr;
    GameplayPorts::Install(ports);
    if (BehaviourWalkPort::Current() == this) BehaviourWalkPort::Install(nullptr);
    if (&BehaviourPorts::Installed() == this) BehaviourPorts::Install(nullptr);
    if (TransportRequests::Installed() == this) TransportRequests::Install(nullptr);
}
