// IP addresses and socket addresses, read from and written as their usual text forms. Header
// only and free of the network: the parsers of resolver answers use it as well as the client.
#pragma once

#include <arpa/inet.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ferncrest::net {

class IpAddress {
  public:
    enum class Family : std::uint8_t { v4, v6 };

    static IpAddress v4(const std::array<std::uint8_t, 4>& bytes) {
        IpAddress a(Family::v4);
        for (std::size_t i = 0; i < 4; ++i) {
            a.bytes_[i] = bytes[i];
        }
        return a;
    }
    static IpAddress v6(const std::array<std::uint8_t, 16>& bytes) {
        IpAddress a(Family::v6);
        a.bytes_ = bytes;
        return a;
    }

    // Dotted decimal (exactly four decimal parts, no leading zeros) or the standard IPv6 text
    // form (an embedded dotted IPv4 tail allowed, no zone); nullopt for anything else.
    static std::optional<IpAddress> parse(std::string_view text) {
        std::array<char, 64> buffer{};
        if (text.empty() || text.size() >= buffer.size() ||
            text.find('\0') != std::string_view::npos) {
            return std::nullopt;
        }
        text.copy(buffer.data(), text.size());
        std::array<std::uint8_t, 4> v4_bytes{};
        if (::inet_pton(AF_INET, buffer.data(), v4_bytes.data()) == 1) {
            return v4(v4_bytes);
        }
        std::array<std::uint8_t, 16> v6_bytes{};
        if (::inet_pton(AF_INET6, buffer.data(), v6_bytes.data()) == 1) {
            return v6(v6_bytes);
        }
        return std::nullopt;
    }

    Family family() const { return family_; }
    bool is_v4() const { return family_ == Family::v4; }
    // The address in network byte order: 4 bytes for IPv4, 16 for IPv6.
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return is_v4() ? 4 : 16; }
    std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }

    // "192.0.2.1" or "2001:db8::1" (no brackets).
    std::string to_string() const {
        std::array<char, INET6_ADDRSTRLEN> text{};
        ::inet_ntop(is_v4() ? AF_INET : AF_INET6, bytes_.data(), text.data(),
                    static_cast<socklen_t>(text.size()));
        return text.data();
    }

    bool operator==(const IpAddress&) const = default;

  private:
    explicit IpAddress(Family family) : family_(family) {}

    Family family_;
    std::array<std::uint8_t, 16> bytes_{};
};

// An address with a port; IPv6 socket addresses carry flow information 0 and scope id 0.
struct SocketAddress {
    IpAddress ip;
    std::uint16_t port = 0;

    // "192.0.2.1:443" or "[2001:db8::1]:443".
    std::string to_string() const {
        const std::string host = ip.is_v4() ? ip.to_string() : "[" + ip.to_string() + "]";
        return host + ":" + std::to_string(port);
    }
    bool operator==(const SocketAddress&) const = default;
};

}  // namespace ferncrest::net
