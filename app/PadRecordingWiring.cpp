/*
 * Passes a recording's traffic restart to the global TrafficStart and gives the stream focus set a
 * member object, focus_, as its second target. That object reads its position from the current
 * context on each query, so swapping the context redirects it.
 */
#include "app/PadRecordingWiring.h"

#include "cameras/CameraSubjects.h"
#include "core/Matrix.h"
#include "session/StreamFocusSet.h"
#include "traffic/TrafficAccess.h"

void PadRecordingWiring::TrafficStart(int32_t seed, const uint8_t* record, uint32_t size) {
    ::TrafficStart(static_cast<uint32_t>(seed), record, size);
}

void PadRecordingWiring::SetSecondTarget(CameraControlContext* target) {
    StreamFocusSet* focus = StreamFocusSet::Instance();
    if (target == nullptr) {
        // Without a context held, the focus set's second target is left untouched.
        if (focus != nullptr && focus_.context != nullptr) focus->SetSecondTarget(nullptr);
        focus_.context = nullptr;
        return;
    }
    focus_.context = target;
    if (focus != nullptr) focus->SetSecondTarget(&focus_);
}

void PadRecordingWiring::Uninstall() {
    if (PadRecordingPorts::Current() != this) return;
    // The focus set must not keep following an object that goes with this port.
    SetSecondTarget(nullptr);
    PadRecordingPorts::Install(nullptr);
}

void PadRecordingWiring::ContextFocus::GetPosition(Vec4* out) {
    if (context != nullptr) {
        context->GetPosition(out);
        return;
    }
    out->Set(0.0f, 0.0f, 0.0f, 1.0f);
}

void PadRecordingWiring::ContextFocus::GetMatrix(Mat44* out) {
    Vec4 p;
    GetPosition(&p);
    *out = Mat44::Identity();
    out->SetRow(3, Vec4(p.x, p.y, p.z, 1.0f));
}

// The matrix has no rotation, so this is the identity's row 2 wherever the target faces.
void PadRecordingWiring::ContextFocus::GetDirection(Vec4* out) {
    Mat44 m;
    GetMatrix(&m);
    *out = m.Row(2);
}
