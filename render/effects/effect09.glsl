// Two texture frames blended by the clock under the water tint.
#define LERP
#define ENVIRONMENT
#include "Model.glsl"
