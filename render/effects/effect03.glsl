// Lit model with the road tint over the environment.
#define ENVIRONMENT
#include "Model.glsl"
