// Two texture frames blended by the clock.
#define LERP
#include "Model.glsl"
