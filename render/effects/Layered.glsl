// A lit model over the stage textures: s0 the base layer, s1 a detail layer doubling around grey
// (s2 and s3 are declared by the effect and not read).
#include "Common.glsl"
uniform sampler2D s0;
uniform sampler2D s1;

#ifdef VERTEX
out vec2 v_Uv;
out vec3 v_Normal;
out vec4 v_Colour;
out float v_Fog;
out float v_Depth;
void main() {
    vec4 world = vec4(in_Position.xyz, 1.0) * g_ObjectToWorld;
    vec4 clip = world * s_WorldToScreen;
    v_Uv = in_TexCoord0.xy;
    v_Normal = (vec4(in_Normal, 0.0) * g_ObjectToWorld).xyz;
    v_Colour = in_Colour0;
    v_Fog = DistanceFog(world.xyz);
    v_Depth = clip.w;
    gl_Position = ToDevice(clip);
}
#endif

#ifdef FRAGMENT
in vec2 v_Uv;
in vec3 v_Normal;
in vec4 v_Colour;
in float v_Fog;
in float v_Depth;
void main() {
    vec4 texel = texture(s0, v_Uv);
    texel.rgb *= 2.0 * texture(s1, v_Uv).rgb;
    vec3 n = dot(v_Normal, v_Normal) > 0.0 ? normalize(v_Normal) : vec3(0.0, 1.0, 0.0);
    Finish(vec4(texel.rgb * Lighting(n) * (2.0 * g_fBrightness), texel.a * g_fAlpha), v_Fog, v_Depth);
}
#endif
