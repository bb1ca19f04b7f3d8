// Headless movies: scripted fakes whose pixels follow from their coordinates and frame number,
// timed on the platform clock, every call traced.
#include "platform/Movie.h"

#include <cstring>
#include <memory>

#include "platform/Clock.h"

namespace platform {
namespace {
using headless::MovieCall;

struct Failure {
    MovieCall call;
    int skip;
    int count;
};

class FakeMovieFile;

// Closed movies stay in the list, so a pointer from Open holds, and its number stays unique, until
// ResetMovies.
struct MovieState {
    std::vector<headless::FakeMovie> fakes;
    std::vector<std::unique_ptr<FakeMovieFile>> movies;
    std::vector<headless::MovieCallRecord> trace;
    std::vector<Failure> failures;
};

MovieState& HeadlessMovieState() {
    static MovieState state;
    return state;
}

// Counts one call against the first unspent entry for it. While that entry still skips, the call
// succeeds and later entries for the same call are not looked at. With skip 2 and count 1, the
// third call fails and the fourth succeeds again.
bool MovieFails(MovieCall call) {
    for (Failure& f : HeadlessMovieState().failures) {
        if (f.call != call || f.count == 0) continue;
        if (f.skip > 0) {
            --f.skip;
            return false;
        }
        --f.count;
        return true;
    }
    return false;
}

bool Trace(MovieCall call, int movie, bool result, std::int64_t a = 0, std::int64_t b = 0, std::int64_t c = 0,
           std::int64_t d = 0) {
    HeadlessMovieState().trace.push_back({call, movie, {a, b, c, d}, result});
    return result;
}

class FakeMovieFile final : public Movie {
public:
    FakeMovieFile(int number, const headless::FakeMovie& script) : number_(number), script_(script) {}

    void Close() override {
        Trace(MovieCall::Close, number_, true);
        open_ = false;
    }
    int TrackCount() const override { return script_.tracks; }
    std::uint32_t Width() const override { return script_.width; }
    std::uint32_t Height() const override { return script_.height; }
    std::uint32_t FrameCount() const override { return script_.frames; }
    std::uint32_t CurrentFrame() const override { return current_; }
    bool IsFrameDue() override {
        bool due = true;
        // Before the first DecodeFrame there is no start time, so the frame counts as due.
        if (started_) {
            const std::int64_t elapsed = PerformanceCounter() - start_;
            // Each frame is timed from the start, not from the one before, so rounding does not
            // add up. At 25 frames per second and a counter of 1000 ticks per second, the frame
            // after 3 decodes is due at tick 120.
            const std::int64_t at =
                static_cast<std::int64_t>(shown_) * PerformanceFrequency() / script_.framesPerSecond;
            due = elapsed >= at;
        }
        if (MovieFails(MovieCall::IsFrameDue)) due = false;
        return Trace(MovieCall::IsFrameDue, number_, due, current_);
    }
    bool DecodeFrame() override {
        if (!started_) {
            started_ = true;
            start_ = PerformanceCounter();
        }
        const bool ok = !MovieFails(MovieCall::DecodeFrame);
        if (ok) decoded_ = current_;
        // A failed decode counts as well, so the schedule moves on while decoded_ keeps the last
        // good frame.
        ++shown_;
        return Trace(MovieCall::DecodeFrame, number_, ok, current_);
    }
    bool CopyFrame(void* dest, std::uint32_t pitch, std::uint32_t rows, bool whole) override {
        // MovieFails stands first so that an injected failure is used up even when dest or pitch
        // would be refused anyway.
        const bool ok = !MovieFails(MovieCall::CopyFrame) && dest && pitch >= script_.width * 4;
        if (ok) {
            auto* out = static_cast<std::uint8_t*>(dest);
            const std::uint32_t height = rows < script_.height ? rows : script_.height;
            for (std::uint32_t y = 0; y < height; ++y)
                for (std::uint32_t x = 0; x < script_.width; ++x) {
                    std::uint8_t* p = out + static_cast<std::size_t>(y) * pitch + x * 4;
                    // The bytes wrap at 256: the pixel at x 257, y 2 of frame 5 is 1, 2, 5, 255.
                    p[0] = static_cast<std::uint8_t>(x);
                    p[1] = static_cast<std::uint8_t>(y);
                    p[2] = static_cast<std::uint8_t>(decoded_);
                    p[3] = 0xFF;
                }
        }
        return Trace(MovieCall::CopyFrame, number_, ok, pitch, rows, whole ? 1 : 0, decoded_);
    }
    void NextFrame() override {
        // Frames run from 1 to FrameCount and then start over: with 3 frames, 1, 2, 3, 1.
        current_ = current_ >= script_.frames ? 1 : current_ + 1;
        Trace(MovieCall::NextFrame, number_, true, current_);
    }
    void SetTrackVolume(int track, std::uint32_t volume) override {
        Trace(MovieCall::SetTrackVolume, number_, true, track, volume);
    }

    int number_;
    headless::FakeMovie script_;
    bool open_ = true;
    std::uint32_t current_ = 1;
    std::uint32_t decoded_ = 0;
    std::uint32_t shown_ = 0;
    bool started_ = false;
    std::int64_t start_ = 0;
};

class HeadlessMovieSystem final : public MovieSystem {
public:
    const char* Name() const override { return "headless"; }
    Movie* Open(const char* path, int track, SoundDevice* device) override {
        MovieState& s = HeadlessMovieState();
        const headless::FakeMovie* found = nullptr;
        // The search does not stop at a match, so the fake added last wins for a repeated path.
        for (const headless::FakeMovie& f : s.fakes)
            if (path && f.path == path) found = &f;
        // An unknown path does not use up an injected failure. With 2 tracks, track 1 opens and
        // track 2 is refused; a negative track, or a fake with no tracks, passes this check.
        if (!found || MovieFails(MovieCall::Open) || (track >= 0 && track >= found->tracks && found->tracks > 0)) {
            Trace(MovieCall::Open, 0, false, track, device ? 1 : 0);
            return nullptr;
        }
        const int number = static_cast<int>(s.movies.size()) + 1;
        s.movies.push_back(std::make_unique<FakeMovieFile>(number, *found));
        Trace(MovieCall::Open, number, true, track, device ? 1 : 0);
        return s.movies.back().get();
    }
};

HeadlessMovieSystem& Headless() {
    static HeadlessMovieSystem system;
    return system;
}

struct Systems {
    std::vector<MovieSystem*> registered;
    MovieSystem* current = nullptr;
};
Systems& RegisteredSystems() {
    static Systems systems;
    return systems;
}
}  // namespace

MovieSystem& CurrentMovieSystem() {
    // Without a chosen system the headless one answers, so UseMovieSystem(nullptr) goes back to
    // it.
    MovieSystem* current = RegisteredSystems().current;
    return current ? *current : Headless();
}

void UseMovieSystem(MovieSystem* system) { RegisteredSystems().current = system; }

MovieSystem* FindMovieSystem(const char* name) {
    // The built-in system is compared first, so a registered one of the same name is not found.
    // The name must not be null.
    if (std::strcmp(name, Headless().Name()) == 0) return &Headless();
    for (MovieSystem* system : RegisteredSystems().registered)
        if (std::strcmp(name, system->Name()) == 0) return system;
    return nullptr;
}

// Only the pointer is kept; the system must outlive its registration.
void RegisterMovieSystem(MovieSystem* system) { RegisteredSystems().registered.push_back(system); }

namespace headless {

// Destroys the movies, so pointers from Open end here, and numbering starts again at 1. The
// registered and current systems stay as they are.
void ResetMovies() {
    MovieState& s = HeadlessMovieState();
    s.fakes.clear();
    s.movies.clear();
    s.trace.clear();
    s.failures.clear();
}

void AddFakeMovie(const FakeMovie& movie) { HeadlessMovieState().fakes.push_back(movie); }

void FailMovieCall(MovieCall call, int skip, int count) { HeadlessMovieState().failures.push_back({call, skip, count}); }

const std::vector<MovieCallRecord>& MovieTrace() { return HeadlessMovieState().trace; }

int OpenMovies() {
    int n = 0;
    for (const auto& m : HeadlessMovieState().movies) n += m->open_;
    return n;
}

}  // namespace headless

}  // namespace platform
