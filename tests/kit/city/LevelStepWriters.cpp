#include "kit/city/LevelStepWriters.h"

#include "kit/ChunkWriter.h"
#include "kit/TempFolder.h"
#include "kit/city/MiniCity.h"
#include "kit/city/StreamWriters.h"
#include "render/RenderPackageFormat.h"
#include "world/LevelSetup.h"

namespace citykit {

Bytes LevelStepFile(const std::vector<StepChunk>& inner) {
    testkit::ChunkWriter image;
    for (const StepChunk& c : inner) image.Add(c.tag, c.bytes, c.version, {}, 4);
    testkit::ChunkWriter file;
    file.Add("LVLS", image.BuildImageV3(), 0, {}, 4);
    return file.BuildStreamed();
}

std::vector<StepChunk> StepChunks(int step, std::vector<StepChunk> extra) {
    std::vector<StepChunk> chunks;
    chunks.push_back({"MDPC", Bytes(48, uint8_t(step))});
    for (auto& e : extra) chunks.push_back(std::move(e));
    return chunks;
}

Bytes LevelMissionFile(const Bytes& emms, const Bytes& missionSection) {
    testkit::ChunkWriter image;
    image.Add("EM__", missionSection, 0, {}, 4);
    testkit::ChunkWriter file;
    file.Add("MSCR", image.BuildImageV3(), 0, {}, 4);
    file.Add("EMMS", emms);
    return file.BuildStreamed();
}

std::string FolderPath(const char* gamePath) {
    std::string path(gamePath);
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

}  // namespace citykit

using citykit::Bytes;

void MiniCityLevelFiles::Write(const TempFolder& folder, LevelSetup& level, const char* skyName, bool withGuns) {
    using citykit::FolderPath;
    using citykit::LevelStepFile;
    using citykit::StepChunks;
    char path[LevelSetup::kPathCapacity];
    folder.Write(FolderPath(level.CarGlobalsPath(path)), citykit::AsString(LevelStepFile(StepChunks(1))));
    folder.Write(FolderPath(level.VehiclesPath(path)),
                 citykit::AsString(LevelStepFile(StepChunks(
                     2, {{"UPVH", citykit::UpvhRecord(kModelA)}, {"UPVH", citykit::UpvhRecord(kModelB)}}))));
    folder.Write(FolderPath(skyName), citykit::AsString(LevelStepFile(StepChunks(3))));
    folder.Write("sfx/sfx.pmu", citykit::AsString(LevelStepFile(StepChunks(4))));
    folder.Write("OVERLAYS/" + std::string(level.CityName(path)) + ".MAP",
                 citykit::AsString(LevelStepFile(StepChunks(5))));
    folder.Write("OVERLAYS/OVERLAYS.GFX", citykit::AsString(LevelStepFile(StepChunks(6))));
    folder.Write(FolderPath(level.MissionDamPath(path)),
                 citykit::AsString(LevelStepFile(
                     StepChunks(7, {{"UPCB", Bytes(32, 0x21)}, {"UPXD", Bytes(32, 0x30)}, {"UPXD", Bytes(16, 0x31)}}))));
    if (withGuns) {
        const Bytes gepd =
            citykit::GepdSection(citykit::HrdtTable({{kGunsSubTableId, {0, 0xFFFF}, citykit::BoxBlob(1, 0.5f)}}));
        folder.Write("Guns/Guns.Cpr", citykit::AsString(LevelStepFile(StepChunks(8, {{"GEPD", gepd, 1}}))));
    }
    folder.Write(FolderPath(level.MissionMpcPath(path)),
                 citykit::AsString(citykit::LevelMissionFile(citykit::EmmsRecord([] {
                                                                 citykit::MissionDesc m;
                                                                 m.startX = MiniCity::kStartX;
                                                                 m.startZ = MiniCity::kStartZ;
                                                                 m.cityId = MiniCity::kCityId;
                                                                 m.mood = MiniCity::kMood;
                                                                 return m;
                                                             }()),
                                                             MiniCity::MissionSection())));
}

void MiniCityLevelFiles::WriteDrawableSky(const TempFolder& folder, const char* skyName) {
    folder.Write(citykit::FolderPath(skyName),
                 citykit::AsString(citykit::LevelStepFile({{"MDPC", MiniCity::SkyRenderPackage(), kMdpcVersion}})));
}
