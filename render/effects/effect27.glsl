// Sector model through its colour fixer, lit further by the projector.
#define COLOUR_FIXER
#define PROJECTOR
#include "Model.glsl"
