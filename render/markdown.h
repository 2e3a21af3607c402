#pragma once
// The article as Markdown (CommonMark), for bug trackers and documentation sites:
//   # Title
//   ## Screen 1. Caption
//   <img src="..." alt="Caption" width="480">
//   the annotation
// The annotation keeps the markup the article's HTML keeps (SanitizeHtml with the annotation
// tags) in Markdown's own form: b and strong as **bold**, i and em as *em*, a as a link when
// its address is harmless, code as a code span, pre as a fenced code block; u, div and span
// keep their text. A line break stays a line break, a blank line starts a paragraph. Every
// other character Markdown or HTML would read shows as typed: Markdown's punctuation is
// backslash-escaped and "&", "<", ">" are written as HTML references.
#include <functional>
#include <string>
#include <string_view>

#include "model/instructions.h"
#include "platform/stringList.h"
#include "render/pageBuilder.h"

namespace kelpics {

// Text that a Markdown paragraph or heading shows as typed, on one line: white space
// (line breaks too) as single blanks.
std::string MarkdownText(std::string_view text);
// True for an address a Markdown link may lead to: http, https or mailto, or a relative one
// (no scheme); never one with control characters.
bool IsSafeLinkAddress(std::string_view address);
// The annotation's Markdown: blocks separated by a blank line, no line feed at the end;
// empty when the annotation shows nothing.
std::string AnnotationMarkdown(std::string_view annotation, const TStringList& allowedTags);

class TMarkdownPageBuilder : public TPageBuilder {
public:
    // The address of a screen's image, given the image's file name; empty for no image.
    using ImageSourceFunc = std::function<std::string(const std::string& fileName)>;

    // The article is not owned and must outlive the builder.
    explicit TMarkdownPageBuilder(const TKelInstruction& instruction);

    TStringList& AllowedTags() { return allowedTags_; }
    void SetOnImageSource(ImageSourceFunc f) { onImageSource_ = std::move(f); }

    // The whole document, ending with a line feed.
    std::string BuildPage() override;

private:
    const TKelInstruction& instruction_;
    TStringList allowedTags_;
    ImageSourceFunc onImageSource_;
};

}  // namespace kelpics
