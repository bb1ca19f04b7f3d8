/*
 * Surrounds the vehicle manager with scripted answers and keeps what it asks for and does. The
 * creation hook makes the vehicles and dynamics models; both write to the one KitManagerLog given
 * to the hook, so the order of init, setup, controller and tick calls can be compared as a single
 * string. The hook's constructor also sets the static log pointer that the vehicles use, so it has
 * to exist before a managed vehicle is called. World answers come from plain fields that a test
 * may change between calls.
 */
#pragma once
// Vehicle manager stand-ins: a world port whose model bank, physics reservation, ground, water,
// probe ray, lighting and level values are scripted and can fail; a creation hook that makes
// recording vehicles and dynamics models (or takes the vehicles from the pools) and counts
// what lives; a slot owner that records its notices.
#include <map>
#include <string>
#include <vector>

#include "vehicles/CoreVehicle.h"
#include "vehicles/SimObjectPool.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/kit/VehicleKit.h"

// Queries that can fail are counted or recorded before the answer is chosen, so a failed one is
// visible too. On false the output arguments are left untouched.
class KitWorldPort : public VehicleWorldPort {
public:
    VehicleBody* GetBody(int32_t model) override {
        ++bodyQueries;
        auto it = bodies.find(model);
        // A model number that is not in the map gives null, which is how a test plays a model that
        // is not available.
        return it == bodies.end() ? nullptr : it->second;
    }
    int32_t ReserveBody() override { return reserve; }
    bool WaveHeightAt(Vec4* point) override {
        ++waveQueries;
        if (!hasWater) return false;
        // Only the height is replaced; x and z of the caller's point stay.
        point->y = waterHeight;
        return true;
    }
    bool QueryGround(const Vec4&, float* height, Vec4* normal) override {
        ++groundQueries;
        if (!hasGround) return false;
        *height = groundHeight;
        *normal = groundNormal;
        return true;
    }
    bool ProbeDown(const Vec4& origin, float length, uint16_t mask, float* distance, Vec4* normal) override {
        probes.push_back(Probe{origin, length, mask});
        if (!probeHits) return false;
        *distance = probeDistance;
        *normal = probeNormal;
        return true;
    }
    float RainAmount() override { return rain; }
    void SetRoadGripLevel(float level) override { gripLevels.push_back(level); }
    int32_t TimeOfDay() override { return timeOfDay; }
    float ClockFraction() override { return fraction; }
    bool LightInstance(const InstanceParams& instance, VehicleLightValues* out) override {
        lightQueries.push_back(instance.worldMatrix);
        if (!interiorLit) return false;
        *out = interior;
        return true;
    }
    // Cannot fail, unlike LightInstance. Comparing the two query lists shows which kind of
    // lighting was asked for.
    void NightLight(const Mat44& matrix, VehicleLightValues* out) override {
        nightQueries.push_back(matrix);
        *out = night;
    }
    void ReleaseSoundSlot(VehicleEntityBase* vehicle) override { soundReleases.push_back(vehicle); }
    void ClearVehicleManager() override { ++vehicleManagerClears; }

    struct Probe {
        Vec4 origin;
        float length;
        uint16_t mask;
    };
    std::map<int32_t, VehicleBody*> bodies;
    // The same answer is given on each call and nothing is counted down; change it to script
    // another outcome.
    int32_t reserve = 2;
    bool hasWater = false;
    float waterHeight = 0.0f;
    bool hasGround = false;
    float groundHeight = 0.0f;
    Vec4 groundNormal{0, 1, 0, 0};
    bool probeHits = false;
    float probeDistance = 0.0f;
    Vec4 probeNormal{0, 1, 0, 0};
    float rain = 0.0f;
    int32_t timeOfDay = 1;
    float fraction = 0.0f;
    bool interiorLit = false;
    VehicleLightValues interior{};
    VehicleLightValues night{};
    int bodyQueries = 0, waveQueries = 0, groundQueries = 0, vehicleManagerClears = 0;
    std::vector<Probe> probes;
    std::vector<float> gripLevels;
    std::vector<Mat44> lightQueries, nightQueries;
    std::vector<VehicleEntityBase*> soundReleases;
};

// One log for every managed kit object of a test, in call order.
struct KitManagerLog {
    std::vector<std::string> calls;
    void Add(const std::string& s) { calls.push_back(s); }
    // Each entry is followed by a semicolon, the last one too: "init" and "setup 1" give
    // "init;setup 1;". An empty log gives an empty string.
    std::string Joined() const {
        std::string out;
        for (const std::string& c : calls) out += c + ";";
        return out;
    }
};

// A dynamics model that records how the manager attaches and places it.
class KitManagedDynamics : public KitDynamics {
public:
    // With a world the model owns a real body (at the origin until placed).
    explicit KitManagedDynamics(KitManagerLog* log, PhysWorld* world = nullptr)
        : KitDynamics(world, Vec4(0, 1, 0, 1)), log_(log) {}
    void SetController(void* vehicle) override {
        controller = vehicle;
        // The entry carries no number, so with several models the log shows the order of calls but
        // not which model was meant; look at controller for that.
        log_->Add("controller");
    }
    void DetachController() override {
        controller = nullptr;
        log_->Add("detach");
    }
    // The fraction is recorded but not applied: the matrix is the current one, without
    // interpolation.
    void GetRenderMatrix(Mat44* out, float f) override {
        renderFractions.push_back(f);
        GetMatrix(out);
    }
    void* controller = nullptr;
    Vec4 placedAt{0, 0, 0, 0};
    Quat placedOrientation{0, 0, 0, 1};
    const void* configuration = nullptr;
    int64_t configurationSize = -1;  // -1: created unsized
    std::vector<float> renderFractions;

private:
    KitManagerLog* log_;
};

// A vehicle that records the manager's calls and answers a scripted position and detail.
class KitManagedVehicle : public CoreVehicle {
public:
    // The three setup calls replace those of CoreVehicle without calling them, so only the fields
    // stored here are set. They can be told apart afterwards: setupSize stays -1 unless the sized
    // form ran, and setupConfiguration stays null after SetupFromBody.
    void Setup(const void* configuration, DynamicsModel* model, VehicleBody* source) override {
        setupConfiguration = configuration;
        dynamics = model;
        body = source;
        log->Add("setup " + Name());
    }
    void SetupSized(const void* configuration, int32_t size, DynamicsModel* model, VehicleBody* source) override {
        setupSize = size;
        setupConfiguration = configuration;
        dynamics = model;
        body = source;
        log->Add("setupSized " + Name());
    }
    void SetupFromBody(DynamicsModel* model, VehicleBody* source) override {
        dynamics = model;
        body = source;
        log->Add("setupFromBody " + Name());
    }
    void Tick(int32_t) override { log->Add("tick " + Name()); }
    void SecondPass() override { log->Add("second " + Name()); }
    void Render(RenderView*) override {
        log->Add("render " + Name());
        // Lighting is asked for from inside the draw call, and the answer and its word are kept
        // for the test; the vector and block are dropped. A vehicle without a manager only logs.
        if (manager) {
            uint32_t block[8];
            float vector[4];
            lightingAnswer = manager->GetLighting(this, Mat44::Identity(), &lightingWord, vector, block);
        }
    }
    int32_t GetDrawnDetail() override { return detail; }
    void GetPosition(Vec4* out) override { *out = position; }
    void SetState(int32_t value) override { state = value; }
    std::string Name() const { return std::to_string(id); }

    // Shared by all managed vehicles and used without a null check. Making another KitCreationHook
    // redirects existing vehicles to the new log.
    static inline KitManagerLog* log = nullptr;
    // Numbered from 1 by the creation hook; 0 means the vehicle was made some other way.
    int id = 0;
    Vec4 position{0, 0, 0, 1};
    int32_t detail = 0;
    const void* setupConfiguration = nullptr;
    int32_t setupSize = -1;
    bool lightingAnswer = false;
    uint32_t lightingWord = 0;
};

class KitCreationHook : public VehicleCreationHook {
public:
    explicit KitCreationHook(KitManagerLog* log) : log_(log) { KitManagedVehicle::log = log; }
    VehicleEntityBase* CreateVehicle(int32_t typeId) override {
        // Recorded before any failure, so refused types are listed as well.
        types.push_back(typeId);
        if (usePools) {
            // The base class supplies the vehicle here, so it is not a KitManagedVehicle and gets
            // no id. failVehicle has no effect on this path, and a null result is not counted as
            // live.
            VehicleEntityBase* v = VehicleCreationHook::CreateVehicle(typeId);
            if (v) ++liveVehicles;
            return v;
        }
        if (failVehicle) return nullptr;
        auto* v = new KitManagedVehicle();
        v->id = ++made;
        ++liveVehicles;
        return v;
    }
    DynamicsModel* CreateDynamics(int32_t dynamicsType) override {
        dynamicsTypes.push_back(dynamicsType);
        if (failDynamics) return nullptr;
        ++liveDynamics;
        return new KitManagedDynamics(log_, world);
    }
    void DestroyVehicle(VehicleEntityBase* vehicle) override {
        --liveVehicles;
        // usePools must have the same value as when the vehicle was created, since it picks
        // between returning it to the base class and deleting it.
        if (usePools) VehicleCreationHook::DestroyVehicle(vehicle);
        else delete vehicle;
    }
    void DestroyDynamics(DynamicsModel* model) override {
        --liveDynamics;
        delete model;
    }
    bool InitDynamics(DynamicsModel* model, const void* configuration, VehicleBody*) override {
        // The cast relies on the model having come from this hook's CreateDynamics.
        static_cast<KitManagedDynamics*>(model)->configuration = configuration;
        log_->Add("init");
        // With initAnswer false the configuration and the log entry are still recorded, so a test
        // can follow what the manager does after a failed init.
        return initAnswer;
    }
    bool InitDynamicsSized(DynamicsModel* model, const void* configuration, uint32_t size, VehicleBody*) override {
        static_cast<KitManagedDynamics*>(model)->configuration = configuration;
        // The field is 64 bits wide and signed, so even the largest uint32_t size stays distinct
        // from the -1 that marks an unsized creation.
        static_cast<KitManagedDynamics*>(model)->configurationSize = size;
        log_->Add("initSized");
        return initAnswer;
    }
    bool InitDynamicsAt(DynamicsModel* model, const Vec4& position, const Quat& orientation, VehicleBody*) override {
        auto* d = static_cast<KitManagedDynamics*>(model);
        d->placedAt = position;
        d->placedOrientation = orientation;
        // The pose takes only the position; the orientation is kept in placedOrientation and does
        // not turn the matrix.
        d->pose = Mat44::Translation(position.x, position.y, position.z);
        log_->Add("initAt");
        return initAnswer;
    }

    bool usePools = false;
    // Models made from now on own real bodies in this world.
    PhysWorld* world = nullptr;
    bool failVehicle = false;
    bool failDynamics = false;
    bool initAnswer = true;
    // Counts vehicles made outside the pools and supplies their ids, so the first is 1. It never
    // goes down, unlike liveVehicles.
    int made = 0;
    int liveVehicles = 0;
    int liveDynamics = 0;
    std::vector<int32_t> types, dynamicsTypes;

private:
    KitManagerLog* log_;
};

class KitSlotOwner : public VehicleSlotOwner {
public:
    void OnVehicleRemoved(int32_t value, int32_t again) override { notices.push_back({value, again}); }
    std::vector<std::pair<int32_t, int32_t>> notices;
};

// The car transporter of the script runtime (ServiceFactory 120) as the manager sees it.
class KitCarTransporter : public VehicleHelperService {
public:
    // The count is static and carries over from one test to the next, so compare it with its value
    // at the start of the test.
    ~KitCarTransporter() override { ++destroyed; }
    void Deactivate() override { ++deactivations; }
    bool IsActive() override { return active; }
    void Update() override { ++updates; }
    static RootObject* Create() {
        last = new KitCarTransporter();
        return last;
    }
    // The newest object made by Create. It is not reset on destruction, so read through it only
    // while that object lives.
    static inline KitCarTransporter* last = nullptr;
    static inline int destroyed = 0;
    bool active = false;
    int deactivations = 0;
    int updates = 0;
};
