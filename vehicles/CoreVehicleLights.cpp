// Lights: the automatic rules by light type, zone breaks, the siren toggle and blink, and
// the switches other code throws through SetControl.
#include <cstring>
#include <initializer_list>

#include "dynamics/VehicleBody.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleServices.h"

namespace {

// Decides for each light whether it is on, how bright it is and whether it breaks. SetUpLights
// first fills lightSetup with the type and position of each light in the model's list, and
// UpdateLights then runs one rule per type over the same slots. SetControl writes into those slots
// from outside and can hold a light against its rule. The siren state lives in toggleState,
// guarded by a lockout that UpdateLights runs down.
constexpr float kHighRate = 349.0659f;
constexpr float kBlinkStep = 0.025f;
constexpr float kLockoutStep = 1.0f / 30.0f;
constexpr int32_t kLooseThresholdModel = 93;

bool CoreVehicleLightsIn(int32_t v, std::initializer_list<int32_t> values) {
    for (int32_t x : values)
        if (x == v) return true;
    return false;
}

bool HasTypeFlag(int32_t t) {
    return (t >= 9 && t <= 13) || t == 16 || (t >= 46 && t <= 51) || t == 70 || t == 71 || (t >= 78 && t <= 83);
}

}  // namespace

// Sets every light whose type equals the channel. A non-zero value holds the light on, value 0
// with forced set holds it off, and 0 with 0 hands it back to the automatic rule in UpdateLights.
void CoreVehicle::SetControl(int32_t channel, int32_t value, int32_t forced) {
    const VehicleNodeList& list = model.lists[VehicleModelBinding::kLightList];
    for (int32_t i = 0; i < list.pairCount && i < kMaxParts; ++i) {
        if (lightSetup[i].type != channel) continue;
        lights[i].on = value ? 1 : 0;
        lights[i].forced = value || forced ? 1 : 0;
    }
}

void CoreVehicle::SetToggle(uint8_t value) {
    if (value == toggleState) return;
    toggleState = value;
    // UpdateLights takes 1/30 off per call, so ToggleChannelGroup is refused for about 30 calls
    // after a change.
    toggleLockout = 1.0f;
}

void CoreVehicle::ToggleChannelGroup() {
    if (toggleLockout > 0.0f) return;
    toggleState = toggleState ? 0 : 1;
    for (int32_t channel = 80; channel <= 83; ++channel) SetControl(channel, toggleState, 0);
    toggleLockout = 1.0f;
}

// Two opposed triangle waves over a phase that runs from 0 to 2: at phase 0.25 channels 80 and 81
// give 0.25 while 82 and 83 give 0.75, and at 1.25 the values swap. Other channels stay at 1.
float CoreVehicle::BlinkCurve(int32_t channel, float phase) {
    if (channel == 80 || channel == 81) return phase > 1.0f ? 2.0f - phase : phase;
    if (channel == 82 || channel == 83) return phase > 1.0f ? phase - 1.0f : 1.0f - phase;
    return 1.0f;
}

void CoreVehicle::SetUpLights() {
    hasRearLights = 0;
    lightTypeNodes[0] = lightTypeNodes[1] = lightTypeNodes[2] = lightTypeNodes[3] = -1;
    const VehicleNodeList& list = model.lists[VehicleModelBinding::kLightList];
    // Runs over all kMaxParts slots, not just the listed ones, so nothing from an earlier setup
    // survives in the unused tail.
    for (int32_t i = 0; i < kMaxParts; ++i) {
        lights[i] = VehicleLight();
        lightSetup[i] = VehicleLightSetup();
        if (i >= list.pairCount || !list.pairs) continue;
        const VehicleNodeRecord* node = model.Node(list.Node(i));
        if (!node) continue;
        const int32_t type = node->type;
        lightSetup[i].type = type;
        // The light's position: its node's vector, when the vector table holds it.
        const VehicleBodyTable vectors = body ? body->VectorTable() : VehicleBodyTable{nullptr, 0};
        const int32_t v = node->vectorIndex;
        // The whole 16-byte row must lie inside the table: index 3 needs a size of at least 64.
        // Only x, y and z are copied, and w is set to 1.
        if (vectors.data && v >= 0 && (static_cast<uint32_t>(v) + 1u) * 16u <= vectors.size) {
            VehicleSetupEntry& entry = lightSetup[i].entry;
            std::memcpy(entry.position, vectors.data + 16u * static_cast<uint32_t>(v), 12);
            entry.position[3] = 1.0f;
            entry.flag = 1;
        }
        lights[i].typeFlag = HasTypeFlag(type) ? 1 : 0;
        if (type == 78 || type == 79) hasRearLights = 1;
        // First headlight of each side: node, then slot.
        if (type == 50 && lightTypeNodes[0] < 0) lightTypeNodes[0] = list.Node(i), lightTypeNodes[1] = i;
        if (type == 51 && lightTypeNodes[2] < 0) lightTypeNodes[2] = list.Node(i), lightTypeNodes[3] = i;
    }
    trailHistory.stepLength = 0.875f * (body ? body->BoundingRadius() : model.radius);
}

void CoreVehicle::UpdateLights() {
    toggleLockout -= kLockoutStep;
    if (toggleLockout < 0.0f) toggleLockout = 0.0f;
    blinkPhase += kBlinkStep;
    if (blinkPhase >= 2.0f) blinkPhase = 0.0f;
    // The lockout and blink phase above advance even when the light rules are skipped.
    if (lightPass < 1.0f) return;

    const VehiclePart* roof = parts && roofPart >= 0 && roofPart < model.partCount ? &parts[roofPart] : nullptr;
    const float r = roof ? (roof->deformA + roof->deformB) * 0.5f : 0.0f;
    const bool rail = body && (model.modelCode == 49 || model.modelCode == 86);
    const bool driver = rail || (controller && !lightsSuppressed);
    const bool litWhenDriven = driver && timeOfDay != 1;
    const bool braking = driver && driveSignals && driveSignals->IsBraking();
    const bool reversing = driver && driveSignals && driveSignals->IsReversing();
    const bool rateA = dynamics && dynamics->GetRearSpin() >= kHighRate;
    const bool rateB = dynamics && dynamics->GetFrontSpin() >= kHighRate;
    // Break thresholds, l for the front and m for the rear: a handling value of 0.5 gives 0.2 *
    // 0.5 = 0.1, and values of 0.95 or more stop at 0.01.
    float l = 1.0f - model.Handling(38);
    float m = 1.0f - model.Handling(39);
    l = 0.2f * (l > 0.05f ? l : 0.05f);
    m = 0.2f * (m > 0.05f ? m : 0.05f);
    if (model.modelCode == kLooseThresholdModel) l = m = 0.01f;
    const float fMinus = zoneDamage[0], fPlus = zoneDamage[1], rMinus = zoneDamage[2], rPlus = zoneDamage[3];
    // Each corner counts its own side at 0.8 and the other at 0.2. With l = 0.1, fPlus = 0.12 and
    // fMinus = 0.04, plus gives 0.104 and breaks while minus gives 0.056 and holds.
    const bool frontPlus = 0.8f * fPlus + 0.2f * fMinus >= l;
    const bool frontMinus = 0.2f * fPlus + 0.8f * fMinus >= l;
    const bool rearPlus = 0.8f * rPlus + 0.2f * rMinus >= m;
    const bool rearMinus = 0.2f * rPlus + 0.8f * rMinus >= m;

    const VehicleNodeList& list = model.lists[VehicleModelBinding::kLightList];
    for (int32_t i = 0; i < list.pairCount && i < kMaxParts; ++i) {
        VehicleLight& light = lights[i];
        const int32_t type = lightSetup[i].type;
        auto rule = [&](bool on) {
            if (!light.forced) light.on = on ? 1 : 0;
        };
        // Only ever breaks, never mends. It fires on each update while the damage stays over the
        // threshold, and BreakLight starts a burst only for a light not yet broken.
        auto breaks = [&](bool broken) {
            if (broken) BreakLight(i, 1, type);
        };
        if (CoreVehicleLightsIn(type, {17, 18, 19})) {
            rule(rateB);
        } else if (type == 20 || type == 21) {
            rule(rateA);
        } else if (type == 46 || type == 47) {
            light.intensity = 1.0f;
            rule(reversing);
            breaks(type == 46 ? rearPlus : rearMinus);
            // Comes after the reversing rule, so a light lit for reversing keeps full intensity.
            if (!hasRearLights && !IsLitIntact(i)) {
                // Without tail lights the reverse lights stand in for them, dimmer.
                light.intensity = 0.75f;
                rule(litWhenDriven);
            }
        } else if (type == 48 || type == 49) {
            rule(braking);
            breaks(type == 48 ? rearPlus : rearMinus);
        } else if (type == 50 || type == 51) {
            rule(litWhenDriven);
            light.intensity = timeOfDay == 3 ? 1.0f : 0.5f;
            breaks(type == 50 ? frontPlus : frontMinus);
        } else if (CoreVehicleLightsIn(type, {78, 79, 100})) {
            rule(litWhenDriven);
            if (type != 100) breaks(type == 78 ? rearPlus : rearMinus);
        } else if (type == 12 || type == 13) {
            breaks(type == 12 ? rearPlus : rearMinus);
        } else if (type == 70 || type == 71) {
            breaks(type == 70 ? frontPlus : frontMinus);
        } else if (type >= 80 && type <= 83) {
            // Keeps toggleState in step with a light switched through SetControl; an unchanged
            // value does not restart the lockout.
            SetToggle(light.on);
            breaks(r >= 0.4f);
        }
    }
}
