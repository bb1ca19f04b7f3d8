#include "render/Material.h"

void ClassifyMaterial(MaterialRecord&) {}

void RefineMaterial(MaterialRecord&) {}
