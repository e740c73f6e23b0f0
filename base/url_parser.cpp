// The basic URL parser: a state machine over the input bytes that writes the serialised URL as
// it goes, part after part. Hosts are parsed in url_host.cpp.
#include <cstddef>
#include <cstring>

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

// Lies outside 0..255, so a NUL byte in the input is never taken for the end of the input.
constexpr int kEof = -1;

// There is no state for the middle of a scheme: scheme_start looks ahead to the ":" by itself.
// Many of the other states also take a whole component in one step rather than one byte.
enum class State : std::uint8_t {
    scheme_start,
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

// True when every byte is in 0x20..0x7E, tested eight bytes at a time.
bool is_printable_ascii(std::string_view text) {
    // The word is tested as eight separate lanes. `below_space` gets a high bit where a byte under
    // 0x20 borrows, and `is_del` finds bytes equal to 0x7F, which the XOR turned into zero. A
    // borrow can spill into the next lane, but only from a lane that has already failed, so the
    // nonzero test stays exact. Byte order does not matter.
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighs;
        const std::uint64_t del = word ^ (kOnes * 0x7F);
        const std::uint64_t is_del = (del - kOnes) & ~del & kHighs;
        if (((word & kHighs) | below_space | is_del) != 0) {
            return false;
        }
    }
    for (; i < text.size(); ++i) {
        // One unsigned comparison covers both ends: 0x7E gives 0x5E and passes, 0x7F gives 0x5F
        // and fails, and 0x1F wraps to 0xFF and fails.
        if (static_cast<unsigned char>(text[i] - 0x20) > 0x5E) {
            return false;
        }
    }
    return true;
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
    // Common case: printable ASCII holds no tab, newline or ill-formed UTF-8, so no copy is
    // needed. This comes after the trimming, which needs no copy either.
    if (is_printable_ascii(input)) {
        return input;
    }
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
    // Repair has to come before the removal of tabs and newlines. With the bytes C3 0A A9,
    // removing the newline first would join the two halves into a valid character that the input
    // never contained.
    storage = repair ? replace_invalid_utf8(input) : std::string(input);
    if (has_tab_or_newline) {
        std::erase_if(storage,
                      [](char c) { return is_tab_or_newline(static_cast<unsigned char>(c)); });
    }
    return storage;
}

// Accepts both "C:" and "C|"; the normalized test below accepts only the first, which is the form
// step_path() leaves in a finished path.
bool is_windows_drive_letter(std::string_view text) {
    return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
    return text.size() == 2 && is_ascii_alpha(text[0]) && text[1] == ':';
}

// The two letters count only when they form a whole segment: "C:" and "C|/x" pass, "C:x" does not.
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

// `lower` must already be in lower case, since only `a` is folded.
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

// Works on segments after percent-encoding, where an escaped dot from the input is still spelled
// "%2e" or "%2E".
bool is_double_dot(std::string_view segment) {
    return segment == ".." || equals_ignoring_case(segment, ".%2e") ||
           equals_ignoring_case(segment, "%2e.") || equals_ignoring_case(segment, "%2e%2e");
}

bool is_scheme_byte(int c) {
    return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

// The first path segment of a serialised list path ("/a/b" gives "a").
std::string_view first_segment(std::string_view path) {
    if (path.empty()) {
        return {};
    }
    // The search starts at 1 to step over the leading slash. For "/a/b" it finds 2, so one byte is
    // taken; for "/a" it finds nothing and the rest is taken.
    const std::size_t next = path.find('/', 1);
    return path.substr(1, next == std::string_view::npos ? std::string_view::npos : next - 1);
}

}  // namespace

// Runs one parse from input to finished Url. Each step reads at `pointer_`, appends to `href_`,
// records offsets into it and picks the next state; run() then moves one byte on. A step that sets
// `--pointer_` therefore hands the same byte to the next state, while one that leaves `pointer_`
// on a delimiter consumes it. Offsets are valid only if parts are written left to right, and a
// writer that starts a part over first cuts `href_` back to where that part begins.
class UrlParser {
  public:
    UrlParser(std::string_view input, const Url* base, Url& url)
        : base_(base), url_(url), href_(url.href_) {
        // From here on `input_` may view `storage_`, so `storage_` must not be changed or moved
        // during the parse.
        input_ = clean_input(input, storage_);
        size_ = static_cast<std::ptrdiff_t>(input_.size());
        // Leaves some room for added text such as slashes; percent-encoding can still make the
        // string grow beyond it.
        href_.reserve(input_.size() + 16);
    }

    bool run();

  private:
    // Indexes are signed and any index outside the input gives kEof, so callers may look one byte
    // ahead without a bounds check.
    int at(std::ptrdiff_t i) const {
        return i >= 0 && i < size_ ? static_cast<unsigned char>(input_[static_cast<std::size_t>(i)])
                                   : kEof;
    }
    // The input from index `from` (at most its end) to the end.
    std::string_view rest(std::ptrdiff_t from) const {
        return from >= size_ ? std::string_view() : input_.substr(static_cast<std::size_t>(from));
    }
    // Needs 0 <= from <= to <= size_; unlike at(), it does not handle indexes outside the input.
    std::string_view slice(std::ptrdiff_t from, std::ptrdiff_t to) const {
        return input_.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    }
    // Reads what write_scheme() or copy_base_through() stored, so it and everything built on it,
    // such as segment_stops(), are meaningful only after one of them has run.
    bool special() const { return url_.special_ != Url::Special::no; }
    bool is_file() const { return url_.special_ == Url::Special::file; }
    bool base_is_file() const { return base_ != nullptr && base_->special_ == Url::Special::file; }
    // The stop classes that end a host, port or path segment here.
    std::uint16_t segment_stops() const {
        // A backslash separates segments only in special URLs; elsewhere it is ordinary path text.
        return special() ? url_detail::kStopSegment | url_detail::kStopBackslash
                         : url_detail::kStopSegment;
    }
    // The index of the first byte at or after `from` that ends a host, port or path segment.
    std::ptrdiff_t component_end(std::ptrdiff_t from) const {
        const std::uint16_t stops = segment_stops();
        while (from < size_ && (url_detail::byte_class(at_unchecked(from)) & stops) == 0) {
            ++from;
        }
        return from;
    }
    unsigned char at_unchecked(std::ptrdiff_t i) const {
        return static_cast<unsigned char>(input_[static_cast<std::size_t>(i)]);
    }
    // Appends the input from `from` up to the first byte of a class in `stops` (or the end),
    // percent-encoding the bytes in `set`. Returns the index where it stopped.
    std::ptrdiff_t append_until(std::ptrdiff_t from, std::uint16_t stops, std::uint16_t set);

    static Url::Special special_of(std::string_view scheme);

    // Writers of the serialised URL; each writes at the end of href_.
    void write_scheme(std::string_view scheme);
    void begin_authority();
    void write_credentials(std::string_view username, std::string_view password);
    bool write_host(std::string_view text);
    void set_empty_host();
    void write_port(std::uint16_t port);
    void copy_base_through(std::size_t end);
    std::size_t base_query_end() const { return base_->query_end(); }
    std::string_view path() const { return std::string_view(href_).substr(url_.path_start_); }
    // `length` counts from the path start, so 0 empties the path and keeps scheme, host and port.
    // It cuts the end of the whole string, so no query may follow the path at that time.
    void truncate_path(std::size_t length) { href_.resize(url_.path_start_ + length); }
    void shorten_path();
    void drop_query();
    void begin_query();
    void begin_fragment();
    void finish();

    // One step of the state machine at `pointer_`; false when parsing fails.
    bool step(int c);
    bool step_scheme_start(int c);
    bool step_no_scheme(int c);
    void step_relative(int c);
    void step_relative_slash(int c);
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

    // Owns the cleaned text when clean_input() had to change it; otherwise it stays empty and
    // `input_` views the caller's string, which must outlive the parser.
    std::string storage_;
    std::string_view input_;
    std::ptrdiff_t size_ = 0;
    // Null when there is no base; step_no_scheme() rejects that case before any relative state can
    // dereference it.
    const Url* base_;
    Url& url_;
    // The output string inside `url_`, so every offset stored in `url_` indexes this string.
    std::string& href_;
    State state_ = State::scheme_start;
    // Signed because stepping back from the first byte makes it -1 until run() adds one again.
    std::ptrdiff_t pointer_ = 0;
};

// Expects lower case. Switching on the length first leaves at most two comparisons.
Url::Special UrlParser::special_of(std::string_view scheme) {
    using S = Url::Special;
    switch (scheme.size()) {
        case 2:
            return scheme == "ws" ? S::ws : S::no;
        case 3:
            return scheme == "wss" ? S::wss : scheme == "ftp" ? S::ftp : S::no;
        case 4:
            return scheme == "http" ? S::http : scheme == "file" ? S::file : S::no;
        case 5:
            return scheme == "https" ? S::https : S::no;
        default:
            return S::no;
    }
}

std::ptrdiff_t UrlParser::append_until(std::ptrdiff_t from, std::uint16_t stops,
                                       std::uint16_t set) {
    // `run` marks the start of bytes that need no escape and are not yet copied. They go out in
    // one append when an escape, a stop or the end is reached. For "a b" with the space in `set`,
    // that writes "a", then "%20", then "b".
    std::ptrdiff_t run = from;
    std::ptrdiff_t i = from;
    for (; i < size_; ++i) {
        const unsigned char c = at_unchecked(i);
        const std::uint16_t bits = url_detail::byte_class(c);
        if ((bits & (stops | set)) == 0) {
            continue;
        }
        // A byte in both classes stops the copy and is not escaped, as stops are tested first.
        // With `stops` equal to 0 the copy goes on to the end of the input.
        if ((bits & stops) != 0) {
            break;
        }
        href_.append(input_.data() + run, static_cast<std::size_t>(i - run));
        url_detail::append_escape(href_, c);
        run = i + 1;
    }
    href_.append(input_.data() + run, static_cast<std::size_t>(i - run));
    return i;
}

// Writes `scheme` in lower case and resets every other part.
void UrlParser::write_scheme(std::string_view scheme) {
    href_.assign(scheme);
    for (char& c : href_) {
        c = ascii_lower(c);
    }
    href_.push_back(':');
    const std::size_t after = href_.size();
    url_.scheme_end_ = after - 1;
    // Switches to the lower-case copy, because special_of() compares exactly and would not
    // recognise "HTTP".
    scheme = url_.scheme();
    // Every later part starts out empty just past the colon: for "http:" scheme_end_ is 4 and
    // these offsets are 5.
    url_.username_end_ = url_.host_start_ = url_.host_end_ = url_.path_start_ = after;
    url_.query_start_ = url_.fragment_start_ = Url::kNone;
    url_.port_.reset();
    url_.host_type_ = UrlHostType::none;
    url_.opaque_path_ = false;
    url_.special_ = special_of(scheme);
}

void UrlParser::begin_authority() {
    // Cuts back to the colon first, so calling this after other parts were written starts the
    // authority afresh.
    href_.resize(url_.scheme_end_ + 1);
    href_ += "//";
    url_.username_end_ = url_.host_start_ = url_.host_end_ = url_.path_start_ = href_.size();
}

// Must follow begin_authority() directly, with `href_` ending in "//". An empty password writes no
// colon, so "u:@h" becomes "u@h".
void UrlParser::write_credentials(std::string_view username, std::string_view password) {
    append_encoded(href_, username, url_detail::kUserinfo);
    url_.username_end_ = href_.size();
    if (!password.empty()) {
        href_.push_back(':');
        append_encoded(href_, password, url_detail::kUserinfo);
    }
    if (href_.size() > url_.scheme_end_ + 3) {
        href_.push_back('@');
    }
    url_.host_start_ = url_.host_end_ = url_.path_start_ = href_.size();
}

// Puts the host at host_start_, replacing any earlier one, and leaves the path empty behind it. On
// failure `href_` may hold partial text, so the caller has to give up the whole parse.
bool UrlParser::write_host(std::string_view text) {
    href_.resize(url_.host_start_);
    const auto type = url_detail::parse_host(text, !special(), href_);
    if (!type) {
        return false;
    }
    url_.host_type_ = *type;
    url_.host_end_ = url_.path_start_ = href_.size();
    // A port comes after the host in the string, so the cut above has removed its text as well.
    url_.port_.reset();
    return true;
}

void UrlParser::set_empty_host() {
    href_.resize(url_.host_start_);
    url_.host_end_ = url_.path_start_ = href_.size();
    url_.host_type_ = UrlHostType::empty;
}

void UrlParser::write_port(std::uint16_t port) {
    href_.resize(url_.host_end_);
    url_.port_.reset();
    if (url_.default_port() != port) {
        url_.port_ = port;
        href_.push_back(':');
        // Five digits hold the largest value, 65535. Digits come out lowest first, so 8042 is
        // stored as 2, 4, 0, 8 and then read backwards. The do-while makes port 0 produce one
        // digit.
        char digits[5];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + port % 10);
            port = static_cast<std::uint16_t>(port / 10);
        } while (port != 0);
        while (count > 0) {
            href_.push_back(digits[--count]);
        }
    }
    url_.path_start_ = href_.size();
}

// Takes base's serialisation up to `end` (its path start or its query end) with the parts in it.
void UrlParser::copy_base_through(std::size_t end) {
    href_.assign(base_->href_, 0, end);
    url_.scheme_end_ = base_->scheme_end_;
    url_.username_end_ = base_->username_end_;
    url_.host_start_ = base_->host_start_;
    url_.host_end_ = base_->host_end_;
    url_.path_start_ = base_->path_start_;
    // A copy up to the path start must not carry a query over. The strict comparison also covers a
    // base with an empty path, where the query starts exactly at `end`.
    url_.query_start_ = base_->query_start_ < end ? base_->query_start_ : Url::kNone;
    url_.fragment_start_ = Url::kNone;
    url_.port_ = base_->port_;
    url_.host_type_ = base_->host_type_;
    url_.special_ = base_->special_;
    url_.opaque_path_ = base_->opaque_path_;
}

// Removes the last segment with its slash: "/a/b" becomes "/a" and "/a" becomes empty. The path is
// read up to the end of `href_`, so a query must be dropped before the call.
void UrlParser::shorten_path() {
    const std::string_view current = path();
    if (current.empty()) {
        return;
    }
    const std::size_t last = current.rfind('/');
    // A lone drive letter in a file URL is kept, so ".." cannot climb above "/C:".
    if (is_file() && last == 0 && is_normalized_windows_drive_letter(first_segment(current))) {
        return;
    }
    truncate_path(last);
}

void UrlParser::drop_query() {
    if (url_.query_start_ != Url::kNone) {
        href_.resize(url_.query_start_);
        url_.query_start_ = Url::kNone;
    }
}

void UrlParser::begin_query() {
    // The offset points at the "?" itself, which lets drop_query() remove the mark along with the
    // text.
    url_.query_start_ = href_.size();
    href_.push_back('?');
}

void UrlParser::begin_fragment() {
    url_.fragment_start_ = href_.size();
    href_.push_back('#');
}

// A URL without host whose path starts with an empty segment gets "/." before the path, so
// that the serialisation does not read back as an authority.
void UrlParser::finish() {
    if (url_.has_host() || url_.opaque_path_) {
        return;
    }
    const std::size_t plain_start = url_.scheme_end_ + 1;
    // A base copied without a host can bring its own "/." along, and the new path may no longer
    // need it. Both directions are handled here.
    const bool has_marker = url_.path_start_ == plain_start + 2;
    const bool needs_marker = path().substr(0, 2) == "//";
    if (has_marker == needs_marker) {
        return;
    }
    const std::ptrdiff_t shift = needs_marker ? 2 : -2;
    if (needs_marker) {
        href_.insert(plain_start, "/.");
    } else {
        href_.erase(plain_start, 2);
    }
    const auto move = [shift](std::size_t& offset) {
        if (offset != Url::kNone) {
            offset = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(offset) + shift);
        }
    };
    // Only offsets at or behind the path move. The user and host offsets stay at the end of the
    // scheme, since there is no host.
    move(url_.path_start_);
    move(url_.query_start_);
    move(url_.fragment_start_);
}

// Looks ahead over the whole scheme and writes nothing unless a ":" ends it, so "a/b:c" falls
// through to no_scheme with the output untouched.
bool UrlParser::step_scheme_start(int c) {
    if (is_ascii_alpha(c)) {
        std::ptrdiff_t end = pointer_ + 1;
        while (is_scheme_byte(at(end))) {
            ++end;
        }
        if (at(end) == ':') {
            write_scheme(slice(pointer_, end));
            pointer_ = end;
            if (is_file()) {
                state_ = State::file;
            } else if (special() && base_ != nullptr && base_->scheme() == url_.scheme()) {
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
    }
    // Not a scheme: read the whole input again without one.
    state_ = State::no_scheme;
    // `pointer_` becomes -1 here and run() brings it back to 0.
    --pointer_;
    return true;
}

bool UrlParser::step_no_scheme(int c) {
    // A base with an opaque path has no segments to resolve against, so only a bare fragment is
    // accepted. Empty input fails too, since `c` is then kEof.
    if (base_ == nullptr || (base_->opaque_path_ && c != '#')) {
        return false;
    }
    if (base_->opaque_path_) {
        copy_base_through(base_query_end());
        begin_fragment();
        state_ = State::fragment;
    } else {
        state_ = base_is_file() ? State::file : State::relative;
        --pointer_;
    }
    return true;
}

void UrlParser::step_relative(int c) {
    if (c == '/' || (base_->is_special() && c == '\\')) {
        // Only the scheme is taken for now, because a second slash would start a new authority.
        // relative_slash copies the base's authority when there is none.
        write_scheme(base_->scheme());
        state_ = State::relative_slash;
        return;
    }
    copy_base_through(base_query_end());
    if (c == '?') {
        drop_query();
        begin_query();
        state_ = State::query;
    } else if (c == '#') {
        begin_fragment();
        state_ = State::fragment;
    } else if (c != kEof) {
        // The query has to go first, or shorten_path() would search it for the last slash.
        drop_query();
        shorten_path();
        state_ = State::path;
        --pointer_;
    }
}

void UrlParser::step_relative_slash(int c) {
    if (special() && (c == '/' || c == '\\')) {
        state_ = State::special_authority_ignore_slashes;
    } else if (c == '/') {
        state_ = State::authority;
    } else {
        // Copies up to the path start, so the base's path is replaced completely. The slash just
        // read is not written here, as step_path() puts one before each segment.
        copy_base_through(base_->path_start_);
        state_ = State::path;
        --pointer_;
    }
}

bool UrlParser::step_authority() {
    begin_authority();
    const std::ptrdiff_t end = component_end(pointer_);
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
        // Without a colon, `colon` is npos and the first substr() takes all of the user
        // information. In "a:b@c@h" the user is "a", the password "b@c" and the host text starts
        // at "h".
        write_credentials(userinfo.substr(0, colon), colon == std::string_view::npos
                                                         ? std::string_view()
                                                         : userinfo.substr(colon + 1));
        pointer_ += static_cast<std::ptrdiff_t>(at_sign) + 1;
    }
    state_ = State::host;
    --pointer_;
    return true;
}

// Finds the end of the host, where a colon inside brackets belongs to an address: "[::1]:80" ends
// at the colon before 80.
bool UrlParser::step_host() {
    std::ptrdiff_t end = pointer_;
    bool inside_brackets = false;
    const std::uint16_t stops = segment_stops();
    for (; end < size_; ++end) {
        const unsigned char c = at_unchecked(end);
        if ((c == ':' && !inside_brackets) || (url_detail::byte_class(c) & stops) != 0) {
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
        // A colon with nothing before it fails for every scheme, while an empty host without a
        // port is refused only for special ones.
        if (text.empty() || !write_host(text)) {
            return false;
        }
        state_ = State::port;
        pointer_ = end;
        return true;
    }
    // A special URL needs a host.
    if ((special() && text.empty()) || !write_host(text)) {
        return false;
    }
    state_ = State::path_start;
    // One before the delimiter, so that path_start sees the "/", "?", "#" or end itself.
    pointer_ = end - 1;
    return true;
}

bool UrlParser::step_port() {
    std::ptrdiff_t end = pointer_;
    std::uint32_t value = 0;
    while (is_ascii_digit(at(end))) {
        value = value * 10 + static_cast<std::uint32_t>(at(end) - '0');
        // Checked after each digit, so the value stays far below the 32-bit limit however long the
        // digits run. Leading zeros are accepted: "00080" is 80.
        if (value > 65535) {
            return false;
        }
        ++end;
    }
    // component_end() returns its argument only at a stop byte or the end, so "80x" is rejected
    // here.
    if (component_end(end) != end) {
        return false;
    }
    // "h:/" has a colon but no digits; the state left by write_host() then stands, with no port.
    if (end > pointer_) {
        write_port(static_cast<std::uint16_t>(value));
    }
    state_ = State::path_start;
    pointer_ = end - 1;
    return true;
}

void UrlParser::step_file(int c) {
    write_scheme("file");
    begin_authority();
    set_empty_host();
    if (c == '/' || c == '\\') {
        state_ = State::file_slash;
        return;
    }
    if (base_is_file()) {
        copy_base_through(base_query_end());
        if (c == '?') {
            drop_query();
            begin_query();
            state_ = State::query;
            return;
        }
        if (c == '#') {
            begin_fragment();
            state_ = State::fragment;
            return;
        }
        // The state stays `file`, but `pointer_` is already at the end, so run() stops here and
        // the base's path and query are kept.
        if (c == kEof) {
            return;
        }
        drop_query();
        // A drive letter in the input replaces the whole path of the base; otherwise only the last
        // segment goes. The base's host remains in both cases.
        if (!starts_with_windows_drive_letter(rest(pointer_))) {
            shorten_path();
        } else {
            truncate_path(0);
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
    if (base_is_file()) {
        copy_base_through(base_->path_start_);
        const std::string_view drive = first_segment(base_->pathname());
        if (!starts_with_windows_drive_letter(rest(pointer_)) &&
            is_normalized_windows_drive_letter(drive)) {
            href_.push_back('/');
            href_ += drive;
        }
    }
    state_ = State::path;
    --pointer_;
}

bool UrlParser::step_file_host() {
    // Ends only at a segment stop, so a colon is not split off as a port and reaches write_host()
    // as part of the text.
    const std::ptrdiff_t end = component_end(pointer_);
    const std::string_view text = slice(pointer_, end);
    if (is_windows_drive_letter(text)) {
        // "file://C|/" is a drive letter, not a host: read it again as the first segment.
        state_ = State::path;
        --pointer_;
        return true;
    }
    if (!text.empty()) {
        if (!write_host(text)) {
            return false;
        }
        // Compared after host parsing, so other spellings that parse to "localhost" are dropped
        // too.
        if (url_.hostname() == "localhost") {
            set_empty_host();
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
        begin_query();
        state_ = State::query;
    } else if (c == '#') {
        begin_fragment();
        state_ = State::fragment;
    } else if (c != kEof) {
        state_ = State::path;
        if (c != '/') {
            --pointer_;
        }
    }
}

void UrlParser::step_path() {
    // One whole segment, up to "/", "?", "#" (or "\" in special URLs) or the end. It is
    // written at once and taken back when it is a dot segment.
    const std::size_t segment_slash = href_.size();
    // Has to be taken before the slash is appended, as only a first segment may be a drive letter.
    const bool path_was_empty = segment_slash == url_.path_start_;
    href_.push_back('/');
    const std::ptrdiff_t end = append_until(pointer_, segment_stops(), url_detail::kPath);
    // A view into `href_`, so it must not be read after the string is cut or extended below.
    const std::string_view segment = std::string_view(href_).substr(segment_slash + 1);
    const int c = at(end);
    const bool slash = c == '/' || (special() && c == '\\');
    // Dot segments are at most six bytes long and start with "." or "%".
    const bool maybe_dot =
        !segment.empty() && segment.size() <= 6 && (segment[0] == '.' || segment[0] == '%');
    if (maybe_dot && is_double_dot(segment)) {
        href_.resize(segment_slash);
        shorten_path();
        // A dot segment at the end still leaves a trailing slash: "/a/b/.." gives "/a/". When a
        // slash follows, the next segment writes its own, so "/a/b/../c" gives "/a/c".
        if (!slash) {
            href_.push_back('/');
        }
    } else if (maybe_dot && is_single_dot(segment)) {
        href_.resize(segment_slash);
        if (!slash) {
            href_.push_back('/');
        }
    } else if (is_file() && path_was_empty && is_windows_drive_letter(segment)) {
        // Offset 2 skips the slash and the letter, turning "/C|" into "/C:".
        href_[segment_slash + 2] = ':';
    }
    if (c == '?') {
        begin_query();
        state_ = State::query;
    } else if (c == '#') {
        begin_fragment();
        state_ = State::fragment;
    }
    // Leaves `pointer_` on the delimiter. After a final slash run() calls once more at the end of
    // the input, and that empty segment writes the trailing "/".
    pointer_ = end;
}

void UrlParser::step_opaque_path() {
    const std::ptrdiff_t end = append_until(
        pointer_, url_detail::kStopQuery | url_detail::kStopFragment, url_detail::kC0Control);
    if (at(end) == '?') {
        begin_query();
        state_ = State::query;
    } else if (at(end) == '#') {
        begin_fragment();
        state_ = State::fragment;
    }
    pointer_ = end;
}

// Stops only at "#", so further "?" bytes are plain query text. Special URLs escape a different
// set of bytes.
void UrlParser::step_query() {
    const std::ptrdiff_t end =
        append_until(pointer_, url_detail::kStopFragment,
                     special() ? url_detail::kSpecialQuery : url_detail::kQuery);
    if (at(end) == '#') {
        begin_fragment();
        state_ = State::fragment;
    }
    pointer_ = end;
}

bool UrlParser::step(int c) {
    switch (state_) {
        case State::scheme_start:
            return step_scheme_start(c);
        case State::no_scheme:
            return step_no_scheme(c);
        case State::special_relative_or_authority:
            // Two slashes start a new authority even though the scheme matches the base's; with
            // fewer, as in "http:/x", the input is relative.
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
            step_relative_slash(c);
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
            // Any number of slashes and backslashes is skipped before the authority. The end of
            // the input also leaves this state, and step_host() then fails on the empty host.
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
            pointer_ = append_until(pointer_, 0, url_detail::kFragment);
            return true;
    }
    return false;
}

bool UrlParser::run() {
    for (;;) {
        if (!step(at(pointer_))) {
            return false;
        }
        if (pointer_ >= size_) {
            break;
        }
        ++pointer_;
    }
    finish();
    return true;
}

// Parts are written straight into `url`, so a failed parse leaves it half filled and it is thrown
// away.
std::optional<Url> parse_url(std::string_view input) {
    Url url;
    if (!UrlParser(input, nullptr, url).run()) {
        return std::nullopt;
    }
    return url;
}

// `url` is a new object, never `base` itself. copy_base_through() and write_scheme() rely on that,
// since they read the base while overwriting the output.
std::optional<Url> parse_url(std::string_view input, const Url& base) {
    Url url;
    if (!UrlParser(input, &base, url).run()) {
        return std::nullopt;
    }
    return url;
}

}  // namespace ferncrest::base
