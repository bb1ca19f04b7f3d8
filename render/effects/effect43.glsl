// Shadow volume of a static model.
#define SHADOW_VOLUME
#include "Model.glsl"
