#pragma once
// A breakable load on a mission vehicle: a physics prop that exists while the player is near,
// takes damage from hard contacts, must stay inside its zone and explodes when broken. Stopping
// it while intact is the delivery (FireOn); breaking fires FireOff and explodes "pDelay" later.
#include <cstdint>

#include "core/Matrix.h"
#include "script/MissionSections.h"
#include "script/ScriptNode.h"
#include "session/ContactListenerSet.h"
#include "session/MissionChunkHandler.h"
#include "session/PropertySource.h"

class MissionEntityTemplate;
struct PhysShape;

class FragileCargoNode : public ScriptNode, public PairContactListener {
public:
    enum State : int32_t { kNotLoaded = 0, kIdle = 1, kBodyPresent = 2, kWaiting = 3, kBroken = 4 };
    static constexpr float kMakeDistance = 50.0f;
    static constexpr float kDropDistance = 55.0f;
    static constexpr int32_t kSettleTicks = 240;

    FragileCargoNode() : ScriptNode(1u) {}
    ~FragileCargoNode() override;
    void LoadProperties(PropertyReader& reader) override;
    void Start() override;
    void Stop() override;
    int32_t Update() override;
    void Draw(RenderView* view) override;

    PhysBody* GetWatchedObject() override { return body_; }
    // Speed is the force, the extra word the kind.
    void OnContact(ContactEvent event) override { Contact(event.speed, event.extra); }
    void Contact(float force, int32_t kind);

    int32_t State() const { return state_; }
    float Damage() const { return damage_; }
    PhysBody* Body() const { return body_; }
    int32_t TicksHeld() const { return ticksHeld_; }

private:
    bool DistanceToPlayer(float* out) const;
    void MakeBody();
    void RemoveBody();
    void Break();
    void Explode();
    void CleanUp();
    void HideHud();

    WireCollection wires_;
    MissionEntityTemplate* vehicle_ = nullptr;
    MissionEntityTemplate* zone_ = nullptr;
    PhysBody* body_ = nullptr;
    EmprRecord prop_ = {};
    PhysShape* shape_ = nullptr;
    Mat44 current_ = Mat44::Identity();
    Mat44 previous_ = Mat44::Identity();
    float mass_ = 0.0f;
    float minForce_ = 0.0f;
    float maxForce_ = 0.0f;
    float health_ = 0.0f;
    float damage_ = 0.0f;
    float delay_ = 0.0f;
    bool hudShown_ = false;
    int32_t ticksHeld_ = 0;
    float wait_ = 0.25f;
    float markTime_ = 0.0f;
    // A shot's break arrives inside the contact walk; the explosion waits for the next update.
    bool explodePending_ = false;
    TextRef message_;
    int32_t state_ = kNotLoaded;
};
