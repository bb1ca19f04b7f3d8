#pragma once
// Scene submission into one view: game code hands instance records (a model handle, a world
// matrix and flags), the view decides whether each can be seen (frustum, areas, occluders, and
// for shadow casters the box moved along the shadow direction) and turns the visible ones into
// draw records routed by the shader manager into the view's lists. Nothing is drawn here.
#include <cstdint>

#include "core/InstanceParams.h"
#include "core/Matrix.h"
#include "core/Vec4.h"
#include "render/CullingContext.h"
#include "render/DrawRecord.h"
#include "render/TextFormat.h"

class RenderView;
class ShaderManager;
class WorldRenderer;
struct RenderBufferDraw;
class RenderBufferDrawSink;

// Instance flag bits.
inline constexpr std::uint32_t kInstanceLodBits = 0x1F;
inline constexpr std::uint32_t kInstanceCastsShadow = 0x20;
inline constexpr std::uint32_t kInstanceOnlyVisible = 0x40;
inline constexpr std::uint32_t kInstanceNeverCulled = 0x100;

// The colour block of the light kinds: colour, direction, second colour, and the extra word.
struct ColourBlock {
    Vec4 rows[3];
    std::uint32_t extra;
};

struct ExtendedInstance {
    InstanceParams instance;
    ColourBlock colours;
};

// A part instance: the instance, two words for the record, the extra flag, and the index of
// its matrix in the array's table (-1: its own).
struct PartInstance {
    InstanceParams instance;
    std::uint32_t words[2];
    std::uint32_t extraFlag;
    std::int32_t matrixIndex;
};
struct PartArray {
    const PartInstance* records;
    std::uint32_t count;
    const Mat44* matrices;
    std::uint32_t matrixCount;
    ColourBlock colours;  // for the no-range form
};

struct SkinnedInstance {
    InstanceParams instance;
    std::uint32_t boneCount;
    const Mat44* bones;
    std::uint32_t extraFlag;
    ColourBlock colours;
};

// A sector instance: the instance's leading fields, its lighting block and its own flags.
struct SectorInstance {
    Mat44 worldMatrix;
    Vec4 scale;
    std::uint32_t textureVariant;
    std::uint16_t modelHandle;
    std::uint16_t reserved;
    std::uint32_t areaMask;
    Vec4 lighting[4];
    std::uint32_t flags;
};

// What a container's drawing entry says of a geometry model.
struct GeometryEntry {
    std::uint32_t vertexCount;
    std::uint32_t drawingType;  // 1 line strip, 3 and 4 triangle lists, 5 line list, else strip
    std::uint32_t verticesPerModel;
    std::uint32_t textureId;  // 0 counts as 0xFFFF0000
};

// Particles to draw: a block of a particle store (a model of a type-2 package's dynamic model
// table) and the time its particles are evaluated at, in emitter steps.
struct ParticleBatch {
    float time;
    std::uint16_t blockHandle;
};

class SceneRenderer {
public:
    static constexpr std::uint32_t kMaxBatch = 64;
    static constexpr float kShadowReach = 25.0f;
    static constexpr float kLabelReach = 50.0f;
    static constexpr float kLabelOffset = 0.02f;
    static constexpr float kLabelScale = 0.7f;

    // Follows the view: culls with whatever CullVolumes the view was last set up with.
    explicit SceneRenderer(RenderView& view) : m_view(view), m_culling(nullptr), m_followView(true) {}
    // A fixed context instead of the view's; null: no culling context.
    SceneRenderer(RenderView& view, const CullingContext* culling) : m_view(view), m_culling(culling) {}
    void SetCullingContext(const CullingContext* culling) {
        m_culling = culling;
        m_followView = false;
    }
    const CullingContext* Culling() const;

    void SubmitInstance(const InstanceParams& instance);
    void SubmitInstanceSimple(const ExtendedInstance& instance);
    void SubmitSkinnedInstance(const SkinnedInstance& instance);
    void SubmitSkinnedInstanceAlt(const SkinnedInstance& instance);
    void SubmitPartInstance(const PartInstance& instance);
    void SubmitPartInstanceNoRange(const PartInstance& instance, const ColourBlock& colours);
    void SubmitPartArray(const PartArray& array);
    void SubmitPartArrayNoRange(const PartArray& array);
    void SubmitSectorInstance(SectorInstance& instance);
    // Groups of at most 64; answers how many were kept.
    std::uint32_t SubmitInstanceBatch(const InstanceParams* records, std::uint32_t count);
    // A geometry part (kind 9) drawn with effect 10 or 22; nothing when the entry has no vertices.
    void SubmitGeometry(std::uint16_t handle, std::uint32_t effectId, const GeometryEntry& entry,
                        const Mat44& world);
    // The block's vertices as one particle record (kind 32: effect 45 for lines, else 44), for
    // list 2 while particles are on. Nothing for a block of no registered particle store, a free
    // entry or one without vertices.
    void SubmitParticles(const ParticleBatch& batch);
    // A render-buffer item: a geometry part (effect 10) of the item's elements in its buffer's
    // stream, as a triangle list from the item's reserved elements, with the draw's texture.
    // Nothing without elements.
    void SubmitRenderBufferItem(const RenderBufferDraw& draw);
    // Where render buffers queue their item draws unless another sink is installed.
    static RenderBufferDrawSink& RenderBufferSink();
    bool IsInstanceVisible(const InstanceParams& instance) const;
    // 0 visible, -1 not.
    int CullInstance(const ModelDrawLists* model, const InstanceParams& instance) const;
    bool IsVisible(const Vec4 corners[8], bool testOcclusion, bool testAreas, std::uint32_t areaMask) const;
    // The record builder behind every whole-model submission.
    void SubmitModelInstance(const InstanceParams& instance, const ModelDrawLists* model);

    // "Choose Lod": the whole-model and the part tables; other values leave the flags.
    static std::uint32_t ChooseLodWhole(std::uint32_t flags);
    static std::uint32_t ChooseLodPart(std::uint32_t flags);
    // Primitive type and count of n vertices drawn as the drawing type (particles: type 4 is a
    // list of n / 2).
    static void GeometryPrimitive(std::uint32_t drawingType, std::uint32_t n, bool particles, std::uint32_t* type,
                                  std::uint32_t* count);

private:
    bool InDebugRange(std::uint16_t handle, bool modelIndexOnly) const;
    // The "Display ModelHandles" and "Display UID" labels at the instance.
    void DrawHandleLabel(const InstanceParams& instance) const;
    void DrawIdLabel(const InstanceParams& instance, const ModelDrawLists& model) const;
    // Where a label at the instance goes (0-1 of the target, offset down by dy): false when it
    // is off screen, behind the far plane or the camera, or 50 units or more from the camera.
    bool LabelPlace(const InstanceParams& instance, float dy, float* x, float* y) const;
    void PrintLabel(float x, float y, const char* format, const TextArgs& args) const;
    void Corners(const ModelDrawLists* model, const Mat44& world, Vec4 out[8]) const;
    template <class Record>
    Record* NewRecord(std::uint32_t kind, std::uint32_t effect, const InstanceParams& instance);
    void Queue(DrawRecord* record);
    void EnsureBatch(int recordClass);
    void PartRecord(const PartInstance& instance, const ColourBlock* colours);
    void SubmitParts(const PartArray& array, bool noRange);
    void SkinnedRecord(const SkinnedInstance& instance, bool alt);
    // What one part record draws, and the record class whose batch the view frame needs.
    struct PartDraw {
        std::uint32_t kind;
        std::uint32_t effectId;
        int batchClass;
        std::uint16_t handle;
        std::uint32_t drawingType;
        std::uint32_t vertexCount;
        std::int32_t baseVertex;
        std::uint32_t textureId;  // 0 counts as the generic texture
        float time;
    };
    void QueuePart(const PartDraw& draw, const Mat44& world);
    // QueuePart's body, inlined where the draw's fields are constants (the particle blocks).
    inline void QueuePartWith(WorldRenderer& renderer, ShaderManager& shaders, const PartDraw& draw,
                              const Mat44& world);

    RenderView& m_view;
    const CullingContext* m_culling;
    bool m_followView = false;
};
