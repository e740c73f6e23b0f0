/*
 * Accepts a package only when its signature verifies and the signed version matches the release.
 * verify_package runs the checks in a fixed order and returns the first failure. The trusted
 * comment is read only after verify_signature has succeeded, because until then its text is
 * unproven.
 */
#include "updates/package_verification.h"

#include <optional>

#include "updates/minisign.h"
#include "updates/version_order.h"

namespace ferncrest::updates {
namespace {

constexpr std::string_view kVersionItem = "version:";

bool same_version(std::string_view signed_text, std::string_view release_version) {
    auto signed_version = parse_release_version(signed_text);
    auto release = parse_release_version(release_version);
    // Both sides must parse to be compared as versions; if only one does, the texts decide, so
    // "vnightly" and "nightly" match once the leading "v" is gone.
    if (signed_version && release) {
        return std::is_eq(compare_versions(*signed_version, *release));
    }
    while (!signed_text.empty() && signed_text.front() == 'v') {
        signed_text.remove_prefix(1);
    }
    while (!release_version.empty() && release_version.front() == 'v') {
        release_version.remove_prefix(1);
    }
    return signed_text == release_version;
}

}  // namespace

std::optional<std::string_view> signed_version_item(std::string_view trusted_comment) {
    while (true) {
        const size_t tab = trusted_comment.find('\t');
        // The last item has no tab after it, so npos makes substr take the rest. In
        // "timestamp:1\tversion:1.2.0" the first item is skipped and "1.2.0" returned, as a view
        // into the argument.
        const std::string_view item = trusted_comment.substr(0, tab);
        if (item.starts_with(kVersionItem)) {
            return item.substr(kVersionItem.size());
        }
        if (tab == std::string_view::npos) {
            return std::nullopt;
        }
        trusted_comment.remove_prefix(tab + 1);
    }
}

Expected<void, std::string> verify_package(std::string_view pubkey, const UpdateRelease& release,
                                           std::string_view package) {
    auto key = decode_public_key(pubkey);
    if (!key) {
        return unexpected(std::move(key).error());
    }
    auto signature = decode_signature(release.signature);
    if (!signature) {
        return unexpected(std::move(signature).error());
    }
    if (auto verified = verify_signature(*key, *signature, package); !verified) {
        return verified;
    }
    const auto signed_version = signed_version_item(signature->trusted_comment);
    if (!signed_version) {
        return unexpected(std::string("the signature's trusted comment names no version"));
    }
    // Without this comparison, a correctly signed package of another version would pass under this
    // release's version number.
    if (!same_version(*signed_version, release.version)) {
        return unexpected("the signed version " + std::string(*signed_version) +
                          " is not the release version " + release.version);
    }
    return {};
}

}  // namespace ferncrest::updates
