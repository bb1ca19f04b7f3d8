/*
 * Passes detail choices on to the shader manager and the display device; these methods keep no
 * copy.
 */
#include "render/DetailSettings.h"

#include "core/Factory.h"
#include "render/DisplayDevice.h"
#include "render/ShaderManager.h"

DetailSettings& DetailSettings::Instance() {
    static DetailSettings settings;
    return settings;
}

void DetailSettings::SetParticlesEnabled(std::uint8_t flag) {
    ShaderManager::Instance().SetParticlesEnabled(flag);
}

void DetailSettings::SetShadowsEnabled(std::uint8_t flag) {
    ShaderManager::Instance().SetShadowsEnabled(flag);
}

void DetailSettings::SetAdvancedShaders(std::uint8_t flag) {
    ShaderManager::Instance().SetAdvancedShaders(flag);
}

void DetailSettings::ApplyGamma(float brightness) {
    // When the service table gives no device, the brightness is dropped and must be applied again
    // later.
    if (DisplayDevice* device = ServiceTable::Get<DisplayDevice>(ServiceId::DisplayDevice))
        device->ApplyGamma(brightness);
}
