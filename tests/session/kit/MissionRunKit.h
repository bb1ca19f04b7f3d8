#pragma once
// What a mission run meets around it, for the runtime, end controller and message tests:
// stand-ins of the script services the runtime creates and drives (39, 41, 45, 46, 50, the
// faces of 43, 47-49, the AI driver limits of 59) noting into the ScriptStandIns log; the real
// session services of a run (38, 104, 125, end controller 164) with their creation and
// destruction noted there too; a WorldSession with a player in a vehicle (102), a
// ViewportService (165) and a printer that records every mission text drawn.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/MessageBus.h"
#include "core/kit/BorrowedServices.h"
#include "session/ControlHook.h"
#include "session/MissionMessages.h"
#include "session/kit/LentFaces.h"
#include "session/kit/ScriptStandIns.h"
#include "session/kit/VehicleListKit.h"

namespace testkit {

class RuntimeStandIns {
public:
    explicit RuntimeStandIns(ScriptStandIns& stand);
    ~RuntimeStandIns();
    RuntimeStandIns(const RuntimeStandIns&) = delete;
    RuntimeStandIns& operator=(const RuntimeStandIns&) = delete;

    // The nodes on the scheduling list: each runs once per scheduling-list tick until erased.
    std::vector<std::function<void()>> scheduled;
    int nodeUpdates = 0;
    int flushes = 0;
    // Objects on the entities' update list (emptied by its reset) and their updates so far.
    int entities = 0;
    int entityUpdates = 0;
    int listDraws = 0;

private:
    BorrowedServices borrowed_;
    LentFaces faces_;
};

// The run's own services and end controller made as usual, noted as "create N" / "destroy N".
class NotedRunServices {
public:
    NotedRunServices();
    ~NotedRunServices();
    NotedRunServices(const NotedRunServices&) = delete;
    NotedRunServices& operator=(const NotedRunServices&) = delete;

private:
    BorrowedServices borrowed_;
    CreateFunction savedController_ = nullptr;
};

struct PrintedText {
    TextStyle style;
    int32_t text;
};

// Installed as the mission text printer for its lifetime; measures every text 0.1 high.
class KitTextPrinter : public MissionTextPrinter {
public:
    KitTextPrinter() { Install(this); }
    ~KitTextPrinter() override { Install(nullptr); }
    void Print(RenderView* view, const TextStyle& style, int32_t text) override;
    void Measure(float* width, float* height, const TextStyle& style, int32_t text) override;
    std::vector<PrintedText> printed;
    std::vector<PrintedText> measured;
    float height = 0.1f;
};

// ViewportService stand-in in slot 165 with its overlay face.
class KitViewports : public RootObject {
public:
    KitViewports();
    ~KitViewports() override;
    OverlayDrawer* drawers[2] = {};
};

// A player driving a vehicle: the control hook, its context and the vehicle noting its drive
// controls.
class KitDrivingPlayer : public ControlHook, public ControlSubjects {
public:
    KitDrivingPlayer();
    ControlSubjects* GetControlContext() override { return this; }
    VehicleEntityBase* GetVehicle() override { return inVehicle ? vehicle : nullptr; }
    Character* GetCharacter() override { return nullptr; }

    KitVehicleFleet fleet;
    VehicleEntityBase* vehicle = nullptr;
    bool inVehicle = true;
    int releases = 0;
    std::vector<DriveControls> controls;
};

// WorldSession stand-in in slot 102 answering the player through its face.
class KitPlayerSession : public RootObject {
public:
    // Null: no player.
    explicit KitPlayerSession(KitDrivingPlayer* player);
    ~KitPlayerSession() override;
    KitDrivingPlayer* player;
};

// Every message posted on the bus, with the tick the test says it is.
class BusRecorder : public MessageListener {
public:
    BusRecorder();
    ~BusRecorder() override;
    void OnMessage(const char* command, const char* argument) override;
    struct Posted {
        std::string command;
        int tick;
    };
    std::vector<Posted> posted;
    int tick = 0;
    MessageBus bus;
};

// Selects a play mode (0 live, 2 replay) for its lifetime.
class PlayMode {
public:
    explicit PlayMode(uint32_t mode);
    ~PlayMode();

private:
    uint32_t saved_;
};

}  // namespace testkit
