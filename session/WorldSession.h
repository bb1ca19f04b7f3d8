#pragma once
// WorldSession (ServiceFactory 102, installed by the mission switch as its default
// implementation): one level's play session. It builds the five-position camera chain, creates
// the session services (tracked objects, effects, mission effects, the world root, the game
// mode), starts the mission script, ticks them in a fixed order and destroys them in a fixed
// order. It is where the program finds the player: its camera-target interface answers the
// player control hook and what the player occupies. The gameplay and film-director states
// create it and call Start at once.
//
// Camera chain: position 0 (outermost) to 4 (innermost), each a CameraView whose owner is the
// next position's view; position 4's owner is a fixed identity camera. The camera seen through
// position 0 is the override of the lowest-numbered position that has one. 0: cut-scene
// cameras, 1: the film director's stack, 2: the thrill camera, 3: scripted cameras, 4: the player
// camera.
#include <cstdint>

#include "cameras/CameraInterface.h"
#include "cameras/CameraView.h"
#include "cameras/DirectorServices.h"
#include "core/RootObject.h"

class AiEntity;
class CameraView;
class PlayerControlHook;

// It is also the film director's world while it has started: the director ticks it and reads
// its chain.
class WorldSession : public RootObject, public CameraTargetInterface, public DirectorWorld {
public:
    static constexpr int kChainLength = 5;
    static constexpr int kPlayerCameraPosition = 4;
    static constexpr int32_t kEndControllerType = 164;

    // The shut-down below.
    ~WorldSession() override;

    // Makes the player the session's player and its camera the override of position 4.
    virtual void AttachPlayer(PlayerControlHook* player);
    virtual void DetachPlayer();
    // Once, right after creation.
    virtual void Start();
    // Once per game tick.
    void Update() override;
    // The band-0 traffic radii (inner, outer); answers out.
    virtual float* GetTrafficBand(float out[2]);
    virtual void SetTrafficBand(float inner, float outer);
    // The view at position 0 (the index is not used).
    virtual CameraView* GetViewCamera(int32_t viewIndex);
    // The view at position index + 1; null outside the chain.
    CameraView* GetCameraLevel(int32_t index) override;
    virtual void SetSessionFlag(uint8_t flag) { sessionFlag_ = flag; }
    virtual uint8_t GetSessionFlag() { return sessionFlag_; }
    // Shows camera at the position (null removes the override; the old one is destroyed); posts
    // "disablecamchange" / "enablecamchange" when that changes whether the player may change
    // camera. Positions outside 0-4 are ignored.
    virtual void SetCameraLevel(int32_t position, CameraInterface* camera);
    // BlendOverride (camera, duration) on the position's view; 0 outside the chain.
    virtual int32_t ForwardToCameraLevel(int32_t position, CameraInterface* camera, uint32_t duration);
    virtual bool IsCameraLevelSet(int32_t position);
    // The position has an override and no lower-numbered position has one.
    virtual bool IsCameraLevelInControl(int32_t position);
    // Neither position 0 nor 3 has an override.
    virtual bool CanChangeCamera();

    // CameraTargetInterface.
    int32_t IsAvailable() override { return 1; }
    PlayerControlHook* GetPlayer(int32_t index) override;
    PlayerControlHook* GetLocalPlayer(int32_t index) override { return GetPlayer(index); }
    // The vehicle's positioned object while the player sits in one, else the player's subject.
    AiPositionedObject* GetPlayerFocus(int32_t index) override;
    AiPositionedObject* GetPlayerSubject() override;
    // The entity the player's subject is known by (the pursuit system's player key); the
    // player's hook sets it when it attaches, detaching clears it.
    void SetPlayerEntity(AiEntity* entity) { playerEntity_ = player_ != nullptr ? entity : nullptr; }
    AiEntity* GetPlayerEntity() const { return playerEntity_; }
    // The player entity's key; false without one.
    bool GetPlayerKey(uint32_t* key) const;

    // The live session in its slot, or null.
    static WorldSession* Live();
    // The player of the live session, or null.
    static PlayerControlHook* LivePlayer();
    // Told at the end of every tick of any session (the application's player report); null: none.
    using TickListener = void (*)(WorldSession& session);
    static void SetTickListener(TickListener listener);

    RootObject* GameModeObject() const { return gameMode_; }

private:
    bool ValidPosition(int32_t position) const { return position >= 0 && position < kChainLength; }

    RootObject* gameMode_ = nullptr;
    PlayerControlHook* player_ = nullptr;
    AiEntity* playerEntity_ = nullptr;
    CameraView* chain_[kChainLength] = {};
    uint8_t sessionFlag_ = 0;
    float trafficBand_[2] = {0.0f, 0.0f};
    bool started_ = false;
};
