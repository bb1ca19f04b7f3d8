// velkor_testdata DIR [--variant day|night-rain|full-load]: writes the test city as the game's
// data into DIR, for `velkor` run from there (or with DIR as its folder).
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/kit/GameDataWriter.h"
#include "kit/TempFolder.h"

int main(int argc, char** argv) {
    const char* dir = nullptr;
    testkit::GameDataPlan plan;
    for (int i = 1; i < argc; ++i) {
        // A --variant with nothing after it fails this test and, starting with a dash, ends in the
        // last branch as a usage error.
        if (std::strcmp(argv[i], "--variant") == 0 && i + 1 < argc) {
            if (!testkit::ParseGameDataVariant(argv[++i], &plan.variant)) {
                std::fprintf(stderr, "velkor_testdata: unknown variant \"%s\" (day, night-rain, full-load)\n", argv[i]);
                return 2;
            }
        } else if (!dir && argv[i][0] != '-') {
            dir = argv[i];
        } else {
            // Clearing dir sends a bad argument to the usage message below, even when a folder was
            // already read: "out extra" exits with 2.
            dir = nullptr;
            break;
        }
    }
    if (!dir) {
        std::fprintf(stderr, "usage: velkor_testdata DIR [--variant day|night-rain|full-load]\n");
        return 2;
    }
    TempFolder folder{std::string(dir)};
    if (folder.Path().empty()) {
        std::fprintf(stderr, "velkor_testdata: cannot make the folder %s\n", dir);
        return 1;
    }
    const int textures = testkit::WriteGameData(folder, plan);
    // WriteGameData returns a texture count and no error, so the presence of GAME.INI serves as
    // the sign that the folder could be written.
    if (!folder.Exists("GAME.INI")) {
        std::fprintf(stderr, "velkor_testdata: cannot write into %s\n", folder.Path().c_str());
        return 1;
    }
    std::printf("velkor_testdata: the %s test city written into %s (%d textures, each a colour of its own)\n",
                testkit::GameDataVariantName(plan.variant), folder.Path().c_str(), textures);
    return 0;
}
