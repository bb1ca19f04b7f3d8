#pragma once
// What the in-game and pause menu tests share: the menu action set (every action of the map
// and mission-end menus, the controller-removed action 1 included) read from values the test
// sets, a GUI page manager that notes what the states ask of it, and a host that notes what its
// children select.
#include <cstdint>
#include <string>
#include <vector>

#include "core/Factory.h"
#include "core/GameStateMachine.h"
#include "frontend/GuiPageManager.h"
#include "input/ActionRecord.h"
#include "input/ActionTarget.h"

namespace testkit {

// While alive, ObjectFactory MapMenuActionSet binds actions 1 and 9-19 to records that take
// value[action] on each poll (so "went down" is seen the poll after the value changes from 0).
class ScriptedMenuActions {
public:
    ScriptedMenuActions() : saved_(ObjectFactory::Entry(int(ObjectId::MapMenuActionSet)).create) {
        for (float& v : value) v = 0.0f;
        ObjectFactory::Register(&CreateSet, ObjectId::MapMenuActionSet);
    }
    ~ScriptedMenuActions() { ObjectFactory::Register(saved_, ObjectId::MapMenuActionSet); }
    ScriptedMenuActions(const ScriptedMenuActions&) = delete;
    ScriptedMenuActions& operator=(const ScriptedMenuActions&) = delete;

    static inline float value[ActionTarget::kActionCount] = {};

private:
    class Record : public ActionRecordInterface {
    public:
        float GetValue() const override { return latched_; }
        void Update() override { latched_ = value[action]; }
        bool IsActive() const override { return latched_ != 0.0f; }
        int action = 0;

    private:
        float latched_ = 0.0f;
    };
    class Set : public ControlScheme {
    public:
        void Bind(ActionTarget* target, int) override {
            for (int a : {1, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}) {
                records_[a].action = a;
                target->AddButton(&records_[a], a, 32);
            }
        }

    private:
        Record records_[ActionTarget::kActionCount];
    };
    static RootObject* CreateSet() { return new Set(); }

    CreateFunction saved_;
};

// Notes every page operation as "<operation> <layer>[ <name>]".
class MenuPagesProbe : public GuiPageManager {
public:
    void ShowPage(int32_t layer) override { Note("show", layer); }
    void HidePage(int32_t layer) override { Note("hide", layer); }
    void PollPageInput(int32_t) override { ++polls; }
    bool SelectScreenPage(int32_t layer, const char* name) override {
        Note("select", layer, name);
        return true;
    }
    bool GoToScreenPage(int32_t layer, const char* name) override {
        Note("goto", layer, name);
        return true;
    }
    void ScreenGoBack(int32_t layer) override { Note("back", layer); }
    void DeselectScreenItems(int32_t layer) override { Note("deselect", layer); }

    std::vector<std::string> log;
    int polls = 0;

private:
    void Note(const char* what, int32_t layer, const char* name = nullptr) {
        log.push_back(std::string(what) + " " + std::to_string(layer) + (name ? std::string(" ") + name : ""));
    }
};

// A host that notes the ids its children select and the advances they ask for.
class MenuHostProbe : public StateHost {
public:
    void SetNext(ServiceId id) override {
        selected.push_back(int(id));
        StateHost::SetNext(id);
    }
    void NextInList() override {
        ++advances;
        StateHost::NextInList();
    }
    std::vector<int> selected;
    int advances = 0;
};

}  // namespace testkit
