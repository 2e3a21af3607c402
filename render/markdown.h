#pragma once
// The article as Markdown (CommonMark), for bug trackers and documentation sites:
//   # Title
//   ## Screen 1. Caption
//   ![Caption](image.png)
//   the annotation
// The image is Markdown's own, so every renderer shows it (strict ones drop raw HTML); only a
// picture shown at another size than its pixels is an HTML tag with its width.
// The annotation keeps the markup the article's HTML keeps (SanitizeHtml with the annotation
// tags) in Markdown's own form: b and strong as **bold**, i and em as *em*, a as a link when
// its address is harmless, code as a code span, pre as a fenced code block; u, div and span
// keep their text. A line break stays a line break, a blank line starts a paragraph. Every
// other character Markdown or HTML would read shows as typed: Markdown's punctuation is
// backslash-escaped and "&", "<", ">" are written as HTML references; no line can start a
// list, a heading underline, a thematic break or a table's delimiter row (GitHub's tables).
#include <functional>
#include <optional>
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
    // The pixel size of a screen's image file, given its file name; none when unknown.
    struct TPixels {
        int Width = 0, Height = 0;
    };
    using ImagePixelsFunc = std::function<std::optional<TPixels>(const std::string& fileName)>;

    // The article is not owned and must outlive the builder.
    explicit TMarkdownPageBuilder(const TKelInstruction& instruction);

    TStringList& AllowedTags() { return allowedTags_; }
    void SetOnImageSource(ImageSourceFunc f) { onImageSource_ = std::move(f); }
    // Without it (or when it knows no size) every image is Markdown's own, at its pixels.
    void SetOnImagePixels(ImagePixelsFunc f) { onImagePixels_ = std::move(f); }

    // The whole document, ending with a line feed.
    std::string BuildPage() override;

private:
    const TKelInstruction& instruction_;
    TStringList allowedTags_;
    ImageSourceFunc onImageSource_;
    ImagePixelsFunc onImagePixels_;
};

}  // namespace kelpics
