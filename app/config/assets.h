// The embedded front-end files: constant tables of the executable, brotli-compressed, and the
// provider that serves them decompressed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ferncrest::app::config {

struct EmbeddedFile {
    std::string_view path;                // e.g. "/index.html"
    std::span<const uint8_t> compressed;  // brotli
    size_t size = 0;                      // decompressed length
};

struct PageHashSources {
    std::string_view page;
    std::span<const std::string_view> sources;
};

// The three constant tables that the build generates; the file table is sorted by path.
struct EmbeddedAssets {
    std::span<const EmbeddedFile> files;
    std::span<const std::string_view> global_hash_sources;
    std::span<const PageHashSources> page_hash_sources;
};

// Serves the embedded files. Holds only references to constant data; usable from any thread.
class AssetProvider {
  public:
    explicit AssetProvider(EmbeddedAssets assets) : assets_(assets) {}

    // Called once when the application starts; there is nothing to prepare.
    void setup() const {}
    // The file's decompressed bytes, made anew on every call; nothing for a path that is not in
    // the table (paths are compared whole, as exact bytes) or whose stored bytes do not
    // decompress to their recorded length.
    std::optional<std::vector<uint8_t>> get(std::string_view path) const;
    // Visits every entry of the file table once, with its path and its stored (compressed) bytes.
    void for_each(
        const std::function<void(std::string_view, std::span<const uint8_t>)>& visit) const;
    // The global hash sources followed by the page's own, when the page has a list.
    std::vector<std::string> hash_sources(std::string_view page) const;

  private:
    EmbeddedAssets assets_;
};

}  // namespace ferncrest::app::config
