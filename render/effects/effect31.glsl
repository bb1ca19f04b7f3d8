// Paintable, damageable model.
#define DAMAGE
#include "Model.glsl"
