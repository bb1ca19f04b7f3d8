#pragma once
// Colours for the textures the kit writes into a game data folder: each texture a colour of its
// own, never black or white, so that a look at the screen can tell which texture it shows. The
// car's, the ground's, the building's and the sea's colours are what the pictures of a mission
// are judged by: no other texture comes within a criterion's tolerance of them, so that a pixel
// near one of them is that surface and nothing else.
#include <cstdint>

namespace testkit {

// The palette's index as 0xAARRGGBB (alpha 0xFF): components 32-200 in steps of 24, 512 colours.
constexpr uint32_t PaletteColour(uint32_t index) {
    const uint32_t r = 32 + (index & 7) * 24, g = 32 + ((index >> 3) & 7) * 24, b = 32 + ((index >> 6) & 7) * 24;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

// Whether two colours (0xRRGGBB, alpha ignored) lie within tolerance of each other in every channel.
constexpr bool WithinTolerance(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d > tolerance || -d > tolerance) return false;
    }
    return true;
}

// A colour the mission's pictures are judged by, and the widest tolerance any criterion gives it.
struct ReservedColour {
    uint32_t colour;  // 0xRRGGBB
    int tolerance;
};
inline constexpr ReservedColour kCarReserved{0xC83C28, 96};
inline constexpr ReservedColour kGroundReserved{0x388068, 64};     // PaletteColour(225)
inline constexpr ReservedColour kBuildingReserved{0xC850B0, 64};   // PaletteColour(407)
inline constexpr ReservedColour kSeaReserved{0x1E288C, 64};
// The effects judged by their colour: the skid marks, the headlights' beams and the flares.
inline constexpr ReservedColour kSkidMarkReserved{0x20C8C8, 48};
inline constexpr ReservedColour kBeamReserved{0xC8C820, 48};
inline constexpr ReservedColour kFlareReserved{0x8020C8, 48};
inline constexpr ReservedColour kReservedColours[] = {kCarReserved,      kGroundReserved, kBuildingReserved, kSeaReserved,
                                                      kSkidMarkReserved, kBeamReserved,   kFlareReserved};

// Whether a colour is one any kit texture but the reserved surfaces' own may take: outside every
// reserved colour's tolerance, and bright enough in one channel (104 or more) that it never
// passes for black.
constexpr bool FreeKitColour(uint32_t colour) {
    for (const ReservedColour& reserved : kReservedColours)
        if (WithinTolerance(colour, reserved.colour, reserved.tolerance)) return false;
    return ((colour >> 16) & 0xFF) >= 104 || ((colour >> 8) & 0xFF) >= 104 || (colour & 0xFF) >= 104;
}

// The free colours (FreeKitColour) in palette order, worked out once: asked for each index in
// turn, the compile-time search dominated the build of every source that names a kit colour.
struct KitColourTable {
    uint32_t colours[512] = {};
    uint32_t count = 0;
};
inline constexpr KitColourTable kKitColourTable = [] {
    KitColourTable table;
    for (uint32_t p = 0; p < 512; ++p)
        if (FreeKitColour(PaletteColour(p))) table.colours[table.count++] = PaletteColour(p);
    return table;
}();

// How many palette colours are free.
constexpr uint32_t KitColourCount() { return kKitColourTable.count; }

// The index's free colour in palette order, round again past the last.
constexpr uint32_t KitColour(uint32_t index) {
    return kKitColourTable.count ? kKitColourTable.colours[index % kKitColourTable.count] : PaletteColour(0);
}

// Hands out the colours in turn; Reset starts again at the first.
class KitColours {
public:
    uint32_t Next() { return KitColour(next_++); }
    void Reset() { next_ = 0; }
    uint32_t Count() const { return next_; }

private:
    uint32_t next_ = 0;
};

// Where the colours of the kit's fixed textures start among KitColour's (the colours handed out
// in turn by WriteGameData stay below kFixedKitColours): the effect textures (one each, in
// texture order), the HUD marker set, the HUD's images, the held weapon, the pedestrians, the sky
// and the radar's map models.
inline constexpr uint32_t kFixedKitColours = 54;
inline constexpr uint32_t kEffectKitColours = kFixedKitColours;       // 39 effect textures
inline constexpr uint32_t kMarkerKitColours = kFixedKitColours + 40;  // 6 marker textures
inline constexpr uint32_t kHudKitColours = kFixedKitColours + 46;     // 4 HUD images
inline constexpr uint32_t kWeaponKitColour = kFixedKitColours + 50;
inline constexpr uint32_t kPedestrianKitColour = kFixedKitColours + 51;
inline constexpr uint32_t kSkyKitColour = kFixedKitColours + 52;
// The radar's map models 0 to 9: seven after the sky, and for the player's arrow and the blips
// (7, 8, 9) the marker set's first three slots, which its flat sprites (drawn in the HUD's own
// colours) leave unused: darker than the map's layers, so the markers stand out on them.
inline constexpr uint32_t kMapKitColours[10] = {kFixedKitColours + 53, kFixedKitColours + 54, kFixedKitColours + 55,
                                                kFixedKitColours + 56, kFixedKitColours + 57, kFixedKitColours + 58,
                                                kFixedKitColours + 59, kMarkerKitColours,     kMarkerKitColours + 1,
                                                kMarkerKitColours + 2};
static_assert(kFixedKitColours + 59 < KitColourCount(), "every fixed texture a colour of its own");

}  // namespace testkit
