#pragma once
// Stand-ins for the level services above the session that the world root, the level
// bootstrap and the game mode create and run (characters, AI, traffic, audio, animation, the
// pad-recording players), noting every create, init, update, draw and destroy on the
// ServiceTrace's log as "<what> <id>". The faces in place before are put back afterwards.
#include <cstdint>
#include <vector>

#include "session/WorldRoot.h"
#include "session/kit/ServiceTrace.h"

namespace testkit {

class RootStandIns {
public:
    // Lends the ids through trace (which must outlive this).
    explicit RootStandIns(ServiceTrace& trace);
    ~RootStandIns();
    RootStandIns(const RootStandIns&) = delete;
    RootStandIns& operator=(const RootStandIns&) = delete;

    // The traffic managers made, in order.
    std::vector<TrafficSetup> traffic;
    // Whether the world root was running at each noted destruction, in order.
    std::vector<bool> runningAtDestroy;
    // The game clock's tick count at each noted update, in order.
    std::vector<int32_t> clockAtUpdate;

    static RootStandIns* Live() { return s_live; }

private:
    static inline RootStandIns* s_live = nullptr;
};

}  // namespace testkit
