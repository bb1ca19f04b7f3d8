#pragma once
// What the water drawing needs of the renderer: a box visibility test, one model instance
// queued in a view, and vertex buffers of 48-byte water vertices whose models are drawn with a
// transform. The vertices are filled here (on the CPU, in place every frame); the render buffer
// taken from the RenderBufferManager is what the view draws. Tests install a recording target.
#include <cstdint>
#include <vector>

#include "core/InstanceParams.h"
#include "core/Matrix.h"
#include "core/Vec4.h"
#include "render/RenderBuffer.h"

class RenderView;

struct WaterVertex {
    float position[3];
    float normal[3];
    float uv[2];
    float colour[4];  // r, g, b, alpha
};
static_assert(sizeof(WaterVertex) == 48);

// Models of a fixed vertex capacity, each with its current vertex count.
class WaterBuffer {
public:
    WaterBuffer() = default;
    ~WaterBuffer() { Release(); }
    WaterBuffer(const WaterBuffer&) = delete;
    WaterBuffer& operator=(const WaterBuffer&) = delete;

    // Room for models x vertices; a render buffer from the manager when there is one, with
    // the hook told before each frame it is drawn in. False when already created.
    bool Create(uint32_t resource, int models, int vertices, RenderBufferCallback* hook);
    void Release();
    bool Exists() const { return models_ > 0; }

    int Models() const { return models_; }
    int Capacity() const { return vertices_; }
    WaterVertex* Model(int model) { return &data_[size_t(model) * size_t(vertices_)]; }
    const WaterVertex* Model(int model) const { return &data_[size_t(model) * size_t(vertices_)]; }
    int Count(int model) const { return counts_[size_t(model)]; }
    void SetCount(int model, int count) { counts_[size_t(model)] = count; }
    RenderBuffer* Render() const { return render_; }
    uint32_t Resource() const { return resource_; }

private:
    std::vector<WaterVertex> data_;
    std::vector<int> counts_;
    int models_ = 0;
    int vertices_ = 0;
    uint32_t resource_ = 0;
    RenderBuffer* render_ = nullptr;
};

class WaterDrawTarget {
public:
    virtual ~WaterDrawTarget() = default;
    virtual bool IsBoxVisible(RenderView* view, const Vec4 corners[8]) = 0;
    virtual void SubmitInstance(RenderView* view, const InstanceParams& instance) = 0;
    virtual void DrawModel(RenderView* view, WaterBuffer& buffer, int model, const Mat44& transform) = 0;

    // The installed target, else the one drawing through the scene renderer and render buffers.
    static WaterDrawTarget& Current();
    static void Install(WaterDrawTarget* target);
};

// The game clock in seconds (ticks / 120); 0 without a clock.
float WaterGameTime();
