#pragma once
// What the pedestrian population and the characters' aiming and drawing tell the layers above
// characters: the traffic manager's pavement lanes, the behaviour manager (AI), the pursuit
// system, the HUD's target arrows and the level sounds. One set is installed (app/ connects the
// live services); with none installed every operation gives its no-manager answer below.
// Lanes are the traffic layer's records, passed through untouched. Main thread only.
#include <cstdint>

#include "characters/CharacterRecords.h"
#include "core/Vec4.h"

class Character;
class LaggedFibRng;
class RenderView;

class PopulationPorts {
public:
    virtual ~PopulationPorts() = default;

    // ---- Traffic (pavement lanes) ----

    // A lane point of the band and lane kind near the viewer: the normal form is weighted by the
    // viewer's motion, the other is random. False: none (no manager).
    virtual bool PickLanePoint(bool normal, int32_t band, int32_t kind, LaggedFibRng* rng, const void** lane,
                               float* t) {
        (void)normal, (void)band, (void)kind, (void)rng, (void)lane, (void)t;
        return false;
    }
    // The point at t along the lane.
    virtual Vec4 LanePositionAt(const void* lane, float t) {
        (void)lane, (void)t;
        return Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    }
    // The nearest lane of the lane lists (a, b, c); null for none.
    virtual const void* FindNearestLane(const Vec4& at, int32_t a, int32_t b, int32_t c) {
        (void)at, (void)a, (void)b, (void)c;
        return nullptr;
    }
    // A dead traffic driver handed back: the manager drops its record and car and releases it.
    // False when there is no manager (the population releases the character itself).
    virtual bool DropDriver(Character* driver) {
        (void)driver;
        return false;
    }

    // ---- Behaviour manager ----

    virtual void UpdateBehaviours() {}
    // False when the personality is refused (no manager refuses every one).
    virtual bool AssociatePersonalityDirect(Character* c, int32_t personality, int32_t flag) {
        (void)c, (void)personality, (void)flag;
        return false;
    }
    virtual bool AssociatePersonalityByIndex(Character* c, int32_t index, int32_t flag) {
        (void)c, (void)index, (void)flag;
        return false;
    }
    virtual void ResetCharacterTimer(Character* c) { (void)c; }
    virtual void SetFollowLane(Character* c, const void* lane) { (void)c, (void)lane; }
    // Also sets the character's maximum speed to 5.0 and acceleration to 1.0.
    virtual void SetReaction(Character* c, int32_t reaction, void* object) { (void)c, (void)reaction, (void)object; }
    virtual void SetTarget(Character* c, void* target) { (void)c, (void)target; }
    virtual void SetTargetPosition(Character* c, const Vec4& position) { (void)c, (void)position; }
    virtual void RemoveCharacter(Character* c) { (void)c; }
    // A shot near the point: every AI record within 32 units is alerted.
    virtual void AlertAround(const Vec4& point) { (void)point; }
    // The player shot a character (as the impact code names it).
    virtual void OnPlayerShot(void* victim) { (void)victim; }

    // ---- Pursuit ----

    virtual void PursuitAdd(Character* c, int32_t side) { (void)c, (void)side; }
    virtual void PursuitRemove(Character* c, int32_t side) { (void)c, (void)side; }

    // ---- HUD ----

    virtual void UpdateTargetArrow(RenderView* view, const TargetRecord& record, const float colour[4],
                                   int32_t flag) {
        (void)view, (void)record, (void)colour, (void)flag;
    }

    // ---- Sounds ----

    // A pedestrian bumped by the player: the voice's third variant set at its position.
    virtual void PlayBump(const Vec4& at, uint32_t voice) { (void)at, (void)voice; }
    // The reload sound keyed by the weapon kind, at the position.
    virtual void PlayReload(const Vec4& at, int32_t kind) { (void)at, (void)kind; }
    // The level's one-shot weapon pick-up sound.
    virtual void PlayPickup() {}
};

// The installed set, or a set of defaults. Not owned.
PopulationPorts& GetPopulationPorts();
// Null restores the defaults.
void SetPopulationPorts(PopulationPorts* ports);
