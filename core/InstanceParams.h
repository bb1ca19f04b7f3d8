#pragma once
// InstanceParams: the record game code fills to draw one model instance (the renderer's scene
// submission reads it). Callers fill the matrix, model handle and flags after Init.
#include <cstddef>
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"

struct InstanceParams {
    Mat44 worldMatrix;        // placement; its translation row is the position
    Vec4 scale;               // (1, 1, 1, 0) after Init
    uint32_t textureVariant;  // 0 after Init
    uint16_t modelHandle;     // container = handle >> 10, model = handle & 0x3FF
    uint16_t reserved;        // fills the model handle's word
    uint32_t areaMask;        // 1 after Init
    uint32_t flags;
    float alpha;

    // Writes scale, texture variant and area mask; the matrix, the model handle's word, the
    // flags and alpha stay as the caller set them.
    void Init() {
        scale = Vec4(1.0f, 1.0f, 1.0f, 0.0f);
        textureVariant = 0;
        areaMask = 1;
    }
};
static_assert(offsetof(InstanceParams, scale) == 64);
static_assert(offsetof(InstanceParams, textureVariant) == 80);
static_assert(offsetof(InstanceParams, modelHandle) == 84);
static_assert(offsetof(InstanceParams, areaMask) == 88);
static_assert(offsetof(InstanceParams, flags) == 92);
static_assert(offsetof(InstanceParams, alpha) == 96);
