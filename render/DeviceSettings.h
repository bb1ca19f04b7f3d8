#pragma once
// The three process-wide objects between the display device and the platform display:
// AdapterList (every adapter's identifier, formats and modes, read once), DisplayModeList (the
// short list of one adapter's modes the game offers and sets) and DeviceSettings (the display
// system, the device, its capabilities and present parameters: creation, reset, multisample,
// texture filtering and the capability checks). Every operation answers a DisplayResult
// (0 success, negative failure; kDisplayFail where the object itself refuses).
#include <cstdint>

#include "platform/Display.h"

using platform::DisplayResult;

class TextureResource;
struct BufferDesc;

// One adapter's records.
struct AdapterInfo {
    static constexpr std::uint32_t kMaxModes = 500;
    static constexpr std::uint32_t kMaxFormats = 20;

    platform::DisplaySystem* system = nullptr;
    std::int32_t ordinal = -1;
    bool initialised = false;
    platform::AdapterIdentifier identifier{};
    platform::DisplayMode modes[kMaxModes]{};
    std::uint32_t modeCount = 0;
    std::uint32_t formats[kMaxFormats]{};
    std::uint32_t formatCount = 0;

    // Reads the identifier and every mode of the display formats, in format order.
    DisplayResult Init(platform::DisplaySystem* displaySystem, std::int32_t adapterOrdinal);
    // Drops the system reference and the counts.
    void Release();
};

class AdapterList {
public:
    static AdapterList& Instance();

    void Clear();
    // Holds a reference to the system and initialises one record per adapter, in order.
    DisplayResult Init(platform::DisplaySystem* system);
    DisplayResult GetCount(std::uint32_t* count);
    DisplayResult GetModeCount(std::uint32_t adapter, std::uint32_t* count);
    DisplayResult GetMode(std::uint32_t adapter, std::uint32_t modeIndex, platform::DisplayMode* mode);
    // Releases the system reference and every record.
    void Release();

private:
    const AdapterInfo* Record(std::uint32_t adapter) const;

    bool m_counted = false;
    platform::DisplaySystem* m_system = nullptr;
    AdapterInfo* m_adapters = nullptr;
    std::uint32_t m_count = 0;
    std::uint32_t m_recordCount = 0;  // records made by Init
};

class DisplayModeList {
public:
    static constexpr std::uint32_t kCapacity = 100;

    static DisplayModeList& Instance();

    // Lists the adapter's modes inside the bounds (inclusive) whose format can hold an
    // A8R8G8B8 render target; kDisplayFail when none qualifies.
    DisplayResult Build(std::uint32_t adapter, std::uint32_t minWidth, std::uint32_t minHeight,
                        std::uint32_t maxWidth, std::uint32_t maxHeight);
    DisplayResult GetCount(std::uint32_t* count) const;
    // The mode list entry names, read from the given adapter's table.
    DisplayResult GetMode(std::uint32_t adapter, std::uint32_t listIndex, platform::DisplayMode* mode) const;
    DisplayResult FindMode(std::uint32_t adapter, const platform::DisplayMode& wanted,
                           std::uint32_t* listIndex) const;
    void Clear();

private:
    struct Entry {
        std::uint32_t adapter;
        std::uint32_t modeIndex;
    };
    Entry m_entries[kCapacity]{};
    std::uint32_t m_count = 0;
    bool m_built = false;
};

class DeviceSettings {
public:
    static constexpr std::uint32_t kDisplayInterfaceVersion = 32;
    static constexpr std::uint32_t kMaxMultisampleType = 16;

    static DeviceSettings& Instance();

    DisplayResult Init(platform::WindowId window);
    DisplayResult PrepareParams(std::uint32_t adapter, std::int32_t listIndex, bool windowed);
    DisplayResult CreateDevice(std::uint32_t adapter, std::int32_t listIndex, bool windowed);
    DisplayResult Reset();
    DisplayResult ResetWithMode(std::int32_t listIndex, bool windowed);
    DisplayResult ResizeBackBuffer(std::uint32_t width, std::uint32_t height);
    // Releases the device, then the display system, and forgets what they were set up with.
    void Release();
    DisplayResult ChooseMultisample();
    DisplayResult CheckShaderVersions() const;
    DisplayResult CheckDxtFiltering(std::uint32_t adapter, std::int32_t listIndex);
    DisplayResult SetFilterLevel(std::int32_t level);
    void SetAntialias(bool on);
    void SetSyncEveryFrame(bool on);
    DisplayResult GetDirect3D(platform::DisplaySystem** system) const;
    DisplayResult GetDevice(platform::GpuDevice** device) const;
    DisplayResult GetDeviceType(platform::DeviceType* type) const;
    // The render-state cache forgets what the device holds, so everything is sent again.
    void ResetStateCache();
    void ApplyAntialiasState(bool on);

    // Device-side creation for the resource objects. Buffers: usage kind 0 static in the
    // managed pool, 1 dynamic in the default pool, others kDisplayFail; a buffer that exists
    // is left alone; on success copySize bytes of source (or of the kept copy) are written in.
    DisplayResult CreateVertexBuffer(const BufferDesc& desc, const std::uint8_t* source,
                                     platform::GpuVertexBuffer** buffer);
    DisplayResult CreateIndexBuffer(const BufferDesc& desc, const std::uint8_t* source,
                                    platform::GpuIndexBuffer** buffer);
    // Creates the resource's object by its kind (see ResourceDesc) and fetches its surface.
    DisplayResult CreateTextureResource(TextureResource& resource);
    // Releases the surface, then the texture.
    void ReleaseTextureResource(TextureResource& resource);

    const platform::PresentParameters& PresentParameters() const { return m_parameters; }
    const platform::DeviceCaps& Caps() const { return m_caps; }
    bool LinearFilteringUsable() const { return m_linearFilteringUsable; }
    std::int32_t FilterLevel() const { return m_filterLevel; }
    std::int32_t ListIndexInUse() const { return m_listIndexInUse; }
    std::uint32_t MultisampleType() const { return m_multisampleType; }

private:
    DisplayResult ResetDevice();

    std::uint32_t m_multisampleType = 0;
    std::uint32_t m_multisampleQuality = 0;
    bool m_syncEveryFrame = true;
    bool m_antialias = false;
    std::int32_t m_filterLevel = 3;
    bool m_linearFilteringUsable = false;
    std::uint32_t m_adapterInUse = 0;
    platform::DeviceCaps m_caps{};
    platform::WindowId m_deviceWindow = platform::kNoWindow;
    bool m_windowed = true;
    std::int32_t m_listIndexInUse = -1;
    platform::DisplaySystem* m_system = nullptr;
    platform::GpuDevice* m_device = nullptr;
    platform::DeviceType m_deviceType = platform::DeviceType::Hardware;
    platform::PresentParameters m_parameters{};
    platform::WindowId m_focusWindow = platform::kNoWindow;
};
