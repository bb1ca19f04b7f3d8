// Opaque lit model.
#include "Model.glsl"
