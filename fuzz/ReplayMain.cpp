// Corpus replay: `fuzz_replay <target> <files or folders>` feeds every file given (folders: their
// files) to the named fuzz target once, in name order, so the corpora run as ordinary tests under
// the sanitizer build. A crash or a failed check aborts; an unknown target or an empty corpus fails.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ReplayTargets.h"

int main(int argc, char** argv) {
    const FuzzReplayTarget* target = nullptr;
    for (std::size_t i = 0; argc > 1 && i < kFuzzReplayTargetCount; ++i) {
        if (std::string(argv[1]) == kFuzzReplayTargets[i].name) target = &kFuzzReplayTargets[i];
    }
    if (!target) {
        std::fprintf(stderr, "replay: usage: %s <target> <files or folders>; targets:", argv[0]);
        for (std::size_t i = 0; i < kFuzzReplayTargetCount; ++i) std::fprintf(stderr, " %s", kFuzzReplayTargets[i].name);
        std::fprintf(stderr, "\n");
        return 1;
    }
    // The target sees its own name as the program name, as a fuzzer binary would.
    --argc;
    ++argv;
    if (target->initialize) target->initialize(&argc, &argv);
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        if (fs::is_directory(argv[i], error)) {
            for (const auto& entry : fs::directory_iterator(argv[i], error)) {
                if (entry.is_regular_file()) inputs.push_back(entry.path());
            }
        } else if (fs::is_regular_file(argv[i], error)) {
            inputs.emplace_back(argv[i]);
        } else {
            std::fprintf(stderr, "replay: %s is neither a file nor a folder\n", argv[i]);
            return 1;
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::fprintf(stderr, "replay: no inputs\n");
        return 1;
    }
    for (const fs::path& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A heap copy of exactly the file's size, so any read past the end is caught.
        std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[bytes.empty() ? 1 : bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        std::fprintf(stderr, "replay: %s (%zu bytes)\n", path.filename().c_str(), bytes.size());
        target->testOneInput(data.get(), bytes.size());
    }
    std::printf("replayed %zu inputs\n", inputs.size());
    return 0;
}
