#pragma once
// One mission of a script fuzz target: the clock, timer and a 4096-byte state store made, the
// input's mission loaded by its chunk handler and the runtime started. `Tick` advances one game
// tick; `EndRuntime` destroys the runtime (the node and actor tables go with it); the destructor
// ends the runtime if still running, unloads the mission and removes the services in reverse.
#include "kit/ChunkImage.h"

class GameClock;
class MissionChunkHandler;
class MissionRuntime;

class MissionFuzzRun {
public:
    explicit MissionFuzzRun(ChunkImage& image);
    ~MissionFuzzRun();
    MissionFuzzRun(const MissionFuzzRun&) = delete;
    MissionFuzzRun& operator=(const MissionFuzzRun&) = delete;

    void Tick();
    void EndRuntime();
    // Unloads the mission (ends the runtime first).
    void Unload();

    GameClock* clock = nullptr;
    MissionRuntime* runtime = nullptr;

private:
    MissionChunkHandler* handler_ = nullptr;
    bool unloaded_ = false;
};
