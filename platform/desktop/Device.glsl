// The device's conventions, shared by every program: row vectors reach GLSL unchanged (a matrix
// set transposed multiplies as `v * m`), depth arrives in 0..1, pixel centres sit where the game
// expects them, and alpha test and fog, which core GL lacks, are the program's last step.
uniform vec4 device_Fixup;     // x, y: half a pixel right and down in clip units; z: 1 remaps depth
uniform int device_AlphaFunc;  // compare function 1-8; 8 (always) while the test is off
uniform float device_AlphaRef; // 0-255
uniform int device_FogEnable;
uniform vec4 device_FogColour;
uniform int device_FogTable;   // 0 none (the vertex's own factor), 1 exp, 2 exp2, 3 linear
uniform vec4 device_FogRange;  // start, end, density, vertex fog mode (as table modes)

#include "Attributes.glsl"

#ifdef VERTEX
// Pixel centres at whole pixels and depth 0..1 onto GL's rules.
vec4 ToDevice(vec4 clip) {
    clip.xy += device_Fixup.xy * clip.w;
    if (device_Fixup.z != 0.0) clip.z = clip.z * 2.0 - clip.w;
    return clip;
}
#endif

// The fog factor of a depth by a fog mode (1 keeps the colour, 0 is all fog).
float FogOf(int mode, float depth) {
    if (mode == 1) return exp(-depth * device_FogRange.z);
    if (mode == 2) return exp(-(depth * device_FogRange.z) * (depth * device_FogRange.z));
    if (mode == 3) {
        float range = device_FogRange.y - device_FogRange.x;
        return range != 0.0 ? (device_FogRange.y - depth) / range : 1.0;
    }
    return 1.0;
}

#ifdef FRAGMENT
out vec4 device_Result;
bool AlphaPasses(float a) {
    if (device_AlphaFunc == 1) return false;
    if (device_AlphaFunc == 2) return a < device_AlphaRef;
    if (device_AlphaFunc == 3) return a == device_AlphaRef;
    if (device_AlphaFunc == 4) return a <= device_AlphaRef;
    if (device_AlphaFunc == 5) return a > device_AlphaRef;
    if (device_AlphaFunc == 6) return a != device_AlphaRef;
    if (device_AlphaFunc == 7) return a >= device_AlphaRef;
    return true;
}
// Alpha test on the 0-255 scale, then fog by the vertex's factor (or the table's by depth).
void Finish(vec4 colour, float vertexFog, float depth) {
    if (!AlphaPasses(floor(clamp(colour.a, 0.0, 1.0) * 255.0 + 0.5))) discard;
    if (device_FogEnable != 0) {
        float f = device_FogTable != 0 ? FogOf(device_FogTable, depth) : vertexFog;
        colour.rgb = mix(device_FogColour.rgb, colour.rgb, clamp(f, 0.0, 1.0));
    }
    device_Result = colour;
}
#endif
