/*
 * Decodes minisign public keys and signatures into fixed-size arrays and checks messages against
 * them with libsodium. Both decoders peel the same layers: trim the outer text, decode its base64,
 * split the result into lines, decode the inner base64 and cut the bytes at fixed offsets.
 * verify_signature works only on these decoded values. Each function stops at the first failed
 * check and returns its detail.
 */
#include "updates/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace ferncrest::updates {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Algorithm tag, key id and key: 42 bytes, which is 56 base64 characters.
constexpr size_t kPublicKeyBytes = 2 + 8 + 32;
constexpr size_t kSignatureBytes = 2 + 8 + 64;

bool sodium_ready() {
    // The first result is kept for the life of the process, so a failed initialisation is not
    // tried again.
    static const bool ready = sodium_init() >= 0;  // thread-safe; later calls return 1
    return ready;
}

std::string_view trim_ascii_space(std::string_view text) {
    const auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Strict base64 (standard alphabet, padding required, nothing else).
std::optional<std::string> base64_decode(std::string_view text) {
    // Four characters give at most three bytes; the extra 3 covers a remainder lost by the
    // division and keeps the buffer from being empty. For 56 characters this reserves 45 bytes, of
    // which 42 are used.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium stops at the first character it cannot decode and still
    // reports success. Comparing that pointer with the end of the text is what rejects trailing
    // characters. No ignore set is passed, so white space inside the text is refused too.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

// The lines of a minisign file; one final line feed (and carriage returns) allowed.
std::vector<std::string_view> file_lines(std::string_view text) {
    // The views point into `text`, so the decoded string must outlive them.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // Without a line feed `end` is npos, and substr takes the whole rest as the last line.
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        // A final line feed leaves nothing behind and adds no line: "a\nb\n" gives two lines,
        // while "a\nb\n\n" gives a third, empty one, which fails the callers' exact line counts.
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Copies N bytes without looking at the length of `from`; callers must have checked the decoded
// size first.
template <size_t N>
void copy_bytes(std::array<uint8_t, N>& out, std::string_view from) {
    std::memcpy(out.data(), from.data(), N);
}

}  // namespace

Expected<MinisignPublicKey, std::string> decode_public_key(std::string_view encoded) {
    const auto file = base64_decode(trim_ascii_space(encoded));
    if (!file) {
        return unexpected(std::string("the public key is not base64 text"));
    }
    const auto lines = file_lines(*file);
    if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
        return unexpected(std::string("the public key is not a minisign public key file"));
    }
    const auto bytes = base64_decode(lines[1]);
    // The exact size is tested first, and the cuts below depend on it: bytes 0-1 are the tag, 2-9
    // the key id and 10-41 the key.
    if (!bytes || bytes->size() != kPublicKeyBytes || bytes->substr(0, 2) != "Ed") {
        return unexpected(std::string("the public key is not an Ed25519 minisign key"));
    }
    MinisignPublicKey key;
    copy_bytes(key.key_id, std::string_view(*bytes).substr(2, 8));
    copy_bytes(key.key, std::string_view(*bytes).substr(10, 32));
    return key;
}

Expected<MinisignSignature, std::string> decode_signature(std::string_view encoded) {
    const auto file = base64_decode(trim_ascii_space(encoded));
    if (!file) {
        return unexpected(std::string("the signature is not base64 text"));
    }
    const auto lines = file_lines(*file);
    if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
        !lines[2].starts_with(kTrustedPrefix)) {
        return unexpected(std::string("the signature is not a minisign signature file"));
    }
    const auto bytes = base64_decode(lines[1]);
    if (!bytes || bytes->size() != kSignatureBytes) {
        return unexpected(std::string("the signature line is malformed"));
    }
    MinisignSignature signature;
    const std::string_view algorithm = std::string_view(*bytes).substr(0, 2);
    // The two tags differ only in the case of the second letter. For "Ed" `prehashed` keeps its
    // default of false; other tags are refused.
    if (algorithm == "ED") {
        signature.prehashed = true;
    } else if (algorithm != "Ed") {
        return unexpected(std::string("the signature algorithm is not supported"));
    }
    copy_bytes(signature.key_id, std::string_view(*bytes).substr(2, 8));
    copy_bytes(signature.signature, std::string_view(*bytes).substr(10, 64));
    // Copied into a string because the lines view the local decoded file. The line ending,
    // carriage return included, has already been cut and so is not part of the text checked
    // against the global signature.
    signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    const auto global = base64_decode(lines[3]);
    if (!global || global->size() != signature.global_signature.size()) {
        return unexpected(std::string("the global signature line is malformed"));
    }
    copy_bytes(signature.global_signature, *global);
    return signature;
}

Expected<void, std::string> verify_signature(const MinisignPublicKey& key,
                                             const MinisignSignature& signature,
                                             std::string_view message) {
    if (!sodium_ready()) {
        return unexpected(std::string("the signature library could not be initialised"));
    }
    // Comparing the ids first gives a telling error for a wrong key. A matching id proves nothing
    // by itself; the two signature checks below decide.
    if (signature.key_id != key.key_id) {
        return unexpected("the signature was made with another key (key id " +
                          key_id_text(signature.key_id) + ", expected " + key_id_text(key.key_id) +
                          ")");
    }
    // Declared outside the branch because `signed_bytes` may still point into it when the
    // signature is checked.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    const auto* signed_bytes = reinterpret_cast<const unsigned char*>(message.data());
    size_t signed_length = message.size();
    if (signature.prehashed) {
        crypto_generichash(digest.data(), digest.size(), signed_bytes, signed_length, nullptr, 0);
        signed_bytes = digest.data();
        signed_length = digest.size();
    }
    if (crypto_sign_verify_detached(signature.signature.data(), signed_bytes, signed_length,
                                    key.key.data()) != 0) {
        return unexpected(std::string("the package signature does not verify"));
    }
    // The comment is signed together with the 64 signature bytes before it, which binds it to this
    // very signature: a 20-character comment gives 84 bytes to check.
    std::string global_message(signature.signature.begin(), signature.signature.end());
    global_message += signature.trusted_comment;
    if (crypto_sign_verify_detached(signature.global_signature.data(),
                                    reinterpret_cast<const unsigned char*>(global_message.data()),
                                    global_message.size(), key.key.data()) != 0) {
        return unexpected(std::string("the trusted comment's signature does not verify"));
    }
    return {};
}

std::string key_id_text(const KeyId& id) {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    // Walks the id backwards, high half of each byte first: the bytes 01 02 03 04 05 06 07 08 give
    // "0807060504030201".
    for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
        text += kHex[*byte >> 4];
        text += kHex[*byte & 0xF];
    }
    return text;
}

}  // namespace ferncrest::updates
