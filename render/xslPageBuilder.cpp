/*
 * Turns an article into HTML in two stages: the instruction builder writes the article's screens
 * into a fresh source document, then the plain builder transforms it with the loaded style
 * document. The instruction builder uses its set layout, or the default stylesheet when none or an
 * empty one is set. The preview builder runs that whole step first, then transforms the same
 * source document again with the preview stylesheet and splices the article's HTML into the
 * result. Image addresses and upload ids come from the two callbacks.
 */
#include "render/xslPageBuilder.h"

#include "render/htmlSanitizer.h"

namespace kelpics {

namespace {
// 1 to 20 digits, not all zeros.
bool IsAttachmentId(const std::string& id) {
    // Examples: "42" and "007" pass; "0", "000", "4a" and a 21-digit string fail.
    if (id.empty() || id.size() > 20) return false;
    bool nonZero = false;
    for (char c : id) {
        if (c < '0' || c > '9') return false;
        nonZero = nonZero || c != '0';
    }
    return nonZero;
}
}  // namespace

// ---- Builders ----------------------------------------------------------------------------

std::string TXslPageBuilder::BuildPage() { return xml::Transform(sourceDocument_, styleDocument_); }

void TXslPageBuilder::LoadStyle(std::string_view xsl) { styleDocument_.Parse(xsl); }

TXslInstructionPageBuilder::TXslInstructionPageBuilder(const TKelInstruction& instruction)
    : instruction_(instruction), allowedTags_(AnnotationTags()) {}

// Out-of-range values do not clamp to the nearest bound: 10 and 1000 both become 800.
void TXslInstructionPageBuilder::SetMaxWidth(int width) { maxWidth_ = (width >= 16 && width <= 800) ? width : 800; }

xml::Element TXslInstructionPageBuilder::ScreenElement(xml::Document& doc, const TKelScreen& screen) {
    xml::Element el = doc.CreateElement("kel_screen");
    el.SetAttribute("Id", screen.Id());
    if (!screen.Caption().empty()) el.SetAttribute("Caption", screen.Caption());
    el.AppendChild(doc.CreateTextNode(SanitizeHtml(screen.Annotation(), allowedTags_)));
    // Without the callback, or when it gives an empty address, the screen gets no image element
    // and the id callback is not asked.
    const std::string src = onImageSource_ ? onImageSource_(*this, screen.Pic().WebImageFileName()) : std::string();
    if (!src.empty()) {
        xml::Element image = doc.CreateElement("image");
        image.SetAttribute("Src", src);
        image.SetAttribute("Width", static_cast<long long>(screen.Pic().Width()));
        image.SetAttribute("Height", static_cast<long long>(screen.Pic().Height()));
        const std::string id = onImageId_ ? onImageId_(screen.Pic().WebImageFileName()) : std::string();
        if (IsAttachmentId(id)) image.SetAttribute("AttachmentId", id);
        el.AppendChild(image);
    }
    el.AppendLineFeed();
    return el;
}

void TXslInstructionPageBuilder::BuildSourceDocument() {
    xml::Document& doc = SourceDocument();
    // Cleared first so that a second BuildPage does not append the screens again.
    doc = xml::Document();
    xml::Element root = doc.CreateElement("kel_instruction");
    root.SetAttribute("Title", instruction_.Heading());
    root.SetAttribute("Tags", instruction_.Tags());
    root.SetAttribute("MaxWidth", static_cast<long long>(maxWidth_));
    doc.SetRoot(root);
    const TKelScreens& screens = instruction_.Screens();
    for (int i = 0; i < screens.Count(); ++i) {
        root.AppendChild(ScreenElement(doc, *screens[i]));
        root.AppendLineFeed();
    }
}

std::string TXslInstructionPageBuilder::BuildPage() {
    BuildSourceDocument();
    // The style is parsed again on each call, so a layout changed between calls takes effect on
    // the next page.
    LoadStyle(layout_ && !layout_->IsEmpty() ? std::string_view(layout_->Xsl()) : std::string_view(DefaultStylesheet()));
    return TXslPageBuilder::BuildPage();
}

std::string TXslPreviewPageBuilder::BuildPage() {
    const std::string article = TXslInstructionPageBuilder::BuildPage();
    LoadStyle(PreviewStylesheet());
    // The plain transform with the preview's style: the article's own step ran above.
    // NOLINTNEXTLINE(bugprone-parent-virtual-call)
    std::string page = TXslPageBuilder::BuildPage();
    // The title is the only text of the article before the marker, so the last occurrence is
    // always the stylesheet's own, even when the title itself carries the marker's text.
    const size_t at = page.rfind(kArticlePlaceholder);
    // When the preview's output lacks the marker, the page is returned without the article.
    if (at != std::string::npos) page.replace(at, kArticlePlaceholder.size(), article);
    return page;
}

}  // namespace kelpics
