#pragma once
// AutosaveScreen (ServiceFactory AutosaveScreen): the in-game menu's automatic profile save.
// Rewrites the autosave target; only when that fails does it show "ASfailed" from "GUI\MUMAIN"
// on GUI layer 6, where the player retries ("ASing") or turns autosave off ("ASOffQ").
#include <cstdint>

#include "core/MessageBus.h"
#include "core/RootObject.h"

class ProfileAutosaveTarget;
class SaveStorage;

class AutosaveScreen : public RootObject, public MessageListener {
public:
    static constexpr int32_t kLayer = 6;
    static constexpr int32_t kRetryTicks = 120;
    enum State : int32_t { kSaving = 0, kFailed = 1, kAskOff = 2, kSaved = 3, kDone = 4 };
    enum Page : int32_t { kNoPage = -1, kSavingPage = 0, kFailedPage = 1, kAskOffPage = 2 };

    ~AutosaveScreen() override;

    virtual void Begin();
    // True while the screen runs.
    virtual bool Update();
    virtual void End();
    void OnMessage(const char* command, const char* argument) override;

    int32_t GetState() const { return state_; }
    int32_t GetPage() const { return page_; }
    // "ASing", "ASfailed", "ASOffQ"; empty before the first.
    const char* PageName() const;
    int32_t Ticks() const { return ticks_; }

private:
    void Show(Page page);
    void Subscribe(bool on);
    bool SaveNow();

    SaveStorage* storage_ = nullptr;
    ProfileAutosaveTarget* target_ = nullptr;
    int32_t state_ = kDone;
    int32_t page_ = kNoPage;
    int32_t ticks_ = 0;
    bool subscribed_ = false;
    bool shown_ = false;
};
