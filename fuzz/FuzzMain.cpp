// One libFuzzer program holds every target; `fuzz_<target>` is a link to it, and the name the
// program was started by picks the target, so each link runs as that target's own fuzzer would.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ReplayTargets.h"

namespace {

const FuzzReplayTarget* g_fuzzMainTarget = nullptr;

const FuzzReplayTarget* FuzzMainFind(const char* programName) {
    const char* base = std::strrchr(programName, '/');
    base = base ? base + 1 : programName;
    if (std::strncmp(base, "fuzz_", 5) == 0) base += 5;
    for (std::size_t i = 0; i < kFuzzReplayTargetCount; ++i) {
        if (std::strcmp(base, kFuzzReplayTargets[i].name) == 0) return &kFuzzReplayTargets[i];
    }
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    g_fuzzMainTarget = *argc > 0 ? FuzzMainFind((*argv)[0]) : nullptr;
    if (!g_fuzzMainTarget) {
        std::fprintf(stderr, "fuzz: start this program as fuzz_<target>; targets:");
        for (std::size_t i = 0; i < kFuzzReplayTargetCount; ++i) std::fprintf(stderr, " %s", kFuzzReplayTargets[i].name);
        std::fprintf(stderr, "\n");
        std::exit(1);
    }
    return g_fuzzMainTarget->initialize ? g_fuzzMainTarget->initialize(argc, argv) : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return g_fuzzMainTarget->testOneInput(data, size);
}
