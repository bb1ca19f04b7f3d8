// Shadow volume of a skinned model (vertex program only).
#define SKINNED
#define SHADOW_VOLUME
#include "Model.glsl"
