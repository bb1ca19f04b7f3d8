// The desktop display's programs: the fixed-function program, the effects' GLSL programs (one
// per technique), and the device's conventions and render states as their uniforms.
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Debug.h"
#include "platform/desktop/GlDisplayHost.h"
#include "platform/desktop/GlslSources.h"

namespace platform::desktop {
namespace {

// Binding point of the effects' shared block, and its layout (std140: matrices and vectors only,
// so each value follows the last). Offsets in floats.
constexpr GLuint kSharedBinding = 1;
// One value of the shared block: the effect parameter name that ApplyEffectValues matches, where
// its floats start, and the most floats it may fill.
struct SharedSlot {
    const char* name;
    int offset;
    int floats;
};
// Each offset is the previous offset plus the previous size: s_WorldToEnvMap starts at 36 and
// fills 16, so s_TexToWorld starts at 52. The order and sizes have to match the GLSL block
// SharedParameters, because the buffer is uploaded as one plain array.
constexpr SharedSlot kSharedSlots[] = {
    {"s_WorldToScreen", 0, 16},
    {"s_FogParams", 16, 4},
    {"s_CamPos", 20, 4},
    {"s_LightAmbientColour", 24, 4},
    {"s_LightDirectionalColour", 28, 4},
    {"s_LightDirectionalDirection", 32, 4},
    {"s_WorldToEnvMap", 36, 16},
    {"s_TexToWorld", 52, 16},
    {"s_CameraToScreen", 68, 16},
};
// The end of the last slot, 68 + 16. It sizes both the GL buffer and the array ApplyEffectValues
// fills, so it has to grow with the table.
constexpr int kSharedFloats = 84;
// Effect textures take units from here up (the stage textures keep 0-7).
constexpr int kFirstEffectUnit = 8;
// One past the last unit an effect may take, which leaves it units 8 to 15, eight textures in all.
// Cube textures of the stages use the same range.
constexpr int kUnits = 16;

// Names are compared exactly, case included; null means the table has no such file.
const GlslSource* FindGlsl(const std::string& name) {
    for (int i = 0; i < kGlslSourceCount; ++i)
        if (name == kGlslSources[i].name) return &kGlslSources[i];
    return nullptr;
}

// Appends the file with its `#include "name"` lines replaced by the files they name.
bool AppendGlsl(const std::string& name, std::string* out, int depth) {
    // The depth limit ends circular includes: the top file is at depth 0 and a file at depth 8 is
    // reported as if it were absent.
    const GlslSource* source = depth < 8 ? FindGlsl(name) : nullptr;
    if (!source) {
        DebugPrintf("desktop display: no GLSL file %s\n", name.c_str());
        return false;
    }
    const char* at = source->text;
    while (*at) {
        const char* end = std::strchr(at, '\n');
        // The last line may end without a newline; it still gets one when appended, so text that
        // follows an include starts on its own line.
        const std::string line(at, end ? end : at + std::strlen(at));
        at = end ? end + 1 : at + line.size();
        const std::string::size_type include = line.find("#include \"");
        // An include counts only at the very start of a line. An indented one is passed on to the
        // GLSL compiler as ordinary text.
        if (include == 0) {
            // The name starts at 10, the length of the directive up to and including its opening
            // quote. For a file called Fog.glsl the closing quote is at 18, so eight characters
            // are taken; anything after that quote is dropped.
            const std::string::size_type close = line.find('"', 10);
            // On failure the output keeps what was appended so far; ProgramSource discards it.
            if (close == std::string::npos || !AppendGlsl(line.substr(10, close - 10), out, depth + 1)) return false;
            continue;
        }
        out->append(line).push_back('\n');
    }
    return true;
}

// Render states are 32-bit words, and some hold a float's bit pattern: 0x3F800000 reads as 1.0.
// Copying the bytes keeps the bits as they are, where a cast would convert the integer's value.
float FloatOf(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Splits a packed colour, alpha in the top byte, into red, green, blue, alpha from 0 to 1.
// 0x80FF0000 gives 1, 0, 0 and about 0.502.
void ColourOf(std::uint32_t argb, float* rgba) {
    rgba[0] = static_cast<float>(argb >> 16 & 0xFF) / 255.0f;
    rgba[1] = static_cast<float>(argb >> 8 & 0xFF) / 255.0f;
    rgba[2] = static_cast<float>(argb & 0xFF) / 255.0f;
    rgba[3] = static_cast<float>(argb >> 24) / 255.0f;
}

}  // namespace

// GLSL wants the version line before everything else, so the defines go after it. An empty result
// can only mean failure, since a good source has at least that line.
std::string GlDisplayHost::ProgramSource(const char* file, const std::string& defines) const {
    std::string source = "#version 330 core\n" + defines;
    if (!AppendGlsl(file, &source, 0)) return {};
    return source;
}

// Both shader stages come from the same file, compiled once with VERTEX and once with FRAGMENT
// defined. Returns 0 when a file is absent or the program does not link; otherwise the caller owns
// the program.
GLuint GlDisplayHost::LinkFile(const char* file, const std::string& defines, const char* what) {
    const std::string vertex = ProgramSource(file, defines + "#define VERTEX\n");
    const std::string fragment = ProgramSource(file, defines + "#define FRAGMENT\n");
    if (vertex.empty() || fragment.empty()) return 0;
    GLuint program = LinkGlProgram(m_gl, vertex.c_str(), fragment.c_str(), what);
    if (!program) return 0;
    // Samplers of the texture stages sit on their stage's unit, cube ones eight units up.
    m_gl.UseProgram(program);
    for (int stage = 0; stage < 8; ++stage) {
        const std::string index = std::to_string(stage);
        // A location of -1 means the program has no such active uniform, which is normal: most
        // programs use only some of the stages.
        GLint at = m_gl.GetUniformLocation(program, ("device_Stage" + index).c_str());
        if (at >= 0) m_gl.Uniform1i(at, stage);
        at = m_gl.GetUniformLocation(program, ("device_Cube" + index).c_str());
        if (at >= 0) m_gl.Uniform1i(at, stage + 8);
        // The stage samplers an effect names itself (s0-s3).
        at = m_gl.GetUniformLocation(program, ("s" + index).c_str());
        if (at >= 0) m_gl.Uniform1i(at, stage);
    }
    // The calls above went straight to GL and not through the cached UseProgram, so the cache must
    // be dropped or a later bind could be skipped wrongly.
    m_gl.UseProgram(0);
    ForgetBindings();
    // GLSL 3.30 cannot name a binding point in the shader, so the block is tied to it here.
    // Programs without the block are left alone.
    const GLuint block = m_gl.GetUniformBlockIndex(program, "SharedParameters");
    if (block != GL_INVALID_INDEX) m_gl.UniformBlockBinding(program, block, kSharedBinding);
    return program;
}

// Looks the locations up once per program. Uniforms the program lacks stay at -1, which
// SetDeviceUniforms takes as a sign to skip the work for them.
void GlDisplayHost::FindDeviceUniforms(GLuint program, DeviceUniforms* uniforms) {
    auto at = [&](const char* name) { return m_gl.GetUniformLocation(program, name); };
    uniforms->registers = at("device_Registers");
    uniforms->fixup = at("device_Fixup");
    uniforms->alphaFunc = at("device_AlphaFunc");
    uniforms->alphaRef = at("device_AlphaRef");
    uniforms->fogEnable = at("device_FogEnable");
    uniforms->fogColour = at("device_FogColour");
    uniforms->fogTable = at("device_FogTable");
    uniforms->fogRange = at("device_FogRange");
    uniforms->stageOps = at("device_StageOps");
    uniforms->stageArgs = at("device_StageArgs");
    uniforms->textureFactor = at("device_TextureFactor");
}

bool GlDisplayHost::BuildDrawProgram() {
    // Depth 0..1 straight through where GL can take it; otherwise every program remaps it.
    auto clipControl = reinterpret_cast<void(APIENTRYP)(GLenum, GLenum)>(SDL_GL_GetProcAddress("glClipControl"));
    // VELKOR_GL_NO_CLIP_CONTROL=1 takes the remap on any driver (the tests run both ways).
    const char* refuse = std::getenv("VELKOR_GL_NO_CLIP_CONTROL");
    // The extension is checked as well as the pointer, because a driver may hand out an address
    // for a function it does not support.
    m_clipControlled = clipControl && HasGlExtension(m_gl, "GL_ARB_clip_control") && !(refuse && *refuse == '1');
    // This is context state, set once and relied on from then on: SetDeviceUniforms reads
    // m_clipControlled to tell programs whether they must remap depth themselves.
    if (m_clipControlled) clipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    m_drawProgram = LinkFile("FixedFunction.glsl", "", "fixed-function");
    if (!m_drawProgram) return false;
    FindDeviceUniforms(m_drawProgram, &m_drawUniforms);
    m_gl.GenBuffers(1, &m_sharedBlock);
    // The new buffer has no defined contents yet, so the first ApplyEffectValues must upload
    // whatever its values are.
    m_sharedKnown = false;
    m_gl.BindBuffer(GL_UNIFORM_BUFFER, m_sharedBlock);
    m_gl.BufferData(GL_UNIFORM_BUFFER, kSharedFloats * sizeof(float), nullptr, GL_STREAM_DRAW);
    m_gl.BindBufferBase(GL_UNIFORM_BUFFER, kSharedBinding, m_sharedBlock);
    // A vertex without a colour is white, without a second colour black.
    m_gl.VertexAttrib4f(2, 1.0f, 1.0f, 1.0f, 1.0f);
    // These are the context's current attribute values, which GL uses for attributes 2 and 3
    // whenever a vertex array does not enable them.
    m_gl.VertexAttrib4f(3, 0.0f, 0.0f, 0.0f, 0.0f);
    return GlSucceeded("draw program");
}

// Sends the device's state to the program in use, so that program has to be bound first and the
// uniforms have to be its own. Nothing is cached here: each uniform the program has is sent on
// every call.
void GlDisplayHost::SetDeviceUniforms(const DeviceUniforms& u, const DrawCall& draw) {
    const std::uint32_t* s = m_states;
    if (u.registers >= 0) m_gl.Uniform4fv(u.registers, 4, draw.vertexConstants);
    if (u.fixup >= 0) {
        // Just under half a pixel right and down, so pixel centres fall on whole screen
        // coordinates and an edge through a centre keeps to the top-left rule.
        const float w = m_viewport.width ? static_cast<float>(m_viewport.width) : 1.0f;
        // A viewport of zero size counts as one pixel, which keeps the divisions below finite.
        const float h = m_viewport.height ? static_cast<float>(m_viewport.height) : 1.0f;
        constexpr float kHalf = 63.0f / 64.0f;  // in clip units per pixel: 2 / size x 63 / 128
        // At 640 x 480 this is about 0.00154 right and 0.00205 down, each 63/128 of a pixel; y is
        // negative because clip space points up. The third value is 1 when the program has to
        // remap depth to GL's -1..1 range.
        const float fixup[4] = {kHalf / w, -kHalf / h, m_clipControlled ? 0.0f : 1.0f, 0.0f};
        m_gl.Uniform4fv(u.fixup, 1, fixup);
    }
    if (u.alphaFunc >= 0)
        m_gl.Uniform1i(u.alphaFunc, s[rs::AlphaTestEnable] ? static_cast<GLint>(s[rs::AlphaFunc]) : GLint{CmpAlways});
    // The reference goes out on the 0 to 255 scale, not 0 to 1, and only its low byte counts.
    if (u.alphaRef >= 0) m_gl.Uniform1f(u.alphaRef, static_cast<float>(s[rs::AlphaRef] & 0xFF));
    if (u.fogEnable >= 0) m_gl.Uniform1i(u.fogEnable, s[rs::FogEnable] ? 1 : 0);
    if (u.fogColour >= 0) {
        float colour[4];
        ColourOf(s[rs::FogColour], colour);
        m_gl.Uniform4fv(u.fogColour, 1, colour);
    }
    if (u.fogTable >= 0) m_gl.Uniform1i(u.fogTable, static_cast<GLint>(s[rs::FogTableMode] & 3));
    if (u.fogRange >= 0) {
        // Start, end and density are stored as float bits, while the vertex fog mode is a small
        // integer that travels in the fourth component.
        const float range[4] = {FloatOf(s[rs::FogStart]), FloatOf(s[rs::FogEnd]), FloatOf(s[rs::FogDensity]),
                                static_cast<float>(s[rs::FogVertexMode] & 3)};
        m_gl.Uniform4fv(u.fogRange, 1, range);
    }
    if (u.stageOps >= 0 || u.stageArgs >= 0) {
        // Four integers for each stage in both arrays, laid out as one ivec4 per stage.
        GLint ops[kTextureStages * 4], args[kTextureStages * 4];
        for (std::uint32_t i = 0; i < kTextureStages; ++i) {
            const std::uint32_t* t = m_stageStates[i];
            auto found = draw.textures[i] ? m_textures.find(draw.textures[i]) : m_textures.end();
            // Tells the program what to sample: 0 for no texture, 1 for a flat one, 2 for a cube.
            // A handle m_textures does not know counts as no texture.
            const GLint kind = found == m_textures.end() ? 0 : found->second.desc.cube ? 2 : 1;
            ops[i * 4] = static_cast<GLint>(t[tss::ColourOp]);
            ops[i * 4 + 1] = static_cast<GLint>(t[tss::ColourArg1]);
            ops[i * 4 + 2] = static_cast<GLint>(t[tss::ColourArg2]);
            ops[i * 4 + 3] = static_cast<GLint>(t[tss::AlphaOp]);
            args[i * 4] = static_cast<GLint>(t[tss::AlphaArg1]);
            args[i * 4 + 1] = static_cast<GLint>(t[tss::AlphaArg2]);
            args[i * 4 + 2] = kind;
            args[i * 4 + 3] = (t[tss::TextureTransformFlags] & tss::kTransformProjected) ? 1 : 0;
        }
        if (u.stageOps >= 0) m_gl.Uniform4iv(u.stageOps, kTextureStages, ops);
        if (u.stageArgs >= 0) m_gl.Uniform4iv(u.stageArgs, kTextureStages, args);
    }
    if (u.textureFactor >= 0) {
        float factor[4];
        ColourOf(s[rs::TextureFactor], factor);
        m_gl.Uniform4fv(u.textureFactor, 1, factor);
    }
}

// Makes the next bind of each kind reach GL. Call it after raw GL binds, and after deleting
// programs or textures: GL can give a deleted name out again, and the cache would then take the
// new object for one already bound.
void GlDisplayHost::ForgetBindings() {
    m_boundProgram = m_boundVertexArray = m_activeUnit = kUnknown;
    for (GLuint* unit : m_unitTextures) unit[0] = unit[1] = kUnknown;
    for (GLuint& sampler : m_unitSamplers) sampler = kUnknown;
}

void GlDisplayHost::UseProgram(GLuint program) {
    if (program == m_boundProgram) return;
    m_gl.UseProgram(program);
    m_boundProgram = program;
}

void GlDisplayHost::BindVertexArray(GLuint vertexArray) {
    if (vertexArray == m_boundVertexArray) return;
    m_gl.BindVertexArray(vertexArray);
    m_boundVertexArray = vertexArray;
}

// A unit holds a flat and a cube binding at the same time, so each has its own cache entry. Units
// from kSamplers up have no entry and are bound every time. The active unit changes only when a
// bind is really needed.
void GlDisplayHost::BindUnitTexture(GLuint unit, bool cube, GLuint name) {
    GLuint* bound = unit < kSamplers ? &m_unitTextures[unit][cube ? 1 : 0] : nullptr;
    if (bound && *bound == name) return;
    if (m_activeUnit != unit) {
        m_gl.ActiveTexture(GL_TEXTURE0 + unit);
        m_activeUnit = unit;
    }
    m_gl.BindTexture(cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, name);
    if (bound) *bound = name;
}

// Samplers are bound by unit number, so the active unit does not matter here.
void GlDisplayHost::BindUnitSampler(GLuint unit, GLuint sampler) {
    GLuint* bound = unit < kSamplers ? &m_unitSamplers[unit] : nullptr;
    if (bound && *bound == sampler) return;
    m_gl.BindSampler(unit, sampler);
    if (bound) *bound = sampler;
}

void GlDisplayHost::BindStageTextures(const DrawCall& draw) {
    for (std::uint32_t stage = 0; stage < kTextureStages; ++stage) {
        auto texture = draw.textures[stage] ? m_textures.find(draw.textures[stage]) : m_textures.end();
        const bool cube = texture != m_textures.end() && texture->second.desc.cube;
        // Both targets are set for each stage, with 0 where nothing fits, so a texture left by an
        // earlier draw is not sampled by this one.
        BindUnitTexture(stage, false, texture != m_textures.end() && !cube ? texture->second.name : 0);
        // A cube sits eight units up, sampled with its stage's sampler states.
        BindUnitTexture(8 + stage, true, cube ? texture->second.name : 0);
        BindUnitSampler(8 + stage, m_samplers[stage]);
    }
}

// Builds one program per technique and records where each parameter goes. A technique that fails
// does not fail the call: it is marked invalid, keeps its index, and TechniqueValid reports it.
DisplayResult GlDisplayHost::CreateEffect(const GpuEffect* effect, const EffectDesc& desc) {
    if (!m_device || !MakeCurrent()) return kDisplayInvalidCall;
    EffectMirror mirror;
    for (std::uint32_t t = 0; t < desc.techniqueCount; ++t) {
        const EffectTechniqueDesc& technique = desc.techniques[t];
        EffectProgram made;
        bool valid = true;
        if (technique.passes == 0) {
            // Holds values only (the shared-parameter effect): nothing to draw with.
        } else if (technique.vertexShaderModel == 0 && technique.pixelShaderModel == 0) {
            // With neither shader model set, the technique has no program of its own and is only
            // marked as fixed.
            made.fixed = true;
        } else {
            // The file picks its variant by this define: a technique named t_2x gets TECHNIQUE_2X,
            // any other name TECHNIQUE_11.
            std::string defines = std::string("#define TECHNIQUE_") +
                                  (std::strcmp(technique.name, "t_2x") == 0 ? "2X" : "11") + "\n";
            if (technique.pixelShaderModel == 0) defines += "#define FIXED_PIXEL\n";
            const std::string file = std::string(desc.name) + ".glsl";
            const std::string what = std::string(desc.name) + " " + technique.name;
            made.program = LinkFile(file.c_str(), defines, what.c_str());
            valid = made.program != 0;
        }
        if (made.program) {
            FindDeviceUniforms(made.program, &made.device);
            // Units are handed out in parameter order, and only to textures the linked program
            // really uses. If the first of three textures is inactive, the second takes unit 8 and
            // the third unit 9.
            int next = kFirstEffectUnit;
            m_gl.UseProgram(made.program);
            for (std::uint32_t p = 0; p < desc.paramCount; ++p) {
                const EffectParamDesc& param = desc.params[p];
                GLint at = m_gl.GetUniformLocation(made.program, param.name);
                int unit = -1;
                if (at >= 0 && (param.type == EffectParamType::Texture || param.type == EffectParamType::CubeTexture)) {
                    if (next >= kUnits) {
                        DebugPrintf("desktop display: %s %s samples more textures than there are units\n", desc.name,
                                    technique.name);
                        valid = false;
                        break;
                    }
                    unit = next++;
                    m_gl.Uniform1i(at, unit);
                }
                // One entry per parameter, -1 included, so index i here means parameter i;
                // ApplyEffectValues walks both lists by the index of the draw's values.
                made.locations.push_back(at);
                made.units.push_back(unit);
            }
            m_gl.UseProgram(0);
            ForgetBindings();
            if (!valid) {
                m_gl.DeleteProgram(made.program);
                made.program = 0;
            }
        }
        // Both lists grow together, failed techniques included, so a technique's index is the same
        // in each.
        mirror.techniques.push_back(std::move(made));
        mirror.valid.push_back(valid);
    }
    m_effects[effect] = std::move(mirror);
    return GlSucceeded("effect creation") ? kDisplayOk : kDisplayInvalidCall;
}

// An effect without a mirror here counts as valid; for a known effect an index past its techniques
// does not.
bool GlDisplayHost::TechniqueValid(const GpuEffect* effect, std::uint32_t technique) {
    auto found = m_effects.find(effect);
    if (found == m_effects.end()) return true;
    return technique < found->second.valid.size() && found->second.valid[technique];
}

// The programs are deleted only while the context can be made current, but the record goes in
// either case, so a later effect at the same address does not find the old one.
void GlDisplayHost::EffectReleased(const GpuEffect* effect) {
    auto found = m_effects.find(effect);
    if (found == m_effects.end()) return;
    if (m_context && MakeCurrent())
        for (const EffectProgram& program : found->second.techniques)
            if (program.program) m_gl.DeleteProgram(program.program);
    ForgetBindings();
    m_effects.erase(found);
}

// Sends a draw's effect values to its program, which must already be in use: textures to their
// units, shared values to the block, the rest to plain uniforms.
void GlDisplayHost::ApplyEffectValues(const EffectProgram& program, const DrawCall& draw) {
    // Shared values that are not set stay zero, and do not carry over from the previous draw.
    float shared[kSharedFloats] = {};
    const std::uint32_t count = std::min<std::uint32_t>(draw.effectValueCount,
                                                        static_cast<std::uint32_t>(program.locations.size()));
    for (std::uint32_t i = 0; i < count; ++i) {
        const EffectValue& value = draw.effectValues[i];
        if (program.units[i] >= 0) {
            // A texture never set samples as none (black), not as whatever the unit held.
            auto texture = value.set && value.texture ? m_textures.find(value.texture) : m_textures.end();
            const bool cube = value.type == EffectParamType::CubeTexture;
            // A flat texture given to a cube parameter, or the reverse, is bound as none, because
            // it cannot be bound to the other target.
            const GLuint name = texture != m_textures.end() && texture->second.desc.cube == cube ? texture->second.name : 0;
            const GLuint unit = static_cast<GLuint>(program.units[i]);
            BindUnitTexture(unit, cube, name);
            // The n-th texture an effect samples takes sampler n's states.
            BindUnitSampler(unit, m_samplers[unit - kFirstEffectUnit]);
            continue;
        }
        // A plain uniform that is not set keeps the value the program last received.
        if (!value.set) continue;
        if (value.shared) {
            for (const SharedSlot& slot : kSharedSlots) {
                if (std::strcmp(slot.name, value.name) != 0) continue;
                // The copy is cut to the slot's size so a longer value cannot run into the next
                // one; a shorter one leaves the slot's rest at zero.
                std::memcpy(shared + slot.offset, value.floats,
                            sizeof(float) * std::min<std::uint32_t>(value.floatCount, static_cast<std::uint32_t>(slot.floats)));
            }
            continue;
        }
        const GLint at = program.locations[i];
        if (at < 0 || value.floatCount == 0) continue;
        const GLsizei n = static_cast<GLsizei>(value.floatCount);
        switch (value.type) {
            case EffectParamType::Float: m_gl.Uniform1fv(at, n, value.floats); break;
            // GL counts array elements, not floats: six floats for a two-component uniform are
            // three elements.
            case EffectParamType::Float2: m_gl.Uniform2fv(at, n / 2, value.floats); break;
            case EffectParamType::Float3: m_gl.Uniform3fv(at, n / 3, value.floats); break;
            case EffectParamType::Float4:
            case EffectParamType::Float3x4: m_gl.Uniform4fv(at, n / 4, value.floats); break;
            // Rows as given become GLSL columns: for a matrix set transposed, `v * m` is the row
            // vector times the matrix before its transposition.
            case EffectParamType::Float4x4: m_gl.UniformMatrix4fv(at, n / 16, GL_FALSE, value.floats); break;
            default: break;
        }
    }
    // The block is sent only when its values change: rewriting a buffer queued draws still read
    // costs the driver a copy.
    if (m_sharedKnown && std::memcmp(m_sharedUploaded.data(), shared, sizeof shared) == 0) return;
    m_gl.BindBuffer(GL_UNIFORM_BUFFER, m_sharedBlock);
    m_gl.BufferSubData(GL_UNIFORM_BUFFER, 0, sizeof shared, shared);
    // The copy kept for the comparison is updated together with the buffer, so the two always
    // agree.
    m_sharedUploaded.assign(shared, shared + kSharedFloats);
    m_sharedKnown = true;
}

}  // namespace platform::desktop
