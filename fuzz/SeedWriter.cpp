// Writes the seed corpora: valid files from the test fixture writers, plus a few broken ones.
// Usage: fuzz_write_seeds <corpus folder>  (each seed goes to <folder>/<target>/<name>).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Seed {
    std::string target;
    std::string name;
    std::string bytes;
};

std::string Text(const char* text) { return std::string(text); }

// resolve_path: the language byte, then the path.
std::string Path(char languages, const std::string& path) { return std::string(1, languages) + path; }

// game_config: length of GAME.INI, GAME.INI, then GAMECONFIG.TXT.
std::string GameConfig(const std::string& ini, const std::string& config) {
    return std::string(1, static_cast<char>(ini.size())) + ini + config;
}

void AddTextSeeds(std::vector<Seed>& seeds) {
    seeds.push_back({"game_config", "europe", GameConfig("[EUROPE]\r\n",
        "LANGUAGE=ENG\r\nLANGUAGE=FRE\r\nLANGUAGE=GER\r\nAUDIO=ENG\r\nAUDIO=FRE\r\nDISPLAYASPECT=4:3\r\n"
        "DISPLAYASPECT=16:9\r\n")});
    seeds.push_back({"game_config", "japan", GameConfig("[japan]", "language=jap\nAUDIO=JAP\nDISPLAYASPECT=Letterbox\n")});
    seeds.push_back({"game_config", "no-ini", std::string(1, '\xff') + "LANGUAGE=KOR AUDIO=POR"});
    seeds.push_back({"game_config", "cut-at-end", GameConfig("[ASIA", "AUDIO=CH")});
    seeds.push_back({"game_config", "zero-inside", GameConfig("[AMERICAS]", std::string("LANGUAGE=SPA\0LANGUAGE=ITA", 25))});

    seeds.push_back({"resolve_path", "territory", Path(3, "TERR:GAMECONFIG.TXT")});
    seeds.push_back({"resolve_path", "language", Path(2, "lang:text.bin")});
    seeds.push_back({"resolve_path", "audio", Path(0x11, "AUDIO:SPEECH\\INTRO.WAV")});
    seeds.push_back({"resolve_path", "live", Path(0, "LIVE:content\\x")});
    seeds.push_back({"resolve_path", "plain", Path(0, "DATA\\LEVEL.BIN")});
    seeds.push_back({"resolve_path", "climbs", Path(0, "TERR:..\\..\\GAME.INI")});
    seeds.push_back({"resolve_path", "absolute", Path(0, "\\ETC\\PASSWD")});
    seeds.push_back({"resolve_path", "drive", Path(0, "C:\\WINDOWS")});
    seeds.push_back({"resolve_path", "too-long", Path(0, std::string(300, 'A'))});

    seeds.push_back({"save_storage", "typed", Text("ReplayAnna\nProfile 1\n..\nA:B\n")});
    seeds.push_back({"save_storage", "shared", Text("DSave One\nPProfileData\nPReplayData\nD..x\nFloose file\n"
                                                    "Dvery long save name that does not fit the short copy\n")});
    seeds.push_back({"save_storage", "blocked", Text("Fprobe\nFKeep\nkeep\nprobe\n")});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    std::vector<Seed> seeds;
    AddTextSeeds(seeds);
    std::vector<std::string> targets;
    for (const Seed& seed : seeds) {
        if (targets.empty() || targets.back() != seed.target) targets.push_back(seed.target);
    }
    for (const std::string& target : targets) seeds.push_back({target, "empty", ""});
    for (const Seed& seed : seeds) {
        std::filesystem::path folder = std::filesystem::path(argv[1]) / seed.target;
        std::filesystem::create_directories(folder);
        std::ofstream out(folder / seed.name, std::ios::binary | std::ios::trunc);
        out.write(seed.bytes.data(), static_cast<std::streamsize>(seed.bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s/%s\n", seed.target.c_str(), seed.name.c_str());
            return 1;
        }
    }
    std::printf("wrote %zu seeds\n", seeds.size());
    return 0;
}
