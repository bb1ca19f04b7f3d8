/*
 * Builds small vehicle models for the variant tests and places vehicles that use them in a physics
 * world. Rooted starts a builder with the root node, each model function adds its own nodes and
 * pivots, and Finish builds the model and wraps it in a body with node vectors. Place then gives a
 * vehicle its dynamics and runs Setup. The boxes are sized by node type, so KitShapeHalfX can tell
 * which part a physics body carries.
 */
#include "vehicles/kit/VariantKit.h"

#include "physics/PhysBody.h"
#include "physics/PhysShape.h"
#include "core/Factory.h"
#include "vehicles/VehicleVariant.h"

namespace {

using M = KitVariantModels;

// Only the x size depends on the type; the other two are the same for each marked box.
PhysPart Marked(int type, const Mat44& at = Mat44::Identity()) { return KitBox(M::ShapeHalfX(type), 0.3f, 0.5f, at); }

KitVariantModel Finish(KitModelBuilder& b, const std::vector<Vec4>& vectors) {
    KitVariantModel out;
    out.model = b.Build();
    // The wrapper keeps a reference to the model. The model sits on the heap, so the reference
    // survives moving the returned struct but not replacing its model.
    out.body = std::make_unique<KitBodyWithVectors>(*out.model);
    for (size_t i = 0; i < vectors.size(); ++i) out.body->SetVector(static_cast<int>(i), vectors[i]);
    return out;
}

// A builder with the root node (part 0, root shape) and trailer-like handling.
KitModelBuilder Rooted(int32_t code, uint32_t rootFlags) {
    KitModelBuilder b;
    const int root = b.AddShape({KitBox(M::kRootHalfX, 1.0f, 3.0f)});
    b.RootShape(root).ModelCode(code);
    b.AddNode(1, 1, rootFlags, -1, 0xffff, -1, 0);
    b.PartRest(0, Mat44::Identity());
    b.Handling(0, 1000.0f).Handling(36, 2.0f).Handling(15, 0.5f).Handling(16, 0.25f).Handling(17, 0.125f).Handling(26, 2.0f).Handling(28, 3.0f);
    return b;
}

// Points at vector 0, so the caller must pass Finish a list whose first entry is the coupling
// point. The tractor has it at z -2 and the trailers at z 5, so a coupled trailer in line has its
// origin 7 behind the tractor's.
void CouplingNode(KitModelBuilder& b) {
    const int n = b.AddNode(3, 34, 0, 0);
    b.nodes[n].record.vectorIndex = 0;
}

uint16_t ShapeOf(KitModelBuilder& b, int type, const Mat44& at = Mat44::Identity()) {
    return static_cast<uint16_t>(b.AddShape({Marked(type, at)}));
}

}  // namespace

KitVariantModel KitVariantModels::Tractor() {
    KitModelBuilder b = Rooted(19, 0x6);  // wheels and points below: the walk descends
    CouplingNode(b);
    return Finish(b, {Vec4(0, 1.2f, -2.0f, 1)});
}

KitVariantModel KitVariantModels::SemiTrailer(int32_t code, bool withAux, bool with66) {
    KitModelBuilder b = Rooted(code, 0x5);
    CouplingNode(b);
    b.AddNode(1, 45, 0, 0, ShapeOf(b, 45), -1, 1);
    if (withAux) b.AddNode(1, 86, 0, 0, ShapeOf(b, 86), -1, 2);
    if (with66) b.AddNode(1, 66, 0, 0, ShapeOf(b, 66));
    b.AddNode(1, 67, 0, 0, ShapeOf(b, 67));
    b.AddNode(1, 68, 0, 0, ShapeOf(b, 68));
    // Part 2 exists only with the type 86 node, so its rest matrix is set under the same
    // condition.
    if (withAux) b.PartRest(2, KitPlace(0, 1.8f, 0.5f));
    return Finish(b, {Vec4(0, 1.2f, 5.0f, 1)});
}

KitVariantModel KitVariantModels::RampTrailer() {
    KitModelBuilder b = Rooted(20, 0x5);
    CouplingNode(b);
    b.AddNode(1, 45, 0, 0, ShapeOf(b, 45), -1, 1);
    b.AddNode(1, 61, 0, 0, ShapeOf(b, 61), -1, 2);
    return Finish(b, {Vec4(0, 1.2f, 5.0f, 1)});
}

KitVariantModel KitVariantModels::DeckTruck() {
    KitModelBuilder b = Rooted(60, 0x1);
    b.AddNode(1, 61, 0, 0, ShapeOf(b, 61), 0, 1);
    // Type 63 hangs from this node, so this one has to be added first and its index kept.
    const int arm = b.AddNode(1, 62, 0x1, 0, ShapeOf(b, 62), 1, 2);
    b.AddNode(1, 63, 0, arm, ShapeOf(b, 63), 2, 3);
    b.AddNode(1, 64, 0, 0, ShapeOf(b, 64), 3, 4);
    b.AddNode(1, 65, 0, 0, ShapeOf(b, 65), 4, 5);
    b.AddNode(1, 66, 0, 0, ShapeOf(b, 66));
    b.AddNode(1, 67, 0, 0, ShapeOf(b, 67));
    b.AddNode(1, 68, 0, 0, ShapeOf(b, 68));
    // Pivot numbers match the sixth argument of the AddNode calls above: pivot 2, for example,
    // belongs to type 63, which is part 3.
    b.Pivot(0, Vec4(0, 1.0f, -1.0f, 1), Vec4(1, 0, 0, 0))
        .Pivot(1, Vec4(0, 1.0f, 1.0f, 1), Vec4(1, 0, 0, 0))
        .Pivot(2, Vec4(0, 2.0f, 1.0f, 1), Vec4(1, 0, 0, 0))
        .Pivot(3, Vec4(-1, 0.5f, 0, 1), Vec4(0, 0, 1, 0))
        .Pivot(4, Vec4(1, 0.5f, 0, 1), Vec4(0, 0, 1, 0));
    return Finish(b, {});
}

KitVariantModel KitVariantModels::LiftTruck() {
    KitModelBuilder b = Rooted(54, 0x1);
    const int lower = b.AddNode(1, 87, 0x1, 0, ShapeOf(b, 87), 0, 1);
    // The box is raised by 1.5, the same height as pivot 1 below; change the two together.
    b.AddNode(1, 89, 0, lower, ShapeOf(b, 89, KitPlace(0, 1.5f, 0)), 1, 2);
    b.Pivot(0, Vec4(0, 1, 0, 1), Vec4(0, 1, 0, 0)).Pivot(1, Vec4(0, 1.5f, 0, 1), Vec4(0, 1, 0, 0));
    return Finish(b, {});
}

KitVariantModel KitVariantModels::Plain(int32_t code) {
    KitModelBuilder b = Rooted(code, 0);
    return Finish(b, {});
}

float KitShapeHalfX(PhysBody* body) {
    const PhysShape* shape = body ? PhysBody::GetShape(body) : nullptr;
    // A null body, a missing shape or a shape without parts gives 0.
    return shape && shape->partCount > 0 ? PhysShape::GetPart(shape, 0)->dim[0] : 0.0f;
}

KitVariantScene::KitVariantScene() { ServiceTable::Set(ServiceId::VehicleManager, &manager); }

KitVariantScene::~KitVariantScene() { ServiceTable::Clear(ServiceId::VehicleManager); }

// The scene owns the dynamics through unique_ptr, so the returned pointer stays valid when more
// vehicles are placed. The model is passed on as a raw pointer and must outlive the vehicle's use
// of it.
KitMovingDynamics* KitVariantScene::Place(VehicleVariant& vehicle, KitVariantModel& model, const Vec4& at, float yaw) {
    dynamics.push_back(std::make_unique<KitMovingDynamics>(world.world, at));
    KitMovingDynamics* d = dynamics.back().get();
    if (yaw != 0.0f) {
        const Quat q = KitQuat(Vec4(0, 1, 0, 0), yaw);
        // Turned before Setup, so the vehicle is set up against the final pose.
        PhysBody::SetPositionOrientation(d->body, &at, &q);
    }
    vehicle.Setup(nullptr, d, model.body.get());
    d->owner = &vehicle;
    if (vehicle.core && !madeRules) vehicle.core->rules = &rules;
    return d;
}
