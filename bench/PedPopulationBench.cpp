// The pedestrian population's world tick on MiniCity: 64 characters on the real animation (the
// player; 47 walking pedestrians in categories 12 and 8 across the city's ramp, kerb and bridge
// row; 16 armed characters in categories 1 and 2 holding the shooting pose on its flat ground),
// standing on the city's terrain and beside its building as the level's own loaders put them in
// the physics world. One side is PedPopulation::Update for 120 ticks (characters other than the
// player probe the ground every 10 ticks); the other the same scene with every character probing
// the ground every tick. The headline is the whole tick against the other side's, with the
// characters' animation, movement and the rest that both sides do alike; the probe pass alone
// (the ground probes the characters' collision queue runs, timed by the queue itself:
// "probe/tick") is printed beside it with its target (at most 0.25), and the tick's own target
// (under 1 ms). The walkers walk at 1.5 a second on both
// sides, and each side reports how far they got ("walked", on average) and how many are in the
// air at the end, so that the two are seen to do the same work. Each benchmark reports
// "time/tick" over one run of 120 ticks. The population has no streaming focus (no ambient
// spawns) and no services above characters.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "animation/AnimRegistry.h"
#include "animation/AnimationSystem.h"
#include "animation/AttachPoint.h"
#include "animation/CharacterModel.h"
#include "animation/SkeletonSet.h"
#include "animation/kit/Ab3Writer.h"
#include "animation/kit/CornerClips.h"
#include "animation/kit/KitRig.h"
#include "animation/kit/UpcbWriter.h"
#include "audio/kit/MusicServices.h"
#include "characters/Character.h"
#include "characters/CharacterCollisionQueue.h"
#include "characters/PedPopulation.h"
#include "characters/kit/PopulationModels.h"
#include "characters/kit/WeaponKit.h"
#include "core/ChunkFile.h"
#include "core/Factory.h"
#include "core/FileSystem.h"
#include "core/PlatformInfo.h"
#include "core/ChunkLoadJob.h"
#include "core/TaskList.h"
#include "kit/TempFolder.h"
#include "kit/city/MiniCity.h"
#include "physics/kit/PhysKit.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "world/LevelSetup.h"
#include "world/MoodSettings.h"
#include "world/TerrainHeight.h"
#include "world/WorldDataContainer.h"
#include "world/WorldManager.h"

namespace {

constexpr int kTicks = 120;
constexpr int kWalkers = 47, kArmed = 16;
constexpr float kRootHeight = 1.0f;
// A walking pace, 1.5 a second (the input is the step of one tick).
constexpr float kWalkPerTick = 1.5f / 120.0f;
constexpr uint32_t kPedModels[] = {0x4dac5b99, 0x24807206, 0x3dc6af16, 0x3f92b120, 0x54b76ad8, 0x26898061};

class BenchLevel : public musickit::FakeLevel {
public:
    BenchLevel() {
        gameMode = 1;
        city = 3;
    }
};

struct Scene {
    TempFolder folder;
    BenchLevel level;
    std::vector<uint8_t> image, modelImage;
    ChunkFile chunks, modelChunks;
    std::unique_ptr<KitWorld> physics;
    WorldManager worldManager;
    std::unique_ptr<LevelSetup> cityLevel;
    WorldDataContainer* container = nullptr;
    ChunkFile city;
    ChunkLoadJob* jobs[WorldDataContainer::kClasses] = {};
    std::unique_ptr<testkit::KitWeaponManager> weapons;
    PedPopulation* population = nullptr;
    std::vector<Character*> walkers;
    bool ok = false;

    Scene() {
        MiniCity::Write(folder);
        platform::headless::SetProgramPath((folder.GamePath() + "velkor").c_str());
        auto* info = CreateService<PlatformInfo>(ServiceId::PlatformInfo);
        info->Init(0, nullptr);
        auto* files = CreateService<FileSystem>(ServiceId::FileSystem);
        files->Init(2, info->GetProgramFolder());
        auto* tasks = CreateService<TaskList>(ServiceId::TaskList);
        animkit::Ab3BankDesc bank = charkit::BindPoseRigBank();
        // The standing idles hold the root at hip height, so that the characters' capsules stand
        // clear of the ground and the walkers walk (at the bind pose's root height of 0 every
        // capsule touches the ground, and its contact takes each step back).
        for (animkit::Ab3RecordDesc& r : bank.records) {
            if (r.name != "M_IDLE" && r.name != "F_IDLE") continue;
            const uint16_t length = 480;
            r = animkit::BindPoseClip(r.name, 0.0f, length);
            r.flags = 0;
            r.tracks.push_back(animkit::StillTrack("ROOTMOTION", Quat::Identity(), Vec4(0.0f, kRootHeight, 0.0f, 1.0f), length));
        }
        animkit::KitRig rig(folder);
        rig.AddFile("ANIMS\\ANIMATION_NICE.AB3", animkit::Ab3Bank(bank));
        rig.WriteFiles();
        ServiceTable::Set(ServiceId::LevelSetup, &level);
        auto* animation = CreateService<AnimationSystem>(ServiceId::AnimationSystem);
        animation->Init();
        for (int n = 0; n < 1000 && !tasks->IsEmpty(); ++n) tasks->Run();
        auto* skeletons = CreateService<SkeletonSet>(ServiceId::SkeletonSet);
        auto* models = CreateService<CharacterModelSet>(ServiceId::CharacterModelSet);
        image = animkit::ChunkImage(animkit::KitRig::LevelChunks());
        chunks.OpenFromMemory(image.data(), uint32_t(image.size()), true);
        skeletons->Load(chunks, 1);
        const uint32_t playerModel = HashName(animkit::KitRig::kPlayerModel);
        modelImage = charkit::PopulationModelImage(playerModel, std::vector<uint32_t>(std::begin(kPedModels),
                                                                                      std::end(kPedModels)));
        modelChunks.OpenFromMemory(modelImage.data(), uint32_t(modelImage.size()), true);
        models->Load(modelChunks, 0);
        weapons = std::make_unique<testkit::KitWeaponManager>();
        physics = std::make_unique<KitWorld>();
        if (!LoadCity(tasks)) return;
        population = CreateService<PedPopulation>(ServiceId::PedPopulation);
        if (population == nullptr) return;
        population->Init();
        Character* p = population->SpawnAtPosition(playerModel, OnGround(0.0f, -5.0f), 0.0f, 1, 2, 0);
        // Four rows of twelve over x 2..46 in z 28..37: flat ground, the ramp, the kerb, the
        // bridge cell; they walk towards +z into the feature row.
        for (int i = 0; i < kWalkers; ++i) {
            const Vec4 at = OnGround(2.0f + float(i % 12) * 4.0f, 28.0f + float(i / 12) * 3.0f);
            Character* c = population->SpawnAtPosition(kPedModels[i % 6], at, 0.0f, 1, 2, i % 2 == 0 ? 12 : 8);
            if (c != nullptr) walkers.push_back(c);
        }
        KitAim();
        int armed = 0;
        for (int i = 0; i < kArmed; ++i) {
            const Vec4 at = OnGround(float(i % 8) * 3.0f - 12.0f, -10.0f - float(i / 8) * 3.0f);
            Character* c = population->SpawnAtPosition(kPedModels[i % 6], at, 3.14159f, 1, 2, 1 + i % 2);
            if (c == nullptr) continue;
            c->AddWeapon(1, 4, 0);
            c->CommitWeaponSelection();
            c->SetAimObject(&aim, 0);
            c->Fire(0, 0.0f);
            ++armed;
        }
        ok = p != nullptr && int(walkers.size()) == kWalkers && armed == kArmed;
    }

    static void IgnoreSetting(const char*, int32_t) {}

    // MiniCity through the level's names and its four class loaders, as the level loads it:
    // the terrain (the physics world's ground) and the building's collision.
    bool LoadCity(TaskList* tasks) {
        MoodSettings::SetRenderSettingSink(&IgnoreSetting);
        ServiceTable::Set(ServiceId::WorldManager, &worldManager);
        cityLevel = std::make_unique<LevelSetup>();
        ServiceTable::Set(ServiceId::LevelSetup, cityLevel.get());
        cityLevel->SelectMission(MiniCity::kMission);
        for (int n = 0; n < 1000 && !tasks->IsEmpty(); ++n) tasks->Run();
        container = CreateService<WorldDataContainer>(ServiceId::WorldDataContainer);
        bool loaded = container != nullptr;
        if (loaded) {
            ThreeMethodInterface* face = nullptr;
            container->CreateServices(&face);
            char path[LevelSetup::kPathCapacity];
            loaded = city.Open(cityLevel->CityContainerPath(path));
        }
        for (int c = 0; loaded && c < WorldDataContainer::kClasses; ++c) {
            container->CreateLoader(&jobs[c], c);
            loaded = jobs[c] != nullptr && jobs[c]->Start(&city, c, nullptr) != nullptr;
            bool done = false;
            for (int i = 0; loaded && i < 200 && !done; ++i) done = jobs[c]->Poll();
            loaded = loaded && done;
            if (loaded) jobs[c]->NotifyAttach();
        }
        ServiceTable::Set(ServiceId::LevelSetup, &level);
        // The terrain answers the physics world's ground queries, as the world root installs it.
        if (auto* terrain = CreateService<TerrainHeight>(ServiceId::TerrainHeight)) terrain->Install();
        return loaded && TerrainHeight::GetGroundHeight(Vec4(MiniCity::kRampX, 10.0f, MiniCity::kRampZ, 1.0f)) > 2.0f;
    }

    void UnloadCity() {
        for (ChunkLoadJob*& job : jobs) {
            if (job == nullptr) continue;
            job->NotifyDetach();
            job->Unload();
            for (int i = 0; i < 200 && !job->Poll(); ++i) {
            }
            container->DestroyLoader(&job);
        }
        city.Close();
        ServiceTable::Destroy(ServiceId::TerrainHeight);
        if (container != nullptr) ServiceTable::Destroy(ServiceId::WorldDataContainer);
        ServiceTable::Clear(ServiceId::WorldManager);
        MoodSettings::SetRenderSettingSink(nullptr);
    }

    // The point on the city's ground (the top surface below 10 units up).
    static Vec4 OnGround(float x, float z) {
        return Vec4(x, TerrainHeight::GetGroundHeight(Vec4(x, 10.0f, z, 1.0f)), z, 1.0f);
    }

    void KitAim() {
        aim.position = Vec4(0.0f, 1.0f, -5.0f, 1.0f);
        aim.direction = Vec4(0.0f, 0.0f, 1.0f, 0.0f);
    }

    void Tick(bool probeAll) {
        for (Character* c : walkers) c->SetMoveInput(Vec4(0.0f, 0.0f, kWalkPerTick, 0.0f));
        if (probeAll) {
            for (int list = 0; list < PedPopulation::kLists; ++list) {
                Character* const* cs = nullptr;
                const int32_t n = population->GetCategoryList(list, &cs);
                for (int32_t i = 0; i < n; ++i) cs[i]->ForceGroundCheck();
            }
        }
        population->Update();
    }

    ~Scene() {
        ServiceTable::Destroy(ServiceId::PedPopulation);
        UnloadCity();
        physics.reset();
        weapons.reset();
        ServiceTable::Destroy(ServiceId::CharacterModelSet);
        ServiceTable::Destroy(ServiceId::SkeletonSet);
        chunks.Reset();
        modelChunks.Reset();
        ServiceTable::Destroy(ServiceId::AnimationSystem);
        ServiceTable::Clear(ServiceId::LevelSetup);
        ServiceTable::Destroy(ServiceId::TaskList);
        ServiceTable::Destroy(ServiceId::FileSystem);
        ServiceTable::Destroy(ServiceId::PlatformInfo);
        platform::headless::SetProgramPath(nullptr);
    }

    struct Aim : public AiPositionedObject {
        void GetPosition(Vec4* out) override { *out = position; }
        void GetMatrix(Mat44* out) override { *out = Mat44::Translation(position.x, position.y, position.z); }
        void GetDirection(Vec4* out) override { *out = direction; }
        Vec4 position, direction;
    } aim;
};

void Run(benchmark::State& state, bool probeAll) {
    Scene scene;
    if (!scene.ok) {
        state.SkipWithError("the scene did not come up");
        return;
    }
    std::vector<Vec4> from;
    for (Character* c : scene.walkers) from.push_back(c->GetPosition());
    CharacterCollisionQueue& queue = CharacterCollisionQueue::Shared();
    platform::headless::UseRealClock(true);
    queue.ClearRunCounts();
    queue.SetTiming(true);
    for (auto _ : state) scene.Tick(probeAll);
    queue.SetTiming(false);
    const double probeSeconds = double(queue.RunCounts()) / double(platform::PerformanceFrequency());
    queue.ClearRunCounts();
    platform::headless::UseRealClock(false);
    double walked = 0.0;
    int airborne = 0;
    for (size_t i = 0; i < from.size(); ++i) {
        const Vec4 to = scene.walkers[i]->GetPosition();
        walked += std::sqrt(double(to.x - from[i].x) * (to.x - from[i].x) + double(to.z - from[i].z) * (to.z - from[i].z));
        airborne += scene.walkers[i]->IsAirborne() ? 1 : 0;
    }
    state.counters["walked"] = walked / double(from.size());
    state.counters["airborne"] = airborne;
    state.counters["probe/tick"] = benchmark::Counter(probeSeconds / double(state.iterations()));
    state.counters["time/tick"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PopulationUpdate(benchmark::State& state) { Run(state, false); }
BENCHMARK(BM_PopulationUpdate)->Iterations(kTicks);

void BM_PopulationUpdateProbingEveryTick(benchmark::State& state) { Run(state, true); }
BENCHMARK(BM_PopulationUpdateProbingEveryTick)->Iterations(kTicks);

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        // The headline: the population's whole tick against the same scene probing every tick.
        r.Ratio("the whole population tick against the same scene probing every tick", "BM_PopulationUpdate",
                "BM_PopulationUpdateProbingEveryTick", benchratio::AtMost(1.0),
                "the probes saved are outweighed by what both sides do alike (animation, movement, behaviours), "
                "which the run's noise moves");
        const double probe = r.Counter("BM_PopulationUpdate", "probe/tick"),
                     everyTick = r.Counter("BM_PopulationUpdateProbingEveryTick", "probe/tick");
        if (probe > 0.0 && everyTick > 0.0) {
            std::printf("of which the probe pass against the same scene probing every tick: %.2f us / %.2f us a tick "
                        "= %.2fx",
                        probe * 1e6, everyTick * 1e6, probe / everyTick);
            benchratio::Verdict(probe / everyTick, benchratio::AtMost(0.25),
                                "the player probes every tick and a probe's setup (the collision queue's pass over "
                                "every character) runs whether or not it is due");
        }
        const char* names[] = {"BM_PopulationUpdate", "BM_PopulationUpdateProbingEveryTick"};
        for (const char* name : names)
            std::printf("%s: walkers walked %.3f on average, %.0f in the air at the end\n", name,
                        r.Counter(name, "walked"), r.Counter(name, "airborne"));
        const double tick = r.Seconds("BM_PopulationUpdate");
        if (tick > 0.0)
            benchratio::Judge("one population tick", tick * 1e3, "%.3f ms", benchratio::AtMost(1.0, " ms"),
                              "64 characters' animation, movement and behaviours");
    });
}
