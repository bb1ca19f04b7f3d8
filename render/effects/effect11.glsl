// Lit model under the water tint.
#define ENVIRONMENT
#include "Model.glsl"
