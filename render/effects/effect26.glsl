// Lit model lit further by the view's projector.
#define PROJECTOR
#include "Model.glsl"
