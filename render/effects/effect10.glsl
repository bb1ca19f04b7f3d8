// Geometry packages (skid marks, light quads, flares, beams, pools, shadows): their vertex colour
// carries their own light, so the scene's light does not dim them (at night it would leave them
// black).
#define UNLIT
#include "Model.glsl"
