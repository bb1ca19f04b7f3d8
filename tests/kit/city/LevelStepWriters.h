#pragma once
// Writers of a level's separate files, the ones the level load sequencer reads one after
// another: each is a streamed container whose chunk 0 is an image of tagged chunks for the
// step's providers. Every image carries an "MDPC" whose first byte is its step number, so a
// recording display device shows the order in which the steps loaded.
#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace citykit
