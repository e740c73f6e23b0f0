/*
 * Assembles the relink dialog texts from two constant tables per language, one for titles and
 * buttons, one for the pieces of the messages. record_summary_text describes one record, and both
 * the confirmation and the merge message are built around it. Names and paths first go through
 * collapse_whitespace, so a line break inside a name cannot add a line to the message.
 */
#include "app/relink_texts.h"

#include <cstdint>

#include "base/utf8.h"

namespace ferncrest::app {
namespace {

// The views point at string literals, which live as long as the program. A label followed by a
// value on the same line carries its own colon and spacing; the two record headings stand on lines
// of their own and have none.
struct SummaryTexts {
    std::string_view name_label;
    std::string_view unauthorized_name;
    std::string_view workspace_count_label;
    std::string_view no_workspace;
    std::string_view favorite;
    std::string_view not_favorite;
    std::string_view confirm_explanation;
    std::string_view path_label;
    std::string_view repaired_label;
    std::string_view duplicate_label;
    std::string_view merge_explanation;
};

constexpr SummaryTexts kChineseSummary = {
    "资料：",
    "未授权的文件",
    "受影响工作区：",
    "（未加入工作区）",
    "已收藏，收藏将保留",
    "未收藏",
    "重新指向会更新这份资源在所有工作区和收藏中的引用。请在接下来的文件选择器中明确选择原件。"
    "若原件已在资料库中，后续将另行确认是否合并引用。",
    "所选原件：",
    "正在修复的记录",
    "所选原件的已有记录",
    "所选原件已有独立记录。是否合并两份记录的所有工作区关联与收藏？此操作只合并应用引用，"
    "原文件不变。取消将保留现状。",
};

constexpr SummaryTexts kEnglishSummary = {
    "File: ",
    "Unauthorized file",
    "Affected workspaces: ",
    "(Not in a workspace)",
    "Favorited; the favorite will be kept",
    "Not favorited",
    "Relinking updates this resource in every workspace and in favorites. Choose the original in "
    "the next file picker. If it already has a separate record, you will be asked to confirm "
    "merging the references.",
    "Selected original: ",
    "Record being repaired",
    "Existing record for the selected file",
    "The selected original already has a separate record. Merge both records' workspace "
    "references and favorites? Only app references are merged; the original file stays "
    "unchanged. Cancel keeps the current records.",
};

// The values are matched to the members by position, and all members have the same type, so two
// swapped texts would still compile.
constexpr RelinkDialogTexts kChineseDialogs = {
    "选择原件", "重新指向原件", "选择原件", "合并原件引用", "合并引用", "取消",
};

constexpr RelinkDialogTexts kEnglishDialogs = {
    "Choose the original file",  "Relink original",  "Choose original",
    "Merge original references", "Merge references", "Cancel",
};

const SummaryTexts& summary_texts(core::UiLanguage language) {
    return language == core::UiLanguage::zh ? kChineseSummary : kEnglishSummary;
}

bool is_white_space(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The length of the well-formed UTF-8 sequence at the start of `text` and its code point.
std::pair<size_t, uint32_t> next_code_point(std::string_view text) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // for ASCII in the test below.
    auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t lead = byte(0);
    if (lead < 0x80) {
        return {1, lead};
    }
    // The lead byte gives the length, and the shifted mask strips its length bits. For the
    // full-width space E3 80 80, the length is 3, the mask 0x0F leaves 3, and two continuation
    // bytes of zero bits make it 0x3000. The text must be well formed and not empty.
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    uint32_t code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        code = (code << 6) | (byte(i) & 0x3F);
    }
    return {length, code};
}

}  // namespace

const RelinkDialogTexts& relink_dialog_texts(core::UiLanguage language) {
    return language == core::UiLanguage::zh ? kChineseDialogs : kEnglishDialogs;
}

std::string collapse_whitespace(std::string_view text) {
    // The replacement comes first because next_code_point trusts the lead byte for the number of
    // bytes to read. The string must outlive the view that walks over it.
    const std::string valid = base::replace_invalid_utf8(text);
    std::string_view rest = valid;
    std::string out;
    bool gap = false;
    while (!rest.empty()) {
        auto [length, code] = next_code_point(rest);
        if (is_white_space(code)) {
            // White space is only remembered here and written when the next visible character
            // arrives. A run at the end is therefore never written, and one at the start is
            // dropped because out is still empty: "  a \t b " becomes "a b".
            gap = true;
        } else {
            if (gap && !out.empty()) {
                out += ' ';
            }
            gap = false;
            out.append(rest.substr(0, length));
        }
        rest.remove_prefix(length);
    }
    return out;
}

std::string record_summary_text(const RelinkSummary& record, core::UiLanguage language) {
    const SummaryTexts& t = summary_texts(language);
    std::string out(t.name_label);
    // Without access the name is replaced by a fixed text, while the workspaces and the favourite
    // state below are still listed.
    out += record.accessible ? collapse_whitespace(record.name) : std::string(t.unauthorized_name);
    out += '\n';
    out += t.workspace_count_label;
    out += std::to_string(record.workspaces.size());
    if (record.workspaces.empty()) {
        out += '\n';
        out += t.no_workspace;
    }
    for (const std::string& workspace : record.workspaces) {
        // Each entry brings its own leading line break, so the summary ends without one and the
        // callers choose the spacing after it.
        out += "\n\u2022 ";
        out += collapse_whitespace(workspace);
    }
    out += '\n';
    out += record.favorite ? t.favorite : t.not_favorite;
    return out;
}

std::string relink_confirm_text(const RelinkSummary& record, core::UiLanguage language) {
    return record_summary_text(record, language) + "\n\n" +
           std::string(summary_texts(language).confirm_explanation);
}

std::string merge_confirm_text(const std::optional<std::string>& path, const RelinkSummary& record,
                               const std::optional<RelinkSummary>& duplicate,
                               core::UiLanguage language) {
    const SummaryTexts& t = summary_texts(language);
    std::string out(t.path_label);
    if (path) {
        out += collapse_whitespace(*path);
    }
    out += "\n\n";
    out += t.repaired_label;
    out += '\n';
    out += record_summary_text(record, language);
    out += "\n\n";
    out += t.duplicate_label;
    out += '\n';
    // Without a duplicate the heading stays and nothing follows it, just as a missing path leaves
    // its label bare.
    if (duplicate) {
        out += record_summary_text(*duplicate, language);
    }
    out += "\n\n";
    out += t.merge_explanation;
    return out;
}

}  // namespace ferncrest::app
