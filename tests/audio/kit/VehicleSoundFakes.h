#pragma once
// A scene for the vehicle sounds: a headless engine with a loop bank, a surface bank and a
// one-shot bank; the level's surface tables in slot 147; a level set-up whose weather the test
// sets; a sound list in the SoundBankLoader slot that hands the next body the description the
// test wrote; a vehicle manager in slot 139 that makes vehicles whose status the test scripts;
// and a session that names the player's vehicle and records rumbles.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/VehicleSoundSession.h"
#include "audio/VehicleSoundSnapshot.h"
#include "audio/kit/LevelSoundWriter.h"
#include "audio/kit/MusicServices.h"
#include "audio/kit/SoundKit.h"
#include "audio/kit/VsbWriter.h"
#include "dynamics/VehicleBody.h"
#include "dynamics/VehicleSoundList.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/kit/ManagerKit.h"
#include "vehicles/kit/VehicleKit.h"

class SurfaceTables;

namespace soundkit {

// Banks of the scene.
constexpr std::uint8_t kLoopBank = 10;     // samples 0-7 loop
constexpr std::uint8_t kSurfaceBank = 11;  // samples 0-7 loop
constexpr std::uint8_t kShotBank = 12;     // samples 0-7 play once

// Hands every description asked for the bytes of `answer` (none when unset); each answer is
// kept for the life of the list, so bodies bound earlier keep theirs.
class FakeSoundList : public VehicleSoundList {
public:
    const std::uint8_t* FindDescription(std::int32_t modelCode) override;
    std::optional<std::string> answer;
    std::vector<std::int32_t> asked;

private:
    std::vector<std::unique_ptr<std::string>> kept_;
};

// The kit's four-wheel car record as a real vehicle body, bound to the sound list's answer.
class SoundBody {
public:
    SoundBody();
    VehicleBody body;
    bool initialised = false;

private:
    KitBytes image_;
};

// A vehicle whose sound status is scripted: GetStatus copies `status`, GetPosition answers its
// position; the speed its dynamics model reports is `speed`.
class SoundVehicle : public CoreVehicle {
public:
    SoundVehicle();
    void Setup(const void*, DynamicsModel* model, VehicleBody* source) override;
    void SetupFromBody(DynamicsModel* model, VehicleBody* source) override;
    void Tick(int32_t) override {}
    void SecondPass() override {}
    void Render(RenderView*) override {}
    int32_t GetDrawnDetail() override { return 0; }
    void GetPosition(Vec4* out) override { *out = status.position; }
    void SetState(int32_t) override {}
    void GetStatus(void* out) override;
    void SetSpeed(float v);

    VehicleSoundSnapshot status{};
    int statusQueries = 0;

private:
    KitDynamics ownDynamics_;
};

class SoundVehicleHook : public VehicleCreationHook {
public:
    VehicleEntityBase* CreateVehicle(int32_t) override { return new SoundVehicle(); }
    DynamicsModel* CreateDynamics(int32_t) override { return new KitDynamics(); }
    void DestroyVehicle(VehicleEntityBase* vehicle) override { delete vehicle; }
    void DestroyDynamics(DynamicsModel* model) override { delete model; }
    bool InitDynamics(DynamicsModel*, const void*, VehicleBody*) override { return true; }
    bool InitDynamicsAt(DynamicsModel*, const Vec4&, const Quat&, VehicleBody*) override { return true; }
};

class FakeSoundSession : public VehicleSoundSession {
public:
    VehicleEntityBase* PlayerVehicle() override { return player; }
    void StartRumble(std::int32_t effect) override { rumbles.push_back(effect); }
    VehicleEntityBase* player = nullptr;
    std::vector<std::int32_t> rumbles;
};

class WeatherLevel : public musickit::FakeLevel {
public:
    int32_t GetWeather() override { return weather; }
    int32_t weather = 0;
};

// A snapshot of an active vehicle at a point: engine off, every wheel on the ground on surface 0.
VehicleSoundSnapshot Snapshot(float x = 0.0f, float z = 0.0f);

class VehicleSoundScene {
public:
    // Surface tables as written (none: no tables in slot 147).
    explicit VehicleSoundScene(const std::vector<SurfaceRecord>& tableA = {}, const std::vector<SurfaceRecord>& tableB = {});
    ~VehicleSoundScene();

    // A vehicle of a body bound to this description (none: no description), at the snapshot's position.
    SoundVehicle* Make(const std::optional<VehicleSoundsRecord>& description, const VehicleSoundSnapshot& status);
    // The engine's voice count in use.
    int BusyVoices() const;

    SoundBed bed;
    FakeSoundList list;
    WeatherLevel level;
    FakeSoundSession session;
    KitWorldPort port;
    SoundVehicleHook hook;
    std::unique_ptr<VehicleManager> manager;
    std::unique_ptr<SurfaceTables> tables;

private:
    std::unique_ptr<std::uint32_t[]> levelData_;
    std::vector<std::unique_ptr<SoundBody>> bodies_;
    int32_t nextModel_ = 100;
};

}  // namespace soundkit
