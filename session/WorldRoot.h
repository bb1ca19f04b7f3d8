#pragma once
// The level's simulation subsystems under one owner (ServiceFactory 128): the world root creates
// them in a fixed order when the session starts, advances them once per game tick in the order
// of the game's causality (input, vehicles, physics, read-back, people and traffic), queues
// their drawing for each rendered view, and destroys them in a fixed order at the end of the
// level. The world session creates it, calls Init, Update and destroys it; the scene drawing
// calls Draw once per rendered view.
//
// Services above the session (characters, AI, traffic, audio) are created by their ids and run
// through the faces their owners (or the application) register with LevelFaces for those ids;
// an unregistered id leaves its slot empty and a service without a face is created and
// destroyed and nothing more. Main thread only.
#include <cstdint>

#include "core/Factory.h"
#include "core/Matrix.h"
#include "core/Vec4.h"

class CollisionRegistry;
class EntityListSet;
class RenderView;

// A level service above the session as the world root runs it; any member may be null.
struct RootServiceFace {
    void (*init)(RootObject* service);
    // Its per-tick step (PursuitSystem: UpdateOffences).
    void (*update)(RootObject* service);
    void (*draw)(RootObject* service, RenderView* view);
};

// What the traffic manager is made with.
struct TrafficSetup {
    static constexpr int kCategories = 9;
    uint32_t seed;
    int32_t counts[kCategories];
    float band0Inner, band0Outer;
    float band1Inner, band1Outer;
};

// The traffic manager's creation function (ServiceFactory TrafficManager): the world root stores
// the answer in the manager's slot. Its update and draw come through its RootServiceFace.
struct TrafficCreateFace {
    RootObject* (*create)(const TrafficSetup& setup);
};

// The level's audio root (ServiceFactory AudioRoot) as the session reaches it: the world root's
// per-tick update and the scene drawing's listener.
struct AudioRootFace {
    void (*update)(RootObject* audio);
    void (*setListener)(RootObject* audio, const Mat44& matrix, const Vec4& velocity);
};

// The character voice manager (ServiceFactory LevelSoundManager143): the mission preparation.
struct VoiceBanksFace {
    void (*acquireLevelBanks)(RootObject* voices);
};


class WorldRoot : public RootObject, public ThreeMethodInterface {
public:
    static constexpr uint32_t kDamageSeed = 327;
    static constexpr int32_t kPedestrians = 64;
    static constexpr float kBand1Inner = 60.0f, kBand1Outer = 68.0f;
    static constexpr int kTrafficWords = 5;

    static WorldRoot* Instance();
    // Set at the end of Init, cleared as the first step of the shut-down.
    static bool IsRunning() { return s_running; }

    // Shut-down: not running, animated objects stopped; the traffic manager, then pursuit, AI
    // drivers, behaviours, pedestrians, weapons, vehicle manager, control updates, terrain
    // height, debris, input recorder, water areas and impact resolver; then the collision
    // registry and the entity list set.
    ~WorldRoot() override;
    // Creates and starts the level's simulation services (see the class comment's order).
    virtual void Init();
    // Once per game tick.
    virtual void Update();
    // Queues the level's instances into the view; camera is the frame's camera matrix.
    virtual void Draw(const Mat44& camera, RenderView* view);

    // The traffic manager's set-up for a five-word traffic record {unused, count 1, count 2,
    // band-0 inner, band-0 outer (float bits)}: counts (w1, w2, a, b, 5, a, a, a, 5) with a = 4
    // and b = 2 while w2 is not 0, else 0; bands (w3, w4) and (60, 68).
    static TrafficSetup MakeTrafficSetup(uint32_t seed, const uint32_t record[kTrafficWords]);
    // The level set-up's traffic record (zeros without a level set-up).
    static void ReadTrafficRecord(uint32_t out[kTrafficWords]);

    RootObject* TrafficManager() const { return trafficManager_; }
    EntityListSet* Lists() const { return entityListSet_; }
    CollisionRegistry* Colliders() const { return collisionRegistry_; }

private:
    RootObject* trafficManager_ = nullptr;
    EntityListSet* entityListSet_ = nullptr;
    CollisionRegistry* collisionRegistry_ = nullptr;
    static inline bool s_running = false;
};
