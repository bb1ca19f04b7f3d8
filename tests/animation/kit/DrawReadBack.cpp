/*
 * Runs a render view on a headless display and reads back the draw records queued in its lists.
 * Start must succeed before records are read or a frame is begun, since those calls use the view
 * unchecked.
 */
#include "animation/kit/DrawReadBack.h"

#include <algorithm>

#include "render/DisplayDevice.h"
#include "render/DrawList.h"
#include "render/RenderView.h"
#include "render/kit/MaterialBuilder.h"

namespace animkit {

bool DrawReadBack::Start(std::vector<uint16_t> handles) {
    device_ = display_.Start();
    if (device_ == nullptr) return false;
    device_->CreateView(&view_, nullptr);
    if (view_ == nullptr) return false;
    material_ = render_kit::MakeClassified(8);
    for (uint16_t handle : handles) models_.AddModel(handle, &material_, {0x1F, 0, 0, 0, 0, 0x20}, kBodyEffect, 6);
    return true;
}

void DrawReadBack::AddPlainModel(uint16_t handle) { models_.AddModel(handle, &material_, {0x1F}, 1, 1); }

// The view goes before its device. The null checks let this run after a Start that failed halfway,
// and again from the destructor.
void DrawReadBack::Stop() {
    if (view_ != nullptr && device_ != nullptr) device_->ReleaseView(&view_);
    view_ = nullptr;
    if (device_ != nullptr) display_.Stop();
    device_ = nullptr;
}

// One record can own several flat entries; owners A, B, A come back as A, B.
std::vector<const DrawRecord*> DrawReadBack::Records(int list) {
    std::vector<const DrawRecord*> out;
    std::uint32_t count = 0;
    const FlatEntry* flat = view_->GetViewRenderer().List(list)->Flatten(&count);
    for (std::uint32_t i = 0; i < count; ++i)
        if (std::find(out.begin(), out.end(), flat[i].owner) == out.end()) out.push_back(flat[i].owner);
    return out;
}

// The kind is in the low 16 bits, so higher bits are masked off before the downcast is chosen.
std::vector<const SkinnedDrawRecord*> DrawReadBack::Skinned(int list) {
    std::vector<const SkinnedDrawRecord*> out;
    for (const DrawRecord* record : Records(list))
        if ((record->kind & 0xFFFF) == kRecordSkinned) out.push_back(static_cast<const SkinnedDrawRecord*>(record));
    return out;
}

void DrawReadBack::NewFrame() {
    for (int i = 0; i < 3; ++i) view_->GetViewRenderer().List(i)->BeginFrame();
}

}  // namespace animkit
