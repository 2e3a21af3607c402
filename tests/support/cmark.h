#pragma once
// Debian's cmark, the CommonMark reference renderer, run on a Markdown text, and the HTML it
// gives read back with libxml2's HTML parser.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/folders.h"
#include "platform/xml.h"
#include "tests/support/cliRunner.h"
#include "tests/testutil.h"

namespace kelpics::testutil {

inline const char* const kCmark = "/usr/bin/cmark";
inline const char* const kCmarkGfm = "/usr/bin/cmark-gfm";

// Whether raw HTML in the Markdown reaches the page.
enum class TRawHtml { Kept, Dropped };

inline std::optional<std::string> RunMarkdownRenderer(const std::string& commandLine, const std::string& markdown) {
    TempDir io;
    WriteFile(io / "in.md", markdown);
    const std::string command = commandLine + " " + ShellQuote(io / "in.md") + " >" + ShellQuote(io / "out.html");
    if (std::system(command.c_str()) != 0) return std::nullopt;
    return ReadFile(io / "out.html");
}

// The HTML of the Markdown, by default with raw HTML let through (--unsafe) as the most
// trusting renderer would; with TRawHtml::Dropped as cmark does by default (and many
// trackers and documentation sites): raw HTML becomes a comment. None when cmark fails.
inline std::optional<std::string> RenderCommonMark(const std::string& markdown, TRawHtml raw = TRawHtml::Kept) {
    return RunMarkdownRenderer(std::string(kCmark) + (raw == TRawHtml::Kept ? " --unsafe" : ""), markdown);
}

// The HTML of GitHub's Markdown (cmark-gfm with GitHub's extensions: tables, strikethrough,
// autolinks, task lists); raw HTML dropped. None when cmark-gfm fails.
inline std::optional<std::string> RenderGitHubMarkdown(const std::string& markdown) {
    return RunMarkdownRenderer(std::string(kCmarkGfm) + " -e table -e strikethrough -e autolink -e tasklist", markdown);
}

// The body of an HTML page or fragment as libxml2's HTML parser reads it (a fragment is
// put into a body of its own).
inline xml::Element HtmlBody(xml::Document& doc, const std::string& html) {
    doc.ParseHtml(html);
    const xml::Element root = doc.Root();
    return root ? root.SelectSingle("body") : xml::Element();
}

}  // namespace kelpics::testutil

#define REQUIRE_CMARK()                                                                   \
    do {                                                                                  \
        if (!kelpics::folders::FileExists(kelpics::testutil::kCmark)) {                   \
            if (std::getenv("KELPICS_REQUIRE_PEERS")) FAIL() << "cmark is not installed"; \
            GTEST_SKIP() << "cmark is not installed (Debian package cmark)";              \
        }                                                                                 \
    } while (0)

#define REQUIRE_CMARK_GFM()                                                                   \
    do {                                                                                      \
        if (!kelpics::folders::FileExists(kelpics::testutil::kCmarkGfm)) {                    \
            if (std::getenv("KELPICS_REQUIRE_PEERS")) FAIL() << "cmark-gfm is not installed"; \
            GTEST_SKIP() << "cmark-gfm is not installed (Debian package cmark-gfm)";          \
        }                                                                                     \
    } while (0)
