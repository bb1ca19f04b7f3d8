// The pedestrian population's world tick: 64 characters on the real animation (the player; 47
// walking pedestrians in categories 12 and 8; 16 armed characters in categories 1 and 2 holding
// the shooting pose) standing on the physics kit's world over flat scripted ground,
// PedPopulation::Update for 120 ticks, beside the same scene with every character
// probing the ground every tick. Each benchmark reports "time/tick" over one run of 120 ticks.
// The population has no streaming focus (no ambient spawns) and no services above characters.
#include <benchmark/benchmark.h>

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
#include "characters/PedPopulation.h"
#include "characters/kit/PopulationModels.h"
#include "characters/kit/WeaponKit.h"
#include "core/ChunkFile.h"
#include "core/Factory.h"
#include "core/FileSystem.h"
#include "core/PlatformInfo.h"
#include "core/TaskList.h"
#include "kit/TempFolder.h"
#include "physics/kit/PhysKit.h"
#include "platform/File.h"

namespace {

constexpr int kTicks = 120;
constexpr int kWalkers = 47, kArmed = 16;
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
    std::unique_ptr<testkit::KitWeaponManager> weapons;
    PedPopulation* population = nullptr;
    std::vector<Character*> walkers;
    bool ok = false;

    Scene() {
        platform::headless::SetProgramPath((folder.GamePath() + "velkor").c_str());
        auto* info = CreateService<PlatformInfo>(ServiceId::PlatformInfo);
        info->Init(0, nullptr);
        auto* files = CreateService<FileSystem>(ServiceId::FileSystem);
        files->Init(2, info->GetProgramFolder());
        auto* tasks = CreateService<TaskList>(ServiceId::TaskList);
        const animkit::Ab3BankDesc bank = charkit::BindPoseRigBank();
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
        KitGround::Reset();
        KitGround::Flat(0.0f, 4);
        population = CreateService<PedPopulation>(ServiceId::PedPopulation);
        if (population == nullptr) return;
        population->Init();
        Character* p = population->SpawnAtPosition(playerModel, Vec4(0.0f, 0.0f, -30.0f, 1.0f), 0.0f, 1, 2, 0);
        for (int i = 0; i < kWalkers; ++i) {
            const Vec4 at(float(i % 12) * 3.0f - 18.0f, 0.0f, -40.0f - float(i / 12) * 3.0f, 1.0f);
            Character* c = population->SpawnAtPosition(kPedModels[i % 6], at, 0.0f, 1, 2, i % 2 == 0 ? 12 : 8);
            if (c != nullptr) walkers.push_back(c);
        }
        KitAim();
        int armed = 0;
        for (int i = 0; i < kArmed; ++i) {
            const Vec4 at(float(i % 8) * 3.0f - 12.0f, 0.0f, -60.0f - float(i / 8) * 3.0f, 1.0f);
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

    void KitAim() {
        aim.position = Vec4(0.0f, 1.0f, -30.0f, 1.0f);
        aim.direction = Vec4(0.0f, 0.0f, 1.0f, 0.0f);
    }

    void Tick(bool probeAll) {
        for (Character* c : walkers) c->SetMoveInput(Vec4(0.0f, 0.0f, 0.5f, 0.0f));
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
    for (auto _ : state) scene.Tick(probeAll);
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
        r.PrintRatio("the population's tick against the same scene probing every tick", "BM_PopulationUpdate",
                     "BM_PopulationUpdateProbingEveryTick", "the probe pass at most 0.25 of the baseline's wanted");
        const double tick = r.Seconds("BM_PopulationUpdate");
        if (tick > 0.0)
            std::printf("one population tick: %.3f ms (under 1 ms, an eighth of a tick, wanted)\n", tick * 1e3);
    });
}
