#pragma once
// Kit for the vehicle variants: models of the five classes with the nodes they read ((3, 34)
// coupling points, (1, 45) legs, (1, 61)-(1, 68) deck, ramp and shape nodes, (1, 86) auxiliary
// part, (1, 87) and (1, 89) lift stages), each shape marked by a distinct half-width so that
// tests can tell which is in use; a dynamics model with a settable velocity; recording coupling
// listener and trailer sound switch; and a CarTransporter stand-in.
#include <memory>
#include <vector>

#include "core/RootObject.h"
#include "vehicles/SemiTrailer.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/kit/VehicleServiceFakes.h"
#include "vehicles/kit/ContactKit.h"
#include "vehicles/kit/VehicleKit.h"

// A built variant model and the body answering it with its node vectors.
struct KitVariantModel {
    std::unique_ptr<KitModel> model;
    std::unique_ptr<KitBodyWithVectors> body;
};

struct KitVariantModels {
    // Half-widths (x) of the shapes, one per node type; the root shape is kRootHalfX wide.
    static constexpr float kRootHalfX = 1.25f;
    static float ShapeHalfX(int type) { return 0.01f * static_cast<float>(type); }

    // Code 19: root and a (3, 34) coupling point at (0, 1.2, -2.0).
    static KitVariantModel Tractor();
    // Codes 20 / 88: coupling point (0, 1.2, 5.0), legs (1, 45) part 1, auxiliary part (1, 86)
    // part 2, shape nodes (1, 66), (1, 67), (1, 68). withAux / withShapes drop those nodes.
    static KitVariantModel SemiTrailer(int32_t code = 20, bool withAux = true, bool with66 = true);
    // No code: coupling point, legs (1, 45) part 1, ramp (1, 61) part 2.
    static KitVariantModel RampTrailer();
    // Code 60: slide (1, 61) attachment 0, arm (1, 62) attachment 1 with the carried part
    // (1, 63) attachment 2 below it, group B (1, 64), (1, 65) attachments 3 and 4, shape nodes
    // (1, 66)-(1, 68). Arm pivot (0, 1, 1), axis +x.
    static KitVariantModel DeckTruck();
    // Code 54: lower stage (1, 87) attachment 0 part 1, platform (1, 89) attachment 1 part 2
    // below it.
    static KitVariantModel LiftTruck();
    // Any code: a root only (no variant nodes).
    static KitVariantModel Plain(int32_t code);
};

// The half-width of the first box of a body's current shape (0 without one).
float KitShapeHalfX(PhysBody* body);

// KitDynamics whose velocity a test sets, which records the controls it receives and whose
// activation can be refused.
class KitMovingDynamics : public KitDynamics {
public:
    using KitDynamics::KitDynamics;
    void GetVelocity(Vec4* out) override { *out = velocity; }
    void SetControls(const DriveControls& c) override {
        last = c;
        ++controlCalls;
    }
    bool Activate() override { return refuseActivate ? false : KitDynamics::Activate(); }
    Vec4 velocity{0, 0, 0, 0};
    DriveControls last{};
    int controlCalls = 0;
    bool refuseActivate = false;
};

class KitCouplingRecorder : public CouplingListener {
public:
    void OnTractorChanged(VehicleEntityBase* t) override { tractors.push_back(t); }
    std::vector<VehicleEntityBase*> tractors;
};

class KitTrailerSound : public TrailerSoundSwitch {
public:
    void SwitchBoundSound(VehicleEntityBase* object, int32_t on) override { calls.push_back({object, on}); }
    struct Call {
        VehicleEntityBase* object;
        int32_t on;
    };
    std::vector<Call> calls;
};

// Stand-in for the script runtime's CarTransporter service: counts deactivations and can be
// made to refuse.
class KitVariantCarTransporter : public RootObject {
public:
    bool Deactivate() {
        ++deactivations;
        return !refuse;
    }
    int deactivations = 0;
    bool refuse = false;
};

// A physics world with a vehicle manager in its service slot and switchable rules, in which
// variants are set up on moving dynamics models. Destroy the variants before the scene.
class KitVariantScene {
public:
    KitVariantScene();
    ~KitVariantScene();
    // Sets the vehicle up on the model with a new dynamics model whose body stands at `at`,
    // turned by yaw (radians) about +y; answers the dynamics model.
    KitMovingDynamics* Place(VehicleVariant& vehicle, KitVariantModel& model, const Vec4& at, float yaw = 0.0f);

    KitWorld world;
    VehicleManager manager;
    KitRules rules;
    // Set: the cores keep the rules they were made with instead of the scene's.
    bool madeRules = false;
    std::vector<std::unique_ptr<KitMovingDynamics>> dynamics;
};
