// Far, low-detail model fading out with distance (HyperLow).
#define HYPERLOW
#include "Model.glsl"
