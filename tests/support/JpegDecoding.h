#pragma once

#include <optional>

#include "platform/Bytes.h"
#include "platform/JpegEncoding.h"

namespace zovovazi::testing {

// The JPEG decoded by TurboJPEG; none when it is not one.
std::optional<BgrxImage> decodeJpeg(const Bytes& jpeg);

// The pixel's blue, green and red bytes.
struct Bgr {
    int b = 0;
    int g = 0;
    int r = 0;
};
Bgr pixelAt(const BgrxImage& image, int x, int y);

// Whether each channel of the pixel is within the tolerance of the colour given as 0xRRGGBB.
bool isNearColor(const BgrxImage& image, int x, int y, std::uint32_t rgb, int tolerance);

}  // namespace zovovazi::testing
