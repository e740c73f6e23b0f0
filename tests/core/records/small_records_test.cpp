// Import results, the tracking status, web-page metadata, the resume record and AppError.
#include <gtest/gtest.h>

#include "core/records/app_error.h"
#include "core/records/imports.h"
#include "core/records/resume.h"
#include "core/records/tracking.h"
#include "core/records/web_page.h"
#include "tests/support/records_helpers.h"

namespace ferncrest::records {
namespace {

using ferncrest::testing::failure_of;
using ferncrest::testing::parse;

// Whole strings are compared instead of single fields, so key order, escaping and the null written
// for an unset optional are pinned together. One item has a resource id and no messages; the other
// two have messages and no id.
TEST(ImportRecords, ItemsAndResult) {
    core::ImportResult result;
    result.items.push_back(
        core::ImportItem{"C:\\in\\a.txt", "added", "r1", std::nullopt, std::nullopt});
    result.items.push_back(core::ImportItem{"C:\\in\\b.txt", "not_authorized", std::nullopt,
                                            "请重新授权管理位置",
                                            "Reauthorize the managed location."});
    result.items.push_back(core::ImportItem{"D:\\x", "failed", std::nullopt,
                                            "请拖入文件；文件夹请使用“添加位置”",
                                            "Drop files here. For folders, use Add location."});
    EXPECT_EQ(serialize_import_result(result),
              R"({"items":[{"path":"C:\\in\\a.txt","status":"added","resource_id":"r1",)"
              R"("message":null,"message_en":null},)"
              R"({"path":"C:\\in\\b.txt","status":"not_authorized","resource_id":null,)"
              R"("message":"请重新授权管理位置","message_en":"Reauthorize the managed location."},)"
              R"({"path":"D:\\x","status":"failed","resource_id":null,)"
              R"("message":"请拖入文件；文件夹请使用“添加位置”",)"
              R"("message_en":"Drop files here. For folders, use Add location."}]})");
    // With nothing imported the `items` key stays and holds an empty array, so a consumer can loop
    // over it without a null check.
    EXPECT_EQ(serialize_import_result({}), R"({"items":[]})");
    // pick_files: a cancelled dialog is null, not an empty result.
    EXPECT_EQ(serialize_picked_files(std::nullopt), "null");
    EXPECT_EQ(serialize_picked_files(core::ImportResult{}), R"({"items":[]})");
}

TEST(TrackingRecords, StatusWithAndWithoutErrors) {
    core::DocumentTrackingStatus status;
    status.roots.push_back(core::TrackingPolicy{"root-1", true});
    status.roots.push_back(core::TrackingPolicy{"root-2", false});
    status.files.push_back(core::TrackedDocument{"r1", "a.docx", true, std::nullopt});
    // The error belongs to one file, not to the whole status: r2 carries it with `established`
    // false, while r1 beside it keeps a null error.
    status.files.push_back(
        core::TrackedDocument{"r2", "b.docx", false,
                              core::AppError::make("tracking_unsupported", "文档追踪仅支持NTFS",
                                                   "Document tracking requires NTFS.")});
    // The nested error must come out as an object with its three keys, not as quoted text. The
    // test never sets `supported`, so the leading true is the default of DocumentTrackingStatus,
    // as the empty status below shows again.
    EXPECT_EQ(serialize_document_tracking_status(status),
              R"({"supported":true,"roots":[{"root_id":"root-1","enabled":true},)"
              R"({"root_id":"root-2","enabled":false}],"files":[)"
              R"({"resource_id":"r1","name":"a.docx","established":true,"error":null},)"
              R"({"resource_id":"r2","name":"b.docx","established":false,"error":)"
              R"({"code":"tracking_unsupported","message":"文档追踪仅支持NTFS",)"
              R"("message_en":"Document tracking requires NTFS."}}]})");
    EXPECT_EQ(serialize_document_tracking_status({}),
              R"({"supported":true,"roots":[],"files":[]})");
}

TEST(ErrorRecords, AlwaysAllThreeKeys) {
    // Empty messages stay as empty strings. Dropping `message_en` would break the round trip,
    // because read_app_error_json refuses an object without it.
    EXPECT_EQ(write_app_error_json(core::AppError::make("conflict", "", "")),
              R"({"code":"conflict","message":"","message_en":""})");
    EXPECT_EQ(write_app_error_json(core::AppError::make("x", "行\n\"引\"", "a\\b\x01")),
              R"({"code":"x","message":"行\n\"引\"","message_en":"a\\b\u0001"})");
    // Invalid UTF-8 is written with U+FFFD, as by the record writer.
    EXPECT_EQ(write_app_error_json(core::AppError::make("x", "a\xFF", "")),
              "{\"code\":\"x\",\"message\":\"a\xEF\xBF\xBD\",\"message_en\":\"\"}");
}

TEST(AppErrorJson, WritesCompactlyAndReadsStrictly) {
    const core::AppError error = core::AppError::make("bad \"x\"", "中文\n", "tab\t\\");
    const std::string json = write_app_error_json(error);
    EXPECT_EQ(json, R"({"code":"bad \"x\"","message":"中文\n","message_en":"tab\t\\"})");
    // Reading back what was written must give an equal error, so each escape the writer makes has
    // to be undone by the reader.
    EXPECT_EQ(read_app_error_json(json).value(), error);

    const core::AppError abc = core::AppError::make("a", "b", "c");
    // Three spellings of the same error: keys in another order, an unknown key that is skipped,
    // and a plain array in the order code, message, message_en with white space around it. The
    // `code` nested inside `extra` must not count as a duplicate of the outer one.
    for (const char* ok : {R"({"message_en":"c","code":"a","message":"b"})",
                           R"({"code":"a","extra":[1,{"code":2}],"message":"b","message_en":"c"})",
                           " [\"a\",\"b\",\"c\"]\r\n\t"}) {
        const auto read = read_app_error_json(ok);
        ASSERT_TRUE(read) << ok;
        EXPECT_EQ(*read, abc);
    }
    // A reader failure names what was wrong; text that is not one JSON value fails in the parser.
    struct Case {
        const char* text;
        std::string failure;
    };
    // An empty `failure` means that the read must fail but its message is not compared. That
    // applies to the last two cases, trailing text after a complete object and empty input, where
    // the wording comes from the parser and not from the record reader.
    const Case cases[] = {
        {R"({"code":"a","message":"b"})", "missing field `message_en`"},
        {R"({"code":"a","code":"a","message":"b","message_en":"c"})", "duplicate field `code`"},
        {R"({"code":1,"message":"b","message_en":"c"})",
         "invalid type: integer `1`, expected a string"},
        {R"(["a","b"])", "invalid length 2, expected struct AppError with 3 elements"},
        {R"(["a","b",3])", "invalid type: integer `3`, expected a string"},
        {R"("a")", "invalid type: string \"a\", expected struct AppError"},
        {R"({"code":"a","message":"b","message_en":"c"} x)", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        const auto read = read_app_error_json(c.text);
        ASSERT_FALSE(read) << c.text;
        if (!c.failure.empty()) {
            EXPECT_EQ(read.error().message, c.failure) << c.text;
        }
    }
}

TEST(WebRecords, TitleNullWhenNone) {
    // An unset title is written as null and its key is kept, while the address is written in both
    // cases.
    EXPECT_EQ(serialize_web_metadata({std::nullopt, "https://example.org/"}),
              R"({"title":null,"final_url":"https://example.org/"})");
    EXPECT_EQ(serialize_web_metadata({"Example \"Domain\"", "https://example.org/x"}),
              R"({"title":"Example \"Domain\"","final_url":"https://example.org/x"})");
}

TEST(ResumeRecords, ReadAndWriteBack) {
    const auto bare = read_update_resume(parse(R"({"view":"home","language":"en"})"));
    ASSERT_TRUE(bare) << bare.error().message;
    // A missing `workspace_id` reads as no value, but the writer puts the key back as null. The
    // text therefore differs from the input although the record is the same.
    EXPECT_EQ(*bare, (core::UpdateResume{"home", std::nullopt, core::UiLanguage::en}));
    EXPECT_EQ(serialize_update_resume(*bare),
              R"({"view":"home","workspace_id":null,"language":"en"})");
    EXPECT_EQ(serialize_update_resume(std::nullopt), "null");

    const core::UpdateResume full{"workspace", "w-1", core::UiLanguage::zh};
    const std::string written = serialize_update_resume(full);
    EXPECT_EQ(written, R"({"view":"workspace","workspace_id":"w-1","language":"zh"})");
    EXPECT_EQ(*read_update_resume(parse(written)), full);
    EXPECT_EQ(*read_update_resume_text(written), full);
    // The array form takes view, workspace id and language by position. It also shows the second
    // accepted spelling of the language, an object whose only key is the variant name with a null
    // value.
    EXPECT_EQ(*read_update_resume(parse(R"(["workspace","w-1",{"zh":null}])")), full);

    struct Case {
        const char* json;
        std::string failure;
    };
    // "<read>" marks a case that must succeed. In an object only `workspace_id` may be left out,
    // and `{}` reports `view`, the first required field. An array needs all three places: in
    // ["home","zh"] the text "zh" falls into the workspace place, so the language is missing and
    // the length is reported as 2. Language names are case-sensitive, hence the failure for `EN`.
    const Case cases[] = {
        // The reader takes any view; install_update checks it.
        {R"({"view":"search","language":"zh"})", "<read>"},
        {R"({"view":"home","language":"EN"})", "unknown variant `EN`, expected `zh` or `en`"},
        {R"({"view":"home","language":"fr"})", "unknown variant `fr`, expected `zh` or `en`"},
        {R"({"view":"home"})", "missing field `language`"},
        {R"({"language":"zh"})", "missing field `view`"},
        {R"({})", "missing field `view`"},
        {R"({"view":"home","workspace_id":1,"language":"zh"})",
         "invalid type: integer `1`, expected a string"},
        {R"(["home",null])", "invalid length 2, expected struct UpdateResume with 3 elements"},
        {R"(["home",null,"zh",1])", "invalid length 4, expected fewer elements in array"},
        {R"(["home","zh"])", "invalid length 2, expected struct UpdateResume with 3 elements"},
        {R"(null)", "invalid type: null, expected struct UpdateResume"},
    };
    for (const auto& c : cases) {
        // Both outcomes go through failure_of, so one comparison covers the accepted view and the
        // refused records, and the JSON is printed when a case breaks.
        EXPECT_EQ(failure_of(read_update_resume(parse(c.json))), c.failure) << c.json;
    }
}

}  // namespace
}  // namespace ferncrest::records
