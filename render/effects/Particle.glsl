// Particles: every vertex carries its particle's whole record (the 80-byte billboard vertex):
// start position, start velocity and constant acceleration, its corner's offset (camera space)
// and growth per step, the start and end colours, and its birth and death steps. At the batch
// time T of g_TimeAndConstants.x the particle is a = T - birth steps old: it stands at
// P + V a + A a^2 / 2 with its corner at offset + growth x a and its colour between the start
// and end colours over its life. Outside [0, death - birth) it is not drawn, so a freed slot,
// which keeps its old record, and a blank one stay invisible.
// Lines (effect 45) are streaks: the far end (texture coordinates 255, 255) lies ahead of the
// head by the current velocity times the item's value in steps.
// With FIXED_PIXEL the texture stages colour it.
#include "Common.glsl"
uniform vec4 g_TimeAndConstants;  // time, 0, 1, 0.5
uniform vec4 g_Compression;       // scale of the stored positions
uniform sampler2D g_TextureDiffuse;

#ifdef VERTEX
out vec4 v_Colour;
out vec4 v_Uv;
out float v_Fog;
out float v_Depth;
void main() {
    float birth = in_TexCoord3.x;
    float life = in_TexCoord3.y - birth;
    float age = g_TimeAndConstants.x - birth;
    vec3 velocity = in_TexCoord1.xyz;
    vec3 acceleration = in_TexCoord2.xyz;
    vec3 moved = in_Position.xyz * g_Compression.xyz + velocity * age
               + g_TimeAndConstants.w * acceleration * age * age;
    bool farEnd = in_TexCoord0.x == 255.0 && in_TexCoord0.y == 255.0;
    vec2 corner = in_Position1.xy + in_BlendWeight.xy * age;
    if (farEnd) {
        moved += (velocity + acceleration * age) * in_BlendWeight.x;
        corner = vec2(0.0);
    }
    vec4 world = vec4(moved, 1.0) * g_ObjectToWorld;
    vec4 clip = world * s_WorldToScreen + vec4(corner, 0.0, 0.0) * s_CameraToScreen;
    float phase = life > 0.0 ? clamp(age / life, 0.0, 1.0) : 0.0;
    v_Colour = mix(in_Colour0, in_Colour1, phase);
    v_Uv = in_TexCoord0;
    v_Fog = DistanceFog(world.xyz);
    v_Depth = clip.w;
    gl_Position = ToDevice(clip);
    // Every vertex of a particle outside its life meets at one point beyond the clip volume.
    if (!(age >= 0.0 && age < life)) gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
}
#endif

#ifdef FRAGMENT
in vec4 v_Colour;
in vec4 v_Uv;
in float v_Fog;
in float v_Depth;
#ifdef FIXED_PIXEL
#include "FixedStages.glsl"
#endif
void main() {
#ifdef FIXED_PIXEL
    vec4 uv[8] = vec4[8](v_Uv, v_Uv, v_Uv, v_Uv, v_Uv, v_Uv, v_Uv, v_Uv);
    Finish(FixedStages(v_Colour, vec4(0.0), uv), v_Fog, v_Depth);
#else
    Finish(v_Colour * texture(g_TextureDiffuse, v_Uv.xy), v_Fog, v_Depth);
#endif
}
#endif
