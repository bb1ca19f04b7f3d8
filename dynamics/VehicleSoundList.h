#pragma once
// What a vehicle body needs of the city's vehicle sound list: the entry of a model code. The
// audio layer's sound bank loader implements it and sits in the SoundBankLoader ServiceTable
// slot; dynamics finds it there and knows nothing else of audio.
#include <cstdint>

#include "core/RootObject.h"

class VehicleSoundList : public RootObject {
public:
    // Bytes every entry holds: the last field a body reads is the 32-bit value at 284.
    static constexpr uint32_t kEntrySize = 288;

    // The model's entry (kEntrySize bytes at least), or null when the list has none.
    virtual const uint8_t* FindDescription(int32_t modelCode) = 0;
    // True once the list has settled with no entry at all (its file missing, cut or wrong, which
    // it has said): vehicles then go silent rather than go missing.
    virtual bool Silent() const { return false; }
    // The file the list was read from, for lines about what it lacks.
    virtual const char* SourceName() const { return "the vehicle sound list"; }

    // The live list, or null while audio has none.
    static VehicleSoundList* Live();
};
