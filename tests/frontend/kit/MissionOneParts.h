#pragma once
// Pieces of a MiniCity mission-one run that the runs through the game's own start-up share: the
// level load state that writes the level's files as the level asks for them, and the player
// seated in the car as a script node seats it.
#include "frontend/MissionRootState.h"
#include "session/kit/SeatedPlayer.h"

class TempFolder;

namespace testkit {

// The level load state that first writes the level's step files (with the real character models
// and skeletons for the "UPXD" and "UPCB" providers), named after the sky the mood has just read,
// into `folder`.
class MissionOneLevelLoad : public LevelLoadState {
public:
    static inline const TempFolder* folder = nullptr;
    void Update() override;

private:
    bool m_written = false;
};

// The player as a script node seats it: in the car, its driving controller run once a tick.
using MissionOneSeat = SeatedPlayer;

}  // namespace testkit
