// Lit model over the stage textures.
#include "Layered.glsl"
