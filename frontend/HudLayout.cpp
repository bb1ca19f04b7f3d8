/*
 * Turns an overlay layout file into the element array the HUD draws, over several TaskList steps.
 * Load takes the text bank first, then opens the file, sizes the buffer and queues the object; Run
 * starts the read, waits for it and hands the bytes to Parse. Parse unpacks the records and sets
 * count_ last, so lookups find nothing until the whole file is accepted. Release undoes whatever
 * stage was reached, and Load calls it first, so one object can load layout after layout.
 */
#include "frontend/HudLayout.h"

#include <cstdio>
#include <cstring>

#include "core/DiskFile.h"
#include "core/Factory.h"
#include "core/FileSystem.h"
#include "core/TextManager.h"
#include "platform/Debug.h"

// At most 63 characters are kept, the last place being for the terminator, and longer text is cut
// there. Null also empties the copy, so no old string is left behind.
void HudElement::SetText(const char16_t* value) {
    formatIsText = value != nullptr;
    text[0] = 0;
    if (!value) return;
    int n = 0;
    for (; n < kTextCapacity - 1 && value[n] != 0; ++n) text[n] = value[n];
    text[n] = 0;
}

// The mode decides first; mission counts just for modes outside the listed ranges. Mode 41 falls
// in a gap between them, so with mission 178 it gives CHASE_TRAIN.BIN and with another mission
// TAKE_A_RIDE.BIN.
const char* HudLayoutFile(int32_t gameMode, int32_t mission) {
    const int32_t m = gameMode;
    if (m >= 32 && m <= 37) return "OVERLAYS\\DG_QUICKCHASE.BIN";
    if ((m >= 38 && m <= 40) || (m >= 42 && m <= 44) || (m >= 46 && m <= 48)) return "OVERLAYS\\DG_GETAWAY.BIN";
    if ((m >= 50 && m <= 67) || (m >= 71 && m <= 76)) return "OVERLAYS\\DG_GENERAL.BIN";
    return mission == 178 ? "OVERLAYS\\CHASE_TRAIN.BIN" : "OVERLAYS\\TAKE_A_RIDE.BIN";
}

void HudLayout::Load(const char* path) {
    Release();
    std::snprintf(path_, sizeof path_, "%s", path ? path : "");
    auto* texts = ServiceTable::Get<TextManager>(ServiceId::TextManager);
    // The texts come before the layout because Parse stores this handle in the style of each text
    // element. If a later step fails, the handle stays held until Release.
    textHandle_ = texts ? texts->Load(kHudTextPath) : -1;
    if (textHandle_ == -1) {
        platform::DebugPrintf("HudLayout: %s not loaded: the overlay texts %s did not load, no layout\n", path_,
                              kHudTextPath);
        return;
    }
    file_ = FileSystem::Open(path, 0);
    if (file_ < 0) {
        file_ = -1;
        platform::DebugPrintf("HudLayout: %s refused: it does not open (missing, or not a plain file), no layout\n",
                              path_);
        return;
    }
    const int32_t size = FileSystem::Size(file_);
    const DiskFile* disk = FileSystem::Lookup(file_);
    // The buffer takes the size FileSystem reports, fileSize_ the disk file's own length. Run
    // parses the smaller of the two, so padding after the real end is not taken for records.
    fileSize_ = disk ? disk->FileSize() : uint32_t(size > 0 ? size : 0);
    auto* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList);
    if (size <= 0 || !tasks) {
        platform::DebugPrintf("HudLayout: %s refused: %s, no layout\n", path_,
                              size <= 0 ? "it is empty" : "no task to read it");
        FileSystem::Close(file_);
        file_ = -1;
        return;
    }
    buffer_.assign(size_t(size), 0);
    for (uint8_t& g : groups_) g = 1;
    state_ = kReadNotStarted;
    loading_ = true;
    // Run needs the open file, the buffer and the state, so all are set before the task is queued.
    if (!tasks->AddTask(this)) {
        platform::DebugPrintf("HudLayout: %s refused: no task to read it, no layout\n", path_);
        FileSystem::Close(file_);
        file_ = -1;
        buffer_.clear();
        loading_ = false;
    }
}

void HudLayout::Release() {
    // The task leaves the list before its file is closed and its buffer freed, because a later Run
    // would use both.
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
            platform::DebugPrintf("HudLayout: %s refused: its read could not start, no layout\n", path_);
            // Returning true ends the task; a file that did open stays open until Release closes
            // it.
            state_ = kDone;
            loading_ = false;
            buffer_.clear();
            return true;
        }
        state_ = kReading;
        return false;
    case kReading:
        if (FileSystem::IsBusy(file_)) return false;
        if (FileSystem::HasFailed(file_)) {
            platform::DebugPrintf("HudLayout: %s refused: its read failed, no layout\n", path_);
            // The emptied buffer is what makes the step below skip Parse.
            buffer_.clear();
        }
        FileSystem::Close(file_);
        file_ = -1;
        if (!buffer_.empty()) Parse(buffer_.data(), fileSize_ < buffer_.size() ? fileSize_ : buffer_.size());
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

// Starts from a count of 0, so a refusal at any point leaves the layout empty, even when some
// entries of elements_ were already overwritten.
bool HudLayout::Parse(const uint8_t* bytes, size_t size) {
    count_ = 0;
    HudLayoutHeader header;
    auto refuse = [&](const char* why) {
        platform::DebugPrintf("HudLayout: %s refused: %s, no layout\n", path_, why);
        return false;
    };
    if (!bytes || size < sizeof header) return refuse("shorter than its header");
    std::memcpy(&header, bytes, sizeof header);
    if (header.magic != kHudLayoutMagic) return refuse("not a layout (magic)");
    if (header.count >= uint32_t(kCapacity)) return refuse("element count (header) of 64 or more");
    // Every record must lie in the bytes read.
    const uint64_t end = uint64_t(header.firstRecord) + uint64_t(header.count) * sizeof(HudLayoutRecord);
    // The sum is 64-bit, so a huge firstRecord cannot wrap round to a small end. Two records from
    // offset 12 end at 12 + 2 * 48 = 108 and need at least 108 bytes.
    if (end > size) return refuse("records (header's first record and count) beyond the file");
    for (uint32_t i = 0; i < header.count; ++i) {
        HudLayoutRecord r;
        // Copied out rather than read in place, as firstRecord may be any offset and need not be
        // aligned.
        std::memcpy(&r, bytes + header.firstRecord + i * sizeof r, sizeof r);
        HudElement& e = elements_[i];
        e = HudElement();
        // For example, 0x8A gives class 2 (a text), group 1 and visible 1.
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
            // The position is copied as it is, but the size is stored in layout pixels: a width of
            // 64 becomes 0.1 of the screen.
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
            // The two clip words carry the bits of floats; a cast would convert their integer
            // values instead.
            std::memcpy(&e.style.scaleX, &r.clip[0], 4);
            std::memcpy(&e.style.scaleY, &r.clip[1], 4);
            e.style.alignment = r.alignment;
            e.style.flags = r.textFlags;
            e.textId = r.textId;
        } else {
            platform::DebugPrintf("HudLayout: %s refused: element %u of unknown class %d, no layout\n", path_, i,
                                  int(e.elementClass));
            count_ = 0;
            return false;
        }
    }
    count_ = int32_t(header.count);
    return true;
}

// The result points into elements_, so the next Parse changes what it refers to. Before a parse
// has succeeded it is null.
HudElement* HudLayout::FindElement(int32_t type, int32_t owner) {
    for (int32_t i = 0; i < count_; ++i) {
        HudElement& e = elements_[i];
        if (e.type == type && (owner == -1 || e.owner == owner)) return &e;
    }
    return nullptr;
}
