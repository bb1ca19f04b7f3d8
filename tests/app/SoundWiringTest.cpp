/*
 * Checks that the game's start-up joins sound services to the code that drives them: a trailer's
 * coupling switch to its sound slot, the water renderer and shore level to the ambience layer, and
 * pickup sounds to the player's voice channel. Each test starts the bootstrap or fills the service
 * slots it needs, acts through the calling side (the switch, a draw, a sound face), then reads the
 * result from the receiving service. The bootstrap must run before the switch exists, and the
 * tracked set needs repeated phased updates before a voice shows a change.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/GameBootstrap.h"
#include "audio/AmbienceLayer.h"
#include "audio/CharacterVoiceManager.h"
#include "audio/PositionalSoundTable.h"
#include "audio/SoundVoice.h"
#include "audio/kit/CharacterSoundFakes.h"
#include "audio/kit/LevelSoundWriter.h"
#include "audio/kit/SoundKit.h"
#include "audio/TrackedSoundSet.h"
#include "audio/kit/VehicleSoundFakes.h"
#include "core/Factory.h"
#include "core/GameClock.h"
#include "core/kit/BorrowedServices.h"
#include "kit/ChunkWriter.h"
#include "kit/city/WaterWriters.h"
#include "render/RenderView.h"
#include "session/ImpactFaces.h"
#include "session/MissionEntityLists.h"
#include "vehicles/SemiTrailer.h"
#include "world/CellGrid.h"
#include "world/WaterSurface.h"
#include "world/WaterSystem.h"
#include "world/WorldFakes.h"

namespace {

using S = ServiceId;

RootObject* SoundWiringNoRoot() { return nullptr; }

// The game's start-up (without its state tree) with the level's sound services in their slots.
class SoundWiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The slot has to be borrowed before Start, since start-up is what would otherwise use the
        // normal loading state.
        services.Borrow(S::LoadingState, SoundWiringNoRoot);
        bootstrap.Start();
    }
    void TearDown() override { bootstrap.Stop(); }
    // Declared ahead of the bootstrap, so it is destroyed after it: members go in reverse order,
    // and TearDown has stopped the game before either goes.
    BorrowedServices services;
    GameBootstrap bootstrap;
};

// One engine layer on the loop bank.
soundkit::VehicleSoundsRecord SoundWiringCar() {
    // Only layer A's bank and first sample are set here, which makes LayerA(0) the emitter whose
    // volume the switch test reads.
    soundkit::VehicleSoundsRecord r;
    r.layersA.bank = soundkit::kLoopBank;
    r.layersA.samples[0] = 0;
    return r;
}

// The switch is followed through its whole life: absent before Start, installed by it, acting only
// on a vehicle that holds a slot, and gone after Stop.
TEST(SoundWiringSwitch, TheTrailersSwitchSilencesItsSlotUntilCoupledAgain) {
    soundkit::VehicleSoundScene scene;
    BorrowedServices services;
    services.Borrow(S::LoadingState, SoundWiringNoRoot);
    GameBootstrap bootstrap;
    EXPECT_EQ(GetTrailerSoundSwitch(), nullptr);
    bootstrap.Start();
    ASSERT_NE(GetTrailerSoundSwitch(), nullptr) << "the start-up installs the semi-trailers' switch";
    OwnedService<TrackedSoundSet> set(S::LevelSoundManager142);
    ASSERT_NE(set.service, nullptr);
    soundkit::SoundVehicle* trailer = scene.Make(SoundWiringCar(), soundkit::Snapshot(10.0f, 0.0f));
    soundkit::SoundVehicle* other = scene.Make(SoundWiringCar(), soundkit::Snapshot(20.0f, 0.0f));
    const Vec4 listener(0, 0, 0, 1);
    int phase = 0;
    auto tick = [&](int n) {
        for (int i = 0; i < n; ++i) {
            // Phases run 0 to 4 and wrap. Starting from 0, tick(5) passes 1, 2, 3, 4, 0, so each
            // call ends on phase 0, where a switch change becomes audible.
            phase = phase == 4 ? 0 : phase + 1;
            set.service->Update(listener, phase);
        }
    };
    // Both vehicles get the same running engine, so a later difference in volume can come only
    // from the switch.
    for (soundkit::SoundVehicle* v : {trailer, other}) {
        v->status.engineRunning = 1;
        v->status.engineSpeed = 1000.0f;
        v->status.load = 1.0f;
    }
    tick(5);
    // The updates, not the vehicle's creation, bind the slot, so it is checked before the
    // references below are taken into it.
    ASSERT_NE(set.service->SlotOf(trailer), nullptr);
    const SoundEmitter& layer = set.service->SlotOf(trailer)->state.LayerA(0);
    const SoundEmitter& otherLayer = set.service->SlotOf(other)->state.LayerA(0);
    ASSERT_NE(layer.voice, nullptr);
    EXPECT_EQ(layer.voice->Volume(), 1.0f);

    // Uncoupled: the slot's loops play at volume 0 (off is 0), the other vehicle sounds on.
    GetTrailerSoundSwitch()->SwitchBoundSound(trailer, 0);
    // The slot's state changes at once, while the voice's volume is read only after another round
    // of phases.
    EXPECT_FALSE(set.service->SlotOf(trailer)->state.IsSwitchedOn());
    tick(5);
    EXPECT_EQ(layer.voice->Volume(), 0.0f);
    EXPECT_EQ(otherLayer.voice->Volume(), 1.0f);
    // Coupled again: heard at the next phase 0.
    GetTrailerSoundSwitch()->SwitchBoundSound(trailer, 1);
    tick(5);
    EXPECT_EQ(layer.voice->Volume(), 1.0f);
    // An unbound or null vehicle is ignored.
    GetTrailerSoundSwitch()->SwitchBoundSound(nullptr, 0);
    // Once released, the trailer has no slot for the switch to act on. The off request is
    // therefore not remembered, and the slot bound during the next 25 updates (five rounds) starts
    // switched on.
    set.service->Release(trailer);
    GetTrailerSoundSwitch()->SwitchBoundSound(trailer, 0);
    tick(25);
    ASSERT_NE(set.service->SlotOf(trailer), nullptr);
    EXPECT_TRUE(set.service->SlotOf(trailer)->state.IsSwitchedOn()) << "a slot binds switched on";
    bootstrap.Stop();
    EXPECT_EQ(GetTrailerSoundSwitch(), nullptr);
}

// The camera's x alone decides the case: 200 lies outside the water cell and -200 inside it, with
// z and height unchanged. The ambience is asked for variant 0, then 2, then 0 again, so leaving
// the water is covered as well as entering it.
TEST_F(SoundWiringTest, TheCameraOverDeepWaterSwitchesTheAmbienceAndTheShoreLevelIsItsMix) {
    OwnedService<AmbienceLayer> ambience(S::LevelSoundManager148);
    OwnedService<WorldCellGrid> grid(S::WorldCellGrid);
    OwnedService<WaterSystem> water(S::WaterSystem);
    OwnedService<GameClock> clock(S::GameClock);
    ASSERT_TRUE(ambience.service && grid.service && water.service && clock.service);
    // Water code 5 over the cell x -480..0; nothing east of it.
    grid.service->Allocate(4);
    citykit::WaterCodes codes{};
    testkit::ChunkWriter w;
    w.Add("GWRD", citykit::GwrdChunk(-480.0f, -480.0f, 0x50, codes));
    ImageFile image(w.BuildImageV3());
    ASSERT_TRUE(image.opened);
    ChunkHandler* cell = grid.service->CreateHandler();
    cell->Load(image.file, 0);
    // Confirms the cell really supplies water at the camera's spot; otherwise the draws below
    // would prove nothing about the ambience.
    ASSERT_GT(grid.service->WaterAmount(-200.0f, -200.0f), 1.0f);

    WaterSurface surface;
    surface.Init();
    RenderView view;
    view.SetFieldOfView(1.5707964f);
    view.SetAspectRatio(4.0f / 3.0f);
    auto cameraAt = [](float x, float z) {
        Mat44 m = Mat44::Identity();
        // Row 3 holds the translation, so this is an unrotated camera 10 units up.
        m.SetRow(3, Vec4(x, 10.0f, z, 1));
        return m;
    };
    surface.Draw(cameraAt(200.0f, -200.0f), &view);
    EXPECT_EQ(ambience.service->RequestedVariant(), 0) << "over land";
    surface.Draw(cameraAt(-200.0f, -200.0f), &view);
    EXPECT_EQ(ambience.service->RequestedVariant(), 2) << "over deep water";
    surface.Draw(cameraAt(200.0f, -200.0f), &view);
    EXPECT_EQ(ambience.service->RequestedVariant(), 0) << "back over land";

    // The shore waves' level is the crossfade towards the second (shore) loop.
    EXPECT_EQ(ambience.service->Mix(), 0.0f);
    // At one game time the level takes the whole step.
    for (int i = 0; i < 2; ++i) water.service->FadeShoreLevel(0.6f);
    EXPECT_FLOAT_EQ(water.service->Shore().Level(), 0.6f);
    EXPECT_FLOAT_EQ(ambience.service->Mix(), 0.6f);
    // Going back to 0 shows that the mix follows the level down as well as up.
    water.service->FadeShoreLevel(0.0f);
    EXPECT_EQ(ambience.service->Mix(), 0.0f);
    // The cell is unloaded and handed back while both the image it was read from and the grid that
    // made it are still alive.
    cell->Unload();
    grid.service->DestroyHandler(cell);
}

// The pickups ask the shot table's slot for their sound, which the voices' 2D player sample
// plays; a health pickup asks the voices for the heal sound, their player sample Q where the
// player stands, in place of what the player channel played.
TEST(SoundWiringPickup, APickupPlaysThePickUpSoundAndHealthTheHealSoundAtThePlayer) {
    // Four samples give valid indices 0 to 3, enough for the pickup's sample 0 and the heal's
    // sample 2.
    soundkit::SoundBed bed;
    ASSERT_TRUE(bed.Load(7, soundkit::Bank(std::vector<soundkit::Sample>(4))));
    soundkit::LevelSound level;
    level.character = soundkit::WriteCharacterSection(soundkit::CharacterSection{});
    soundkit::AlignedData data(soundkit::WriteLevelSound(level));
    OwnedService<CharacterVoiceManager> voices(S::LevelSoundManager143);
    OwnedService<PositionalSoundTable> table(S::LevelSoundManager146);
    ASSERT_TRUE(voices.service && table.service);
    voices.service->Load(data.Get());
    // The face holds plain function pointers that take the service as their first argument, so
    // both the pair and the pointer are checked before the call.
    const auto sounds = Faced<PickupSoundFace>(S::LevelSoundManager146);
    ASSERT_TRUE(sounds && sounds.face->playPickup);
    sounds.face->playPickup(sounds.service);
    const SoundVoice* voice = voices.service->PlayerChannel().voice;
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->Bank(), 7);
    EXPECT_EQ(voice->Sample(), 0);
    EXPECT_FALSE(voice->Flags() & voice_flags::kPositional);
    const auto heal = Faced<HealSoundFace>(S::LevelSoundManager143);
    ASSERT_TRUE(heal && heal.face->playHeal);
    heal.face->playHeal(heal.service, Vec4(3, 1, 4, 1));
    // The channel is read again because the heal sound replaces what it was playing; the earlier
    // pointer need not be the current voice.
    const SoundVoice* healVoice = voices.service->PlayerChannel().voice;
    ASSERT_NE(healVoice, nullptr);
    EXPECT_EQ(healVoice->Bank(), 7);
    EXPECT_EQ(healVoice->Sample(), 2);
    EXPECT_TRUE(healVoice->Flags() & voice_flags::kPositional);
    const Vec4& at = voices.service->PlayerChannel().position;
    EXPECT_EQ(std::vector<float>({at.x, at.y, at.z}), std::vector<float>({3, 1, 4}));
    voices.service->Shutdown();
}

}  // namespace
