#pragma once
// Game states that journal what is done to them, lent to tests under the ids of states that are
// not built yet, and the fixture that registers them for a test and restores the registry after.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Factory.h"
#include "core/GameStateMachine.h"
#include "core/TaskList.h"
#include "core/kit/BorrowedServices.h"
#include "platform/Debug.h"

namespace state_probes {

inline std::vector<std::string> g_journal;
inline int g_created = 0;
inline int g_destroyed = 0;

// A state that records what is done to it; its id is its name.
class ProbeState : public GameState {
public:
    explicit ProbeState(int id) : m_name(std::to_string(id)) { ++g_created; }
    ~ProbeState() override { ++g_destroyed; }
    void Update() override {
        g_journal.push_back("update " + m_name);
        if (nextOnUpdate != GameStateMachine::kNoChild) GetOwner()->SetNext(nextOnUpdate);
    }
    void SetInterpolation(float fraction) override { lastFraction = fraction; }
    void OnEnter() override {
        g_journal.push_back("enter " + m_name);
        if (queueOnEnter) ServiceTable::Get<TaskList>(ServiceId::TaskList)->AddTask(queueOnEnter);
    }
    void OnLeave() override { g_journal.push_back("leave " + m_name); }
    bool CheckTransition() override {
        g_journal.push_back("check " + m_name);
        if (transitions > 0) {
            --transitions;
            return true;
        }
        return false;
    }
    int transitions = 0;
    DeferredTask* queueOnEnter = nullptr;
    float lastFraction = -1.0f;
    ServiceId nextOnUpdate = GameStateMachine::kNoChild;

private:
    std::string m_name;
};

template <int N>
RootObject* CreateProbe() {
    return new ProbeState(N);
}

// Ids of states that are not built yet, borrowed for the probes.
inline constexpr int kProbeIds[] = {170, 171, 172, 173, 174, 176, 177, 178, 182, 183, 186, 187, 189};
inline constexpr CreateFunction kProbeCreates[] = {CreateProbe<170>, CreateProbe<171>, CreateProbe<172>, CreateProbe<173>,
                                            CreateProbe<174>, CreateProbe<176>, CreateProbe<177>, CreateProbe<178>,
                                            CreateProbe<182>, CreateProbe<183>, CreateProbe<186>, CreateProbe<187>,
                                            CreateProbe<189>};

inline ServiceId Id(int n) { return static_cast<ServiceId>(n); }
inline ProbeState* Probe(int n) { return ServiceTable::Get<ProbeState>(Id(n)); }

class Host : public StateHost {};

// Registers the probes for the test and restores the registry afterwards.
class StateFixture : public testing::Test {
protected:
    void SetUp() override {
        g_journal.clear();
        g_created = g_destroyed = 0;
        platform::headless::ClearDebugLog();
        for (std::size_t i = 0; i < std::size(kProbeIds); ++i) services.Borrow(Id(kProbeIds[i]), kProbeCreates[i]);
    }
    void TearDown() override { services.Restore(); }
    // Host with children 170, 171, 172 entered on the first.
    void MakeThree(Host& host) {
        host.CreateState(Id(170));
        host.CreateState(Id(171));
        host.CreateState(Id(172));
        host.Machine().EnterFirst();
        g_journal.clear();
    }

    BorrowedServices services;
};

}  // namespace state_probes
