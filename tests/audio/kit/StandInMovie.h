#pragma once
// A stand-in movie written with FFmpeg's own encoders (FFmpeg cannot encode Bink): raw BGRA
// video in a NUT file with PCM tracks. Pixel (x, y) of frame n (from 1): blue 3x + n, green 5y,
// red 20n; track t is a steady level of (t + 1) x 1000 on both channels. Built only with FFmpeg.
#include <cstdint>
#include <string>

namespace moviekit {

struct StandIn {
    int width = 40;  // 0: no video stream
    int height = 24;
    int frames = 6;
    int framesPerSecond = 25;
    int tracks = 2;
    int sampleRate = 22050;
};

std::uint8_t StandInBlue(int x, int frame);
std::uint8_t StandInGreen(int y);
std::uint8_t StandInRed(int frame);

// Writes the movie to a real path; false when FFmpeg refuses (or is not built in).
bool WriteStandInMovie(const std::string& path, const StandIn& movie);

}  // namespace moviekit
