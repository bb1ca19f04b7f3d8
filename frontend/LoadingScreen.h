#pragma once
// Two process-wide services that keep one overlay image loaded, created by the root loading
// state: the LoadingScreen (ServiceFactory LoadingScreen) shows its picture, an animated
// 16-frame icon and the loading text while levels load (drawn in overlay slot 0 of the
// viewport service while shown); the WhiteFlash (ServiceFactory WhiteFlash) keeps
// "OVERLAYS\WHITE.GFX" loaded for the overlays that flash the screen. A missing image leaves
// the screen without a job: never loaded, it draws nothing.
#include <cstdint>

#include "core/ChunkFile.h"
#include "core/RootObject.h"
#include "core/TaskList.h"
#include "render/RenderView.h"
#include "render/TextStyle.h"
#include "session/SessionFaces.h"

class ChunkLoadJob;

// Chunk 0 of a chunk file loaded into the display device's handlers by a job of its own.
class OverlayImageLoad {
public:
    ~OverlayImageLoad() { Stop(); }
    // False when the file does not open or no job can be made.
    bool Start(const char* path);
    // True once the job is done (or failed: nothing more will come); the loaded handlers are
    // told to activate and the file is closed then.
    bool Poll();
    // Unloads and destroys the job (waiting for it), releases the file.
    void Stop();
    bool HasJob() const { return job_ != nullptr; }

private:
    ChunkFile file_;
    ChunkLoadJob* job_ = nullptr;
    bool attached_ = false;
};

class LoadingScreen : public RootObject, public OverlayDrawer, public DeferredTask {
public:
    static constexpr uint32_t kImageTexture = 0x380000;
    static constexpr int32_t kLoadingText = 3;
    static constexpr int32_t kIconFrames = 16;

    ~LoadingScreen() override;

    virtual void ShowImage(const char* path);
    virtual void Show();
    virtual void Hide();
    // Once loaded: the picture, the icon frame and text 3 of the generic texts.
    void Draw(RenderView* view) override;
    bool Run() override;

    bool IsLoaded() const { return loaded_ != 0; }
    bool IsShown() const { return shown_ != 0; }
    int32_t FrameCounter() const { return frameCounter_; }
    const SpriteBatch& ImageBatch() const { return image_; }
    const SpriteBatch& IconBatch() const { return icon_; }
    // The loading text's style.
    TextStyle Style() const;

private:
    void SendColourClear(bool on);

    OverlayImageLoad load_;
    bool queued_ = false;
    SpriteBatch image_{};
    SpriteBatch icon_{};
    int32_t frameCounter_ = 0;
    uint8_t loaded_ = 0;
    uint8_t shown_ = 0;
    OverlayDrawer* replaced_ = nullptr;
};

class WhiteFlash : public RootObject, public DeferredTask {
public:
    static constexpr const char* kPath = "OVERLAYS\\WHITE.GFX";

    WhiteFlash();
    ~WhiteFlash() override;
    bool Run() override;
    bool IsLoaded() const { return loaded_; }

private:
    OverlayImageLoad load_;
    bool queued_ = false;
    bool loaded_ = false;
};
