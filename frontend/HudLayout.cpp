#include "frontend/HudLayout.h"

#include <cstring>

#include "core/Factory.h"
#include "core/FileSystem.h"
#include "core/TextManager.h"
#include "platform/Debug.h"

void HudElement::SetText(const char16_t* value) {
    formatIsText = value != nullptr;
    text[0] = 0;
    if (!value) return;
    int n = 0;
    for (; n < kTextCapacity - 1 && value[n] != 0; ++n) text[n] = value[n];
    text[n] = 0;
}

const char* HudLayoutFile(int32_t gameMode, int32_t mission) {
    const int32_t m = gameMode;
    if (m >= 32 && m <= 37) return "OVERLAYS\\DG_QUICKCHASE.BIN";
    if ((m >= 38 && m <= 40) || (m >= 42 && m <= 44) || (m >= 46 && m <= 48)) return "OVERLAYS\\DG_GETAWAY.BIN";
    if ((m >= 50 && m <= 67) || (m >= 71 && m <= 76)) return "OVERLAYS\\DG_GENERAL.BIN";
    return mission == 178 ? "OVERLAYS\\CHASE_TRAIN.BIN" : "OVERLAYS\\TAKE_A_RIDE.BIN";
}

void HudLayout::Load(const char* path) {
    Release();
    auto* texts = ServiceTable::Get<TextManager>(ServiceId::TextManager);
    textHandle_ = texts ? texts->Load(kHudTextPath) : -1;
    if (textHandle_ == -1) {
        platform::DebugOutput("HudLayout: no overlay texts, no layout\n");
        return;
    }
    file_ = FileSystem::Open(path, 0);
    if (file_ < 0) {
        file_ = -1;
        platform::DebugPrintf("HudLayout: cannot open %s\n", path);
        return;
    }
    const int32_t size = FileSystem::Size(file_);
    auto* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList);
    if (size <= 0 || !tasks) {
        FileSystem::Close(file_);
        file_ = -1;
        return;
    }
    buffer_.assign(size_t(size), 0);
    for (uint8_t& g : groups_) g = 1;
    state_ = kReadNotStarted;
    loading_ = true;
    if (!tasks->AddTask(this)) {
        FileSystem::Close(file_);
        file_ = -1;
        buffer_.clear();
        loading_ = false;
    }
}

void HudLayout::Release() {
    if (loading_) {
        if (auto* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList)) tasks->Cancel(this);
        loading_ = false;
    }
    if (file_ >= 0) FileSystem::Close(file_);
    file_ = -1;
    buffer_.clear();
    buffer_.shrink_to_fit();
    if (textHandle_ != -1) {
        if (auto* texts = ServiceTable::Get<TextManager>(ServiceId::TextManager)) texts->Release(textHandle_);
    }
    textHandle_ = -1;
    count_ = 0;
    state_ = kReadNotStarted;
}

bool HudLayout::Run() {
    switch (state_) {
    case kReadNotStarted:
        if (file_ < 0 || !FileSystem::Read(file_, buffer_.data(), uint32_t(buffer_.size()))) {
            // Nothing to read: an empty layout.
            state_ = kDone;
            loading_ = false;
            buffer_.clear();
            return true;
        }
        state_ = kReading;
        return false;
    case kReading:
        if (FileSystem::IsBusy(file_)) return false;
        FileSystem::Close(file_);
        file_ = -1;
        Parse(buffer_.data(), buffer_.size());
        state_ = kDone;
        buffer_.clear();
        buffer_.shrink_to_fit();
        loading_ = false;
        return true;
    case kDone:
        break;
    }
    return true;
}

bool HudLayout::Parse(const uint8_t* bytes, size_t size) {
    count_ = 0;
    HudLayoutHeader header;
    if (!bytes || size < sizeof header) return false;
    std::memcpy(&header, bytes, sizeof header);
    if (header.magic != kHudLayoutMagic || header.count >= uint32_t(kCapacity)) return false;
    // Every record must lie in the bytes read.
    const uint64_t end = uint64_t(header.firstRecord) + uint64_t(header.count) * sizeof(HudLayoutRecord);
    if (end > size) {
        platform::DebugOutput("HudLayout: records beyond the file, layout dropped\n");
        return false;
    }
    for (uint32_t i = 0; i < header.count; ++i) {
        HudLayoutRecord r;
        std::memcpy(&r, bytes + header.firstRecord + i * sizeof r, sizeof r);
        HudElement& e = elements_[i];
        e = HudElement();
        e.elementClass = r.classGroupVisible & 7;
        e.group = (r.classGroupVisible >> 3) & 15;
        e.visible = r.classGroupVisible >> 7;
        e.owner = r.ownerImage & 7;
        e.type = r.type;
        e.word = r.textId;
        if (e.elementClass == HudElement::kImage) {
            e.sprite.red = e.sprite.green = e.sprite.blue = e.sprite.alpha = 1.0f;
            e.sprite.x = r.x;
            e.sprite.y = r.y;
            e.sprite.width = r.width / 640.0f;
            e.sprite.height = r.height / 480.0f;
            e.sprite.u0 = r.values[0];
            e.sprite.v0 = r.values[1];
            e.sprite.u1 = r.values[2];
            e.sprite.v1 = r.values[3];
            e.pixelWidth = r.width;
            e.pixelHeight = r.height;
            e.imageIndex = r.ownerImage >> 3;
        } else if (e.elementClass == HudElement::kText) {
            e.style.red = r.values[0];
            e.style.green = r.values[1];
            e.style.blue = r.values[2];
            e.style.alpha = r.values[3];
            e.style.fontSlot = 0;
            e.style.textBank = textHandle_;
            e.style.x = r.x;
            e.style.y = r.y;
            e.style.wrapWidth = r.width / 640.0f;
            std::memcpy(&e.style.scaleX, &r.clip[0], 4);
            std::memcpy(&e.style.scaleY, &r.clip[1], 4);
            e.style.alignment = r.alignment;
            e.style.flags = r.textFlags;
            e.textId = r.textId;
        } else {
            platform::DebugOutput("HudLayout: element of an unknown class, layout dropped\n");
            count_ = 0;
            return false;
        }
    }
    count_ = int32_t(header.count);
    return true;
}

HudElement* HudLayout::FindElement(int32_t type, int32_t owner) {
    for (int32_t i = 0; i < count_; ++i) {
        HudElement& e = elements_[i];
        if (e.type == type && (owner == -1 || e.owner == owner)) return &e;
    }
    return nullptr;
}
