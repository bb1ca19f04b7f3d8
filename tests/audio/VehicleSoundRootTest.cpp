/*
 * Runs the audio root from Init to Shutdown on files the test writes itself, and checks what a
 * vehicle made after loading sounds like. The level record and the city's bank file are written
 * first, then the task list is pumped until loading ends, and root updates carry the vehicle's
 * snapshot through its slot to the voices. The archive here only counts references, so the test
 * can show that each of the three banks is taken once and given back once.
 */
#include <gtest/gtest.h>

#include <memory>

#include "audio/AudioRoot.h"
#include "audio/SoundBankArchive.h"
#include "audio/SoundVoice.h"
#include "audio/TrackedSoundSet.h"
#include "audio/kit/VehicleSoundFakes.h"
#include "core/Factory.h"
#include "core/TaskList.h"
#include "core/kit/FileServices.h"

namespace {

using soundkit::kLoopBank;
using soundkit::kShotBank;
using soundkit::kSurfaceBank;

class VehicleSoundCountingArchive : public SoundBankArchive {
public:
    bool AddRef(int id) override {
        // Ids index the arrays directly, so the banks used here must lie from 0 to 255.
        ++added[id];
        return true;
    }
    void Release(int id) override { ++released[id]; }
    void Update() override {}
    int added[256] = {};
    int released[256] = {};
};

class VehicleSoundRootTest : public FileServicesTest {
protected:
    void TearDown() override {
        // The root goes first, while the scene and the services it was set up with still exist.
        // The archive is a fixture member, so its table entry is cleared rather than destroyed.
        root.reset();
        scene.reset();
        ServiceTable::Clear(ServiceId::SoundBankArchive);
        if (tasks) ServiceTable::Destroy(ServiceId::TaskList);
        FileServicesTest::TearDown();
    }

    VehicleSoundCountingArchive archive;
    TaskList* tasks = nullptr;
    std::unique_ptr<soundkit::VehicleSoundScene> scene;
    std::unique_ptr<AudioRoot> root;
};

// The level's root makes the vehicle sounds in slot 142; a body made after the load finds its
// description in the city's ".VSB" through the loader, and the root's ticks play it.
TEST_F(VehicleSoundRootTest, TheRootsVehicleSoundsPlayTheCityFilesDescription) {
    soundkit::LevelSound level;
    soundkit::SurfaceRecord surface;
    surface.bank = kSurfaceBank;
    level.surfacesA = {soundkit::WriteSurface(surface)};
    level.banks = {kSurfaceBank};
    folder.Write("SOUNDS/GAMEDATA.DAT", soundkit::WriteLevelSound(level));
    soundkit::VehicleSoundsRecord fallback;  // key -1: plays nothing
    soundkit::VehicleSoundsRecord car;
    car.key = 6;  // the kit body's model code
    car.layersA.bank = kLoopBank;
    car.layersA.samples[0] = 2;
    folder.Write("SOUNDS/MIAMI.VSB", soundkit::WriteVsbFile({fallback, car}, {kLoopBank, kShotBank}));

    scene = std::make_unique<soundkit::VehicleSoundScene>();
    StartServices();
    tasks = CreateService<TaskList>(ServiceId::TaskList);
    ServiceTable::Set(ServiceId::SoundBankArchive, &archive);
    root = std::make_unique<AudioRoot>();
    root->Init("SOUNDS\\GAMEDATA.DAT");
    // The cap of 1000 runs turns a load that never finishes into a failure at IsEnabled instead of
    // a hang.
    for (int i = 0; i < 1000 && !tasks->IsEmpty(); ++i) tasks->Run();
    ASSERT_TRUE(root->IsEnabled());
    for (int bank : {kSurfaceBank, kLoopBank, kShotBank}) EXPECT_EQ(archive.added[bank], 1) << bank;
    auto* sounds = ServiceTable::Get<TrackedSoundSet>(ServiceId::LevelSoundManager142);
    ASSERT_NE(sounds, nullptr);

    VehicleSoundSnapshot s = soundkit::Snapshot(20.0f, 0.0f);
    s.engineRunning = 1;
    s.engineSpeed = 1500.0f;
    s.load = 1.0f;
    s.rolling[0] = 1.0f;
    soundkit::SoundVehicle* v = scene->Make(std::nullopt, s);
    ASSERT_NE(v, nullptr);
    root->CommitBanks();
    // Five updates make one full phase cycle. Values reach the voices only in its last phase, so
    // fewer would leave the volume at 0.
    for (int tick = 0; tick < 5; ++tick) root->Update();
    const TrackedSoundSet::Slot* slot = sounds->SlotOf(v);
    ASSERT_NE(slot, nullptr);
    const SoundEmitter& layer = slot->state.LayerA(0);
    ASSERT_NE(layer.voice, nullptr);
    EXPECT_EQ(layer.voice->Bank(), kLoopBank);
    EXPECT_EQ(layer.voice->Sample(), 2);
    EXPECT_FLOAT_EQ(layer.voice->Volume(), 1.0f);
    // Engine speed 1500 over the reference of 1000.
    EXPECT_FLOAT_EQ(layer.voice->Pitch(), 1.5f);
    // Wheel 1 rolls on material 0 of the level's table A.
    ASSERT_NE(slot->state.SurfacesA().Emitter(0).voice, nullptr);
    EXPECT_EQ(slot->state.SurfacesA().Emitter(0).voice->Bank(), kSurfaceBank);
    EXPECT_FLOAT_EQ(slot->state.SurfacesA().Emitter(0).voice->Volume(), 1.0f);

    root->Shutdown();
    for (int bank : {kSurfaceBank, kLoopBank, kShotBank}) EXPECT_EQ(archive.released[bank], 1) << bank;
    EXPECT_EQ(ServiceTable::Get(ServiceId::LevelSoundManager142), nullptr);
    EXPECT_EQ(scene->BusyVoices(), 0);
}

}  // namespace
