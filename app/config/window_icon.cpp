/*
 * Turns PNG bytes in memory into a tightly packed RGBA buffer with libpng's simplified API.
 * Decoding runs in two steps, header first and pixels second, with the output format chosen in
 * between; the default icon goes through the same decoder.
 */
#include "app/config/window_icon.h"

#include <png.h>

#include <cstring>

namespace ferncrest::app::config {

// app/config/icons/128x128.png, embedded by the build.
extern const std::span<const unsigned char> kDefaultWindowIconPng;

namespace {

// libpng's simplified reader, freed on every path.
class PngImage {
  public:
    PngImage() {
        std::memset(&image_, 0, sizeof image_);
        image_.version = PNG_IMAGE_VERSION;
    }
    // A copy would share libpng's internal pointer, and both destructors would free it.
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
    ~PngImage() { png_image_free(&image_); }
    png_image& get() { return image_; }
    std::string reason() const { return image_.message; }

  private:
    png_image image_;
};

}  // namespace

Expected<WindowIcon, std::string> decode_png_rgba(std::span<const unsigned char> png) {
    PngImage image;
    if (png_image_begin_read_from_memory(&image.get(), png.data(), png.size()) == 0) {
        return unexpected(image.reason());
    }
    // Set before the size is computed and the pixels are read, since both depend on it: 128 × 128
    // at 4 bytes gives 65536.
    image.get().format = PNG_FORMAT_RGBA;
    WindowIcon icon;
    icon.width = image.get().width;
    icon.height = image.get().height;
    icon.rgba.resize(PNG_IMAGE_SIZE(image.get()));
    if (png_image_finish_read(&image.get(), nullptr, icon.rgba.data(), 0, nullptr) == 0) {
        return unexpected(image.reason());
    }
    return icon;
}

Expected<WindowIcon, std::string> load_default_window_icon() {
    return decode_png_rgba(kDefaultWindowIconPng);
}

}  // namespace ferncrest::app::config
