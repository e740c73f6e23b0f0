/*
 * Turns the build's constants into the configuration record, including the page policy and the
 * updater's JSON settings. The reverse check reads such settings back and decides whether they
 * carry a usable key, decoding the text as UTF-8 so that non-ASCII white space counts as blank
 * too.
 */
#include "app/config/configuration.h"

#include <array>
#include <cstdint>

#include "app/config/version.h"
#include "updates/build_settings.h"

namespace ferncrest::app::config {
namespace {

// Unicode White_Space code points.
constexpr std::array<char32_t, 25> kWhiteSpace = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

bool is_white_space(char32_t c) {
    for (char32_t w : kWhiteSpace) {
        if (w == c) {
            return true;
        }
    }
    return false;
}

// Decodes the code point at `at` of valid UTF-8 text; returns it and its length in bytes.
std::pair<char32_t, size_t> decode_at(std::string_view text, size_t at) {
    // Plain char may be signed, so without the cast a byte such as 0xE3 could turn negative and
    // fail the range tests below.
    auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t lead = byte(at);
    if (lead < 0x80) {
        return {lead, 1};
    }
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // A sequence cut off by the end of the text yields U+FFFD, which is not white space, so such
    // text counts as not blank.
    if (at + length > text.size()) {
        return {0xFFFD, 1};
    }
    // The mask keeps the lead byte's payload bits. For E3 80 80 the length is 3 and the mask 0x0F,
    // giving 3, then 0xC0, then 0x3000, the ideographic space in the table.
    char32_t value = lead & (0xFF >> (length + 1));
    for (size_t i = 1; i < length; ++i) {
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    return {value, length};
}

bool is_blank(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        auto [c, length] = decode_at(text, at);
        if (!is_white_space(c)) {
            return false;
        }
        at += length;
    }
    // Empty text never enters the loop and is therefore blank.
    return true;
}

}  // namespace

// Inline code is allowed for styles but not for scripts. connect-src lists only the two IPC forms,
// so a page that must connect anywhere else needs a change here.
std::string content_security_policy() {
    return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
           "img-src 'self' data:; connect-src ipc: " +
           std::string(kIpcOrigin) + "; object-src 'none'; frame-src 'none'; base-uri 'self'";
}

nlohmann::json updater_settings() {
    return nlohmann::json{
        {"endpoints", nlohmann::json::array({std::string(updates::build::kUpdaterEndpoint)})},
        {"pubkey", std::string(updates::build::kUpdaterPubkey)},
        {"require_signed_version", true},
        {"windows", {{"install_mode", "quiet"}}},
    };
}

Configuration make_configuration() {
    Configuration config;
    config.product_name = std::string(kProductName);
    config.version = std::string(kVersionText);
    config.identifier = std::string(kIdentifier);
    config.windows.push_back(main_window_definition());
    config.content_security_policy = content_security_policy();
    config.frontend_dist = std::string(kFrontendDist);
    config.dev_url = std::string(kDevServerUrl);
    config.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};
    config.plugins = nlohmann::json::object();
    config.plugins[std::string(kUpdaterPluginName)] = updater_settings();
    return config;
}

// Each level's type is checked before it is read, so missing or misshapen settings give false;
// get_ref would throw on a value that is not a string.
bool updater_configured(const nlohmann::json& plugins) {
    if (!plugins.is_object()) {
        return false;
    }
    auto entry = plugins.find(std::string(kUpdaterPluginName));
    if (entry == plugins.end() || !entry->is_object()) {
        return false;
    }
    auto key = entry->find("pubkey");
    if (key == entry->end() || !key->is_string()) {
        return false;
    }
    return !is_blank(key->get_ref<const std::string&>());
}

}  // namespace ferncrest::app::config
