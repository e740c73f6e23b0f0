#include "titles/parsing/title.h"

#include <gumbo.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "titles/parsing/ascii_case.h"
#include "titles/parsing/fetch_errors.h"
#include "titles/parsing/white_space.h"

namespace ferncrest::titles {
namespace {

// True when the Content-Type declares no charset, or one of utf-8, utf8 and us-ascii. The first
// parameter that begins with "charset=" decides.
bool declared_charset_accepted(std::string_view content_type) {
    const std::string lowered = ascii_lowercase(content_type);
    std::string_view rest = lowered;
    while (true) {
        const std::size_t semicolon = rest.find(';');
        const std::string_view piece = trim_white_space(rest.substr(0, semicolon));
        if (piece.starts_with("charset=")) {
            std::string_view value = piece.substr(8);
            const auto quote = [](char c) { return c == '"' || c == '\''; };
            while (!value.empty() && quote(value.front())) {
                value.remove_prefix(1);
            }
            while (!value.empty() && quote(value.back())) {
                value.remove_suffix(1);
            }
            return value == "utf-8" || value == "utf8" || value == "us-ascii";
        }
        if (semicolon == std::string_view::npos) {
            return true;
        }
        rest.remove_prefix(semicolon + 1);
    }
}

// Memory for one gumbo parse. Every block is freed with the arena, so the parse tree is never
// torn down by gumbo's own (recursive) destructor, which deep nesting would overflow.
class GumboArena {
  public:
    GumboArena() { head_.prev = head_.next = &head_; }
    GumboArena(const GumboArena&) = delete;
    GumboArena& operator=(const GumboArena&) = delete;
    ~GumboArena() {
        while (head_.next != &head_) {
            std::free(unlink(head_.next));
        }
    }

    static void* allocate(void* arena, std::size_t size) {
        auto* self = static_cast<GumboArena*>(arena);
        if (size > std::numeric_limits<std::size_t>::max() - sizeof(Block)) {
            return nullptr;
        }
        auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + size));
        if (block == nullptr) {
            return nullptr;
        }
        block->prev = &self->head_;
        block->next = self->head_.next;
        self->head_.next->prev = block;
        self->head_.next = block;
        return block + 1;
    }
    static void release(void* /*arena*/, void* pointer) {
        if (pointer != nullptr) {
            std::free(unlink(static_cast<Block*>(pointer) - 1));
        }
    }

  private:
    struct alignas(std::max_align_t) Block {
        Block* prev;
        Block* next;
    };
    static Block* unlink(Block* block) {
        block->prev->next = block->next;
        block->next->prev = block->prev;
        return block;
    }

    Block head_{};
};

const GumboVector* children_of(const GumboNode* node) {
    switch (node->type) {
        case GUMBO_NODE_DOCUMENT:
            return &node->v.document.children;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            return &node->v.element.children;
        default:
            return nullptr;
    }
}

// The title element whose start tag comes first in the source, wherever it lies.
const GumboNode* first_title(const GumboNode* document) {
    const GumboNode* found = nullptr;
    std::vector<const GumboNode*> pending{document};
    while (!pending.empty()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        if (node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == GUMBO_TAG_TITLE &&
            (found == nullptr ||
             node->v.element.start_pos.offset < found->v.element.start_pos.offset)) {
            found = node;
        }
        if (const GumboVector* children = children_of(node)) {
            for (unsigned int i = 0; i < children->length; ++i) {
                pending.push_back(static_cast<const GumboNode*>(children->data[i]));
            }
        }
    }
    return found;
}

// The text nodes beneath `element`, joined in document order.
std::string text_of(const GumboNode* element) {
    std::string text;
    std::vector<const GumboNode*> pending{element};
    while (!pending.empty()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        switch (node->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_CDATA:
            case GUMBO_NODE_WHITESPACE:
                text += node->v.text.text;
                break;
            default:
                if (const GumboVector* children = children_of(node)) {
                    for (unsigned int i = children->length; i > 0; --i) {
                        pending.push_back(static_cast<const GumboNode*>(children->data[i - 1]));
                    }
                }
        }
    }
    return text;
}

// Decodes the code point at `at` of valid UTF-8 and moves past it.
char32_t next_code_point(std::string_view text, std::size_t& at) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 1;
    char32_t c = lead;
    if (lead >= 0xF0) {
        length = 4;
        c = lead & 0x07U;
    } else if (lead >= 0xE0) {
        length = 3;
        c = lead & 0x0FU;
    } else if (lead >= 0xC0) {
        length = 2;
        c = lead & 0x1FU;
    }
    if (length > text.size() - at) {  // only valid UTF-8 comes here; never read past the end
        at = text.size();
        return 0xFFFD;
    }
    for (std::size_t i = 1; i < length; ++i) {
        c = (c << 6) | (byte(at + i) & 0x3FU);
    }
    at += length;
    return c;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Characters that gumbo, which follows an older draft of the HTML Standard, turns into U+FFFD
// although the Standard keeps them (they are only parse errors): controls other than NUL and
// HTML white space, and noncharacters.
bool replaced_by_gumbo(char32_t c) {
    return (c >= 0x01 && c <= 0x08) || c == 0x0B || (c >= 0x0E && c <= 0x1F) ||
           (c >= 0x7F && c <= 0x9F) || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// Stand-ins from the private use plane 15 for the characters gumbo would replace, each one a
// code point the page does not contain, so that the parse treats them as the ordinary
// characters the Standard says they are and the title text can be given them back.
class Substitutes {
  public:
    // `body` with every such character replaced by its stand-in; `body` itself when it has none.
    std::string_view protect(std::string_view body, std::string& storage) {
        std::vector<char32_t> present;
        for (std::size_t at = 0; at < body.size();) {
            const char32_t c = next_code_point(body, at);
            if (replaced_by_gumbo(c) && !listed(c)) {
                pairs_.emplace_back(c, 0);
            } else if (c >= kFirst && c <= kLast) {
                present.push_back(c);
            }
        }
        if (pairs_.empty()) {
            return body;
        }
        std::sort(present.begin(), present.end());
        char32_t next = kFirst;
        for (auto& pair : pairs_) {
            while (std::binary_search(present.begin(), present.end(), next)) {
                ++next;
            }
            pair.second = next++;
        }
        storage.reserve(body.size() + body.size() / 2);
        for (std::size_t at = 0; at < body.size();) {
            const std::size_t start = at;
            const char32_t c = next_code_point(body, at);
            if (const char32_t substitute = replaced_by_gumbo(c) ? stand_in(c) : 0) {
                append_utf8(storage, substitute);
            } else {
                storage.append(body.substr(start, at - start));
            }
        }
        return storage;
    }

    // `text` with every stand-in turned back into the character it stands for.
    std::string restore(std::string_view text) const {
        if (pairs_.empty()) {
            return std::string(text);
        }
        std::string out;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t start = at;
            const char32_t c = next_code_point(text, at);
            const auto found =
                c < kFirst || c > kLast
                    ? pairs_.end()
                    : std::find_if(pairs_.begin(), pairs_.end(),
                                   [c](const auto& pair) { return pair.second == c; });
            if (found != pairs_.end()) {
                append_utf8(out, found->first);
            } else {
                out.append(text.substr(start, at - start));
            }
        }
        return out;
    }

  private:
    static constexpr char32_t kFirst = 0xF0000;
    static constexpr char32_t kLast = 0xFFFFD;

    bool listed(char32_t c) const {
        return std::any_of(pairs_.begin(), pairs_.end(),
                           [c](const auto& pair) { return pair.first == c; });
    }
    char32_t stand_in(char32_t c) const {
        const auto found = std::find_if(pairs_.begin(), pairs_.end(),
                                        [c](const auto& pair) { return pair.first == c; });
        return found == pairs_.end() ? 0 : found->second;
    }

    std::vector<std::pair<char32_t, char32_t>> pairs_;  // original, stand-in
};

bool is_removed_control(char32_t c) {
    return (c <= 0x1F && !(c >= 0x09 && c <= 0x0D)) || (c >= 0x7F && c <= 0x9F && c != 0x85);
}

// Control characters removed, white space runs folded into single spaces and trimmed, cut to
// the first 200 characters.
std::optional<std::string> clean_title(std::string_view raw) {
    std::string title;
    std::size_t characters = 0;
    bool space_pending = false;
    for (std::size_t at = 0; at < raw.size() && characters < kMaxTitleCharacters;) {
        const std::size_t start = at;
        const char32_t c = next_code_point(raw, at);
        if (is_removed_control(c)) {
            continue;
        }
        if (is_white_space(c)) {
            space_pending = !title.empty();
            continue;
        }
        if (space_pending) {
            title.push_back(' ');
            space_pending = false;
            if (++characters == kMaxTitleCharacters) {
                break;
            }
        }
        title.append(raw.substr(start, at - start));
        ++characters;
    }
    if (title.empty()) {
        return std::nullopt;
    }
    return title;
}

}  // namespace

core::Result<std::optional<std::string>> extract_title(std::string_view body,
                                                       std::string_view content_type) {
    if (!declared_charset_accepted(content_type) || !base::is_valid_utf8(body)) {
        return fetch_failed(FetchFailure::encoding);
    }
    Substitutes substitutes;
    std::string protected_storage;
    const std::string_view source = substitutes.protect(body, protected_storage);
    GumboArena arena;
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &GumboArena::allocate;
    options.deallocator = &GumboArena::release;
    options.userdata = &arena;
    options.max_errors = 0;
    const GumboOutput* output = gumbo_parse_with_options(&options, source.data(), source.size());
    if (output == nullptr) {
        return std::optional<std::string>();
    }
    const GumboNode* title = first_title(output->document);
    if (title == nullptr) {
        return std::optional<std::string>();
    }
    // gumbo writes a numeric character reference past 32 bits as a stray byte: ill-formed
    // sequences become U+FFFD, as the Standard has it for every reference outside Unicode.
    return clean_title(substitutes.restore(base::replace_invalid_utf8(text_of(title))));
}

}  // namespace ferncrest::titles
