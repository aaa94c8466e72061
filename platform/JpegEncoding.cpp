/*
 * Scales BGRX images with libyuv and compresses them with TurboJPEG. Scaling and encoding both
 * start by checking that the pixel buffer covers the declared size, because the libraries read
 * through raw pointers. RecyclingScaler shares its buffer with the caller and reuses it once
 * nobody else holds it. The encoder keeps its scratch image and output buffer per thread, so
 * concurrent calls need no lock.
 */
#include "platform/JpegEncoding.h"

#include <libyuv/scale_argb.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace zovovazi {

namespace {

struct CompressorDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};

// One compressor per thread, made on first use and kept for the thread's life, with the buffers it reuses.
struct ThreadEncoder {
    // Null when TurboJPEG cannot make a compressor; encodeResizedJPEG() then returns none on this
    // thread.
    std::unique_ptr<void, CompressorDeleter> compressor{tjInitCompress()};
    BgrxImage scaled;
    std::vector<unsigned char> output;
};

ThreadEncoder& threadEncoder() {
    thread_local ThreadEncoder encoder;
    return encoder;
}

bool holdsPixels(const BgrxImage& image) {
    // Rows may be padded, so bytesPerRow can exceed width * 4. The total is multiplied as size_t
    // because it may not fit an int.
    return image.width > 0 && image.height > 0 && image.bytesPerRow >= image.width * 4 &&
           image.pixels.size() >= static_cast<std::size_t>(image.bytesPerRow) * static_cast<std::size_t>(image.height);
}

bool scaleInto(const BgrxImage& source, BgrxImage& target) {
    return libyuv::ARGBScale(source.pixels.data(), source.bytesPerRow, source.width, source.height,
                             target.pixels.data(), target.bytesPerRow, target.width, target.height,
                             libyuv::kFilterBox) == 0;
}

}  // namespace

BgrxImage BgrxImage::ofSize(int width, int height) {
    BgrxImage image;
    if (width > 0 && height > 0) {
        image.width = width;
        image.height = height;
        image.bytesPerRow = width * 4;
        image.pixels.resize(static_cast<std::size_t>(image.bytesPerRow) * static_cast<std::size_t>(height));
    }
    return image;
}

std::shared_ptr<const BgrxImage> RecyclingScaler::scale(const BgrxImage& image, int width, int height) {
    if (!holdsPixels(image) || width < 1 || height < 1) {
        return std::make_shared<const BgrxImage>();
    }
    // buffer_ itself counts as one user, so a count above 1 means that a caller still holds the
    // last result, whose pixels must not change under it.
    if (!buffer_ || buffer_.use_count() > 1 || buffer_->width != width || buffer_->height != height) {
        buffer_ = std::make_shared<BgrxImage>(BgrxImage::ofSize(width, height));
    }
    if (!scaleInto(image, *buffer_)) {
        buffer_.reset();
        return std::make_shared<const BgrxImage>();
    }
    return buffer_;
}

std::optional<Bytes> encodeResizedJPEG(const BgrxImage& image, int targetWidth, double quality) {
    if (!holdsPixels(image) || targetWidth < 1) {
        return std::nullopt;
    }
    ThreadEncoder& encoder = threadEncoder();
    if (!encoder.compressor) {
        return std::nullopt;
    }
    const BgrxImage* source = &image;
    if (image.width != targetWidth) {
        // Worked out in double and then truncated: 1920x1080 at width 1280 gives 0.5625 * 1280 =
        // 720 rows, and 4000x1 at width 100 gives 0.025, raised to 1 row.
        const double height = static_cast<double>(image.height) / std::max(image.width, 1) * targetWidth;
        const int targetHeight = std::max(1, static_cast<int>(height));
        BgrxImage& scaled = encoder.scaled;
        if (scaled.width != targetWidth || scaled.height != targetHeight) {
            scaled = BgrxImage::ofSize(targetWidth, targetHeight);
        }
        if (!scaleInto(image, scaled)) {
            return std::nullopt;
        }
        source = &scaled;
    }

    // The largest size a JPEG of these dimensions can take with 4:2:0 chroma. TJFLAG_NOREALLOC
    // below forbids TurboJPEG to replace the buffer, which the vector owns, so this much room must
    // be there beforehand.
    const unsigned long capacity = tjBufSize(source->width, source->height, TJSAMP_420);
    if (capacity == static_cast<unsigned long>(-1)) {
        return std::nullopt;
    }
    // The buffer only grows, so a thread that encodes frames of changing size soon stops
    // allocating here.
    if (encoder.output.size() < capacity) {
        encoder.output.resize(capacity);
    }
    unsigned char* output = encoder.output.data();
    unsigned long size = encoder.output.size();
    // 0.754 becomes 75; 0 becomes 1, the lowest quality TurboJPEG takes, and values above 1 become
    // 100.
    const int percent = std::clamp(static_cast<int>(std::lround(quality * 100.0)), 1, 100);
    if (tjCompress2(encoder.compressor.get(), source->pixels.data(), source->width, source->bytesPerRow,
                    source->height, TJPF_BGRX, &output, &size, TJSAMP_420, percent, TJFLAG_NOREALLOC) != 0) {
        return std::nullopt;
    }
    // size now holds the length of the JPEG, not the room. The bytes are copied out because the
    // next call on this thread overwrites the buffer.
    return Bytes(output, output + size);
}

}  // namespace zovovazi
