#include "session/LevelBootstrap.h"

#include "core/GameClock.h"
#include "session/MissionStateStore.h"
#include "session/StreamFocusSet.h"
#include "world/LevelLoadSequencer.h"
#include "world/LevelServiceFaces.h"
#include "world/LevelSetup.h"
#include "world/MoodSettings.h"
#include "world/StreamScheduler.h"

VELKOR_REGISTER_SERVICE(LevelBootstrap, CreateOnHeap<LevelBootstrap>);

namespace {
using S = ServiceId;
}  // namespace

LevelBootstrap* LevelBootstrap::Start(LevelBootstrap** out) {
    ServiceTable::Set(S::RenderBufferManager, ServiceFactory::Create(S::RenderBufferManager));
    if (auto* clock = CreateService<GameClock>(S::GameClock)) clock->Reset();
    LevelSetup* level = ServiceTable::Get<LevelSetup>(S::LevelSetup);
    char container[LevelSetup::kPathCapacity] = "";
    if (level != nullptr) level->CityContainerPath(container);
    if (auto* scheduler = CreateService<StreamScheduler>(S::StreamScheduler))
        scheduler->Configure(container, kCellSlots, level != nullptr ? level->RotatingModelCount() : 0);
    if (auto* focus = CreateService<StreamFocusSet>(S::StreamFocusSet)) focus->Init();
    if (auto* sequencer = CreateService<LevelLoadSequencer>(S::LevelLoadSequencer)) sequencer->Prepare();
    const int32_t mood = level != nullptr ? level->MoodNumber() : 0;
    if (auto* moods = CreateService<MoodSettings>(S::MoodSettings)) moods->Load(mood);
    // The animation system lies above the session: its start comes through its face.
    if (RootObject* animation = CreateService<RootObject>(S::AnimationSystem)) {
        const LevelServiceFace* face = LevelFaces<LevelServiceFace>::Get(S::AnimationSystem);
        if (face != nullptr && face->init != nullptr) face->init(animation, nullptr);
    }
    if (auto* store = CreateService<MissionStateStore>(S::MissionStateStore)) store->Reset(MissionStateStore::kBlockSize);
    if (out != nullptr) *out = this;
    return this;
}

LevelBootstrap::~LevelBootstrap() {
    ServiceTable::Destroy(S::MissionStateStore);
    if (RootObject* animation = ServiceTable::Get(S::AnimationSystem)) {
        const LevelServiceFace* face = LevelFaces<LevelServiceFace>::Get(S::AnimationSystem);
        if (face != nullptr && face->shutdown != nullptr) face->shutdown(animation);
    }
    ServiceTable::Destroy(S::AnimationSystem);
    ServiceTable::Destroy(S::MoodSettings);
    ServiceTable::Destroy(S::LevelLoadSequencer);
    if (auto* scheduler = ServiceTable::Get<StreamScheduler>(S::StreamScheduler)) scheduler->Shutdown();
    ServiceTable::Destroy(S::StreamScheduler);
    ServiceTable::Destroy(S::GameClock);
    ServiceTable::Destroy(S::RenderBufferManager);
}
