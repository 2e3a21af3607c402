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

namespace kelpics::testing {

inline const char* const kCmark = "/usr/bin/cmark";

// The HTML of the Markdown, raw HTML let through (--unsafe) as the most trusting renderer
// would; none when cmark fails.
inline std::optional<std::string> RenderCommonMark(const std::string& markdown) {
    TempDir io;
    WriteFile(io / "in.md", markdown);
    const std::string command = std::string(kCmark) + " --unsafe " + ShellQuote(io / "in.md") + " >" +
                                ShellQuote(io / "out.html");
    if (std::system(command.c_str()) != 0) return std::nullopt;
    return ReadFile(io / "out.html");
}

// The body of an HTML page or fragment as libxml2's HTML parser reads it (a fragment is
// put into a body of its own).
inline xml::Element HtmlBody(xml::Document& doc, const std::string& html) {
    doc.ParseHtml(html);
    const xml::Element root = doc.Root();
    return root ? root.SelectSingle("body") : xml::Element();
}

}  // namespace kelpics::testing

#define REQUIRE_CMARK()                                                                      \
    do {                                                                                     \
        if (!kelpics::folders::FileExists(kelpics::testing::kCmark)) {                       \
            if (std::getenv("KELPICS_REQUIRE_PEERS")) FAIL() << "cmark is not installed";    \
            GTEST_SKIP() << "cmark is not installed (Debian package cmark)";                 \
        }                                                                                    \
    } while (0)
