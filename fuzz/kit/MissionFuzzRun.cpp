/*
 * Runs a mission from one chunk image: the constructor sets up the services, loads the chunk
 * through the handler and starts the runtime on the result. Tick then advances clock and runtime
 * together, and teardown ends the runtime before the handler unloads.
 */
#include "kit/MissionFuzzRun.h"

#include "core/Factory.h"
#include "core/GameClock.h"
#include "kit/FuzzKit.h"
#include "session/MissionChunkHandler.h"
#include "session/MissionRuntime.h"
#include "session/MissionStateStore.h"
#include "session/MissionTimer.h"

MissionFuzzRun::MissionFuzzRun(ChunkImage& image) {
    clock = CreateService<GameClock>(ServiceId::GameClock);
    if (auto* timer = CreateService<MissionTimer>(ServiceId::MissionTimer)) timer->Init();
    if (auto* store = CreateService<MissionStateStore>(ServiceId::MissionStateStore)) store->Reset(4096);
    handler_ = new MissionChunkHandler();
    // The handler is in its slot before Load runs.
    ServiceTable::Set(ServiceId::MissionChunkHandler, handler_);
    handler_->Load(image.File(), 0);
    runtime = CreateService<MissionRuntime>(ServiceId::MissionRuntime);
    FUZZ_CHECK(runtime != nullptr);
    runtime->Start(ObjectId::MissionEndController);
}

MissionFuzzRun::~MissionFuzzRun() {
    Unload();
    ServiceTable::Destroy(ServiceId::MissionChunkHandler);
    ServiceTable::Destroy(ServiceId::MissionStateStore);
    ServiceTable::Destroy(ServiceId::MissionTimer);
    ServiceTable::Destroy(ServiceId::GameClock);
}

void MissionFuzzRun::Tick() {
    // The clock moves first, so the update sees the new tick.
    clock->AddTick();
    runtime->Update();
}

void MissionFuzzRun::EndRuntime() {
    if (runtime == nullptr) return;
    ServiceTable::Destroy(ServiceId::MissionRuntime);
    // Makes a second call harmless; Tick must not be called after this.
    runtime = nullptr;
}

void MissionFuzzRun::Unload() {
    EndRuntime();
    // The destructor calls Unload too, so the flag keeps the handler from unloading twice.
    if (unloaded_) return;
    unloaded_ = true;
    handler_->Unload();
}
