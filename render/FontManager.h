#pragma once
// FontManager (ServiceFactory 9): keeps up to four fonts loaded, shared by name with reference
// counts. A font file is a "CHNK" container whose chunk 0 is an image holding the "FBNK"
// description and the glyph pages as a render package (id 40 + slot). Loads and unloads run
// one at a time through the TaskList; one asked for while another runs waits its turn. The
// loading state creates it with "LANG:FONTS\FONT.BNK" as the default font; printing and
// measuring go through it with a TextStyle.
#include <cstdint>

#include "core/ChunkFile.h"
#include "core/ChunkHandler.h"
#include "core/RootObject.h"
#include "core/TaskList.h"
#include "render/TextFormat.h"
#include "render/TextStyle.h"

class ChunkLoadJob;
class FontBank;
class RenderView;
class SpriteBatchTarget;

class FontManager : public RootObject, public DeferredTask {
public:
    static constexpr int kSlotCount = 4;
    static constexpr std::uint32_t kPackageBase = 40;
    static constexpr int kNameCapacity = 256;
    static constexpr const char* kDefaultFontPath = "LANG:FONTS\\FONT.BNK";

    enum Pending : std::int32_t { kNone = 0, kLoad = 1, kUnload = 2 };

    struct FontSlot {
        FontBank* bank;
        ChunkFile file;
        ChunkLoadJob* job;
        ChunkHandlerProvider* provider;  // the glyph pages' provider the job was set up with
        char name[kNameCapacity];
        std::int32_t count;
    };

    FontManager();
    // Drops every font still held and leaves the TaskList.
    ~FontManager() override;

    // False when already initialised. With a path, loads it as the default font and waits
    // for the load.
    bool Init(const char* path);
    // False when not initialised; unloads the default font and waits for it.
    bool Shutdown();
    // Unloads every held font and loads it again from its name, synchronously, keeping counts.
    void ReloadAll();
    // The slot holding the name (any case; its count grows) or a free slot the file is being
    // loaded into; -1 when no slot is free or the file cannot be opened.
    std::int32_t LoadFont(const char* name);
    // Drops one reference; the last one unloads the font. -1 or a free slot does nothing.
    void ReleaseFont(std::int32_t slot);

    void PrintWide(SpriteBatchTarget* target, const TextStyle& style, const char16_t* format, const TextArgs& args);
    void PrintNarrow(SpriteBatchTarget* target, const TextStyle& style, const char* format, const TextArgs& args);
    void PrintTextId(SpriteBatchTarget* target, const TextStyle& style, std::int32_t textId, const TextArgs& args);
    // Size as fractions of 640 and 480; (0, 0) when the style names no font.
    void MeasureWide(float* width, float* height, const TextStyle& style, const char16_t* format, const TextArgs& args);
    void MeasureNarrow(float* width, float* height, const TextStyle& style, const char* format, const TextArgs& args);
    void MeasureTextId(float* width, float* height, const TextStyle& style, std::int32_t textId, const TextArgs& args);
    // 0 for a slot without font.
    std::int32_t GetCellWidth(std::int32_t slot) const;
    std::int32_t GetLineHeight(std::int32_t slot) const;
    // As PrintWide / PrintNarrow with the style's (x, y, wrap width) a world point projected
    // through the view; the wrap width becomes 1.0.
    void PrintWideAt(RenderView* view, const TextStyle& style, const char16_t* format, const TextArgs& args);
    void PrintNarrowAt(RenderView* view, const TextStyle& style, const char* format, const TextArgs& args);

    // The style applied to the font of its slot; null when the slot holds none.
    FontBank* ApplyTextStyle(const TextStyle& style);

    // The provider that takes a font file's glyph-page package; without one set, the display
    // device in its service slot when the font is opened.
    void SetPackageProvider(ChunkHandlerProvider* provider) { m_packageProvider = provider; }
    // The provider is going away (the display device calls this as it is destroyed): every
    // font whose glyph pages it holds is dropped at once, while it can still take its handlers
    // back, and requests waiting for those slots are forgotten.
    void DropProvider(ChunkHandlerProvider* provider);

    // DeferredTask: advances the load or unload in flight; true when nothing is left.
    bool Run() override;

    bool IsInitialised() const { return m_initialised != 0; }
    std::int32_t CurrentSlot() const { return m_currentSlot; }
    std::int32_t DefaultSlot() const { return m_defaultSlot; }
    std::int32_t PendingOperation() const { return m_pending; }
    const FontSlot& Slot(int i) const { return m_slots[i]; }
    FontBank* Bank(std::int32_t slot) const;

private:
    struct Waiting {
        std::int32_t slot;
        std::int32_t operation;
    };

    bool OpenSlot(std::int32_t slot, const char* name);
    void RequestUnload(std::int32_t slot);
    // Starts the operation now when none is in flight, else queues it.
    void Request(std::int32_t slot, std::int32_t operation);
    void Start(std::int32_t slot, std::int32_t operation);
    void Queue();
    void FreeSlot(FontSlot& slot);
    // Runs the task until nothing is left (bounded).
    void RunToEnd();

    std::uint8_t m_initialised = 0;
    FontSlot m_slots[kSlotCount];
    std::int32_t m_currentSlot = -1;
    std::int32_t m_defaultSlot = -1;
    std::int32_t m_pending = kNone;
    Waiting m_waiting[2 * kSlotCount + 2] = {};
    int m_waitingCount = 0;
    bool m_queued = false;
    ChunkHandlerProvider* m_packageProvider = nullptr;
};
