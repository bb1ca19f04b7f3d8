#pragma once
// Writers of a level's separate files, the ones the level load sequencer reads one after
// another: each is a streamed container whose chunk 0 is an image of tagged chunks for the
// step's providers. Every image carries an "MDPC" whose first byte is its step number, so a
// recording display device shows the order in which the steps loaded.
#include <cstdint>
#include <string>
#include <vector>

#include "kit/KitTextures.h"
#include "kit/city/CityWriters.h"

namespace citykit {

struct StepChunk {
    std::string tag;
    Bytes bytes;
    uint8_t version = 0;
};
// A streamed level file whose chunk 0 is the image of inner.
Bytes LevelStepFile(const std::vector<StepChunk>& inner);
// The inner chunks of a step: its "MDPC" (first byte = step), then extra.
std::vector<StepChunk> StepChunks(int step, std::vector<StepChunk> extra = {});
// A mission ".mpc" for the sequencer and the level set-up alike: chunk 0 the image with the
// mission handler's "EM__" section, chunk 1 the "EMMS" record.
Bytes LevelMissionFile(const Bytes& emms, const Bytes& missionSection);
// MiniCity's mission ".mpc" (its start, city and mood) holding that "EM__" section.
Bytes MiniCityMissionFile(const Bytes& missionSection);
// A game path ("Vehicles\Miami.vvv") as a folder path.
std::string FolderPath(const char* gamePath);

// The city map the radar draws from (container kContainer, models 0 to 9), in radar units (a
// world point (x, z) lies at (-0.002 x, 0.002 z)), flat and facing up, each model a texture of
// its own colour (Colour(n)): the land (0: the ground and the causeway), the streets (1), the
// sea over the harbour's water (2), the building's footprint (3, the layer of a completed city), and the
// markers: a blinking blip's second look (4), a spare (5), a target (6), the player's arrow (7,
// pointing along +z, kArrowLength long), a blip (8) and a blinking blip's first look (9),
// kMarkerSide across. The markers stand kMarkerHeight above the map.
struct RadarMap {
    static constexpr int32_t kContainer = 53;
    static constexpr uint32_t kModels = 10;
    static constexpr uint32_t kLand = 0, kStreets = 1, kSea = 2, kArrow = 7, kBlip = 8;
    static constexpr float kArrowLength = 0.2f, kMarkerSide = 0.12f, kMarkerHeight = 0.05f;
    static constexpr uint32_t Colour(uint32_t n) { return testkit::KitColour(testkit::kMapKitColours[n]) & 0xFFFFFFu; }
    static Bytes Package();
};

}  // namespace citykit
