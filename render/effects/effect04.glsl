// Lit model.
#include "Model.glsl"
