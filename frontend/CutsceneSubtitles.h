#pragma once
// The subtitles of an in-game cut-scene (ObjectFactory CutsceneSubtitles): timed by the game's
// own ticks (25 subtitle frames for every 120 ticks) rather than by a movie, drawn in drawer
// layer 1 of the ViewportService while it runs.
#include <cstdint>

#include "core/RootObject.h"
#include "render/MovieTextureServices.h"
#include "session/SessionFaces.h"

class SubtitleTrack;

class CutsceneSubtitles : public RootObject, public MovieFrameSource, public OverlayDrawer {
public:
    static constexpr int32_t kDrawerLayer = 1;

    // Creates the track; inactive.
    CutsceneSubtitles();
    ~CutsceneSubtitles() override;

    // Loads the subtitles of cut-scene n and starts counting from 0.
    void Start(int32_t n);
    void Tick();
    // While active: truncate(ticks x 0.20833333) computed in double, and true.
    bool GetFrameInfo(MovieFrameInfo* info) override;
    void Draw(RenderView* view) override;
    void Stop();

    bool IsActive() const { return m_active; }
    int32_t Ticks() const { return m_ticks; }
    SubtitleTrack* Track() const { return m_track; }
    // The subtitle frame for a tick count.
    static int32_t FrameAt(int32_t ticks);

private:
    SubtitleTrack* m_track = nullptr;
    OverlayDrawer* m_replaced = nullptr;
    bool m_registered = false;
    bool m_active = false;
    int32_t m_ticks = 0;
};
