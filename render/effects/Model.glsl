// The model effects: lit, textured, fogged geometry. Options (defined before the include):
// NORMAL_MAP, ENVIRONMENT (the tint of g_envSpecColourAndLerpFactor over the environment cube),
// PROJECTOR (the view's projector texture adds light), LERP (two texture frames), HYPERLOW,
// COLOUR_FIXER, DAMAGE, SKINNED, SHADOW_VOLUME, UNLIT (the texture and the vertex colour alone).
// "t_2x" adds the noise detail. A vertex colour,
// where the declaration gives one, multiplies the lit colour and the alpha.
#include "Common.glsl"

uniform sampler2D g_TextureDiffuse;
uniform sampler2D g_TextureNormalMap;
uniform samplerCube s_TextureEnvironment;
uniform sampler2D s_TextureProjector;
#ifdef TECHNIQUE_2X
uniform sampler2D g_TextureNoise;
#endif
#ifdef LERP
uniform float g_TextureLerp;
uniform sampler2D g_TextureDiffuse1;
uniform sampler2D g_TextureDiffuse2;
#endif
#ifdef COLOUR_FIXER
uniform mat4 g_ColourFixer;  // set transposed: the sector's colour transform
#endif
#ifdef DAMAGE
uniform sampler2D g_TextureClean;
uniform sampler2D g_TextureDamage;
uniform sampler2D g_TextureColourednessMask;
uniform vec2 g_DamageFactor;
uniform vec4 g_colourWeightsVec;
#endif
#ifdef SKINNED
uniform vec4 g_mWorldMatrixArray[66];  // 22 bones, three rows each (the bone's columns)
#endif

#ifdef VERTEX
out vec2 v_Uv;
out vec3 v_World;
out vec3 v_Normal;
out vec4 v_Colour;
out float v_Fog;
out float v_Depth;
out float v_Fade;

#ifdef SKINNED
vec3 Bone(int bone, vec4 p) {
    return vec3(dot(p, g_mWorldMatrixArray[bone * 3]), dot(p, g_mWorldMatrixArray[bone * 3 + 1]),
                dot(p, g_mWorldMatrixArray[bone * 3 + 2]));
}
// Up to four bones by the colour's bytes in memory order, weighted.
vec4 Skin(vec4 p, out vec3 n) {
    ivec4 bones = clamp(ivec4(in_Colour0.zyxw * 255.0 + 0.5), 0, 21);
    vec4 w = in_BlendWeight;
    vec3 position = Bone(bones.x, p) * w.x + Bone(bones.y, p) * w.y + Bone(bones.z, p) * w.z + Bone(bones.w, p) * w.w;
    vec4 normal = vec4(in_Normal, 0.0);
    n = Bone(bones.x, normal) * w.x + Bone(bones.y, normal) * w.y + Bone(bones.z, normal) * w.z +
        Bone(bones.w, normal) * w.w;
    return vec4(position, 1.0);
}
#endif

void main() {
    vec4 p = vec4(in_Position.xyz, 1.0);
    vec3 n = in_Normal;
#ifdef SKINNED
    p = Skin(p, n);
#endif
    vec4 world = p * g_ObjectToWorld;
    vec3 normal = (vec4(n, 0.0) * g_ObjectToWorld).xyz;
    normal = dot(normal, normal) > 0.0 ? normalize(normal) : normal;
#ifdef SHADOW_VOLUME
    // Faces turned away from the light are pushed along it: the volume's far cap and sides.
    if (dot(normal, s_LightDirectionalDirection.xyz) > 0.0)
        world.xyz += normalize(s_LightDirectionalDirection.xyz) * g_fExtrusion;
#endif
    vec4 clip = world * s_WorldToScreen;
    v_Uv = in_TexCoord0.xy;
    v_World = world.xyz;
    v_Normal = normal;
#ifdef SKINNED
    v_Colour = vec4(1.0);  // a skinned vertex's colour names its bones
#else
    // White unless the declaration gives a colour (the coloured model's, at byte 32).
    v_Colour = in_Colour0;
#endif
    v_Fog = DistanceFog(world.xyz);
    v_Depth = clip.w;
    v_Fade = 1.0;
#ifdef HYPERLOW
    v_Fade = HyperLowFade(world);
#endif
    gl_Position = ToDevice(clip);
}
#endif

#ifdef FRAGMENT
in vec2 v_Uv;
in vec3 v_World;
in vec3 v_Normal;
in vec4 v_Colour;
in float v_Fog;
in float v_Depth;
in float v_Fade;

void main() {
#ifdef SHADOW_VOLUME
    // Only stencil counts; what reaches colour is masked by the pass's states.
    Finish(vec4(0.0, 0.0, 0.0, 1.0), 1.0, v_Depth);
#else
    vec3 n = normalize(v_Normal);
#ifdef NORMAL_MAP
    // The normal map tilts the surface normal by its x and y in the surface's plane.
    vec3 bump = texture(g_TextureNormalMap, v_Uv).xyz * 2.0 - 1.0;
    n = normalize(n + vec3(bump.x, 0.0, bump.y));
#endif
#if defined(DAMAGE)
    vec4 clean = texture(g_TextureClean, v_Uv);
    vec4 damage = texture(g_TextureDamage, v_Uv);
    float mask = texture(g_TextureColourednessMask, v_Uv).r;
    // Paint tints the clean surface where the mask says; damage shows by the factor.
    clean.rgb *= mix(vec3(1.0), g_colourWeightsVec.rgb, mask);
    vec4 texel = mix(clean, damage, clamp(g_DamageFactor.x * damage.a, 0.0, 1.0));
#elif defined(LERP)
    vec4 texel = mix(texture(g_TextureDiffuse1, v_Uv), texture(g_TextureDiffuse2, v_Uv), g_TextureLerp);
#else
    vec4 texel = texture(g_TextureDiffuse, v_Uv);
#endif
#ifdef TECHNIQUE_2X
    // Fine noise breaks up the texture's repetition at close range.
    texel.rgb *= 0.75 + 0.5 * texture(g_TextureNoise, v_Uv * 8.0).r;
#endif
    vec3 light = Lighting(n);
#ifdef PROJECTOR
    vec4 projected = vec4(v_World, 1.0) * s_TexToWorld;
    if (projected.w > 0.0) light += texture(s_TextureProjector, projected.xy / projected.w).rgb;
#endif
    // The renderer's brightness of 166/255 makes the factor of two a gain of 1.30.
#ifdef UNLIT
    light = vec3(1.0 / (2.0 * g_fBrightness));
#endif
    vec4 colour = vec4(texel.rgb * light * (2.0 * g_fBrightness) * v_Colour.rgb, texel.a * g_fAlpha * v_Colour.a);
#ifdef ENVIRONMENT
    vec3 view = normalize(v_World - s_CamPos.xyz);
    vec3 reflected = reflect(view, n);
    colour.rgb += texture(s_TextureEnvironment, reflected).rgb * g_envSpecColourAndLerpFactor.rgb;
#endif
#ifdef DAMAGE
    // Paint's highlight from the instance light.
    vec3 toEye = normalize(s_CamPos.xyz - v_World);
    vec3 half_ = normalize(toEye - normalize(s_LightDirectionalDirection.xyz + vec3(0.0, 1e-6, 0.0)));
    colour.rgb += g_SpecColourAndPower.rgb * pow(max(dot(n, half_), 0.0), max(g_SpecColourAndPower.w, 1.0));
    colour.rgb += g_envSpecColourAndLerpFactor.rgb * g_envSpecColourAndLerpFactor.w *
                  texture(s_TextureEnvironment, reflect(-toEye, n)).rgb;
#endif
#ifdef COLOUR_FIXER
    colour.rgb = (vec4(colour.rgb, 1.0) * g_ColourFixer).rgb;
#endif
    colour.a *= v_Fade;
    Finish(colour, v_Fog, v_Depth);
#endif
}
#endif
