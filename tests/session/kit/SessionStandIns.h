#pragma once
// Stand-ins for what the session declares of the services above it (input rumble, the front
// end's options, the player object, the particle effects of the effect manager), all writing to
// one log in call order. SessionStandIns lends the front end's options and the effect manager
// through BorrowedServices and registers their faces; its destructor puts everything back.
#include <cstdint>
#include <string>
#include <vector>

#include "core/Vec4.h"
#include "core/kit/BorrowedServices.h"
#include "session/MissionEffects.h"
#include "session/RumbleEffects.h"
#include "session/TrackedObjectRegistry.h"

// The one log: one line per call, "<who>.<what> <arguments>".
struct SessionLog {
    std::vector<std::string> lines;
    void Add(const std::string& line) { lines.push_back(line); }
    int Count(const std::string& prefix) const;
    void Clear() { lines.clear(); }
};

class KitRumbleOutput : public RumbleOutput {
public:
    struct Call {
        int32_t player;
        uint32_t flags;
        const float* envelope;
    };
    explicit KitRumbleOutput(SessionLog* log) : log_(log) {}
    void PlayRumble(int32_t player, uint32_t flags, const float* envelope) override;
    void SetRumbleStrength(int32_t player, float value) override;
    std::vector<Call> calls;

private:
    SessionLog* log_;
};

// The front end's options service (slot GameOptions) with its vibration value.
class KitGameOptions : public RootObject {
public:
    float vibration = 1.0f;
};

// A tracked object that reports the vehicle it sits in and keeps its listeners.
class KitTrackedPlayer : public TrackedPlayer {
public:
    explicit KitTrackedPlayer(SessionLog* log) : log_(log) {}
    PositionedObject* CurrentVehicle() override { return vehicle; }
    void AddTrackListener(TrackedObjectRegistry* registry) override;
    void RemoveTrackListener(TrackedObjectRegistry* registry) override;
    // Moves into (or out of, null) a vehicle and tells the listener as the player does.
    void Enter(PositionedObject* seat);
    void Leave();
    PositionedObject* vehicle = nullptr;
    TrackedObjectRegistry* listener = nullptr;

private:
    SessionLog* log_;
};

class KitUntrackListener : public TrackedObjectListener {
public:
    KitUntrackListener(SessionLog* log, const char* name) : log_(log), name_(name) {}
    void OnUntracked(uint32_t id) override;

private:
    SessionLog* log_;
    std::string name_;
};

// One particle effect: its emitters' emitting flags and scripted live particle counts.
class KitParticleEffect : public MissionParticleEffect {
public:
    KitParticleEffect(SessionLog* log, int32_t family, int32_t serial, int32_t emitters)
        : log_(log), family(family), serial(serial), emitterCount(emitters) {}
    ~KitParticleEffect() override;
    void SetEmitting(int32_t emitter, bool on) override;
    int32_t LiveParticles(int32_t emitter) override { return live[emitter & 1]; }
    int32_t EmitterCount() override { return emitterCount; }
    void SetEnds(const Vec4& a, const Vec4& b) override;
    void MoveTo(const Vec4& position) override;
    void SetEmitterPosition(const Vec4& position) override;
    void SetEmission(int32_t emitter, const Vec4& vector) override;
    void Update() override;
    void Advance(float amount) override;
    void Draw(RenderView* view, float fraction) override;
    std::string Name() const;

    SessionLog* log_;
    int32_t family;
    int32_t serial;
    int32_t emitterCount;
    bool emitting[2] = {false, false};
    int32_t live[2] = {0, 0};
    Vec4 ends[2];
    Vec4 position;
    Vec4 emission[2];
    int32_t draws = 0;
};

// The effect manager (slot EffectManager) with the particle face: makes KitParticleEffects and
// keeps them for the test; a resource handle of its own makes the family count go into Setup.
class KitSessionEffects : public RootObject {
public:
    explicit KitSessionEffects(SessionLog* log) : log(log) {}
    SessionLog* log;
    std::vector<KitParticleEffect*> made;  // in creation order; freed through the face
    int32_t serial = 0;
};

// A source whose position the test sets.
class KitEffectSource : public MissionEffectSource {
public:
    Vec4 GetPosition() override { return position; }
    Vec4 position;
};

class SessionStandIns {
public:
    SessionStandIns();
    ~SessionStandIns();
    SessionStandIns(const SessionStandIns&) = delete;
    SessionStandIns& operator=(const SessionStandIns&) = delete;

    // Removes the options service (GetVibration answers the default).
    void DropOptions();
    // Removes the effect manager's particle face (no effects can be made).
    void DropParticles();

    SessionLog log;
    KitRumbleOutput rumble{&log};
    KitGameOptions* options = nullptr;
    KitSessionEffects* effects = nullptr;

private:
    BorrowedServices borrowed_;
};
