#pragma once
// Character draws read back: a headless display with one render view, a model source with a
// skinned body (effect 34) and a shadow model at their renderer handles, and the records the
// view queued this frame, as SkinnedDrawRecords for the skinned kinds.
#include <cstdint>
#include <vector>

#include "render/DrawRecord.h"
#include "render/Material.h"
#include "render/kit/DrawRecordKit.h"
#include "render/kit/HeadlessDisplay.h"

class RenderView;
class SceneRenderer;

namespace animkit {

class DrawReadBack {
public:
    static constexpr uint32_t kBodyEffect = 34;

    DrawReadBack() = default;
    ~DrawReadBack() { Stop(); }
    DrawReadBack(const DrawReadBack&) = delete;
    DrawReadBack& operator=(const DrawReadBack&) = delete;

    // Starts the display and a view; adds a skinned model (type 6) at each handle given.
    bool Start(std::vector<uint16_t> handles);
    void Stop();
    RenderView& View() { return *view_; }
    // A model at the handle (a weapon, say), drawn as a plain model (effect 1, type 1).
    void AddPlainModel(uint16_t handle);

    // The distinct records of a list (0 drawn, 1 shadow volumes) in the list's order, and those
    // of the skinned kinds. A record without level-of-detail bits (a shadow alone) is only in 1.
    std::vector<const DrawRecord*> Records(int list = 0);
    std::vector<const SkinnedDrawRecord*> Skinned(int list = 0);
    // Empties the view's lists.
    void NewFrame();

private:
    render_kit::HeadlessDisplay display_;
    render_kit::KitModels models_;
    MaterialRecord material_{};
    DisplayDevice* device_ = nullptr;
    RenderView* view_ = nullptr;
};

}  // namespace animkit
