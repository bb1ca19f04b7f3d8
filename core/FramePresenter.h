#pragma once
// What the FrameScheduler presents through when it decides a frame is due (the display
// manager's swap of every view). The application installs it; without one, frames are only
// counted.
class FramePresenter {
public:
    virtual ~FramePresenter() = default;
    virtual void PresentFrame() = 0;
};
