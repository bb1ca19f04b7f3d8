/*
 * Converts a linear level to hundredths of a decibel; 0.5 becomes -602.
 */
#include "core/WholeNumber.h"
#include "audio/SoundVolume.h"

#include <cmath>

std::int32_t LinearToSoundVolume(float level) {
    if (!(level >= 0.00001f)) return kSilentVolume;
    if (level > 1.0f) return 0;
    return WholePartOr<std::int32_t>(2000.0f * std::log10(level), kSilentVolume);
}
