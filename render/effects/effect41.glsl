// Sprites and full-screen quads in clip space.
#define SPRITE
#include "Plain.glsl"
