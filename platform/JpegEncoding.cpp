#include "platform/JpegEncoding.h"

#include <libyuv/scale_argb.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace zovovazi {

namespace {

constexpr int kBytesPerPixel = 4;

bool holdsPixels(const BgrxImage& image) {
    return image.width > 0 && image.height > 0 && image.bytesPerRow >= image.width * kBytesPerPixel &&
           image.pixels.size() >=
               static_cast<std::size_t>(image.bytesPerRow) * static_cast<std::size_t>(image.height);
}

// The image at the width, with the box filter (the pixel layout is the one libyuv calls ARGB).
BgrxImage scaledToWidth(const BgrxImage& image, int width) {
    const long long height = static_cast<long long>(image.height) * width / image.width;
    BgrxImage scaled = BgrxImage::ofSize(width, static_cast<int>(std::max(height, 1LL)));
    libyuv::ARGBScale(image.pixels.data(), image.bytesPerRow, image.width, image.height, scaled.pixels.data(),
                      scaled.bytesPerRow, scaled.width, scaled.height, libyuv::kFilterBox);
    return scaled;
}

struct CompressorDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};

}  // namespace

BgrxImage BgrxImage::ofSize(int width, int height) {
    BgrxImage image;
    image.width = std::max(width, 0);
    image.height = std::max(height, 0);
    image.bytesPerRow = image.width * kBytesPerPixel;
    image.pixels.assign(static_cast<std::size_t>(image.bytesPerRow) * static_cast<std::size_t>(image.height),
                        0);
    return image;
}

std::optional<Bytes> encodeResizedJPEG(const BgrxImage& image, int targetWidth, double quality) {
    if (!holdsPixels(image) || targetWidth < 1 || !std::isfinite(quality)) {
        return std::nullopt;
    }
    BgrxImage scaled;
    const BgrxImage* source = &image;
    if (targetWidth != image.width) {
        scaled = scaledToWidth(image, targetWidth);
        source = &scaled;
    }
    const std::unique_ptr<void, CompressorDeleter> compressor(tjInitCompress());
    if (!compressor) {
        return std::nullopt;
    }
    const int jpegQuality =
        static_cast<int>(std::clamp(std::lround(std::clamp(quality, 0.0, 1.0) * 100), 1L, 100L));
    unsigned char* jpeg = nullptr;
    unsigned long jpegSize = 0;
    const int result =
        tjCompress2(compressor.get(), source->pixels.data(), source->width, source->bytesPerRow,
                    source->height, TJPF_BGRX, &jpeg, &jpegSize, TJSAMP_420, jpegQuality, 0);
    std::optional<Bytes> encoded;
    if (result == 0 && jpeg != nullptr && jpegSize > 0) {
        encoded = Bytes(jpeg, jpeg + jpegSize);
    }
    tjFree(jpeg);
    return encoded;
}

}  // namespace zovovazi
