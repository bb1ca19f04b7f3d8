#include "vehicles/kit/VehicleKit.h"

#include <cstring>

#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"
#include "vehicles/VehicleClassifiers.h"

namespace {

template <class T>
void Grow(std::vector<T>& v, size_t n, const T& fill) {
    if (v.size() < n) v.resize(n, fill);
}

void WriteInts(KitBytes& bytes, const std::vector<int32_t>& values) {
    bytes.Resize(values.size() * 4);
    if (!values.empty()) std::memcpy(bytes.Data(), values.data(), values.size() * 4);
}

uint32_t PackSigned(float value, float scale, int bits) {
    int32_t n = static_cast<int32_t>(value / scale + (value >= 0 ? 0.5f : -0.5f));
    return static_cast<uint32_t>(n) & ((1u << bits) - 1u);
}

}  // namespace

uint32_t KitPackAnchorPoint(const Vec4& p) {
    return PackSigned(p.x, 0.005859375f, 10) | (PackSigned(p.y, 0.005859375f, 10) << 10) |
           (PackSigned(p.z, 0.00732421875f, 12) << 20);
}

KitModelBuilder::KitModelBuilder() { handling_[38] = 0.5f, handling_[39] = 0.25f; }

int KitModelBuilder::AddNode(uint16_t kind, uint16_t type, uint32_t flags, int parent, uint16_t shape,
                             int16_t attachment, int16_t part) {
    Node n{};
    n.record.kind = kind;
    n.record.type = type;
    n.record.flags = flags;
    n.record.shapeIndex = shape;
    n.record.vectorIndex = -1;
    n.record.attachmentIndex = attachment;
    n.record.partIndex = part;
    n.parent = parent;
    nodes.push_back(n);
    return static_cast<int>(nodes.size()) - 1;
}

int KitModelBuilder::AddShape(const std::vector<PhysPart>& parts) {
    blob_.Shape(5.0f);
    for (const PhysPart& p : parts) blob_.Part(p);
    return shapeCount_++;
}

KitModelBuilder& KitModelBuilder::PartRest(int part, const Mat44& rest, const Vec4& inverseInertia, float mass) {
    Grow(partRest_, part + 1, Mat44::Identity());
    Grow(partInertia_, part + 1, Vec4(1, 1, 1, 0));
    Grow(partMass_, part + 1, 20.0f);
    partRest_[part] = rest;
    partInertia_[part] = inverseInertia;
    partMass_[part] = mass;
    return *this;
}

KitModelBuilder& KitModelBuilder::Pivot(int attachment, const Vec4& pivot, const Vec4& axis) {
    Grow(pivots_, attachment + 1, Vec4(0, 0, 0, 1));
    Grow(axes_, attachment + 1, Vec4(0, 1, 0, 0));
    pivots_[attachment] = pivot;
    axes_[attachment] = axis;
    return *this;
}

KitModelBuilder& KitModelBuilder::Glass(int part, uint8_t value) {
    Grow(glass_, part + 1, uint8_t{0});
    glass_[part] = value;
    return *this;
}

KitModelBuilder& KitModelBuilder::Handling(int index, float value) {
    handling_[index] = value;
    return *this;
}

KitModelBuilder& KitModelBuilder::AnchorGroup(int part, int group) {
    Grow(anchorGroups_, part + 1, -1);
    anchorGroups_[part] = group;
    return *this;
}

KitModelBuilder& KitModelBuilder::Anchors(const std::vector<std::vector<KitAnchor>>& groups) {
    anchors_ = groups;
    hasAnchors_ = true;
    return *this;
}

std::unique_ptr<KitModel> KitModelBuilder::Build() const {
    auto model = std::make_unique<KitModel>();
    int partCount = 0, attachmentCount = 0;
    for (const Node& n : nodes) {
        if (n.record.partIndex + 1 > partCount) partCount = n.record.partIndex + 1;
        if (n.record.attachmentIndex + 1 > attachmentCount) attachmentCount = n.record.attachmentIndex + 1;
    }
    // Depths, subtree sizes and the depth-first order (nodes are added parents first).
    const int count = static_cast<int>(nodes.size());
    std::vector<int> depth(count, 0), order;
    std::vector<uint16_t> subtree(count, 1);
    std::vector<std::vector<int>> children(count);
    for (int i = 0; i < count; ++i) {
        if (nodes[i].parent >= 0) {
            depth[i] = depth[nodes[i].parent] + 1;
            children[nodes[i].parent].push_back(i);
        }
    }
    std::vector<int> stack;
    for (int i = count - 1; i >= 0; --i)
        if (nodes[i].parent < 0) stack.push_back(i);
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        order.push_back(n);
        for (auto it = children[n].rbegin(); it != children[n].rend(); ++it) stack.push_back(*it);
    }
    for (int i = count - 1; i >= 0; --i)
        if (nodes[i].parent >= 0) subtree[nodes[i].parent] = static_cast<uint16_t>(subtree[nodes[i].parent] + subtree[i]);

    model->record.Resize(48 + 32 * count);
    VehicleModelHeader* h = model->Header();
    std::memcpy(&h->tag, "UPVH", 4);
    h->version = 6;
    h->modelCode = modelCode_;
    h->nodeCount = static_cast<uint16_t>(count);
    h->attachmentCount = static_cast<uint16_t>(attachmentCount);
    h->partCount = static_cast<uint16_t>(partCount);
    for (int i = 0; i < count; ++i) {
        VehicleNodeRecord r = nodes[i].record;
        r.subtreeSize = subtree[i];
        std::memcpy(model->Node(i), &r, sizeof r);
    }

    model->rest.Resize(80 * partCount);
    for (int p = 0; p < partCount; ++p) {
        VehiclePartRest r{};
        r.rest = p < static_cast<int>(partRest_.size()) ? partRest_[p] : Mat44::Identity();
        const Vec4 inertia = p < static_cast<int>(partInertia_.size()) ? partInertia_[p] : Vec4(1, 1, 1, 0);
        r.inverseInertia[0] = inertia.x;
        r.inverseInertia[1] = inertia.y;
        r.inverseInertia[2] = inertia.z;
        r.mass = p < static_cast<int>(partMass_.size()) ? partMass_[p] : 20.0f;
        std::memcpy(model->rest.Data() + 80 * p, &r, sizeof r);
    }
    model->pivots.Resize(32 * attachmentCount);
    for (int a = 0; a < attachmentCount; ++a) {
        VehicleAttachmentRest r{a < static_cast<int>(pivots_.size()) ? pivots_[a] : Vec4(0, 0, 0, 1),
                                a < static_cast<int>(axes_.size()) ? axes_[a] : Vec4(0, 1, 0, 0)};
        std::memcpy(model->pivots.Data() + 32 * a, &r, sizeof r);
    }
    std::vector<int32_t> partNodes(partCount, -1), attachmentNodes(attachmentCount, -1);
    for (int i = 0; i < count; ++i) {
        if (nodes[i].record.partIndex >= 0) partNodes[nodes[i].record.partIndex] = i;
        if (nodes[i].record.attachmentIndex >= 0) attachmentNodes[nodes[i].record.attachmentIndex] = i;
    }
    WriteInts(model->partNodes, partNodes);
    WriteInts(model->attachmentNodes, attachmentNodes);

    const uint16_t kinds[3] = {1, 2, 8};
    for (int k = 0; k < 3; ++k) {
        std::vector<int32_t> pairs;
        for (int i = 0; i < count; ++i)
            if (nodes[i].record.kind == kinds[k]) pairs.insert(pairs.end(), {i, 0});
        pairs.push_back(-1);
        WriteInts(model->lists[k], pairs);
    }
    std::vector<int32_t> hierarchy;
    for (size_t i = 0; i < order.size(); ++i) {
        const int n = order[i];
        const int pop = i + 1 < order.size() ? depth[n] - depth[order[i + 1]] + 1 : depth[n] + 1;
        hierarchy.insert(hierarchy.end(), {n, pop});
    }
    hierarchy.push_back(-1);
    WriteInts(model->lists[3], hierarchy);

    model->glass.Resize(partCount);
    for (int p = 0; p < partCount && p < static_cast<int>(glass_.size()); ++p) model->glass.Data()[p] = glass_[p];

    std::vector<int32_t> groups(partCount, -1);
    for (int p = 0; p < partCount && p < static_cast<int>(anchorGroups_.size()); ++p) groups[p] = anchorGroups_[p];
    WriteInts(model->anchorGroups, groups);
    if (hasAnchors_) {
        uint32_t total = 0;
        for (const auto& g : anchors_) total += static_cast<uint32_t>(g.size());
        const uint32_t g = static_cast<uint32_t>(anchors_.size());
        const uint32_t first = AnchorData::RecordsOffset(g);
        model->anchors.Resize(first + 20 * total);
        uint8_t* d = model->anchors.Data();
        std::memcpy(d, &total, 4);
        std::memcpy(d + 4, &g, 4);
        uint32_t at = 0;
        for (uint32_t i = 0; i < g; ++i) {
            std::memcpy(d + 8 + 4 * i, &at, 4);
            for (const KitAnchor& a : anchors_[i]) {
                AnchorRecord r{};
                r.pointA = KitPackAnchorPoint(a.pointA);
                r.pointB = KitPackAnchorPoint(a.pointB);
                std::memcpy(r.normalA, a.normalA, 3);
                r.glass = a.glass;
                std::memcpy(r.normalB, a.normalB, 3);
                r.blend = a.blend;
                std::memcpy(d + first + 20 * at, &r, sizeof r);
                ++at;
            }
        }
    } else {
        model->anchors.absent = true;
    }

    if (shapeCount_ > 0) {
        model->blob = blob_.Build();
        model->pdl = model->blob.Resolve();
    }
    model->rootShape = rootShape_;
    model->modelCode = modelCode_;
    model->radius = radius_;
    std::memcpy(model->handling, handling_, sizeof handling_);
    return model;
}

VehicleBodyTable KitModel::NodeList(int32_t kind) {
    switch (kind) {
        case 1: return Answer(lists[0]);
        case 2: return Answer(lists[1]);
        case 8: return Answer(lists[2]);
        case 31: return Answer(lists[3]);
        default: return VehicleBodyTable{nullptr, 0};
    }
}

bool KitModel::IsSpecialModel() { return IsSpecialModelCode(modelCode); }

void KitModel::WheelPoint(Vec4* out, int32_t wheel, bool damaged) {
    *out = Vec4(wheel % 2 ? 0.8f : -0.8f, damaged ? 0.1f : 0.3f, wheel < 2 ? 1.3f : -1.3f, 1.0f);
}

std::vector<PhysPart> KitBoxes(int n, float largestHalfX) {
    std::vector<PhysPart> parts;
    if (n > 1) parts.push_back(KitBox(2.0f, 1.0f, 3.0f));
    for (int i = parts.size(); i < n; ++i) {
        const float hx = i == 1 || n == 1 ? largestHalfX : 0.5f;
        parts.push_back(KitBox(hx, 0.4f, 0.6f, KitPlace(0, 0.2f * i, -1.0f + 0.1f * i)));
    }
    return parts;
}

KitModelBuilder KitCar::Builder() {
    KitModelBuilder b;
    const int root = b.AddShape({KitBox(1.0f, 0.8f, 2.2f), KitBox(1.0f, 0.4f, 2.2f, KitPlace(0, -0.3f, 0)),
                                 KitBox(0.8f, 0.4f, 1.0f, KitPlace(0, 0.5f, -0.3f))});
    const int door = b.AddShape({KitBox(0.05f, 0.5f, 0.6f)});
    const int bonnet = b.AddShape({KitBox(0.9f, 0.3f, 0.6f), KitBox(0.9f, 0.05f, 0.6f), KitBox(0.5f, 0.05f, 0.3f)});
    const int boot = b.AddShape({KitBox(0.9f, 0.05f, 0.5f)});
    const int type60 = b.AddShape({KitBox(0.2f, 0.05f, 0.2f)});
    b.RootShape(root);
    b.AddNode(1, 1, 0x1, -1, 0xffff, -1, 0);
    b.AddNode(1, 35, 0x3, 0, static_cast<uint16_t>(door), 0, 1);
    b.AddNode(1, 36, 0x3, 0, static_cast<uint16_t>(door), 1, 2);
    b.AddNode(1, 4, 0x3, 0, static_cast<uint16_t>(bonnet), 2, 3);
    b.AddNode(1, 5, 0x3, 0, static_cast<uint16_t>(boot), 3, 4);
    b.AddNode(2, 27, 0, 0, 0xffff, 4, -1);
    b.AddNode(1, 60, 0x1, KitCar::kBonnet, static_cast<uint16_t>(type60), 5, 5);
    b.AddNode(8, 9, 0, 0);
    b.PartRest(0, Mat44::Identity())
        .PartRest(1, KitPlace(-0.95f, 0.5f, 0.3f))
        .PartRest(2, KitPlace(0.95f, 0.5f, 0.3f))
        .PartRest(3, KitPlace(0, 0.7f, 1.6f))
        .PartRest(4, KitPlace(0, 0.7f, -1.8f))
        .PartRest(5, KitPlace(0, 0.8f, 1.6f));
    b.Pivot(0, Vec4(-0.95f, 0.5f, 0.9f, 1), Vec4(0, 1, 0, 0))
        .Pivot(1, Vec4(0.95f, 0.5f, 0.9f, 1), Vec4(0, 1, 0, 0))
        .Pivot(2, Vec4(0, 0.7f, 2.2f, 1), Vec4(1, 0, 0, 0))
        .Pivot(3, Vec4(0, 0.9f, -1.3f, 1), Vec4(-1, 0, 0, 0))
        .Pivot(4, Vec4(0.8f, 0.3f, 1.3f, 1), Vec4(1, 0, 0, 0))
        .Pivot(5, Vec4(0, 0.8f, 1.6f, 1), Vec4(1, 0, 0, 0));
    b.Glass(1, 1).Glass(2, 1).Glass(0, 1);
    b.ModelCode(2);
    return b;
}

KitModelBuilder KitCar::WithRootShapes(int n, int32_t code) {
    KitModelBuilder b = Builder();
    b.RootShape(b.AddShape(KitBoxes(n, 1.5f))).ModelCode(code);
    return b;
}

// ---- Dynamics ----

KitDynamics::KitDynamics(PhysWorld* world, const Vec4& at) {
    pose = Mat44::Translation(at.x, at.y, at.z);
    for (Mat44& m : wheelMatrices) m = Mat44::Identity();
    if (world) body = KitCreateBody(world, nullptr, at);
}

KitDynamics::~KitDynamics() { PhysWorld::DestroyBody(body); }

void KitDynamics::GetMatrix(Mat44* out) { *out = body ? *PhysBody::GetMatrix(body) : pose; }

void KitDynamics::GetPosition(Vec4* out) {
    Mat44 m;
    GetMatrix(&m);
    *out = m.Row(3);
}

bool KitDynamics::Disable() {
    calls += "disable;";
    if (owner && owner->GetArticulation() && !owner->DropLooseParts(false)) return false;
    mode = kModeDisabled;
    return true;
}
bool KitDynamics::Activate() {
    calls += "activate;";
    if (owner && owner->GetArticulation() && !owner->DropLooseParts(false)) return false;
    mode = kModeActive;
    return true;
}
bool KitDynamics::SetDriven() {
    calls += "driven;";
    if (owner && owner->GetArticulation() && !owner->DropLooseParts(false)) return false;
    mode = kModeDriven;
    return true;
}

void KitDynamics::GetWheelValues(float out[6]) {
    for (int i = 0; i < 6; ++i) out[i] = wheelValues[i];
}
void KitDynamics::GetWheelCompressions(float out[6]) {
    for (int i = 0; i < 6; ++i) out[i] = compressions[i];
}
void KitDynamics::GetWheelMatrices(Mat44 out[6], uint8_t flags[6]) {
    for (int i = 0; i < 6; ++i) {
        flags[i] = wheelFlags[i];
        if (wheelFlags[i]) out[i] = wheelMatrices[i];
    }
}

void KitDynamics::Log(const char* what, float v) {
    calls += what;
    calls += '=';
    calls += std::to_string(v);
    calls += ';';
}

void KitEffects::Spawn(const Vec4& point, const Vec4& direction, float speed, int32_t count, uint8_t jitter) {
    spawns.push_back(SpawnCall{point, direction, speed, count, jitter});
}

void KitBind(CoreVehicle& vehicle, KitDynamics& dynamics, KitModel& model, VehicleManager* manager,
             VehicleEffectPort* effects) {
    vehicle.AttachServices(manager, effects);
    vehicle.SetupCommon(&dynamics, &model);
    // The collision entry of owner kind 4, as the manager's SetOwnerKind gives it after set-up.
    vehicle.SetCollisionGroup(5);
    vehicle.SetCollisionFlags(0x4f);
    vehicle.setupWord = -1;
    dynamics.owner = &vehicle;
    vehicle.UpdateSteerState();
    vehicle.UpdateSteerState();
}
