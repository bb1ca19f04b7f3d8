/*
 * Gives the follow-camera tests subjects whose pose and answers are set by hand. A vehicle points
 * at a model owned by the model table, and marker, camera point and width questions are looked up
 * by that same pointer, so the table must outlive the vehicles using it. Poses are built straight
 * from a heading, and the control context calls its listeners during Send. Creation counting swaps
 * factory entries for counting wrappers and puts the originals back.
 */
#include "cameras/kit/CameraSubjectKit.h"

#include <algorithm>

#include "core/ScalarMath.h"

KitModelPoints KitCarPoints() {
    KitModelPoints p;
    p.Marker(16) = Vec4(0.0f, 1.3f, -2.0f, 1.0f);
    p.Marker(17) = Vec4(0.0f, 3.0f, -8.0f, 1.0f);
    p.Marker(23) = Vec4(0.4f, 1.2f, 0.5f, 1.0f);
    p.cameraPoint = Vec4(0.0f, 1.5f, 0.0f, 1.0f);
    p.halfWidth = 0.6f;
    return p;
}

// ---- Models ----

KitCameraModels::KitCameraModels() { SetCameraVehicleModels(this); }
KitCameraModels::~KitCameraModels() { SetCameraVehicleModels(nullptr); }

// Matches by address and ignores the loaded flag, so an unloaded model still answers for its
// points.
KitCameraModels::Entry* KitCameraModels::Find(VehicleBody* body) {
    for (Entry& e : entries)
        if (e.model.get() == body) return &e;
    return nullptr;
}

Vec4 KitCameraModels::MarkerPoint(VehicleBody* body, int32_t key) {
    Entry* e = Find(body);
    // Keys outside 16 to 25 would index past the ten markers, so they get the same zero vector as
    // an unknown body.
    return e && key >= 16 && key <= 25 ? e->points.Marker(key) : Vec4(0, 0, 0, 0);
}

Vec4 KitCameraModels::CameraPoint(VehicleBody* body) {
    Entry* e = Find(body);
    return e ? e->points.cameraPoint : Vec4(0, 0, 0, 0);
}

float KitCameraModels::HalfWidth(VehicleBody* body) {
    Entry* e = Find(body);
    return e ? e->points.halfWidth : 0.0f;
}

bool KitCameraModels::IsLoaded(int32_t code) {
    for (Entry& e : entries)
        if (e.loaded && e.model->modelCode == code) return true;
    return false;
}

VehicleBody* KitCameraModels::GetBody(int32_t code) {
    ++getBodyCalls;
    // Like the model bank: another loaded model when that code is not loaded.
    for (Entry& e : entries)
        if (e.loaded && e.model->modelCode == code) return e.model.get();
    for (Entry& e : entries)
        if (e.loaded) return e.model.get();
    return nullptr;
}

KitModel* KitCameraModels::Add(int32_t code, const KitModelPoints& points, int32_t dynamicsType) {
    Entry e;
    e.model = std::make_unique<KitModel>();
    e.model->modelCode = code;
    e.model->dynamicsType = dynamicsType;
    e.points = points;
    entries.push_back(std::move(e));
    // The model is on the heap, so this pointer stays good when a later Add makes the vector grow
    // and move its entries.
    return entries.back().model.get();
}

void KitCameraModels::Unload(int32_t code) {
    for (Entry& e : entries)
        if (e.model->modelCode == code) e.loaded = false;
}

// ---- Vehicle ----

KitCameraVehicle::KitCameraVehicle(KitModel* model, CameraScene* scene, const Vec4& position, float h) {
    body = model;
    dynamics = &dynamicsModel;
    // The box is put at the starting position only; Place and Drive change the matrix and leave
    // the physics body where it is.
    if (scene) dynamicsModel.body = scene->Add(kUnitBoxShape, position.x, position.y, position.z);
    Place(position, h);
}

// dynamicsModel is destroyed before the CoreVehicle destructor runs, so the base must not be left
// a pointer to it.
KitCameraVehicle::~KitCameraVehicle() { dynamics = nullptr; }

void KitCameraVehicle::HandleEvent(VehicleEvent* event) {
    if (event && event->kind == 5) {
        ++kind5Queries;
        event->answer = attachedAnswer;
        return;
    }
    CoreVehicle::HandleEvent(event);
}

void KitCameraVehicle::Place(const Vec4& position, float h) {
    heading = h;
    // Heading 0 gives the identity rotation; a quarter turn gives forward row (1, 0, 0) and side
    // row (0, 0, -1), within the approximation.
    const float s = SinApprox(h), c = CosApprox(h);
    matrix = Mat44::Identity();
    matrix.SetRow(0, Vec4(c, 0, -s, 0));
    matrix.SetRow(2, Vec4(s, 0, c, 0));
    matrix.SetRow(3, Vec4(position.x, position.y, position.z, 1));
}

void KitCameraVehicle::Drive() {
    Vec4 p = matrix.Row(3);
    p.AddInPlace(velocity.Scale(1.0f / 120.0f));
    p.w = 1;
    matrix.SetRow(3, p);
}

void KitCameraVehicle::TurnUpsideDown() {
    // Negating two rows is a half turn, not a mirror image, so a second call undoes it.
    matrix.SetRow(0, matrix.Row(0).Scale(-1));
    matrix.SetRow(1, matrix.Row(1).Scale(-1));
}

// ---- Character ----

KitCharacter::KitCharacter(const Vec4& p, float h) : position(p) { Face(h); }

void KitCharacter::GetMatrix(Mat44* out) {
    const float s = SinApprox(heading), c = CosApprox(heading);
    *out = Mat44::Identity();
    out->SetRow(0, Vec4(c, 0, -s, 0));
    out->SetRow(2, Vec4(s, 0, c, 0));
    out->SetRow(3, Vec4(position.x, position.y, position.z, 1));
}

void KitCharacter::Face(float h) {
    heading = h;
    look = Vec4(SinApprox(h), 0, CosApprox(h), 0);
}

void KitCharacter::LookPitch(float y) {
    // y must lie in -1 to 1, or the root gets a negative number. With heading 0 and y 0.6 the
    // level part is 0.8 and look is (0, 0.6, 0.8).
    const float level = SqrtF(1.0f - y * y);
    look = Vec4(SinApprox(heading) * level, y, CosApprox(heading) * level, 0);
}

// ---- Context ----

void KitControlContext::GetPosition(Vec4* out) {
    if (positionSet) {
        *out = position;
    } else if (inVehicle && vehicle) {
        vehicle->GetPosition(out);
    } else if (character) {
        character->GetPosition(out);
    } else {
        *out = position;
    }
}

void KitControlContext::RemoveListener(ControlEventListener* listener) {
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

void KitControlContext::Send(int32_t type, int32_t a, int32_t b) {
    // A listener may add or remove listeners while being called, so the loop runs over a copy; one
    // removed during the send still gets this event.
    const std::vector<ControlEventListener*> copy = listeners;
    for (ControlEventListener* l : copy) l->OnControlEvent(type, a, this, b);
}

// ---- Creation counts ----

namespace {

int g_counts[ObjectFactory::kCount] = {};
CreateFunction g_saved[ObjectFactory::kCount] = {};

// A create function takes no arguments, so each id needs its own instantiation to know its slot in
// both tables.
template <ObjectId Id>
RootObject* CountingCreate() {
    ++g_counts[static_cast<int>(Id)];
    return g_saved[static_cast<int>(Id)]();
}

struct CountedId {
    ObjectId id;
    CreateFunction counting;
};

#define VELKOR_COUNTED(name) CountedId{ObjectId::name, &CountingCreate<ObjectId::name>}
const CountedId kCounted[] = {
    VELKOR_COUNTED(TargetCamera),        VELKOR_COUNTED(SnapshotCamera), VELKOR_COUNTED(CameraBlendTransition),
    VELKOR_COUNTED(HeadingFollowCamera), VELKOR_COUNTED(OrbitCamera),    VELKOR_COUNTED(EyeCamera),
    VELKOR_COUNTED(VehicleMountCamera),  VELKOR_COUNTED(MarkerCamera),   VELKOR_COUNTED(RotatingCamera),
    VELKOR_COUNTED(RotatingCameraMode),  VELKOR_COUNTED(ChaseCameraMode), VELKOR_COUNTED(FirstPersonCameraMode),
    VELKOR_COUNTED(RotatingCameraView),  VELKOR_COUNTED(FixedCamera),    VELKOR_COUNTED(DirectorShotCamera),
};
#undef VELKOR_COUNTED

}  // namespace

CreationCounts::CreationCounts() {
    Reset();
    for (const CountedId& c : kCounted) {
        const int i = static_cast<int>(c.id);
        // The original has to be saved before Register replaces it. Keep one CreationCounts alive
        // at a time: a second would save the counting function, which would then call itself
        // without end.
        g_saved[i] = ObjectFactory::Entry(i).create;
        ObjectFactory::Register(c.counting, c.id);
    }
}

CreationCounts::~CreationCounts() {
    for (const CountedId& c : kCounted) ObjectFactory::Register(g_saved[static_cast<int>(c.id)], c.id);
}

int CreationCounts::operator[](ObjectId id) const { return g_counts[static_cast<int>(id)]; }

void CreationCounts::Reset() { std::fill(std::begin(g_counts), std::end(g_counts), 0); }
