/*
 * Checks the PNG decoder and the default window icon against the icon files in the source tree.
 * The files are read as raw bytes and decoded to RGBA; sizes are compared with the file names, and
 * the default icon's pixels with the file of the same size. Empty, foreign and cut-off data must
 * come back as an error with a text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/config/configuration.h"
#include "app/config/window_icon.h"

namespace ferncrest::app::config {
namespace {

const std::filesystem::path kConfigFolder =
    std::filesystem::path(FERNCREST_SOURCE_DIR) / "app/config";

// A missing file gives an empty vector, which the decoder refuses, so it shows up as a decoding
// error in the tests.
std::vector<unsigned char> file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The RGBA bytes of the pixel at (x, y).
std::vector<uint8_t> pixel(const WindowIcon& icon, uint32_t x, uint32_t y) {
    // Four bytes per pixel, row after row: at width 128 the pixel (64, 64) starts at (64 * 128 +
    // 64) * 4 = 33024. There is no bounds check, so x and y must lie inside the icon.
    auto at = icon.rgba.begin() + (static_cast<std::ptrdiff_t>(y) * icon.width + x) * 4;
    return {at, at + 4};
}

TEST(WindowIcon, TheDefaultIconIsTheApplicationsIconInRgba) {
    auto icon = load_default_window_icon();
    ASSERT_TRUE(icon) << icon.error();
    EXPECT_EQ(icon->width, kDefaultWindowIconSize);
    EXPECT_EQ(icon->height, kDefaultWindowIconSize);
    ASSERT_EQ(icon->rgba.size(), size_t{kDefaultWindowIconSize} * kDefaultWindowIconSize * 4);
    // A rounded tile: the corner is transparent, the middle opaque.
    EXPECT_EQ(pixel(*icon, 0, 0)[3], 0);
    EXPECT_EQ(pixel(*icon, kDefaultWindowIconSize / 2, kDefaultWindowIconSize / 2)[3], 255);
    // The same pixels as the file of that size in the tree.
    auto file = decode_png_rgba(file_bytes(kConfigFolder / "icons/128x128.png"));
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->rgba, icon->rgba);
}

TEST(WindowIcon, EveryIconFileHasTheSizeItsNameSays) {
    struct Case {
        const char* name;
        uint32_t pixels;
    };
    const Case cases[] = {
        {"16x16.png", 16},    {"24x24.png", 24},    {"32x32.png", 32},
        {"48x48.png", 48},    {"64x64.png", 64},    {"128x128.png", 128},
        {"256x256.png", 256}, {"512x512.png", 512}, {"128x128@2x.png", 256},
    };
    for (const Case& c : cases) {
        auto icon = decode_png_rgba(file_bytes(kConfigFolder / "icons" / c.name));
        ASSERT_TRUE(icon) << c.name << ": " << icon.error();
        EXPECT_EQ(icon->width, c.pixels) << c.name;
        EXPECT_EQ(icon->height, c.pixels) << c.name;
    }
    // The packaging icons the configuration names are in the tree, beside the configuration.
    for (const std::string& listed : make_configuration().icons) {
        const auto path = kConfigFolder / listed;
        // file_size throws for a missing path; the test before && keeps it from being called then.
        EXPECT_TRUE(std::filesystem::is_regular_file(path) && std::filesystem::file_size(path) > 0)
            << listed;
    }
}

TEST(WindowIcon, DataThatIsNotAWholePngIsRefused) {
    const std::vector<unsigned char> png = file_bytes(kConfigFolder / "icons/16x16.png");
    // Half of a real file still begins with the PNG signature, so the refusal has to come from the
    // data that are cut off.
    const std::vector<unsigned char> truncated(png.begin(), png.begin() + png.size() / 2);
    const std::vector<unsigned char> garbage{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
    for (const auto& bytes : {std::vector<unsigned char>{}, garbage, truncated}) {
        auto icon = decode_png_rgba(bytes);
        EXPECT_FALSE(icon) << bytes.size();
        if (!icon) {
            EXPECT_FALSE(icon.error().empty());
        }
    }
}

}  // namespace
}  // namespace ferncrest::app::config
