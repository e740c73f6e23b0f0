// minisign public keys and signatures, verified with Ed25519 (libsodium).
//
// Both are handed over as the base64 text of the whole minisign file:
//   public key: "untrusted comment: …\n" + base64("Ed" + 8-byte key id + 32-byte key) + "\n"
//   signature:  "untrusted comment: …\n" + base64(algorithm + 8-byte key id + 64-byte signature)
//               + "\ntrusted comment: …\n" + base64(64-byte global signature) + "\n"
// The algorithm "Ed" signs the message itself (legacy); "ED" signs its BLAKE2b-512 digest. The
// global signature covers the signature bytes followed by the trusted comment, so the trusted
// comment cannot be changed without the key.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/expected.h"

namespace ferncrest::updates {

using KeyId = std::array<uint8_t, 8>;

struct MinisignPublicKey {
    KeyId key_id{};
    std::array<uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = false;  // "ED": the message's BLAKE2b-512 digest was signed
    KeyId key_id{};
    std::array<uint8_t, 64> signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<uint8_t, 64> global_signature{};
};

// Failures carry a short English detail; texts that came from outside are not included.
Expected<MinisignPublicKey, std::string> decode_public_key(std::string_view encoded);
Expected<MinisignSignature, std::string> decode_signature(std::string_view encoded);

// Checks the key id, the signature of `message` and the global signature over the trusted
// comment. On success the trusted comment can be relied on.
Expected<void, std::string> verify_signature(const MinisignPublicKey& key,
                                             const MinisignSignature& signature,
                                             std::string_view message);

// The key id as minisign prints it: 16 upper-case hexadecimal digits, last byte first.
std::string key_id_text(const KeyId& id);

}  // namespace ferncrest::updates
