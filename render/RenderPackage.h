#pragma once
// A render package owns one block of model and texture data and makes it drawable. The display
// device creates packages into its table of 1000 slots and calls OnFrame for each every frame.
// Type 0 packages take an "MDPC" chunk from a level container; types 1 and 2 are dynamic
// packages whose vertex data game code writes every frame.
#include <cstdint>

#include "core/RootObject.h"

class RenderPackage;

// Told once per drawn frame, with the package.
class RenderPackageListener {
public:
    virtual ~RenderPackageListener() = default;
    virtual void OnPackageFrame(RenderPackage* package) = 0;
};

class RenderPackage : public RootObject {
public:
    static constexpr std::int32_t kTypeChunk = 0;
    static constexpr std::int32_t kTypeDynamicStream = 1;
    static constexpr std::int32_t kTypeDynamicModel = 2;
    static constexpr std::int32_t kTypeNone = 4;  // before Init and after Teardown
    // AssignContainer's stand-in for the current container id.
    static constexpr std::int32_t kCurrentContainer = 0x0ABCDEF0;

    enum class State : std::int32_t { Load = 0, Unload = 1, FinishContainerChange = 2, Idle = 3 };

    ~RenderPackage() override;

    // type 0 chunk package, 1 dynamic stream, 2 dynamic model; the descriptor words describe a
    // dynamic buffer and are null for chunk packages.
    void Init(std::int32_t type, const std::uint32_t* descriptor);
    // Undoes Init by type.
    void Teardown();

    void SetFrameListener(RenderPackageListener* listener) { m_frameListener = listener; }
    void OnFrame();

    // Moves a package that does not keep its chunk resident to another container (-1 detaches).
    void AssignContainer(std::int32_t containerId);
    std::int32_t GetContainerId() const { return m_containerId; }

    std::int32_t Type() const { return m_type; }
    State GetState() const { return m_state; }
    bool LoadingEnabled() const { return m_loadingEnabled != 0; }

private:
    std::int32_t m_type = kTypeNone;
    std::int32_t m_containerId = -1;
    std::int32_t m_pendingContainerId = -1;
    std::int32_t m_rawContainer = -1;
    std::int32_t m_loadingEnabled = 0;
    State m_state = State::Idle;
    RenderPackageListener* m_frameListener = nullptr;
    std::uint8_t m_dataResident = 1;
    bool m_reassigning = false;
};
