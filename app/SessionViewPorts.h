#pragma once
// What the application connects for the world session and the views: the world's contacts find
// the player through the live world session (GameplayPorts player); the cameras' audio listener
// is the level's AudioRoot (slot 141); the cameras ask the level's terrain, water system, level
// set-up and world manager (whose interior test answers whether a point is enclosed); and the
// session draws, releases and flashes the front end's overlay task list (slot 214) through its
// face. Each call reads the service slot, so it follows the service as it comes and goes; a
// missing service answers as an empty level.
#include "cameras/CameraWorld.h"
#include "world/GameplayPorts.h"

class SessionPlayerPort : public PlayerObjectSource {
public:
    // The physics body of the vehicle the player sits in; null on foot or without a player.
    PhysBody* PlayerBody() override;
    bool PlayerPosition(Vec4* out) override;
};

class AudioRootListenerPort : public CameraAudioListener {
public:
    void SetListener(const Mat44& matrix, const Vec4& velocity) override;
    void ForceListenerUpdate() override;
};

class CameraLevelPort : public CameraLevelQueries {
public:
    float GroundHeight(const Vec4& point) override;
    float WaterHeight() override;
    int32_t MissionNumber() override;
    bool IsPointEnclosed(const Vec4& point) override;
};

// Installs and removes the ports and faces above for the run.
class SessionViewPorts {
public:
    void Install();
    // Removes only what is still this object's.
    void Uninstall();

private:
    SessionPlayerPort player_;
    AudioRootListenerPort audio_;
    CameraLevelPort level_;
    bool levelInstalled_ = false;
    bool audioInstalled_ = false;
};
