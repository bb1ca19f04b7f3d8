#pragma once
// The mission's on-screen texts: a queue of up to 5 timed messages ordered by priority, shown
// one at a time in the bottom-left corner, and one headline in the upper middle. Script nodes
// queue them, the end controller ticks them, the ViewportService draws them as overlay 0 (only
// in live play, play-mode switch at 0). "complete", "fail", "restart" and "missionend" clear
// them. ServiceFactory MissionMessages (slot 38), made and destroyed by the MissionRuntime.
#include <cstdint>

#include "core/MessageBus.h"
#include "core/RootObject.h"
#include "render/TextStyle.h"
#include "session/SessionFaces.h"

// The countdown step of the session: the 32-bit float nearest to 1/120.
inline constexpr float kSessionTickSeconds = 0.0083333338f;

// A text record as every mission text starts: white, unscaled, left-aligned, no wrap, font
// slot 0 and the mission text file's bank.
TextStyle MissionTextStyle();

// True in live play (the play-mode switch selects 0): only then are mission texts shown.
bool IsLivePlay();

// Draws and measures mission texts by id: the FontManager's (slot 9) unless another printer
// is installed.
class MissionTextPrinter {
public:
    virtual ~MissionTextPrinter() = default;
    virtual void Print(RenderView* view, const TextStyle& style, int32_t text);
    // Width and height as fractions of the screen; 0 without fonts.
    virtual void Measure(float* width, float* height, const TextStyle& style, int32_t text);

    static MissionTextPrinter& Current();
    // Null puts the FontManager's back.
    static void Install(MissionTextPrinter* printer);
};

class MissionMessages : public RootObject, public OverlayDrawer, public MessageListener {
public:
    static constexpr uint32_t kCapacity = 5;

    ~MissionMessages() override;

    // Subscribes to the MessageBus; in live play installs the overlay.
    virtual void Init();
    virtual void Tick();
    // Drops every message; the headline is hidden at once.
    virtual void Clear();
    // Queues a message; a full queue first drops the one that would be shown last.
    virtual void Add(int32_t text, float seconds, int32_t priority);
    virtual void RemoveText(int32_t text);
    virtual void SetHeadline(int32_t text, float seconds);

    // OverlayDrawer: the headline, then the current message; nothing outside live play.
    void Draw(RenderView* view) override;
    // MessageListener.
    void OnMessage(const char* command, const char* argument) override;

    // Queued messages in display order (0: the current one).
    uint32_t Count() const { return count_; }
    int32_t TextAt(uint32_t i) const { return queue_[i].text; }
    float SecondsAt(uint32_t i) const { return queue_[i].secondsLeft; }
    float HeadlineSeconds() const { return headlineSeconds_; }

private:
    struct Message {
        int32_t priority;
        float secondsLeft;
        int32_t text;
    };
    void RemoveAt(uint32_t i);

    Message queue_[kCapacity] = {};
    uint32_t count_ = 0;
    int32_t headline_ = -1;
    float headlineSeconds_ = 0.0f;
    bool subscribed_ = false;
    bool overlayInstalled_ = false;
};
