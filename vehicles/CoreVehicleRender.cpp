// CoreVehicle drawing: culling, level of detail, night lights and the part-by-part submission.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/Factory.h"
#include "core/GameClock.h"
#include "core/ScalarMath.h"
#include "core/WholeNumber.h"
#include "dynamics/VehicleBody.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleClassifiers.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/VehicleRenderer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Draws a vehicle for one frame. RenderTo takes a tick-blended matrix, adds night headlights,
// culls, picks a level of detail and then submits the model as one instance or hands over to
// RenderParts for an instance per node. Headlights and beams are added before culling, so a
// vehicle out of view still lights the scene; flares, sirens and ground glow come after it.
// drawnDetail and trailHistory carry state between frames, and a frame not drawn close up makes
// the next one restart the light trail. RenderParts fills slots of a batch, which has to be
// flushed at the end.
constexpr int32_t kNight = 3;
constexpr int32_t kDay = 1;
constexpr float kHeadlightTilt = 0.1309f;
constexpr float kSpotCone = 0.5235988f;
constexpr float kBeamRise = 0.1f;
constexpr float kBeamProbe = 11.0f;
constexpr float kBeamLength = 20.0f;
constexpr float kSpinScale = 0.18334648f;
constexpr uint32_t kLightFlags = 0x142;
constexpr uint32_t kDimmedLight = 0x80;

// Row-vector order: local is applied first, then world.
Mat44 Times(const Mat44& local, const Mat44& world) {
    Mat44 r;
    r.Multiply(local, world);
    return r;
}

float Dot3(const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec4 Sub3(const Vec4& a, const Vec4& b) { return Vec4(a.x - b.x, a.y - b.y, a.z - b.z, 0.0f); }

uint32_t PackColour(const float c[4]) {
    // Scales to 0-255 with rounding, so 0.5 gives 128. NaN passes both comparisons unchanged and
    // reaches WholePartOr, whose fallback is 0. The first component lands in the top byte, the
    // same order SetColour unpacks.
    auto byte = [](float v) { return WholePartOr<uint32_t>((v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v)) * 255.0f + 0.5f, 0u); };
    return byte(c[0]) << 24 | byte(c[1]) << 16 | byte(c[2]) << 8 | byte(c[3]);
}

uint32_t PackDeform(float a, float b) {
    // The same scheme with 16 bits each: 0.5 gives 32768, with a in the upper half.
    auto half = [](float v) { return WholePartOr<uint32_t>((v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v)) * 65535.0f + 0.5f, 0u); };
    return half(a) << 16 | half(b);
}

// The wheel slot of a wheel node's type.
int32_t WheelIndexOfType(int32_t type) {
    switch (type) {
        case 27: return 2;
        case 29: return 3;
        case 30: return 1;
        case 42: return 5;
        case 43: return 4;
        default: return 0;
    }
}

bool IsSirenType(int32_t type) { return type >= 80 && type <= 83; }

// 0-3: how many of the three blur thresholds the spin reaches, in order.
uint32_t WheelLook(float spin, const float* handling) {
    uint32_t look = 0;
    while (look < 3 && spin >= handling[161 + look]) ++look;
    // The walk stops at the first threshold not reached, so entries 161 to 163 have to ascend for
    // the count to be right.
    return look;
}

// The dynamics' wheel matrices and flags, asked for on first use (unset ones stay identities).
struct FrameWheels {
    Mat44 wheels[6];
    uint8_t flags[6] = {};
    bool asked = false;
    // The first call uses dynamics, so it must not be null then; flags holds the dynamics' values
    // only after that call.
    const Mat44* Get(DynamicsModel* dynamics) {
        if (!asked) {
            for (Mat44& w : wheels) w = Mat44::Identity();
            dynamics->GetWheelMatrices(wheels, flags);
            asked = true;
        }
        return wheels;
    }
};

float ClockFraction() {
    GameClock* clock = ServiceTable::Get<GameClock>(ServiceId::GameClock);
    return clock ? clock->Interpolation() : 0.0f;
}

}  // namespace

int32_t VehicleDetailLevel(float m) {
    // Tried in table order and the first match wins, so kVehicleLodScreenSizes has to fall from
    // level 0 to level 3. An answer of -1 means too small to draw.
    for (int32_t level = 0; level < 4; ++level) {
        if (m >= kVehicleLodScreenSizes[level]) return level;
    }
    return -1;
}

void CoreVehicle::Render(RenderView* view) {
    if (!view) return;
    RenderViewDrawPort port(*view);
    RenderTo(&port);
}

// The far model and single nodes are submitted through this; RenderParts uses FillPart instead, so
// a changed default has to be changed in both.
PartInstance CoreVehicle::MakePartInstance(uint16_t modelHandle, const Mat44& world, uint32_t flags) const {
    PartInstance p{};
    p.instance.Init();
    p.instance.worldMatrix = world;
    p.instance.modelHandle = modelHandle;
    p.instance.flags = flags;
    p.instance.alpha = 1.0f;
    p.words[0] = PackColour(colour);
    p.matrixIndex = -1;
    return p;
}

namespace {

// Every field of a batch slot except the matrix, as MakePartInstance leaves them; the slot may
// hold an older record.
// The fields after the matrix go in as four whole lanes (the padding after alpha zeroed): the
// batch's copy to the renderer reads whole lanes, and would wait for narrow stores to drain.
PartInstance& FillPart(PartInstance& p, uint16_t modelHandle, uint32_t flags, uint32_t colourWord) {
#if defined(__SSE2__)
    // The copy below overwrites bytes 64 to 127 blindly, so the layout is checked at compile time:
    // a field change that shifts these offsets stops the build instead of corrupting slots.
    static_assert(offsetof(PartInstance, instance) + offsetof(InstanceParams, scale) == 64 &&
                  offsetof(PartInstance, words) == 112 && sizeof(PartInstance) == 128);
    char* tail = reinterpret_cast<char*>(&p) + 64;
    const int32_t one = 0x3f800000;  // 1.0f
    const __m128i lanes[4] = {
        _mm_setr_epi32(one, one, one, 0),                                      // scale (1, 1, 1, 0)
        _mm_setr_epi32(0, modelHandle, 1, static_cast<int32_t>(flags)),        // variant, handle, area, flags
        _mm_setr_epi32(one, 0, 0, 0),                                          // alpha, padding
        _mm_setr_epi32(static_cast<int32_t>(colourWord), 0, 0, -1),            // words, extra flag, matrix index
    };
    // Bytes 0 to 63, the matrix, are untouched and have to be filled by the caller.
    std::memcpy(tail, lanes, sizeof lanes);
#else
    p.instance.Init();
    p.instance.modelHandle = modelHandle;
    p.instance.reserved = 0;
    p.instance.flags = flags;
    p.instance.alpha = 1.0f;
    p.words[0] = colourWord;
    p.words[1] = 0;
    p.extraFlag = 0;
    p.matrixIndex = -1;
#endif
    return p;
}

// Bit for bit, as memcmp, in whole lanes.
bool SameBits(const Mat44& a, const Mat44& b) {
#if defined(__SSE2__)
    // Any differing lane clears its bits in same, and the mask then falls short of 0xffff. The
    // aligned loads need both matrices on 16-byte boundaries. Zero and minus zero count as
    // different.
    __m128i same = _mm_set1_epi32(-1);
    for (int r = 0; r < 4; ++r)
        same = _mm_and_si128(same, _mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(a.m[r])),
                                                   _mm_load_si128(reinterpret_cast<const __m128i*>(b.m[r]))));
    return _mm_movemask_epi8(same) == 0xffff;
#else
    return std::memcmp(&a, &b, sizeof a) == 0;
#endif
}

}  // namespace

// Serves the cases where the rest of the model is not drawn: state 4 and out of view by day, and a
// far destroyed vehicle without a swapped shape.
void CoreVehicle::SubmitNodeTypes37To39(VehicleDrawView* view, const Mat44& renderMatrix, uint32_t flags) {
    for (int32_t n = 0; n < model.nodeCount; ++n) {
        const VehicleNodeRecord& node = model.nodes[n];
        if (node.kind != 1 || node.type < 37 || node.type > 39) continue;
        Mat44 local;
        GetNodeMatrix(n, &local);
        view->SubmitPartInstance(MakePartInstance(node.modelHandle, Times(local, renderMatrix), flags));
    }
}

void CoreVehicle::RenderTo(VehicleDrawView* view) {
    // 1. A vehicle not drawn close up last frame starts its trail afresh.
    if (!(drawnDetail & 2) && !(drawnDetail & 4)) trailHistory.Reset();
    // Cleared before the early returns, so a frame that draws nothing leaves 0 and the next frame
    // resets the trail.
    drawnDetail = 0;
    // 2. The tick-blended matrix.
    const float fraction = ClockFraction();
    Mat44 render = Mat44::Identity();
    if (dynamics) dynamics->GetRenderMatrix(&render, fraction);
    // Kept from before the roof adjustment: RenderParts draws with this, while culling, headlights
    // and the far model use render.
    const Mat44 blended = render;
    const Mat44* roof = model.PartRestMatrix(roofPart);
    if (destroyed && shapeSwapped && roof) render = Times(*roof, render);
    // Called ahead of every return, so the dynamics' effects get their update on frames that draw
    // nothing too.
    if (dynamics) dynamics->UpdateEffects(0, &render);
    // 3.
    if (state == 5) return;
    const bool night = timeOfDay == kNight;
    VehicleLightEffects* effects = VehicleLightEffects::Current();
    const int32_t head[2] = {lightTypeNodes[1], lightTypeNodes[3]};
    // The wheel matrices, asked of the dynamics at most once a frame (beam and ground glow).
    FrameWheels frameWheels;
    // The range check comes first because an entry may be negative, and IsLitIntact is then not
    // called.
    auto works = [&](int32_t entry) { return entry >= 0 && entry < kMaxParts && IsLitIntact(entry); };
    // 4. Night headlights.
    if (night && !destroyed) {
        const Vec4 forward = render.Row(2);
        const Vec4 up = render.Row(1);
        // With recycleFlag at 0 each headlight gets its own spotlight; otherwise one beam serves
        // for both.
        if (recycleFlag == 0) {
            const float c = std::cos(kHeadlightTilt), s = std::sin(kHeadlightTilt);
            // Tilts forward down by 0.1309 radians, about 7.5 degrees; with forward and up at
            // right angles and of unit length, the result has unit length too.
            const Vec4 aim(forward.x * c - up.x * s, forward.y * c - up.y * s, forward.z * c - up.z * s, 0.0f);
            for (int32_t entry : head) {
                if (!works(entry)) continue;
                view->AddSpotLight(Mat44::TransformPoint(render, LightPosition(entry)), aim, kSpotCone);
            }
        } else if (head[0] >= 0 && head[1] >= 0 && (works(head[0]) || works(head[1])) && dynamics) {
            const Mat44* wheels = frameWheels.Get(dynamics);
            const uint8_t* flags = frameWheels.flags;
            if (flags[2] && flags[0]) {
                // The beam starts midway between wheels 2 and 0, raised by 0.1, which is why both
                // flags are required.
                const Vec4 a = wheels[2].Row(3), b = wheels[0].Row(3);
                const Vec4 origin((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f + kBeamRise, (a.z + b.z) * 0.5f, 1.0f);
                const Vec4 ahead(origin.x + forward.x * kBeamProbe, origin.y + forward.y * kBeamProbe,
                                 origin.z + forward.z * kBeamProbe, 1.0f);
                float ground = 0.0f;
                // How far the ground lies below the beam's height 11 units ahead: a probe at 2.0
                // over ground at 1.5 gives 0.5. No ground found, or ground at or above the probe,
                // gives 0.
                const float drop = effects->GroundHeight(ahead, &ground) && ground < ahead.y ? ahead.y - ground : 0.0f;
                const float width = std::fabs(LightPosition(head[0]).x - LightPosition(head[1]).x);
                const uint32_t lights = (works(head[0]) ? 1u : 0u) | (works(head[1]) ? 2u : 0u);
                effects->AddLightBeam(origin, forward, kBeamLength, width, lights, drop);
            }
        }
    }
    // 5.
    if (state == 2) return;
    if (state == 4) {
        if (!night) SubmitNodeTypes37To39(view, render, 0x120);
        return;
    }
    // 6. Visibility, cheap tests first.
    const float R = 1.25f * sizeRadius;
    const Mat44& camera = view->CameraMatrix();
    const Vec4 position = render.Row(3);
    const Vec4 offset = Sub3(position, camera.Row(3));
    const float d2 = Dot3(offset, offset);
    const float f = view->FieldOfView();
    const Vec4 z = camera.Row(2);
    // By day, a vehicle closer than 4R, or more than cos(0.75 * f) ahead along the view axis,
    // still submits its type 37 to 39 nodes when it is culled.
    const bool marked = !night && !(R * R * 16.0f <= d2 && Dot3(z, offset) >= -std::cos(0.75f * f));
    bool outside = false;
    // A cheap cone test ahead of the box test, skipped within 2R of the camera and for fields of
    // view of pi or more, where the half-angle tangent is no longer usable.
    if (R * R * 4.0f < d2 && f < kPi) {
        if (f != tangentFov) {
            tangentFov = f;
            halfFovTangent = std::tan(f * 0.5f);
        }
        const float t = halfFovTangent;
        const float a = -Dot3(z, offset);
        // Half-width of the view at depth a plus the radius, widened by the square root of 2 to
        // reach the corners. With t 0.5, a 100 and R 2 it is 73.5, so 80 off the axis is outside.
        const float reach = (t * a + R) * 1.4142135f;
        outside = reach * reach < d2 - a * a;
    }
    if (!outside && model.modelCode != 20) {
        Vec4 extent;
        const bool extended = GetBoundsExtension(&extent);
        Vec4 corners[8];
        for (int32_t i = 0; i < 8; ++i) {
            Vec4 c = boxCorners[i];
            if (extended) {
                // Moves each corner away from the centre: an x of -1 with an extent of 0.5 becomes
                // -1.5.
                c.x += c.x < 0.0f ? -extent.x : extent.x;
                c.y += c.y < 0.0f ? -extent.y : extent.y;
                c.z += c.z < 0.0f ? -extent.z : extent.z;
            }
            c.w = 1.0f;
            corners[i] = Mat44::TransformPoint(render, c);
        }
        outside = !view->IsVisible(corners);
    }
    if (outside) {
        if (marked) SubmitNodeTypes37To39(view, render, 0x120);
        return;
    }
    // 7. Level of detail.
    float m = (f == 0.0f || d2 == 0.0f) ? 100000.0f : R / (std::sqrt(d2) * f);
    if ((bodyFlag || eventFlag) && m < kVehicleMinScreenSize) m = kVehicleMinScreenSize;
    int32_t level = VehicleDetailLevel(m);
    if (level < 0) return;
    // Forces the part-by-part path for state 6 at any distance where it is drawn at all.
    if (state == 6 && level > 1) level = 1;
    int32_t flag = kVehicleLodFlags[level];
    // States 1 and 3 override only the flag; the level still decides how the vehicle is drawn.
    if (state == 1) flag = 2;
    if (state == 3) flag = 1;
    drawnDetail = flag;
    // The camera's inverse for the trail, worked out ahead of the lights and glow in between
    // (the product that reads it then finds it settled in memory).
    Mat44 inverseCamera;
    // Filled under the same condition as the Push below that reads it; keep the two in step.
    if (night && level <= 1) inverseCamera.RigidInverse(camera);
    // 8. The smoke set follows the fire point.
    if (ownedEffect) effects->MoveSmokeSet(ownedEffect, Mat44::TransformPoint(render, firePoint));
    // 9. Flares on working headlights.
    if (night && !destroyed) {
        for (int32_t entry : head) {
            if (works(entry))
                effects->AddDirectionalFlare(Mat44::TransformPoint(render, LightPosition(entry)), 1.5f, 1.0f,
                                             render.Row(2));
        }
    }
    // 10. Siren lights.
    if (body && body->IsSpecialModel()) {
        // From 20 units on, the large third flare is dropped.
        const bool far = d2 >= 400.0f;
        for (int32_t i = 0; i < kMaxParts; ++i) {
            const int32_t type = lightSetup[i].type;
            if (!IsSirenType(type) || !works(i)) continue;
            const float v = BlinkCurve(type, blinkPhase);
            auto glows = [&](const Vec4& local, float value) {
                const Vec4 p = Mat44::TransformPoint(render, local);
                effects->AddFlare(p, 0.25f * value, 0.75f, Vec4(1.0f, 1.0f, 1.0f, 1.0f));
                effects->AddFlare(p, 0.1875f, 0.75f, Vec4(1.0f, 1.0f, 1.0f, value * value * value));
                if (timeOfDay != kDay && !far) effects->AddFlare(p, 2.0f, 1.5f, Vec4(1.0f, 1.0f, 1.0f, value));
            };
            const Vec4 at = LightPosition(i);
            glows(at, v);
            // The second lamp sits 0.2 to one side and gets 1 - v, so it is bright while the first
            // is dim: 0.8 against 0.2.
            if (model.modelCode == 57) glows(Vec4(at.x + (type == 80 ? -0.2f : 0.2f), at.y, at.z, 1.0f), 1.0f - v);
        }
    }
    // 11. Ground glow under the vehicle at night.
    if (night && level <= 1) {
        Mat44 frame = render;
        if (dynamics && BodyFrameFromWheelMatrices(frameWheels.Get(dynamics), frameWheels.flags, &frame)) {
            const Vec4 u = frame.Row(1);
            // Height of the vehicle's origin over the wheel frame along that frame's up axis; the
            // glow is centred on the origin's projection, raised by 0.05.
            const float h = Dot3(Sub3(position, frame.Row(3)), u);
            const Vec4 centre(position.x - h * u.x, position.y - h * u.y + 0.05f, position.z - h * u.z, 1.0f);
            // Fades by a sixteenth per unit of height: 0.75 at 4, nothing from 16 on.
            float intensity = 1.0f - std::fabs(h) * 0.0625f;
            intensity = intensity < 0.0f ? 0.0f : (intensity > 1.0f ? 1.0f : intensity);
            effects->AddCorona(centre, frame, 0.625f * size.x, 0.5f * size.z, intensity);
        }
    }
    // 12. Close up: part by part.
    if (level <= 1) {
        if (night) {
            trailHistory.Push(render, inverseCamera);
        }
        RenderParts(view, blended, static_cast<uint32_t>(flag) | 0x100u | (night ? 0x40u : 0u), fraction, m);
        return;
    }
    // 13. Far: the whole model as one instance.
    uint32_t flags = destroyed ? 0x104u : static_cast<uint32_t>(flag) | 0x100u;
    if (night) flags |= 0x40u;
    // Without a swapped shape a destroyed vehicle shows only its type 37 to 39 nodes here;
    // otherwise node 0 carries the whole model.
    if (destroyed && !shapeSwapped) {
        SubmitNodeTypes37To39(view, render, flags);
    } else if (model.nodeCount > 0) {
        view->SubmitPartInstance(MakePartInstance(model.nodes[0].modelHandle, render, flags));
    }
    // Separate lights are added at level 2 only; level 3 ends here.
    if (level != 2) return;
    const VehicleNodeList& list = model.lists[VehicleModelBinding::kLightList];
    for (int32_t i = 0; i < kMaxParts && i < list.pairCount; ++i) {
        const VehicleNodeRecord* node = model.Node(list.Node(i));
        if (!node || !works(i)) continue;
        Mat44 local;
        GetNodeMatrix(list.Node(i), &local);
        uint32_t lightFlags = lights[i].intensity != 1.0f ? 0x1c2u : kLightFlags;
        PartInstance p = MakePartInstance(node->modelHandle, Times(local, render), lightFlags);
        p.instance.alpha = lights[i].intensity;
        // A siren light gets the dimmed bit whatever its intensity, since its alpha follows the
        // blink curve.
        if (IsSirenType(lightSetup[i].type)) {
            p.instance.flags |= kDimmedLight;
            p.instance.alpha = BlinkCurve(lightSetup[i].type, blinkPhase);
        }
        view->SubmitPartInstance(p);
    }
}

// Draws wheels, parts and lights as single instances through one batch. fraction blends steering
// and attachments between ticks, and screenSize sets only the trail length.
void CoreVehicle::RenderParts(VehicleDrawView* view, const Mat44& render, uint32_t flags, float fraction,
                              float screenSize) {
    const bool night = timeOfDay == kNight;
    // 1. Lighting: a lit vehicle goes to the renderer in the no-range form.
    ColourBlock colours{};
    bool lit = false;
    if (manager) {
        uint32_t word = 0;
        float vector[4] = {};
        uint32_t block[8] = {};
        lit = manager->GetLighting(this, render, &word, vector, block);
        if (lit) {
            colours.rows[0] = Vec4(vector[0], vector[1], vector[2], vector[3]);
            std::memcpy(&colours.rows[1], block, sizeof block);
            colours.extra = word;
        }
    }
    PartInstanceBatch batch(view, lit);
    // Set before the first Next, because handing out slots may already submit the batch with these
    // colours.
    batch.colours = colours;
    // 2. Steering between its last two states.
    SteerState steer;
    LerpSteerState(&steer, previousSteerState, steerState, fraction);
    WheelTurns turns(steer);
    // 4. Wheel looks from the two spins.
    uint32_t looks[2] = {0, 0};
    if (dynamics && model.handling) {
        // Entry 0 comes from the front spin, entry 1 from the rear; without dynamics or handling
        // both stay 0.
        looks[0] = WheelLook(std::fabs(dynamics->GetFrontSpin()) * kSpinScale, model.handling);
        looks[1] = WheelLook(std::fabs(dynamics->GetRearSpin()) * kSpinScale, model.handling);
    }
    const uint32_t shadowBit = night ? 0u : 0x20u;
    const uint32_t colourWord = PackColour(colour);
    // 3. Node matrices as drawn: driven attachments between their last two ticks. A node on no
    // attachment takes the identity's product once for all of them.
    Mat44 drawn[kMaxAttachments];
    WalkPartMatrices(drawn, &fraction);
    const Mat44 identity = Mat44::Identity();
    const Mat44 unattached = Times(identity, render);
    // The world matrix of a node and the local one it came from.
    // A slot holding the identity bit for bit gives the same product as no slot.
    auto place = [&](int32_t node, Mat44* world) -> const Mat44& {
        // The returned reference points into drawn or at identity, both alive for the whole
        // method, so the light loop can keep it while batch slots are reused.
        const int32_t slot = NodeAttachmentSlot(node);
        if (slot < 0) {
            *world = unattached;
            return identity;
        }
        if (SameBits(drawn[slot], identity)) *world = unattached;
        else world->Multiply(drawn[slot], render);
        return drawn[slot];
    };
    // 5, 6. The node table depth first; a filtered part drops its subtree.
    RingDrawView* const rings = view->Rings();
    int32_t n = 0;
    while (n >= 0 && n < model.nodeCount) {
        const VehicleNodeRecord& node = model.nodes[n];
        // At least 1, so a node with no subtree size still moves the walk on.
        const int32_t skip = node.subtreeSize > 0 ? node.subtreeSize : 1;
        if (node.kind == 2) {
            const int32_t w = WheelIndexOfType(node.type);
            // A wheel with flagB set is not drawn; one with flagA takes the flat tyre's model but
            // keeps its own matrix.
            if (!wheelHits[w].flagB) {
                uint16_t handle = node.modelHandle;
                const VehicleNodeRecord* flat = model.Node(flatTyreNode);
                if (wheelHits[w].flagA && flat) handle = flat->modelHandle;
                Mat44 local;
                WheelMatrix(w, &turns, node, &local);
                PartInstance& p = FillPart(batch.Next(), handle, flags | shadowBit, colourWord);
                p.instance.worldMatrix.Multiply(local, render);
                // Wheels 0 and 2 follow the front spin, the others the rear.
                p.instance.textureVariant = looks[(w == 0 || w == 2) ? 0 : 1];
            }
            n += 1;
            continue;
        }
        if (node.kind == 1) {
            const int32_t part = model.PartOf(node);
            const VehiclePart* record = parts && part >= 0 ? &parts[part] : nullptr;
            // A hinged part is drawn as long as it has a body; without one, or when hidden, it is
            // dropped with its subtree.
            if (record && ((record->state > VehiclePart::PartAttached && !record->body) || record->IsHidden())) {
                n += skip;
                continue;
            }
            PartInstance& p = FillPart(batch.Next(), node.modelHandle, flags | shadowBit, colourWord);
            place(n, &p.instance.worldMatrix);
            if (record && IsDeformableNode(node.kind, node.type, node.flags))
                p.words[1] = PackDeform(record->deformA, record->deformB);
            if (record) p.extraFlag = record->glassState;
            float k = 0.0f;
            if (!night && model.handling) {
                // By day, zone damage shifts types 37 and 39 along their own z axis. With
                // Handling(38) at 0.1 and the larger of zones 0 and 1 at 0.5, k is -0.1.
                if (node.type == 37) k = -2.0f * model.Handling(38) * std::fmax(zoneDamage[0], zoneDamage[1]);
                if (node.type == 39) k = 2.0f * model.Handling(39) * std::fmax(zoneDamage[2], zoneDamage[3]);
            }
            if (k != 0.0f) {
                // The node is then submitted twice: in place without the 0x20 bit, and shifted
                // with that bit alone.
                p.instance.flags = (flags & ~0x20u) | 0x40u;
                // Handing out the next slot may submit the batch; p stays readable until its own
                // slot is handed out again.
                PartInstance& moved = batch.Next();
                moved = p;
                const Vec4 axis = p.instance.worldMatrix.Row(2);
                moved.instance.worldMatrix.m[3][0] += k * axis.x;
                moved.instance.worldMatrix.m[3][1] += k * axis.y;
                moved.instance.worldMatrix.m[3][2] += k * axis.z;
                moved.instance.flags = 0x20u;
            }
            // p still refers to the unshifted instance, so the rings stay at the node's own place.
            if (part >= 0 && rings) DrawDeformRings(part, rings, p.instance.worldMatrix, true);
        }
        n += 1;
    }
    // 7.
    batch.Flush();
    // 8. Lights, and at night the trails of breakable lights seen from behind.
    const VehicleNodeList& list = model.lists[VehicleModelBinding::kLightList];
    const Vec4 cameraAt = view->CameraMatrix().Row(3);
    // Each step down halves the trail, as 16 >> trailLevel gives 16, 8, 4, 2 and 1 matrices; past
    // is sized for the longest.
    const int32_t trailLevel = screenSize > 0.2546479f    ? 0
                               : screenSize > 0.19098593f ? 1
                               : screenSize > 0.12732396f ? 2
                               : screenSize > 0.09549297f ? 3
                                                          : 4;
    Mat44 past[16];
    uint8_t first[16];
    // -1 marks the past matrices as not yet expanded; they are worked out only if a light needs
    // them.
    int32_t pastCount = -1;
    for (int32_t i = 0; i < kMaxParts && i < list.pairCount; ++i) {
        const VehicleNodeRecord* node = model.Node(list.Node(i));
        if (!node) continue;
        if (!IsLitIntact(i)) {
            // A light that goes out starts its trail again from nothing.
            lights[i].litFrames = 0;
            continue;
        }
        const bool siren = IsSirenType(lightSetup[i].type);
        uint32_t lightFlags = kLightFlags | (lights[i].intensity != 1.0f ? kDimmedLight : 0u);
        PartInstance& p = FillPart(batch.Next(), node->modelHandle, lightFlags, colourWord);
        const Mat44& local = place(list.Node(i), &p.instance.worldMatrix);
        p.instance.alpha = siren ? BlinkCurve(lightSetup[i].type, blinkPhase) : lights[i].intensity;
        // litFrames grows only past this point and the facing test, so by day a light gathers no
        // trail.
        if (!night || !lights[i].typeFlag) continue;
        const Vec4 toLight = Sub3(p.instance.worldMatrix.Row(3), cameraAt);
        const Vec4 viewLocal(Dot3(toLight, render.Row(0)), Dot3(toLight, render.Row(1)), Dot3(toLight, render.Row(2)), 0.0f);
        const float len = std::sqrt(Dot3(viewLocal, viewLocal));
        // At zero length the zero vector is passed on undivided.
        const Vec4 direction = len > 0.0f ? Vec4(viewLocal.x / len, viewLocal.y / len, viewLocal.z / len, 0.0f) : viewLocal;
        if (LightFacesViewer(direction, lightSetup[i].type)) continue;
        ++lights[i].litFrames;
        // The past matrices are the same for every light of the frame: worked out once.
        if (pastCount < 0) pastCount = trailHistory.Expand(past, first, 16 >> trailLevel);
        // As many past copies as the light has been lit frames, at most the past matrices.
        const int32_t k = lights[i].litFrames > 0 ? std::min(pastCount, lights[i].litFrames) : 0;
        for (int32_t c = 1; c <= k; ++c) {
            // Gives evenly falling alphas that stop short of 0: k of 3 yields 0.28125, 0.1875 and
            // 0.09375.
            const float step = 0.375f / static_cast<float>(k + 1);
            const float intensity = std::fmax(0.0f, 0.375f - static_cast<float>(c) * step);
            PartInstance& copy = FillPart(batch.Next(), node->modelHandle, lightFlags | kDimmedLight, colourWord);
            copy.instance.worldMatrix.Multiply(local, past[c - 1]);
            copy.instance.alpha = intensity;
        }
    }
    // 9.
    batch.Flush();
}
