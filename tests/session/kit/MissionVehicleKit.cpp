/*
 * Builds a small level in which mission vehicles can be created and loaded. The scene's
 * constructor publishes itself in g_live and fills the service slots, so the plain-function faces
 * for traffic and actors can reach its counters and maps. Make writes an entry, lets a reader take
 * its record and loads the entity from the remaining cursor. Vehicles come from the creation hook,
 * either on the heap with their settings noted or in reusable slots with nothing noted. One scene
 * may live at a time, and its destructor takes the entities down before the services.
 */
#include "session/kit/MissionVehicleKit.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "physics/kit/PhysKit.h"
#include "session/CollisionRegistry.h"
#include "session/VehicleCandidates.h"
#include "session/VehicleStateBlockPool.h"
#include "session/WorldSession.h"
#include "world/LevelServiceFaces.h"

namespace testkit {

namespace {

// The face functions below get no scene argument and dereference this unchecked, so they may run
// only while a scene lives.
MissionVehicleScene* g_live = nullptr;

// Empty objects that merely occupy the service slots; the behaviour comes from the faces
// registered for the same slots.
class MissionVehicleKitTraffic : public RootObject {};
class MissionVehicleKitActorTable : public RootObject {};

// Counts the call even when nothing is freed. With trafficFrees set it clears both refusal
// switches of the hook, so a creation retried after true succeeds unless the hook's slots are all
// taken.
bool DespawnFarthest(RootObject*, int32_t) {
    MissionVehicleScene* scene = g_live;
    ++scene->despawns;
    if (!scene->trafficFrees) return false;
    scene->hook.refusals = 0;
    scene->hook.failVehicle = false;
    return true;
}
void AddVehicle(RootObject*, VehicleEntityBase* vehicle) { g_live->trafficAdded.push_back(vehicle); }
MissionEntityTemplate* FindById(RootObject*, uint32_t low, uint32_t high) {
    auto it = g_live->actors.find({low, high});
    return it == g_live->actors.end() ? nullptr : it->second;
}
const MissionTrafficFace kMissionVehicleTrafficFace = {&DespawnFarthest, &AddVehicle};
const ActorLookupFace kMissionVehicleActorFace = {&FindById};

std::unique_ptr<KitModel> Model(int32_t code, int32_t dynamicsType = 283) {
    std::unique_ptr<KitModel> m = KitCar::Build();
    m->modelCode = code;
    m->dynamicsType = dynamicsType;
    return m;
}

// Lowest byte first whatever the host's byte order: 0x04000005 becomes 05 00 00 04.
void PutWord(std::vector<uint8_t>& out, uint32_t word) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(word >> (8 * i)));
}

// A dynamics model that notes nothing.
class KitQuietDynamics : public KitManagedDynamics {
public:
    explicit KitQuietDynamics(PhysWorld* world) : KitManagedDynamics(nullptr, world) {}
    void SetController(void* vehicle) override { controller = vehicle; }
    void DetachController() override { controller = nullptr; }
};

}  // namespace

// Raw aligned storage, so making the array constructs no car or model; the flags tell which halves
// hold a live object. The halves are claimed separately, so a car and its dynamics model may sit
// in different slots.
struct KitMissionHook::Slot {
    alignas(KitMissionCar) unsigned char car[sizeof(KitMissionCar)];
    alignas(KitQuietDynamics) unsigned char dynamics[sizeof(KitQuietDynamics)];
    bool carUsed = false;
    bool dynamicsUsed = false;
};

// A quiet car skips the base class's setup and just keeps the pointers, so what they point to must
// outlive their use.
void KitMissionCar::Setup(const void* configuration, DynamicsModel* model, VehicleBody* source) {
    if (!quiet) return KitManagedVehicle::Setup(configuration, model, source);
    setupConfiguration = configuration;
    dynamics = model;
    body = source;
}

void KitMissionCar::SetupSized(const void* configuration, int32_t size, DynamicsModel* model, VehicleBody* source) {
    if (!quiet) return KitManagedVehicle::SetupSized(configuration, size, model, source);
    setupSize = size;
    setupConfiguration = configuration;
    dynamics = model;
    body = source;
}

void KitMissionCar::SetupFromBody(DynamicsModel* model, VehicleBody* source) {
    if (!quiet) return KitManagedVehicle::SetupFromBody(model, source);
    dynamics = model;
    body = source;
}

void KitMissionCar::Note(const char* what, float v) {
    if (quiet) return;
    char text[64];
    std::snprintf(text, sizeof text, "%s %g", what, static_cast<double>(v));
    settings.push_back(text);
}

// The caller's buffer must hold recordSize bytes, the number GetRecordSize answers. A negative
// recordSize would become a huge length in the cast.
void KitMissionCar::WriteRecord(void* out) { std::memset(out, recordByte, static_cast<size_t>(recordSize)); }

KitMissionHook::KitMissionHook(KitManagerLog* log) : KitCreationHook(log) {}

// To delete[] the slot storage is plain bytes, so objects still alive in it need their destructors
// called by hand first.
KitMissionHook::~KitMissionHook() {
    for (int i = 0; i < slotCount_; ++i) {
        if (slots_[i].carUsed) reinterpret_cast<KitMissionCar*>(slots_[i].car)->~KitMissionCar();
        if (slots_[i].dynamicsUsed) reinterpret_cast<KitQuietDynamics*>(slots_[i].dynamics)->~KitQuietDynamics();
    }
    delete[] slots_;
}

// The first call fixes the count and later ones change nothing; replacing the array would break
// pointers to cars living in it.
void KitMissionHook::UseSlots(int count) {
    if (slots_) return;
    slots_ = new Slot[static_cast<size_t>(count)];
    slotCount_ = count;
}

VehicleEntityBase* KitMissionHook::CreateVehicle(int32_t typeId) {
    if (!slots_) types.push_back(typeId);
    // Refusals run out by themselves: with 2, two calls return null and the third goes on to
    // failVehicle, which refuses until it is cleared.
    if (refusals > 0) {
        --refusals;
        return nullptr;
    }
    if (failVehicle) return nullptr;
    if (slots_) {
        // The first free slot is taken, and null is returned when there is none. Ids keep rising,
        // so a reused slot still gives its new car a new id.
        for (int i = 0; i < slotCount_; ++i) {
            if (slots_[i].carUsed) continue;
            slots_[i].carUsed = true;
            auto* car = new (slots_[i].car) KitMissionCar();
            car->quiet = true;
            car->id = ++made;
            ++liveVehicles;
            return car;
        }
        return nullptr;
    }
    auto* car = new KitMissionCar();
    car->id = ++made;
    ++liveVehicles;
    cars.push_back(car);
    return car;
}

// Slots are matched by address, which relies on VehicleEntityBase lying at the start of
// KitMissionCar. A slotted car gets just its destructor call, as its memory belongs to the array;
// other vehicles, such as heap cars made before UseSlots, go to the base hook.
void KitMissionHook::DestroyVehicle(VehicleEntityBase* vehicle) {
    for (int i = 0; i < slotCount_; ++i) {
        if (slots_[i].carUsed && vehicle == reinterpret_cast<VehicleEntityBase*>(slots_[i].car)) {
            --liveVehicles;
            static_cast<KitMissionCar*>(vehicle)->~KitMissionCar();
            slots_[i].carUsed = false;
            return;
        }
    }
    KitCreationHook::DestroyVehicle(vehicle);
}

DynamicsModel* KitMissionHook::CreateDynamics(int32_t dynamicsType) {
    if (!slots_) return KitCreationHook::CreateDynamics(dynamicsType);
    if (failDynamics) return nullptr;
    for (int i = 0; i < slotCount_; ++i) {
        if (slots_[i].dynamicsUsed) continue;
        slots_[i].dynamicsUsed = true;
        ++liveDynamics;
        return new (slots_[i].dynamics) KitQuietDynamics(world);
    }
    return nullptr;
}

void KitMissionHook::DestroyDynamics(DynamicsModel* model) {
    for (int i = 0; i < slotCount_; ++i) {
        if (slots_[i].dynamicsUsed && model == reinterpret_cast<DynamicsModel*>(slots_[i].dynamics)) {
            --liveDynamics;
            static_cast<KitQuietDynamics*>(model)->~KitQuietDynamics();
            slots_[i].dynamicsUsed = false;
            return;
        }
    }
    KitCreationHook::DestroyDynamics(model);
}

// In slotted mode the configuration pointer is kept without a copy, body is ignored and the
// scripted initAnswer is the result.
bool KitMissionHook::InitDynamics(DynamicsModel* model, const void* configuration, VehicleBody* body) {
    if (!slots_) return KitCreationHook::InitDynamics(model, configuration, body);
    static_cast<KitManagedDynamics*>(model)->configuration = configuration;
    return initAnswer;
}

bool KitMissionHook::InitDynamicsSized(DynamicsModel* model, const void* configuration, uint32_t size,
                                       VehicleBody* body) {
    if (!slots_) return KitCreationHook::InitDynamicsSized(model, configuration, size, body);
    auto* d = static_cast<KitManagedDynamics*>(model);
    d->configuration = configuration;
    d->configurationSize = size;
    return initAnswer;
}

bool KitMissionHook::InitDynamicsAt(DynamicsModel* model, const Vec4& position, const Quat& orientation,
                                    VehicleBody* body) {
    if (!slots_) return KitCreationHook::InitDynamicsAt(model, position, orientation, body);
    auto* d = static_cast<KitManagedDynamics*>(model);
    d->placedAt = position;
    d->placedOrientation = orientation;
    // The pose carries the position alone; the orientation stays in placedOrientation and does not
    // enter the matrix.
    d->pose = Mat44::Translation(position.x, position.y, position.z);
    return initAnswer;
}

MissionVehicleScene* MissionVehicleScene::Live() { return g_live; }

MissionVehicleScene::MissionVehicleScene() {
    g_live = this;
    scheduler_.ConfigureWith(&source_, "city.vkc", 7, 4);
    region_.RegisterWith(&scheduler_, 0.0f, 0.0f, 40.0f, true);
    scheduler_.Proximity()->Refresh(true);
    session_ = CreateService<WorldSession>(ServiceId::WorldSession);
    session_->SetTrafficBand(9990.0f, 10000.0f);

    car = Model(6);
    trailer = Model(20);
    tractor = Model(19);
    boat = Model(30, 278);
    port.bodies[6] = car.get();
    port.bodies[20] = trailer.get();
    port.bodies[19] = tractor.get();
    port.bodies[30] = boat.get();
    manager = new VehicleManager();
    // Port and hook are in place before the manager is published in its slot.
    // ServiceTable::Destroy ends it later, so the scene does not delete it.
    manager->SetWorldPort(&port);
    manager->SetCreationHook(&hook);
    ServiceTable::Set(ServiceId::VehicleManager, manager);

    colliders = CollisionRegistry::Create();
    candidates = CreateService<VehicleCandidateList>(ServiceId::VehicleCandidateList);
    blocks = CreateService<VehicleStateBlockPool>(ServiceId::VehicleStateBlockPool);
    blocks->Init();
    store = CreateService<MissionStateStore>(ServiceId::MissionStateStore);
    store->Reset(MissionStateStore::kBlockSize);

    traffic_ = new MissionVehicleKitTraffic();
    ServiceTable::Set(ServiceId::TrafficManager, traffic_);
    LevelFaces<MissionTrafficFace>::Set(ServiceId::TrafficManager, &kMissionVehicleTrafficFace);
    actorTable_ = new MissionVehicleKitActorTable();
    ServiceTable::Set(ServiceId::ActorTable, actorTable_);
    LevelFaces<ActorLookupFace>::Set(ServiceId::ActorTable, &kMissionVehicleActorFace);
}

MissionVehicleScene::~MissionVehicleScene() {
    // Entities go first, while the manager, pools, store and faces still stand and streams_ still
    // holds their record bytes.
    made.clear();
    // Faces are withdrawn before their objects are destroyed, so a lookup cannot pair a face with
    // a dead object.
    LevelFaces<MissionTrafficFace>::Set(ServiceId::TrafficManager, nullptr);
    LevelFaces<ActorLookupFace>::Set(ServiceId::ActorTable, nullptr);
    ServiceTable::Destroy(ServiceId::TrafficManager);
    ServiceTable::Destroy(ServiceId::ActorTable);
    ServiceTable::Destroy(ServiceId::MissionStateStore);
    ServiceTable::Destroy(ServiceId::VehicleStateBlockPool);
    ServiceTable::Destroy(ServiceId::VehicleCandidateList);
    CollisionRegistry::Destroy(&colliders);
    ServiceTable::Destroy(ServiceId::VehicleManager);
    manager = nullptr;
    ServiceTable::Destroy(ServiceId::WorldSession);
    if (region_.Registered()) region_.Unregister();
    // The hook's plain pointer is dropped before the world behind it is freed.
    hook.world = nullptr;
    physics_.reset();
    g_live = nullptr;
}

void MissionVehicleScene::UsePhysics() {
    // A repeated call keeps the first world, so bodies already made in it stay valid.
    if (!physics_) physics_ = std::make_unique<KitWorld>();
    hook.world = physics_->world;
}

MissionStreamCursor MissionVehicleScene::Entry(float x, float y, float z, int32_t model,
                                               const std::vector<uint8_t>& record, MissionRecordReader* reader) {
    // When streams_ grows, the inner vectors move but their heap buffers stay put, so cursors
    // given out earlier remain valid.
    streams_.push_back(MissionVehicleEntry(x, y, z, model, record));
    // Entities read from a 64-aligned copy, as the object set keeps the stream.
    std::vector<uint8_t>& bytes = streams_.back();
    const size_t length = bytes.size();
    // The 64 bytes in front leave room to slide the entry down to an aligned address. With base at
    // 16 modulo 64, shift is 48 and the bytes move from base + 64 to base + 48; for an aligned
    // base the outer modulo turns 64 into 0. The insert must precede taking the address because it
    // may reallocate, and the ranges can overlap, hence memmove.
    bytes.insert(bytes.begin(), 64, 0);
    uint8_t* base = bytes.data();
    const size_t shift = (64 - reinterpret_cast<uintptr_t>(base) % 64) % 64;
    std::memmove(base + shift, base + 64, length);
    MissionStreamCursor cursor{base + shift, base + shift + length};
    // Given a record but no reader, the cursor stays on the record header.
    if (!record.empty() && reader) reader->Read(cursor);
    return cursor;
}

MissionVehicle* MissionVehicleScene::Make(float x, float y, float z, int32_t model, const std::vector<uint8_t>& record,
                                          uint32_t keepState) {
    auto* entity = static_cast<MissionVehicle*>(ObjectFactory::Create(ObjectId::MissionVehicle));
    if (entity == nullptr) return nullptr;
    // The scene owns the entity from here on, so the returned pointer lasts until made is cleared.
    made.emplace_back(entity);
    MissionRecordReader reader;
    MissionStreamCursor cursor = Entry(x, y, z, model, record, &reader);
    MissionRecordReader* recordReader = record.empty() ? nullptr : &reader;
    // 0xFFFFFFFF is the mark MakeFromStream passes to choose LoadFromStream, so that value cannot
    // be sent to Load through Make.
    if (keepState == 0xFFFFFFFFu) {
        entity->LoadFromStream(recordReader, cursor);
    } else {
        entity->Load(recordReader, cursor, keepState);
    }
    return entity;
}

MissionVehicle* MissionVehicleScene::MakeFromStream(float x, float y, float z, int32_t model,
                                                    const std::vector<uint8_t>& record) {
    return Make(x, y, z, model, record, 0xFFFFFFFFu);
}

// A 5-byte record gives the header word 0x04000005, 5 data bytes and 3 zeros, so the four words
// start at offset 12 and the entry takes 28 bytes. An empty record writes no header, leaving 16
// bytes. Records must stay under 65536 bytes, or the size runs into the header's upper bits.
std::vector<uint8_t> MissionVehicleEntry(float x, float y, float z, int32_t model, const std::vector<uint8_t>& record) {
    std::vector<uint8_t> out;
    if (!record.empty()) {
        // Size in bits 0-15, alignment 4 in bits 24-31; the data follows at a multiple of 4.
        PutWord(out, static_cast<uint32_t>(record.size()) | (4u << 24));
        out.insert(out.end(), record.begin(), record.end());
        while (out.size() % 4) out.push_back(0);
    }
    uint32_t w;
    // Copies the bit pattern, where a cast would convert the value: 1.0f gives 0x3F800000.
    std::memcpy(&w, &x, 4);
    PutWord(out, w);
    std::memcpy(&w, &y, 4);
    PutWord(out, w);
    std::memcpy(&w, &z, 4);
    PutWord(out, w);
    PutWord(out, static_cast<uint32_t>(model));
    return out;
}

}  // namespace testkit
