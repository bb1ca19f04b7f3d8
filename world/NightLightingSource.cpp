/*
 * Keeps one installed source pointer; while it is null, callers get a built-in source that answers
 * with the NightLighting defaults.
 */
#include "world/NightLightingSource.h"

namespace {
NightLightingSource g_unlit;
NightLightingSource* g_source = nullptr;
}  // namespace

void NightLightingSource::QueryLighting(const Vec4&, NightLighting* out) { *out = NightLighting{}; }

void NightLightingSource::Install(NightLightingSource* source) { g_source = source; }

NightLightingSource& NightLightingSource::Installed() { return g_source != nullptr ? *g_source : g_unlit; }
