// The fixed-function pipeline: position by vertex constants 0-3 (one output component per
// register), the diffuse colour (white without one) through the texture stages, fog from the
// render states with the clip w as depth.
#include "Device.glsl"
#ifdef VERTEX
uniform vec4 device_Registers[4];
out vec4 v_Diffuse;
out vec4 v_Specular;
out vec4 v_Uv[4];
out float v_Depth;
out float v_Fog;
void main() {
    vec4 p = vec4(dot(in_Position, device_Registers[0]), dot(in_Position, device_Registers[1]),
                  dot(in_Position, device_Registers[2]), dot(in_Position, device_Registers[3]));
    v_Diffuse = in_Colour0;
    v_Specular = in_Colour1;
    v_Uv[0] = in_TexCoord0;
    v_Uv[1] = in_TexCoord1;
    v_Uv[2] = in_TexCoord2;
    v_Uv[3] = in_TexCoord3;
    v_Depth = p.w;
    v_Fog = FogOf(int(device_FogRange.w), p.w);
    gl_Position = ToDevice(p);
}
#endif
#ifdef FRAGMENT
#include "FixedStages.glsl"
in vec4 v_Diffuse;
in vec4 v_Specular;
in vec4 v_Uv[4];
in float v_Depth;
in float v_Fog;
void main() {
    vec4 uv[8] = vec4[8](v_Uv[0], v_Uv[1], v_Uv[2], v_Uv[3], v_Uv[0], v_Uv[0], v_Uv[0], v_Uv[0]);
    Finish(FixedStages(v_Diffuse, v_Specular, uv), v_Fog, v_Depth);
}
#endif
