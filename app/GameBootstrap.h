#pragma once
// Starts and stops the game-state tree: creates the root LoadingState, enters it and makes it
// the 120 Hz game tick of the FrameScheduler; after the main loop leaves it, unregisters it and
// destroys it. It installs the model bank's vehicle-body factory, the cameras' vehicle models, the
// dynamics' water level, the vehicles' debris port, the world's screen-flash port, the rumble,
// explosion, pair-listener and alarm-point ports, the behaviour manager's walks and voices, the vehicle answers of pedestrians' reactions, the session's
// faces over audio, voices and overlays, its view ports (the player, the cameras' audio listener
// and level), the vehicle manager's model services and the sound ports (vehicle sounds' session,
// water ambience, trailer sound switch) for the run.
// ServiceFactory GameBootstrap
// (slot 55), created by the Application's main loop.
#include "app/BehaviourWiring.h"
#include "app/CharacterEventWiring.h"
#include "app/HudWiring.h"
#include "app/VehicleRemovalWiring.h"
#include "app/VehicleUseWiring.h"
#include "app/AiDriverWiring.h"
#include "app/PopulationWiring.h"
#include "app/PursuitWiring.h"
#include "app/ScriptNodeWiring.h"
#include "app/TrafficAiWiring.h"
#include "app/OverlayFlashPort.h"
#include "app/PadRecordingWiring.h"
#include "app/SessionFaces.h"
#include "app/SessionPorts.h"
#include "app/SessionViewPorts.h"
#include "app/SoundWiring.h"
#include "app/VehicleBodyFactory.h"
#include "app/VehicleCameraModels.h"
#include "app/VehicleDebrisPort.h"
#include "app/VehicleModelServices.h"
#include "app/VehicleNodeWiring.h"
#include "app/VehicleReactionPort.h"
#include "app/WaterSystemLevel.h"
#include "core/RootObject.h"
#include "effects/EffectPorts.h"

class LoadingState;

class GameBootstrap : public RootObject, public TwoMethodInterface {
public:
    static constexpr float kGameTickRate = 120.0f;

    ~GameBootstrap() override;
    virtual void Start();
    virtual void Stop();

private:
    void Uninstall();

    VehicleBodyFactory m_bodies;
    // The effect ports of the layers below, answered by the level's effect manager.
    effects::EffectPortSet m_effectPorts;
    VehicleCameraModels m_cameraModels;
    bool m_cameraModelsInstalled = false;
    WaterSystemLevel m_waterLevel;
    bool m_waterLevelInstalled = false;
    VehicleDebrisPort m_debrisPort;
    OverlayFlashPort m_flashPort;
    RumbleEffectsPort m_rumblePort;
    VehicleReactionPort m_reactionPort;
    ContactListenerPort m_pairPort;
    SlotModelBankPort m_modelBank;
    LevelRotationHost m_rotationHost;
    SessionViewPorts m_sessionViews;
    CharacterEventWiring m_characterEvents;
    VehicleUseWiring m_vehicleUse;
    VehicleRemovalWiring m_vehicleRemoval;
    PopulationWiring m_population;
    ScriptNodeWiring m_scriptNodes;
    TrafficAiWiring m_trafficAi;
    AiDriverWiring m_aiDrivers;
    BehaviourWiring m_behaviours;
    PadRecordingWiring m_padRecording;
    VehicleNodeWiring m_vehicleNodes;
    PursuitWiring m_pursuit;
    SoundWiring m_sounds;
};
