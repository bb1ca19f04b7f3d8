#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/SoundEngine.h"
#include "audio/SoundVoice.h"
#include "audio/TrackedSoundSet.h"
#include "audio/kit/VehicleSoundFakes.h"
#include "core/Factory.h"
#include "platform/Sound.h"

namespace {

using soundkit::kLoopBank;
using soundkit::kShotBank;
using soundkit::Snapshot;
using soundkit::SoundVehicle;
using soundkit::VehicleSoundScene;
using soundkit::VehicleSoundsRecord;

// One engine layer, a get-in, get-out and door one-shot.
VehicleSoundsRecord Car() {
    VehicleSoundsRecord r;
    r.layersA.bank = kLoopBank;
    r.layersA.samples[0] = 0;
    r.getIn = {kShotBank, 1, 100};
    r.getOut = {kShotBank, 2, 100};
    r.doorBank = kShotBank;
    r.doorFor1 = 3;
    r.doorFor0 = 4;
    return r;
}

class VehicleSoundSlotsTest : public ::testing::Test {
protected:
    // n game ticks: the phases run 1, 2, 3, 4, 0 as the root steps them.
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            phase = phase == 4 ? 0 : phase + 1;
            set.Update(listener, phase);
            ++ticks;
        }
    }
    SoundVehicle* At(float x, const VehicleSoundsRecord& r = Car()) { return scene.Make(r, Snapshot(x, 0.0f)); }
    int BoundCount() const {
        int n = 0;
        for (int i = 0; i < TrackedSoundSet::kSlots; ++i) n += set.SlotAt(i).vehicle != nullptr;
        return n;
    }

    VehicleSoundScene scene;
    TrackedSoundSet set;
    Vec4 listener{0.0f, 0.0f, 0.0f, 1.0f};
    std::int32_t phase = 0;
    int ticks = 0;
};

TEST_F(VehicleSoundSlotsTest, TheEightNearestBindAndTheNinthWaitsFourHundredTicksForAFreedSlot) {
    std::vector<SoundVehicle*> vehicles;
    for (int i = 0; i < 9; ++i) vehicles.push_back(At(10.0f * static_cast<float>(i + 1)));
    EXPECT_EQ(set.ScanCountdown(), 1);
    Tick();  // the first update scans
    EXPECT_EQ(set.FoundCount(), 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(set.SlotAt(i).vehicle, vehicles[i]) << i;
    EXPECT_EQ(set.SlotOf(vehicles[8]), nullptr);
    EXPECT_EQ(set.ScanCountdown(), 20);

    // The ninth comes closer than all: the eighth drops out of the nearest eight.
    vehicles[8]->status.position.x = 1.0f;
    const TrackedSoundSet::Slot* eighth = set.SlotOf(vehicles[7]);
    ASSERT_NE(eighth, nullptr);
    Tick(399);
    EXPECT_EQ(ticks, 400);
    EXPECT_EQ(set.SlotOf(vehicles[8]), nullptr);
    EXPECT_EQ(eighth->vehicle, vehicles[7]);
    EXPECT_EQ(eighth->keepAlive, 1);  // 19 missed scans so far
    Tick();  // the 20th missed scan frees the slot and the ninth takes it
    EXPECT_EQ(eighth->vehicle, vehicles[8]);
    EXPECT_EQ(eighth->keepAlive, 20);
    EXPECT_EQ(set.SlotOf(vehicles[7]), nullptr);
    EXPECT_EQ(BoundCount(), 8);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(set.SlotAt(i).keepAlive, 20) << i;
}

TEST_F(VehicleSoundSlotsTest, ScansSkipVehiclesThatDoNotBindAndLookOnlyWithin150) {
    VehicleSoundSnapshot gone = Snapshot(2.0f, 0.0f);
    gone.inactive = 1;
    SoundVehicle* inactive = scene.Make(Car(), gone);
    SoundVehicle* bare = scene.Make(std::nullopt, Snapshot(3.0f, 0.0f));
    SoundVehicle* near = At(4.0f);
    SoundVehicle* edge = At(149.9f);
    SoundVehicle* out = At(150.0f);
    for (int scan = 0; scan < 3; ++scan) {
        Tick(20);
        EXPECT_EQ(set.FoundCount(), 4) << scan;
        EXPECT_EQ(set.SlotAt(0).vehicle, near) << scan;
        EXPECT_EQ(set.SlotAt(1).vehicle, edge) << scan;
        EXPECT_EQ(BoundCount(), 2) << scan;
    }
    EXPECT_EQ(set.SlotOf(inactive), nullptr);
    EXPECT_EQ(set.SlotOf(bare), nullptr);
    EXPECT_EQ(set.SlotOf(out), nullptr);

    // A bound vehicle whose status turns inactive gives its slot up at its next recompute.
    near->status.inactive = 1;
    Tick(5);
    EXPECT_EQ(set.SlotOf(near), nullptr);
    EXPECT_NE(set.SlotOf(edge), nullptr);
}

TEST_F(VehicleSoundSlotsTest, PhasesRecomputeTwoSlotsEachAndPhaseZeroApplies) {
    std::vector<SoundVehicle*> vehicles;
    for (int i = 0; i < 8; ++i) vehicles.push_back(At(10.0f + static_cast<float>(i)));
    Tick();  // phase 1 scans and binds, then recomputes slots 0 and 1
    std::vector<int> after;
    for (SoundVehicle* v : vehicles) after.push_back(v->statusQueries);
    // Bind takes one snapshot each; phase 1 one more for slots 0 and 1.
    EXPECT_EQ(after, (std::vector<int>{2, 2, 1, 1, 1, 1, 1, 1}));
    for (SoundVehicle* v : vehicles) {
        v->status.engineRunning = 1;
        v->status.engineSpeed = 1000.0f;
        v->status.load = 1.0f;
    }
    Tick(3);  // phases 2-4
    for (SoundVehicle* v : vehicles) EXPECT_EQ(v->statusQueries, 2);
    const SoundEmitter& layer = set.SlotAt(5).state.LayerA(0);
    ASSERT_NE(layer.voice, nullptr);
    EXPECT_EQ(layer.volume, 1.0f);
    EXPECT_EQ(layer.voice->Volume(), 0.0f);  // not applied before phase 0
    Tick();
    EXPECT_EQ(layer.voice->Volume(), 1.0f);
    for (SoundVehicle* v : vehicles) EXPECT_EQ(v->statusQueries, 2);  // phase 0 reads no status
}

TEST_F(VehicleSoundSlotsTest, ReleaseAndOneShotsGoThroughTheVehiclesSlot) {
    SoundVehicle* a = At(10.0f);
    SoundVehicle* b = At(20.0f);
    Tick();
    ASSERT_EQ(BoundCount(), 2);
    set.TriggerA(a);
    const VehicleSoundState& sa = set.SlotOf(a)->state;
    ASSERT_NE(sa.OneShot(VehicleSoundState::kGetInOut).voice, nullptr);
    EXPECT_EQ(sa.OneShot(VehicleSoundState::kGetInOut).voice->Sample(), 1);
    set.TriggerB(b);
    EXPECT_EQ(set.SlotOf(b)->state.OneShot(VehicleSoundState::kGetInOut).voice->Sample(), 2);
    set.PlayDoor(b, 1);
    EXPECT_EQ(set.SlotOf(b)->state.OneShot(VehicleSoundState::kDoor).voice->Sample(), 3);
    const int before = scene.BusyVoices();
    set.Release(a);
    EXPECT_EQ(set.SlotOf(a), nullptr);
    EXPECT_EQ(scene.BusyVoices(), before - 2);  // its layer and its get-in one-shot
    set.Release(a);  // unknown: nothing
    set.TriggerA(nullptr);
    // The released vehicle is bound again at the next scan while it stays near.
    Tick(20);
    EXPECT_NE(set.SlotOf(a), nullptr);
    set.Shutdown();
    EXPECT_EQ(BoundCount(), 0);
    EXPECT_EQ(scene.BusyVoices(), 0);
}

TEST_F(VehicleSoundSlotsTest, AVehicleTheManagerNoLongerHoldsIsNeverReadAgain) {
    SoundVehicle* kept = At(10.0f);
    SoundVehicle* removed = At(20.0f);
    Tick(5);
    ASSERT_EQ(BoundCount(), 2);
    // Destroyed without a Release notice (the port only records it): the slot is freed at its
    // next recompute without reading the freed vehicle.
    VehicleEntityBase* gone = removed;
    scene.manager->RemoveVehicle(&gone);
    ASSERT_EQ(scene.port.soundReleases, std::vector<VehicleEntityBase*>{removed});
    Tick(5);
    EXPECT_EQ(set.SlotAt(1).vehicle, nullptr);
    EXPECT_EQ(set.SlotOf(kept), &set.SlotAt(0));
    // Without a manager no vehicle lives: every slot is freed.
    ServiceTable::Clear(ServiceId::VehicleManager);
    const int queries = kept->statusQueries;
    Tick(5);
    EXPECT_EQ(BoundCount(), 0);
    EXPECT_EQ(kept->statusQueries, queries);
    EXPECT_EQ(scene.BusyVoices(), 0);
    ServiceTable::Set(ServiceId::VehicleManager, scene.manager.get());
}

TEST(VehicleSoundSlotsFactory, TheFactoryMakesTheTrackedSoundSet) {
    RootObject* made = CreateService<RootObject>(ServiceId::LevelSoundManager142);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<TrackedSoundSet*>(made)->ScanCountdown(), 1);
    ServiceTable::Destroy(ServiceId::LevelSoundManager142);
}

std::uint64_t SlotsTraceHash() {
    std::uint64_t h = 1469598103934665603ull;
    for (const auto& r : platform::headless::SoundTrace()) {
        const std::uint32_t words[4] = {static_cast<std::uint32_t>(r.call), static_cast<std::uint32_t>(r.object),
                                        r.args[0], r.args[1]};
        for (std::uint32_t w : words) h = (h ^ w) * 1099511628211ull;
    }
    return h;
}

// Three cars driving past the listener with scripted engines, skids and bumps.
std::uint64_t SlotsRunScene() {
    soundkit::SurfaceRecord surface;
    surface.bank = soundkit::kSurfaceBank;
    VehicleSoundScene scene({surface}, {surface});
    TrackedSoundSet set;
    VehicleSoundsRecord r = Car();
    r.layersB.bank = kLoopBank;
    r.layersB.samples[0] = 1;
    r.bumpBank = kShotBank;
    r.bumpLight = 5;
    r.shift = {kShotBank, 6, 80};
    std::vector<SoundVehicle*> cars;
    for (int i = 0; i < 3; ++i) cars.push_back(scene.Make(r, Snapshot(-60.0f + 30.0f * i, 5.0f * i)));
    std::int32_t phase = 0;
    for (int tick = 0; tick < 600; ++tick) {
        for (int i = 0; i < 3; ++i) {
            VehicleSoundSnapshot& s = cars[i]->status;
            s.position.x += 0.25f;
            s.engineRunning = 1;
            s.engineSpeed = 800.0f + static_cast<float>((tick * (i + 3)) % 1700);
            s.load = static_cast<float>((tick + i * 40) % 100) * 0.01f;
            s.shift = (tick / 50 + i) % 2 ? 0.0f : 1.0f;
            s.bumps[0] = static_cast<float>((tick / 30) % 3);
            s.rolling[0] = 1.0f;
        }
        phase = phase == 4 ? 0 : phase + 1;
        set.Update(Vec4(0.0f, 0.0f, 0.0f, 1.0f), phase);
        scene.bed.Tick();
    }
    return SlotsTraceHash();
}

TEST(VehicleSoundDeterminism, SameSceneSameCalls) { EXPECT_EQ(SlotsRunScene(), SlotsRunScene()); }

}  // namespace
