// Particles: each vertex carries its particle's start, velocity and acceleration, its birth and
// life, its corner offset (camera space) and its start and end colours; the program moves it to
// the time of g_TimeAndConstants.x. With FIXED_PIXEL the texture stages colour it.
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
    float birth = in_BlendWeight.x, life = in_BlendWeight.y;
    float age = max(g_TimeAndConstants.x - birth, 0.0);
    float phase = life > 0.0 ? clamp(age / life, 0.0, 1.0) : g_TimeAndConstants.z;
    vec3 start = in_Position.xyz * g_Compression.xyz;
    vec3 moved = start + in_Position1.xyz * age + g_TimeAndConstants.w * in_TexCoord1.xyz * age * age;
    vec4 world = vec4(moved, 1.0) * g_ObjectToWorld;
    // The corner is offset in camera space: its clip offset is the offset through the projection.
    float size = mix(in_TexCoord3.x, in_TexCoord3.y, phase);
    vec4 corner = vec4(in_TexCoord2.xy * (size != 0.0 ? size : 1.0), 0.0, 0.0) * s_CameraToScreen;
    vec4 clip = world * s_WorldToScreen + corner;
    v_Colour = mix(in_Colour0, in_Colour1, phase);
    v_Uv = in_TexCoord0;
    v_Fog = DistanceFog(world.xyz);
    v_Depth = clip.w;
    gl_Position = ToDevice(clip);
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
