/*
 * Replays recorded controls into the vehicle a character sits in. PadRecording chooses and opens
 * the file in Init; Start finishes the load and hands the RecordingFile to a new
 * PadRecordingPlayer, which borrows it, so the player has to go before the file does. The player
 * joins the shared list, whose Tick drives it, and listens to the control context, whose events
 * attach it to a vehicle and detach it again. While attached, each tick may poll a sample, updates
 * the control behaviour and may then apply a motion snapshot. Calls to the layers above go through
 * the installed ports.
 */
#include "session/PadRecording.h"

#include <cstdio>
#include <cstring>

#include "core/Factory.h"
#include "core/FileSystem.h"
#include "core/MemoryPools.h"
#include "core/Random.h"
#include "dynamics/VehicleBody.h"
#include "input/InputStream.h"
#include "input/ReplayBuffer.h"
#include "platform/Debug.h"
#include "session/GameMode.h"
#include "world/LevelServiceFaces.h"
#include "session/RecordingFile.h"
#include "session/TrackedObjectRegistry.h"
#include "vehicles/PlayerDrivingController.h"
#include "vehicles/VehicleEntityBase.h"
#include "world/WaterSurface.h"

VELKOR_REGISTER_OBJECT(PadRecordingPlayer, CreateOnHeap<PadRecordingPlayer>);
VELKOR_REGISTER_OBJECT(PadRecording, CreateOnHeap<PadRecording>);
VELKOR_REGISTER_SERVICE(PadRecordingPlayerList, CreateOnHeap<PadRecordingPlayerList>);

namespace {
// The game mode ticks the players through this face, so its tests can stand in for the list.
const PadRecordingPlayersFace kPlayersFace{[](RootObject* list) { static_cast<PadRecordingPlayerList*>(list)->Tick(); }};
// The comma expression exists for its side effect: Set runs when this constant is initialised, and
// the constant itself is just true.
const bool kPlayersFaceSet = (LevelFaces<PadRecordingPlayersFace>::Set(ServiceId::PadRecordingPlayerList, &kPlayersFace), true);
}  // namespace

namespace {

constexpr int32_t kMotorbikeDynamics = 277;

// Null until Install is called, so each use checks Current() first.
PadRecordingPorts* g_ports = nullptr;

PadRecordingPlayerList* Players() {
    return ServiceTable::Get<PadRecordingPlayerList>(ServiceId::PadRecordingPlayerList);
}

TrackedObjectRegistry* Tracked() {
    return ServiceTable::Get<TrackedObjectRegistry>(ServiceId::TrackedObjectRegistry);
}

// A vehicle that yields no body counts as a car.
bool IsMotorbike(VehicleEntityBase* vehicle) {
    VehicleBody* body = nullptr;
    vehicle->GetBody(&body);
    return body && body->DynamicsType() == kMotorbikeDynamics;
}

InputChannelMap* MakeMap(RecordingFile* recording, ObjectId scheme) {
    auto* map = static_cast<InputChannelMap*>(ObjectFactory::Create(ObjectId::InputChannelMap));
    if (!map) return nullptr;
    map->SetReader(recording);
    // Binding takes the first sample from the stream.
    map->Bind(0, scheme);
    return map;
}

}  // namespace

PadRecordingPorts* PadRecordingPorts::Current() { return g_ports; }
void PadRecordingPorts::Install(PadRecordingPorts* ports) { g_ports = ports; }

// ---- List ----

bool PadRecordingPlayerList::Add(PadRecordingPlayer* player) {
    // Init tests IsFull before it changes anything, so a refusal here is the second line of
    // defence.
    if (!player) return false;
    if (IsFull()) {
        platform::DebugPrintf("PadRecordingPlayerList: all %d places taken, a player is refused\n", kCapacity);
        return false;
    }
    players_[count_++] = player;
    return true;
}

void PadRecordingPlayerList::Remove(PadRecordingPlayer* player) {
    for (int32_t i = 0; i < count_; ++i) {
        if (players_[i] != player) continue;
        // Closing the gap by shifting, not by moving the last player in, keeps the order of
        // creation that Tick follows.
        for (int32_t j = i + 1; j < count_; ++j) players_[j - 1] = players_[j];
        players_[--count_] = nullptr;
        return;
    }
}

void PadRecordingPlayerList::Tick() {
    // The count is read afresh on each pass. Removing a player from inside a Tick would shift the
    // next one into the current place and skip it for that tick.
    for (int32_t i = 0; i < count_; ++i) players_[i]->Tick();
}

// ---- Player ----

PadRecordingPlayer::~PadRecordingPlayer() {
    // Leaving the context comes first, so no event can attach the player again during teardown.
    // Detach then destroys the behaviour before the maps go, because Attach gave it one of them.
    if (listening_ && owner_) owner_->RemoveListener(this);
    listening_ = false;
    Detach();
    if (listed_) {
        if (PadRecordingPlayerList* list = Players()) list->Remove(this);
        listed_ = false;
    }
    DestroyPooled(carMap_);
    DestroyPooled(bikeMap_);
    carMap_ = bikeMap_ = nullptr;
}

bool PadRecordingPlayer::Init(DrivenControlContext* context, RecordingFile* recording, bool focus) {
    PadRecordingPlayerList* list = Players();
    // All refusals come before the first member is written, so a refused player is neither listed
    // nor listening and its destructor has nothing to undo.
    if (!context || !recording || !recording->IsReady() || !list || list->IsFull()) {
        platform::DebugOutput("PadRecordingPlayer: refused (no context, recording or place in the list)\n");
        return false;
    }
    owner_ = context;
    recording_ = recording;
    focus_ = focus;
    orphaned_ = false;
    entryLimit_ = 0;
    if (focus) {
        // Data entry 0 holds the traffic record, not a snapshot, which is why entryIndex_ starts
        // at 1.
        if (const uint8_t* traffic = recording->GetDataEntry(0)) {
            if (PadRecordingPorts* ports = PadRecordingPorts::Current())
                ports->TrafficStart(kTrafficSeed, traffic, recording->GetDataEntryBytes(0));
        }
        // A rate of 0 applies no snapshots.
        const uint16_t rate = recording->GetEntryRate();
        if (rate) {
            // Tick applies entries while the index is below this limit: with an entry count of 10
            // the limit is 9 and indices 1 to 8 are applied. Without focus or a rate the limit
            // stays 0 and the test fails from the start.
            entryLimit_ = recording->GetEntryCount() - 1u;
            entryPeriod_ = 1.0f / static_cast<float>(rate);
        }
    }
    entryIndex_ = 1;
    sampleClock_ = 0.0f;
    entryClock_ = 0.0f;
    // Both maps are made now because the kind of vehicle is known only at Attach, and the
    // character may change from a car to a bike while the recording plays.
    carMap_ = MakeMap(recording, ObjectId::CarControlScheme);
    bikeMap_ = MakeMap(recording, ObjectId::BikeControlScheme);
    listed_ = list->Add(this);
    // A character already seated is attached directly, since the listener is added only afterwards
    // and would not hear of an earlier seating.
    if (context->GetStateKind() == DrivenControlContext::kSeated) Attach(context->GetVehicle());
    context->AddListener(this);
    listening_ = true;
    return true;
}

void PadRecordingPlayer::OnControlEvent(int32_t type, int32_t a, CameraControlContext*, int32_t) {
    if (!owner_) return;
    if (type == kEventReleased) {
        // The vehicle may go right after its rider; a character made anew is not the one
        // this playback was started on.
        Detach();
        // With the owner forgotten and listening_ false, the destructor does not call
        // RemoveListener on a context that has gone.
        listening_ = false;
        owner_ = nullptr;
        orphaned_ = true;
        if (focus_) {
            if (PadRecordingPorts* ports = PadRecordingPorts::Current()) ports->SetSecondTarget(nullptr);
        }
        return;
    }
    if (a != 0) return;
    if (type == kEventSeated)
        Attach(owner_->GetVehicle());
    else if (type == kEventLeaving)
        Detach();
}

void PadRecordingPlayer::Attach(VehicleEntityBase* vehicle) {
    // A second seated event while attached changes nothing; a Detach has to come between two
    // vehicles.
    if (!vehicle || behaviour_) return;
    bike_ = IsMotorbike(vehicle) ? 1 : 0;
    InputChannelMap* map = bike_ ? bikeMap_ : carMap_;
    behaviour_ = static_cast<VehicleControlBehaviour*>(ObjectFactory::Create(ObjectId::VehicleControlBehaviour));
    // Returning before vehicle_ is set keeps the rule that behaviour_ and vehicle_ are both set or
    // both null. Tick tests only behaviour_, yet ApplyEntry uses vehicle_.
    if (!behaviour_) return;
    behaviour_->Attach(vehicle, owner_->GetExitHandler(), map);
    vehicle_ = vehicle;
    vehicle->SetDynamicsDriven();
    vehicle->SetOwnerKind(kDrivenOwnerKind);
    vehicle->SetPartsQuery(1);
    if (TrackedObjectRegistry* tracked = Tracked()) tracked->AddCategory8(vehicle);
}

void PadRecordingPlayer::Detach() {
    if (!behaviour_) return;
    // The vehicle driven is the one attached to, whatever the context names by now.
    VehicleEntityBase* vehicle = vehicle_;
    if (TrackedObjectRegistry* tracked = Tracked()) tracked->RemoveCategory8(vehicle);
    vehicle->ActivateDynamics();
    vehicle->SetPartsQuery(0);
    DestroyPooled(behaviour_);
    behaviour_ = nullptr;
    vehicle_ = nullptr;
}

void PadRecordingPlayer::Tick() {
    // Both clocks stand still while no vehicle is attached, so playback resumes where it stopped.
    if (!behaviour_) return;
    sampleClock_ += kTick;
    if (sampleClock_ > kSamplePeriod) {
        // Subtracting the period instead of zeroing the clock keeps the remainder. After 5 ticks
        // the clock is about 0.0417, over 0.04, and 0.0017 carries on, so samples come every 4.8
        // ticks on average.
        sampleClock_ -= kSamplePeriod;
        if (InputChannelMap* map = bike_ ? bikeMap_ : carMap_) map->Poll();
    }
    behaviour_->Update();
    if (entryIndex_ < entryLimit_) {
        entryClock_ += kTick;
        if (entryClock_ > entryPeriod_) {
            entryClock_ -= entryPeriod_;
            ApplyEntry();
            // The index moves on even when ApplyEntry refuses the entry, so one short entry does
            // not hold up those after it.
            ++entryIndex_;
        }
    }
}

void PadRecordingPlayer::ApplyEntry() {
    // A snapshot is applied only when the whole of it lies inside the file.
    const int32_t size = vehicle_->GetSnapshotSize();
    const uint8_t* entry = recording_->GetDataEntry(entryIndex_);
    if (!entry || size <= 0 || recording_->GetDataEntryBytes(entryIndex_) < static_cast<uint32_t>(size)) {
        platform::DebugPrintf("PadRecordingPlayer: entry %u does not hold a snapshot\n", entryIndex_ + 1);
        return;
    }
    vehicle_->ReadSnapshot(entry);
}

// ---- Recording ----

PadRecording::~PadRecording() {
    // Stop destroys the player, which still points at the recording, before the recording is
    // deleted.
    Stop();
    delete recording_;
    recording_ = nullptr;
}

bool PadRecording::IsPlainName(const char* name) {
    if (!name || !*name) return false;
    // Two dots in a row are refused anywhere in the name, even inside a word, because Init appends
    // the name to kFolder as it stands.
    if (std::strstr(name, "..")) return false;
    for (const char* c = name; *c; ++c)
        if (*c == '\\' || *c == '/' || *c == ':') return false;
    return true;
}

bool PadRecording::VariantName(const char* name, int32_t variant, char* out, int32_t capacity) {
    // The extension starts at the first dot, so everything from there on is kept unchanged.
    const char* dot = std::strchr(name, '.');
    const size_t length = std::strlen(name);
    size_t stem = dot ? static_cast<size_t>(dot - name) : length;
    // For "lap00.rec" the stem shrinks from "lap00" to "lap"; variant 0 then gives "lap01.rec" and
    // variant 4 gives "lap05.rec".
    if (stem >= 2 && name[stem - 2] == '0' && (name[stem - 1] == '0' || name[stem - 1] == '1')) stem -= 2;
    const int written = std::snprintf(out, static_cast<size_t>(capacity), "%.*s%02d%s", static_cast<int>(stem), name,
                                      (variant + 1) % 100, dot ? dot : "");
    // snprintf returns the length it needed, so a result that reaches capacity means the name was
    // cut short.
    return written > 0 && written < capacity;
}

int32_t PadRecording::PickVariant(int32_t variants, uint32_t word, uint32_t* usedMask) {
    // Shifting a 32-bit value by 32 is undefined, hence the separate case. The count must be at
    // least 1, as the modulo below divides by it.
    const uint32_t all = variants >= 32 ? 0xFFFFFFFFu : (1u << variants) - 1u;
    // A full mask is emptied first, since the loop ends only when it meets a clear variant.
    if ((*usedMask & all) == all) *usedMask = 0;
    const uint32_t n = word % static_cast<uint32_t>(variants);
    uint32_t seen = 0;
    // With 3 variants, variant 1 marked and word 4, n is 1: variant 1 is skipped, 2 is the first
    // clear one and 0 the second, so 0 is taken. When n exceeds the clear ones left, the walk goes
    // round again.
    for (int32_t step = 1;; ++step) {
        const int32_t v = step % variants;
        if ((*usedMask >> v) & 1u) continue;
        if (seen++ == n) {
            *usedMask |= 1u << v;
            if ((*usedMask & all) == all) *usedMask = 0;
            return v;
        }
    }
}

int32_t PadRecording::ChooseVariant(int32_t variants, uint32_t seed, uint32_t earlierAttempts) {
    auto* rng = static_cast<LaggedFibRng*>(ObjectFactory::Create(ObjectId::LaggedFibRng));
    if (!rng) return 0;
    rng->Seed(seed);
    uint32_t mask = 0;
    // Earlier attempts are drawn again from the same seed to rebuild the mask, so the choice
    // depends on the arguments alone and no state is kept between attempts. With 3 variants,
    // attempts 0 to 2 take each variant once.
    for (uint32_t attempt = 0; attempt < earlierAttempts; ++attempt) PickVariant(variants, rng->Next(), &mask);
    const int32_t variant = PickVariant(variants, rng->Next(), &mask);
    DestroyPooled(rng);
    return variant;
}

void PadRecording::Init(PadRecordingVehicle* vehicle, const char* name, int32_t variants, bool focus) {
    // A second Init replaces the first recording.
    Stop();
    delete recording_;
    recording_ = nullptr;
    vehicle_ = vehicle;
    focus_ = focus ? 1 : 0;
    path_[0] = 0;
    if (!IsPlainName(name)) {
        platform::DebugPrintf("PadRecording: \"%s\" is not a recording name\n", name ? name : "");
        return;
    }
    if (variants < 1) variants = 1;
    // The used mask has one bit per variant, so 32 is the most it can track.
    if (variants > kMaxVariants) variants = kMaxVariants;
    char file[sizeof path_];
    // A single variant uses the name exactly as given, with no number added.
    if (variants == 1) {
        if (std::snprintf(file, sizeof file, "%s", name) >= static_cast<int>(sizeof file)) return;
    } else {
        auto* replay = ServiceTable::Get<ReplayBuffer>(ServiceId::ReplayBuffer);
        // Without a ReplayBuffer both values are 0, which gives the same variant each time.
        const uint32_t seed = replay ? replay->GetRandomSeed2() : 0;
        const uint32_t attempts = replay ? replay->GetRetryCounter() : 0;
        if (!VariantName(name, ChooseVariant(variants, seed, attempts), file, sizeof file)) return;
    }
    if (std::snprintf(path_, sizeof path_, "%s%s", kFolder, file) >= static_cast<int>(sizeof path_)) {
        // A path that was cut short is cleared, so Path() does not report it.
        path_[0] = 0;
        return;
    }
    const int handle = FileSystem::Open(path_, 0);
    if (handle < 0) {
        platform::DebugPrintf("PadRecording: cannot open %s\n", path_);
        return;
    }
    recording_ = new RecordingFile(handle, path_);
}

void PadRecording::Start(PadRecordingCharacter* character) {
    if (!recording_ || !character) return;
    // Replays must play in step, so a file still loading is finished now, not waited for.
    if (!recording_->FinishLoad()) return;
    // Starting again replaces the running player, which also takes it out of the list and off its
    // context.
    if (player_) Stop();
    if (vehicle_) vehicle_->UseConfiguration();
    if (PadGroupRefresh* group = character->GetGroupLink()) group->Refresh();
    DrivenControlContext* context = character->GetControlContext();
    player_ = static_cast<PadRecordingPlayer*>(ObjectFactory::Create(ObjectId::PadRecordingPlayer));
    if (player_ && !player_->Init(context, recording_, focus_ != 0)) {
        DestroyPooled(player_);
        player_ = nullptr;
    }
    // The waves restart from time 0 even when no player could be made.
    if (auto* water = ServiceTable::Get<WaterSurface>(ServiceId::WorldChunkHandler84)) water->SetWaveTime(0.0f);
    // The second target is set only once the player has started, so Stop, which returns early
    // without a player, can always clear it.
    if (player_ && focus_) {
        if (PadRecordingPorts* ports = PadRecordingPorts::Current()) ports->SetSecondTarget(context);
    }
}

void PadRecording::Stop() {
    // Init, Start and the destructor may call this with nothing playing; the second target is then
    // left alone.
    if (!player_) return;
    // An orphaned player cleared its focus already; a later one may hold it now.
    if (focus_ && !player_->IsOrphaned()) {
        if (PadRecordingPorts* ports = PadRecordingPorts::Current()) ports->SetSecondTarget(nullptr);
    }
    // The player's destructor lets go of the vehicle, the list and the context; the recording
    // stays loaded for another Start.
    DestroyPooled(player_);
    player_ = nullptr;
}
