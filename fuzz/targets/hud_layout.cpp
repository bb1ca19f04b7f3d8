// Overlay layouts. The input is a layout file: it is parsed into the HUD's layout, the HUD
// starts (overlay and, over a type-15 element, the radar), every element operation runs on
// types 0-31 with values and texts taken from the input, the overlay is updated with scripted
// player values for a few refreshes, flashes are armed and everything is drawn into a recording
// target. The layout must stay within its capacity, the draws bounded, the flash alphas in
// [0, 1].
#include <cmath>
#include <limits>

#include "frontend/HudManager.h"
#include "frontend/kit/HudKit.h"
#include "kit/FuzzKit.h"

namespace {

float HudFuzzValue(const std::uint8_t* data, std::size_t size, std::size_t i) {
    if (size == 0) return 0.0f;
    const std::uint8_t b = data[i % size];
    switch (b % 5) {
    case 0:
        return std::numeric_limits<float>::quiet_NaN();
    case 1:
        return -float(b);
    case 2:
        return float(b) * 10.0f;
    default:
        return float(b) / 255.0f;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    HudManager hud;
    hud.Layout().Parse(data, size);
    FUZZ_CHECK(hud.Layout().Count() >= 0 && hud.Layout().Count() < HudLayout::kCapacity);
    hud.Start();
    hud.SetVisible(true);
    char16_t text[96];
    for (int i = 0; i < 95; ++i) text[i] = char16_t(u'A' + i % 26);
    text[95] = 0;
    for (int type = 0; type < 32; ++type) {
        hud.ShowElement(0, type);
        hud.SetElementValue(0, type, HudFuzzValue(data, size, std::size_t(type)));
        if (type % 3 == 0) hud.SetElementText(0, type, text);
        if (type % 5 == 0) hud.HideElement(0, type);
        hud.ShowGroup(type % 17);
        if (type % 7 == 0) hud.HideGroup(type);
    }
    hud.SetStatus(0, size % 2 == 0, int32_t(size % 11) - 1, 7, size % 3 == 0 ? 999 : 1);
    HudPlayerState player;
    player.hasVehicle = true;
    player.hasStatus = size % 4 != 0;
    player.statusCode = int32_t(size % 9);
    player.health = HudFuzzValue(data, size, 1);
    player.hasSpeedSource = true;
    player.speed = HudFuzzValue(data, size, 2) * 100.0f;
    player.gauge = HudFuzzValue(data, size, 3);
    for (int side = 0; side < 4; ++side) hud.FlashSide(0, side);
    testkit::RecordingSpriteTarget target;
    for (int tick = 0; tick < 12; ++tick) {
        hud.UpdateOverlay(&player);
        hud.Tick();
        if (HudRadar* radar = hud.GetRadar(0)) {
            radar->ClearBlips();
            radar->AddBlip(HudBlip{2, HudFuzzValue(data, size, 4), 0.0f, 10.0f, 1.0f, 0.5f, 0});
            radar->AddBlip(HudBlip{1, HudFuzzValue(data, size, 5), 0.0f, 1e9f, 1.0f, HudFuzzValue(data, size, 6), 0});
            radar->AddBlip(HudBlip{5, 50.0f, 0.0f, 50.0f, 1.0f, 0.0f, 0});
            radar->SetPulse(tick < 6);
            radar->Draw(nullptr);
        }
        hud.DrawInto(target);
    }
    // At most every element, the four flashes and the map layers per draw (no AI drivers here).
    FUZZ_CHECK(target.drawn.size() <= 12u * (HudLayout::kCapacity + 4 + 10));
    for (const auto& drawn : target.drawn) {
        // Flash alphas come from the countdown alone.
        if (drawn.texture == HudManager::kSideFlashTexture || drawn.texture == HudManager::kEdgeFlashTexture)
            FUZZ_CHECK(drawn.sprite.alpha >= 0.0f && drawn.sprite.alpha <= 1.0f);
    }
    hud.Stop();
    return 0;
}
