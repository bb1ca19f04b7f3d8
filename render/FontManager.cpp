/*
 * Loads, shares and unloads fonts in a fixed set of slots, and forwards printing and measuring to
 * the font object of the slot a style names. Opening a slot prepares its file, font object and
 * load job. Request then starts the job or appends it to a waiting queue, and Run polls one job at
 * a time until the queue is empty. Callers that need the result at once use RunToEnd, which drives
 * the same Run directly. The current slot and pending operation describe the one job in flight, so
 * code that frees a slot must keep both in step.
 */
#include "render/FontManager.h"

#include <cstring>

#include "core/ChunkLoadJob.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "platform/Debug.h"
#include "render/DisplayDevice.h"
#include "render/FontBank.h"
#include "render/RenderView.h"

VELKOR_REGISTER_SERVICE(FontManager, CreateOnHeap<FontManager>);

namespace {

// Synchronous waits give up after this many polls: a job that never ends must not hang the
// game.
constexpr int kMaxSyncPolls = 100000;

// Folds ASCII letters only. The closing comparison holds only when both strings end together, so
// "FONT" does not match "FONTS".
bool SameNameAnyCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return *a == *b;
}

TaskList* Tasks() { return ServiceTable::Get<TaskList>(ServiceId::TaskList); }

}  // namespace

FontManager::FontManager() {
    // The slot struct has no initialisers of its own, and LoadFont, Run and FreeSlot test these
    // pointers, so they must be null before first use.
    for (FontSlot& slot : m_slots) {
        slot.bank = nullptr;
        slot.job = nullptr;
        slot.provider = nullptr;
        slot.name[0] = 0;
        slot.count = 0;
    }
}

FontManager::~FontManager() {
    if (TaskList* tasks = Tasks()) tasks->Cancel(this);
    for (FontSlot& slot : m_slots) FreeSlot(slot);
}

FontBank* FontManager::Bank(std::int32_t slot) const {
    // Tests neither the count nor the job: a font still loading, or released but not yet unloaded,
    // is returned as well.
    return slot >= 0 && slot < kSlotCount ? m_slots[slot].bank : nullptr;
}

bool FontManager::Init(const char* path) {
    if (m_initialised) return false;
    m_initialised = 1;
    m_pending = kNone;
    m_currentSlot = -1;
    m_defaultSlot = -1;
    if (path) {
        m_defaultSlot = LoadFont(path);
        RunToEnd();
    }
    return true;
}

bool FontManager::Shutdown() {
    if (!m_initialised) return false;
    if (m_defaultSlot >= 0 && m_slots[m_defaultSlot].job) {
        m_slots[m_defaultSlot].count = 0;
        Request(m_defaultSlot, kUnload);
        RunToEnd();
    }
    m_defaultSlot = -1;
    m_initialised = 0;
    return true;
}

void FontManager::ReloadAll() {
    DisplayDevice* device = ServiceTable::Get<DisplayDevice>(ServiceId::DisplayDevice);
    // Runs the shared list until it is empty, so other tasks in it advance too, then finishes the
    // manager's own requests in case there is no list or the poll limit was reached.
    auto runTaskList = [this]() {
        TaskList* tasks = Tasks();
        for (int i = 0; tasks && i < kMaxSyncPolls && !tasks->IsEmpty(); ++i) tasks->Run();
        RunToEnd();
    };
    std::int32_t counts[kSlotCount] = {};
    char names[kSlotCount][kNameCapacity];
    if (device) device->SetLoadMode(3);
    for (int i = 0; i < kSlotCount; ++i) {
        FontSlot& slot = m_slots[i];
        if (slot.count <= 0 || !slot.job) continue;
        counts[i] = slot.count;
        std::memcpy(names[i], slot.name, kNameCapacity);
        Request(i, kUnload);
        runTaskList();
        slot.count = 0;
    }
    if (device) device->SetLoadMode(2);
    for (int i = 0; i < kSlotCount; ++i) {
        if (counts[i] == 0) continue;
        // Each font returns to the slot it had, so slot numbers held by callers stay valid.
        // OpenSlot sets the count to 1, which is why the saved count goes back afterwards.
        if (!OpenSlot(i, names[i])) {
            platform::DebugPrintf("FontManager: \"%s\" could not be loaded again\n", names[i]);
            if (m_defaultSlot == i) m_defaultSlot = -1;
            continue;
        }
        Request(i, kLoad);
        runTaskList();
        m_slots[i].count = counts[i];
    }
    if (device) device->SetLoadMode(0);
}

std::int32_t FontManager::LoadFont(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < kSlotCount; ++i) {
        FontSlot& slot = m_slots[i];
        // A count of 0 rules out a slot whose unload is still waiting: its name is there, but the
        // font is about to go.
        if (slot.count > 0 && SameNameAnyCase(slot.name, name)) {
            ++slot.count;
            // Only while nothing is in flight: the task polls the current slot's job.
            if (m_pending == kNone) m_currentSlot = i;
            return i;
        }
    }
    for (int i = 0; i < kSlotCount; ++i) {
        const FontSlot& slot = m_slots[i];
        // A released slot keeps its job and bank until Run frees them, so it is not reused before
        // then. Asking again for a font that is being unloaded therefore takes another slot.
        if (slot.count != 0 || slot.job || slot.bank) continue;
        if (!OpenSlot(i, name)) return -1;
        Request(i, kLoad);
        return i;
    }
    return -1;
}

void FontManager::ReleaseFont(std::int32_t slot) {
    if (slot < 0 || slot >= kSlotCount || m_slots[slot].count <= 0) return;
    if (--m_slots[slot].count == 0) Request(slot, kUnload);
}

bool FontManager::OpenSlot(std::int32_t index, const char* name) {
    FontSlot& slot = m_slots[index];
    if (std::strlen(name) >= static_cast<std::size_t>(kNameCapacity)) {
        platform::DebugPrintf("FontManager: font name too long\n");
        return false;
    }
    if (!slot.file.Open(name)) return false;
    slot.bank = static_cast<FontBank*>(ObjectFactory::Create(ObjectId::FontBank));
    slot.job = static_cast<ChunkLoadJob*>(ObjectFactory::Create(ObjectId::ChunkLoadJob));
    if (!slot.bank || !slot.job) {
        FreeSlot(slot);
        return false;
    }
    ChunkHandlerProvider* providers[2];
    int count = 0;
    slot.provider = m_packageProvider;
    if (!slot.provider) slot.provider = ServiceTable::Get<DisplayDevice>(ServiceId::DisplayDevice);
    if (slot.provider) providers[count++] = slot.provider;
    providers[count++] = slot.bank;
    slot.job->Setup(providers, providers + count);
    std::memcpy(slot.name, name, std::strlen(name) + 1);
    slot.count = 1;
    return true;
}

void FontManager::Request(std::int32_t slot, std::int32_t operation) {
    // Both conditions matter for order: starting past a non-empty queue would let this request
    // overtake older ones.
    if (m_pending == kNone && m_waitingCount == 0) {
        Start(slot, operation);
    } else if (m_waitingCount < static_cast<int>(sizeof m_waiting / sizeof m_waiting[0])) {
        m_waiting[m_waitingCount++] = Waiting{slot, operation};
    } else {
        platform::DebugPrintf("FontManager: too many font requests waiting, one dropped\n");
        return;
    }
    Queue();
}

void FontManager::Start(std::int32_t index, std::int32_t operation) {
    FontSlot& slot = m_slots[index];
    m_currentSlot = index;
    m_pending = operation;
    if (!slot.job) return;
    if (operation == kLoad) {
        slot.job->StartKeyed(kPackageBase + static_cast<std::uint32_t>(index), &slot.file, 0, nullptr);
    } else {
        slot.job->Unload();
    }
}

void FontManager::Queue() {
    // Keeps the manager in the list at most once, however many requests arrive.
    if (m_queued) return;
    TaskList* tasks = Tasks();
    if (tasks && tasks->AddTask(this)) {
        m_queued = true;
    } else {
        // With no list to run it, the work is done here, so Request can return with the operation
        // already finished.
        RunToEnd();
    }
}

bool FontManager::Run() {
    // One call can finish several requests. With a load pending for slot 0 and an unload waiting
    // for slot 1, the finished load clears the pending state, the next pass starts the unload and
    // polls it at once. Only a job that is still busy returns false.
    for (;;) {
        if (m_pending == kNone) {
            m_currentSlot = -1;
            if (m_waitingCount == 0) {
                // Must be cleared before returning true, or the next Request would not add the
                // task again.
                m_queued = false;
                return true;
            }
            const Waiting next = m_waiting[0];
            --m_waitingCount;
            std::memmove(m_waiting, m_waiting + 1, sizeof(Waiting) * static_cast<std::size_t>(m_waitingCount));
            Start(next.slot, next.operation);
        }
        FontSlot& slot = m_slots[m_currentSlot];
        // A failed job is treated as finished, so the requests behind it still run. After a failed
        // load the slot keeps its count and name until it is released.
        if (slot.job && slot.job->HasFailed()) {
            platform::DebugPrintf("FontManager: font \"%s\" did not load\n", slot.name);
        } else if (slot.job && !slot.job->Poll()) {
            return false;
        }
        if (m_pending == kUnload) FreeSlot(slot);
        m_pending = kNone;
        m_currentSlot = -1;
    }
}

void FontManager::RunToEnd() {
    if (m_queued) {
        if (TaskList* tasks = Tasks()) tasks->Cancel(this);
        m_queued = false;
    }
    for (int i = 0; i < kMaxSyncPolls; ++i) {
        if (Run()) return;
    }
    platform::DebugPrintf("FontManager: font load still busy, left to the task list\n");
    TaskList* tasks = Tasks();
    m_queued = tasks && tasks->AddTask(this);
}

void FontManager::FreeSlot(FontSlot& slot) {
    // The job was set up with the bank and loads from the file, so it is destroyed before both.
    // Null members are skipped, so a half-opened or empty slot can be passed.
    if (slot.job) DestroyPooled(static_cast<RootObject*>(slot.job));
    if (slot.bank) DestroyPooled(static_cast<RootObject*>(slot.bank));
    slot.job = nullptr;
    slot.bank = nullptr;
    slot.provider = nullptr;
    slot.file.Reset();
    slot.name[0] = 0;
    slot.count = 0;
}

FontBank* FontManager::ApplyTextStyle(const TextStyle& style) {
    FontBank* bank = Bank(style.fontSlot);
    if (!bank) return nullptr;
    // The style stays in the font object, which all users of the slot share, so each print or
    // measure applies its own style just before use.
    bank->SetTextBank(style.textBank);
    bank->SetPosition(style.x, style.y, style.wrapWidth);
    bank->SetScale(style.scaleX, style.scaleY);
    bank->SetColour(style.red, style.green, style.blue, style.alpha);
    bank->SetAlignment(style.alignment);
    bank->SetFlags(style.flags);
    return bank;
}

void FontManager::PrintWide(SpriteBatchTarget* target, const TextStyle& style, const char16_t* format, const TextArgs& args) {
    if (FontBank* bank = ApplyTextStyle(style)) bank->PrintWide(target, format, args);
}

void FontManager::PrintNarrow(SpriteBatchTarget* target, const TextStyle& style, const char* format, const TextArgs& args) {
    if (FontBank* bank = ApplyTextStyle(style)) bank->PrintNarrow(target, format, args);
}

void FontManager::PrintTextId(SpriteBatchTarget* target, const TextStyle& style, std::int32_t textId, const TextArgs& args) {
    if (FontBank* bank = ApplyTextStyle(style)) bank->PrintTextId(target, textId, args);
}

namespace {
void Zero(float* width, float* height) {
    if (width) *width = 0.0f;
    if (height) *height = 0.0f;
}
}  // namespace

void FontManager::MeasureWide(float* width, float* height, const TextStyle& style, const char16_t* format,
                              const TextArgs& args) {
    Zero(width, height);
    if (FontBank* bank = ApplyTextStyle(style)) bank->MeasureWide(width, height, format, args);
}

void FontManager::MeasureNarrow(float* width, float* height, const TextStyle& style, const char* format,
                                const TextArgs& args) {
    Zero(width, height);
    if (FontBank* bank = ApplyTextStyle(style)) bank->MeasureNarrow(width, height, format, args);
}

void FontManager::MeasureTextId(float* width, float* height, const TextStyle& style, std::int32_t textId,
                                const TextArgs& args) {
    Zero(width, height);
    if (FontBank* bank = ApplyTextStyle(style)) bank->MeasureTextId(width, height, textId, args);
}

std::int32_t FontManager::GetCellWidth(std::int32_t slot) const {
    const FontBank* bank = Bank(slot);
    return bank ? bank->GetCellWidth() : 0;
}

std::int32_t FontManager::GetLineHeight(std::int32_t slot) const {
    const FontBank* bank = Bank(slot);
    return bank ? bank->GetLineHeight() : 0;
}

namespace {
TextStyle Projected(RenderView* view, const TextStyle& style) {
    TextStyle copy = style;
    // wrapWidth serves as z here. The point is read from the caller's style while the results go
    // into the copy, so neither disturbs the other.
    view->ProjectToScreen(Vec4(style.x, style.y, style.wrapWidth, 1.0f), &copy.x, &copy.y);
    copy.wrapWidth = 1.0f;
    return copy;
}
}  // namespace

void FontManager::PrintWideAt(RenderView* view, const TextStyle& style, const char16_t* format, const TextArgs& args) {
    if (view) PrintWide(view, Projected(view, style), format, args);
}

void FontManager::PrintNarrowAt(RenderView* view, const TextStyle& style, const char* format, const TextArgs& args) {
    if (view) PrintNarrow(view, Projected(view, style), format, args);
}

void FontManager::DropProvider(ChunkHandlerProvider* provider) {
    // Without this, null would match slots that were opened with no provider.
    if (!provider) return;
    if (m_packageProvider == provider) m_packageProvider = nullptr;
    for (int i = 0; i < kSlotCount; ++i) {
        FontSlot& slot = m_slots[i];
        if (!slot.job || slot.provider != provider) continue;
        // Freed directly, not through Request, because the provider may be gone before a queued
        // unload could run. The references are dropped with it, whatever the count.
        FreeSlot(slot);
        if (m_currentSlot == i) {
            m_pending = kNone;
            m_currentSlot = -1;
        }
        if (m_defaultSlot == i) m_defaultSlot = -1;
        // Closes the gaps in place and keeps the order: waiting slots 1, 2, 1 become just 2 when
        // slot 1 is dropped.
        int kept = 0;
        for (int w = 0; w < m_waitingCount; ++w)
            if (m_waiting[w].slot != i) m_waiting[kept++] = m_waiting[w];
        m_waitingCount = kept;
    }
}
