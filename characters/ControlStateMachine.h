#pragma once
// The control state machine (ObjectFactory ControlStateMachine) of every character that can get
// into a vehicle, and the level's ControlUpdateList (ServiceFactory ControlUpdateList) that ticks
// each live machine once per world tick. A machine holds one control state at a time (on foot,
// entering, driving, passenger, exiting, boarding a boat; built in place, never allocated),
// switches on requests, reports every step to up to 16 listeners and answers a position that
// glides between the character and the vehicle while the character gets in or out.
// Faces: OccupantControl (whoever may order the character out: also the driving control's exit
// handler), EntryControl (whoever orders it in), and the vehicle's controller or occupant entry
// (VehicleOccupant). It owns its state, not the character, the vehicle or its listeners.
// Main thread, inside the world tick.
#include <cstddef>
#include <cstdint>

#include "characters/CommandControllers.h"
#include "characters/OccupantExit.h"
#include "core/RootObject.h"
#include "core/Vec4.h"
#include "dynamics/BikeServices.h"
#include "session/ControlStateMachine.h"
#include "session/VehicleProvider.h"
#include "vehicles/PlayerDrivingController.h"
#include "vehicles/VehicleServices.h"

class Character;
class ControlStateMachineImpl;

// Ordering the character out of its vehicle.
class OccupantControl : public VehicleExitHandler {
public:
    // Taken only while exits are allowed and the state can exit: kind (0, 1, 4, 5, 6, 7) and the
    // exit value (the side); false, with nothing changed, otherwise.
    bool RequestExit(int32_t kind, int32_t value) override;
    void SetExitAllowed(uint8_t flag);
    // Abandons an exit that has not left the seat.
    void CancelExit();
    ControlStateMachineImpl* Machine() const { return machine_; }

private:
    friend class ControlStateMachineImpl;
    ControlStateMachineImpl* machine_ = nullptr;
};

// Ordering the character into a vehicle.
class EntryControl {
public:
    virtual ~EntryControl() = default;
    // Only on foot (state kind 1): seat 0 driver, 1 front right, 2 rear left, 3 rear right, 4 boat;
    // occupant is the seat's current occupant to pull out, or null.
    virtual void RequestEnter(VehicleEntityBase* vehicle, OccupantControl* occupant, int32_t seat);
    // Whatever the current state.
    virtual void RequestBoardBoat(VehicleEntityBase* boat, int32_t a, int32_t b);
    ControlStateMachineImpl* Machine() const { return machine_; }

private:
    friend class ControlStateMachineImpl;
    ControlStateMachineImpl* machine_ = nullptr;
};

// The vehicle's controller or occupant entry: the character behind it, and the rider events
// of its dynamics (4: thrown off a bike, exit kind 6; 5: the car is lost, exit kind 0). As the
// controller it is also the value the vehicle lists keep for a vehicle a character drives.
class MachineOccupant : public VehicleOccupant, public RiderEvents, public VehicleHolder {
public:
    VehicleCharacter* GetCharacter() override;
    bool IsActive() override { return true; }
    // The occupant a vehicle holds as its controller (CoreVehicle::GetController), or null.
    static MachineOccupant* FromController(void* controller) {
        return controller ? static_cast<MachineOccupant*>(static_cast<VehicleOccupant*>(controller)) : nullptr;
    }
    void OnRiderEvent(int32_t event, int32_t argument) override;
    ControlStateMachineImpl* Machine() const { return machine_; }

private:
    friend class ControlStateMachineImpl;
    ControlStateMachineImpl* machine_ = nullptr;
};

// The machine as the pedestrian population orders its occupant out.
class MachineExitOrder : public OccupantExitMachine {
public:
    void RequestExit(int32_t kind, int32_t value) override;
    Character* GetCharacter() override;

private:
    friend class ControlStateMachineImpl;
    ControlStateMachineImpl* machine_ = nullptr;
};

// One control state, living in the machine's slot.
class ControlState {
public:
    virtual ~ControlState() = default;
    virtual void Update() {}
    virtual int32_t GetKind() = 0;
    virtual bool CanExit() = 0;
    virtual AiPositionedObject* GetFollowObject() = 0;
};

class ControlStateMachineImpl : public ControlStateMachine {
public:
    static constexpr int32_t kMaxListeners = 16;
    static constexpr float kBlendRate = 0.03f;
    // Pending transitions.
    enum Transition : int32_t { kNone = 0, kEnter = 1, kExit = 2, kDrive = 3, kFoot = 4, kPassenger = 5, kBoard = 6 };
    // The exit kind of ForceExit: out at once.
    static constexpr int32_t kImmediateExit = 7;
    static constexpr size_t kSlotSize = 96;
    // What a release listener hears last: the machine is going (its character left play). The
    // state and its vehicle still stand while it is heard.
    static constexpr int32_t kReleased = 8;
    static constexpr int32_t kMaxReleaseListeners = 4;

    ControlStateMachineImpl();
    // Tells the release listeners it goes, then destroys the built state (which may still send
    // its own events).
    ~ControlStateMachineImpl() override;
    ControlStateMachineImpl(const ControlStateMachineImpl&) = delete;
    ControlStateMachineImpl& operator=(const ControlStateMachineImpl&) = delete;

    // ---- ControlStateMachine / CameraControlContext ----
    void AttachOnFoot(ControlledCharacter* character) override;
    void AttachInVehicle(VehicleEntityBase* vehicle, ControlledCharacter* character) override;
    void Update() override;
    int32_t GetStateKind() override;
    AiPositionedObject* GetFollowObject() override;
    ControlledCharacter* GetCharacter() override;
    VehicleExitHandler* GetSeatInterface() override { return &occupant_; }
    void AbortEnter() override;
    void CancelExit() override;
    bool CanExit() override;
    VehicleEntityBase* GetVehicle() override { return vehicle_; }
    void GetPosition(Vec4* out) override;
    // Refused, with a debug message, when 16 listeners are registered already.
    void AddListener(ControlEventListener* listener) override;
    void RemoveListener(ControlEventListener* listener) override;
    // Listeners that hear kReleased when the machine goes (whoever drives its vehicle through
    // it); they leave before they go themselves. False, with a debug message, when full.
    bool AddReleaseListener(ControlEventListener* listener);
    void RemoveReleaseListener(ControlEventListener* listener);

    // Puts the character out at once (exit kind 7): on foot when it returns.
    void ForceExit(int32_t value) override;

    // Every live machine whose vehicle this is lets go of it while it is still whole (the vehicle
    // manager is about to remove it): an entry is aborted, a character seated, getting out or
    // boarding is put on foot where it is, a request not yet taken is dropped. No machine touches
    // the vehicle afterwards.
    static void LetGoOfVehicle(VehicleEntityBase* vehicle);
    // This machine's part of it, whatever its state.
    void LoseVehicle();

    // ---- Faces ----
    OccupantControl* GetOccupantControl() { return &occupant_; }
    EntryControl* GetEntryControl() { return &entry_; }
    // The controller word the vehicle keeps for this machine.
    VehicleOccupant* GetVehicleOccupant() { return &vehicleOccupant_; }
    MachineOccupant* GetVehicleOccupantFace() { return &vehicleOccupant_; }
    OccupantExitMachine* GetExitOrder() { return &exitOrder_; }
    // The character as a boat's weapon mode reaches it.
    CharacterWeaponOccupant* GetWeaponOccupant() { return &weaponOccupant_; }
    static ControlStateMachineImpl* FromController(void* controller) {
        return controller ? static_cast<MachineOccupant*>(static_cast<VehicleOccupant*>(controller))->Machine()
                          : nullptr;
    }

    // ---- What the states and faces use ----
    Character* GetCharacterObject() const { return character_; }
    void SetVehicle(VehicleEntityBase* vehicle) { vehicle_ = vehicle; }
    void SetPending(int32_t transition) { pending_ = transition; }
    int32_t Pending() const { return pending_; }
    // The event to every listener, after moving the blend.
    void SendEvent(int32_t event, int32_t flag, int32_t value);
    bool ExitAllowed() const { return exitAllowed_ != 0; }
    void SetExitAllowed(uint8_t flag) override { exitAllowed_ = flag; }
    ControlState* State() const { return built_ ? state_ : nullptr; }
    int32_t ListenerCount() const { return listenerCount_; }
    float BlendWeight() const { return weight_; }

    // Transition arguments.
    struct Arguments {
        OccupantControl* occupant = nullptr;
        int32_t first = 0;
        int32_t second = 0;
        int32_t third = 0;
    };
    Arguments& Args() { return args_; }

private:
    friend class OccupantControl;
    friend class EntryControl;
    void ProcessPending();
    void Build(int32_t transition);
    void DestroyState();
    // The character left standing where it is, with nothing of the vehicle kept.
    void StandFreeOf(VehicleEntityBase* vehicle, bool endActions);

    OccupantControl occupant_;
    EntryControl entry_;
    MachineOccupant vehicleOccupant_;
    CharacterWeaponOccupant weaponOccupant_{nullptr};
    MachineExitOrder exitOrder_;
    int32_t pending_ = kNone;
    uint8_t exitAllowed_ = 1;
    Character* character_ = nullptr;
    VehicleEntityBase* vehicle_ = nullptr;
    float weight_ = 0.0f, target_ = 0.0f, rate_ = kBlendRate;
    alignas(16) unsigned char slot_[kSlotSize];
    uint8_t built_ = 0;
    int32_t stateCode_ = kNone;  // the transition that built the state
    ControlState* state_ = nullptr;
    ControlEventListener* listeners_[kMaxListeners] = {};
    int32_t listenerCount_ = 0;
    ControlEventListener* releaseListeners_[kMaxReleaseListeners] = {};
    int32_t releaseCount_ = 0;
    Arguments args_;
    // Every live machine, linked, so that a vehicle's removal reaches each one (the player's own
    // machine is in no update list).
    ControlStateMachineImpl* nextLive_ = nullptr;
    ControlStateMachineImpl* prevLive_ = nullptr;
    // The removal that this machine last let go for, and how often it did for that one.
    static constexpr int32_t kMaxLetGoes = 2;
    uint32_t letGoSerial_ = 0;
    int32_t letGoTimes_ = 0;
};

// The level's list of machines (40 at most), ticked once per world tick in order.
class ControlUpdateList : public RootObject {
public:
    static constexpr int32_t kCapacity = 40;
    virtual void Init() {}
    // False, with a debug message, when the list is full.
    virtual bool Add(ControlStateMachine* machine);
    // The first equal entry; the rest keep their order. An unlisted pointer changes nothing.
    virtual void Remove(ControlStateMachine* machine);
    // Every listed machine, first first; the count is read again after each.
    virtual void Update();
    int32_t Count() const { return count_; }

private:
    ControlStateMachine* entries_[kCapacity] = {};
    int32_t count_ = 0;
};
