#pragma once
// Controller vibration for game events: a physical impact picks one of three envelopes by its
// strength, and fixed envelopes serve weapon fire, character hits and HUD events. A request
// reaches the controller only while the player's vibration option is on and the game is in live
// play (the play-mode switch at 0), never in replay playback.
// ServiceFactory RumbleEffects (slot 159): created by the mission root state on entry, Init takes
// the input manager (slot 34), destroyed when that state is left. Called by the physics contact
// callback (through the app's rumble port), characters, the impact resolver and the HUD.
#include <cstdint>

#include "core/RootObject.h"

class InputManager;

// What the rumble requests go to: the input manager's vibration patterns.
class RumbleOutput {
public:
    virtual ~RumbleOutput() = default;
    // Plays a zero-ended envelope (null: a request without one) with the rumble flags.
    virtual void PlayRumble(int32_t player, uint32_t flags, const float* envelope) = 0;
    // The input manager's rumble control.
    virtual void SetRumbleStrength(int32_t player, float value) = 0;
};

// The front end's options: GetVibration (player). Registered through LevelFaces for the
// GameOptions id; without the service or the face the pad's default 1.0 holds.
struct VibrationOptionFace {
    float (*getVibration)(RootObject* options, int32_t player);
};

class RumbleEffects : public RootObject {
public:
    static constexpr float kHeavyAbove = 15000.0f;
    static constexpr float kMediumAbove = 7000.0f;
    static constexpr float kLightAbove = 2000.0f;
    // Vibration at or below this counts as off.
    static constexpr float kVibrationOff = 0.0003f;
    static constexpr float kDefaultVibration = 1.0f;
    static constexpr uint32_t kPulseFlags = 1;
    static constexpr uint32_t kBuzzFlags = 2;

    // The envelopes, zero-ended, values in 0..1.
    static const float kHeavyImpact[];
    static const float kMediumImpact[];
    static const float kLightImpact[];
    static const float kShortPulse[];
    static const float kLongBuzz[];
    static const float kFadingPulse[];

    RumbleEffects() = default;
    ~RumbleEffects() override = default;

    // Takes the input manager of slot 34 (none: requests are dropped).
    virtual void Init();
    virtual void Release();
    virtual void Forward(int32_t a, float b);
    virtual void ImpactRumble(int32_t player, float strength);
    virtual void PulseRumble(int32_t player);
    virtual void BuzzRumble(int32_t player);
    // The one-argument operation that asks for nothing.
    virtual void Idle(int32_t player) { (void)player; }
    virtual void FadeRumble(int32_t player);

    // Init with another output (the test kit's log).
    void InitWith(RumbleOutput* output) { output_ = output; }
    bool HasOutput() const { return output_ != nullptr; }
    // The envelope an impact of the strength plays; null at 2000 and below.
    static const float* ImpactEnvelope(float strength);

private:
    class InputOutput : public RumbleOutput {
    public:
        void PlayRumble(int32_t player, uint32_t flags, const float* envelope) override;
        void SetRumbleStrength(int32_t player, float value) override;
        InputManager* Live() const;
        InputManager* input = nullptr;
    };

    void Play(int32_t player, uint32_t flags, const float* envelope);
    static bool LivePlay();
    static float Vibration(int32_t player);

    RumbleOutput* output_ = nullptr;
    InputOutput inputOutput_;
};
