/*
 * Feeds the player-driving code scripted input and keeps what it does with it in plain lists.
 * KitDrivingServices ties the pieces together: its constructor installs it as the driving
 * services, it hands out action maps and weapon controls on request, and its destructor installs
 * null. A test finds a map by scheme number, sets actions on it, then reads the effects from the
 * occupant's log or the vehicle's list of sent controls. Weapon controls write to the log of the
 * occupant inside the services object, so both share one order of events and the services must
 * outlive the controls.
 */
#pragma once
// Player-driving stand-ins: a scripted ActionTarget (values and active flags per action, a
// per-tick script, a recording of what was read), an exit handler, a weapon occupant and weapon
// control that log, driving services handing out scripted maps, and a vehicle that records the
// drive controls it is sent.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "input/ActionTarget.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/PlayerDrivingController.h"
#include "vehicles/VehicleServices.h"
#include "vehicles/kit/VehicleServiceFakes.h"

// Reads check the action number first, so a number below 0 or from kActionCount upwards reads as
// inactive with value 0.
class KitActionTarget : public ActionTarget {
public:
    bool IsActive(int action) override { return InRange(action) && active[action]; }
    // There is no edge detection: a held action reads as pressed on each query until the test sets
    // it to 0 or clears the map.
    bool IsPressed(int action) override { return IsActive(action); }
    float GetValue(int action) override { return InRange(action) ? value[action] : 0.0f; }
    int GetPlayer() override { return player; }
    void Poll() override {}
    void Bind(int, ObjectId scheme) override { boundScheme = static_cast<int>(scheme); }
    void AddAxis(ActionRecordInterface*, int, int) override {}
    void AddAxisFromCode(int, int, int) override {}
    void AddButton(ActionRecordInterface*, int, int) override {}
    void AddButtonFromCode(uint32_t, int, int) override {}

    // Keeps value and flag in step: Set(a, -0.5f) makes the action active, Set(a, 0.0f) makes it
    // inactive. The action must be in range, as the arrays are indexed directly. For an active
    // action with value 0, write the arrays themselves.
    void Set(int action, float v) {
        value[action] = v;
        active[action] = v != 0.0f;
    }
    void Clear() {
        value.fill(0.0f);
        active.fill(false);
    }
    static bool InRange(int a) { return a >= 0 && a < kActionCount; }

    std::array<float, kActionCount> value{};
    std::array<bool, kActionCount> active{};
    int player = 0;
    int boundScheme = -1;
};

class KitExitHandler : public VehicleExitHandler {
public:
    // Grants each request, so a caller carries on as if the exit had been accepted.
    bool RequestExit(int32_t mode, int32_t flags) override {
        requests.push_back({mode, flags});
        return true;
    }
    std::vector<std::pair<int32_t, int32_t>> requests;
};

// One object plays the weapon occupant, the controller and that controller's character, so a test
// has a single place to script and inspect.
class KitWeaponOccupant : public VehicleWeaponOccupant, public VehicleOccupant, public VehicleCharacter {
public:
    uint32_t GetAnimationFlags() override { return flags; }
    void SetAnimationFlags(uint32_t f) override {
        flags = f;
        Log("flags " + std::to_string(f));
    }
    void ApplyAnimationFlags() override { Log("apply"); }
    void SetExternalAim(VehicleAimRecord* a, VehicleAimRecord* b) override {
        aim = a;
        second = b;
        // Only the first record decides the logged word; the second is stored without a trace in
        // the log.
        Log(a ? "aim" : "aim off");
    }
    void UpdateAim() override { ++aimUpdates; }
    bool HasCurrentWeapon() override { return hasWeapon; }
    bool IsWeaponBusy() override { return busy; }
    int32_t CurrentWeaponState() override { return weaponState; }
    void RaiseWeapon() override { Log("raise"); }
    void SendAnimationEvent(int32_t e) override { Log("event " + std::to_string(e)); }
    void RunIdle() override { Log("idle"); }
    // As the vehicle's controller.
    VehicleCharacter* GetCharacter() override { return this; }
    bool IsDead() override { return dead; }
    void OnVehicleState(int32_t) override {}
    void TakeDamage(float, VehicleEntityBase*) override {}
    void Log(const std::string& s) { log.push_back(s); }

    uint32_t flags = 7;
    bool hasWeapon = false, busy = false, dead = false;
    int32_t weaponState = 1;
    int aimUpdates = 0;
    VehicleAimRecord* aim = nullptr;
    VehicleAimRecord* second = nullptr;
    std::vector<std::string> log;
};

class KitWeaponControl : public VehicleWeaponControl {
public:
    explicit KitWeaponControl(std::vector<std::string>* log) : log_(log) {}
    // Logs its own destruction, which lets a test see when the control was deleted. The log must
    // still exist then.
    ~KitWeaponControl() override { log_->push_back("control gone"); }
    void SetCharacter(VehicleWeaponOccupant*) override { log_->push_back("character"); }
    void Command(int32_t e, int32_t a, float v) override {
        // std::to_string prints a float with six decimals, so Command(2, 1, 0.5f) logs "cmd 2 1
        // 0.500000".
        log_->push_back("cmd " + std::to_string(e) + " " + std::to_string(a) + " " + std::to_string(v));
    }
    bool Tick() override { return false; }

private:
    std::vector<std::string>* log_;
};

class KitDrivingServices : public DrivingServices {
public:
    KitDrivingServices() { Install(this); }
    ~KitDrivingServices() override { Install(nullptr); }
    ActionTarget* CreateChannelMap(int player, ObjectId scheme) override {
        // Noted before the failure check, so a refused request still shows in schemes while maps
        // and liveMaps stay as they were.
        schemes.push_back(static_cast<int>(scheme));
        if (failMaps) return nullptr;
        maps.push_back(std::make_unique<KitActionTarget>());
        maps.back()->player = player;
        maps.back()->boundScheme = static_cast<int>(scheme);
        ++liveMaps;
        return maps.back().get();
    }
    // Only the count drops. The map stays owned by the services, so a test can still read it after
    // its release.
    void ReleaseChannelMap(ActionTarget*) override { --liveMaps; }
    bool IsLookInverted() override { return inverted; }
    VehicleWeaponControl* CreateWeaponControl() override { return new KitWeaponControl(&occupant.log); }
    VehicleWeaponOccupant* WeaponOccupantOf(void* controller) override {
        // The cast matters: the occupant has several bases at different addresses, and a void
        // pointer matches only if it was made from the VehicleOccupant base.
        return controller == static_cast<VehicleOccupant*>(&occupant) ? &occupant : nullptr;
    }
    KitActionTarget* Map(int scheme) {
        // The oldest map with the scheme wins. If a scheme was requested twice, reach the newer
        // map through maps.back().
        for (auto& m : maps)
            if (m->boundScheme == scheme) return m.get();
        return nullptr;
    }

    std::vector<std::unique_ptr<KitActionTarget>> maps;
    std::vector<int> schemes;
    int liveMaps = 0;
    bool failMaps = false;
    bool inverted = false;
    KitWeaponOccupant occupant;
};

// Records every set of drive controls; velocity and speed figure are scripted.
class KitDrivenVehicle : public CoreVehicle {
public:
    void SetDriveControls(const DriveControls& c) override { sent.push_back(c); }
    void GetVelocity(Vec4* out) override { *out = speed; }
    float GetScalarState() override { return figure; }
    void GetMatrix(Mat44* out) override { *out = matrix; }
    std::vector<DriveControls> sent;
    Vec4 speed{0, 0, 0, 0};
    float figure = 20.0f;
    Mat44 matrix = Mat44::Identity();
};
