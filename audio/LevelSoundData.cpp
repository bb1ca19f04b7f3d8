/*
 * Validates a loaded level sound file so that its sections can later be read in place. Check
 * copies out the header, then tests each section's offset and count against the size of the data.
 * The character section has offsets of its own and goes through CheckCharacter. The first failure
 * ends the check with a debug message and false.
 */
#include "audio/LevelSoundData.h"

#include <cstring>

#include "platform/Debug.h"

namespace level_sound {
namespace {

bool Refuse(const char* what) {
    platform::DebugPrintf("GAMEDATA.DAT refused: %s\n", what);
    return false;
}

// Stored counts are 32-bit and the record sizes small, so the 64-bit product cannot wrap: 3 impact
// entries need 3 * 32 = 96 bytes.
bool Inside(BlockView data, std::uint64_t offset, std::uint64_t count, std::uint64_t size) {
    return count <= UINT32_MAX && data.Contains(offset, count * size);
}

// The six header words are two plain offsets, then two count and offset pairs. Their offsets count
// from the section's start, not the file's, hence the sub-view.
bool CheckCharacter(BlockView data, std::uint32_t at) {
    std::uint32_t field[6];
    if (!data.Contains(at, kCharacterHeaderSize)) return false;
    std::memcpy(field, data.Data() + at, sizeof field);
    const BlockView section = data.Sub(at, data.Size() - at);
    return Inside(section, field[0], 1, kCharacterGeneralSize) && Inside(section, field[1], 1, kCharacterPlayerSize) &&
           Inside(section, field[3], field[2], kCharacterVehicleSize) &&
           Inside(section, field[5], field[4], kCharacterVoiceSize);
}

}  // namespace

bool Check(BlockView data) {
    Header h;
    if (!data.Read(0, &h)) return Refuse("shorter than its header");
    if (std::memcmp(h.magic, "32SG", 4) != 0) return Refuse("no 32SG");
    if (!Inside(data, h.impactOffset, h.impactCount, kImpactSize)) return Refuse("impact entries");
    if (!Inside(data, h.contactOffset, h.contactCount, kContactSize)) return Refuse("contact entries");
    if (!Inside(data, h.surfaceAOffset, h.surfaceACount, kSurfaceSize)) return Refuse("surface table A");
    if (!Inside(data, h.surfaceBOffset, h.surfaceBCount, kSurfaceSize)) return Refuse("surface table B");
    // The entries follow the 8-byte block directly: at offset 100 the block takes 100-107 and two
    // entries take 108-187.
    if (!data.Contains(h.positionalOffset, kPositional2dSize) ||
        !Inside(data, std::uint64_t{h.positionalOffset} + kPositional2dSize, h.positionalCount, kPositionalSize)) {
        return Refuse("positional section");
    }
    if (!Inside(data, h.objectKindOffset, h.objectKindCount, kObjectKindSize)) return Refuse("object-kind entries");
    if (!Inside(data, h.bankListOffset, h.bankCount, 1)) return Refuse("level bank list");
    if (h.ambienceOffset != 0 && !data.Contains(h.ambienceOffset, kAmbienceSize)) return Refuse("ambience section");
    if (!data.Contains(h.reverbOffset, kReverbSize)) return Refuse("reverb section");
    if (h.radioOffset != 0 && !data.Contains(h.radioOffset, kRadioSize)) return Refuse("radio section");
    if (h.characterOffset != 0 && !CheckCharacter(data, h.characterOffset)) return Refuse("character section");
    return true;
}

}  // namespace level_sound
