// The texts of the relink dialogs: the confirmation that summarises what a relink affects, and
// the merge question when the chosen file already has a record of its own. Every text is shown
// as plain text; names are never shortened.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/language.h"

namespace ferncrest::app {

// One file resource as the relink dialogs show it.
struct RelinkSummary {
    std::string name;
    bool accessible = false;              // false once its access is no longer granted
    std::vector<std::string> workspaces;  // names of the affected workspaces, by workspace id
    bool favorite = false;
};

struct RelinkDialogTexts {
    std::string_view file_dialog_title;
    std::string_view confirm_title;
    std::string_view confirm_button;
    std::string_view merge_title;
    std::string_view merge_button;
    std::string_view cancel_button;
};

const RelinkDialogTexts& relink_dialog_texts(core::UiLanguage language);

// `text` with every run of white space (Unicode's, the full-width space included) made one
// space, and none at either end.
std::string collapse_whitespace(std::string_view text);

// The lines that describe one resource: its name, the number and names of its workspaces, and
// whether it is a favourite.
std::string record_summary_text(const RelinkSummary& record, core::UiLanguage language);

// The message of the confirmation box: the summary and what relinking does.
std::string relink_confirm_text(const RelinkSummary& record, core::UiLanguage language);

// The message of the merge box: the chosen path (as UTF-8, invalid bytes as U+FFFD; empty when
// there is none), both records, and what merging does.
std::string merge_confirm_text(const std::optional<std::string>& path, const RelinkSummary& record,
                               const std::optional<RelinkSummary>& duplicate,
                               core::UiLanguage language);

}  // namespace ferncrest::app
