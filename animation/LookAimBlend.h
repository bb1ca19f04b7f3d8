#pragma once
// The head look (ObjectFactory LookAimBlend, pool 6): two additive nodes, a vertical one on the
// "up"/"down" corners and a horizontal one on "left"/"right", hooked on the vertical node. The
// look-at player turns bone 21 with it (base name "male_look").
#include "animation/AimBlend.h"

class LookAimBlend : public AimBlend {
public:
    void Setup(const char* baseName, bool reverse) override;
    uint32_t LastLayer() const override { return horizontalLayer_ != kNoLayer ? horizontalLayer_ : verticalLayer_; }
    void SetVertical(int index, float amount) override;
    void SetHorizontal(int index, float amount) override;

    AnimNode* VerticalNode() const { return vertical_; }
    AnimNode* HorizontalNode() const { return horizontal_; }

protected:
    AnimNode* HookedNode() const override { return vertical_; }
    int TakeLayers(uint32_t* layers) override;

private:
    AnimNode* vertical_ = nullptr;
    AnimNode* horizontal_ = nullptr;
    uint32_t verticalLayer_ = kNoLayer;
    uint32_t horizontalLayer_ = kNoLayer;
    AnimInstance* corner_[kAimCornerCount] = {};  // up, down, left, right
};
