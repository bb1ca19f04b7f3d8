/*
 * Drives a title menu state tick by tick with scripted input and checks what it asks its owner to
 * select. A request travels from the menu to a plain state host and on to the recording flow, so
 * the tests read the outcome from that flow's list. The idle test also uses the message bus and
 * the movie cue service, which the fixture creates before the menu is entered.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Factory.h"
#include "core/MessageBus.h"
#include "frontend/GameOptions.h"
#include "frontend/MovieStates.h"
#include "frontend/TitleMenu.h"

namespace {

using S = ServiceId;

class TitleKeys : public TitleKeySource {
public:
    // Hands out a set key once: with key at 0x2C the first call yields 0x2C and puts key back to
    // -1, so a following tick sees no new key.
    bool NewKey(uint32_t* code) override {
        if (key < 0) return false;
        *code = uint32_t(key);
        key = -1;
        return true;
    }
    bool AnyControlPressed() override { return pressed; }
    int key = -1;
    bool pressed = false;
};

// The game flow above the front end: notes what it is asked to select.
class TitleFlow : public StateHost {
public:
    void SetNext(ServiceId id) override { selected.push_back(int(id)); }
    std::vector<int> selected;
};

class TitleMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        bus = CreateService<MessageBus>(S::MessageBus);
        bus->Init();
        cue = CreateService<MovieCueState>(S::MovieCueState);
        frontEnd.SetOwner(&flow);
        title.SetOwner(&frontEnd);
        title.SetKeySource(&keys);
        title.OnEnter();
    }
    // The menu leaves while the bus and the cue still exist; the services then go in reverse order
    // of creation.
    void TearDown() override {
        title.OnLeave();
        ServiceTable::Destroy(S::MovieCueState);
        ServiceTable::Destroy(S::MessageBus);
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) title.Update();
    }

    MessageBus* bus = nullptr;
    MovieCueState* cue = nullptr;
    TitleFlow flow;
    StateHost frontEnd;
    TitleKeys keys;
    TitleMenuState title;
};

TEST_F(TitleMenuTest, IdleTicksStartTheAttractMovie) {
    Ticks(TitleMenuState::kIdleLimit - 1);
    EXPECT_TRUE(flow.selected.empty());
    bus->Post("reset_attractmode");
    EXPECT_EQ(title.IdleCount(), 0);
    Ticks(TitleMenuState::kIdleLimit - 1);
    // The count stands at kIdleLimit - 1 here, so without the press this very tick would start the
    // movie.
    keys.pressed = true;
    title.Update();
    keys.pressed = false;
    EXPECT_EQ(title.IdleCount(), 1);  // restarted by the press, then counted
    // The count of 1 plus kIdleLimit - 1 ticks reaches the limit exactly on the last one.
    Ticks(TitleMenuState::kIdleLimit - 1);
    EXPECT_EQ(flow.selected, (std::vector<int>{int(S::MovieCueState)}));
    EXPECT_STREQ(cue->Name(), "FMV\\ATTRACT.XMV");
    EXPECT_EQ(cue->Type(), 3);
    EXPECT_EQ(title.IdleCount(), 0);
}

TEST_F(TitleMenuTest, CheatSequencesAdvanceAndResetOnAWrongKey) {
    auto* options = CreateService<GameOptions>(S::GameOptions);
    ASSERT_NE(options, nullptr);
    // A copy, so the keys and the cheat number stay at hand while the menu's own entry advances.
    const TitleMenuState::CheatEntry first = title.Cheat(0);
    struct Case {
        const char* what;
        std::vector<int> keys;  // indices into the sequence; -1 a key of no sequence
        int32_t progress;
        bool unlocked;
    } cases[] = {
        {"three right keys", {0, 1, 2}, 3, false},
        {"a wrong key resets", {0, 1, -1}, 0, false},
        {"the first key again resets, not restarts", {0, 0}, 0, false},
        {"all seven", {0, 1, 2, 3, 4, 5, 6}, 0, true},
    };
    // The cases share one menu and one options service, so the unlocking case comes last: the
    // others expect the cheat still locked.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i : c.keys) {
            keys.key = i < 0 ? 0x2C : first.keys[i];
            title.Update();
        }
        EXPECT_EQ(title.Cheat(0).progress, c.progress);
        EXPECT_EQ(options->IsCheatUnlocked(first.cheat), c.unlocked);
        // A wrong key drops leftover progress, such as the 3 of the first case, so the next one
        // starts from 0.
        keys.key = 0x2C;
        title.Update();
    }
    ServiceTable::Destroy(S::GameOptions);
}

}  // namespace
