/*
 * Turns game events into rumble envelopes and passes them to an output. The event methods pick an
 * envelope and flags and meet in Play, which drops the request unless an output is set, the
 * player's vibration is on and the game is in live play. Init points the output at the inner
 * adapter, which checks on each call that its input manager is still the registered one.
 */
#include "session/RumbleEffects.h"

#include "core/Factory.h"
#include "core/ImplementationSwitch.h"
#include "input/InputManager.h"
#include "world/LevelServiceFaces.h"

VELKOR_REGISTER_SERVICE(RumbleEffects, CreateOnHeap<RumbleEffects>);

namespace {
// Maps a byte level to 0..1, so 255 becomes 1.0 and 80 about 0.314.
constexpr float U(int value) { return static_cast<float>(value) / 255.0f; }
}  // namespace

// No length travels with an envelope, so the closing 0.0f marks its end and no earlier step may be
// zero.
const float RumbleEffects::kHeavyImpact[] = {U(255), U(255), U(200), U(80), U(80), U(80), U(80),
                                             U(80),  U(70),  U(70),  U(70), U(70), U(70), U(10),
                                             U(10),  U(10),  U(10),  U(10), U(10), 0.0f};
const float RumbleEffects::kMediumImpact[] = {U(200), U(200), U(100), U(70), U(70), U(70),
                                              U(70),  U(70),  U(10),  U(10), U(10), 0.0f};
const float RumbleEffects::kLightImpact[] = {U(160), U(160), U(70), U(70), U(10), U(10), U(10), U(10), 0.0f};
const float RumbleEffects::kShortPulse[] = {U(255), U(96), 0.0f};
const float RumbleEffects::kLongBuzz[] = {U(255), U(255), U(255), U(255), U(255), U(255), U(255),
                                          U(255), U(255), U(255), U(255), U(255), U(255), 0.0f};
const float RumbleEffects::kFadingPulse[] = {U(255), U(180), U(96), 0.0f};

void RumbleEffects::Init() {
    inputOutput_.input = ServiceTable::Get<InputManager>(ServiceId::InputManager);
    // A null output makes Play and Forward return early.
    output_ = inputOutput_.input != nullptr ? &inputOutput_ : nullptr;
}

void RumbleEffects::Release() {
    inputOutput_.input = nullptr;
    output_ = nullptr;
}

// Skips the vibration and live-play checks that Play makes.
void RumbleEffects::Forward(int32_t a, float b) {
    if (output_ != nullptr) output_->SetRumbleStrength(a, b);
}

const float* RumbleEffects::ImpactEnvelope(float strength) {
    // The limits are exclusive: 15000 exactly gives the medium envelope, 7000 the light one and
    // 2000 none.
    if (strength > kHeavyAbove) return kHeavyImpact;
    if (strength > kMediumAbove) return kMediumImpact;
    if (strength > kLightAbove) return kLightImpact;
    return nullptr;
}

// A weak impact still reaches Play, with a null envelope.
void RumbleEffects::ImpactRumble(int32_t player, float strength) { Play(player, 0, ImpactEnvelope(strength)); }
void RumbleEffects::PulseRumble(int32_t player) { Play(player, kPulseFlags, kShortPulse); }
void RumbleEffects::BuzzRumble(int32_t player) { Play(player, kBuzzFlags, kLongBuzz); }
void RumbleEffects::FadeRumble(int32_t player) { Play(player, 0, kFadingPulse); }

bool RumbleEffects::LivePlay() { return ImplementationSwitch::Current(GetGlobalSwitchId()) == 0; }

float RumbleEffects::Vibration(int32_t player) {
    RootObject* options = ServiceTable::Get(ServiceId::GameOptions);
    const VibrationOptionFace* face = LevelFaces<VibrationOptionFace>::Get(ServiceId::GameOptions);
    if (options == nullptr || face == nullptr || face->getVibration == nullptr) return kDefaultVibration;
    return face->getVibration(options, player);
}

void RumbleEffects::Play(int32_t player, uint32_t flags, const float* envelope) {
    if (output_ == nullptr) return;
    // Written as a negated comparison so that a NaN setting also counts as off.
    if (!(Vibration(player) > kVibrationOff) || !LivePlay()) return;
    output_->PlayRumble(player, flags, envelope);
}

// The input manager taken at Init, while it is still the one in its slot.
InputManager* RumbleEffects::InputOutput::Live() const {
    // Only the addresses are compared, so a manager that has left its slot is never dereferenced.
    return input != nullptr && ServiceTable::Get(ServiceId::InputManager) == input ? input : nullptr;
}

void RumbleEffects::InputOutput::PlayRumble(int32_t player, uint32_t flags, const float* envelope) {
    if (InputManager* manager = Live()) manager->PlayRumble(player, flags, envelope);
}

void RumbleEffects::InputOutput::SetRumbleStrength(int32_t player, float value) {
    if (InputManager* manager = Live()) manager->SetRumbleStrength(player, value);
}
