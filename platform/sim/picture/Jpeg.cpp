// JPEG through libjpeg-turbo's TurboJPEG interface.
#include <turbojpeg.h>

#include <memory>

#include "Picture.h"

namespace picture {

std::vector<std::uint8_t> encodeJpeg(const Image& image, int quality) {
    // One compressor per thread: making one costs more than a small frame's encode.
    thread_local const std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitCompress(), tjDestroy);
    if (!handle || image.width <= 0 || image.height <= 0) return {};
    unsigned char* data = nullptr;
    unsigned long length = 0;  // NOLINT(google-runtime-int): TurboJPEG's own type
    const int result = tjCompress2(handle.get(), image.rgb.data(), image.width, 0, image.height,
                                   TJPF_RGB, &data, &length, TJSAMP_420, quality, TJFLAG_FASTDCT);
    std::vector<std::uint8_t> out;
    if (result == 0) out.assign(data, data + length);
    tjFree(data);
    return out;
}

}  // namespace picture
