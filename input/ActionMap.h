#pragma once
// The plain action target (ObjectFactory ActionMap), used by the front end, the GUI and the
// cameras: the live records of one control scheme for one player. Its owner polls it once per
// game tick. IsPressed reports the state of the poll before (it lags one poll).
#include "input/ActionTarget.h"

class ActionMap : public ActionTarget {
public:
    ActionMap();
    ~ActionMap() override;

    bool IsActive(int action) override;
    bool IsPressed(int action) override;
    float GetValue(int action) override;
    int GetPlayer() override { return player_; }
    void Poll() override;
    void Bind(int player, ObjectId scheme) override;
    void AddAxis(ActionRecordInterface* record, int action, int bits) override;
    void AddAxisFromCode(int channel, int action, int bits) override;
    void AddButton(ActionRecordInterface* record, int action, int bits) override;
    void AddButtonFromCode(uint32_t code, int action, int bits) override;

private:
    struct ButtonEntry {
        ActionRecordInterface* record;
        bool pressed;  // the record's IsActive before the latest update
    };
    static bool ValidAction(int action, const char* operation);

    ButtonEntry buttons_[kActionCount] = {};
    ActionRecordInterface* axes_[kActionCount] = {};
    ControlScheme* scheme_ = nullptr;
    int player_ = 0;
    ActionRecordList buttonReaders_;  // made by AddButtonFromCode
    ActionRecordList axisReaders_;    // made by AddAxisFromCode
};
