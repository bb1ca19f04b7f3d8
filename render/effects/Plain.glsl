// The plain effects. SPRITE: positions already in clip space (x, y), the vertex colour times the
// diffuse texture, no fog. Otherwise world positions through the view, the vertex colour alone.
#include "Common.glsl"
uniform sampler2D g_TextureDiffuse;

#ifdef VERTEX
out vec4 v_Colour;
out vec2 v_Uv;
out float v_Fog;
out float v_Depth;
void main() {
#ifdef SPRITE
    vec4 clip = vec4(in_Position.xy, 0.0, 1.0);
    v_Fog = 1.0;
#else
    vec4 world = vec4(in_Position.xyz, 1.0) * g_ObjectToWorld;
    vec4 clip = world * s_WorldToScreen;
    v_Fog = DistanceFog(world.xyz);
#endif
    v_Colour = in_Colour0;
    v_Uv = in_TexCoord0.xy;
    v_Depth = clip.w;
    gl_Position = ToDevice(clip);
}
#endif

#ifdef FRAGMENT
in vec4 v_Colour;
in vec2 v_Uv;
in float v_Fog;
in float v_Depth;
void main() {
#ifdef SPRITE
    Finish(v_Colour * texture(g_TextureDiffuse, v_Uv), v_Fog, v_Depth);
#else
    Finish(v_Colour, v_Fog, v_Depth);
#endif
}
#endif
