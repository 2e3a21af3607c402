#pragma once
// Article HTML through XSL layouts.
//
// The article becomes a small source document:
//   <kel_instruction Title=".." Tags=".." MaxWidth="480">
//   <kel_screen Id=".." Caption="..">sanitized annotation<image Src=".." Width=".." Height=".."
//     AttachmentId=".."/>
//   </kel_screen>
//   ...
// which a layout (an XSL stylesheet) turns into the article's HTML. The preview builder puts
// that HTML into a page of its own, the frame of a blog post. AttachmentId, the upload's id on
// the blog (digits), is there only when the image has been uploaded and the blog gave one. The annotation is the only text
// that the stylesheets copy without escaping; it passes SanitizeHtml with AllowedTags first.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/instructions.h"
#include "platform/stringList.h"
#include "platform/xml.h"
#include "render/pageBuilder.h"
#include "settings/layouts.h"
#include "settings/projectSettings.h"

namespace kelpics {

// ---- Builders ----------------------------------------------------------------------------

// Transforms SourceDocument with StyleDocument.
class TXslPageBuilder : public TPageBuilder {
public:
    TXslPageBuilder() = default;

    xml::Document& StyleDocument() { return styleDocument_; }
    xml::Document& SourceDocument() { return sourceDocument_; }
    const xml::Document& SourceDocument() const { return sourceDocument_; }

    // Throws kelpics::Exception with the XSLT processor's message when the stylesheet is
    // missing, malformed or fails.
    std::string BuildPage() override;

protected:
    // Replaces StyleDocument by the parsed text. A text that does not parse leaves it
    // without a root, so the transform that follows fails.
    void LoadStyle(std::string_view xsl);

private:
    xml::Document styleDocument_;
    xml::Document sourceDocument_;
};

// The article HTML of one article through a layout.
class TXslInstructionPageBuilder : public TXslPageBuilder {
public:
    // The address of a screen's image, given the image's file name; empty for no image.
    using ImageSourceFunc = std::function<std::string(TXslInstructionPageBuilder& builder, const std::string& fileName)>;

    static constexpr int kDefaultMaxWidth = 480;

    // The article is not owned and must outlive the builder.
    explicit TXslInstructionPageBuilder(const TKelInstruction& instruction);

    const TKelInstruction& Instruction() const { return instruction_; }
    int MaxWidth() const { return maxWidth_; }
    // `width` when it lies in 16..800, 800 otherwise.
    void SetMaxWidth(int width);
    TStringList& AllowedTags() { return allowedTags_; }
    const TStringList& AllowedTags() const { return allowedTags_; }
    // Not owned; none (or an empty layout) means the default stylesheet.
    const TXslLayout* Layout() const { return layout_; }
    void SetLayout(const TXslLayout* layout) { layout_ = layout; }
    void SetOnImageSource(ImageSourceFunc f) { onImageSource_ = std::move(f); }
    // The blog's id of the upload of a screen's image, given the image's file name; empty for
    // none. Only an id of digits reaches the source document.
    using ImageIdFunc = std::function<std::string(const std::string& fileName)>;
    void SetOnImageId(ImageIdFunc f) { onImageId_ = std::move(f); }

    // Builds SourceDocument afresh from the article, then applies the layout.
    std::string BuildPage() override;

protected:
    void BuildSourceDocument();
    xml::Element ScreenElement(xml::Document& doc, const TKelScreen& screen);

private:
    const TKelInstruction& instruction_;
    int maxWidth_ = kDefaultMaxWidth;
    TStringList allowedTags_;
    const TXslLayout* layout_ = nullptr;
    ImageSourceFunc onImageSource_;
    ImageIdFunc onImageId_;
};

// The preview page: the article HTML inside the frame of a blog post with the title.
class TXslPreviewPageBuilder : public TXslInstructionPageBuilder {
public:
    using TXslInstructionPageBuilder::TXslInstructionPageBuilder;
    std::string BuildPage() override;
};

}  // namespace kelpics
