/*
 * Writes groups of emitter parameters straight into the emitter's fields, without checking or
 * clamping them and without starting anything. The calls can come in any order, except that the
 * sameSize and sameColour flags keep what was written last. Angles are in radians.
 */
#pragma once
// Small setters that write an emitter's preset, one group of parameters each; what a preset
// does not list keeps its construction value.
#include "core/Vec4.h"
#include "effects/ParticleEmitter.h"

namespace effects::preset {

inline constexpr float kPi = 3.1415927f;
inline constexpr float kTwoPi = 6.2831855f;
inline constexpr float kHalfPi = 1.5707964f;

inline void Source(ParticleEmitter& e, int32_t shape, float sx, float sy, float sz) {
    e.shape = shape;
    e.spread = {sx, sy, sz};
}
// Also sets x and z to zero, so a sideways pull has to be written after this call.
inline void Gravity(ParticleEmitter& e, float y) { e.gravity = {0.0f, y, 0.0f}; }
inline void Aim(ParticleEmitter& e, float yaw, float yawSpread, float pitch, float pitchSpread) {
    e.yaw = yaw;
    e.yawSpread = yawSpread;
    e.pitch = pitch;
    e.pitchSpread = pitchSpread;
}
inline void Speeds(ParticleEmitter& e, float start, float startSpread, float end, float endSpread) {
    e.startSpeed = start;
    e.startSpeedSpread = startSpread;
    e.endSpeed = end;
    e.endSpeedSpread = endSpread;
}
// Square sizes: width = height, the spread on both, and the common spread.
inline void StartSize(ParticleEmitter& e, float size, float spread, float common) {
    e.startWidth = e.startHeight = size;
    e.startWidthSpread = e.startHeightSpread = spread;
    e.startSizeSpread = common;
}
// Clears sameSize too, which undoes an earlier SameSize. Called the other way round, SameSize wins
// and the end values stay stored behind the flag.
inline void EndSize(ParticleEmitter& e, float size, float spread, float common) {
    e.endWidth = e.endHeight = size;
    e.endWidthSpread = e.endHeightSpread = spread;
    e.endSizeSpread = common;
    e.sameSize = 0;
}
inline void SameSize(ParticleEmitter& e, float size, float spread, float common) {
    StartSize(e, size, spread, common);
    e.sameSize = 1;
}
// Leaving out the last two arguments writes zeros; it does not keep earlier spreads. sameColour is
// not touched, so an effect with a single colour sets that flag itself, as the explosion's grit
// does.
inline void StartColour(ParticleEmitter& e, float r, float g, float b, float a, float common = 0.0f,
                        float alphaSpread = 0.0f) {
    e.startColour[0] = r;
    e.startColour[1] = g;
    e.startColour[2] = b;
    e.startColour[3] = a;
    e.startColourCommon = common;
    e.startAlphaSpread = alphaSpread;
}
inline void EndColour(ParticleEmitter& e, float r, float g, float b, float a, float common = 0.0f,
                      float alphaSpread = 0.0f) {
    e.endColour[0] = r;
    e.endColour[1] = g;
    e.endColour[2] = b;
    e.endColour[3] = a;
    e.endColourCommon = common;
    e.endAlphaSpread = alphaSpread;
    e.sameColour = 0;
}
// One value goes to every channel's own spread. The common spread that StartColour and EndColour
// write is a separate field and stays as it is.
inline void ChannelSpreads(ParticleEmitter& e, float start, float end) {
    for (float& s : e.startColourSpread) s = start;
    for (float& s : e.endColourSpread) s = end;
}
inline void Rates(ParticleEmitter& e, float rate, float rateSpread, float life, float lifeSpread) {
    e.rate = rate;
    e.rateSpread = rateSpread;
    e.life = life;
    e.lifeSpread = lifeSpread;
}
// Tint red, green, blue and brightness from the mood's particle colour.
inline void Tint(ParticleEmitter& e, const Vec4& colour) {
    e.tint[0] = colour.x;
    e.tint[1] = colour.y;
    e.tint[2] = colour.z;
    e.brightness = colour.w;
}

}  // namespace effects::preset
