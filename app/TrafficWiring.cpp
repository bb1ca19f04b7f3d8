// The traffic manager (ServiceFactory 58) in the running game: the world root creates it with
// the level's traffic set-up and runs its update and drawing; the session starts it, spawns at
// once when the level has loaded, sets its radius band, frees and hands it vehicles; the
// recordings restart it; the pedestrians ask it for lanes and hand back dead drivers; every shot
// fired tells it the shot's line, which alarms the cars ahead of it.
#include "app/PopulationWiring.h"
#include "characters/Character.h"
#include "core/Factory.h"
#include "session/ImpactFaces.h"
#include "session/MissionVehicle.h"
#include "session/SessionFaces.h"
#include "session/WorldRoot.h"
#include "traffic/RoadNet.h"
#include "traffic/TrafficAccess.h"
#include "traffic/TrafficAreaService.h"
#include "traffic/TrafficManager.h"
#include "world/LevelServiceFaces.h"
#include "world/SectorRenderSink.h"

namespace {

TrafficManager* Of(RootObject* service) {
    TrafficManager* m = TrafficManager::Live();
    return m != nullptr && service == static_cast<RootObject*>(static_cast<VehicleProvider*>(m)) ? m : nullptr;
}

const TrafficCreateFace kCreateFace = {[](const TrafficSetup& s) -> RootObject* {
    TrafficManager* m = TrafficManagerCreate(s.seed, s.counts, s.band0Inner, s.band0Outer, s.band1Inner, s.band1Outer);
    return m != nullptr ? static_cast<VehicleProvider*>(m) : nullptr;
}};

const RootServiceFace kRootFace = {
    nullptr,
    [](RootObject* service) {
        if (TrafficManager* m = Of(service)) m->Update();
    },
    [](RootObject* service, RenderView* view) {
        static RendererSectorSink sink;
        if (TrafficManager* m = Of(service)) m->Draw(view, &sink);
    },
};

SessionServiceFace MakeSessionFace() {
    SessionServiceFace f{};
    f.start = [](RootObject* service) {
        if (Of(service) != nullptr) TrafficSpawnNow(true);
    };
    f.setBand = [](RootObject* service, int32_t band, float inner, float outer) {
        if (Of(service) != nullptr) TrafficSetRadiusBand(band, inner, outer);
    };
    return f;
}
const SessionServiceFace kSessionFace = MakeSessionFace();

const MissionTrafficFace kMissionFace = {
    [](RootObject* service, int32_t) { return Of(service) != nullptr && TrafficDespawnFarthest(); },
    [](RootObject* service, VehicleEntityBase* vehicle) {
        if (TrafficManager* m = Of(service)) m->AddVehicle(vehicle);
    },
};

const TrafficShotFace kShotFace = {[](RootObject* service, const Vec4& origin, const Vec4& direction) {
    if (TrafficManager* m = Of(service)) m->AlarmVehicles(origin, direction);
}};

[[maybe_unused]] const bool kTrafficFaces =
    (LevelFaces<TrafficCreateFace>::Set(ServiceId::TrafficManager, &kCreateFace),
     LevelFaces<RootServiceFace>::Set(ServiceId::TrafficManager, &kRootFace),
     LevelFaces<SessionServiceFace>::Set(ServiceId::TrafficManager, &kSessionFace),
     LevelFaces<MissionTrafficFace>::Set(ServiceId::TrafficManager, &kMissionFace),
     LevelFaces<TrafficShotFace>::Set(ServiceId::TrafficManager, &kShotFace), true);

}  // namespace

// ---- The pedestrians' traffic answers ----

bool PopulationWiring::PickLanePoint(bool normal, int32_t band, int32_t kind, LaggedFibRng* rng, const void** lane,
                                     float* t) {
    if (rng == nullptr) return false;
    RoadLanePick pick{};
    const bool found = normal ? TrafficPickLanePoint(band, kind, &pick, *rng)
                              : TrafficPickLanePointForced(band, kind, &pick, *rng);
    if (!found) return false;
    if (lane != nullptr) *lane = pick.lane;
    if (t != nullptr) *t = pick.t;
    return true;
}

Vec4 PopulationWiring::LanePositionAt(const void* lane, float t) {
    const RoadNet* net = RoadNet_Current();
    const auto* l = static_cast<const RoadLane*>(lane);
    if (net == nullptr || l == nullptr || net->IndexOf(l) == kNoIndex) return Vec4(0, 0, 0, 1);
    return l->PositionAt(*net, t);
}

const void* PopulationWiring::FindNearestLane(const Vec4& at, int32_t a, int32_t b, int32_t c) {
    return TrafficFindNearestLane(at, a != 0, b != 0, c != 0, nullptr, nullptr, nullptr, nullptr);
}

bool PopulationWiring::DropDriver(Character* driver) { return TrafficDropDriver(driver); }
