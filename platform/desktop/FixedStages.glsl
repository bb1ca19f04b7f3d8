// The fixed-function texture stages: each stage combines its arguments by its colour and alpha
// operations; a stage whose operation is "disable" ends the chain. A stage without a texture
// passes the current colour on unchanged.
uniform sampler2D device_Stage0, device_Stage1, device_Stage2, device_Stage3;
uniform sampler2D device_Stage4, device_Stage5, device_Stage6, device_Stage7;
uniform samplerCube device_Cube0, device_Cube1, device_Cube2, device_Cube3;
uniform samplerCube device_Cube4, device_Cube5, device_Cube6, device_Cube7;
uniform ivec4 device_StageOps[8];   // colour op, colour arg 1, colour arg 2, alpha op
uniform ivec4 device_StageArgs[8];  // alpha arg 1, alpha arg 2, texture (0 none, 1 2D, 2 cube), projected
uniform vec4 device_TextureFactor;

vec4 Sample2D(int stage, vec2 uv) {
    if (stage == 0) return texture(device_Stage0, uv);
    if (stage == 1) return texture(device_Stage1, uv);
    if (stage == 2) return texture(device_Stage2, uv);
    if (stage == 3) return texture(device_Stage3, uv);
    if (stage == 4) return texture(device_Stage4, uv);
    if (stage == 5) return texture(device_Stage5, uv);
    if (stage == 6) return texture(device_Stage6, uv);
    return texture(device_Stage7, uv);
}
vec4 SampleCube(int stage, vec3 uvw) {
    if (stage == 0) return texture(device_Cube0, uvw);
    if (stage == 1) return texture(device_Cube1, uvw);
    if (stage == 2) return texture(device_Cube2, uvw);
    if (stage == 3) return texture(device_Cube3, uvw);
    if (stage == 4) return texture(device_Cube4, uvw);
    if (stage == 5) return texture(device_Cube5, uvw);
    if (stage == 6) return texture(device_Cube6, uvw);
    return texture(device_Cube7, uvw);
}
vec4 StageTexel(int stage, vec4 uv) {
    int kind = device_StageArgs[stage].z;
    if (device_StageArgs[stage].w != 0 && uv.w != 0.0) uv /= uv.w;
    return kind == 2 ? SampleCube(stage, uv.xyz) : Sample2D(stage, uv.xy);
}
// Arguments: 0 diffuse, 1 current, 2 texture, 3 texture factor, 4 specular; +16 complement,
// +32 alpha replicated.
vec4 StageArg(int arg, vec4 diffuse, vec4 current, vec4 texel, vec4 specular) {
    int which = arg & 15;
    vec4 v = which == 0 ? diffuse : which == 2 ? texel : which == 3 ? device_TextureFactor
           : which == 4 ? specular : current;
    if ((arg & 32) != 0) v = v.aaaa;
    if ((arg & 16) != 0) v = vec4(1.0) - v;
    return v;
}
vec4 StageOp(int op, vec4 a1, vec4 a2, vec4 diffuse, vec4 current, vec4 texel) {
    if (op == 2) return a1;
    if (op == 3) return a2;
    if (op == 5) return a1 * a2 * 2.0;
    if (op == 6) return a1 * a2 * 4.0;
    if (op == 7) return a1 + a2;
    if (op == 8) return a1 + a2 - 0.5;
    if (op == 9) return (a1 + a2 - 0.5) * 2.0;
    if (op == 10) return a1 - a2;
    if (op == 11) return a1 + a2 - a1 * a2;
    if (op == 12) return mix(a2, a1, diffuse.a);
    if (op == 13) return mix(a2, a1, texel.a);
    if (op == 14) return mix(a2, a1, device_TextureFactor.a);
    if (op == 15) return a1 + a2 * (1.0 - texel.a);
    if (op == 16) return mix(a2, a1, current.a);
    if (op == 24) return vec4(clamp(4.0 * dot(a1.rgb - 0.5, a2.rgb - 0.5), 0.0, 1.0));
    return a1 * a2;
}
vec4 FixedStages(vec4 diffuse, vec4 specular, vec4 uv[8]) {
    vec4 current = diffuse;
    for (int i = 0; i < 8; ++i) {
        ivec4 ops = device_StageOps[i];
        ivec4 args = device_StageArgs[i];
        if (ops.x == 1) break;
        if (args.z == 0) continue;
        vec4 texel = StageTexel(i, uv[i]);
        vec4 colour = StageOp(ops.x, StageArg(ops.y, diffuse, current, texel, specular),
                              StageArg(ops.z, diffuse, current, texel, specular), diffuse, current, texel);
        float alpha = ops.w == 1 ? current.a
                    : StageOp(ops.w, StageArg(args.x, diffuse, current, texel, specular),
                              StageArg(args.y, diffuse, current, texel, specular), diffuse, current, texel).a;
        current = clamp(vec4(colour.rgb, alpha), 0.0, 1.0);
    }
    return current;
}
