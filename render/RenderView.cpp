/*
 * Turns a camera, viewport, lights and sprites into the state and draw records that a ViewRenderer
 * holds for the world renderer. Setters keep a copy of their values here and pass lights, fog,
 * fade and matrices straight on, while viewport changes wait in the requested viewport until
 * BeginFrame makes it active. Sprites from all views go into one shared vertex buffer, tracked by
 * the file-level reference count, slot, memory pointer and cursor. A view must call
 * AcquireSpriteBuffers before the buffer can be relied on, and DrawSpriteBatch then appends
 * vertices at the cursor and routes a draw record into the view's lists.
 */
#include "render/RenderView.h"

#include <cmath>
#include <cstring>

#include "core/Factory.h"
#include "core/WholeNumber.h"
#include "platform/Debug.h"
#include "render/CullVolumes.h"
#include "render/DrawList.h"
#include "render/DrawRecord.h"
#include "render/SceneRenderer.h"
#include "render/ShaderManager.h"
#include "render/TextureRecord.h"
#include "render/WorldRenderer.h"

namespace {
int g_spriteReferences = 0;
// Counted in vertices, not bytes or sprites; -1 means there is no buffer, and DrawSpriteBatch then
// draws nothing.
std::int32_t g_spriteCursor = -1;
BufferSlot* g_spriteSlot = nullptr;
std::uint8_t* g_spriteMemory = nullptr;

// Projection entries with the bit patterns of the near plane 0.25 and far plane ~8004.6.
constexpr std::uint32_t kDepthScaleBits = 0xBF800106u;
constexpr std::uint32_t kDepthOffsetBits = 0xBE800106u;

// A sprite whose texture has no record still draws as a sprite: the material of the screen's
// full-picture overlay (type 32: blended, no fog, no depth writes; flags 0x10: both faces), with
// no layer, so it never takes the states the draw before it left (an opaque, fogged quad).
MaterialRecord MakeUntexturedSpriteMaterial() {
    MaterialRecord material{};
    material.type = 32;
    material.stateFlags = 0x10;
    material.stateA = 1;
    material.effectKey = static_cast<std::uint8_t>(RenderView::kSpriteEffect);
    material.colourMode = 32;
    return material;
}
// Draw records point straight at this material, so it has to outlive the call that queues them.
MaterialRecord g_untexturedSprite = MakeUntexturedSpriteMaterial();

float FromBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint32_t Scale(std::uint32_t value, float factor) {
    const float scaled = static_cast<float>(value) * factor;
    // Written as a negated test so that NaN also gives 0, along with zero and negative products.
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 4294967295.0f) return 0xFFFFFFFFu;
    return WholePartOr<std::uint32_t>(scaled, 0xFFFFFFFFu);
}

std::uint32_t PackColour(const Sprite& sprite) {
    // Components outside 0-1 would carry into their neighbours.
    auto channel = [](float value) { return WholePartOr<std::uint32_t>(ClampF(value, 0.0f, 1.0f) * 255.0f, 0u); };
    // Alpha takes the top byte, then red, green and blue: opaque pure red packs to 0xFFFF0000.
    return channel(sprite.alpha) << 24 | channel(sprite.red) << 16 | channel(sprite.green) << 8 |
           channel(sprite.blue);
}

}  // namespace

VELKOR_REGISTER_OBJECT(RenderView, CreateOnHeap<RenderView>);

RenderView::RenderView()
    : m_viewMatrix(Mat44::Identity()),
      m_projection(Mat44::Identity()),
      m_viewProjectionCopy(Mat44::Identity()),
      m_viewProjection(Mat44::Identity()),
      m_fieldOfView(1.5707964f),
      m_cameraMatrix(Mat44::Identity()) {
    // The renderer gets the address of the active viewport, not the requested one, which
    // BeginFrame copies into it.
    m_viewRenderer.SetViewport(&m_activeViewport);
    m_viewRenderer.SetFog(m_fog);
    m_registered = WorldRenderer::Instance().RegisterView(&m_viewRenderer);
}

RenderView::~RenderView() {
    Shutdown();
    if (m_holdsSpriteBuffers) ReleaseDeviceBuffers();
}

void RenderView::Shutdown() {
    m_frameListener = nullptr;
    // The flag makes a second call harmless, as when the destructor follows an explicit Shutdown.
    if (m_registered) WorldRenderer::Instance().UnregisterView(&m_viewRenderer);
    m_registered = false;
}

void RenderView::Release() {
    ReleaseDeviceBuffers();
    WorldRenderer::Instance().EndFrame();
}

void RenderView::SetRenderTargetSize(float width, float height) {
    if (!(width > 0.0f) || !(height > 0.0f) || !std::isfinite(width) || !std::isfinite(height)) return;
    // The factors need the old size, so they are taken before it is overwritten: going from 640 to
    // 1280 wide gives 2, and a 320-wide viewport becomes 640.
    const float scaleX = width / m_targetWidth;
    const float scaleY = height / m_targetHeight;
    m_requestedViewport.x = Scale(m_requestedViewport.x, scaleX);
    m_requestedViewport.width = Scale(m_requestedViewport.width, scaleX);
    m_requestedViewport.y = Scale(m_requestedViewport.y, scaleY);
    m_requestedViewport.height = Scale(m_requestedViewport.height, scaleY);
    m_targetWidth = width;
    m_targetHeight = height;
}

void RenderView::SetViewportSize(float width, float height) {
    // With a value of 1, Scale merely converts and clamps the product: 0.5 of a 640-wide target
    // gives 320, and a negative fraction gives 0.
    m_requestedViewport.width = Scale(1, width * m_targetWidth);
    m_requestedViewport.height = Scale(1, height * m_targetHeight);
}

void RenderView::SetViewportOrigin(float x, float y) {
    m_requestedViewport.x = Scale(1, x * m_targetWidth);
    m_requestedViewport.y = Scale(1, y * m_targetHeight);
}

// Field of view and aspect ratio are read here and their setters recompute nothing, so set both
// before this call. SetupView in turn reads the camera stored here.
void RenderView::SetCamera(const Mat44& camera) {
    m_cameraSet = 1;
    m_cameraMatrix = camera;
    // A rigid inverse holds just for rotation plus translation; a camera matrix with scale in it
    // would give a wrong view matrix.
    m_viewMatrix.RigidInverse(camera);
    const float tangent = std::tan(m_fieldOfView * 0.5f);
    Mat44 projection{};
    projection.m[0][0] = 1.0f / tangent;
    // This equals aspect / tangent. At a 90 degree field of view and 4:3, the x entry is 1 and the
    // y entry about 1.333.
    projection.m[1][1] = 1.0f / std::tan(std::atan(tangent / m_aspectRatio));
    projection.m[2][2] = FromBits(kDepthScaleBits);
    projection.m[2][3] = -1.0f;
    projection.m[3][2] = FromBits(kDepthOffsetBits);
    m_projection = projection;
    m_viewProjection.Multiply(m_viewMatrix, m_projection);
    m_viewProjectionCopy = m_viewProjection;
    m_viewRenderer.SetMatrices(m_viewProjection, m_cameraMatrix, m_projection, m_viewMatrix);
}

void RenderView::SetupView(CullVolumes* context) {
    m_cullVolumes = context;
    if (context) context->Setup(m_cameraMatrix, m_fieldOfView, m_aspectRatio);
}

void RenderView::ProjectToScreen(const Vec4& point, float* x, float* y) const {
    const Vec4 clip = Mat44::Transform(m_viewProjection, point);
    const float clipX = clip.x / clip.w;
    const float clipY = clip.y / clip.w;
    // Maps clip -1..1 to 0..1 and then to the viewport's share of the target: clip x 0 in a
    // 320-wide viewport on a 640-wide target gives 0.25. The y line is flipped because clip y
    // points up and screen y down.
    if (x) *x = (clipX + 1.0f) * 0.5f * static_cast<float>(m_requestedViewport.width) / m_targetWidth;
    if (y) *y = (1.0f - clipY) * 0.5f * static_cast<float>(m_requestedViewport.height) / m_targetHeight;
}

void RenderView::SetAmbientColour(const Vec4& colour) {
    m_ambient = colour;
    m_viewRenderer.SetAmbient(colour);
}

void RenderView::SetDirectionalLight(const DirectionalLight& light, const Vec4* shadowDirection) {
    // The lock starts at 3, so lights are ignored until SetLightLock(0) is called.
    if (m_lightLock != 0) return;
    m_lightDirection = light.direction;
    m_lightColour = light.colour;
    m_viewRenderer.SetLight(light.direction, light.colour);
    if (!shadowDirection) {
        m_shadowDirection = light.direction;
        m_viewRenderer.SetShadow(m_shadowDirection, light.direction);
        return;
    }
    // The extruded box corners follow the shadow direction stored before this call.
    m_shadowAxisMask = 0;
    m_shadowAxisValue = 0;
    const Vec4 d = m_shadowDirection.NegateXyz();
    const float ax = FabsF(d.x);
    const float ay = FabsF(d.y);
    const float az = FabsF(d.z);
    // Picks the strictly largest axis, with bit 4 for x, 2 for y and 1 for z; the value repeats
    // the bit if that component is negative. A stored direction of (0, -1, 0) negates to (0, 1,
    // 0), giving mask 2 and value 0. A tie for largest, or a zero vector, leaves both at 0.
    if (ax > ay && ax > az) {
        m_shadowAxisMask = 4;
        m_shadowAxisValue = d.x < 0.0f ? 4 : 0;
    } else if (ay > ax && ay > az) {
        m_shadowAxisMask = 2;
        m_shadowAxisValue = d.y < 0.0f ? 2 : 0;
    } else if (az > ax && az > ay) {
        m_shadowAxisMask = 1;
        m_shadowAxisValue = d.z < 0.0f ? 1 : 0;
    }
    m_shadowDirection = *shadowDirection;
    m_viewRenderer.SetShadow(m_shadowDirection, light.direction);
}

void RenderView::SetFog(const FogBlock& fog) {
    m_fog = fog;
    m_viewRenderer.SetFog(fog);
}

void RenderView::SetFadeAmount(float amount) {
    m_fadeAmount = amount;
    m_viewRenderer.SetFadeAmount(amount);
}

void RenderView::SubmitParticles(const ParticleBatch& batch) { SceneRenderer(*this).SubmitParticles(batch); }

void RenderView::DrawSpriteBatch(const SpriteBatch& batch) {
    const std::uint32_t count = batch.count < SpriteBatch::kCapacity ? batch.count : SpriteBatch::kCapacity;
    if (count == 0 || !g_spriteMemory || g_spriteCursor < 0) return;
    const std::uint32_t start = static_cast<std::uint32_t>(g_spriteCursor);
    const std::uint32_t vertices = count * 6;
    // The buffer holds 4096 * 6 = 24576 vertices, 491520 bytes. A batch that would pass the end is
    // dropped whole with the cursor unmoved, so a smaller one may still fit later.
    if (std::uint64_t{start + vertices} * kSpriteVertexBytes > kSpriteBufferBytes) {
        platform::DebugPrintf("RenderView: sprite buffer full, a batch of %u sprites dropped\n", count);
        return;
    }
    std::uint8_t* out = g_spriteMemory + std::size_t{start} * kSpriteVertexBytes;
    for (std::uint32_t i = 0; i < count; ++i) {
        const Sprite& sprite = batch.sprites[i];
        const std::uint32_t colour = PackColour(sprite);
        const float x0 = sprite.x;
        const float y0 = sprite.y;
        const float x1 = sprite.x + sprite.width;
        const float y1 = sprite.y + sprite.height;
        // Two triangles: top left, bottom left, top right, then top right, bottom left, bottom
        // right.
        const float corners[6][4] = {{x0, y0, sprite.u0, sprite.v0}, {x0, y1, sprite.u0, sprite.v1},
                                     {x1, y0, sprite.u1, sprite.v0}, {x1, y0, sprite.u1, sprite.v0},
                                     {x0, y1, sprite.u0, sprite.v1}, {x1, y1, sprite.u1, sprite.v1}};
        for (const auto& corner : corners) {
            // Fractions with y down become clip coordinates with y up: (0, 0) maps to (-1, 1) and
            // (1, 1) to (1, -1).
            const float vertex[2] = {2.0f * corner[0] - 1.0f, 1.0f - 2.0f * corner[1]};
            std::memcpy(out, vertex, 8);
            std::memcpy(out + 8, &colour, 4);
            std::memcpy(out + 12, &corner[2], 8);
            out += kSpriteVertexBytes;
        }
    }
    WorldRenderer& renderer = WorldRenderer::Instance();
    g_spriteCursor = static_cast<std::int32_t>(start + vertices);
    // The range runs from byte 0 to the new cursor, so it also covers batches written earlier.
    renderer.AddDirtyRange(g_spriteSlot, 0, static_cast<std::uint32_t>(g_spriteCursor) * kSpriteVertexBytes);
    // The draw entry: a sprite record (kind 64) with one run of vertices, drawn with the sprite
    // effect in the transparent list.
    auto* record = static_cast<PartDrawRecord*>(renderer.FrameAlloc(sizeof(PartDrawRecord)));
    auto* draw = static_cast<PartGeometry*>(renderer.FrameAlloc(sizeof(PartGeometry)));
    auto* part = static_cast<DrawPart*>(renderer.FrameAlloc(sizeof(DrawPart)));
    if (!record || !draw || !part) return;
    record->kind = kRecordSprites;
    record->viewId = static_cast<std::uint32_t>(m_viewRenderer.ViewId());
    record->effectId = kSpriteEffect;
    record->world = Mat44::Identity();
    record->flags = 0xFFFF;
    record->alpha = 1.0f;
    // The cursor moves in steps of 6 from 0, so the division is exact: start 12 means the first
    // sprite is number 2.
    record->range[0] = start / 6;
    record->range[1] = count;
    record->part = part;
    draw->primitiveType = platform::PrimTriangleList;
    draw->baseVertex = static_cast<std::int32_t>(start);
    draw->vertexCount = vertices;
    draw->primitiveCount = count * 2;
    draw->buffer = kSpriteBufferWord;
    draw->textureHandle = batch.texture;
    if (TextureRecord* texture = renderer.LookupDrawnTexture(batch.texture)) {
        draw->material = &texture->material;
        draw->layers = &texture->layer;
    } else {
        draw->material = &g_untexturedSprite;
    }
    *part = DrawPart{MakeDrawKey(draw->material ? draw->material->type : 0, kSpriteEffect, 0, batch.texture,
                                 draw->material != nullptr),
                     draw};
    if (!m_viewRenderer.Lists()) return;
    ShaderManager::Instance().RoutePart(record, part, m_viewRenderer.Lists());
    m_viewRenderer.MarkPending();
}

void RenderView::AcquireSpriteBuffers() {
    if (m_holdsSpriteBuffers) return;
    m_holdsSpriteBuffers = true;
    // Only the first holder acquires the slot; m_holdsSpriteBuffers keeps one view from being
    // counted twice.
    if (g_spriteReferences++ == 0) {
        g_spriteSlot =
            WorldRenderer::Instance().AcquireBufferSlot(kBufferSlotDevice, kSpriteBufferBytes, &g_spriteMemory);
        g_spriteCursor = 0;
    }
}

void RenderView::ReleaseDeviceBuffers() {
    if (!m_holdsSpriteBuffers) return;
    m_holdsSpriteBuffers = false;
    if (--g_spriteReferences == 0) {
        WorldRenderer::Instance().ReleaseBufferSlot(g_spriteSlot);
        g_spriteSlot = nullptr;
        g_spriteMemory = nullptr;
        g_spriteCursor = -1;
    }
}

void RenderView::BeginFrame(bool resetSpriteCursor) {
    // The cursor is shared, so a reset between two views of one frame would let the second
    // overwrite the first one's vertices.
    if (resetSpriteCursor && g_spriteReferences > 0) g_spriteCursor = 0;
    // Runs before the viewport copy, so a viewport the listener requests takes effect in this same
    // frame.
    if (m_frameListener) m_frameListener->OnFrame(this);
    m_activeViewport = m_requestedViewport;
}

int RenderView::SharedSpriteReferences() { return g_spriteReferences; }

platform::GpuVertexBuffer* RenderView::SpriteBuffer() { return g_spriteSlot ? g_spriteSlot->buffer : nullptr; }

std::int32_t RenderView::SpriteCursor() { return g_spriteCursor; }
