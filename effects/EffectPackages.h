#pragma once
// The manager's packages from the display device: made (null and logged when refused) and
// handed back through a deferred task, so no frame in flight still draws from them.
#include <cstdint>

class RenderPackage;
struct DynamicPackageDescriptor;

namespace effects {

RenderPackage* CreateEffectPackage(int32_t type, const DynamicPackageDescriptor* descriptor);
// Clears the reference; released at once when no task list runs.
void ReleasePackageLater(RenderPackage** package);

}  // namespace effects
