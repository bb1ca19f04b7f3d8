/*
 * Builds a table of effect descriptions, indexed by id, from the constant technique and parameter
 * lists below. Build appends copies of those lists to each entry, then Refresh points the entry's
 * plain description at its own string and vectors. Standard keeps one finished table for the whole
 * program, and callers who want to edit take a copy and use the Drop methods on it. Find points
 * the description at the entry's storage again on each successful call, so copies and edits show
 * up in the next lookup.
 */
#include "render/effects/EffectLibrary.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

using platform::EffectParamDesc;
using platform::EffectParamType;
using platform::EffectTechniqueDesc;

namespace {
using T = EffectParamType;

constexpr EffectTechniqueDesc kT2x{"t_2x", 1, 0x20, 0x20};
constexpr EffectTechniqueDesc kT11{"t_11", 1, 0x11, 0x11};
// Shares the name "t_11" with kT11 and kT11Fixed. An entry holds at most one of the three, so a
// lookup by name within an effect stays unambiguous.
constexpr EffectTechniqueDesc kT11VertexOnly{"t_11", 1, 0x11, 0};
constexpr EffectTechniqueDesc kT11Fixed{"t_11", 1, 0, 0};
constexpr EffectTechniqueDesc kT0{"t0", 0, 0, 0};

// The values in the pool, as the drawing effects declare them.
constexpr EffectParamDesc kShared[] = {
    {"s_WorldToScreen", "ViewProjection", T::Float4x4, 1, true},
    {"s_FogParams", nullptr, T::Float4, 1, true},
    {"s_CamPos", nullptr, T::Float4, 1, true},
    {"s_LightAmbientColour", nullptr, T::Float4, 1, true},
    {"s_LightDirectionalColour", nullptr, T::Float4, 1, true},
    {"s_LightDirectionalDirection", nullptr, T::Float4, 1, true},
    {"s_WorldToEnvMap", nullptr, T::Float4x4, 1, true},
    {"s_TexToWorld", nullptr, T::Float4x4, 1, true},
    {"s_TextureEnvironment", nullptr, T::CubeTexture, 1, true},
    {"s_TextureShine", nullptr, T::CubeTexture, 1, true},
    {"s_TextureProjector", nullptr, T::Texture, 1, true},
    {"s_samEnvironment", nullptr, T::Sampler, 1, true},
    {"s_samShine", nullptr, T::Sampler, 1, true},
    {"s_samProjector", nullptr, T::Sampler, 1, true},
};
// Kept out of kShared because the effects built by the drawing lambda do not declare it. Effect 0
// adds it by hand, and kParticle repeats the same declaration for effects 44 and 45.
constexpr EffectParamDesc kCameraToScreen{"s_CameraToScreen", nullptr, T::Float4x4, 1, true};

constexpr EffectParamDesc kCommon[] = {
    {"g_TextureDiffuse", nullptr, T::Texture, 1, false},
    {"g_TextureNormalMap", nullptr, T::Texture, 1, false},
    {"g_TextureClean", nullptr, T::Texture, 1, false},
    {"g_TextureDamage", nullptr, T::Texture, 1, false},
    {"g_TextureColourednessMask", nullptr, T::Texture, 1, false},
    {"g_samDiffuse", nullptr, T::Sampler, 1, false},
    {"g_samNormalMap", nullptr, T::Sampler, 1, false},
    {"g_samClean", nullptr, T::Sampler, 1, false},
    {"g_samDamage", nullptr, T::Sampler, 1, false},
    {"g_samColourednessMask", nullptr, T::Sampler, 1, false},
    {"g_ObjectToWorld", "World", T::Float4x4, 1, false},
    {"g_ObjectToScreen", nullptr, T::Float4x4, 1, false},
    {"g_SpecColourAndPower", nullptr, T::Float4, 1, false},
    {"g_fAlpha", nullptr, T::Float, 1, false},
    {"g_fBrightness", nullptr, T::Float, 1, false},
    {"g_fExtrusion", nullptr, T::Float, 1, false},
    {"g_LightInstanceDirection", nullptr, T::Float3, 1, false},
    {"g_LightInstanceColour", nullptr, T::Float4, 1, false},
    {"g_BlurOffsets", nullptr, T::Float2, 4, false},
    {"g_WorldToCam", nullptr, T::Float4x4, 1, false},
    {"g_HyperLowParams", nullptr, T::Float2, 1, false},
    {"g_alphaRef", nullptr, T::Float, 1, false},
    {"g_envSpecColourAndLerpFactor", nullptr, T::Float4, 1, false},
    {"g_fudge", nullptr, T::Float3, 1, false},
    {"g_projConst1", nullptr, T::Float4, 1, false},
    {"g_projConst2", nullptr, T::Float4, 1, false},
};
// Goes only to effects built with kBoth, that is, those that also have "t_2x".
constexpr EffectParamDesc kNoise[] = {
    {"g_TextureNoise", nullptr, T::Texture, 1, false},
    {"g_samNoise", nullptr, T::Sampler, 1, false},
};
// g_TextureLerp is a single float despite its name; the textures to go with it are the numbered
// ones.
constexpr EffectParamDesc kLerp[] = {
    {"g_TextureLerp", nullptr, T::Float, 1, false},
    {"g_TextureDiffuse1", nullptr, T::Texture, 1, false},
    {"g_TextureDiffuse2", nullptr, T::Texture, 1, false},
    {"g_TextureNormalMap1", nullptr, T::Texture, 1, false},
    {"g_TextureNormalMap2", nullptr, T::Texture, 1, false},
    {"g_samDiffuse1", nullptr, T::Sampler, 1, false},
    {"g_samDiffuse2", nullptr, T::Sampler, 1, false},
    {"g_samNormalMap1", nullptr, T::Sampler, 1, false},
    {"g_samNormalMap2", nullptr, T::Sampler, 1, false},
};
constexpr EffectParamDesc kColourFixer[] = {{"g_ColourFixer", nullptr, T::Float4x4, 1, false}};
constexpr EffectParamDesc kDamage[] = {
    {"g_DamageFactor", nullptr, T::Float2, 1, false},
    {"g_colourWeightsVec", nullptr, T::Float4, 1, false},
};
// One parameter with 22 elements, not 22 parameters: at 12 floats per Float3x4 it spans 264
// floats.
constexpr EffectParamDesc kSkinned[] = {{"g_mWorldMatrixArray", "WORLDMATRIXARRAY", T::Float3x4, 22, false}};
constexpr EffectParamDesc kStageSamplers[] = {
    {"s0", nullptr, T::Sampler, 1, false},
    {"s1", nullptr, T::Sampler, 1, false},
    {"s2", nullptr, T::Sampler, 1, false},
    {"s3", nullptr, T::Sampler, 1, false},
};
// A complete list, not an addition to kShared and kCommon. Names that also occur there, such as
// s_WorldToScreen, must keep the same type, count and semantic here.
constexpr EffectParamDesc kParticle[] = {
    {"g_TextureDiffuse", nullptr, T::Texture, 1, false},
    {"g_samDiffuse", nullptr, T::Sampler, 1, false},
    {"s_WorldToScreen", "ViewProjection", T::Float4x4, 1, true},
    {"s_CamPos", nullptr, T::Float4, 1, true},
    {"s_CameraToScreen", nullptr, T::Float4x4, 1, true},
    {"g_ObjectToWorld", "World", T::Float4x4, 1, false},
    {"g_TimeAndConstants", nullptr, T::Float4, 1, false},
    {"g_Compression", nullptr, T::Float4, 1, false},
};

enum Techniques { kBoth, kOnly11, kVertexOnly, kFixed };
// An effect takes at most one of these groups, since the drawing lambda accepts a single value.
enum Extra { kNone, kLerpExtra, kColourFixerExtra, kDamageExtra, kSkinnedExtra, kSamplersExtra };
}  // namespace

const EffectLibrary& EffectLibrary::Standard() {
    // Built on the first call and initialised once even if several threads arrive together. The
    // result is const, so editing needs a copy.
    static const EffectLibrary library = [] {
        EffectLibrary built;
        built.Build();
        return built;
    }();
    return library;
}

// Expects a fresh library: parameters are appended, not replaced, so a second run would list each
// of them twice.
void EffectLibrary::Build() {
    auto add = [](std::vector<EffectParamDesc>& to, std::initializer_list<EffectParamDesc> from) {
        to.insert(to.end(), from.begin(), from.end());
    };
    auto addArray = [](std::vector<EffectParamDesc>& to, const EffectParamDesc* from, std::size_t count) {
        to.insert(to.end(), from, from + count);
    };
    // Fills one entry from the shared and common lists, then noise, then the extra group. Each id
    // may be passed only once, and must be within the table because nothing checks it here.
    // Example: id 30 with kBoth and kDamageExtra gets 14 + 26 + 2 + 2 = 44 parameters.
    auto drawing = [&](int id, Techniques techniques, Extra extra) {
        Entry& entry = m_entries[id];
        entry.present = true;
        char name[16];
        // Pads to two digits, so 7 gives "effect07". That is nine bytes with the terminator, well
        // inside the buffer, and the assignment below copies it before the buffer goes away.
        std::snprintf(name, sizeof name, "effect%02d", id);
        entry.name = name;
        switch (techniques) {
            case kBoth: entry.techniques = {kT2x, kT11}; break;
            case kOnly11: entry.techniques = {kT11}; break;
            case kVertexOnly: entry.techniques = {kT11VertexOnly}; break;
            case kFixed: entry.techniques = {kT11Fixed}; break;
        }
        addArray(entry.params, kShared, std::size(kShared));
        addArray(entry.params, kCommon, std::size(kCommon));
        if (techniques == kBoth) addArray(entry.params, kNoise, std::size(kNoise));
        switch (extra) {
            case kLerpExtra: addArray(entry.params, kLerp, std::size(kLerp)); break;
            case kColourFixerExtra: addArray(entry.params, kColourFixer, std::size(kColourFixer)); break;
            case kDamageExtra: addArray(entry.params, kDamage, std::size(kDamage)); break;
            case kSkinnedExtra: addArray(entry.params, kSkinned, std::size(kSkinned)); break;
            case kSamplersExtra: addArray(entry.params, kStageSamplers, std::size(kStageSamplers)); break;
            case kNone: break;
        }
    };
    // Effect 0 carries the pool values and nothing from kCommon, so it is filled by hand instead
    // of through the lambda.
    Entry& shared = m_entries[0];
    shared.present = true;
    shared.name = "effect00";
    shared.techniques = {kT0};
    addArray(shared.params, kShared, std::size(kShared));
    add(shared.params, {kCameraToScreen});

    // Together these calls name each id from 1 to 47 once, except 15, which stays not present.
    for (int id : {1, 2, 3, 5, 6}) drawing(id, kBoth, kNone);
    for (int id : {4, 8, 10, 11, 12, 13, 14, 17, 21, 22, 23, 24, 25, 26}) drawing(id, kOnly11, kNone);
    drawing(46, kOnly11, kSamplersExtra);
    for (int id : {7, 9}) drawing(id, kBoth, kLerpExtra);
    drawing(16, kOnly11, kNone);
    for (int id : {18, 19, 20, 27, 28}) drawing(id, kOnly11, kColourFixerExtra);
    for (int id : {29, 33}) drawing(id, kOnly11, kDamageExtra);
    for (int id : {30, 31, 32}) drawing(id, kBoth, kDamageExtra);
    for (int id : {34, 38, 39}) drawing(id, kOnly11, kSkinnedExtra);
    for (int id : {35, 36, 37}) drawing(id, kBoth, kSkinnedExtra);
    drawing(40, kVertexOnly, kSkinnedExtra);
    drawing(43, kOnly11, kNone);
    for (int id : {41, 42}) drawing(id, kOnly11, kNone);
    drawing(47, kFixed, kNone);
    // These two bypass the lambda because kParticle replaces the usual lists. They differ only in
    // name and in technique: 44 gets kT11, 45 the vertex-only form.
    for (int id : {44, 45}) {
        Entry& entry = m_entries[id];
        entry.present = true;
        entry.name = id == 44 ? "effect44" : "effect45";
        entry.techniques = {id == 44 ? kT11 : kT11VertexOnly};
        addArray(entry.params, kParticle, std::size(kParticle));
    }
    // Must come after all the appends, since growing a vector can move its storage and leave
    // earlier pointers dangling. Entry 15 is refreshed too and simply gets zero counts.
    for (Entry& entry : m_entries) Refresh(entry);
}

// Works on a const entry because desc is mutable. The description owns nothing: it borrows the
// name and both arrays from the entry, so it is valid only while that entry lives and is
// unchanged.
void EffectLibrary::Refresh(const Entry& entry) {
    entry.desc = {entry.name.c_str(), entry.techniques.data(), static_cast<std::uint32_t>(entry.techniques.size()),
                  entry.params.data(), static_cast<std::uint32_t>(entry.params.size())};
}

const platform::EffectDesc* EffectLibrary::Find(int id) const {
    // Has checks the range before it indexes, so -1 or 48 gives null without touching the table.
    if (!Has(id)) return nullptr;
    // Copies keep their own storage: point the description at it.
    Refresh(m_entries[id]);
    return &m_entries[id].desc;
}

// Removes the parameter from this effect alone, as each entry has its own list. Dropping s_CamPos
// from effect 3 leaves it in effect 0 and the others. A description obtained earlier keeps the old
// count until Find is called again.
bool EffectLibrary::DropParameter(int id, const char* name) {
    if (!Has(id) || !name) return false;
    auto& params = m_entries[id].params;
    for (auto it = params.begin(); it != params.end(); ++it) {
        if (std::strcmp(it->name, name) == 0) {
            // Erasing invalidates the iterator, so the loop must end here. No list built above
            // repeats a name, so the first match is the only one.
            params.erase(it);
            return true;
        }
    }
    return false;
}

// Dropping the last technique leaves the effect present with a technique count of zero; Find still
// returns it.
bool EffectLibrary::DropTechnique(int id, const char* name) {
    if (!Has(id) || !name) return false;
    auto& techniques = m_entries[id].techniques;
    for (auto it = techniques.begin(); it != techniques.end(); ++it) {
        if (std::strcmp(it->name, name) == 0) {
            techniques.erase(it);
            return true;
        }
    }
    return false;
}

void EffectLibrary::DropEffect(int id) {
    // Only clears the flag. The lists stay in memory, but Has, Find and the other Drop methods now
    // treat the id as absent, and no method sets the flag again on this copy.
    if (Has(id)) m_entries[id].present = false;
}
