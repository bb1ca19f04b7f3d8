#include "session/kit/MissionVehicleKit.h"

#include <cstdio>
#include <cstring>

#include "physics/kit/PhysKit.h"
#include "session/CollisionRegistry.h"
#include "session/VehicleCandidates.h"
#include "session/VehicleStateBlockPool.h"
#include "session/WorldSession.h"
#include "world/LevelServiceFaces.h"

namespace testkit {

namespace {

MissionVehicleScene* g_live = nullptr;

class KitTraffic : public RootObject {};
class KitActorTable : public RootObject {};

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
const MissionTrafficFace kTrafficFace = {&DespawnFarthest, &AddVehicle};
const ActorLookupFace kActorFace = {&FindById};

std::unique_ptr<KitModel> Model(int32_t code, int32_t dynamicsType = 283) {
    std::unique_ptr<KitModel> m = KitCar::Build();
    m->modelCode = code;
    m->dynamicsType = dynamicsType;
    return m;
}

void PutWord(std::vector<uint8_t>& out, uint32_t word) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(word >> (8 * i)));
}

}  // namespace

void KitMissionCar::Note(const char* what, float v) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %g", what, static_cast<double>(v));
    settings.push_back(text);
}

void KitMissionCar::WriteRecord(void* out) { std::memset(out, recordByte, static_cast<size_t>(recordSize)); }

VehicleEntityBase* KitMissionHook::CreateVehicle(int32_t typeId) {
    types.push_back(typeId);
    if (refusals > 0) {
        --refusals;
        return nullptr;
    }
    if (failVehicle) return nullptr;
    auto* car = new KitMissionCar();
    car->id = ++made;
    ++liveVehicles;
    cars.push_back(car);
    return car;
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
    manager->SetWorldPort(&port);
    manager->SetCreationHook(&hook);
    ServiceTable::Set(ServiceId::VehicleManager, manager);

    colliders = CollisionRegistry::Create();
    candidates = CreateService<VehicleCandidateList>(ServiceId::VehicleCandidateList);
    blocks = CreateService<VehicleStateBlockPool>(ServiceId::VehicleStateBlockPool);
    blocks->Init();
    store = CreateService<MissionStateStore>(ServiceId::MissionStateStore);
    store->Reset(MissionStateStore::kBlockSize);

    traffic_ = new KitTraffic();
    ServiceTable::Set(ServiceId::TrafficManager, traffic_);
    LevelFaces<MissionTrafficFace>::Set(ServiceId::TrafficManager, &kTrafficFace);
    actorTable_ = new KitActorTable();
    ServiceTable::Set(ServiceId::ActorTable, actorTable_);
    LevelFaces<ActorLookupFace>::Set(ServiceId::ActorTable, &kActorFace);
}

MissionVehicleScene::~MissionVehicleScene() {
    made.clear();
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
    hook.world = nullptr;
    physics_.reset();
    g_live = nullptr;
}

void MissionVehicleScene::UsePhysics() {
    if (!physics_) physics_ = std::make_unique<KitWorld>();
    hook.world = physics_->world;
}

MissionStreamCursor MissionVehicleScene::Entry(float x, float y, float z, int32_t model,
                                               const std::vector<uint8_t>& record, MissionRecordReader* reader) {
    streams_.push_back(MissionVehicleEntry(x, y, z, model, record));
    // Entities read from a 64-aligned copy, as the object set keeps the stream.
    std::vector<uint8_t>& bytes = streams_.back();
    const size_t length = bytes.size();
    bytes.insert(bytes.begin(), 64, 0);
    uint8_t* base = bytes.data();
    const size_t shift = (64 - reinterpret_cast<uintptr_t>(base) % 64) % 64;
    std::memmove(base + shift, base + 64, length);
    MissionStreamCursor cursor{base + shift, base + shift + length};
    if (!record.empty() && reader) reader->Read(cursor);
    return cursor;
}

MissionVehicle* MissionVehicleScene::Make(float x, float y, float z, int32_t model, const std::vector<uint8_t>& record,
                                          uint32_t keepState) {
    auto* entity = static_cast<MissionVehicle*>(ObjectFactory::Create(ObjectId::MissionVehicle));
    if (entity == nullptr) return nullptr;
    made.emplace_back(entity);
    MissionRecordReader reader;
    MissionStreamCursor cursor = Entry(x, y, z, model, record, &reader);
    MissionRecordReader* recordReader = record.empty() ? nullptr : &reader;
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

std::vector<uint8_t> MissionVehicleEntry(float x, float y, float z, int32_t model, const std::vector<uint8_t>& record) {
    std::vector<uint8_t> out;
    if (!record.empty()) {
        // Size in bits 0-15, alignment 4 in bits 24-31; the data follows at a multiple of 4.
        PutWord(out, static_cast<uint32_t>(record.size()) | (4u << 24));
        out.insert(out.end(), record.begin(), record.end());
        while (out.size() % 4) out.push_back(0);
    }
    uint32_t w;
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
