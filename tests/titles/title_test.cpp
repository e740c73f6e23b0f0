#include "titles/parsing/title.h"

#include <gtest/gtest.h>

#include "titles/parsing/fetch_errors.h"

namespace ferncrest::titles {
namespace {

const std::string kEncoding =
    "error: This page encoding is not supported. Enter the title manually.";

std::string title_of(std::string_view body, std::string_view content_type = "text/html") {
    const auto title = extract_title(body, content_type);
    if (!title) {
        EXPECT_EQ(title.error().code, kFetchErrorCode);
        return "error: " + title.error().message_en;
    }
    return title->value_or("(none)");
}

TEST(TitleCharset, OnlyUtf8AndAsciiAreDeclarable) {
    const std::string page = "<title>Plain</title>";
    const struct {
        std::string content_type;
        std::string expected;
    } cases[] = {
        {"", "Plain"},
        {"text/html", "Plain"},
        {"text/html; charset=utf-8", "Plain"},
        {"text/html; Charset=UTF-8", "Plain"},
        {"TEXT/HTML;CHARSET=UTF8", "Plain"},
        {"text/html; charset=\"utf-8\"", "Plain"},
        {"text/html; charset='utf-8'", "Plain"},
        {"text/html; charset=\"'us-ascii'\"", "Plain"},
        {"text/html;charset=us-ascii", "Plain"},
        {"text/html;\u3000charset=utf-8\u00a0", "Plain"},
        {"text/html; charset=utf-8; charset=gbk", "Plain"},
        {"text/html; charset =gbk", "Plain"},  // not a charset parameter at all
        {"text/html; foo=bar; charset=utf-8", "Plain"},
        {"text/html; charset=iso-8859-1", kEncoding},
        {"text/html; charset=gbk", kEncoding},
        {"text/html; charset=big5", kEncoding},
        {"text/html; charset= utf-8", kEncoding},
        {"text/html; charset=", kEncoding},
        {"text/html; charset=utf-16", kEncoding},
        {"charset=windows-1252", kEncoding},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(title_of(page, c.content_type), c.expected) << c.content_type;
    }
}

TEST(TitleCharset, OnlyUtf8BodiesAreRead) {
    EXPECT_EQ(title_of("<title>\xe4\xb8\xad\xe6\x96\x87\xe6\xa0\x87\xe9\xa2\x98</title>"),
              "\xe4\xb8\xad\xe6\x96\x87\xe6\xa0\x87\xe9\xa2\x98");
    // Legacy double-byte pages (GBK and Big5 for the same two characters), declared or not.
    EXPECT_EQ(title_of("<title>\xd6\xd0\xce\xc4</title>"), kEncoding);
    EXPECT_EQ(title_of("<title>\xa4\xa4\xa4\xe5</title>"), kEncoding);
    EXPECT_EQ(title_of("<title>\xd6\xd0\xce\xc4</title>", "text/html; charset=gbk"), kEncoding);
    EXPECT_EQ(title_of("<title>caf\xe9</title>", "text/html; charset=windows-1252"), kEncoding);
    EXPECT_EQ(title_of("<title>ok</title>\xed\xa0\x80"), kEncoding);  // a UTF-16 surrogate
    EXPECT_EQ(title_of("<title>ok</title>\xc0\xaf"), kEncoding);      // an overlong form
}

TEST(TitleText, IsCleanedAndCut) {
    const std::string a199(199, 'a');
    const struct {
        std::string body;
        std::string expected;
    } cases[] = {
        {"<title>Example Domain</title>", "Example Domain"},
        {"<title>\n\tSplit  over\r\n   lines\t</title>", "Split over lines"},
        {"<title> \n \u3000 </title>", "(none)"},
        {"<title></title>", "(none)"},
        {"<p>no title here</p>", "(none)"},
        {"", "(none)"},
        {"<title>a\x07"
         "b\x7f"
         "c\u0080d</title>",
         "abcd"},
        {"<title>a\u0085b\u00a0c\u2003d\x0b"
         "e</title>",
         "a b c d e"},
        {"<title>a&#7;b&#x7F;c&#x85;d</title>", "abc\u2026d"},  // &#x85; is the ellipsis
        {"<title>a\ufdd0b\U0010FFFF</title>", "a\ufdd0b\U0010FFFF"},
        {"<title>\U000F0000\x01x\U000F0001</title>", "\U000F0000x\U000F0001"},
        {"<ti\x01tle>no</ti\x01tle>", "(none)"},
        {std::string("<title>a\0b</title>", 18), "a\ufffdb"},
        {"<title>&amp; &lt;b&gt; &#x4E2D;&#25991; &eacute;&nbsp;x</title>",
         "& <b> \u4e2d\u6587 \u00e9 x"},
        {"<title><b>not</b> markup</title>", "<b>not</b> markup"},
        {"<title>a&#x110000;b&#xD800;c&#0;d&#x4E2DBBBBBBBBBBBB;e</title>",
         "a\ufffdb\ufffdc\ufffdd\ufffde"},
        {"<TITLE>Upper</TITLE>", "Upper"},
        {"<title>" + std::string(300, 'x') + "</title>", std::string(200, 'x')},
        {"<title>" + std::string(150, '\xe4') + "</title>", kEncoding},
        {"<title>" + a199 + "   b</title>", a199 + " "},
        {"<title>" + a199 + "\xe4\xb8\xad\xe6\x96\x87</title>", a199 + "\xe4\xb8\xad"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(title_of(c.body), c.expected) << c.body.substr(0, 60);
    }
}

TEST(TitleText, TheFirstTitleStartTagWinsWhereverItIs) {
    const struct {
        std::string body;
        std::string expected;
    } cases[] = {
        {"<head><title>one</title></head><body><title>two</title>", "one"},
        {"<html><body><p>x</p><title>in the body</title></body>", "in the body"},
        {"<body><svg><title>drawing</title></svg></body><head><title>page</title>", "drawing"},
        {"<svg><title>a<tspan>b</tspan>c<!-- d --></title></svg>", "abc"},
        {"<math><title>formula</title></math><title>page</title>", "formula"},
        {"<template><title>template</title></template><title>page</title>", "template"},
        {"<!-- <title>comment</title> --><title>real</title>", "real"},
        {"<table><tr><title>fostered</title></tr></table>", "fostered"},
        {"<title>first<title>nested?</title>", "first<title>nested?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(title_of(c.body), c.expected) << c.body;
    }
}

TEST(TitleText, DeepNestingIsNoProblem) {
    // The parse tree is freed as a whole, never by walking it recursively. (The parser needs
    // time quadratic in the nesting depth, so the depth here stays moderate.)
    std::string body;
    for (int i = 0; i < 3'000; ++i) {
        body += "<div><span><b>";
    }
    body += "<title>deep</title>";
    EXPECT_EQ(title_of(body), "deep");
}

}  // namespace
}  // namespace ferncrest::titles
