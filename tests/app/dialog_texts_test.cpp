/*
 * Checks the text side of the file dialogs: turning picked entries into local paths, and wording
 * the relink and merge questions in Chinese and English. Entries are accepted or refused as a
 * group, and invalid UTF-8 bytes come out as U+FFFD. Names pass through white-space collapsing
 * before they enter a summary, and the confirmation texts embed those summaries, so a change in
 * either shows up in the longer messages.
 */
#include <gtest/gtest.h>

#include "app/local_paths.h"
#include "app/relink_texts.h"

namespace ferncrest::app {
namespace {

using core::UiLanguage;

// An entry is either an absolute path, taken literally, or a file address whose host is empty or
// localhost. Other schemes, other hosts, relative paths and the empty string give no path.
TEST(LocalPaths, OnlyPathsAndFileAddressesOfThisMachine) {
    struct Case {
        std::string entry;
        std::optional<std::string> path;
    };
    // Percent decoding applies to file addresses alone: "%20" becomes a space, a malformed "%zz"
    // stays as written, and "%00" refuses the entry because it would put a null byte in the path.
    // The scheme's case is ignored, and a query or fragment is dropped.
    const Case cases[] = {
        {"/home/u/a b.txt", "/home/u/a b.txt"},
        {"/home/u/%41", "/home/u/%41"},  // a path is taken as it stands
        {"file:///home/u/a%20b.txt", "/home/u/a b.txt"},
        {"file://localhost/home/u/%E6%96%87.txt", "/home/u/文.txt"},
        {"FILE:///tmp/x", "/tmp/x"},
        {"file:///tmp/%zz", "/tmp/%zz"},
        {"file:///tmp/a?query#fragment", "/tmp/a"},
        {"file://server/share/a.txt", std::nullopt},
        {"file:///tmp/a%00b", std::nullopt},
        {"https://example.com/a.txt", std::nullopt},
        {"relative/a.txt", std::nullopt},
        {"", std::nullopt},
        {"smb://server/a", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(local_path_from_entry(c.entry), c.path) << c.entry;
    }
}

TEST(LocalPaths, OneForeignEntryRefusesTheWholeAnswer) {
    // The stray byte 0xFF is no valid UTF-8 and comes back as EF BF BD, the encoding of U+FFFD. It
    // does not cause a refusal.
    auto paths = picked_local_paths({"/a", "file:///b%20c", "/d\xff"});
    ASSERT_TRUE(paths);
    EXPECT_EQ(*paths, (std::vector<std::string>{"/a", "/b c", "/d\xef\xbf\xbd"}));
    auto refused = picked_local_paths({"/a", "http://host/b", "/c"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              core::AppError::make("invalid_input", "请选择本地文件", "Select a local file."));
    // An empty selection is a success with no paths, not an error.
    EXPECT_TRUE(picked_local_paths({}).value().empty());
}

TEST(RelinkTexts, WhiteSpaceRunsBecomeOneSpace) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Besides ASCII white space, the rows use U+3000, U+00A0, U+2028 and U+0085. Runs at either
    // end vanish, and text of 300 characters is not shortened. The zero-width row splits its
    // literal because a following "b" would be read as part of the hex escape.
    const Case cases[] = {
        {"  a \t\n b  ", "a b"},
        {"\xe3\x80\x80名\xc2\xa0称\xe2\x80\xa8x\xc2\x85", "名 称 x"},
        {"a\xe2\x80\x8b"
         "b",
         "a\xe2\x80\x8b"
         "b"},  // a zero-width space is no white space
        {" \r\n\v\f", ""},
        {"a\xff b", "a\xef\xbf\xbd b"},
        {std::string(300, 'n'), std::string(300, 'n')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(collapse_whitespace(c.text), c.expected) << c.text;
    }
}

TEST(RelinkTexts, SummaryLines) {
    // The fields are the file name, whether it may be shown, the workspace names and the favourite
    // mark. Line breaks and tabs inside names are collapsed, so a name cannot add lines of its own
    // to the message.
    const RelinkSummary listed{" Report \n 2024.docx", true, {"B  team", "\tA"}, true};
    EXPECT_EQ(record_summary_text(listed, UiLanguage::en),
              "File: Report 2024.docx\nAffected workspaces: 2\n\u2022 B team\n\u2022 A\n"
              "Favorited; the favorite will be kept");
    EXPECT_EQ(
        record_summary_text(listed, UiLanguage::zh),
        "资料：Report 2024.docx\n受影响工作区：2\n\u2022 B team\n\u2022 A\n已收藏，收藏将保留");
    // With the second field false the name "secret.txt" must not appear, and a general label takes
    // its place. An empty workspace list still gets a line saying so.
    const RelinkSummary hidden{"secret.txt", false, {}, false};
    EXPECT_EQ(record_summary_text(hidden, UiLanguage::en),
              "File: Unauthorized file\nAffected workspaces: 0\n(Not in a workspace)\n"
              "Not favorited");
    EXPECT_EQ(record_summary_text(hidden, UiLanguage::zh),
              "资料：未授权的文件\n受影响工作区：0\n（未加入工作区）\n未收藏");
}

TEST(RelinkTexts, ConfirmationAndMergeMessages) {
    const RelinkSummary record{"a.txt", true, {}, false};
    const RelinkSummary duplicate{"b.txt", true, {"W"}, true};
    EXPECT_EQ(relink_confirm_text(record, UiLanguage::en),
              record_summary_text(record, UiLanguage::en) +
                  "\n\nRelinking updates this resource in every workspace and in favorites. "
                  "Choose the original in the next file picker. If it already has a separate "
                  "record, you will be asked to confirm merging the references.");
    EXPECT_TRUE(relink_confirm_text(record, UiLanguage::zh)
                    .ends_with("\n\n重新指向会更新这份资源在所有工作区和收藏中的引用。请在接下来"
                               "的文件选择器中明确选择原件。若原件已在资料库中，后续将另行确认"
                               "是否合并引用。"));
    // In the path the tab becomes a space and 0xFF becomes U+FFFD, but the space after "/home/u/"
    // is kept because it belongs to the folder's name.
    EXPECT_EQ(merge_confirm_text(std::string("/home/u/ new\tdir/b.txt\xff"), record, duplicate,
                                 UiLanguage::en),
              "Selected original: /home/u/ new dir/b.txt\xef\xbf\xbd\n\nRecord being repaired\n" +
                  record_summary_text(record, UiLanguage::en) +
                  "\n\nExisting record for the selected file\n" +
                  record_summary_text(duplicate, UiLanguage::en) +
                  "\n\nThe selected original already has a separate record. Merge both records' "
                  "workspace references and favorites? Only app references are merged; the "
                  "original file stays unchanged. Cancel keeps the current records.");
    EXPECT_TRUE(merge_confirm_text(std::nullopt, record, std::nullopt, UiLanguage::zh)
                    .starts_with("所选原件：\n\n正在修复的记录\n资料：a.txt\n"));
    // Without an existing record the heading stays and its body is empty, which leaves three line
    // breaks before the closing question.
    EXPECT_NE(merge_confirm_text(std::nullopt, record, std::nullopt, UiLanguage::zh)
                  .find("\n\n所选原件的已有记录\n\n\n所选原件已有独立记录。"),
              std::string::npos);
}

TEST(RelinkTexts, DialogTextsFollowTheLanguage) {
    EXPECT_EQ(relink_dialog_texts(UiLanguage::zh).file_dialog_title, "选择原件");
    EXPECT_EQ(relink_dialog_texts(UiLanguage::zh).merge_button, "合并引用");
    EXPECT_EQ(relink_dialog_texts(UiLanguage::en).confirm_title, "Relink original");
    EXPECT_EQ(relink_dialog_texts(UiLanguage::en).cancel_button, "Cancel");
}

}  // namespace
}  // namespace ferncrest::app
