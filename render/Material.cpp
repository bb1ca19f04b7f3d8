/*
 * Turns a packed material word into type, blend mode and state bytes, and derives state block ids
 * and a model's effect id from the results. ClassifyMaterial comes first and runs once per record,
 * because its outputs overwrite the word it reads. RefineMaterial then rewrites the blend mode and
 * state bytes from that result. SelectModelEffect walks a model's materials, adjusts them again by
 * type and stores the effect.
 */
#include "render/Material.h"

namespace {

bool HasBlendPair(const MaterialRecord& r) { return (r.stateA & 3) != 0 && (r.stateB & 3) != 0; }

// Material type per kind 0-40; -1 marks the kinds chosen by flag 0x4000 (the fallback row).
constexpr std::int8_t kTypeOfKind[41] = {
    0,  1,  21, 6,  -1, -2, 12, 30, 32, 48, 47, 49, 33, 34, 35, 36, 37, 38, 39, 40, 16,
    10, 19, 11, 22, 17, 14, 15, 41, 42, 29, 43, 44, -1, 25, 7,  50, 28, 51, 9,  46};

// Type 16 and type 15 under a special-effect model share this blend and state change.
void SettleAdditiveLayer(MaterialRecord& r) {
    // The flags are compared before 0x04 is cleared, and the order shows: 0x10 gives mode 1, but
    // 0x14 gives mode 0.
    if (r.blendMode == 2) r.blendMode = r.stateFlags == 0x10 ? 1 : 0;
    r.stateFlags &= static_cast<std::uint8_t>(~0x04u);
    r.stateC = 4;
}

}  // namespace

void ClassifyMaterial(MaterialRecord& r) {
    const std::uint32_t word = r.Word();
    const std::uint32_t kind = word & 0xFF;
    const bool blendPair = HasBlendPair(r);
    const bool glassFlag = (word & 0x4000) != 0 && !blendPair;

    std::uint8_t type;
    // The range test guards the table index. Kind 4 with 0x4000 and no blend pair becomes type 18,
    // kind 5 becomes 20; without the flag both become 8.
    if (kind > 40 || kTypeOfKind[kind] == -1) type = glassFlag ? 18 : 8;
    else if (kTypeOfKind[kind] == -2) type = glassFlag ? 20 : 8;
    else type = static_cast<std::uint8_t>(kTypeOfKind[kind]);

    std::uint8_t flags = 0;
    if (word & 0x100) flags |= 0x40;
    if (word & 0x200) flags |= 0x20;
    if (word & 0x8000) flags |= 0x02;
    if (word & 0x10000) flags |= 0x08;
    if (word & 0x20000) flags |= 0x80;
    if (word & 0x40000) flags |= 0x01;

    std::uint8_t blend = (word & 0x400) ? 1 : 0;
    // Any state flag moves the mode from 0 or 1 to 3 or 4, so 2 and 5 first appear in
    // RefineMaterial.
    if (flags != 0) blend = static_cast<std::uint8_t>(blend + 3);

    // Word 0x28023 lands here: kind 35 maps to type 7 and the flags are 0x82, so it ends as type 4
    // with flags and blend mode 0.
    if (type == 7 && (flags & 0x80) && (flags & 0x02)) {
        type = 4;
        flags = 0;
        blend = 0;
    }
    r.type = type;
    r.blendMode = blend;
    r.stateFlags = flags;
    r.savedStateC = 0;
}

void RefineMaterial(MaterialRecord& r) {
    // Read before any set call, since those overwrite stateD.
    const bool glow = (r.stateD & 2) != 0;
    r.savedStateC = r.stateC;
    auto set = [&r](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
        r.stateA = a;
        r.stateB = b;
        r.stateC = c;
        r.stateD = d;
    };
    if (r.stateD & 1) {
        r.stateC = 2;
    } else if (HasBlendPair(r)) {
        if (r.type == 9) {
            set(0x81, 0, 0, 1);
            r.type = 13;
            return;
        }
        if (r.blendMode == 0) {
            r.blendMode = 2;
        } else if (r.blendMode == 1) {
            r.blendMode = 5;
            r.stateFlags |= 0x10;
        } else if (r.blendMode == 3) {
            r.blendMode = 5;
        }
        // The else is needed: the first set leaves stateB at 1, which a separate test would match
        // again.
        if (r.stateB == 2) set(2, 1, 0, 4);
        else if (r.stateB == 1) set(2, 2, 0, 3);
        if (glow) {
            r.stateC = 1;
            r.stateD = 2;
        }
    } else {
        bool skipGlow = false;
        // With stateB 0 and glow, the bytes first become 1, 0, 0, 1, and the step after this chain
        // changes them to 1, 0, 1, 2.
        if (r.stateB == 0) {
            if (!glow) {
                set(0x81, 0, 0, 1);
                skipGlow = true;
            } else {
                set(1, 0, 0, 1);
            }
        } else if (r.stateB == 2) {
            set(1, 1, 0, 4);
        } else if (r.stateB == 1) {
            set(1, 2, 0, 3);
        }
        if (glow && !skipGlow) {
            r.stateC = 1;
            r.stateD = 2;
        }
    }
    if (r.type == 16) SettleAdditiveLayer(r);
}

std::uint32_t MaterialStateBlock(std::uint32_t t) {
    switch (t) {
        case 0: case 21: return 4;
        case 1: case 9: case 13: return 30;
        case 2: return 32;
        case 3: return 31;
        case 4: return 39;
        case 5: return 33;
        case 6: return 2;
        case 7: case 16: case 17: case 18: case 28: return 12;
        case 10: return 14;
        case 11: case 12: return 10;
        case 14: return 15;
        case 15: return 16;
        case 19: case 23: return 9;
        case 20: return 7;
        case 22: return 5;
        case 24: case 27: return 8;
        case 25: return 21;
        case 26: return 17;
        case 29: return 19;
        case 30: case 31: return 13;
        case 32: case 46: case 47: case 48: case 49: case 50: case 52: return 23;
        case 45: return 24;
        case 51: return 26;
        default: break;
    }
    // Types without a case arrive here. Type 8, the fallback of ClassifyMaterial, takes block 1.
    if (t >= 33 && t <= 44) return 25;
    return 1;
}

std::uint32_t PassStateBlock(std::uint32_t pass) {
    switch (pass) {
        case 3: case 4: return 17;
        case 5: return 18;
        case 6: return 27;
        case 7: return 28;
        case 8: return 40;
        case 9: return 6;
        case 10: return 20;
        case 11: return 22;
        default: return 0;
    }
}

void SelectModelEffect(ModelRecord& model) {
    std::uint32_t effect;
    switch (model.type) {
        case 0: effect = 0; break;
        case 1: case 3: effect = 1; break;
        case 2: effect = 18; break;
        case 4: effect = 12; break;
        case 5: effect = 30; break;
        case 6: effect = 34; break;
        case 7: effect = 16; break;
        default: effect = 1; break;
    }
    const bool special = (model.flags & kModelFlagSpecialEffect) != 0;
    bool sawType6 = false;
    for (auto& list : model.lists) {
        for (auto& sub : list) {
            for (MaterialRecord* m : sub.materials) {
                if (!m) continue;
                if (special) {
                    m->stateD = 5;
                    m->layerCount = 1;
                    // Set per material, so a special model without materials keeps the effect
                    // chosen by its type unless the override after the loops applies.
                    effect = 23;
                    if (m->type == 25) {
                        m->stateA = 2;
                        m->stateB = 0;
                        m->stateC = 3;
                        m->stateD = 5;
                        m->stateFlags |= 0x04;
                        m->blendMode = 2;
                    } else {
                        m->stateA |= 0x80;
                    }
                } else if (m->type == 25) {
                    // Type 25 survives only in special models; here it becomes the fallback type.
                    m->type = 8;
                    continue;
                }
                if (m->type == 15) SettleAdditiveLayer(*m);
                if (m->type == 6) sawType6 = true;
            }
        }
    }
    if (special) {
        if (model.type == 2) effect = 27;
        else if (model.type == 4) effect = 25;
        else if (model.type == 7) effect = 16;
    }
    // Replaces the whole flag word. The new value contains the special-effect bit, so that bit has
    // to be read before this point.
    if (sawType6) model.flags = kModelFlagsWithType6Material;
    model.effectId = effect;
}
