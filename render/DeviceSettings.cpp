/*
 * Reads the adapters and their modes, filters them into a short list, and creates and resets the
 * display device from entries of that list. DeviceSettings::Init must come first: it makes the
 * display system and fills AdapterList, from which DisplayModeList::Build picks modes.
 * CreateDevice and ResetWithMode both go through PrepareParams, which turns a list index into
 * present parameters and refreshes the filtering and multisample findings. SetAntialias and
 * SetSyncEveryFrame only change those parameters, and the device follows at its next reset.
 */
#include "render/DeviceSettings.h"

#include <cstring>
#include <new>

#include "platform/Debug.h"
#include "render/RenderStateCache.h"

using namespace platform;

// ---- AdapterInfo ----------------------------------------------------------------------------

DisplayResult AdapterInfo::Init(DisplaySystem* displaySystem, std::int32_t adapterOrdinal) {
    if (initialised) return kDisplayFail;
    // The reference is taken before anything can fail, so Release has one to give back even when
    // the reads below stop early. In that case initialised stays false and AdapterList::Record
    // refuses the record.
    AddRef(displaySystem);
    system = displaySystem;
    ordinal = adapterOrdinal;
    std::memset(&identifier, 0, sizeof identifier);
    const std::uint32_t adapter = static_cast<std::uint32_t>(adapterOrdinal);
    DisplayResult result = GetAdapterIdentifier(system, adapter, 0, &identifier);
    if (result < 0) return result;
    for (std::uint32_t format = display_format::kFirstDisplay; format <= display_format::kLastDisplay;
         ++format) {
        const std::uint32_t count = GetAdapterModeCount(system, adapter, format);
        // A format the adapter does not offer is left out of both tables. Modes are appended
        // format by format, so a mode's index runs on across formats: with 10 modes in the first
        // and 5 in the second, index 12 is the third mode of the second.
        if (count == 0) continue;
        if (formatCount < kMaxFormats) formats[formatCount++] = format;
        for (std::uint32_t i = 0; i < count; ++i) {
            DisplayMode mode{};
            result = EnumAdapterModes(system, adapter, format, i, &mode);
            if (result < 0) return result;
            // Modes beyond the table are dropped.
            if (modeCount < kMaxModes) modes[modeCount++] = mode;
        }
    }
    initialised = true;
    return kDisplayOk;
}

void AdapterInfo::Release() {
    if (system) platform::Release(system);
    system = nullptr;
    modeCount = 0;
    formatCount = 0;
    initialised = false;
}

// ---- AdapterList ----------------------------------------------------------------------------

AdapterList& AdapterList::Instance() {
    static AdapterList list;
    return list;
}

// Only forgets: no reference is dropped and no array freed here, which is why Release calls it
// last.
void AdapterList::Clear() {
    m_counted = false;
    m_system = nullptr;
    m_adapters = nullptr;
    m_count = 0;
    m_recordCount = 0;
}

DisplayResult AdapterList::Init(DisplaySystem* system) {
    if (m_system || m_adapters) Release();
    AddRef(system);
    m_system = system;
    m_count = GetAdapterCount(system);
    // nothrow turns lack of memory into kDisplayFail. With no adapters one record is still
    // allocated, but m_recordCount stays 0, so Record refuses every index.
    m_adapters = new (std::nothrow) AdapterInfo[m_count ? m_count : 1];
    if (!m_adapters) {
        m_count = 0;
        return kDisplayFail;
    }
    m_recordCount = m_count;
    for (std::uint32_t i = 0; i < m_count; ++i) {
        DisplayResult result = m_adapters[i].Init(system, static_cast<std::int32_t>(i));
        if (result < 0) return result;
    }
    m_counted = true;
    return kDisplayOk;
}

DisplayResult AdapterList::GetCount(std::uint32_t* count) {
    if (!m_counted && m_system) m_count = GetAdapterCount(m_system);
    if (count) *count = m_count;
    return kDisplayOk;
}

const AdapterInfo* AdapterList::Record(std::uint32_t adapter) const {
    // The count may be re-read after Init; only the records that were made exist.
    if (!m_adapters || adapter >= m_recordCount || !m_adapters[adapter].initialised) return nullptr;
    return &m_adapters[adapter];
}

DisplayResult AdapterList::GetModeCount(std::uint32_t adapter, std::uint32_t* count) {
    const AdapterInfo* record = Record(adapter);
    if (!record) return kDisplayFail;
    if (count) *count = record->modeCount;
    return kDisplayOk;
}

DisplayResult AdapterList::GetMode(std::uint32_t adapter, std::uint32_t modeIndex, DisplayMode* mode) {
    const AdapterInfo* record = Record(adapter);
    if (!record || modeIndex >= record->modeCount) return kDisplayFail;
    if (mode) *mode = record->modes[modeIndex];
    return kDisplayOk;
}

void AdapterList::Release() {
    // The list's own reference goes first; each record that was set up holds another one, so the
    // system lasts until the loop below has released them.
    if (m_system) platform::Release(m_system);
    if (m_adapters) {
        for (std::uint32_t i = 0; i < m_recordCount; ++i) m_adapters[i].Release();
        delete[] m_adapters;
    }
    Clear();
}

// ---- DisplayModeList ------------------------------------------------------------------------

DisplayModeList& DisplayModeList::Instance() {
    static DisplayModeList list;
    return list;
}

// Replaces the list with the modes of one adapter that pass both tests. Entries hold indices, not
// modes: if the adapter's mode 0 is 320x200 and mode 1 is 640x480, a minimum of 640x480 makes list
// index 0 stand for mode 1. The display system must already exist, because the format test asks
// it.
DisplayResult DisplayModeList::Build(std::uint32_t adapter, std::uint32_t minWidth, std::uint32_t minHeight,
                                     std::uint32_t maxWidth, std::uint32_t maxHeight) {
    AdapterList& adapters = AdapterList::Instance();
    adapters.GetCount(nullptr);
    if (m_built) Clear();
    std::uint32_t modeCount = 0;
    DisplayResult result = adapters.GetModeCount(adapter, &modeCount);
    if (result < 0) return result;
    DisplaySystem* system = nullptr;
    DeviceType type = DeviceType::Hardware;
    DeviceSettings::Instance().GetDirect3D(&system);
    DeviceSettings::Instance().GetDeviceType(&type);
    for (std::uint32_t i = 0; i < modeCount; ++i) {
        DisplayMode mode{};
        result = adapters.GetMode(adapter, i, &mode);
        if (result < 0) return result;
        if (mode.width < minWidth || mode.width > maxWidth || mode.height < minHeight ||
            mode.height > maxHeight) {
            continue;
        }
        result = CheckDeviceFormat(system, adapter, type, mode.format, kUsageRenderTarget, kResourceSurface,
                                   display_format::kA8R8G8B8);
        if (result < 0) {
            DebugPrintf("DisplayModeList: %ux%u %uHz format %u cannot render: %s\n", mode.width, mode.height,
                        mode.refreshRate, mode.format, DisplayResultName(result));
            continue;
        }
        if (m_count < kCapacity) m_entries[m_count++] = {adapter, i};
    }
    if (m_count == 0) return kDisplayFail;
    m_built = true;
    return kDisplayOk;
}

DisplayResult DisplayModeList::GetCount(std::uint32_t* count) const {
    if (count) *count = m_count;
    return m_count == 0 ? kDisplayFail : kDisplayOk;
}

DisplayResult DisplayModeList::GetMode(std::uint32_t adapter, std::uint32_t listIndex,
                                       DisplayMode* mode) const {
    if (listIndex >= m_count) return kDisplayFail;
    // The index is looked up in the table of the adapter passed in, so pass the one the list was
    // built for.
    return AdapterList::Instance().GetMode(adapter, m_entries[listIndex].modeIndex, mode);
}

// Finds the first entry whose mode equals the wanted one. listIndex is written only on a match, so
// the caller's starting value survives a miss.
DisplayResult DisplayModeList::FindMode(std::uint32_t adapter, const DisplayMode& wanted,
                                        std::uint32_t* listIndex) const {
    for (std::uint32_t i = 0; i < m_count; ++i) {
        DisplayMode mode{};
        if (GetMode(adapter, i, &mode) >= 0 && mode == wanted) {
            if (listIndex) *listIndex = i;
            return kDisplayOk;
        }
    }
    return kDisplayFail;
}

void DisplayModeList::Clear() {
    m_count = 0;
    m_built = false;
}

// ---- DeviceSettings -------------------------------------------------------------------------

DeviceSettings& DeviceSettings::Instance() {
    static DeviceSettings settings;
    return settings;
}

// Can be called again: an existing display system is kept and both lists are read anew. Only a
// missing display system is reported; a failed adapter or mode list shows up later, when a list
// entry is read.
DisplayResult DeviceSettings::Init(WindowId window) {
    m_focusWindow = window;
    if (!m_system) {
        m_system = CreateDisplaySystem(kDisplayInterfaceVersion);
        if (!m_system) return kDisplayFail;
    }
    m_deviceWindow = window;
    AdapterList::Instance().Init(m_system);
    DisplayModeList::Instance().Build(0, 640, 480, 1600, 1200);
    return kDisplayOk;
}

// Turns a list index into present parameters without touching the device. It changes m_parameters
// and m_windowed at once, so a caller whose reset may fail has to save them first, as
// ResetWithMode does.
DisplayResult DeviceSettings::PrepareParams(std::uint32_t adapter, std::int32_t listIndex, bool windowed) {
    if (listIndex == m_listIndexInUse && windowed == m_windowed && adapter == m_adapterInUse)
        return kDisplayOk;
    DisplayMode mode{};
    DisplayResult result =
        DisplayModeList::Instance().GetMode(adapter, static_cast<std::uint32_t>(listIndex), &mode);
    if (result < 0) return result;
    m_parameters.backBufferFormat = display_format::kA8R8G8B8;
    if (windowed) {
        m_windowed = true;
        // In windowed mode Direct3D takes a zero size from the client area of the device window,
        // and the refresh rate has to be 0.
        m_parameters.backBufferWidth = 0;
        m_parameters.backBufferHeight = 0;
        m_parameters.fullScreenRefreshRate = 0;
        m_parameters.windowed = 1;
    } else {
        m_parameters.backBufferWidth = mode.width;
        m_parameters.backBufferHeight = mode.height;
        m_parameters.fullScreenRefreshRate = mode.refreshRate;
        m_windowed = false;
        m_parameters.windowed = 0;
    }
    // Both answers depend on the mode just chosen: the filter check uses its format, the
    // multisample search the windowed flag. Their results are kept in members, and a failure here
    // does not stop the preparation.
    CheckDxtFiltering(adapter, listIndex);
    ChooseMultisample();
    return kDisplayOk;
}

DisplayResult DeviceSettings::CreateDevice(std::uint32_t adapter, std::int32_t listIndex, bool windowed) {
    m_parameters.backBufferCount = 0;
    m_parameters.multisampleType = 0;
    m_parameters.multisampleQuality = 0;
    // Direct3D accepts multisampling only with the discard swap effect, so SetAntialias depends on
    // this line.
    m_parameters.swapEffect = kSwapEffectDiscard;
    m_parameters.deviceWindow = m_deviceWindow;
    m_parameters.enableAutoDepthStencil = 1;
    m_parameters.autoDepthStencilFormat = display_format::kD24S8;
    m_parameters.flags = 0;
    m_parameters.presentationInterval = kPresentIntervalDefault;
    // A mode that cannot be read leaves nothing sensible to create the device with.
    DisplayResult result = PrepareParams(adapter, listIndex, windowed);
    if (result < 0) return result;
    result = platform::CreateDevice(m_system, adapter, m_deviceType, m_focusWindow,
                                    kCreateHardwareVertexProcessing, &m_parameters, &m_device);
    if (result >= 0 && !m_device) result = kDisplayFail;  // success without a device is no success
    if (result < 0) {
        DebugPrintf("DeviceSettings: device creation failed: %s\n", DisplayResultName(result));
        return result;
    }
    GetDeviceCaps(m_device, &m_caps);
    // Recorded only after success. Setting them earlier would make PrepareParams take a failed
    // attempt for the mode in use and skip its work on the next try.
    m_adapterInUse = adapter;
    m_listIndexInUse = listIndex;
    m_parameters.flags = 0;
    SetFilterLevel(1);
    return kDisplayOk;
}

// Direct3D refuses a reset while default-pool resources are alive, so the caller releases them
// first, as DisplayDevice::ReleaseForReset does. A null device fails.
DisplayResult DeviceSettings::ResetDevice() {
    if (!m_device || platform::Reset(m_device, &m_parameters) < 0) return kDisplayFail;
    m_parameters.flags = 0;
    return kDisplayOk;
}

DisplayResult DeviceSettings::Reset() { return ResetDevice(); }

DisplayResult DeviceSettings::ResetWithMode(std::int32_t listIndex, bool windowed) {
    if (listIndex == m_listIndexInUse && windowed == m_windowed) return kDisplayOk;
    const platform::PresentParameters saved = m_parameters;
    const bool savedWindowed = m_windowed;
    auto restore = [&] {
        m_parameters.backBufferWidth = saved.backBufferWidth;
        m_parameters.backBufferHeight = saved.backBufferHeight;
        m_parameters.backBufferFormat = saved.backBufferFormat;
        m_parameters.fullScreenRefreshRate = saved.fullScreenRefreshRate;
        m_parameters.windowed = saved.windowed;
        m_windowed = savedWindowed;
    };
    // A list entry that cannot be read never reaches the device.
    DisplayResult result = PrepareParams(m_adapterInUse, listIndex, windowed);
    if (result < 0) {
        restore();
        return result;
    }
    if (ResetDevice() >= 0) {
        m_listIndexInUse = listIndex;
        return kDisplayOk;
    }
    restore();
    // Tries to bring the device back in its old mode. The answer is still a failure even when this
    // works, because the requested mode is not running.
    ResetDevice();
    return kDisplayFail;
}

DisplayResult DeviceSettings::ResizeBackBuffer(std::uint32_t width, std::uint32_t height) {
    if (m_device && TestCooperativeLevel(m_device) == kDisplayDeviceNotReset) ResetDevice();
    const std::uint32_t savedWidth = m_parameters.backBufferWidth;
    const std::uint32_t savedHeight = m_parameters.backBufferHeight;
    m_parameters.backBufferWidth = width;
    m_parameters.backBufferHeight = height;
    if (ResetDevice() >= 0) return kDisplayOk;
    m_parameters.backBufferWidth = savedWidth;
    m_parameters.backBufferHeight = savedHeight;
    ResetDevice();
    return kDisplayFail;
}

void DeviceSettings::Release() {
    if (m_device) platform::Release(m_device);
    if (m_system) platform::Release(m_system);
    // With nothing held the settings describe nothing: a later creation starts afresh.
    *this = DeviceSettings();
}

DisplayResult DeviceSettings::ChooseMultisample() {
    if (!m_system) return kDisplayFail;
    // Types are tried upwards and each accepted one overwrites the last, so the highest wins.
    // Quality is counted from 0: 4 levels give quality 3. If types 2 and 4 pass and nothing higher
    // does, type 4 is kept.
    for (std::uint32_t type = 0; type <= kMaxMultisampleType; ++type) {
        std::uint32_t levels = 0;
        if (CheckDeviceMultisampleType(m_system, m_adapterInUse, m_deviceType, m_parameters.backBufferFormat,
                                       m_windowed, type, &levels) >= 0) {
            m_multisampleType = type;
            m_multisampleQuality = levels > 0 ? levels - 1 : 0;
        }
    }
    return m_multisampleType <= 1 ? kDisplayFail : kDisplayOk;
}

// Reads the capabilities CreateDevice stored, so it is of use only after that. Both shader kinds
// must reach 1.1.
DisplayResult DeviceSettings::CheckShaderVersions() const {
    if (m_caps.vertexShaderVersion >= VertexShaderVersion(1, 1) &&
        m_caps.pixelShaderVersion >= PixelShaderVersion(1, 1)) {
        return kDisplayOk;
    }
    return kDisplayFail;
}

DisplayResult DeviceSettings::CheckDxtFiltering(std::uint32_t adapter, std::int32_t listIndex) {
    DisplayMode mode{};
    DisplayResult result =
        DisplayModeList::Instance().GetMode(adapter, static_cast<std::uint32_t>(listIndex), &mode);
    if (result < 0) return result;
    static constexpr std::uint32_t kFormats[] = {display_format::kDxt1, display_format::kDxt2,
                                                 display_format::kDxt3, display_format::kDxt4,
                                                 display_format::kDxt5};
    // Bitwise AND: the combined value is negative only when every format fails.
    std::uint32_t combined = 0xFFFFFFFFu;
    for (std::uint32_t format : kFormats) {
        combined &= static_cast<std::uint32_t>(CheckDeviceFormat(
            m_system, adapter, m_deviceType, mode.format, kUsageQueryFilter, kResourceTexture, format));
    }
    // One format answering 0 clears every bit of the combined value, so a single filterable format
    // is enough. Five equal failure codes come through unchanged as a negative result.
    m_linearFilteringUsable = combined == 0;
    return static_cast<DisplayResult>(combined);
}

// Level 0 uses point filtering throughout, 1 makes magnification and minification linear, and 2
// the mip filter as well. Without usable linear filtering every one of them ends as point. Other
// levels, such as the initial 3, are remembered and leave the samplers untouched.
DisplayResult DeviceSettings::SetFilterLevel(std::int32_t level) {
    m_filterLevel = level;
    if (level < 0 || level > 2) return kDisplayOk;
    if (!m_device) return kDisplayFail;
    const std::uint32_t linear = m_linearFilteringUsable ? kFilterLinear : kFilterPoint;
    const std::uint32_t minMag = level == 0 ? kFilterPoint : linear;
    const std::uint32_t mip = level == 2 ? linear : kFilterPoint;
    DisplayResult first = kDisplayOk;
    for (std::uint32_t stage = 0; stage < 4; ++stage) {
        const std::uint32_t states[3][2] = {
            {kSamplerMagFilter, minMag}, {kSamplerMinFilter, minMag}, {kSamplerMipFilter, mip}};
        for (const auto& state : states) {
            DisplayResult result = SetSamplerState(m_device, stage, state[0], state[1]);
            // The first error is kept for the answer, and the remaining states are still sent.
            if (result < 0 && first >= 0) first = result;
        }
    }
    return first;
}

void DeviceSettings::SetAntialias(bool on) {
    m_antialias = on;
    m_parameters.multisampleType = on ? m_multisampleType : 0;
    m_parameters.multisampleQuality = on ? m_multisampleQuality : 0;
}

void DeviceSettings::SetSyncEveryFrame(bool on) {
    m_syncEveryFrame = on;
    m_parameters.presentationInterval = on ? kPresentIntervalDefault : kPresentIntervalImmediate;
}

// Lends the pointer without adding a reference, so the caller must not release it. It is null
// before Init, and GetDevice lends the device in the same way.
DisplayResult DeviceSettings::GetDirect3D(DisplaySystem** system) const {
    if (system) *system = m_system;
    return kDisplayOk;
}

DisplayResult DeviceSettings::GetDevice(GpuDevice** device) const {
    if (device) *device = m_device;
    return kDisplayOk;
}

DisplayResult DeviceSettings::GetDeviceType(DeviceType* type) const {
    if (type) *type = m_deviceType;
    return kDisplayOk;
}

void DeviceSettings::ResetStateCache() {
    // A reset device holds its own defaults, not ours: send ours again.
    RenderStateCache::Instance().Forget();
    RenderStateCache::Instance().ResendDefaults();
}

void DeviceSettings::ApplyAntialiasState(bool on) {
    RenderStateCache::Instance().SetRenderState(kRenderStateMultisampleAntialias, on ? 1u : 0u);
}
