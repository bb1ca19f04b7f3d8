// What every effect program shares: the pool's values in one block, the per-object values,
// lighting, distance fog and the HyperLow fade.
#include "Device.glsl"

layout(std140) uniform SharedParameters {
    mat4 s_WorldToScreen;             // "ViewProjection", set transposed
    vec4 s_FogParams;                 // -1 / (end - start), end / (end - start), least visibility, 70
    vec4 s_CamPos;
    vec4 s_LightAmbientColour;
    vec4 s_LightDirectionalColour;
    vec4 s_LightDirectionalDirection; // the way the light travels
    mat4 s_WorldToEnvMap;
    mat4 s_TexToWorld;
    mat4 s_CameraToScreen;
};

uniform mat4 g_ObjectToWorld;         // "World", set transposed
uniform float g_fAlpha;
uniform float g_fBrightness;
uniform float g_fExtrusion;
uniform vec3 g_LightInstanceDirection;
uniform vec4 g_LightInstanceColour;
uniform vec4 g_SpecColourAndPower;
uniform vec4 g_envSpecColourAndLerpFactor;
uniform vec2 g_HyperLowParams;
uniform mat4 g_WorldToCam;

// The light reaching a surface of world normal n: ambient, the view's directional light and the
// instance's own directional light.
vec3 Lighting(vec3 n) {
    vec3 light = s_LightAmbientColour.rgb;
    light += max(dot(n, -s_LightDirectionalDirection.xyz), 0.0) * s_LightDirectionalColour.rgb;
    if (dot(g_LightInstanceDirection, g_LightInstanceDirection) > 0.0)
        light += max(dot(n, -normalize(g_LightInstanceDirection)), 0.0) * g_LightInstanceColour.rgb;
    return light;
}

// Fog by the distance from the camera: 1 up to the fog start, falling to the least visibility.
float DistanceFog(vec3 world) {
    float d = length(world - s_CamPos.xyz);
    return max(clamp(d * s_FogParams.x + s_FogParams.y, 0.0, 1.0), s_FogParams.z);
}

// The HyperLow fade: 1 near, 0 far, linear in the camera-space distance.
float HyperLowFade(vec4 world) {
    vec4 camera = world * g_WorldToCam;
    return clamp(length(camera.xyz) * g_HyperLowParams.x + g_HyperLowParams.y, 0.0, 1.0);
}
