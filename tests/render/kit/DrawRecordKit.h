#pragma once
// Draw records, parts and models for the shader manager and scene tests: a model source the
// tests fill, records of every kind, parts with their materials, and the effect library with
// parameters or techniques dropped.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "render/DrawRecord.h"
#include "render/effects/EffectLibrary.h"

namespace render_kit {

// A model source holding models by handle; installs itself while alive.
class KitModels : public ModelSource {
public:
    KitModels() { SetModelSource(this); }
    ~KitModels() override { SetModelSource(nullptr); }
    KitModels(const KitModels&) = delete;
    KitModels& operator=(const KitModels&) = delete;

    const ModelDrawLists* FindModelLists(std::uint16_t handle) const override {
        auto found = m_models.find(handle);
        return found == m_models.end() ? nullptr : &found->second;
    }

    // A model with one part of one sub-part in each list whose mask is given (0: list unused),
    // drawn with the material; unit box bounds around the origin.
    ModelDrawLists& AddModel(std::uint16_t handle, MaterialRecord* material, std::vector<std::uint32_t> masks,
                             std::uint32_t effectId = 1, std::uint8_t type = 1);
    // Adds a part of n sub-parts to a list of a model.
    void AddPart(std::uint16_t handle, int list, MaterialRecord* material, std::uint16_t subParts);
    ModelDrawLists& Model(std::uint16_t handle) { return m_models[handle]; }

private:
    std::map<std::uint16_t, ModelDrawLists> m_models;
    std::deque<std::vector<PartGeometry>> m_geometry;
    std::map<std::pair<std::uint16_t, int>, std::vector<ModelPart>> m_lists;
};

// A record of the kind (its own storage type), header filled: identity matrix, unit scale,
// alpha 1.
struct RecordStore {
    template <class Record>
    Record* Make(std::uint32_t kind, std::uint32_t effect, std::uint16_t handle, std::uint16_t flags,
                 std::uint32_t view = 0) {
        auto memory = std::make_unique<std::uint8_t[]>(sizeof(Record) + alignof(Record));
        void* raw = memory.get();
        std::size_t space = sizeof(Record) + alignof(Record);
        std::align(alignof(Record), sizeof(Record), raw, space);
        auto* record = new (raw) Record{};
        record->kind = kind;
        record->effectId = effect;
        record->modelHandle = handle;
        record->flags = flags;
        record->viewId = view;
        record->world = Mat44::Identity();
        record->scale = Vec4(1.0f, 1.0f, 1.0f, 0.0f);
        record->alpha = 1.0f;
        m_memory.push_back(std::move(memory));
        return record;
    }
    ModelDrawRecord* Model(std::uint32_t kind, std::uint32_t effect, std::uint16_t handle, std::uint16_t flags,
                           std::uint32_t view = 0) {
        return Make<ModelDrawRecord>(kind, effect, handle, flags, view);
    }

private:
    std::vector<std::unique_ptr<std::uint8_t[]>> m_memory;
};

// One part geometry drawing the material (non-indexed triangle list, 2 primitives).
PartGeometry MakeGeometry(MaterialRecord* material, std::uint16_t buffer = 0);

// The standard effect library with edits.
class EffectLibraryBuilder {
public:
    EffectLibraryBuilder() : m_library(EffectLibrary::Standard()) {}
    EffectLibraryBuilder& DropParameter(int id, const char* name) {
        m_library.DropParameter(id, name);
        return *this;
    }
    EffectLibraryBuilder& DropTechnique(int id, const char* name) {
        m_library.DropTechnique(id, name);
        return *this;
    }
    const EffectLibrary& Library() const { return m_library; }

private:
    EffectLibrary m_library;
};

}  // namespace render_kit
