/*
 * Decodes a JPEG to four-byte BGRX pixels and compares single pixels with an expected colour. The
 * comparison takes a tolerance because JPEG is lossy and rarely returns the exact colour that was
 * encoded.
 */
#include "tests/support/JpegDecoding.h"

#include <turbojpeg.h>

#include <cstdlib>

namespace zovovazi::testing {

std::optional<BgrxImage> decodeJpeg(const Bytes& jpeg) {
    tjhandle decompressor = tjInitDecompress();
    if (decompressor == nullptr) {
        return std::nullopt;
    }
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    std::optional<BgrxImage> image;
    // The header is read first because its width and height set the size of the buffer that the
    // second call fills.
    if (tjDecompressHeader3(decompressor, jpeg.data(), jpeg.size(), &width, &height, &subsampling,
                            &colorspace) == 0) {
        BgrxImage decoded = BgrxImage::ofSize(width, height);
        if (tjDecompress2(decompressor, jpeg.data(), jpeg.size(), decoded.pixels.data(), width,
                          decoded.bytesPerRow, height, TJPF_BGRX, 0) == 0) {
            // Set only after a full decode; any nonzero result from TurboJPEG leaves the image
            // empty, and the handle is still destroyed below.
            image = std::move(decoded);
        }
    }
    tjDestroy(decompressor);
    return image;
}

Bgr pixelAt(const BgrxImage& image, int x, int y) {
    // Rows are bytesPerRow apart, which may exceed width * 4. With 40 bytes per row, pixel (3, 2)
    // starts at 2 * 40 + 3 * 4 = 92. The coordinates are not checked, so they must lie inside the
    // image.
    const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(image.bytesPerRow) +
                           static_cast<std::size_t>(x) * 4;
    return Bgr{image.pixels[at], image.pixels[at + 1], image.pixels[at + 2]};
}

bool isNearColor(const BgrxImage& image, int x, int y, std::uint32_t rgb, int tolerance) {
    const Bgr pixel = pixelAt(image, x, y);
    // 0xFF8000 splits into r 255, g 128 and b 0.
    const int r = static_cast<int>((rgb >> 16) & 0xFF);
    const int g = static_cast<int>((rgb >> 8) & 0xFF);
    const int b = static_cast<int>(rgb & 0xFF);
    return std::abs(pixel.r - r) <= tolerance && std::abs(pixel.g - g) <= tolerance &&
           std::abs(pixel.b - b) <= tolerance;
}

}  // namespace zovovazi::testing
