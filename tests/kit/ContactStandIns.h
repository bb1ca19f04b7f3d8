#pragma once
// Stand-ins for the gameplay services above the world that contacts and thrown charges report
// to: the entity-pair listeners (ContactListenerSet), RumbleEffects, the world session's player
// body and position, ImpactResolver::Explode, pursuit, the alarm point, impact sounds and the
// effect manager's dust puffs and two debris trails. Each records what it was told. Creating a
// ContactStandIns installs all of them; destroying it removes them.
#include <cstdint>
#include <string>
#include <vector>

#include "core/Vec4.h"
#include "world/ContactListener.h"
#include "world/GameplayPorts.h"
#include "world/ImpactSoundSink.h"
#include "world/WorldEffectPort.h"

struct PhysBody;

class KitContactListenerSet : public PairContactSink {
public:
    struct Call {
        PhysBody* a;
        PhysBody* b;
        Vec4 impact;
        int32_t reserved;
    };
    void OnPairContact(PhysBody* a, PhysBody* b, const Vec4& impact, int32_t reserved) override;
    std::vector<Call> calls;
};

class KitRumbleEffects : public RumbleSink {
public:
    struct Call {
        int32_t kind;
        float strength;
    };
    void Rumble(int32_t kind, float strength) override { calls.push_back({kind, strength}); }
    std::vector<Call> calls;
};

// The world session's player object: a body and a position (w = 1); none when body is null and
// hasPosition is false.
class KitPlayerObject : public PlayerObjectSource {
public:
    PhysBody* PlayerBody() override { return body; }
    bool PlayerPosition(Vec4* out) override;
    PhysBody* body = nullptr;
    bool hasPosition = false;
    Vec4 position{0.0f, 0.0f, 0.0f, 1.0f};
};

class KitImpactResolver : public ExplosionSink {
public:
    struct Call {
        Vec4 position;
        float strength;
        float radius;
        int32_t kind;
        int32_t variant;
    };
    void Explode(const Vec4& position, float strength, float radius, int32_t kind, int32_t variant) override {
        calls.push_back({position, strength, radius, kind, variant});
    }
    std::vector<Call> calls;
};

class KitPursuit : public PursuitContactSink {
public:
    struct Call {
        VehicleEntityBase* vehicle;
        VehicleEntityBase* other;  // null for world contacts
        Vec4 impact;
    };
    void OnVehicleContact(VehicleEntityBase* vehicle, VehicleEntityBase* other, const Vec4& impact) override {
        vehicleContacts.push_back({vehicle, other, impact});
    }
    void OnWorldContact(VehicleEntityBase* vehicle, const Vec4& impact) override {
        worldContacts.push_back({vehicle, nullptr, impact});
    }
    std::vector<Call> vehicleContacts;
    std::vector<Call> worldContacts;
};

class KitAlarmPoints : public AlarmPointSink {
public:
    void SetBehaviourAlarmPoint(const Vec4& point) override { points.push_back(point); }
    std::vector<Vec4> points;
};

class KitImpactSounds : public ImpactSoundSink {
public:
    void OnImpact(const ImpactRecord& record) override { records.push_back(record); }
    std::vector<ImpactRecord> records;
};

// A dust puff that records its starts.
class KitOneShot : public OneShotEmitterEffect {
public:
    struct Launch {
        Vec4 point;
        Vec4 direction;
        float strength;
    };
    void Start(const Vec4& point) override { starts.push_back({point, Vec4(0, 0, 0, 0), 0.0f}); }
    void StartWithDirection(const Vec4& point, const Vec4& direction, float strength) override {
        starts.push_back({point, direction, strength});
    }
    std::vector<Launch> starts;
};

class KitTrail : public DebrisTrail {
public:
    void SetPosition(float x, float y, float z) override { positions.push_back(Vec4(x, y, z, 0.0f)); }
    void SetInUse(bool on) override { inUse = on; }
    std::vector<Vec4> positions;
    bool inUse = false;
    bool taken = false;
};

// The effect manager's dust puff (one, handed out while dustAvailable) and its two debris
// trails; log records "dust", "trail+N" and "trail-N" in order.
class KitWorldEffects : public WorldEffectPort {
public:
    OneShotEmitterEffect* AcquireDustPuff() override;
    void AcquireDebrisTrail(DebrisTrail** out) override;
    void ReleaseDebrisTrail(DebrisTrail** trail) override;
    int TrailsTaken() const { return int(trails[0].taken) + int(trails[1].taken); }

    bool dustAvailable = true;
    KitOneShot dust;
    KitTrail trails[2];
    std::vector<std::string> log;
};

// A body owner: an OwnerLink naming its listener and, for stand-in vehicles, a vehicle token
// (never dereferenced by the world). Records the contacts it is told with the record's side A
// surface as it was during the call.
class KitBodyOwner : public ContactListener {
public:
    struct Seen {
        VehicleContact contact;
        int32_t recordSurfaceA;
        Vec4 recordLeverA;
    };
    explicit KitBodyOwner(bool vehicle = false);
    void OnContact(const VehicleContact& contact) override;
    // The token the link answers as this owner's vehicle, or null.
    VehicleEntityBase* Vehicle() const;
    OwnerLink link;
    std::vector<Seen> seen;
};

// Installs every stand-in (GameplayPorts and the world manager's impact sink) while it lives.
class ContactStandIns {
public:
    ContactStandIns();
    ~ContactStandIns();
    ContactStandIns(const ContactStandIns&) = delete;
    ContactStandIns& operator=(const ContactStandIns&) = delete;

    KitContactListenerSet pairListeners;
    KitRumbleEffects rumble;
    KitPlayerObject player;
    KitImpactResolver explosions;
    KitPursuit pursuit;
    KitAlarmPoints alarm;
    KitImpactSounds sounds;
    KitWorldEffects effects;
};
