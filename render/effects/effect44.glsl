// Textured particles.
#include "Particle.glsl"
