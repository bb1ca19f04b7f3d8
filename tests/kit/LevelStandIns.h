#pragma once
// Stand-ins for the level-wide services of higher subsystems that the level load sequencer
// creates or asks: the audio root, personality loader, animated-object manager, HUD manager,
// the "EM__", "UPCB" and "UPXD" providers (counting loads and unloads), and, put into their
// slots, a GUI page manager with scripted readiness and a real story sequencer (whose pause page
// answers from the replay flag below). Their factory entries
// are lent through BorrowedServices; the real services the sequencer creates (81, 52, 135, 89)
// keep their own create functions, wrapped so that every creation is logged in order. In the
// mode KeepRealAudioAndAnimation the real audio root (141), animated-object manager (137) and
// mission chunk handler (87) keep their entries and faces untouched (nothing of theirs is logged).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/ChunkHandler.h"
#include "core/Factory.h"
#include "core/kit/BorrowedServices.h"

class LevelStandIns {
public:
    // What the providers of one tag saw.
    struct ProviderCounts {
        int loads = 0;
        int unloads = 0;
        int activates = 0;
        int deactivates = 0;
        int handlersOut = 0;  // handed out and not yet taken back
        int services = 0;     // live provider services
    };

    // KeepRealCharacterSets keeps the real audio and animation and the real skeleton and
    // character model sets as well (characters are spawned).
    enum class Mode { StandIns, KeepRealAudioAndAnimation, KeepRealCharacterSets };

    explicit LevelStandIns(Mode mode = Mode::StandIns);
    ~LevelStandIns();
    LevelStandIns(const LevelStandIns&) = delete;
    LevelStandIns& operator=(const LevelStandIns&) = delete;

    // Events in order: "create 81", "init 141 SOUNDS\GAMEDATA.DAT", "shutdown 166",
    // "destroy 137", "page 3 GUI\FILMDIRECTOR", "drop 6", "load EM__", "unload UPXD", ...
    std::vector<std::string> log;
    std::map<std::string, ProviderCounts> providers;
    // The page manager answers "still loading" this many more times.
    int pagesLoadingPolls = 0;
    // A stand-in handler answers "not ready" this many times after each unload.
    int unloadBusyPolls = 0;
    // The story sequencer's world session runs as a replay.
    bool replay = false;

    // Entries of log starting with prefix, in order.
    std::vector<std::string> Matching(const std::string& prefix) const;
    int Count(const std::string& prefix) const { return int(Matching(prefix).size()); }
    // Loads and unloads are balanced and no handler or provider is left out.
    bool ProvidersBalanced() const;

    static LevelStandIns* Current() { return s_current; }

private:
    BorrowedServices borrowed_;
    RootObject* pages_ = nullptr;
    RootObject* story_ = nullptr;
    static inline LevelStandIns* s_current = nullptr;
};
