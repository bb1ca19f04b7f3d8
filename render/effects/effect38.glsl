// Skinned model (22 bones).
#define SKINNED
#include "Model.glsl"
