#pragma once
// MiniCity::WriteDrivable's files with ground a streamed-in car can drive on: every streamed
// cell image carries the city's terrain block (class 1), which the unstreamed form keeps in a
// class image the streamed container does not hold.
class TempFolder;

namespace testkit {

void WriteDrivableGround(const TempFolder& folder);

}  // namespace testkit
