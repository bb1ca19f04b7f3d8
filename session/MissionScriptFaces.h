#pragma once
// What the session calls of the mission script services (a layer above it). Each script
// service registers its faces by ServiceFactory id (LevelFaces); the application links them
// in. A service without a face is skipped, never called.
#include <cstdint>

#include "world/LevelServiceFaces.h"

// A logic section receiver keeping its bytes of the mission file in place: the string,
// wire and counter tables, the actor and node data sections, the two property readers
// (Init) and the sound banks (Load).
struct MissionSectionFace {
    void (*setData)(RootObject* service, const uint8_t* data, uint32_t size);
};
