#pragma once
// The vehicle player: the seated driving, steering and bike stunt animations. Its base
// animations alternate between layer 0 (a ClipNode) and the next free layer (a
// WeightedClipNode), cross-faded by the base blend at its rate; the steer overlay likewise
// between two overlay layers. The game holds their phase (the steering value) by hand.
#include <cstdint>

class AnimLayerStack;
class AnimNode;
class Skeleton;

class VehicleAnimPlayer {
public:
    static constexpr float kRate = 0.05f;
    static constexpr float kFastRate = 0.025f;

    void Init(AnimLayerStack* stack, const Skeleton* skeleton);
    // Answers 0.
    int32_t Request(uint32_t condition, uint32_t action, uint32_t carry, uint32_t drive);
    void SetValue(float value, float scale) {
        value_ = value;
        scale_ = scale;
    }
    void Update();
    void OnEvent(uint32_t action);
    // Ends the player's animations; a base in layer 0 is left on its last frame.
    void Release();

    uint32_t CurrentAction() const { return current_; }
    float Rate() const { return rate_; }
    int32_t BaseLayer() const { return base_; }
    int32_t PreviousBaseLayer() const { return previousBase_; }
    int32_t OverlayLayer() const { return overlay_; }
    float BaseBlend() const { return baseBlend_; }

private:
    AnimNode* BaseNode(uint32_t condition, uint32_t action, uint32_t carry, uint32_t drive, bool handDriven);
    AnimNode* SteerOverlay(uint32_t condition, uint32_t action, uint32_t carry, uint32_t drive);
    void PlaceBase(AnimNode* node);
    void PlaceOverlay(AnimNode* node);

    uint32_t current_ = 0;
    float value_ = 0.0f;
    float scale_ = 1.0f;
    float rate_ = kRate;
    int32_t base_ = -1, previousBase_ = -1, overlay_ = -1, previousOverlay_ = -1;
    float baseBlend_ = 0.0f, overlayBlend_ = 0.0f;
    float baseTarget_ = 0.0f, overlayTarget_ = 0.0f;
    AnimLayerStack* stack_ = nullptr;
    const Skeleton* skeleton_ = nullptr;
};
