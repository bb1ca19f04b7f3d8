/*
 * Lists version 0 sections in the provider's ten slots and takes them out again on unload.
 * CreateHandler gives each handler its provider, and from then on Load and Unload keep the
 * handler's section_ and the provider's slots in step. The slots hold bare pointers, so a section
 * must be unloaded before its memory goes away.
 */
#include "world/GebrChunkHandler.h"

#include "core/ChunkFile.h"
#include "platform/Debug.h"
#include "world/ProviderFaces.h"

VELKOR_REGISTER_OBJECT(WorldChunkHandler141, CreateOnHeap<GebrChunkHandler>);
VELKOR_REGISTER_SERVICE(WorldChunkHandler72, CreateOnHeap<GebrProvider>);
VELKOR_REGISTER_PROVIDER_FACE(WorldChunkHandler72, GebrProvider);

uint32_t GebrChunkHandler::Tag() const { return MakeTag("GEBR"); }

void GebrChunkHandler::Load(ChunkFile& file, int index) {
    if (file.GetChunkVersion(index) != 0) return;
    const BlockView view = file.GetChunkView(index);
    if (view.Empty()) return;
    // A second section for the same handler replaces the first in the provider's slots.
    if (section_ != nullptr && provider_ != nullptr) provider_->RemoveSection(section_);
    section_ = view.Data();
    view_ = view;
    // A refused section is forgotten here too, so with a provider set a non-null section_ means
    // the section is listed, and Unload relies on that.
    if (provider_ != nullptr && !provider_->AddSection(section_, static_cast<uint32_t>(view.Size()), file.Name())) {
        section_ = nullptr;
        view_ = BlockView();
    }
}

void GebrChunkHandler::Unload() {
    if (section_ != nullptr && provider_ != nullptr) provider_->RemoveSection(section_);
    section_ = nullptr;
    view_ = BlockView();
}

ChunkHandler* GebrProvider::CreateHandler() {
    ChunkHandler* handler = FactoryProvider<GebrChunkHandler>::CreateHandler();
    if (handler != nullptr) static_cast<GebrChunkHandler*>(handler)->SetProvider(this);
    return handler;
}

bool GebrProvider::AddSection(const uint8_t* section, uint32_t size, const char* source) {
    for (int i = kSlots - 1; i >= 0; --i) {
        if (slots_[i] == nullptr) {
            slots_[i] = section;
            sizes_[i] = size;
            sources_[i].Set(source);
            return true;
        }
    }
    platform::DebugOutput("GebrProvider: all 10 section slots are in use, section refused\n");
    return false;
}

bool GebrProvider::RemoveSection(const uint8_t* section) {
    for (int i = kSlots - 1; i >= 0; --i) {
        if (slots_[i] != section || section == nullptr) continue;
        // Closes the gap from below: with slots 9, 8 and 7 used, removing the one in 8 copies 7
        // into 8 and the empty 6 into 7, which leaves 9 and 8 used.
        for (int j = i; j > 0; --j) {
            slots_[j] = slots_[j - 1];
            sizes_[j] = sizes_[j - 1];
            sources_[j] = sources_[j - 1];
        }
        slots_[0] = nullptr;
        sizes_[0] = 0;
        sources_[0].Set(nullptr);
        return true;
    }
    return false;
}
