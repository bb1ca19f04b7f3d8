#pragma once
// Collects the draw code's wishes (state block, shaders, declaration, stream, model stream) and
// sends to the device only what changed, at Flush.
#include <cstdint>

// What a flush binds through; the world renderer implements it.
class PipelineBindings {
public:
    virtual ~PipelineBindings() = default;
    virtual void BindStream(std::int32_t bufferId, std::uint32_t stride, std::uint32_t streamConstant) = 0;
    virtual void BindVertexShader(std::uint32_t id, std::uint32_t shaderSet) = 0;
    virtual void BindPixelShader(std::uint32_t id) = 0;
    virtual void BindDeclaration(std::uint32_t id) = 0;
    virtual void BindStreamConstant(std::uint32_t constant) = 0;
    virtual std::uint32_t LookupModelStream(std::uint16_t handle, std::uint32_t kind) = 0;
    virtual void BindStreamValue(std::uint32_t value, std::uint32_t shaderSet) = 0;
    // Whether the last model-stream lookup bound its stream's own vertex declaration.
    virtual bool LookupBoundDeclaration() const { return false; }
};

// The bindings through the world renderer: streams from its dynamic buffer slots, programs and
// declarations by index, shader sets as vertex constant records, model streams by handle (the
// shared quad buffer for 0xC800).
class RendererPipelineBindings : public PipelineBindings {
public:
    void BindStream(std::int32_t bufferId, std::uint32_t stride, std::uint32_t streamConstant) override;
    void BindVertexShader(std::uint32_t id, std::uint32_t shaderSet) override;
    void BindPixelShader(std::uint32_t id) override;
    void BindDeclaration(std::uint32_t id) override;
    void BindStreamConstant(std::uint32_t) override {}
    // Binds the stream and the declaration of its vertices.
    std::uint32_t LookupModelStream(std::uint16_t handle, std::uint32_t kind) override;
    void BindStreamValue(std::uint32_t value, std::uint32_t shaderSet) override;
    bool LookupBoundDeclaration() const override { return m_boundDeclaration; }

private:
    bool m_boundDeclaration = false;
};

class PipelineState {
public:
    static constexpr std::uint16_t kNoModel = 0xFFFF;
    static constexpr std::uint32_t kNoModelKind = 4;

    struct Words {
        std::uint32_t stateBlock = 0;
        std::uint32_t unused = 0;
        std::uint32_t shaderSet = 0;
        std::uint32_t pixelShader = 0;
        std::uint32_t vertexShader = 0;
        std::uint32_t streamValue = 0;
        std::uint32_t streamConstant = 0;
        std::uint32_t declaration = 0;
        std::int32_t streamBuffer = 0;
        std::uint32_t streamStride = 0;
        std::int32_t texture = 0;
        std::uint16_t modelHandle = 0;
        std::uint32_t modelKind = 0;
    };

    static PipelineState& Instance();

    // Null returns to the world renderer's bindings.
    void SetBindings(PipelineBindings* bindings) { m_bindings = bindings ? bindings : &m_rendererBindings; }

    void SetModelStream(std::uint16_t handle, std::uint32_t kind);
    std::int32_t SetStreamBuffer(std::int32_t bufferId);
    std::uint32_t SetStreamStride(std::uint32_t stride);
    void SetStateBlock(std::uint32_t block);
    void SetShaderSet(std::uint32_t set, std::uint32_t vertexShader, std::uint32_t pixelShader,
                      std::uint32_t declaration);
    void SetStreamConstant(std::uint32_t constant);
    void SetTexture(std::int32_t texture);
    // While suspended nothing is sent.
    void SetSuspended(std::uint32_t suspended) { m_suspended = suspended; }

    void Flush();
    // The flag-selected modifier blocks for a material's blend mode and state flags.
    void ApplyFlags(std::uint32_t blendMode, std::uint32_t flags, bool first, std::int32_t stage);
    void Reset();

    const Words& InEffect() const { return m_effect; }
    bool Pending() const { return (m_flags & kPendingFlag) != 0; }

private:
    static constexpr std::uint8_t kPendingFlag = 0x10;
    void MarkPending() { m_flags |= kPendingFlag; }
    void ClearPending();
    void ApplyBlock(std::uint32_t block);

    Words m_effect;
    Words m_pending;
    std::int32_t m_stages[4][6] = {};
    std::uint8_t m_flags = 0;
    std::uint32_t m_suspended = 0;
    RendererPipelineBindings m_rendererBindings;
    PipelineBindings* m_bindings = &m_rendererBindings;
};
