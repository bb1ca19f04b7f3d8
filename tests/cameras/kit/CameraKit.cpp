/*
 * Supplies the fakes that camera tests run against. Scripted cameras, the mode holder and forced
 * audio updates write to one shared log, so tests can check the order of calls. CameraServices
 * installs its water, focus, clock, level queries and audio listener for its lifetime, and
 * CameraScene builds a physics world with a few box and cylinder shapes. Input travels from a
 * table of values through records, which copy it when updated, into the action target that a
 * camera reads.
 */
#include "cameras/kit/CameraKit.h"

#include <algorithm>

#include "core/Factory.h"
#include "core/Random.h"
#include "input/ActionRecord.h"
#include "input/ActionTarget.h"

// ---- Call log ----

std::vector<std::string>& CameraLog() {
    // Created on first use and shared by the whole program; the CameraServices constructor empties
    // it, so each test with that fixture starts clean.
    static std::vector<std::string> log;
    return log;
}

int CountInLog(const std::string& entry) {
    return static_cast<int>(std::count(CameraLog().begin(), CameraLog().end(), entry));
}

// ---- Cameras and holders ----

ScriptedCamera::ScriptedCamera(std::string n, const Mat44& m) : name(std::move(n)), matrix(m) {}

ScriptedCamera::~ScriptedCamera() { CameraLog().push_back(name + "~"); }

Mat44* ScriptedCamera::GetMatrix(Mat44* out) {
    *out = matrix;
    return out;
}

// Moves the eye by step and only then logs, so step needs w = 0 for the eye to stay a point.
void ScriptedCamera::Update() {
    ++updates;
    Vec4 eye;
    eye.Add(matrix.Row(3), step);
    matrix.SetRow(3, eye);
    CameraLog().push_back(name + ".U");
}

// Writes the lens values and requests only if they were set; otherwise the record keeps what the
// caller or an earlier camera put there.
void ScriptedCamera::GetView(CameraViewRecord* record) {
    record->matrix = matrix;
    if (setsLens) {
        record->fieldOfView = fov;
        record->motionBlur = blur;
        record->timeScale = timeScale;
    }
    if (blendOut.holder) record->blendOutMode = blendOut;
    if (blendIn.holder) record->blendInMode = blendIn;
    if (view.holder) record->viewMode = view;
}

void LoggingHolder::SetViewMode(int32_t m) {
    mode = m;
    CameraLog().push_back("hold=" + std::to_string(m));
}

void LoggingAudio::SetListener(const Mat44&, const Vec4&) { ++placed; }

void LoggingAudio::ForceListenerUpdate() {
    ++forced;
    CameraLog().push_back("cut");
}

// ---- Level service stand-ins ----

bool KitWater::IsOverWater(float x, float z) { return present && x >= minX && x <= maxX && z >= minZ && z <= maxZ; }

// Changes only the height, and only over water; elsewhere the caller's point is left as it was.
bool KitWater::WaveHeightAt(Vec4* point) {
    if (!IsOverWater(point->x, point->z)) return false;
    point->y = surface;
    return true;
}

bool KitFocus::GetFocusPosition(float* outX, float* outZ) const {
    if (!present) return false;
    *outX = x;
    *outZ = z;
    return true;
}

// The tables get pointers to this object's own members, so the destructor has to take them out
// again. The fixed random seed makes runs repeatable.
CameraServices::CameraServices() {
    CameraLog().clear();
    ServiceTable::Set(ServiceId::WorldChunkHandler84, &water);
    ServiceTable::Set(ServiceId::StreamScheduler, &focus);
    ServiceTable::Set(ServiceId::GameClock, &clock);
    SetCameraLevelQueries(this);
    SetCameraAudioListener(&audio);
    SetFastRandomSeedForTesting(0);
}

CameraServices::~CameraServices() {
    ServiceTable::Clear(ServiceId::WorldChunkHandler84);
    ServiceTable::Clear(ServiceId::StreamScheduler);
    ServiceTable::Clear(ServiceId::GameClock);
    SetCameraLevelQueries(nullptr);
    SetCameraAudioListener(nullptr);
}

// Points with x below landEdgeX get landHeight; the edge itself already counts as ground.
float CameraServices::GroundHeight(const Vec4& point) {
    ++groundCalls;
    return point.x < landEdgeX ? landHeight : ground;
}

void CameraServices::SetWater(float height, float minX, float maxX, float minZ, float maxZ) {
    waterPlane = height;
    water.present = true;
    water.surface = height;
    water.minX = minX;
    water.maxX = maxX;
    water.minZ = minZ;
    water.maxZ = maxZ;
}

// ---- Physics scene ----

KitBlob CameraScene::BuildBlob() {
    // Add selects a shape by its KitCameraShape value, so the order here must match that
    // enumeration. Box sizes are half extents: the wall's faces are 0.5 from its centre.
    KitBlobBuilder builder;
    builder.Shape(20.0f).Part(KitBox(0.5f, 10.0f, 10.0f));
    builder.Shape(4.0f).Part(KitCylinder(0.2f, 3.0f));
    builder.Shape(4.0f).Part(KitBox(0.25f, 3.0f, 0.25f));
    builder.Shape(4.0f).Part(KitBox(0.25f, 3.0f, 0.25f, KitPlace(0, 0, 0, Vec4(0, 1, 0, 0), 0.78539819f)));
    builder.Shape(2.0f).Part(KitBox(1.0f, 1.0f, 1.0f));
    builder.Shape(90.0f).Part(KitBox(60.0f, 0.5f, 60.0f));
    return builder.Build();
}

CameraScene::CameraScene() : blob(BuildBlob()) {
    pdl = blob.Resolve();
    KitGround::Reset();
    KitGround::NoGround();
    PhysWorld::SetGroundCallback(world.world, &KitGround::Callback);
}

PhysBody* CameraScene::Add(KitCameraShape shape, float x, float y, float z, const Quat& q) {
    PhysBody* body = KitCreateBody(world.world, Shape(shape), Vec4(x, y, z, 0), q);
    // Refreshed at once so that a ray cast right after Add can find the body without a physics
    // step.
    PhysWorld::RefreshBroadphaseBounds(world.world);
    return body;
}

// ---- Camera input ----

namespace {

float g_kitInput[ActionTarget::kActionCount] = {};

// Holds the value copied at the last Update, so table changes stay unseen until the next one. A
// negative value is readable but does not count as active.
class KitInputRecord : public ActionRecordInterface {
public:
    explicit KitInputRecord(int action) : action_(action) {}
    float GetValue() const override { return value_; }
    void Update() override { value_ = g_kitInput[action_]; }
    bool IsActive() const override { return value_ > 0.0f; }

private:
    int action_;
    float value_ = 0.0f;
};

// Owns the records it hands to the target, so it must live as long as the target uses them.
class KitCameraScheme : public ControlScheme {
public:
    ~KitCameraScheme() override {
        for (KitInputRecord* r : records_) delete r;
    }
    void Bind(ActionTarget* target, int) override {
        for (int action = 20; action <= 29; ++action) {
            records_.push_back(new KitInputRecord(action));
            target->AddAxis(records_.back(), action, 32);
        }
    }

private:
    std::vector<KitInputRecord*> records_;
};

}  // namespace

// The action indexes the table directly and must be below kActionCount; the kit scheme binds only
// 20 to 29.
void SetKitInput(int action, float value) { g_kitInput[action] = value; }

void ClearKitInput() { std::fill(std::begin(g_kitInput), std::end(g_kitInput), 0.0f); }

// The former creator is saved in the initialiser list, before the body replaces it, so the
// destructor can register it again.
LentCameraScheme::LentCameraScheme(ObjectId id) : id_(id), saved_(ObjectFactory::Entry(static_cast<int>(id)).create) {
    ClearKitInput();
    ObjectFactory::Register(&CreateOnHeap<KitCameraScheme>, id);
}

LentCameraScheme::~LentCameraScheme() {
    ObjectFactory::Register(saved_, id_);
    ClearKitInput();
}
