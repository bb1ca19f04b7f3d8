#pragma once
// Test doubles of the pointer dispatcher's interfaces: views with a fixed viewport, listeners
// that log every event into a shared log (so the order across listeners shows), and a target
// that records the cursor notices.
#include <cstdint>
#include <vector>

#include "input/PointerDispatcher.h"

struct PointerCall {
    int listener;
    int kind;
    uint32_t modifiers;
    PointerView* view;
    float x, y;
};

struct LoggingListener : PointerListener {
    LoggingListener(int id, std::vector<PointerCall>* log) : id(id), log(log) {}
    void OnPointer(int kind, uint32_t modifiers, PointerView* view, float x, float y) override {
        log->push_back({id, kind, modifiers, view, x, y});
    }
    int id;
    std::vector<PointerCall>* log;
};

struct FixedView : PointerView {
    explicit FixedView(PointerViewport v) : viewport(v) {}
    PointerViewport GetPointerViewport() const override { return viewport; }
    PointerViewport viewport;
};

struct RecordingTarget : PointerTarget {
    void SetCursorVisible(const void* caller, bool visible) override { calls.push_back({caller, visible}); }
    struct Notice {
        const void* caller;
        bool visible;
    };
    std::vector<Notice> calls;
};
