/*
 * Derives the cache file name of a release, recognises names of that form and loads a package into
 * memory. Naming depends only on the release's texts, so a path can be worked out again at any
 * time without a stored index.
 */
#include "updates/package_files.h"

#include <openssl/evp.h>

#include <array>

#include "updates/cache_io.h"
#include "updates/update_failures.h"

namespace ferncrest::updates {
namespace {

constexpr std::string_view kPackageSuffix = ".package";
constexpr size_t kDigestHexLength = 64;

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string package_file_name(std::string_view version, std::string_view signature) {
    std::string text(version);
    // The separator keeps the boundary between the texts in the digest: without it, "1.2" with
    // "3x" and "1.23" with "x" would hash alike.
    text += '\n';
    text += signature;
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
    constexpr char kHex[] = "0123456789abcdef";
    std::string name;
    name.reserve(kDigestHexLength + kPackageSuffix.size());
    // `length` is 32 for SHA-256, though the buffer has room for larger digests; two digits per
    // byte make 64.
    for (unsigned int i = 0; i < length; ++i) {
        name += kHex[digest[i] >> 4];
        name += kHex[digest[i] & 0xF];
    }
    name += kPackageSuffix;
    return name;
}

std::filesystem::path package_path(const std::filesystem::path& cache_dir,
                                   const UpdateRelease& release) {
    return cache_dir / package_file_name(release.version, release.signature);
}

bool is_package_file_name(std::string_view name) {
    // The size test must come first: it keeps substr and the indexing below within the name.
    if (name.size() != kDigestHexLength + kPackageSuffix.size() ||
        name.substr(kDigestHexLength) != kPackageSuffix) {
        return false;
    }
    for (size_t i = 0; i < kDigestHexLength; ++i) {
        if (!is_hex_digit(name[i])) {
            return false;
        }
    }
    return true;
}

core::Result<std::string> read_package(const std::filesystem::path& path, uint64_t limit) {
    auto bytes = read_whole_file(path, limit);
    if (!bytes) {
        return core::fail(update_storage());
    }
    // Moved out, since copying could double the memory held for a large package.
    return std::move(*bytes);
}

}  // namespace ferncrest::updates
