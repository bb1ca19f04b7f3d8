#include "render/DeviceSettings.h"

#include <cstring>
#include <new>

#include "platform/Debug.h"
#include "render/RenderStateCache.h"

using namespace platform;

// ---- AdapterInfo ----------------------------------------------------------------------------

DisplayResult AdapterInfo::Init(DisplaySystem* displaySystem, std::int32_t adapterOrdinal) {
    if (initialised) return kDisplayFail;
    AddRef(displaySystem);
    system = displaySystem;
    ordinal = adapterOrdinal;
    std::memset(&identifier, 0, sizeof identifier);
    const std::uint32_t adapter = static_cast<std::uint32_t>(adapterOrdinal);
    DisplayResult result = GetAdapterIdentifier(system, adapter, 0, &identifier);
    if (result < 0) return result;
    for (std::uint32_t format = display_format::kFirstDisplay; format <= display_format::kLastDisplay; ++format) {
        const std::uint32_t count = GetAdapterModeCount(system, adapter, format);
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

void AdapterList::Clear() {
    counted_ = false;
    system_ = nullptr;
    adapters_ = nullptr;
    count_ = 0;
    recordCount_ = 0;
}

DisplayResult AdapterList::Init(DisplaySystem* system) {
    if (system_ || adapters_) Release();
    AddRef(system);
    system_ = system;
    count_ = GetAdapterCount(system);
    adapters_ = new (std::nothrow) AdapterInfo[count_ ? count_ : 1];
    if (!adapters_) {
        count_ = 0;
        return kDisplayFail;
    }
    recordCount_ = count_;
    for (std::uint32_t i = 0; i < count_; ++i) {
        DisplayResult result = adapters_[i].Init(system, static_cast<std::int32_t>(i));
        if (result < 0) return result;
    }
    counted_ = true;
    return kDisplayOk;
}

DisplayResult AdapterList::GetCount(std::uint32_t* count) {
    if (!counted_ && system_) count_ = GetAdapterCount(system_);
    if (count) *count = count_;
    return kDisplayOk;
}

const AdapterInfo* AdapterList::Record(std::uint32_t adapter) const {
    // The count may be re-read after Init; only the records that were made exist.
    if (!adapters_ || adapter >= recordCount_ || !adapters_[adapter].initialised) return nullptr;
    return &adapters_[adapter];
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
    if (system_) platform::Release(system_);
    if (adapters_) {
        for (std::uint32_t i = 0; i < recordCount_; ++i) adapters_[i].Release();
        delete[] adapters_;
    }
    Clear();
}

// ---- DisplayModeList ------------------------------------------------------------------------

DisplayModeList& DisplayModeList::Instance() {
    static DisplayModeList list;
    return list;
}

DisplayResult DisplayModeList::Build(std::uint32_t adapter, std::uint32_t minWidth, std::uint32_t minHeight,
                                     std::uint32_t maxWidth, std::uint32_t maxHeight) {
    AdapterList& adapters = AdapterList::Instance();
    adapters.GetCount(nullptr);
    if (built_) Clear();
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
        if (mode.width < minWidth || mode.width > maxWidth || mode.height < minHeight || mode.height > maxHeight) {
            continue;
        }
        result = CheckDeviceFormat(system, adapter, type, mode.format, kUsageRenderTarget, kResourceSurface,
                                   display_format::kA8R8G8B8);
        if (result < 0) {
            DebugPrintf("DisplayModeList: %ux%u %uHz format %u cannot render: %s\n", mode.width, mode.height,
                        mode.refreshRate, mode.format, DisplayResultName(result));
            continue;
        }
        if (count_ < kCapacity) entries_[count_++] = {adapter, i};
    }
    if (count_ == 0) return kDisplayFail;
    built_ = true;
    return kDisplayOk;
}

DisplayResult DisplayModeList::GetCount(std::uint32_t* count) const {
    if (count) *count = count_;
    return count_ == 0 ? kDisplayFail : kDisplayOk;
}

DisplayResult DisplayModeList::GetMode(std::uint32_t adapter, std::uint32_t listIndex, DisplayMode* mode) const {
    if (listIndex >= count_) return kDisplayFail;
    return AdapterList::Instance().GetMode(adapter, entries_[listIndex].modeIndex, mode);
}

DisplayResult DisplayModeList::FindMode(std::uint32_t adapter, const DisplayMode& wanted,
                                        std::uint32_t* listIndex) const {
    for (std::uint32_t i = 0; i < count_; ++i) {
        DisplayMode mode{};
        if (GetMode(adapter, i, &mode) >= 0 && mode == wanted) {
            if (listIndex) *listIndex = i;
            return kDisplayOk;
        }
    }
    return kDisplayFail;
}

void DisplayModeList::Clear() {
    count_ = 0;
    built_ = false;
}

// ---- DeviceSettings -------------------------------------------------------------------------

DeviceSettings& DeviceSettings::Instance() {
    static DeviceSettings settings;
    return settings;
}

DisplayResult DeviceSettings::Init(WindowId window) {
    focusWindow_ = window;
    if (!system_) {
        system_ = CreateDisplaySystem(kDirectDisplayVersion);
        if (!system_) return kDisplayFail;
    }
    deviceWindow_ = window;
    AdapterList::Instance().Init(system_);
    DisplayModeList::Instance().Build(0, 640, 480, 1600, 1200);
    return kDisplayOk;
}

DisplayResult DeviceSettings::PrepareParams(std::uint32_t adapter, std::int32_t listIndex, bool windowed) {
    if (listIndex == listIndexInUse_ && windowed == windowed_ && adapter == adapterInUse_) return kDisplayOk;
    DisplayMode mode{};
    DisplayResult result =
        DisplayModeList::Instance().GetMode(adapter, static_cast<std::uint32_t>(listIndex), &mode);
    if (result < 0) return result;
    parameters_.backBufferFormat = display_format::kA8R8G8B8;
    if (windowed) {
        windowed_ = true;
        parameters_.backBufferWidth = 0;
        parameters_.backBufferHeight = 0;
        parameters_.fullScreenRefreshRate = 0;
        parameters_.windowed = 1;
    } else {
        parameters_.backBufferWidth = mode.width;
        parameters_.backBufferHeight = mode.height;
        parameters_.fullScreenRefreshRate = mode.refreshRate;
        windowed_ = false;
        parameters_.windowed = 0;
    }
    CheckDxtFiltering(adapter, listIndex);
    ChooseMultisample();
    return kDisplayOk;
}

DisplayResult DeviceSettings::CreateDevice(std::uint32_t adapter, std::int32_t listIndex, bool windowed) {
    parameters_.backBufferCount = 0;
    parameters_.multisampleType = 0;
    parameters_.multisampleQuality = 0;
    parameters_.swapEffect = kSwapEffectDiscard;
    parameters_.deviceWindow = deviceWindow_;
    parameters_.enableAutoDepthStencil = 1;
    parameters_.autoDepthStencilFormat = display_format::kD24S8;
    parameters_.flags = 0;
    parameters_.presentationInterval = kPresentIntervalDefault;
    // A mode that cannot be read leaves nothing sensible to create the device with.
    DisplayResult result = PrepareParams(adapter, listIndex, windowed);
    if (result < 0) return result;
    result = platform::CreateDevice(system_, adapter, deviceType_, focusWindow_, kCreateHardwareVertexProcessing,
                                    &parameters_, &device_);
    if (result < 0) {
        DebugPrintf("DeviceSettings: device creation failed: %s\n", DisplayResultName(result));
        return result;
    }
    if (device_) GetDeviceCaps(device_, &caps_);
    adapterInUse_ = adapter;
    listIndexInUse_ = listIndex;
    parameters_.flags = 0;
    SetFilterLevel(1);
    return kDisplayOk;
}

DisplayResult DeviceSettings::ResetDevice() {
    if (!device_ || platform::Reset(device_, &parameters_) < 0) return kDisplayFail;
    parameters_.flags = 0;
    return kDisplayOk;
}

DisplayResult DeviceSettings::Reset() { return ResetDevice(); }

DisplayResult DeviceSettings::ResetWithMode(std::int32_t listIndex, bool windowed) {
    if (listIndex == listIndexInUse_ && windowed == windowed_) return kDisplayOk;
    const platform::PresentParameters saved = parameters_;
    const bool savedWindowed = windowed_;
    auto restore = [&] {
        parameters_.backBufferWidth = saved.backBufferWidth;
        parameters_.backBufferHeight = saved.backBufferHeight;
        parameters_.backBufferFormat = saved.backBufferFormat;
        parameters_.fullScreenRefreshRate = saved.fullScreenRefreshRate;
        parameters_.windowed = saved.windowed;
        windowed_ = savedWindowed;
    };
    // A list entry that cannot be read never reaches the device.
    DisplayResult result = PrepareParams(adapterInUse_, listIndex, windowed);
    if (result < 0) {
        restore();
        return result;
    }
    if (ResetDevice() >= 0) {
        listIndexInUse_ = listIndex;
        return kDisplayOk;
    }
    restore();
    ResetDevice();
    return kDisplayFail;
}

DisplayResult DeviceSettings::ResizeBackBuffer(std::uint32_t width, std::uint32_t height) {
    if (device_ && TestCooperativeLevel(device_) == kDisplayDeviceNotReset) ResetDevice();
    const std::uint32_t savedWidth = parameters_.backBufferWidth;
    const std::uint32_t savedHeight = parameters_.backBufferHeight;
    parameters_.backBufferWidth = width;
    parameters_.backBufferHeight = height;
    if (ResetDevice() >= 0) return kDisplayOk;
    parameters_.backBufferWidth = savedWidth;
    parameters_.backBufferHeight = savedHeight;
    ResetDevice();
    return kDisplayFail;
}

void DeviceSettings::Release() {
    if (device_) platform::Release(device_);
    if (system_) platform::Release(system_);
    // With nothing held the settings describe nothing: a later creation starts afresh.
    *this = DeviceSettings();
}

DisplayResult DeviceSettings::ChooseMultisample() {
    if (!system_) return kDisplayFail;
    for (std::uint32_t type = 0; type <= kMaxMultisampleType; ++type) {
        std::uint32_t levels = 0;
        if (CheckDeviceMultisampleType(system_, adapterInUse_, deviceType_, parameters_.backBufferFormat, windowed_,
                                       type, &levels) >= 0) {
            multisampleType_ = type;
            multisampleQuality_ = levels > 0 ? levels - 1 : 0;
        }
    }
    return multisampleType_ <= 1 ? kDisplayFail : kDisplayOk;
}

DisplayResult DeviceSettings::CheckShaderVersions() const {
    if (caps_.vertexShaderVersion >= VertexShaderVersion(1, 1) && caps_.pixelShaderVersion >= PixelShaderVersion(1, 1)) {
        return kDisplayOk;
    }
    return kDisplayFail;
}

DisplayResult DeviceSettings::CheckDxtFiltering(std::uint32_t adapter, std::int32_t listIndex) {
    DisplayMode mode{};
    DisplayResult result = DisplayModeList::Instance().GetMode(adapter, static_cast<std::uint32_t>(listIndex), &mode);
    if (result < 0) return result;
    static constexpr std::uint32_t kFormats[] = {display_format::kDxt1, display_format::kDxt2, display_format::kDxt3,
                                                 display_format::kDxt4, display_format::kDxt5};
    // Bitwise AND: the combined value is negative only when every format fails.
    std::uint32_t combined = 0xFFFFFFFFu;
    for (std::uint32_t format : kFormats) {
        combined &= static_cast<std::uint32_t>(
            CheckDeviceFormat(system_, adapter, deviceType_, mode.format, kUsageQueryFilter, kResourceTexture, format));
    }
    linearFilteringUsable_ = combined == 0;
    return static_cast<DisplayResult>(combined);
}

DisplayResult DeviceSettings::SetFilterLevel(std::int32_t level) {
    filterLevel_ = level;
    if (level < 0 || level > 2) return kDisplayOk;
    if (!device_) return kDisplayFail;
    const std::uint32_t linear = linearFilteringUsable_ ? kFilterLinear : kFilterPoint;
    const std::uint32_t minMag = level == 0 ? kFilterPoint : linear;
    const std::uint32_t mip = level == 2 ? linear : kFilterPoint;
    DisplayResult first = kDisplayOk;
    for (std::uint32_t stage = 0; stage < 4; ++stage) {
        const std::uint32_t states[3][2] = {{kSamplerMagFilter, minMag}, {kSamplerMinFilter, minMag}, {kSamplerMipFilter, mip}};
        for (const auto& state : states) {
            DisplayResult result = SetSamplerState(device_, stage, state[0], state[1]);
            if (result < 0 && first >= 0) first = result;
        }
    }
    return first;
}

void DeviceSettings::SetAntialias(bool on) {
    antialias_ = on;
    parameters_.multisampleType = on ? multisampleType_ : 0;
    parameters_.multisampleQuality = on ? multisampleQuality_ : 0;
}

void DeviceSettings::SetSyncEveryFrame(bool on) {
    syncEveryFrame_ = on;
    parameters_.presentationInterval = on ? kPresentIntervalDefault : kPresentIntervalImmediate;
}

DisplayResult DeviceSettings::GetDirect3D(DisplaySystem** system) const {
    if (system) *system = system_;
    return kDisplayOk;
}

DisplayResult DeviceSettings::GetDevice(GpuDevice** device) const {
    if (device) *device = device_;
    return kDisplayOk;
}

DisplayResult DeviceSettings::GetDeviceType(DeviceType* type) const {
    if (type) *type = deviceType_;
    return kDisplayOk;
}

void DeviceSettings::ResetStateCache() { RenderStateCache::Instance().Forget(); }

void DeviceSettings::ApplyAntialiasState(bool on) {
    RenderStateCache::Instance().SetRenderState(kRenderStateMultisampleAntialias, on ? 1u : 0u);
}
