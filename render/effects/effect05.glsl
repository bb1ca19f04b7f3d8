// Lit normal-mapped model with the road tint over the environment.
#define NORMAL_MAP
#define ENVIRONMENT
#include "Model.glsl"
