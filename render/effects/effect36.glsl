// Skinned model (22 bones) with the road tint over the environment.
#define SKINNED
#define ENVIRONMENT
#include "Model.glsl"
