// Particle lines (vertex program only; the texture stages colour them).
#include "Particle.glsl"
