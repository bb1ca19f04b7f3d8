/*
 * Turns street lights, flares, light quads and headlight beams into textured quads and queues them
 * for drawing. Each effect works out four corners with MakeVertex and pushes them to a LightRing,
 * which holds them until it is cleared and uploads them before it queues the draw. The flares,
 * quads and beams are added afresh after each clear, while NightLightList keeps its ground pools
 * until the camera has moved far enough. NightLightList::Draw also adds flares to the FlareHolder
 * it is given, so it has to run after that holder's BeginView, which empties it, and before its
 * Draw.
 */
#include "effects/NightLights.h"

#include <cmath>

#include "core/Factory.h"
#include "effects/BorrowedServices.h"
#include "effects/EffectPackages.h"
#include "render/PackageStream.h"
#include "render/RenderBuffer.h"
#include "render/RenderView.h"

VELKOR_REGISTER_OBJECT(FlareHolder, CreateOnHeap<effects::FlareHolder>);

namespace effects {
namespace {

const Vec4 kUp(0.0f, 1.0f, 0.0f, 0.0f);

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The result takes w from a alone, so a point plus or minus an axis stays a point whatever w the
// axis carries.
Vec4 Plus(const Vec4& a, const Vec4& b) { return Vec4(a.x + b.x, a.y + b.y, a.z + b.z, a.w); }
Vec4 Minus(const Vec4& a, const Vec4& b) { return Vec4(a.x - b.x, a.y - b.y, a.z - b.z, a.w); }

}  // namespace

RingVertex MakeVertex(const Vec4& position, const Vec4& normal, float u, float v, const Vec4& colour) {
    return RingVertex{{position.x, position.y, position.z},
                      {normal.x, normal.y, normal.z},
                      u,
                      v,
                      {colour.x, colour.y, colour.z, colour.w}};
}

// ---- LightRing ----

LightRing::~LightRing() {
    // The listener goes first, so that a frame notification from a package still waiting for its
    // release cannot reach a destroyed ring.
    if (package_) package_->SetFrameListener(nullptr);
    ReleasePackageLater(&package_);
}

// The ring's handle is the container shifted up ten bits: 46 << 10 is 47104. A container above 63
// would lose its high bits in the 16-bit cast.
bool LightRing::Init(int32_t container, uint32_t elements, uint32_t quads, uint32_t texture) {
    const DynamicPackageDescriptor record{PackageStream::kElementBytes, 1, elements, container,
                                          PackageStream::kLayoutQuads};
    package_ = CreateEffectPackage(RenderPackage::kTypeDynamicStream, &record);
    if (!package_) return false;
    package_->SetFrameListener(this);
    limit_ = quads;
    texture_ = texture;
    // One quad more than the frame's limit: the ring's fill count stops one short of its capacity.
    ring_.Init(quads + 1, static_cast<uint16_t>(static_cast<uint32_t>(container) << 10), texture, this, nullptr);
    return true;
}

bool LightRing::Push(const RingVertex vertices[4]) {
    // The limit is tested here rather than left to the ring, which has room for one quad more.
    if (!package_ || ring_.Filled() >= limit_) return false;
    ring_.Push(vertices);
    return true;
}

void LightRing::Draw(RenderView* view) {
    if (!package_ || !view || ring_.Filled() == 0) return;
    // The upload comes before the draw is queued, so the draw covers the quads pushed since the
    // last one. The count passed on is in vertices: 10 quads make 40.
    ring_.Submit();
    // Straight to the render buffer rather than through the ring's draw record, which has no
    // room for the ring's texture.
    RenderBuffer::DrawHandle(ring_.RenderHandle(), ring_.Filled() * 4, Mat44::Identity(), view, texture_);
}

// The ring hands its block back through this override. The cast reads the quads as a flat run of
// vertexCount stream elements, so the vertex layout and StreamElement must agree.
void LightRing::Update(const RingBufferBlock& block) {
    if (package_) package_->WriteStream(block.vertexCount, reinterpret_cast<const StreamElement*>(block.quads),
                                        block.renderHandle);
}

void LightRing::OnPackageFrame(RenderPackage*) { ring_.Submit(); }

// ---- FlareHolder ----

void FlareHolder::Begin(bool night_) {
    night = night_;
    // A repeated Begin keeps the package it already has, and tries again if the device refused it
    // before.
    if (!ring.Made()) ring.Init(kContainer, kElements, kMaxFlares, kTexture);
    camera = Mat44::Identity();
    SetFieldOfView(90.0f);
}

void FlareHolder::SetFieldOfView(float f) {
    fieldOfView = f;
    distanceScale = std::sin(f);
    cullThreshold = std::cos(f * 0.5f) * 0.9f;
}

void FlareHolder::BeginView(RenderView* view) {
    // Without a view the last camera and field of view stay in force, but the flares are still
    // emptied. The count and the ring are cleared together because the count follows what the ring
    // accepted.
    if (view) {
        camera = view->GetCameraMatrix();
        SetFieldOfView(view->GetFieldOfView());
    }
    count = 0;
    ring.Clear();
}

void FlareHolder::AddFlare(const Vec4& position, float size, float offset, const Vec4& colour) {
    if (count >= kMaxFlares) return;
    Render(Flare{position, Vec4(0.0f, 0.0f, 0.0f, 0.0f), colour, size, offset, false});
}

void FlareHolder::AddDirectionalFlare(const Vec4& position, const Vec4& direction, float size, float offset,
                                      const Vec4& colour) {
    if (count >= kMaxFlares) return;
    Render(Flare{position, direction, colour, size, offset, true});
}

void FlareHolder::Render(const Flare& r) {
    const Vec4 c = camera.Row(3);
    const Vec4 z = camera.Row(2);
    Vec4 t;
    t.Sub(c, r.position);
    // With w of 1 in the camera's position this makes t.w 0, so the length and the dot product
    // below depend on x, y and z only.
    t.w = c.w - 1.0f;
    const float dist = t.Length();
    // A flare at the camera looks along the camera's own axis.
    Vec4 toward = dist > 0.0f ? t.Scale(1.0f / dist) : z;
    // The camera's third row points backwards, from the scene to the eye, so a flare straight
    // ahead gives a dot product of 1 and one behind gives a negative value.
    if (Vec4::Dot(toward, z) < cullThreshold) return;
    // This is world up crossed with toward, which is horizontal. It vanishes when the flare is
    // straight above or below the camera, and the camera's own first row then stands in.
    Vec4 right;
    right.Normalise(Vec4(toward.z, 0.0f, -toward.x, 0.0f));
    if (right.LengthSquared() == 0.0f) right = camera.Row(0);
    float sizeFactor, fade;
    if (r.directional) {
        // Facing scales both size and fade, so a flare seen from the side or from behind comes to
        // 0 and is dropped below. With facing 1 and d = 30, e is 0.8, the size factor 0.64 * 2.5 =
        // 1.6 and the fade 1; at d = 0 they are 2.5 and 0.5.
        const float facing = std::fmax(Vec4::DotXyz(r.direction, toward), 0.0f);
        const float d = std::fabs(distanceScale * (dist - 15.0f) * 1.4142134f);
        const float e = std::fmax(1.0f - d * 0.006666667f, 0.0f);
        const float i = d * 0.033333335f;
        sizeFactor = std::fmax(e * e, 0.4f) * 2.5f * facing;
        fade = i < 0.5f ? facing * 0.5f : facing * std::fmin(i, 1.0f);
    } else {
        // The size factor falls from 7 to a floor of 3 while the fade rises from 0.5 to 1. At d =
        // 30, e is 0.8, the factor 0.64 * 7 = 4.48 and the fade 0.4 is raised to 0.5; at d = 75
        // they are 3 and 1.
        const float d = distanceScale * dist * 1.4142134f;
        const float e = std::fmax(1.0f - d * 0.006666667f, 0.0f);
        sizeFactor = std::fmax(e * e, 0.42857143f) * 7.0f;
        fade = Clamp(d * 0.013333334f, 0.5f, 1.0f);
    }
    // Written as negated comparisons so that a NaN is dropped as well.
    if (!(sizeFactor > 0.0f) || !(fade > 0.0f)) return;
    const Vec4 colour(r.colour.x, r.colour.y, r.colour.z, r.colour.w * fade);
    const float s = sizeFactor * r.size * 0.5f;
    // The offset moves the quad from the light towards the camera.
    const Vec4 m(r.position.x + toward.x * r.offset, r.position.y + toward.y * r.offset,
                 r.position.z + toward.z * r.offset, 1.0f);
    const Vec4 sr = right.ScaleXyz(s), su = kUp.ScaleXyz(s);
    const RingVertex quad[4] = {MakeVertex(Minus(Plus(m, sr), su), toward, 0.0f, 0.0f, colour),
                                MakeVertex(Plus(Plus(m, sr), su), toward, 1.0f, 0.0f, colour),
                                MakeVertex(Minus(Minus(m, sr), su), toward, 0.0f, 1.0f, colour),
                                MakeVertex(Plus(Minus(m, sr), su), toward, 1.0f, 1.0f, colour)};
    // Only an accepted quad counts, so culled flares use up none of the 64.
    if (ring.Push(quad)) ++count;
}

void FlareHolder::Draw(RenderView* view) { ring.Draw(view); }

// ---- LightQuadBatch ----

void LightQuadBatch::Init() {
    bool made = false;
    // Init stands before the || so that the second ring is still tried once the first is made. The
    // flag ends true when at least one ring exists.
    for (int i = 0; i < 2; ++i) made = rings[i].Init(kContainers[i], kElements[i], kQuads[i], kTextures[i]) || made;
    ringsMade = made;
}

void LightQuadBatch::AddQuad(const LightQuadRecord& r) {
    LightRing& ring = rings[r.secondRing ? 1 : 0];
    // The lengths are half extents: with unit axes, a uLength of 2 gives a quad 4 wide, centred on
    // c.
    const Vec4 u = r.u.ScaleXyz(r.uLength), v = r.v.ScaleXyz(r.vLength);
    const Vec4 colour(1.0f, 1.0f, 1.0f, r.alpha);
    const Vec4 c(r.centre.x, r.centre.y, r.centre.z, 1.0f);
    const RingVertex quad[4] = {MakeVertex(Plus(Plus(c, u), v), r.normal, 1.0f, 0.0f, colour),
                                MakeVertex(Plus(Minus(c, u), v), r.normal, 0.0f, 0.0f, colour),
                                MakeVertex(Minus(Plus(c, u), v), r.normal, 1.0f, 1.0f, colour),
                                MakeVertex(Minus(Minus(c, u), v), r.normal, 0.0f, 1.0f, colour)};
    ring.Push(quad);
}

void LightQuadBatch::Draw(RenderView* view) {
    for (LightRing& ring : rings) ring.Draw(view);
}

void LightQuadBatch::Clear() {
    for (LightRing& ring : rings) ring.Clear();
}

// ---- LightBeamBatch ----

void LightBeamBatch::Init() { ringMade = ring.Init(kContainer, kElements, kQuads, kTexture); }

void LightBeamBatch::Add(const LightBeamRecord& r) {
    // U reaches to both sides of the origin but V to one side only, so the quad starts at the
    // origin and ends a full vLength away.
    const Vec4 u = r.u.ScaleXyz(r.uLength * 4.0f), v = r.v.ScaleXyz(r.vLength);
    const Vec4 lit(0.5f, 0.5f, 0.5f, 0.5f), dark(0.0f, 0.0f, 0.0f, 0.0f);
    // Each flag colours one long edge. With only one set, the colour runs from half strength at
    // that edge to nothing at the other.
    const Vec4& plus = r.sides[0] ? lit : dark;
    const Vec4& minus = r.sides[1] ? lit : dark;
    const Vec4 o(r.origin.x, r.origin.y, r.origin.z, 1.0f);
    const RingVertex quad[4] = {MakeVertex(Plus(Plus(o, u), v), r.normal, 1.0f, 0.0f, plus),
                                MakeVertex(Plus(Minus(o, u), v), r.normal, 0.0f, 0.0f, minus),
                                MakeVertex(Plus(o, u), r.normal, 1.0f, 1.0f, plus),
                                MakeVertex(Minus(o, u), r.normal, 0.0f, 1.0f, minus)};
    ring.Push(quad);
}

void LightBeamBatch::Draw(RenderView* view) { ring.Draw(view); }

// ---- NightLightList ----

void NightLightList::Init() { ringMade = pools.Init(kContainer, kElements, kPools, kTexture); }

void NightLightList::Draw(RenderView* view, FlareHolder* flares) {
    if (!view) return;
    const Vec4 c = view->GetCameraMatrix().Row(3);
    const float dx = c.x - lastX, dz = c.z - lastZ;
    // The distance is horizontal and squared: a move of 6 in x and 8 in z gives 36 + 64 = 100 and
    // rebuilds. Otherwise the pools already in the ring are drawn again.
    if (!built || dx * dx + dz * dz >= kRebuildDistanceSq) Rebuild(c.x, c.z);
    pools.Draw(view);
    if (!flares) return;
    BorrowedServices& services = BorrowedServices::Current();
    const Vec4 s = services.StreetlightColour(), g = services.GreenStreetlightColour();
    auto flare = [&](const Light& light) {
        if (light.kind == kGreenKind) flares->AddFlare(light.position, 1.0f, 0.75f, g);
        else if (light.kind == kSmallKind) flares->AddFlare(light.position, 0.25f, 0.5f, s);
        else if (light.kind != kDarkKind) flares->AddFlare(light.position, 1.0f, 0.75f, s);
    };
    // Near lights go first, so when the flare limit is reached it is the far ones that are lost.
    for (int i = 0; i < nearCount; ++i) flare(nearLights[i]);
    for (int i = 0; i < farCount; ++i) flare(farLights[i]);
}

void NightLightList::Rebuild(float x, float z) {
    lastX = x;
    lastZ = z;
    built = true;
    ++rebuilds;
    BorrowedServices& services = BorrowedServices::Current();
    LightWorld& world = LightWorld::Current();
    const Vec4 s = services.StreetlightColour(), g = services.GreenStreetlightColour();
    const float kerb = world.KerbHeight();
    // Without this the old pools would stay in the ring and use up its limit.
    pools.Clear();
    const Vec4 at(x, 0.0f, z, 1.0f);
    // The near radius ends at 200 and the far ring starts at 200.05, which keeps a light out of
    // both lists. The near list's capacity equals the ring's 128 pools, so each near light has
    // room for one.
    nearCount = world.CollectNear(LightWorld::kStreetLights, at, kNearRadius, nearLights, kMaxNear);
    farCount = world.CollectRing(LightWorld::kStreetLights, at, kFarInner, kFarOuter, farLights, kMaxFar);
    for (int i = 0; i < nearCount; ++i) {
        if (nearLights[i].kind != kSmallKind && nearLights[i].kind != kDarkKind) AddPool(nearLights[i], s, g, kerb);
    }
}

void NightLightList::AddPool(const Light& light, const Vec4& streetlight, const Vec4& green, float kerb) {
    const Vec4& p = light.position;
    float ground = 0.0f;
    Vec4 n;
    LightWorld::Current().QueryGround(p, &ground, &n);
    n.w = 0.0f;
    const float h = std::fabs(p.y - ground);
    // The pool is raised off the ground along the normal by the kerb height.
    const Vec4 centre(p.x + n.x * kerb, ground + n.y * kerb, p.z + n.z * kerb, 1.0f);
    Vec4 t1;
    // Any axis not parallel to the normal gives a tangent. X fails for a normal along X, so Z is
    // tried next; if both fail the normal has no length and there is no plane to lay the pool in.
    t1.Cross(n, Vec4(1.0f, 0.0f, 0.0f, 0.0f));
    if (t1.LengthSquaredXyz() < 1e-10f) t1.Cross(n, Vec4(0.0f, 0.0f, 1.0f, 0.0f));
    if (t1.LengthSquaredXyz() < 1e-10f) return;
    t1.NormaliseXyz(t1);
    Vec4 t2;
    t2.Cross(n, t1);
    // The factor is the tangent of 60 degrees, so the pool is as wide as a cone of that half
    // angle: a light 10 above the ground reaches 17.3 each way.
    t1.ScaleXyzInPlace(h * 1.732051f);
    t2.ScaleXyzInPlace(h * 1.732051f);
    // Higher lights give weaker pools: at a height of 10 the factor is 2/3 * 0.375 = 0.25, and
    // from 30 up it is 0.
    const float a = std::fmax(1.0f - h / 30.0f, 0.0f) * 0.375f;
    const Vec4 colour = (light.kind == kGreenKind ? green : streetlight).Scale(a);
    const RingVertex quad[4] = {MakeVertex(Plus(Plus(centre, t1), t2), n, 1.0f, 1.0f, colour),
                                MakeVertex(Plus(Minus(centre, t1), t2), n, 0.0f, 1.0f, colour),
                                MakeVertex(Minus(Plus(centre, t1), t2), n, 1.0f, 0.0f, colour),
                                MakeVertex(Minus(Minus(centre, t1), t2), n, 0.0f, 0.0f, colour)};
    pools.Push(quad);
}

}  // namespace effects
