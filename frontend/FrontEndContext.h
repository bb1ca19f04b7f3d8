#pragma once
// FrontEndContext (ServiceFactory FrontEndContext): how menu items ask the game for what they
// show. An item posts a query text on the MessageBus; the state that owns the query name
// answers during the post through a setter; the item reads the answer when the post returns.
// Created by the root loading state. MenuMoviePlayer (ServiceFactory MenuMoviePlayer) plays one
// looping movie into the display device's render target for menu pages; the front-end state
// ticks it and MenuMovieReleaseTask (ObjectFactory) stops it before the service goes.
#include <cstdint>

#include "cameras/DirectorServices.h"
#include "core/RootObject.h"
#include "core/TaskList.h"
#include "render/MovieTextureServices.h"

class MoviePlayer;
class RenderTargetTexture;

struct FrontEndReplyText {
    const char16_t* wide = nullptr;
    const char* narrow = nullptr;
};

class FrontEndContext : public RootObject, public DirectorReplies {
public:
    // Becomes the film director's replies unless another context is.
    FrontEndContext();
    ~FrontEndContext() override;
    virtual void Init() {}
    // Clears the text reply, posts query, answers the reply as the listener left it.
    virtual const FrontEndReplyText* SendQuery(const char* query);
    // Presets the state, posts query, answers the state as the listener left it.
    virtual int32_t SendQueryWithState(int32_t state, const char* query);
    // Clears the four values, posts query, answers them.
    virtual const uint32_t* SendQueryForValues(const char* query);
    virtual void SetState(int32_t value) { state_ = value; }
    virtual void SetReplyWideText(const char16_t* text) { reply_ = {text, nullptr}; }
    virtual void SetReplyText(const char* text) { reply_ = {nullptr, text}; }
    virtual void SetReplyValues(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    virtual void SetReplyValues(uint32_t a, uint32_t b, uint32_t c);
    virtual void SetReplyValues(uint32_t a, uint32_t b);
    virtual void SetReplyValue(uint32_t a) { values_[0] = a; }
    // A float answer as its bits (the %f conversions read it back).
    void SetReplyFloat(int index, float value);

    // DirectorReplies.
    void SetReplyState(int32_t state) override { SetState(state); }
    void SetReplyValue(int32_t value) override { SetReplyValue(uint32_t(value)); }

    int32_t State() const { return state_; }
    const FrontEndReplyText& Reply() const { return reply_; }
    const uint32_t* Values() const { return values_; }

private:
    int32_t state_ = 0;
    FrontEndReplyText reply_{};
    uint32_t values_[4] = {};
};

// The context in its slot, or null.
FrontEndContext* GetFrontEndContext();

class MenuMoviePlayer : public RootObject {
public:
    static constexpr int kNameCapacity = 64;
    enum State : int32_t { kIdle = 0, kOpen = 1, kStart = 2, kPlaying = 3, kStop = 4, kRelease = 5 };

    ~MenuMoviePlayer() override;
    virtual void Init();
    // True once idle and the movie player is gone; while playing, asks for the stop and runs
    // one step (the caller repeats).
    virtual bool Shutdown();
    virtual void Update();
    // Another name (any case) replaces the current one; empty stops without another.
    virtual void SetMovie(const char* name);
    // Only while playing: the current frame of the movie.
    virtual bool GetFrame(MovieFrameInfo* info);

    State GetState() const { return state_; }
    const char* Name() const { return name_; }

private:
    MoviePlayer* player_ = nullptr;
    RenderTargetTexture* target_ = nullptr;
    State state_ = kIdle;
    char name_[kNameCapacity] = {};
    uint8_t changed_ = 0;
};

// The movie player in its slot, or null.
MenuMoviePlayer* GetMenuMoviePlayer();

// Stops the menu movie, then destroys the MenuMoviePlayer service.
class MenuMovieReleaseTask : public RootObject, public DeferredTask {
public:
    bool Run() override;
};
