#pragma once
// The spare voice slots (ServiceFactory LevelSoundManager144, slot 144): 16 records, each
// beginning with a voice pointer, made and released with the level's other sound managers.
// Nothing plays through them.
#include <cstdint>

#include "audio/LevelSoundService.h"

class SoundVoice;

class SpareVoiceSlots : public LevelSoundService {
public:
    static constexpr int kSlotCount = 16;
    struct Slot {
        SoundVoice* voice = nullptr;
        std::uint8_t rest[12] = {};
    };

    const Slot& At(int i) const { return slots_[i]; }

private:
    Slot slots_[kSlotCount];
};
