/*
 * Writes the drivable city's files first and the streamed container last, so this container is
 * what remains at its path.
 */
#include "session/kit/DrivableGround.h"

#include "kit/ChunkWriter.h"
#include "kit/TempFolder.h"
#include "kit/city/MiniCity.h"

namespace testkit {

void WriteDrivableGround(const TempFolder& folder) {
    MiniCity::WriteDrivable(folder);
    citykit::StreamCityDesc city = MiniCity::StreamedCity();
    const citykit::Bytes terrain = citykit::ThdBlockBytes(MiniCity::Terrain());
    for (citykit::Bytes& cell : city.cells) {
        ChunkWriter withGround;
        withGround.Add("GRTD", terrain);
        // Replaces the cell's former image entirely; every cell gets the same terrain bytes, built
        // once above.
        cell = withGround.BuildImageV3();
    }
    folder.Write("Cities/Miami_Day_PC.vkc", citykit::AsString(citykit::StreamCityContainer(city)));
}

}  // namespace testkit
