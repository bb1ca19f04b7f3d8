#pragma once
// A RenderView is one camera's view into the render target: its viewport (in fractions of the
// target), its camera, view and projection matrices (near plane 0.25, far plane about 8004.6),
// its lights, fog and fade, and the ViewRenderer the world renderer flushes once per presented
// frame. The display device keeps up to 16, indexed by the view id the world renderer gives.
// The views share the sprite vertex buffer (a dynamic buffer slot of 20-byte vertices): the
// first view that takes a reference acquires it, the last one that drops its reference
// releases it; its vertex cursor returns to 0 at the start of each presented frame.
#include <cstdint>

#include "core/Matrix.h"
#include "core/RootObject.h"
#include "core/Vec4.h"
#include "platform/Display.h"
#include "render/ViewRenderer.h"

class CullVolumes;
struct ParticleBatch;
class RenderView;

// Told once at the start of each view frame, before game code submits into the view.
class FrameListener {
public:
    virtual ~FrameListener() = default;
    virtual void OnFrame(RenderView* view) = 0;
};

// A directional light: direction, then colour.
struct DirectionalLight {
    Vec4 direction;
    Vec4 colour;
};

// One sprite: colour (0-1), position and size in fractions of the render target, texture
// rectangle.
struct Sprite {
    float red, green, blue, alpha;
    float x, y, width, height;
    float u0, v0, u1, v1;
};

// Sprites drawn with one texture (a texture id).
struct SpriteBatch {
    static constexpr std::uint32_t kCapacity = 128;
    std::uint32_t texture;
    std::uint32_t count;
    Sprite sprites[kCapacity];
};

// Where 2D text and overlays hand their sprite batches: a render view.
class SpriteBatchTarget {
public:
    virtual ~SpriteBatchTarget() = default;
    virtual void DrawSpriteBatch(const SpriteBatch& batch) = 0;
};

class RenderView : public RootObject, public SpriteBatchTarget {
public:
    static constexpr float kNearPlane = 0.25f;
    static constexpr std::uint32_t kSpriteVertexBytes = 20;
    static constexpr std::uint32_t kSpriteBufferSprites = 4096;
    static constexpr std::uint32_t kSpriteBufferBytes = kSpriteBufferSprites * 6 * kSpriteVertexBytes;
    static constexpr std::uint32_t kSpriteEffect = 41;

    // 640 x 480 viewport at the origin on a 640 x 480 target, light lock 3, identity camera;
    // registers with the world renderer.
    RenderView();
    ~RenderView() override;

    // Clears the frame listener and unregisters from the world renderer.
    void Shutdown();
    // Drops the sprite-buffer reference, then ends the world renderer's frame.
    void Release();

    void SetFrameListener(FrameListener* listener) { m_frameListener = listener; }
    FrameListener* GetFrameListener() const { return m_frameListener; }

    // Stores the size and rescales the requested viewport by new / old per axis. A size with a
    // zero (or not positive) axis is ignored: it would later divide.
    void SetRenderTargetSize(float width, float height);
    float TargetWidth() const { return m_targetWidth; }
    float TargetHeight() const { return m_targetHeight; }
    // Requested size and origin as fractions (0-1) of the render target.
    void SetViewportSize(float width, float height);
    void SetViewportOrigin(float x, float y);

    // Horizontal field of view in radians, and the aspect SetCamera uses.
    void SetFieldOfView(float radians) { m_fieldOfView = radians; }
    float GetFieldOfView() const { return m_fieldOfView; }
    void SetAspectRatio(float aspect) { m_aspectRatio = aspect; }
    float GetAspectRatio() const { return m_aspectRatio; }
    const Mat44& GetCameraMatrix() const { return m_cameraMatrix; }
    // Stores the camera and derives view, projection and view-projection; hands them to the
    // ViewRenderer.
    void SetCamera(const Mat44& camera);
    // The point's position as fractions of the render target.
    void ProjectToScreen(const Vec4& point, float* x, float* y) const;

    void SetAmbientColour(const Vec4& colour);
    void SetLightLock(std::uint32_t lock) { m_lightLock = lock; }
    // Nothing while the light lock is set. Without a shadow direction the light's direction
    // casts the shadows.
    void SetDirectionalLight(const DirectionalLight& light, const Vec4* shadowDirection);
    void SetFog(const FogBlock& fog);
    void SetFadeAmount(float amount);
    // Whether the view's flush first clears the depth and stencil inside its viewport (a view
    // drawn over the world's picture, which the world's depth must not hide); off at creation.
    void SetClearsDepth(bool on) { m_viewRenderer.SetClearsDepth(on); }
    // Writes 6 vertices per sprite at the shared cursor and queues them; a batch that does not
    // fit in the sprite buffer is dropped (logged).
    void DrawSpriteBatch(const SpriteBatch& batch) override;
    // Queues a particle block (scene submission, SceneRenderer::SubmitParticles).
    void SubmitParticles(const ParticleBatch& batch);
    // The culling context the view is drawn with; with one, it is set up for the view's
    // camera (view volume as record 0). Null detaches it.
    void SetupView(CullVolumes* context);
    CullVolumes* GetCullVolumes() const { return m_cullVolumes; }
    bool AddViewRecord(const float* record) { return m_viewRenderer.AddViewRecord(record); }

    // Takes a shared-sprite-buffer reference unless the view holds one.
    void AcquireSpriteBuffers();
    // Drops the view's device buffers (its sprite-buffer reference) before a device reset.
    void ReleaseDeviceBuffers();

    // View frame start: resets the shared sprite cursor when asked, tells the frame listener,
    // and makes the requested viewport active.
    void BeginFrame(bool resetSpriteCursor);

    std::int32_t Index() const { return m_viewRenderer.ViewId(); }
    ViewRenderer& GetViewRenderer() { return m_viewRenderer; }
    const platform::Viewport& RequestedViewport() const { return m_requestedViewport; }
    const platform::Viewport& ActiveViewport() const { return m_activeViewport; }
    void SetRequestedViewport(const platform::Viewport& viewport) { m_requestedViewport = viewport; }
    const Mat44& ViewMatrix() const { return m_viewMatrix; }
    const Mat44& ProjectionMatrix() const { return m_projection; }
    const Mat44& ViewProjection() const { return m_viewProjection; }
    bool CameraSet() const { return m_cameraSet != 0; }
    std::uint32_t LightLock() const { return m_lightLock; }
    const Vec4& LightDirection() const { return m_lightDirection; }
    const Vec4& LightColour() const { return m_lightColour; }
    const Vec4& ShadowDirection() const { return m_shadowDirection; }
    std::uint32_t ShadowAxisMask() const { return m_shadowAxisMask; }
    std::uint32_t ShadowAxisValue() const { return m_shadowAxisValue; }
    const FogBlock& Fog() const { return m_fog; }
    float FadeAmount() const { return m_fadeAmount; }

    // References held on the shared sprite buffer, and the shared vertex cursor (-1 while the
    // buffer does not exist).
    static int SharedSpriteReferences();
    static std::int32_t SpriteCursor();
    // The shared sprite buffer's device buffer (null while it does not exist), and the buffer
    // word its draws carry.
    static platform::GpuVertexBuffer* SpriteBuffer();
    static constexpr std::uint16_t kSpriteBufferWord = 0xC801;

private:
    Vec4 m_ambient{0.0f, 0.0f, 0.0f, 0.0f};
    Vec4 m_lightDirection{0.0f, 0.0f, 0.0f, 0.0f};
    Vec4 m_lightColour{0.0f, 0.0f, 0.0f, 0.0f};
    Vec4 m_shadowDirection{0.0f, 0.0f, 0.0f, 0.0f};
    Mat44 m_viewMatrix;
    Mat44 m_projection;
    Mat44 m_viewProjectionCopy;
    Mat44 m_viewProjection;
    float m_fieldOfView;
    float m_aspectRatio = 4.0f / 3.0f;
    std::uint32_t m_lightLock = 3;
    float m_fadeAmount = 0.0f;
    Mat44 m_cameraMatrix;
    platform::Viewport m_requestedViewport{0, 0, 640, 480, 0.0f, 1.0f};
    platform::Viewport m_activeViewport{0, 0, 640, 480, 0.0f, 1.0f};
    std::uint8_t m_cameraSet = 0;
    ViewRenderer m_viewRenderer;
    float m_targetWidth = 640.0f;
    float m_targetHeight = 480.0f;
    FogBlock m_fog{175.0f, 0.0f, 200.0f, 1200.0f, 0.6f, 0.6f, 0.6f, 0.6f};
    std::uint32_t m_shadowAxisMask = 0;
    std::uint32_t m_shadowAxisValue = 0;
    FrameListener* m_frameListener = nullptr;
    CullVolumes* m_cullVolumes = nullptr;
    bool m_holdsSpriteBuffers = false;
    bool m_registered = false;
};
