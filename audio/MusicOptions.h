#pragma once
// What the music manager reads of the game options (ServiceTable slot GameOptions): the music
// and effects volumes and the jukebox setting. The options service implements it; without
// one the music plays at full volume and the jukebox is off. Its one RootObject base is the
// gameplay-options queries', so both Live() casts of the slot agree.
#include <cstdint>

#include "input/ReplayBuffer.h"

// The player's jukebox choice as the options keep it.
struct JukeboxSelection {
    std::uint32_t first;
    std::uint32_t second;
    char16_t texts[2][32];
};
static_assert(sizeof(JukeboxSelection) == 136);

class MusicOptions : public GameOptionsQueries {
public:
    // Percent x 0.01.
    virtual float GetSfxVolume() const = 0;
    virtual float GetMusicVolume() const = 0;
    // Copies the selection; answers the jukebox flag.
    virtual bool GetJukeboxSelection(JukeboxSelection* selection) const = 0;
    virtual bool IsJukeboxEnabled() const = 0;

    // The live service in its slot, or null.
    static MusicOptions* Live();
};
