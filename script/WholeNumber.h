#pragma once
// Floats from mission data turned into whole numbers through the one checked conversion
// (core/WholeNumber.h), with the node's own report of a refused value.
#include <cstdint>

#include "core/WholeNumber.h"

// WholePart for a node's property; a refused value leaves *out at its default and is logged with
// the node and the property's name.
bool PropertyWholePart(float v, int32_t* out, const char* node, const char* property);
