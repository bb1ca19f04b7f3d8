// Sector model through its colour fixer.
#define COLOUR_FIXER
#include "Model.glsl"
