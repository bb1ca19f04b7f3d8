#pragma once
// The gameplay services above the world that contacts and thrown charges report to: pursuit,
// the mission's entity-pair contact listeners, controller rumble, the world session's player
// object, the impact resolver's explosions, the pedestrians' alarm point, the effect manager and
// the front end's full-screen flashes.
// The application installs the services it has; a missing one is skipped.
#include <cstdint>

#include "core/Vec4.h"

class RootObject;
struct PhysBody;
struct PhysBodyHead;
class VehicleEntityBase;
class WorldEffectPort;

// The pursuit system's contact reports.
class PursuitContactSink {
public:
    virtual ~PursuitContactSink() = default;
    // Contact between two vehicles, told from the first one's side.
    virtual void OnVehicleContact(VehicleEntityBase* vehicle, VehicleEntityBase* other, const Vec4& impact) = 0;
    // Contact between a vehicle and an object without a listener.
    virtual void OnWorldContact(VehicleEntityBase* vehicle, const Vec4& impact) = 0;
};

// The entity-pair contact listeners (ContactListenerSet): every registered listener whose object
// is one of the two bodies is told the other one.
class PairContactSink {
public:
    virtual ~PairContactSink() = default;
    virtual void OnPairContact(PhysBody* a, PhysBody* b, const Vec4& impact, int32_t reserved) = 0;
};

// The RumbleEffects service.
class RumbleSink {
public:
    virtual ~RumbleSink() = default;
    virtual void Rumble(int32_t kind, float strength) = 0;
};

// The world session's player object.
class PlayerObjectSource {
public:
    virtual ~PlayerObjectSource() = default;
    // The physics body of the player's current object, or null.
    virtual PhysBody* PlayerBody() = 0;
    // The player object's position; false when there is no player object.
    virtual bool PlayerPosition(Vec4* out) = 0;
};

// The impact resolver's blast: alarm point, physics blast, effects of the variant and damage
// within the radius. Kind 10 skips its vehicle pass.
class ExplosionSink {
public:
    virtual ~ExplosionSink() = default;
    virtual void Explode(const Vec4& position, float strength, float radius, int32_t kind, int32_t variant) = 0;
};

// The impact resolver (ServiceFactory ImpactResolver) as the application's explosion port reaches
// it in its slot: the resolver registers this face through LevelFaces for its id.
struct ExplosionFace {
    void (*explode)(RootObject* resolver, const Vec4& position, float strength, float radius, int32_t kind,
                    int32_t variant);
};

// The AI behaviours' global alarm point (w = 1), to which pedestrians react for a while.
class AlarmPointSink {
public:
    virtual ~AlarmPointSink() = default;
    virtual void SetBehaviourAlarmPoint(const Vec4& point) = 0;
};

// The front end's overlay flashes drawn over the world view.
class ScreenFlashSink {
public:
    virtual ~ScreenFlashSink() = default;
    // A full-screen flash of the colour (0-1 each) that fades out over `seconds`.
    virtual void Flash(float red, float green, float blue, float seconds) = 0;
};

struct GameplayPorts {
    PursuitContactSink* pursuit = nullptr;
    PairContactSink* pairListeners = nullptr;
    RumbleSink* rumble = nullptr;
    PlayerObjectSource* player = nullptr;
    ExplosionSink* explosions = nullptr;
    AlarmPointSink* alarm = nullptr;
    WorldEffectPort* effects = nullptr;
    ScreenFlashSink* flash = nullptr;

    // Copies the set; an empty set removes every service.
    static void Install(const GameplayPorts& ports);
    static const GameplayPorts& Installed();
};
