/*
 * Drives a subtitle track from a tick counter. Start hands this object to the track and puts it in
 * an overlay layer; Tick then advances the count, GetFrameInfo turns it into a frame, and Draw
 * updates the track. Stop gives the layer back and releases the track's contents, while the track
 * object lives until destruction.
 */
#include "frontend/CutsceneSubtitles.h"

#include <cstdio>

#include "audio/SubtitleTrack.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/WholeNumber.h"
#include "frontend/FrontEndFaces.h"
#include "session/ViewportService.h"

VELKOR_REGISTER_OBJECT(CutsceneSubtitles, CreateOnHeap<CutsceneSubtitles>);

CutsceneSubtitles::CutsceneSubtitles() {
    m_track = static_cast<SubtitleTrack*>(ObjectFactory::Create(ObjectId::SubtitleTrack));
}

CutsceneSubtitles::~CutsceneSubtitles() {
    // Has to come before the track is destroyed, since it still releases it and takes this object
    // out of the overlay layer.
    Stop();
    if (m_track) DestroyPooled(static_cast<RootObject*>(m_track));
}

int32_t CutsceneSubtitles::FrameAt(int32_t ticks) {
    // The float constant lies just below 5/24 and the product stays in double, so 120 ticks give
    // 24 and tick 121 gives 25.
    return WholePartOr<int32_t>(static_cast<double>(ticks) * static_cast<double>(0.20833333f), 0);
}

void CutsceneSubtitles::Start(int32_t n) {
    if (m_track) {
        char data[32];
        char text[40];
        std::snprintf(data, sizeof data, "FMV\\IGCS%02d.SBN", n);
        std::snprintf(text, sizeof text, "LANG:FMV\\IGCS%02d.TXT", n);
        m_track->Load(this, data, text);
        m_track->SetSubtitlesEnabled(
            frontend_faces::Ask<GameOptionsFace>(true, ServiceId::GameOptions, &GameOptionsFace::subtitles));
    }
    if (auto* viewports = ServiceTable::Get<ViewportService>(ServiceId::ViewportService)) {
        // A second Start without a Stop must not register again, or the drawer saved for Stop
        // could be overwritten by this object.
        if (!m_registered) viewports->SetOverlay(&m_replaced, this, kDrawerLayer);
        m_registered = true;
    }
    m_ticks = 0;
    m_active = true;
}

void CutsceneSubtitles::Tick() {
    if (m_active) ++m_ticks;
}

bool CutsceneSubtitles::GetFrameInfo(MovieFrameInfo* info) {
    if (!m_active) return false;
    *info = MovieFrameInfo{};
    info->frame = FrameAt(m_ticks);
    return true;
}

void CutsceneSubtitles::Draw(RenderView* view) {
    if (m_active && m_track) m_track->Update(view);
}

void CutsceneSubtitles::Stop() {
    if (!m_active) return;
    if (m_registered) {
        if (auto* viewports = ServiceTable::Get<ViewportService>(ServiceId::ViewportService)) {
            OverlayDrawer* ours = nullptr;
            viewports->SetOverlay(&ours, m_replaced, kDrawerLayer);
        }
        m_registered = false;
        m_replaced = nullptr;
    }
    if (m_track) m_track->Release();
    m_active = false;
}
