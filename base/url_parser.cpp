// The basic URL parser: a state machine over the input bytes. Hosts are parsed in url_host.cpp.
#include <cstddef>

#include "base/url.h"
#include "base/url_encode.h"
#include "base/url_host.h"
#include "base/utf8.h"

namespace ferncrest::base {

using url_detail::append_encoded;
using url_detail::ascii_lower;
using url_detail::is_ascii_alpha;
using url_detail::is_ascii_digit;

namespace {

constexpr int kEof = -1;

enum class State : std::uint8_t {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

bool is_tab_or_newline(unsigned char c) {
    return c == '\t' || c == '\n' || c == '\r';
}

// Drops leading and trailing C0 controls and spaces and every tab and newline; ill-formed UTF-8
// becomes U+FFFD first. Returns a view of `input` when nothing else changes, else of `storage`.
std::string_view clean_input(std::string_view input, std::string& storage) {
    std::size_t begin = 0;
    std::size_t end = input.size();
    while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) {
        ++begin;
    }
    while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) {
        --end;
    }
    input = input.substr(begin, end - begin);
    bool has_tab_or_newline = false;
    bool non_ascii = false;
    for (const char c : input) {
        const auto byte = static_cast<unsigned char>(c);
        has_tab_or_newline = has_tab_or_newline || is_tab_or_newline(byte);
        non_ascii = non_ascii || byte >= 0x80;
    }
    const bool repair = non_ascii && !is_valid_utf8(input);
    if (!repair && !has_tab_or_newline) {
        return input;
    }
    storage = repair ? replace_invalid_utf8(input) : std::string(input);
    if (has_tab_or_newline) {
        std::erase_if(storage,
                      [](char c) { return is_tab_or_newline(static_cast<unsigned char>(c)); });
    }
    return storage;
}

bool is_windows_drive_letter(std::string_view text) {
    return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
    return text.size() == 2 && is_ascii_alpha(text[0]) && text[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view text) {
    if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) {
        return false;
    }
    if (text.size() == 2) {
        return true;
    }
    const char c = text[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool equals_ignoring_case(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != lower[i]) {
            return false;
        }
    }
    return true;
}

bool is_single_dot(std::string_view segment) {
    return segment == "." || equals_ignoring_case(segment, "%2e");
}

bool is_double_dot(std::string_view segment) {
    return segment == ".." || equals_ignoring_case(segment, ".%2e") ||
           equals_ignoring_case(segment, "%2e.") || equals_ignoring_case(segment, "%2e%2e");
}

bool is_scheme_byte(int c) {
    return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

}  // namespace

class UrlParser {
  public:
    UrlParser(std::string_view input, const Url* base) : base_(base) {
        input_ = clean_input(input, storage_);
        size_ = static_cast<std::ptrdiff_t>(input_.size());
    }

    std::optional<Url> run();

  private:
    int at(std::ptrdiff_t i) const {
        return i >= 0 && i < size_ ? static_cast<unsigned char>(input_[static_cast<std::size_t>(i)])
                                   : kEof;
    }
    // The input from index `from` (at most its end) to the end.
    std::string_view rest(std::ptrdiff_t from) const {
        return from >= size_ ? std::string_view() : input_.substr(static_cast<std::size_t>(from));
    }
    std::string_view slice(std::ptrdiff_t from, std::ptrdiff_t to) const {
        return input_.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    }
    bool special() const { return url_.special_ != Url::Special::no; }
    bool is_file() const { return url_.special_ == Url::Special::file; }
    // A byte that ends a host, port or path segment: "/", "?", "#", and "\" in special URLs.
    bool ends_component(int c) const {
        return c == kEof || c == '/' || c == '?' || c == '#' || (c == '\\' && special());
    }

    void set_scheme(std::string_view scheme);
    void copy_authority_from_base();
    bool parse_host_into_url(std::string_view text);
    void shorten_path();
    std::string_view first_segment(const std::string& path) const;

    // One step of the state machine at `pointer_`; false when parsing fails.
    bool step(int c);
    bool step_scheme(int c);
    bool step_no_scheme(int c);
    void step_relative(int c);
    bool step_authority();
    bool step_host();
    bool step_port();
    void step_file(int c);
    void step_file_slash(int c);
    bool step_file_host();
    void step_path_start(int c);
    void step_path();
    void step_opaque_path();
    void step_query();

    std::string storage_;
    std::string_view input_;
    std::ptrdiff_t size_ = 0;
    const Url* base_;
    Url url_;
    State state_ = State::scheme_start;
    std::string buffer_;
    std::ptrdiff_t pointer_ = 0;
};

void UrlParser::set_scheme(std::string_view scheme) {
    url_.scheme_.assign(scheme);
    using S = Url::Special;
    S special = S::no;
    if (scheme == "http") {
        special = S::http;
    } else if (scheme == "https") {
        special = S::https;
    } else if (scheme == "ws") {
        special = S::ws;
    } else if (scheme == "wss") {
        special = S::wss;
    } else if (scheme == "ftp") {
        special = S::ftp;
    } else if (scheme == "file") {
        special = S::file;
    }
    url_.special_ = special;
}

void UrlParser::copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.host_type_ = base_->host_type_;
    url_.port_ = base_->port_;
}

bool UrlParser::parse_host_into_url(std::string_view text) {
    const auto type = url_detail::parse_host(text, !special(), url_.host_);
    if (!type) {
        return false;
    }
    url_.host_type_ = *type;
    return true;
}

std::string_view UrlParser::first_segment(const std::string& path) const {
    if (path.empty()) {
        return {};
    }
    const std::size_t next = path.find('/', 1);
    return std::string_view(path).substr(1,
                                         next == std::string::npos ? std::string::npos : next - 1);
}

void UrlParser::shorten_path() {
    std::string& path = url_.path_;
    if (path.empty()) {
        return;
    }
    const std::size_t last = path.rfind('/');
    if (is_file() && last == 0 && is_normalized_windows_drive_letter(first_segment(path))) {
        return;
    }
    path.resize(last);
}

bool UrlParser::step_scheme(int c) {
    if (is_scheme_byte(c)) {
        buffer_.push_back(ascii_lower(static_cast<char>(c)));
        return true;
    }
    if (c != ':') {
        // Not a scheme after all: start over without one.
        buffer_.clear();
        state_ = State::no_scheme;
        pointer_ = -1;
        return true;
    }
    set_scheme(buffer_);
    buffer_.clear();
    if (is_file()) {
        state_ = State::file;
    } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
        state_ = State::special_relative_or_authority;
    } else if (special()) {
        state_ = State::special_authority_slashes;
    } else if (at(pointer_ + 1) == '/') {
        state_ = State::path_or_authority;
        ++pointer_;
    } else {
        url_.opaque_path_ = true;
        state_ = State::opaque_path;
    }
    return true;
}

bool UrlParser::step_no_scheme(int c) {
    if (base_ == nullptr || (base_->opaque_path_ && c != '#')) {
        return false;
    }
    if (base_->opaque_path_) {
        url_.scheme_ = base_->scheme_;
        url_.special_ = base_->special_;
        url_.path_ = base_->path_;
        url_.opaque_path_ = true;
        url_.query_ = base_->query_;
        url_.fragment_.emplace();
        state_ = State::fragment;
    } else {
        state_ = base_->special_ == Url::Special::file ? State::file : State::relative;
        --pointer_;
    }
    return true;
}

void UrlParser::step_relative(int c) {
    url_.scheme_ = base_->scheme_;
    url_.special_ = base_->special_;
    if (c == '/' || (special() && c == '\\')) {
        state_ = State::relative_slash;
        return;
    }
    copy_authority_from_base();
    url_.path_ = base_->path_;
    url_.query_ = base_->query_;
    if (c == '?') {
        url_.query_.emplace();
        state_ = State::query;
    } else if (c == '#') {
        url_.fragment_.emplace();
        state_ = State::fragment;
    } else if (c != kEof) {
        url_.query_.reset();
        shorten_path();
        state_ = State::path;
        --pointer_;
    }
}

bool UrlParser::step_authority() {
    std::ptrdiff_t end = pointer_;
    while (!ends_component(at(end))) {
        ++end;
    }
    // Everything before the last "@" is user information; the first ":" in it starts the
    // password. Each further "@" and ":" is kept, percent-encoded.
    const std::string_view authority = slice(pointer_, end);
    const std::size_t at_sign = authority.rfind('@');
    if (at_sign != std::string_view::npos) {
        if (at_sign + 1 == authority.size()) {
            return false;  // user information without a host
        }
        const std::string_view userinfo = authority.substr(0, at_sign);
        const std::size_t colon = userinfo.find(':');
        append_encoded(url_.username_, userinfo.substr(0, colon), url_detail::kUserinfo);
        if (colon != std::string_view::npos) {
            append_encoded(url_.password_, userinfo.substr(colon + 1), url_detail::kUserinfo);
        }
        pointer_ += static_cast<std::ptrdiff_t>(at_sign) + 1;
    }
    state_ = State::host;
    --pointer_;
    return true;
}

bool UrlParser::step_host() {
    std::ptrdiff_t end = pointer_;
    bool inside_brackets = false;
    for (;; ++end) {
        const int c = at(end);
        if ((c == ':' && !inside_brackets) || ends_component(c)) {
            break;
        }
        if (c == '[') {
            inside_brackets = true;
        } else if (c == ']') {
            inside_brackets = false;
        }
    }
    const std::string_view text = slice(pointer_, end);
    if (at(end) == ':') {
        if (text.empty() || !parse_host_into_url(text)) {
            return false;
        }
        state_ = State::port;
        pointer_ = end;
        return true;
    }
    // A special URL needs a host.
    if ((special() && text.empty()) || !parse_host_into_url(text)) {
        return false;
    }
    state_ = State::path_start;
    pointer_ = end - 1;
    return true;
}

bool UrlParser::step_port() {
    std::ptrdiff_t end = pointer_;
    std::uint32_t value = 0;
    while (is_ascii_digit(at(end))) {
        value = value * 10 + static_cast<std::uint32_t>(at(end) - '0');
        if (value > 65535) {
            return false;
        }
        ++end;
    }
    if (!ends_component(at(end))) {
        return false;
    }
    if (end > pointer_) {
        const auto port = static_cast<std::uint16_t>(value);
        if (url_.default_port() == port) {
            url_.port_.reset();
        } else {
            url_.port_ = port;
        }
    }
    state_ = State::path_start;
    pointer_ = end - 1;
    return true;
}

void UrlParser::step_file(int c) {
    set_scheme("file");
    url_.host_.clear();
    url_.host_type_ = UrlHostType::empty;
    if (c == '/' || c == '\\') {
        state_ = State::file_slash;
        return;
    }
    if (base_ != nullptr && base_->special_ == Url::Special::file) {
        url_.host_ = base_->host_;
        url_.host_type_ = base_->host_type_;
        url_.path_ = base_->path_;
        url_.query_ = base_->query_;
        if (c == '?') {
            url_.query_.emplace();
            state_ = State::query;
            return;
        }
        if (c == '#') {
            url_.fragment_.emplace();
            state_ = State::fragment;
            return;
        }
        if (c == kEof) {
            return;
        }
        url_.query_.reset();
        if (!starts_with_windows_drive_letter(rest(pointer_))) {
            shorten_path();
        } else {
            url_.path_.clear();
        }
    }
    state_ = State::path;
    --pointer_;
}

void UrlParser::step_file_slash(int c) {
    if (c == '/' || c == '\\') {
        state_ = State::file_host;
        return;
    }
    if (base_ != nullptr && base_->special_ == Url::Special::file) {
        url_.host_ = base_->host_;
        url_.host_type_ = base_->host_type_;
        const std::string_view drive = first_segment(base_->path_);
        if (!starts_with_windows_drive_letter(rest(pointer_)) &&
            is_normalized_windows_drive_letter(drive)) {
            url_.path_.push_back('/');
            url_.path_ += drive;
        }
    }
    state_ = State::path;
    --pointer_;
}

bool UrlParser::step_file_host() {
    std::ptrdiff_t end = pointer_;
    while (!ends_component(at(end))) {
        ++end;
    }
    const std::string_view text = slice(pointer_, end);
    if (is_windows_drive_letter(text)) {
        // "file://C|/" is a drive letter, not a host: read it again as the first segment.
        state_ = State::path;
        --pointer_;
        return true;
    }
    if (text.empty()) {
        url_.host_.clear();
        url_.host_type_ = UrlHostType::empty;
    } else {
        if (!parse_host_into_url(text)) {
            return false;
        }
        if (url_.host_ == "localhost") {
            url_.host_.clear();
            url_.host_type_ = UrlHostType::empty;
        }
    }
    state_ = State::path_start;
    pointer_ = end - 1;
    return true;
}

void UrlParser::step_path_start(int c) {
    if (special()) {
        state_ = State::path;
        if (c != '/' && c != '\\') {
            --pointer_;
        }
    } else if (c == '?') {
        url_.query_.emplace();
        state_ = State::query;
    } else if (c == '#') {
        url_.fragment_.emplace();
        state_ = State::fragment;
    } else if (c != kEof) {
        state_ = State::path;
        if (c != '/') {
            --pointer_;
        }
    }
}

void UrlParser::step_path() {
    // One whole segment, up to "/", "?", "#" (or "\" in special URLs) or the end.
    std::ptrdiff_t end = pointer_;
    while (!ends_component(at(end))) {
        ++end;
    }
    buffer_.clear();
    append_encoded(buffer_, slice(pointer_, end), url_detail::kPath);
    const int c = at(end);
    const bool slash = c == '/' || (special() && c == '\\');
    std::string& path = url_.path_;
    if (is_double_dot(buffer_)) {
        shorten_path();
        if (!slash) {
            path.push_back('/');
        }
    } else if (is_single_dot(buffer_)) {
        if (!slash) {
            path.push_back('/');
        }
    } else {
        if (is_file() && path.empty() && is_windows_drive_letter(buffer_)) {
            buffer_[1] = ':';
        }
        path.push_back('/');
        path += buffer_;
    }
    if (c == '?') {
        url_.query_.emplace();
        state_ = State::query;
    } else if (c == '#') {
        url_.fragment_.emplace();
        state_ = State::fragment;
    }
    pointer_ = end;
}

void UrlParser::step_opaque_path() {
    std::ptrdiff_t end = pointer_;
    while (at(end) != kEof && at(end) != '?' && at(end) != '#') {
        ++end;
    }
    append_encoded(url_.path_, slice(pointer_, end), url_detail::kC0Control);
    if (at(end) == '?') {
        url_.query_.emplace();
        state_ = State::query;
    } else if (at(end) == '#') {
        url_.fragment_.emplace();
        state_ = State::fragment;
    }
    pointer_ = end;
}

void UrlParser::step_query() {
    std::ptrdiff_t end = pointer_;
    while (at(end) != kEof && at(end) != '#') {
        ++end;
    }
    append_encoded(*url_.query_, slice(pointer_, end),
                   special() ? url_detail::kSpecialQuery : url_detail::kQuery);
    if (at(end) == '#') {
        url_.fragment_.emplace();
        state_ = State::fragment;
    }
    pointer_ = end;
}

bool UrlParser::step(int c) {
    switch (state_) {
        case State::scheme_start:
            if (is_ascii_alpha(c)) {
                buffer_.push_back(ascii_lower(static_cast<char>(c)));
                state_ = State::scheme;
            } else {
                state_ = State::no_scheme;
                --pointer_;
            }
            return true;
        case State::scheme:
            return step_scheme(c);
        case State::no_scheme:
            return step_no_scheme(c);
        case State::special_relative_or_authority:
            if (c == '/' && at(pointer_ + 1) == '/') {
                state_ = State::special_authority_ignore_slashes;
                ++pointer_;
            } else {
                state_ = State::relative;
                --pointer_;
            }
            return true;
        case State::path_or_authority:
            if (c == '/') {
                state_ = State::authority;
            } else {
                state_ = State::path;
                --pointer_;
            }
            return true;
        case State::relative:
            step_relative(c);
            return true;
        case State::relative_slash:
            if (special() && (c == '/' || c == '\\')) {
                state_ = State::special_authority_ignore_slashes;
            } else if (c == '/') {
                state_ = State::authority;
            } else {
                copy_authority_from_base();
                state_ = State::path;
                --pointer_;
            }
            return true;
        case State::special_authority_slashes:
            state_ = State::special_authority_ignore_slashes;
            if (c == '/' && at(pointer_ + 1) == '/') {
                ++pointer_;
            } else {
                --pointer_;
            }
            return true;
        case State::special_authority_ignore_slashes:
            if (c != '/' && c != '\\') {
                state_ = State::authority;
                --pointer_;
            }
            return true;
        case State::authority:
            return step_authority();
        case State::host:
            return step_host();
        case State::port:
            return step_port();
        case State::file:
            step_file(c);
            return true;
        case State::file_slash:
            step_file_slash(c);
            return true;
        case State::file_host:
            return step_file_host();
        case State::path_start:
            step_path_start(c);
            return true;
        case State::path:
            step_path();
            return true;
        case State::opaque_path:
            step_opaque_path();
            return true;
        case State::query:
            step_query();
            return true;
        case State::fragment:
            append_encoded(*url_.fragment_, rest(pointer_), url_detail::kFragment);
            pointer_ = size_;
            return true;
    }
    return false;
}

std::optional<Url> UrlParser::run() {
    for (;;) {
        if (!step(at(pointer_))) {
            return std::nullopt;
        }
        if (pointer_ >= size_) {
            break;
        }
        ++pointer_;
    }
    return std::move(url_);
}

std::optional<Url> parse_url(std::string_view input) {
    return UrlParser(input, nullptr).run();
}

std::optional<Url> parse_url(std::string_view input, const Url& base) {
    return UrlParser(input, &base).run();
}

}  // namespace ferncrest::base
