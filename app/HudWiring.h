#pragma once
// The HUD as the running game reaches it: the level load sequencer's face for the HudManager
// (LoadForLevel after creation, Unload before destruction), the world session's start and stop,
// its per-tick feed (radar blips, the player panel, the tick), the impact resolver's hit
// flashes, the game states' visibility and radar switch, the mission display list's radar
// blips, and the HUD's world port (view mode, player camera; pursuit heat 0 until the pursuit
// system exists). Faces act only on a real HudManager.
#include "cameras/CameraSubjects.h"
#include "frontend/HudPorts.h"

class HudManager;

// Registers the faces and installs the world port; safe to call again (start-up calls it, and
// so do tests that replaced a face).
void InstallHudFaces();

// The player as the overlay reads it, from the player's control context (null: none).
HudPlayerState HudPlayerFromContext(CameraControlContext* context);

class HudWorldWiring : public HudWorldPort {
public:
    bool IsViewMode(int32_t mode) override;
    bool PlayerCamera(Mat44* out) override;
    float PoliceHeat(const void* key) override;
    float PlayerSideHeat(int32_t side) override;
};
