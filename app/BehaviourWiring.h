#pragma once
// The behaviour manager (slot CBehaviourManager) as the layers below reach it, and what it asks
// of the layers above: the world's alarm point (GameplayPorts::alarm), the session's walking
// orders (BehaviourWalkPort), the mission characters' object reports (TransportRequests), the behaviours' voices on the level's CharacterVoiceManager
// (slot LevelSoundManager143) and their heat, near misses and fleeing witnesses on the pursuit
// system (slot 60). Each call reads the live service; without one nothing happens.
#include <cstdint>

#include "ai/LiveBehaviourWorld.h"
#include "audio/CharacterSoundSources.h"
#include "session/BehaviourWalkPort.h"
#include "session/ObjectReports.h"
#include "world/GameplayPorts.h"

class Character;

class BehaviourWiring : public AlarmPointSink,
                        public BehaviourWalkPort,
                        public BehaviourPorts,
                        public TransportRequests {
public:
    static constexpr float kWalkSpeed = 2.0f;

    // AlarmPointSink.
    void SetBehaviourAlarmPoint(const Vec4& point) override;
    // BehaviourWalkPort: the session's characters are the population's.
    void SetPath(ControlledCharacter* character, const Vec4* points, int32_t count, float speed, uint8_t flag) override;
    float GetPathValue(ControlledCharacter* character) override;
    void ClearWaypoints(ControlledCharacter* character, int32_t count) override;
    void SetTarget(ControlledCharacter* character, AiPositionedObject* object) override;
    void SetTargetPosition(ControlledCharacter* character, const Vec4& position) override;
    // BehaviourPorts: the voices.
    void PlayVariantSet4For(Character* c, uint32_t modelKey) override;
    void PlayVariantSet2For(Character* c, uint32_t modelKey) override;
    // BehaviourPorts: pursuit, by the record whose entity is the character.
    float GetHeat(Character* c, int32_t side) override;
    void OnNearMiss(const Vec4& at) override;
    void OnWitnessFled(Character* armed) override;
    // BehaviourPorts: the session and the mission entities' listeners. A character reacts to the
    // nearest AI-held vehicle (EntityListSet): a dodge, else the vehicle goes to its sink; the
    // player's vehicle is reported unless its class is 6, 7 or 8; the session flag.
    void ReactToNearbyVehicle(Character* c, void* sink) override;
    void ReportPlayerVehicle(void* sink) override;
    // The sink is a mission character's control context: the reported vehicle, with the entry
    // the AI vehicle lists keep for it, goes to the context's report operation (object_reports).
    void ReportObject(void* sink, void* object) override;
    // TransportRequests: through the characters' control machine's entry face.
    void RequestEnter(ControlStateMachine* context, VehicleEntityBase* vehicle, int32_t seat) override;
    bool SessionFlag() override;

    void Install();
    void Uninstall();

private:
    // What the voice manager follows: one per character, kept for the run.
    struct VoiceSubject : SoundCharacter {
        Character* character = nullptr;
        Vec4 GetPosition() override;
        Vec4 GetVelocity() override;
    };
    static constexpr int32_t kSubjects = 64;
    SoundCharacter* SubjectOf(Character* c);
    VoiceSubject subjects_[kSubjects];
};
