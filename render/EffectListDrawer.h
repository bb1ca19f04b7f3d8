#pragma once
// The shader manager's list drawer: draws a flattened list run by run, one Begin/End of the
// effect per run of entries with the same effect key; marker entries copy the back buffer.
#include <cstdint>

#include "render/ShaderManager.h"

class EffectListDrawer : public ViewListDrawer {
public:
    void BeginView(ViewRenderer& view) override;
    void UploadViewConstants(ViewRenderer& view) override;
    void PrePass(ViewRenderer&) override {}
    void DrawList(ViewRenderer& view, int list, int pass, const FlatEntry* entries, std::uint32_t count) override;

    // Whether a material is drawn in the pass (a missing material is).
    static bool PassesFilter(const MaterialRecord* material, std::uint32_t pass);
    // The pipeline's model-stream kind of a record kind.
    static std::uint32_t StreamKind(std::uint32_t recordKind);

private:
    std::uint8_t m_scratch[1] = {};
};
