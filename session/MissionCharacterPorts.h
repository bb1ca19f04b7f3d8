#pragma once
// What mission characters and their routes ask of services above the session: the pursuit
// system's levels (slot PursuitSystem), traffic's path followers (slot TrafficManager) and the
// behaviour manager's personalities (slot CBehaviourManager). Each owner registers its face
// through LevelFaces; a missing service or face is skipped: no follower, no registration,
// level 0.
#include <cstdint>

#include "core/Factory.h"
#include "core/Vec4.h"

class AiEntity;
class ControlStateMachine;
class MissionCharacterFace;
class PositionedObject;

// PursuitSystem: a character's offence levels, keyed by the character.
struct PursuitLevelFace {
    // The entry index, -1 when the character is not registered.
    int32_t (*findEntry)(RootObject* pursuit, MissionCharacterFace* character);
    float (*getLevel)(RootObject* pursuit, MissionCharacterFace* character, int32_t which);
    // Unclamped.
    void (*setLevel)(RootObject* pursuit, MissionCharacterFace* character, float value, int32_t which);
    // False when not registered.
    bool (*getSideFlag)(RootObject* pursuit, MissionCharacterFace* character, int32_t which);
    // Registers the entity (the context's character, and the vehicle it drives) with level 0 = level.
    void (*registerVehicle)(RootObject* pursuit, ControlStateMachine* context, AiEntity* entity, float level,
                            int32_t a, int32_t b, int32_t c, int32_t d);
    void (*unregisterVehicle)(RootObject* pursuit, MissionCharacterFace* character);
};

// A traffic path follower: carries a route on while its group is out of play.
class TrafficPathFollower {
public:
    virtual ~TrafficPathFollower() = default;
    // 1.0 at the end.
    virtual float GetProgress() = 0;
    virtual bool IsFinished() = 0;
    // Where the follower stands: the group's focus while out of play.
    virtual PositionedObject* GetPositioned() = 0;
};

// TrafficManager: path followers.
struct TrafficFollowerFace {
    // Null while traffic is not active. The points stay the caller's.
    TrafficPathFollower* (*makePathFollower)(RootObject* traffic, const Vec4* points, int32_t count, float progress,
                                             float speed, uint8_t finishedTest, uint8_t flag17);
    void (*releasePathFollower)(RootObject* traffic, TrafficPathFollower* follower);
};

// CBehaviourManager: a character's personality by index (context may be null).
struct PersonalityFace {
    void (*associateByIndex)(RootObject* manager, MissionCharacterFace* character, int32_t index,
                             ControlStateMachine* context);
};

namespace mission_ports {
// The calls above through the live service's face; neutral answers without one.
int32_t PursuitFindEntry(MissionCharacterFace* character);
float PursuitGetLevel(MissionCharacterFace* character, int32_t which);
void PursuitSetLevel(MissionCharacterFace* character, float value, int32_t which);
bool PursuitGetSideFlag(MissionCharacterFace* character, int32_t which);
void PursuitRegister(ControlStateMachine* context, AiEntity* entity, float level);
void PursuitUnregister(MissionCharacterFace* character);
TrafficPathFollower* MakePathFollower(const Vec4* points, int32_t count, float progress, float speed,
                                      uint8_t finishedTest, uint8_t flag17);
void ReleasePathFollower(TrafficPathFollower* follower);
void AssociatePersonality(MissionCharacterFace* character, int32_t index, ControlStateMachine* context);
}  // namespace mission_ports
