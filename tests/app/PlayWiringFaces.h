#pragma once
// The methods with a neutral body of each port, face and pointer the layers below the application
// declare, in their header's order. The port test reads the headers and fails when a list here
// misses such a method or names one that has gone.

// ScriptNodePort (script/ScriptNodePorts.h)
#define PLAY_WIRING_SCRIPT_NODE_PORT(M) \
    M(GetHealth) M(SetHealth) M(SetHealthDirect) M(IsLocked) M(HasSelectedWeapon) M(ControlStateKind) \
    M(MayCancelExit) M(CanExit) M(CharacterVehicle) M(AnimCondition) M(DriveMode) M(IsSeated) M(AddEquipment) \
    M(SetControlSwitch) M(StopPadPlayback) M(CreatePadPlayer) M(AttachPadPlayer) M(DestroyPadPlayer) \
    M(RequestAnimation) M(SetSecondAnimation) M(PlaceCharacterAt) M(ForceExit) M(RequestExit) \
    M(CharacterSwitch) M(HandToAiDrivers) M(LookAt) M(StopLookAt) M(PlayerPressButton) M(HaltPlayer) \
    M(ReleasePlayer) M(PlayerVehicle) M(AddPlayerListener) M(RemovePlayerListener) M(SetPace) \
    M(CheatTreatment) M(VehicleActivity) M(BurstTyre) M(SetVehicleState) M(HasAttachment) M(DamageState) \
    M(HasVehicleManager) M(RequestModel) M(IsModelLoaded) M(CreateVehicle) M(TrafficGetCategoryCount) \
    M(TrafficSetCategoryCount) M(TrafficReleaseAll) M(TrafficSetExcludedLanesB) M(TrafficClearExcludedLanes) \
    M(TrafficSetMissionSection) M(TrafficClearMissionSection) M(TrafficDespawnFarthest) M(TrafficAddVehicle) \
    M(SetPedestrianLevels) M(SetPedestrianAlternativeMode) M(PursuitClearSide) M(PursuitResetSide) \
    M(PursuitSideUnits) M(PursuitSetArmour) M(PursuitSetChasers) M(PursuitKnowsPlayer) M(PursuitPlayerOption) \
    M(PursuitPlayerValue) M(PursuitWeapon) M(PlaySample) M(VoiceSetCompletion) M(VoicePlay) M(VoicePlayAt) \
    M(VoiceSetVolume) M(VoiceRelease) M(SetCategoryVolume) M(SetMusicType) M(HudLayoutElement) M(HudElement) \
    M(HudRadar) M(HasGameOptions) M(DefaultCameraText) M(ControlSetting) M(OverallVolume) M(SpeedInMph) \
    M(IsUnlocked) M(Unlock) M(IsWeaponAvailable) M(CurrentCity) M(StoreMissionState) M(BeginFade) M(FadeOut) \
    M(LetGoFade) M(MakeCamera) M(PlainText) M(AddImpactListener) M(RemoveImpactListener) M(AddMissionPosition) \
    M(RemoveMissionPosition)

// SetPiecePorts (script/SetPiecePorts.h)
#define PLAY_WIRING_SET_PIECE_PORTS(M) \
    M(World) M(PropShape) M(ModelNode) M(ModelColourWord) M(ModelSeats) M(TimeOfDay) M(ActorMatrix) \
    M(ActorPosition) M(ZoneContains) M(ActorVehicle) M(ActorBody) M(PlayAnimation) M(AnimationProgress) \
    M(PlayerPosition) M(PlayerVehicle) M(PlayerFocus) M(HasPlayerCharacter) M(HolsterWeapon) \
    M(IsSwitchingWeapon) M(CharacterTransform) M(SetTransformOverride) M(AttachPlayer) M(DetachPlayer) \
    M(SetPlayerYaw) M(HaltPlayer) M(ReleasePlayer) M(ClearDriveInput) M(TakeCraneControls) \
    M(ReleaseCraneControls) M(CraneActionActive) M(CraneActionHeld) M(LookHeading) M(SetCameraAnchor) \
    M(VehicleMatrix) M(Wreck) M(Park) M(Unpark) M(IsDisabled) M(IsDestroyedOrWrecked) M(SetCollisionClass) \
    M(CreateVehicle) M(DespawnFarthest) M(ReleaseVehicle) M(SetAuxState) M(ResetColour) M(SetColour) \
    M(SetWheelHitProof) M(IsCoupled) M(SetDrawWord) M(SetContactScales) M(FindNearby) M(SpawnAttached) \
    M(ReleaseCharacter) M(CharacterHealth) M(SetCharacterHealth) M(CharacterPosition) M(ArmCharacter) \
    M(PathLength) M(PathPositionAt) M(FindCone) M(ConeKnocked) M(SetConeRetired) M(SetSideRate) M(StartSound) \
    M(UpdateSound) M(StopSound) M(Explode) M(ThrowDebris) M(StartSparks) M(MoveTrail) M(StartTrail) \
    M(StopTrail) M(ShowHud) M(SetHudValue) M(SetHudText) M(ShowMessage) M(DrawText) M(SubmitInstance) \
    M(DrawMesh)

// VehicleNodePorts (script/VehicleNodePorts.h)
#define PLAY_WIRING_VEHICLE_NODE_PORTS(M) \
    M(PlayerStateKind) M(PlayerVehicle) M(PlayerCharacter) M(SetTransformOverride) M(CharacterOf) \
    M(CharacterPosition) M(GiveWeapon) M(StartAction) M(PressButton) M(StandFree) M(AttachTo) M(GetVariant) \
    M(SetVariant) M(GetSeatOffset) M(SetSeatOffset) M(SpawnGunman) M(ArmGunman) M(ReleaseCharacter) \
    M(CharacterHealth) M(SetCharacterHealth) M(StandUpright) M(SetAmmoDisplay) M(UpdateTargetArrow) \
    M(PlayReloadSound) M(RemoveWeapon) M(PlaceGunnerCamera) M(CountProximityCharges) \
    M(ProximityChargePosition) M(TriggerProximityCharge) M(MergeLinks) M(SplitLinks) M(ShowElement) \
    M(HideElement) M(SetElementValue) M(SetElementText) M(SetTargetArrow) M(DrawText) M(DrawString) \
    M(PlayWarning) M(StopWarning) M(UsesMiles) M(SetTrafficRoute) M(PlayAnimatedObject)

// PursuitWorld (ai/PursuitWorld.h)
#define PLAY_WIRING_PURSUIT_WORLD(M) \
    M(SetOfficerEvents) M(PlayerKey) M(ImmunityCheatOn) M(BaseMission) M(PoliceFlag) M(CityId) \
    M(CurrentRegion) M(FocusVelocity) M(IsNearStreamRegion) M(NearestLane) M(CollectRoadItems) M(RoadCross) \
    M(LaneSpot) M(SpotClear) M(SkidAmount) M(TrafficCounter) M(SetTrafficCounter) M(SpawnVehicle) \
    M(DespawnVehicle) M(DespawnFarthestTraffic) M(AdoptIntoTraffic) M(TrackVehicle) M(SpawnOfficer) \
    M(SeatOfficer) M(ReleaseOfficer) M(GiveWeapon) M(AssignPersonality) M(GetOut) M(BoardVehicle) \
    M(StampGameTime) M(CharacterPose) M(IsDead) M(Health) M(HasWeapon) M(SetPopulationPursuitLevel)

// PopulationPorts (characters/PopulationPorts.h)
#define PLAY_WIRING_POPULATION_PORTS(M) \
    M(PickLanePoint) M(LanePositionAt) M(FindNearestLane) M(DropDriver) M(UpdateBehaviours) \
    M(AssociatePersonalityDirect) M(AssociatePersonalityByIndex) M(ResetCharacterTimer) M(SetFollowLane) \
    M(SetReaction) M(SetTarget) M(SetTargetPosition) M(RemoveCharacter) M(AlertAround) M(OnPlayerShot) \
    M(PursuitAdd) M(PursuitRemove) M(UpdateTargetArrow) M(PlayBump) M(PlayReload) M(PlayPickup)

// CharacterEventPorts (characters/CharacterEventPorts.h)
#define PLAY_WIRING_CHARACTER_EVENT_PORTS(M) \
    M(PlayJump) M(PlayPain) M(PlayLanding) M(PlaySplash) M(PlaySwimSplash) M(PlayHitCry) M(PlayDoorLocked) \
    M(StartGroundBurst) M(AcquireSplashEmitter) M(SwitchSplashEmitter) M(ReleaseSplashEmitter) \
    M(OnCharacterStruck) M(OnStruckByUnitCar) M(RequestOccupantExit)

// RotationHost (vehicles/ModelRotation.h)
#define PLAY_WIRING_ROTATION_HOST(M) \
    M(RotatingModelCount) M(MissionModelCount) M(MissionModel) M(IsMissionModel) M(IsMission24Or180) \
    M(WorldRunning) M(TrafficBoatCandidates) M(TrafficDespawnFarthest) M(RemoveVehiclePartsOfContainer)

// BehaviourPorts (ai/LiveBehaviourWorld.h)
#define PLAY_WIRING_BEHAVIOUR_PORTS(M) \
    M(PlayVariantSet4For) M(PlayVariantSet2For) M(GetHeat) M(OnNearMiss) M(OnWitnessFled) \
    M(ReactToNearbyVehicle) M(ReportPlayerVehicle) M(ReportObject) M(SessionFlag)

// VehicleUsePorts (characters/VehicleUse.h)
#define PLAY_WIRING_VEHICLE_USE_PORTS(M) \
    M(AssociatePersonality) M(SetWaypoint) M(RemoveCharacter) M(StopBehaviours) M(DoorSoundA) M(DoorSoundB) \
    M(IsPersonNear)

// VehicleEffectPort (vehicles/VehicleEffectPort.h)
#define PLAY_WIRING_VEHICLE_EFFECT_PORT(M) \
    M(DustPuffs) M(Bursts) M(ClearVehicleManager) M(AcquireContactEffect) M(AcquireDustPuff) \
    M(AcquireContactBurst) M(AcquireVehicleSmokeSet)

// VehicleBursts (vehicles/VehicleServices.h)
#define PLAY_WIRING_VEHICLE_BURSTS(M) \
    M(AcquireVehicleBurst)

// VehicleDustPuffs (vehicles/VehicleMarkEffects.h)
#define PLAY_WIRING_VEHICLE_DUST_PUFFS(M) \
    M(AcquireImpactPuff)

// TrafficAiFace (traffic/TrafficAiFace.h)
#define PLAY_WIRING_TRAFFIC_AI_FACE(M) \
    M(FindPursuer) M(PursuitUnregister) M(MakePathFollower) M(MakePathVehicle) M(IsModelBarred) \
    M(RecordingPlaying) M(SweepHits)

// VehicleRules (vehicles/VehicleServices.h)
#define PLAY_WIRING_VEHICLE_RULES(M) \
    M(FullJointPhysics) M(InvincibilityCheat) M(IsMode24) M(IsMode71To76) M(IsMode14)

// HudWorldPort (frontend/HudPorts.h)
#define PLAY_WIRING_HUD_WORLD_PORT(M) \
    M(IsViewMode) M(PlayerCamera) M(PoliceHeat) M(PlayerSideHeat)

// DrivingServices (vehicles/PlayerDrivingController.h)
#define PLAY_WIRING_DRIVING_SERVICES(M) \
    M(CreateWeaponControl) M(DestroyWeaponControl) M(WeaponOccupantOf)

// ModelBodyFactory (world/ModelBodyFactory.h)
#define PLAY_WIRING_MODEL_BODY_FACTORY(M) \
    M(MakePools) M(DestroyPools)

// CameraLevelQueries (cameras/CameraWorld.h)
#define PLAY_WIRING_CAMERA_LEVEL_QUERIES(M) \
    M(IsPointEnclosed)

// VehicleLightEffects (vehicles/VehicleRenderer.h)
#define PLAY_WIRING_VEHICLE_LIGHT_EFFECTS(M) \
    M(AddLightBeam) M(AddDirectionalFlare) M(AddFlare) M(AddCorona) M(GroundHeight)

// VehicleDriveSignals (vehicles/VehicleServices.h)
#define PLAY_WIRING_VEHICLE_DRIVE_SIGNALS(M) \
    M(IsStuck)
// AiDriverManager (session/AiDriverManager.h)
#define PLAY_WIRING_AI_DRIVER_MANAGER(M) \
    M(PrepareVehicle) M(ResetDriverRoute)
