/*
 * Unpacks a package chunk that is itself a chunk file: render chunks go to a handler made by the
 * display device's provider, and the HRDT table is kept as a view for lookups. A lookup runs from
 * an id to a sub-table head, then from an element's index to an entry in the array located through
 * the sub-table's blob. GepdProvider repeats these lookups over the active packages, so a package
 * is found through it only between Activate and Deactivate. Returned pointers lead into the
 * table's memory and last only as long as it does.
 */
#include "world/GepdChunkHandler.h"

#include "core/ChunkFile.h"
#include "physics/PhysShape.h"
#include "platform/Debug.h"
#include "world/ProviderFaces.h"

VELKOR_REGISTER_OBJECT(WorldChunkHandler146, CreateOnHeap<GepdChunkHandler>);
VELKOR_REGISTER_SERVICE(WorldChunkHandler82, CreateOnHeap<GepdProvider>);
VELKOR_REGISTER_PROVIDER_FACE(WorldChunkHandler82, GepdProvider);

namespace {
bool IsRenderTag(uint32_t tag) {
    return tag == MakeTag("GMC2") || tag == MakeTag("MDXB") || tag == MakeTag("MDGC") || tag == MakeTag("MDPC");
}
}  // namespace

GepdChunkHandler::GepdChunkHandler() {
    // The provider is kept because the destructor must give the render handler back to the one
    // that made it. Without a provider no render handler is made; Load then passes over render
    // chunks but still takes the table.
    renderProvider_ = ProviderFaces::Of(ServiceId::DisplayDevice);
    if (renderProvider_ != nullptr) render_ = renderProvider_->CreateHandler();
}

GepdChunkHandler::~GepdChunkHandler() {
    if (renderProvider_ != nullptr && render_ != nullptr) renderProvider_->DestroyHandler(render_);
}

uint32_t GepdChunkHandler::Tag() const { return MakeTag("GEPD"); }

void GepdChunkHandler::Load(ChunkFile& file, int index) {
    if (file.GetChunkVersion(index) != 1) {
        platform::DebugPrintf("GEPD chunk of %s: version %u is not 1, skipped\n", file.Name(),
                              unsigned(file.GetChunkVersion(index)));
        return;
    }
    const uint8_t* data = file.GetChunkData(index);
    ChunkFile nested;
    nested.SetName(file.Name());
    if (data == nullptr || !nested.OpenFromMemory(data, file.GetChunkSize(index), true)) return;
    for (int i = 0; i < nested.GetChunkCount(); ++i) {
        const uint32_t tag = nested.GetChunkId(i);
        if (IsRenderTag(tag)) {
            if (render_ == nullptr) continue;
            render_->Load(nested, i);
            loaded_ = 1;
            // The render handler may finish later, so IsReady has to ask it again before reporting
            // ready.
            pending_ = 1;
        } else if (tag == MakeTag("HRDT")) {
            // A version-2 image copies its chunks, and the copies go with the nested reader.
            if (nested.GetVersion() != 3) {
                platform::DebugPrintf("GEPD chunk of %s: HRDT table in a copied image, skipped\n", file.Name());
                continue;
            }
            table_ = nested.GetChunkView(i);
            FixTable(file.Name());
        }
    }
}

// The table starts with a count, followed by that many 32-bit offsets from the table's start:
// sub-table 2 has its offset at byte 4 + 4 * 2 = 12. An index at or past the count gives null.
const HrdtSubTableHead* GepdChunkHandler::SubTable(uint32_t i) const {
    uint32_t n = 0, offset = 0;
    if (!table_.Read(0, &n) || i >= n || !table_.Read(4 + 4 * uint64_t(i), &offset)) return nullptr;
    return table_.At<HrdtSubTableHead>(offset);
}

bool GepdChunkHandler::SubTableParts(const HrdtSubTableHead* head, const HrdtElement** elements,
                                     PdlBlob** blob) const {
    const int64_t at = table_.PositionOf(head);
    if (at < 0) return false;
    // Head, elements and blob lie back to back. The sum is made in 64 bits so that a huge
    // elementCount cannot wrap round to a position that looks valid.
    const uint64_t blobAt = uint64_t(at) + sizeof(HrdtSubTableHead) + uint64_t(head->elementCount) * kEntrySize;
    *elements = table_.At<HrdtElement>(uint64_t(at) + sizeof(HrdtSubTableHead), head->elementCount);
    if (*elements == nullptr && head->elementCount != 0) return false;
    // Keeps the subtraction below from going under zero and leaves the blob at least one byte.
    if (blobAt >= table_.Size()) return false;
    return PdlBlob::Resolve(const_cast<uint8_t*>(table_.Data() + blobAt), uint32_t(table_.Size() - blobAt), blob) == 1;
}

void GepdChunkHandler::FixTable(const char* source) {
    uint32_t n = 0;
    if (!table_.Read(0, &n) || n == 0) return;
    // The count takes bytes 0 to 3, so three sub-tables need offsets in bytes 4 to 15 and a table
    // of at least 16 bytes.
    if (!table_.Contains(4, 4 * uint64_t(n))) {
        platform::DebugPrintf("GEPD chunk of %s: HRDT offsets run past the table, table dropped\n", source);
        table_ = BlockView();
        return;
    }
    uint64_t named = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const HrdtSubTableHead* head = SubTable(i);
        const HrdtElement* elements = nullptr;
        PdlBlob* blob = nullptr;
        if (head == nullptr || !SubTableParts(head, &elements, &blob)) continue;
        // Counts the elements that name an entry, over the sub-tables that resolve; when there are
        // none, no array is needed and the second pass is skipped.
        for (uint32_t e = 0; e < head->elementCount; ++e) named += elements[e].entryIndex != kNoEntry;
    }
    if (named == 0) return;
    for (uint32_t i = 0; i < n; ++i) {
        const HrdtSubTableHead* head = SubTable(i);
        const HrdtElement* elements = nullptr;
        PdlBlob* blob = nullptr;
        if (head == nullptr || !SubTableParts(head, &elements, &blob)) {
            platform::DebugPrintf("GEPD chunk of %s: HRDT sub-table %u does not fit or its blob is bad, skipped\n", source, i);
            continue;
        }
        elementArray_ = table_.ResolveFrom<uint8_t>(blob, head->arrayOffset);
    }
}

const HrdtSubTableHead* GepdChunkHandler::FindSubTable(uint16_t id) const {
    uint32_t n = 0;
    if (!table_.Read(0, &n)) return nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        const HrdtSubTableHead* head = SubTable(i);
        if (head != nullptr && head->id == id) return head;
    }
    return nullptr;
}

const uint8_t* GepdChunkHandler::ElementEntry(const HrdtSubTableHead* head, uint32_t element) const {
    const HrdtElement* elements = nullptr;
    PdlBlob* blob = nullptr;
    if (head == nullptr || element >= head->elementCount || !SubTableParts(head, &elements, &blob)) return nullptr;
    const uint16_t index = elements[element].entryIndex;
    // An element may name no entry, and an index at or past the blob's count is refused; both give
    // null, just as a bad sub-table does.
    if (index == kNoEntry || index >= PdlBlob::GetCount(blob)) return nullptr;
    const uint8_t* array = table_.ResolveFrom<uint8_t>(blob, head->arrayOffset);
    if (array == nullptr) return nullptr;
    return table_.ResolveFrom<uint8_t>(array, int64_t(index) * kEntrySize, kEntrySize);
}

// The render handler is asked only after a Load or Unload has involved it; its first yes clears
// pending_, and later calls return true at once.
bool GepdChunkHandler::IsReady() {
    if (!pending_) return true;
    if (render_ == nullptr || render_->IsReady()) {
        pending_ = 0;
        return true;
    }
    return false;
}

void GepdChunkHandler::Unload() {
    table_ = BlockView();
    elementArray_ = nullptr;
    // A package that brought only a table leaves the render handler alone. Otherwise pending_ is
    // set again, because the release may also take time and IsReady must wait for it.
    if (loaded_) {
        if (render_ != nullptr) render_->Unload();
        loaded_ = 0;
        pending_ = 1;
    }
}

void GepdProvider::Activate(ChunkHandler* handler, int argument) {
    if (count_ == kCapacity) {
        platform::DebugOutput("GepdProvider: ten packages are active, one more refused\n");
        return;
    }
    // The entry holds a bare pointer, so Deactivate has to come before the handler is destroyed.
    active_[count_++] = Active{static_cast<GepdChunkHandler*>(handler), argument};
}

void GepdProvider::Deactivate(ChunkHandler* handler) {
    for (int i = 0; i < count_; ++i) {
        if (active_[i].handler != handler) continue;
        // Shifting the rest down keeps the order of activation, which FindSubTable depends on:
        // when two packages hold the same id, the one activated first wins.
        for (int j = i; j + 1 < count_; ++j) active_[j] = active_[j + 1];
        active_[--count_] = Active{};
        return;
    }
}

const HrdtSubTableHead* GepdProvider::FindSubTable(uint16_t id, const GepdChunkHandler** holder) const {
    for (int i = 0; i < count_; ++i) {
        const HrdtSubTableHead* head = active_[i].handler->FindSubTable(id);
        if (head == nullptr) continue;
        if (holder != nullptr) *holder = active_[i].handler;
        return head;
    }
    return nullptr;
}

const uint8_t* GepdProvider::ElementEntry(const HrdtSubTableHead* subTable, uint32_t element) const {
    // The owner is found by address, as the package whose table contains the head, so a head is of
    // use here only while its package is active.
    for (int i = 0; i < count_; ++i)
        if (active_[i].handler->Table().PositionOf(subTable) >= 0)
            return active_[i].handler->ElementEntry(subTable, element);
    return nullptr;
}
