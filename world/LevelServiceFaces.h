#pragma once
// What the level load sequencer calls on level-wide services that live above the world (audio,
// AI, front end) or beside it. The ServiceTable holds them as RootObjects; their owners (or
// the application) register a face per ServiceFactory id, as the world-data services register
// their provider faces. A service without a face is created and destroyed and nothing more.
#include <cstdint>

#include "core/Factory.h"

// A service the sequencer starts after creating it and stops before destroying it.
struct LevelServiceFace {
    // Init, Load or the like; argument is the file the sequencer names, or null.
    void (*init)(RootObject* service, const char* argument);
    // Shut-down before destruction; null when the service has none.
    void (*shutdown)(RootObject* service);
};

// The GUI page manager: pages by number.
struct GuiPagesFace {
    void (*loadPage)(RootObject* manager, const char* name, int32_t page);
    void (*unloadPage)(RootObject* manager, int32_t page);
    // True when no page is still loading.
    bool (*pagesReady)(RootObject* manager);
};

// The story sequencer's answer to which pause page the level loads.
struct PausePageFace {
    const char* (*pausePageName)(RootObject* story);
};

// One face per ServiceFactory id; the face object must outlive its registration.
template <class Face>
class LevelFaces {
public:
    static void Set(ServiceId id, const Face* face) {
        if (InRange(id)) faces_[int(id)] = face;
    }
    static const Face* Get(ServiceId id) { return InRange(id) ? faces_[int(id)] : nullptr; }

private:
    static bool InRange(ServiceId id) { return unsigned(id) < unsigned(ServiceFactory::kCount); }
    static inline const Face* faces_[ServiceFactory::kCount] = {};
};
