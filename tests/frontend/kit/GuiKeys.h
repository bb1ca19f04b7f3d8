#pragma once
// The GUI actions a menu test or fuzz target drives a screen with: held, newly pressed and
// analogue value per game action, set directly. As on a real action map, IsPressed says the
// action was already down at the poll before, so a new press is held and not IsPressed.
#include "input/ActionTarget.h"

namespace testkit {

class GuiKeys : public ActionTarget {
public:
    bool IsActive(int a) override { return Valid(a) && held[a]; }
    bool IsPressed(int a) override { return Valid(a) && held[a] && !pressed[a]; }
    float GetValue(int a) override { return Valid(a) ? value[a] : 0.0f; }
    int GetPlayer() override { return 0; }
    void Poll() override {}
    void Bind(int, ObjectId) override {}
    void AddAxis(ActionRecordInterface*, int, int) override {}
    void AddAxisFromCode(int, int, int) override {}
    void AddButton(ActionRecordInterface*, int, int) override {}
    void AddButtonFromCode(uint32_t, int, int) override {}

    bool held[kActionCount] = {};
    bool pressed[kActionCount] = {};  // newly pressed this poll
    float value[kActionCount] = {};

private:
    static bool Valid(int a) { return a >= 0 && a < kActionCount; }
};

}  // namespace testkit
