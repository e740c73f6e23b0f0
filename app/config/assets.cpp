/*
 * Looks up embedded files by binary search and unpacks the match into a fresh buffer, while
 * enumeration hands out the stored bytes untouched.
 */
#include "app/config/assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace ferncrest::app::config {

std::optional<std::vector<uint8_t>> AssetProvider::get(std::string_view path) const {
    auto file = std::lower_bound(
        assets_.files.begin(), assets_.files.end(), path,
        [](const EmbeddedFile& entry, std::string_view wanted) { return entry.path < wanted; });
    // The search yields the first entry not below the path, so a miss can land on a neighbour:
    // "/b" among "/a" and "/c" finds "/c", which this comparison rejects.
    if (file == assets_.files.end() || file->path != path) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(file->size);
    // `decoded` goes in as the buffer's capacity and comes back as the bytes written; a result
    // shorter than recorded is caught by comparing it below.
    size_t decoded = bytes.size();
    BrotliDecoderResult result = BrotliDecoderDecompress(
        file->compressed.size(), file->compressed.data(), &decoded, bytes.data());
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file->size) {
        return std::nullopt;
    }
    return bytes;
}

void AssetProvider::for_each(
    const std::function<void(std::string_view, std::span<const uint8_t>)>& visit) const {
    for (const EmbeddedFile& file : assets_.files) {
        visit(file.path, file.compressed);
    }
}

std::vector<std::string> AssetProvider::hash_sources(std::string_view page) const {
    std::vector<std::string> sources(assets_.global_hash_sources.begin(),
                                     assets_.global_hash_sources.end());
    for (const PageHashSources& entry : assets_.page_hash_sources) {
        if (entry.page == page) {
            sources.insert(sources.end(), entry.sources.begin(), entry.sources.end());
        }
    }
    return sources;
}

}  // namespace ferncrest::app::config
