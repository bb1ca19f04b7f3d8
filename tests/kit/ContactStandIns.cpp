/*
 * Records what contacts report and lends out one dust puff and two debris trails from its own
 * members. Constructing ContactStandIns points the shared ports and the impact sink at those
 * members, and destroying it leaves them empty instead of bringing back what was installed before.
 */
#include "kit/ContactStandIns.h"

#include "physics/PhysContact.h"
#include "world/WorldManager.h"

void KitContactListenerSet::OnPairContact(PhysBody* a, PhysBody* b, const Vec4& impact, int32_t reserved) {
    calls.push_back({a, b, impact, reserved});
}

bool KitPlayerObject::PlayerPosition(Vec4* out) {
    if (!hasPosition) return false;
    *out = position;
    return true;
}

OneShotEmitterEffect* KitWorldEffects::AcquireDustPuff() {
    // The request is logged even when no puff is handed out.
    log.push_back("dust");
    return dustAvailable ? &dust : nullptr;
}

// The lowest free trail goes first and stays taken until released. A third request without a
// release gets null and logs "trail+none".
void KitWorldEffects::AcquireDebrisTrail(DebrisTrail** out) {
    *out = nullptr;
    for (int i = 0; i < 2; ++i) {
        if (trails[i].taken) continue;
        trails[i].taken = true;
        *out = &trails[i];
        log.push_back("trail+" + std::to_string(i));
        return;
    }
    log.push_back("trail+none");
}

// A pointer to some other trail is set to null too, but logs nothing.
void KitWorldEffects::ReleaseDebrisTrail(DebrisTrail** trail) {
    if (trail == nullptr || *trail == nullptr) return;
    for (int i = 0; i < 2; ++i)
        if (*trail == &trails[i]) {
            trails[i].taken = false;
            log.push_back("trail-" + std::to_string(i));
        }
    *trail = nullptr;
}

KitBodyOwner::KitBodyOwner(bool vehicle) {
    // The owner's own address serves as the vehicle token, which makes it non-null and different
    // for each owner.
    if (vehicle) link.Set(this, reinterpret_cast<VehicleEntityBase*>(this), nullptr);
    else link.Set(this);
}

void KitBodyOwner::OnContact(const VehicleContact& contact) {
    // Surface and lever are copied out now because the record may change after the call. Without a
    // record they read -1 and zero.
    seen.push_back({contact, contact.record ? contact.record->surfaceA : -1,
                    contact.record ? contact.record->leverA : Vec4(0, 0, 0, 0)});
}

VehicleEntityBase* KitBodyOwner::Vehicle() const {
    VehicleEntityBase* vehicle = nullptr;
    link.GetOwner(&vehicle);
    return vehicle;
}

ContactStandIns::ContactStandIns() {
    GameplayPorts ports;
    ports.pursuit = &pursuit;
    ports.pairListeners = &pairListeners;
    ports.rumble = &rumble;
    ports.player = &player;
    ports.explosions = &explosions;
    ports.alarm = &alarm;
    ports.effects = &effects;
    GameplayPorts::Install(ports);
    WorldManager::SetImpactSink(&sounds);
}

ContactStandIns::~ContactStandIns() {
    GameplayPorts::Install(GameplayPorts());
    WorldManager::SetImpactSink(nullptr);
}
