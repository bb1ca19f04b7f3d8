/*
 * Sets up a scene where vehicle sounds run on a SoundEngine and a VehicleManager with faked
 * surroundings. Make chooses the description the sound list will answer, registers a fresh body
 * under a new model code and has the manager create the vehicle; a test then steers it through
 * status and SetSpeed. The constructor installs the services before the manager, and the
 * destructor removes the manager first.
 */
#include "audio/kit/VehicleSoundFakes.h"

#include <cstring>

#include "audio/SoundEngine.h"
#include "audio/SoundVoice.h"
#include "audio/SurfaceTables.h"
#include "core/Factory.h"

namespace soundkit {

// Logs the code even when there is no answer, so tests can see each lookup. Every answer is copied
// to its own heap string, which keeps earlier pointers valid after answer changes or kept_ grows.
const std::uint8_t* FakeSoundList::FindDescription(std::int32_t modelCode) {
    asked.push_back(modelCode);
    if (!answer) return nullptr;
    kept_.push_back(std::make_unique<std::string>(*answer));
    return reinterpret_cast<const std::uint8_t*>(kept_.back()->data());
}

SoundBody::SoundBody() {
    image_ = KitBodyRecords::Car4().Write();
    initialised = body.Init(image_.Data(), image_.Size(), nullptr, -1);
}

SoundVehicle::SoundVehicle() { dynamics = &ownDynamics_; }

void SoundVehicle::Setup(const void*, DynamicsModel* model, VehicleBody* source) {
    // A null model keeps the vehicle's own dynamics, set by the constructor.
    if (model) dynamics = model;
    body = source;
}

void SoundVehicle::SetupFromBody(DynamicsModel* model, VehicleBody* source) { Setup(nullptr, model, source); }

// out must have room for VehicleSoundSnapshot::kSize bytes.
void SoundVehicle::GetStatus(void* out) {
    ++statusQueries;
    std::memcpy(out, &status, VehicleSoundSnapshot::kSize);
}

void SoundVehicle::SetSpeed(float v) {
    DynamicsModel* model = nullptr;
    GetDynamics(&model);
    // The cast is unchecked, so a model given to Setup must be a KitDynamics for this call to be
    // valid.
    static_cast<KitDynamics*>(model)->scalar = v;
}

VehicleSoundSnapshot Snapshot(float x, float z) {
    VehicleSoundSnapshot s{};
    s.position = Vec4(x, 0.0f, z, 1.0f);
    s.velocity = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    return s;
}

namespace {

Bank Samples(bool loop) {
    Bank bank;
    for (int i = 0; i < 8; ++i) {
        Sample s;
        // The loop field is a number, not a flag: 0 loops and -1 plays once.
        s.loop = loop ? 0 : -1;
        // Fills run from 0x10 to 0x17, so the bytes tell which sample they belong to.
        s.fill = static_cast<std::uint8_t>(0x10 + i);
        bank.samples.push_back(s);
    }
    return bank;
}

}  // namespace

VehicleSoundScene::VehicleSoundScene(const std::vector<SurfaceRecord>& tableA, const std::vector<SurfaceRecord>& tableB) {
    bed.Load(kLoopBank, Samples(true));
    bed.Load(kSurfaceBank, Samples(true));
    bed.Load(kShotBank, Samples(false));
    // With both tables empty no surface tables are made, so a scene can also run without them.
    if (!tableA.empty() || !tableB.empty()) {
        // Hides the member level inside this block; the LevelSetup call further down takes the
        // member.
        LevelSound level;
        for (const SurfaceRecord& r : tableA) level.surfacesA.push_back(WriteSurface(r));
        for (const SurfaceRecord& r : tableB) level.surfacesB.push_back(WriteSurface(r));
        const std::string bytes = WriteLevelSound(level);
        // The member keeps the data after this block, unlike bytes, and whole words align it to 4.
        levelData_ = std::make_unique<std::uint32_t[]>(bytes.size() / 4 + 1);
        std::memcpy(levelData_.get(), bytes.data(), bytes.size());
        tables = std::make_unique<SurfaceTables>();
        tables->Load(levelData_.get());
        ServiceTable::Set(ServiceId::LevelSoundManager147, tables.get());
    }
    ServiceTable::Set(ServiceId::SoundBankLoader, &list);
    ServiceTable::Set(ServiceId::LevelSetup, &level);
    VehicleSoundSession::Install(&session);
    manager = std::make_unique<VehicleManager>();
    manager->SetWorldPort(&port);
    manager->SetCreationHook(&hook);
    ServiceTable::Set(ServiceId::VehicleManager, manager.get());
}

VehicleSoundScene::~VehicleSoundScene() {
    ServiceTable::Clear(ServiceId::VehicleManager);
    // Destroyed while the session, level and list are still in place, in case its teardown looks
    // them up.
    manager.reset();
    VehicleSoundSession::Install(nullptr);
    ServiceTable::Clear(ServiceId::LevelSetup);
    ServiceTable::Clear(ServiceId::SoundBankLoader);
    ServiceTable::Clear(ServiceId::LevelSoundManager147);
}

SoundVehicle* VehicleSoundScene::Make(const std::optional<VehicleSoundsRecord>& description,
                                      const VehicleSoundSnapshot& status) {
    if (description) {
        // Must be set before CreateVehicleAt, so that a lookup made during creation gets this
        // description.
        list.answer = WriteVehicleSounds(*description);
    } else {
        list.answer.reset();
    }
    bodies_.push_back(std::make_unique<SoundBody>());
    // A new code per call gives each vehicle its own entry in port.bodies instead of replacing an
    // earlier body.
    const std::int32_t model = nextModel_++;
    port.bodies[model] = &bodies_.back()->body;
    auto* vehicle = static_cast<SoundVehicle*>(manager->CreateVehicleAt(model, status.position, 0.0f, 0, 0));
    // Only the position reaches the creation call; the full status is in place from here on.
    if (vehicle) vehicle->status = status;
    return vehicle;
}

int VehicleSoundScene::BusyVoices() const {
    int busy = 0;
    for (int i = 0; i < kSoundVoiceCount; ++i) busy += !bed.engine->Voice(i)->IsFree();
    return busy;
}

}  // namespace soundkit
