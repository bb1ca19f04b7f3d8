// Headless effects: parameters hold their values (shared ones in the pool), techniques validate
// unless a test invalidated them or they ask for more than shader model 3.0, and every set and
// draw can be logged.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/Backend.h"
#include "platform/Debug.h"
#include "platform/Display.h"
#include "platform/headless/EffectDraws.h"

namespace {
// Keeps effect parameters in two copies: setters write the live value, and a commit copies live
// values into the committed ones that draws report. CreateEffect points each parameter at its own
// value or at one in a pool, so effects on one pool see each other's sets. The call order is
// SetTechnique, BeginEffect, BeginEffectPass, draws, EndEffectPass, EndEffect; a pass commits as
// it opens, and a set made inside it needs CommitChanges before a draw shows it. One
// function-local state owns the objects, the log and the active effect. A released effect stays
// allocated with zero refs, so late calls on it are refused.
struct Value {
    std::vector<float> floats;
    platform::GpuTexture* texture = nullptr;
    // False until a setter succeeds; NoteEffectDraw leaves out parameters whose committed copy was
    // never set.
    bool set = false;
};
}  // namespace

struct platform::GpuEffectPool {
    int refs = 1;
    // Each value has its own heap block, so the Param::value pointers held by effects survive
    // growth of this vector.
    std::vector<std::pair<std::string, std::unique_ptr<Value>>> shared;
};

struct platform::GpuEffect {
    struct Param {
        std::string name;
        std::string semantic;
        platform::EffectParamType type;
        std::uint32_t count;
        Value own;
        // Never null once CreateEffect has returned the effect. It goes back to own before the
        // effect gives up its pool reference, because the pool's last release destroys the shared
        // values.
        Value* value;  // own, or the pool's
        // What draws see: a snapshot of *value taken by Commit, so later sets do not show until
        // the next one.
        Value committed;
        bool shared = false;
    };
    struct Technique {
        std::string name;
        std::uint32_t passes;
        std::uint32_t vertexModel;
        std::uint32_t pixelModel;
    };
    int refs = 1;
    platform::GpuDevice* device = nullptr;
    platform::GpuEffectPool* pool = nullptr;
    std::string name;
    std::vector<Param> params;
    std::vector<Technique> techniques;
    // One-based index into techniques; 0 means none was chosen, and BeginEffect refuses that.
    platform::EffectHandle technique = 0;
    bool begun = false;
    bool inPass = false;
    bool lost = false;
};

namespace platform {
namespace {
using headless::EffectLogEntry;

struct EffectState {
    std::vector<std::unique_ptr<GpuEffectPool>> pools;
    std::vector<std::unique_ptr<GpuEffect>> effects;
    // Objects from before a DropAllEffects, kept for the life of the state so that old pointers
    // still reach an object with zero refs.
    std::vector<std::unique_ptr<GpuEffect>> retiredEffects;
    std::vector<std::unique_ptr<GpuEffectPool>> retiredPools;
    std::vector<std::pair<std::string, std::string>> invalid;
    std::vector<std::pair<std::string, DisplayResult>> failures;  // empty name: any
    std::vector<EffectLogEntry> log;
    bool logging = false;
    // Set by BeginEffectPass and cleared when that pass ends or the effect dies, so draws outside
    // a pass carry no effect.
    GpuEffect* active = nullptr;  // inside a pass
};

EffectState& HeadlessEffectState() {
    static EffectState state;
    return state;
}

constexpr std::size_t kEffectLogLimit = 65536;

void Log(EffectLogEntry&& entry) {
    EffectState& state = HeadlessEffectState();
    if (!state.logging) return;
    // At the limit the older half goes in one step: 65536 entries become 32768 before the new one
    // is added. References into the log do not survive this.
    if (state.log.size() >= kEffectLogLimit) state.log.erase(state.log.begin(), state.log.begin() + kEffectLogLimit / 2);
    state.log.push_back(std::move(entry));
}

bool EffectAlive(const GpuEffect* effect) { return effect && effect->refs > 0; }

// Handles are one-based, so handle 1 is params[0] and 0 is never valid. The returned pointer stays
// good because params does not change size after creation.
GpuEffect::Param* ParamOf(GpuEffect* effect, EffectHandle handle) {
    if (!EffectAlive(effect) || handle == 0 || handle > effect->params.size()) return nullptr;
    return &effect->params[handle - 1];
}

// Floats in one element of the type; 0 marks types that hold no floats, which SetFloats refuses.
std::uint32_t FloatCount(EffectParamType type) {
    switch (type) {
        case EffectParamType::Float: return 1;
        case EffectParamType::Float2: return 2;
        case EffectParamType::Float3: return 3;
        case EffectParamType::Float4: return 4;
        case EffectParamType::Float3x4: return 12;
        case EffectParamType::Float4x4: return 16;
        default: return 0;
    }
}

// The common path of all float setters. It overwrites the whole parameter and not just the part
// supplied: a Float4 with count 2 has capacity 8, so setting 4 floats stores those and zeroes the
// other 4. Input beyond the capacity is dropped, as when 16 matrix floats go to a single Float3x4
// and the first 12 are kept.
DisplayResult SetFloats(GpuEffect* effect, EffectHandle handle, const float* data, std::uint32_t count) {
    GpuEffect::Param* param = ParamOf(effect, handle);
    if (!param || !data) return kDisplayInvalidCall;
    const std::uint32_t capacity = FloatCount(param->type) * param->count;
    if (capacity == 0) return kDisplayInvalidCall;
    // May be the pool's value, in which case every effect sharing the name reads this set at its
    // next commit.
    Value& value = *param->value;
    value.floats.assign(capacity, 0.0f);
    std::copy(data, data + std::min(count, capacity), value.floats.begin());
    value.set = true;
    // Log tests the flag too; testing here first avoids copying the strings and floats when nobody
    // is logging.
    if (HeadlessEffectState().logging) {
        EffectLogEntry entry{EffectLogEntry::Set, effect->name, param->name, value.floats, nullptr, {}, {}, {}};
        Log(std::move(entry));
    }
    return kDisplayOk;
}

void Commit(GpuEffect* effect) {
    // Reads through value, so shared parameters pick up what other effects on the pool have set
    // since the last commit. Texture pointers are copied as they are, without taking a reference.
    for (GpuEffect::Param& param : effect->params) param.committed = *param.value;
}

// Checks run from cheapest to the host's: an invalidated name pair, then the shader models, then
// the drawing host if there is one. The technique must be an element of effect->techniques, since
// its index is worked out from its address.
bool TechniqueValid(const GpuEffect* effect, const GpuEffect::Technique& technique) {
    for (const auto& bad : HeadlessEffectState().invalid)
        if (bad.first == effect->name && bad.second == technique.name) return false;
    // 0x30 itself passes and 0x31 fails; either the vertex or the pixel model is enough to refuse
    // the technique.
    if (technique.vertexModel > 0x30 || technique.pixelModel > 0x30) return false;
    DisplayHost* host = headless::DrawingHost();
    return !host || host->TechniqueValid(effect, static_cast<std::uint32_t>(&technique - effect->techniques.data()));
}

void Transpose16(const float* in, float* out) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[c * 4 + r] = in[r * 4 + c];
}
}  // namespace

DisplayResult CreateEffectPool(GpuEffectPool** pool) {
    if (!pool) return kDisplayInvalidCall;
    HeadlessEffectState().pools.push_back(std::make_unique<GpuEffectPool>());
    *pool = HeadlessEffectState().pools.back().get();
    return kDisplayOk;
}

void AddRef(GpuEffectPool* pool) {
    // A pool whose count has reached zero cannot be revived.
    if (pool && pool->refs > 0) ++pool->refs;
}

void Release(GpuEffectPool* pool) {
    // The last release destroys the shared values but keeps the pool object in the state's list.
    // Effects hold a reference each, so this cannot happen while a live effect still points at
    // those values.
    if (pool && pool->refs > 0 && --pool->refs == 0) pool->shared.clear();
}

DisplayResult CreateEffect(GpuDevice* device, const EffectDesc* desc, GpuEffectPool* pool, std::uint32_t,
                           GpuEffect** effect) {
    if (!effect) return kDisplayInvalidCall;
    *effect = nullptr;
    if (!device || !desc || !desc->name) return kDisplayInvalidCall;
    EffectState& state = HeadlessEffectState();
    // An armed failure is used up by the first creation it matches. Entries are tried in the order
    // they were added, so an older unnamed one wins over a newer one that names this effect.
    for (std::size_t i = 0; i < state.failures.size(); ++i) {
        if (state.failures[i].first.empty() || state.failures[i].first == desc->name) {
            const DisplayResult result = state.failures[i].second;
            state.failures.erase(state.failures.begin() + static_cast<std::ptrdiff_t>(i));
            return result;
        }
    }
    auto made = std::make_unique<GpuEffect>();
    made->device = device;
    made->name = desc->name;
    // A pool that is already dead is ignored, and the effect's shared parameters then fall back to
    // their own values.
    if (pool && pool->refs > 0) {
        made->pool = pool;
        AddRef(pool);
    }
    // The loop stores addresses of elements' own values, so the vector must not reallocate while
    // it grows.
    made->params.reserve(desc->paramCount);
    for (std::uint32_t i = 0; i < desc->paramCount; ++i) {
        const EffectParamDesc& in = desc->params[i];
        GpuEffect::Param param{in.name, in.semantic ? in.semantic : "", in.type, in.count ? in.count : 1, {}, nullptr, {}};
        made->params.push_back(std::move(param));
        GpuEffect::Param& added = made->params.back();
        // Only taken once the parameter sits in the vector; the address of the local's own value
        // would dangle after the move.
        added.value = &added.own;
        if (in.shared && made->pool) {
            auto& shared = made->pool->shared;
            // Shared values are matched by name alone. The first effect to declare a name creates
            // the value and later ones join it.
            auto found = std::find_if(shared.begin(), shared.end(), [&](const auto& entry) { return entry.first == in.name; });
            if (found == shared.end()) {
                shared.emplace_back(in.name, std::make_unique<Value>());
                // emplace_back may have invalidated the iterator, so it is taken again from the
                // end.
                found = shared.end() - 1;
            }
            added.value = found->second.get();
            added.shared = true;
        }
    }
    for (std::uint32_t i = 0; i < desc->techniqueCount; ++i) {
        const EffectTechniqueDesc& in = desc->techniques[i];
        made->techniques.push_back({in.name, in.passes, in.vertexShaderModel, in.pixelShaderModel});
    }
    // The host sees the effect before the caller does, and a negative result undoes the creation:
    // the host is told to release what it may have built, the pool reference is returned, and the
    // effect is destroyed on return with *effect still null.
    if (DisplayHost* host = headless::DrawingHost()) {
        const DisplayResult mirrored = host->CreateEffect(made.get(), *desc);
        if (mirrored < 0) {
            host->EffectReleased(made.get());
            made->refs = 0;
            if (made->pool) Release(made->pool);
            made->pool = nullptr;
            return mirrored;
        }
    }
    state.effects.push_back(std::move(made));
    *effect = state.effects.back().get();
    return kDisplayOk;
}

void AddRef(GpuEffect* effect) {
    if (EffectAlive(effect)) ++effect->refs;
}

// Only the last reference does the work below. The object remains in the state's list, where
// EffectAlive reports it dead.
void Release(GpuEffect* effect) {
    if (!EffectAlive(effect) || --effect->refs > 0) return;
    if (HeadlessEffectState().active == effect) HeadlessEffectState().active = nullptr;
    if (DisplayHost* host = AttachedDisplayHost()) host->EffectReleased(effect);
    GpuEffectPool* pool = effect->pool;
    effect->pool = nullptr;
    // Must come before Release(pool), which may free the shared values these pointers refer to.
    for (GpuEffect::Param& param : effect->params) param.value = &param.own;
    Release(pool);
}

// Returns a one-based handle, or 0 when nothing matches; with duplicate names the first declared
// wins. The semantic and technique lookups work the same way.
EffectHandle GetParameterByName(GpuEffect* effect, const char* name) {
    if (!EffectAlive(effect) || !name) return 0;
    for (std::size_t i = 0; i < effect->params.size(); ++i)
        if (effect->params[i].name == name) return static_cast<EffectHandle>(i + 1);
    return 0;
}

EffectHandle GetParameterBySemantic(GpuEffect* effect, const char* semantic) {
    if (!EffectAlive(effect) || !semantic) return 0;
    for (std::size_t i = 0; i < effect->params.size(); ++i)
        if (effect->params[i].semantic == semantic) return static_cast<EffectHandle>(i + 1);
    return 0;
}

EffectHandle GetTechniqueByName(GpuEffect* effect, const char* name) {
    if (!EffectAlive(effect) || !name) return 0;
    for (std::size_t i = 0; i < effect->techniques.size(); ++i)
        if (effect->techniques[i].name == name) return static_cast<EffectHandle>(i + 1);
    return 0;
}

// An unusable handle is an invalid call, while a real technique that cannot run gives
// kDisplayFail.
DisplayResult ValidateTechnique(GpuEffect* effect, EffectHandle technique) {
    if (!EffectAlive(effect) || technique == 0 || technique > effect->techniques.size()) return kDisplayInvalidCall;
    return TechniqueValid(effect, effect->techniques[technique - 1]) ? kDisplayOk : kDisplayFail;
}

DisplayResult FindNextValidTechnique(GpuEffect* effect, EffectHandle after, EffectHandle* next) {
    if (!EffectAlive(effect) || !next) return kDisplayInvalidCall;
    *next = 0;
    // A one-based handle used as a zero-based index already names the following technique: after =
    // 0 starts at the first, and after = 2 starts at index 2, which is handle 3.
    for (std::size_t i = after; i < effect->techniques.size(); ++i) {
        if (TechniqueValid(effect, effect->techniques[i])) {
            *next = static_cast<EffectHandle>(i + 1);
            return kDisplayOk;
        }
    }
    // The search does not wrap round; *next is 0 here.
    return kDisplayFail;
}

// Checks only that the handle exists; whether the technique validates is left to the caller.
DisplayResult SetTechnique(GpuEffect* effect, EffectHandle technique) {
    if (!EffectAlive(effect) || technique == 0 || technique > effect->techniques.size()) return kDisplayInvalidCall;
    effect->technique = technique;
    return kDisplayOk;
}

EffectHandle GetCurrentTechnique(GpuEffect* effect) { return EffectAlive(effect) ? effect->technique : 0; }

DisplayResult BeginEffect(GpuEffect* effect, std::uint32_t* passes, std::uint32_t) {
    // Begins do not nest, and a technique must be chosen first because the lines below index with
    // technique - 1.
    if (!EffectAlive(effect) || effect->begun || effect->technique == 0) return kDisplayInvalidCall;
    effect->begun = true;
    if (passes) *passes = effect->techniques[effect->technique - 1].passes;
    Log(EffectLogEntry{EffectLogEntry::Begin, effect->name, effect->techniques[effect->technique - 1].name, {}, nullptr, {}, {}, {}});
    return kDisplayOk;
}

DisplayResult BeginEffectPass(GpuEffect* effect, std::uint32_t pass) {
    if (!EffectAlive(effect) || !effect->begun || effect->inPass) return kDisplayInvalidCall;
    // Passes are zero-based: a technique with 2 passes accepts 0 and 1.
    if (pass >= effect->techniques[effect->technique - 1].passes) return kDisplayInvalidCall;
    effect->inPass = true;
    HeadlessEffectState().active = effect;
    // Sets made before the pass take effect here without a CommitChanges.
    Commit(effect);
    return kDisplayOk;
}

// Needed after changing parameters inside a pass, since draws read only the committed copies.
DisplayResult CommitChanges(GpuEffect* effect) {
    if (!EffectAlive(effect)) return kDisplayInvalidCall;
    Commit(effect);
    return kDisplayOk;
}

DisplayResult EndEffectPass(GpuEffect* effect) {
    if (!EffectAlive(effect) || !effect->inPass) return kDisplayInvalidCall;
    effect->inPass = false;
    // Another effect may have opened a pass since, and its claim must not be cleared.
    if (HeadlessEffectState().active == effect) HeadlessEffectState().active = nullptr;
    return kDisplayOk;
}

DisplayResult EndEffect(GpuEffect* effect) {
    if (!EffectAlive(effect) || !effect->begun) return kDisplayInvalidCall;
    effect->begun = false;
    Log(EffectLogEntry{EffectLogEntry::End, effect->name, {}, {}, nullptr, {}, {}, {}});
    return kDisplayOk;
}

DisplayResult SetEffectMatrix(GpuEffect* effect, EffectHandle param, const float* matrix16) {
    return SetFloats(effect, param, matrix16, 16);
}

// Swaps rows and columns in a local copy first, so in[1] (row 0, column 1) lands in out[4], and
// the caller's matrix is left alone.
DisplayResult SetEffectMatrixTranspose(GpuEffect* effect, EffectHandle param, const float* matrix16) {
    if (!matrix16) return kDisplayInvalidCall;
    float transposed[16];
    Transpose16(matrix16, transposed);
    return SetFloats(effect, param, transposed, 16);
}

DisplayResult SetEffectMatrixArray(GpuEffect* effect, EffectHandle param, const float* matrices, std::uint32_t count) {
    GpuEffect::Param* target = ParamOf(effect, param);
    if (!target || !matrices || count > target->count) return kDisplayInvalidCall;
    // A 3 x 4 element keeps the first three rows of each 4 x 4 matrix.
    const std::uint32_t per = FloatCount(target->type);
    // The source steps 16 floats per matrix and the packed copy steps per: for Float3x4, matrix 1
    // is read from float 16 and written at float 12.
    std::vector<float> packed(static_cast<std::size_t>(per) * count);
    for (std::uint32_t i = 0; i < count; ++i) std::memcpy(&packed[i * per], matrices + i * 16, per * sizeof(float));
    return SetFloats(effect, param, packed.data(), per * count);
}

DisplayResult SetEffectVector(GpuEffect* effect, EffectHandle param, const float* vector4) {
    return SetFloats(effect, param, vector4, 4);
}

DisplayResult SetEffectFloat(GpuEffect* effect, EffectHandle param, float value) {
    return SetFloats(effect, param, &value, 1);
}

DisplayResult SetEffectFloatArray(GpuEffect* effect, EffectHandle param, const float* values, std::uint32_t count) {
    return SetFloats(effect, param, values, count);
}

// Stores the bare pointer without taking a reference, and only for the two texture types.
DisplayResult SetEffectTexture(GpuEffect* effect, EffectHandle handle, GpuTexture* texture) {
    GpuEffect::Param* param = ParamOf(effect, handle);
    if (!param || (param->type != EffectParamType::Texture && param->type != EffectParamType::CubeTexture))
        return kDisplayInvalidCall;
    param->value->texture = texture;
    param->value->set = true;
    if (HeadlessEffectState().logging) {
        EffectLogEntry entry{EffectLogEntry::Set, effect->name, param->name, {}, texture, {}, {}, {}};
        Log(std::move(entry));
    }
    return kDisplayOk;
}

// Reads the live value, not the committed one. Components the parameter lacks, or all four if it
// was never set, come back as 0.
DisplayResult GetEffectVector(GpuEffect* effect, EffectHandle handle, float* vector4) {
    GpuEffect::Param* param = ParamOf(effect, handle);
    if (!param || !vector4) return kDisplayInvalidCall;
    for (std::uint32_t i = 0; i < 4; ++i)
        vector4[i] = i < param->value->floats.size() ? param->value->floats[i] : 0.0f;
    return kDisplayOk;
}

DisplayResult EffectOnLostDevice(GpuEffect* effect) {
    if (!EffectAlive(effect)) return kDisplayInvalidCall;
    // Only marks the effect; its parameters are kept. EffectsHoldingDeviceObjects stops counting
    // it until the reset call.
    effect->lost = true;
    Log(EffectLogEntry{EffectLogEntry::Lost, effect->name, {}, {}, nullptr, {}, {}, {}});
    return kDisplayOk;
}

DisplayResult EffectOnResetDevice(GpuEffect* effect) {
    if (!EffectAlive(effect)) return kDisplayInvalidCall;
    effect->lost = false;
    Log(EffectLogEntry{EffectLogEntry::Reset, effect->name, {}, {}, nullptr, {}, {}, {}});
    return kDisplayOk;
}

namespace headless {

// Records the draw even with no effect in a pass; its names and seen list are then empty.
void NoteEffectDraw(const std::array<std::uint32_t, 7>& args) {
    EffectState& state = HeadlessEffectState();
    if (!state.logging) return;
    EffectLogEntry entry{EffectLogEntry::Draw, {}, {}, {}, nullptr, {}, {}, {}};
    std::copy(args.begin(), args.end(), entry.args);
    entry.declaration = DeclarationElements(BoundDeclaration());
    // An active effect has a technique chosen, because BeginEffect demanded one, so technique - 1
    // is a valid index.
    if (GpuEffect* effect = state.active) {
        entry.effect = effect->name;
        entry.name = effect->techniques[effect->technique - 1].name;
        for (const GpuEffect::Param& param : effect->params)
            if (param.committed.set) entry.seen.push_back({param.name, param.committed.floats, param.committed.texture});
    }
    Log(std::move(entry));
}

void ActiveEffectForHost(DisplayHost::DrawCall* draw) {
    // Static so the array outlives the call that hands it to the host. Its entries point into the
    // effect's names and committed floats, so another commit can also make them stale.
    static std::vector<DisplayHost::EffectValue> values;
    values.clear();
    GpuEffect* effect = HeadlessEffectState().active;
    draw->effect = effect;
    // The host gets a zero-based index. It is 0 without an effect as well, so draw->effect tells
    // the two cases apart.
    draw->technique = effect ? effect->technique - 1 : 0;
    if (effect) {
        for (const GpuEffect::Param& param : effect->params) {
            const Value& value = param.committed;
            values.push_back({param.name.c_str(), param.type, param.count, param.shared, value.set,
                              value.floats.data(), static_cast<std::uint32_t>(value.floats.size()), value.texture});
        }
    }
    draw->effectValues = values.data();
    draw->effectValueCount = static_cast<std::uint32_t>(values.size());
}

void DropAllEffects() {
    EffectState& state = HeadlessEffectState();
    if (DisplayHost* host = AttachedDisplayHost())
        for (auto& effect : state.effects)
            if (effect->refs > 0) host->EffectReleased(effect.get());
    // Shells stay (dead), so a holder that outlived the display only misuses a dead object.
    for (auto& effect : state.effects) {
        // Everything dies whatever its count. Parameters leave the pool's values here, before the
        // loop below destroys them.
        effect->refs = 0;
        effect->pool = nullptr;
        for (GpuEffect::Param& param : effect->params) param.value = &param.own;
        state.retiredEffects.push_back(std::move(effect));
    }
    for (auto& pool : state.pools) {
        pool->refs = 0;
        pool->shared.clear();
        state.retiredPools.push_back(std::move(pool));
    }
    // The moves above left null pointers behind; the Live counters would dereference them if they
    // stayed.
    state.effects.clear();
    state.pools.clear();
    state.active = nullptr;
    ResetEffects();
}

void SetEffectLogEnabled(bool enabled) { HeadlessEffectState().logging = enabled; }
const std::vector<EffectLogEntry>& EffectLog() { return HeadlessEffectState().log; }
void ClearEffectLog() { HeadlessEffectState().log.clear(); }

// Null means the parameter had no committed set at that draw or no effect was in a pass. The
// result points into draw and lives no longer than it does.
const EffectLogEntry::Seen* SeenAtDraw(const EffectLogEntry& draw, const char* name) {
    for (const EffectLogEntry::Seen& seen : draw.seen)
        if (seen.name == name) return &seen;
    return nullptr;
}

// Matches by name, so it can be called before the effect exists and covers every effect of that
// name until ResetEffects.
void InvalidateTechnique(const char* effect, const char* technique) {
    if (effect && technique) HeadlessEffectState().invalid.emplace_back(effect, technique);
}

// A null effect name is stored as empty, which matches whichever effect is created next.
void FailEffectCreation(const char* effect, DisplayResult result) {
    HeadlessEffectState().failures.emplace_back(effect ? effect : "", result);
}

// Leaves live objects and the logging switch as they are.
void ResetEffects() {
    EffectState& state = HeadlessEffectState();
    state.invalid.clear();
    state.failures.clear();
    state.log.clear();
}

int LiveEffects() {
    int live = 0;
    for (const auto& effect : HeadlessEffectState().effects) live += effect->refs > 0 ? 1 : 0;
    return live;
}

int LiveEffectPools() {
    int live = 0;
    for (const auto& pool : HeadlessEffectState().pools) live += pool->refs > 0 ? 1 : 0;
    return live;
}

// Counts live effects that have not been told of a lost device, or have been reset since.
int EffectsHoldingDeviceObjects() {
    int live = 0;
    for (const auto& effect : HeadlessEffectState().effects) live += effect->refs > 0 && !effect->lost ? 1 : 0;
    return live;
}

}  // namespace headless
}  // namespace platform
