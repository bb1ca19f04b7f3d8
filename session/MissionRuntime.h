#pragma once
// One run of the mission script. Start creates, in order, the MissionMessages, the script's
// services, actors and nodes (through the faces the script registers), the mission object list
// and objects and the MissionEndController; Update ticks them once per game tick, FrameArg draws
// them once per rendered view; the destructor takes them down in a fixed order. The mission
// data sections stay: they belong to the mission file and serve the next run.
// ServiceFactory MissionRuntime (slot 37), made and started by the WorldSession (or by
// RestartMission, ObjectFactory 163, for a fresh run in the running level).
#include <cstdint>

#include "core/Factory.h"
#include "core/RootObject.h"

class MissionEndController;
class RenderView;

class MissionRuntime : public RootObject {
public:
    ~MissionRuntime() override;

    // End controller tick, then the entities' per-tick list, then the tick lists.
    virtual void Update();
    // The entities' draw list, the outcome text, then the draw lists.
    virtual void FrameArg(RenderView* view);
    virtual void RefreshTextHidden();
    // A step whose service or script face is missing is skipped with a debug message.
    virtual void Start(ObjectId endControllerType);
    virtual MissionEndController* GetEndController() { return endController_; }

    bool IsStarted() const { return started_; }

private:
    MissionEndController* endController_ = nullptr;
    bool started_ = false;
};

// Starts a fresh MissionRuntime inside the running level: a new run with its own script
// state, without the level-start steps of the WorldSession.
class RestartMission : public RootObject {
public:
    // Destroys the current MissionRuntime.
    ~RestartMission() override;
    // Replaces the current runtime (if any) by a started new one, sets the AI driver limits
    // (5, 5) and starts node 0.
    virtual void Restart();
    // One MissionRuntime::Update.
    virtual void UpdateOnce();
};
