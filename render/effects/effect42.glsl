// Vertex-coloured world geometry.
#include "Plain.glsl"
