#pragma once
// Material records as content stores them: a material word and the state bytes A-D.
#include <cstdint>

#include "render/Material.h"

namespace render_kit {

inline MaterialRecord MakeMaterial(std::uint32_t word, std::uint8_t a = 0, std::uint8_t b = 0,
                                   std::uint8_t c = 0, std::uint8_t d = 0) {
    MaterialRecord r{};
    r.SetWord(word);
    r.stateA = a;
    r.stateB = b;
    r.stateC = c;
    r.stateD = d;
    return r;
}

// A classified material of the type, blend mode and state flags given.
inline MaterialRecord MakeClassified(std::uint8_t type, std::uint8_t blend = 0, std::uint8_t flags = 0) {
    MaterialRecord r{};
    r.type = type;
    r.blendMode = blend;
    r.stateFlags = flags;
    return r;
}

}  // namespace render_kit
