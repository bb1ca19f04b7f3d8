#pragma once
// What the level audio root drives in each of its sound managers: the level sound data at load
// (null when the level has none), the per-tick update with the listener position and the phase
// (0-4; each manager acts on the phases it uses), a stop from the in-game menus and a shutdown
// before the level unloads.
#include <cstdint>

#include "core/RootObject.h"
#include "core/Vec4.h"

class LevelSoundService : public RootObject {
public:
    virtual void Load(const void* levelSoundData) { (void)levelSoundData; }
    virtual void Update(const Vec4& listener, std::int32_t phase) {
        (void)listener;
        (void)phase;
    }
    virtual void Stop() {}
    virtual void Shutdown() {}
};
