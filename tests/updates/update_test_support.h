// Helpers of the updater's tests: a signing key that writes minisign files, a recorder of
// "update-status" events, an installer that records instead of installing, and a way to run
// one awaitable to its end from the test thread.
#pragma once

#include <sodium.h>

#include <algorithm>
#include <array>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "updates/installer.h"
#include "updates/preferences.h"
#include "updates/update_state.h"

namespace ferncrest::updates::testing {

inline std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

// An Ed25519 key pair that signs like minisign and hands out the base64 file texts the updater
// takes.
class SigningKey {
  public:
    SigningKey() {
        if (sodium_init() < 0) {
            std::abort();
        }
        crypto_sign_keypair(public_key_.data(), secret_key_.data());
        randombytes_buf(key_id_.data(), key_id_.size());
    }

    // The public key file, as minisign writes it.
    std::string public_key_file() const {
        std::string line = "Ed";
        line.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
        line.append(reinterpret_cast<const char*>(public_key_.data()), public_key_.size());
        return "untrusted comment: minisign public key\n" + base64(line) + "\n";
    }
    // base64 of the public key file: the form the updater's settings hold.
    std::string pubkey() const { return base64(public_key_file()); }

    // The signature file of `message` with `trusted_comment`, as minisign writes it; prehashed
    // ("ED") unless `legacy`.
    std::string signature_file(std::string_view message, const std::string& trusted_comment,
                               bool legacy = false) const {
        std::array<unsigned char, 64> digest{};
        const auto* signed_bytes = reinterpret_cast<const unsigned char*>(message.data());
        size_t signed_length = message.size();
        if (!legacy) {
            crypto_generichash(digest.data(), digest.size(), signed_bytes, signed_length, nullptr,
                               0);
            signed_bytes = digest.data();
            signed_length = digest.size();
        }
        std::array<unsigned char, 64> signature{};
        crypto_sign_detached(signature.data(), nullptr, signed_bytes, signed_length,
                             secret_key_.data());
        std::string global_message(signature.begin(), signature.end());
        global_message += trusted_comment;
        std::array<unsigned char, 64> global{};
        crypto_sign_detached(global.data(), nullptr,
                             reinterpret_cast<const unsigned char*>(global_message.data()),
                             global_message.size(), secret_key_.data());
        std::string line = legacy ? "Ed" : "ED";
        line.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
        line.append(signature.begin(), signature.end());
        return "untrusted comment: signature from minisign secret key\n" + base64(line) +
               "\ntrusted comment: " + trusted_comment + "\n" +
               base64(std::string(global.begin(), global.end())) + "\n";
    }
    // base64 of the signature file: the form a release manifest carries.
    std::string sign(std::string_view message, const std::string& trusted_comment,
                     bool legacy = false) const {
        return base64(signature_file(message, trusted_comment, legacy));
    }

    // A signature as a release carries it: trusted comment "timestamp:…\tversion:{version}".
    std::string sign_release(std::string_view package, const std::string& version) const {
        return sign(package, "timestamp:1700000000\tversion:" + version);
    }

  private:
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key_{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key_{};
    std::array<unsigned char, 8> key_id_{};
};

// Records every emitted status; can be told to fail the emission.
class RecordingEvents final : public StatusEvents {
  public:
    Expected<void, std::string> emit_status(const UpdateStatus& status) override {
        std::lock_guard lock(mutex_);
        statuses_.push_back(status);
        if (failing_) {
            return unexpected(std::string("the window is gone"));
        }
        return {};
    }
    std::vector<UpdateStatus> statuses() const {
        std::lock_guard lock(mutex_);
        return statuses_;
    }
    std::vector<UpdatePhase> phases() const {
        std::lock_guard lock(mutex_);
        std::vector<UpdatePhase> out;
        for (const auto& status : statuses_) {
            out.push_back(status.phase);
        }
        return out;
    }
    size_t count() const {
        std::lock_guard lock(mutex_);
        return statuses_.size();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        statuses_.clear();
    }
    void set_failing(bool failing) {
        std::lock_guard lock(mutex_);
        failing_ = failing;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<UpdateStatus> statuses_;
    bool failing_ = false;
};

// Records the packages it is given; answers with `result`.
class RecordingInstaller final : public Installer {
  public:
    Expected<void, std::string> install(std::string_view package) override {
        std::lock_guard lock(mutex_);
        installed_.emplace_back(package);
        if (failure_) {
            return unexpected(*failure_);
        }
        return {};
    }
    std::vector<std::string> installed() const {
        std::lock_guard lock(mutex_);
        return installed_;
    }
    void fail_with(std::string detail) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(detail);
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> installed_;
    std::optional<std::string> failure_;
};

// Runs `task` on the runtime and waits for its value.
template <class T>
T run_to_end(boost::asio::thread_pool& runtime, boost::asio::awaitable<T> task) {
    std::promise<void> done;
    std::optional<T> value;
    boost::asio::co_spawn(
        runtime,
        [](boost::asio::awaitable<T> inner, std::optional<T>& out,
           std::promise<void>& signal) -> boost::asio::awaitable<void> {
            try {
                out.emplace(co_await std::move(inner));
            } catch (...) {  // leaves `out` empty: the test fails on it
            }
            signal.set_value();
        }(std::move(task), value, done),
        boost::asio::detached);
    done.get_future().wait();
    return std::move(value).value();
}

inline void write_file(const std::filesystem::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names in `folder`, sorted.
inline std::vector<std::string> folder_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace ferncrest::updates::testing
