/*
 * Reads and writes the article model in its project-file XML form and makes the ids and slugs its
 * screens use. TKelInstruction::ReadXml clears the article, then TKelScreens appends one new
 * screen per "kel_screen" child. Each screen reads its attributes and text, then its "kel_pic",
 * and finally forces the picture's id to its own, so a screen and its image files share one id.
 * Writing mirrors this order, element by element. MarksDigest supplies the marks part of a
 * picture's TWebImageOrigin, so any change to its text format changes every stored digest.
 */
#include "model/instructions.h"

#include <atomic>

#include "platform/crypto.h"
#include "platform/text.h"

namespace kelpics {

std::string NewScreenId() {
    // Atomic, so concurrent callers never get the same number. The "." keeps tick and sequence
    // apart: tick 12 with sequence 3 gives "12.3", and tick 1 with sequence 23 gives "1.23", not
    // "123" for both.
    static std::atomic<uint64_t> sequence{0};
    const std::string source = FormatShortDateLongTime(Now()) + std::to_string(TickCount()) + "." +
                               std::to_string(sequence.fetch_add(1));
    return text::HexUpper(crypto::Sha1(source));
}

std::string MakeSlug(std::string_view caption) {
    bool hasAscii = false;
    size_t pos = 0;
    // The first pass only decides whether a slug is made at all. NextCodePoint advances pos
    // itself, so the continue on a separator cannot loop forever. A single non-ASCII letter or
    // digit, such as "é", makes the slug empty.
    while (pos < caption.size()) {
        const char32_t c = text::NextCodePoint(caption, pos);
        if (!text::IsLetterOrDigit(c)) continue;
        if (c >= 0x80) return {};
        hasAscii = true;
    }
    if (!hasAscii) return {};

    std::string slug;
    bool pendingDash = false;
    // The second pass works on bytes. Bytes of non-ASCII punctuation that passed the first pass
    // fall outside a-z and 0-9, so they act as separators. Worked example: "(Open) File 2." gives
    // "open-file-2". The leading "(" adds no dash because slug is still empty, and the trailing
    // "." leaves a pending dash that is never written.
    for (char ch : text::AsciiLower(caption)) {
        const bool keep = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
        if (keep) {
            if (pendingDash && !slug.empty()) slug += '-';
            pendingDash = false;
            slug += ch;
        } else {
            pendingDash = true;
        }
    }
    return slug;
}

xml::ReadLimits ProjectFileReadLimits() {
    xml::ReadLimits limits;
    // The counts limit only "marks" and "place_marks" children. Other elements are bounded by the
    // memory limit alone.
    limits.childElements = {{"marks", size_t(kMaxMarks)}, {"place_marks", size_t(kMaxPlaceMarks)}};
    limits.maxDocumentMemory = kMaxArticleMemory;
    // The program never writes one, and a declaration's content model is built whole first.
    limits.allowDocumentType = false;
    return limits;
}

TDateTime DefaultLastModified() { return IncMonth(Now(), -120); }

TDateTime ReadLastModified(const xml::Element& el) {
    const auto stamp = el.Attribute("LastModified");
    // A missing attribute and an unparsable one both give the default, so callers cannot tell the
    // two apart.
    const auto parsed = stamp ? ParseDateStamp(*stamp) : std::nullopt;
    return parsed ? *parsed : DefaultLastModified();
}

// ---- TKelPic ----

TKelPic::TKelPic(std::string id) : id_(std::move(id)) {}

// ReadXml starts here, so an element with the wrong name leaves a zeroed picture rather than the
// old values.
void TKelPic::Reset() {
    width_ = 0;
    height_ = 0;
    id_.clear();
    placeMarks_.Clear();
    marks_.Clear();
    origin_ = {};
    withheld_ = false;
}

std::string TKelPic::ImageFileName() const { return id_ + ".bmp"; }

bool TKelPic::IsOwnWebImage(const std::string& name) const {
    // The length test requires exactly a four-character extension after the id. For id "AB",
    // "AB.png" (6 characters) passes, while "AB.jpeg" and "XAB.png" fail. An empty id matches
    // nothing, so a bare ".png" is never taken.
    if (id_.empty() || name.size() != id_.size() + 4 || name.compare(0, id_.size(), id_) != 0) return false;
    const std::string ext = name.substr(id_.size());
    return ext == ".jpg" || ext == ".gif" || ext == ".png";
}

std::string TKelPic::WebImageFileName() const {
    if (withheld_) return {};
    return webImage_.empty() ? id_ + ".gif" : webImage_;
}

std::string TKelPic::MarksDigest() const {
    // The stored form of every mark (ratios as the file writes them), then the size.
    std::string text = std::to_string(width_) + "x" + std::to_string(height_) + "\n";
    // Ratios go through the same formatting the file uses, so a reread project gives the same
    // digest as the one just saved.
    for (int i = 0; i < placeMarks_.Count(); ++i)
        text += "place " + FormatRatio(placeMarks_[i]->XRatio()) + " " + FormatRatio(placeMarks_[i]->YRatio()) + "\n";
    for (const TMark& m : marks_.Items()) {
        text += std::to_string(int(m.Kind)) + " " + std::to_string(int(m.Colour)) + " " + std::to_string(int(m.Style));
        for (double v : {m.X, m.Y, m.W, m.H, m.X2, m.Y2}) text += " " + FormatMarkRatio(v);
        // The length prefix, as in "5:hello", keeps a mark text that contains a line feed or
        // digits from running into the next mark's line.
        text += " " + std::to_string(m.Text.size()) + ":" + m.Text + "\n";
    }
    return crypto::Sha256Hex(text);
}

xml::Element TKelPic::WriteXml(xml::Document& doc) const {
    xml::Element el = doc.CreateElement("kel_pic");
    el.SetAttribute("Width", static_cast<long long>(width_));
    el.SetAttribute("Height", static_cast<long long>(height_));
    // WebImage is always written, even when empty, while the origin attributes appear only when
    // known.
    el.SetAttribute("WebImage", webImage_);
    el.SetAttribute("Id", id_);
    if (!origin_.Capture.empty()) el.SetAttribute("WebImageCapture", origin_.Capture);
    if (!origin_.Marks.empty()) el.SetAttribute("WebImageMarks", origin_.Marks);
    if (!origin_.Image.empty()) el.SetAttribute("WebImageDigest", origin_.Image);
    // Carried by the copies a publication reads; found out again before anything leaves.
    if (withheld_) el.SetAttribute("WebImageWithheld", "1");
    el.AppendLineFeed();
    el.AppendChild(placeMarks_.WriteXml(doc));
    el.AppendLineFeed();
    // Only when there are marks: a picture without them keeps the older form.
    if (!marks_.Empty()) {
        el.AppendChild(marks_.WriteXml(doc));
        el.AppendLineFeed();
    }
    return el;
}

void TKelPic::ReadXml(const xml::Element& el) {
    Reset();
    if (el.IsNull() || el.Name() != "kel_pic") return;
    // A missing or unparsable number reads as 0, as Reset leaves it.
    auto intAttr = [&](const char* name) {
        const auto v = el.Attribute(name);
        return (v ? text::ParseInt32(*v) : std::nullopt).value_or(0);
    };
    width_ = intAttr("Width");
    height_ = intAttr("Height");
    webImage_ = el.Attribute("WebImage").value_or("");
    id_ = el.Attribute("Id").value_or("");
    origin_ = {el.Attribute("WebImageCapture").value_or(""), el.Attribute("WebImageMarks").value_or(""),
               el.Attribute("WebImageDigest").value_or("")};
    // Only presence counts, so any value, even an empty one, reads as withheld.
    withheld_ = el.Attribute("WebImageWithheld").has_value();
    placeMarks_.ReadXml(el.SelectSingle("place_marks"));
    marks_.ReadXml(el.SelectSingle("marks"));
}

// ---- TKelScreen ----

TKelScreen::TKelScreen() : id_(NewScreenId()), pic_(id_) {}

void TKelScreen::SetCaption(const std::string& caption) {
    // The slug is recomputed only when the caption actually changes.
    if (caption == caption_) return;
    caption_ = caption;
    slug_ = MakeSlug(caption_);
}

bool TKelScreen::IsBlank() const { return text::IsBlank(caption_) && text::IsBlank(annotation_); }

xml::Element TKelScreen::WriteXml(xml::Document& doc) const {
    xml::Element el = doc.CreateElement("kel_screen");
    el.SetAttribute("Id", id_);
    el.SetAttribute("Caption", caption_);
    if (review_) el.SetAttribute("Review", "password");
    el.AppendChild(doc.CreateTextNode(annotation_));
    el.AppendChild(pic_.WriteXml(doc));
    el.AppendLineFeed();
    return el;
}

void TKelScreen::ReadXml(const xml::Element& el) {
    if (el.IsNull() || el.Name() != "kel_screen") return;
    // The generated id is kept only when the element has no "Id" attribute.
    if (auto id = el.Attribute("Id")) id_ = *id;
    SetCaption(el.Attribute("Caption").value_or(""));
    // Any non-empty "Review" value marks the screen, although writing always uses the same word.
    review_ = !el.Attribute("Review").value_or("").empty();
    annotation_ = text::NormalizeLineBreaks(el.Text());
    pic_.ReadXml(el.SelectSingle("kel_pic"));
    // The picture's own "Id" attribute never wins: the screen's id replaces it, so the image file
    // names follow the screen.
    pic_.SetId(id_);
}

// ---- TKelScreens ----

int TKelScreens::IndexOf(const TKelScreen* screen) const {
    // Matches by pointer identity, in linear time; -1 when the screen is not in the list.
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == screen) return static_cast<int>(i);
    return -1;
}

TKelScreen* TKelScreens::Add() {
    items_.push_back(std::make_unique<TKelScreen>());
    return items_.back().get();
}

TKelScreen* TKelScreens::InsertBefore(const TKelScreen* screen) {
    const int i = IndexOf(screen);
    // A screen that is not in the list, or nullptr, inserts nothing and returns nullptr; the same
    // holds for InsertAfter.
    if (i < 0) return nullptr;
    auto it = items_.insert(items_.begin() + i, std::make_unique<TKelScreen>());
    return it->get();
}

TKelScreen* TKelScreens::InsertAfter(const TKelScreen* screen) {
    const int i = IndexOf(screen);
    if (i < 0) return nullptr;
    auto it = items_.insert(items_.begin() + i + 1, std::make_unique<TKelScreen>());
    return it->get();
}

void TKelScreens::Remove(const TKelScreen* screen) {
    const int i = IndexOf(screen);
    // The screen is destroyed here, so callers must drop every pointer they hold to it.
    if (i >= 0) items_.erase(items_.begin() + i);
}

TKelScreen* TKelScreens::First() const { return items_.empty() ? nullptr : items_.front().get(); }

TKelScreen* TKelScreens::Previous(const TKelScreen* screen) const {
    const int i = IndexOf(screen);
    // nullptr for the first screen and for a screen not in the list; Next does the same at the
    // end.
    return i > 0 ? items_[static_cast<size_t>(i - 1)].get() : nullptr;
}

TKelScreen* TKelScreens::Next(const TKelScreen* screen) const {
    const int i = IndexOf(screen);
    return (i >= 0 && i + 1 < Count()) ? items_[static_cast<size_t>(i) + 1].get() : nullptr;
}

// Stored items are never null, so a nullptr argument is false here as well.
bool TKelScreens::IsLast(const TKelScreen* screen) const { return !items_.empty() && items_.back().get() == screen; }

void TKelScreens::WriteXml(xml::Document& doc, xml::Element& parent) const {
    for (const auto& screen : items_) {
        parent.AppendChild(screen->WriteXml(doc));
        parent.AppendLineFeed();
    }
}

void TKelScreens::ReadXml(const xml::Element& parent) {
    // Appends without clearing; TKelInstruction::ReadXml clears first.
    for (const auto& el : parent.SelectChildren("kel_screen")) Add()->ReadXml(el);
}

// ---- TKelInstruction ----

TKelInstruction::TKelInstruction() : heading_("How to ...") {}

void TKelInstruction::Clear() {
    // The heading becomes empty, not the constructor's default text.
    heading_.clear();
    screens_.Clear();
}

xml::Element TKelInstruction::WriteXml(xml::Document& doc) const {
    xml::Element el = doc.CreateElement("kel_instruction");
    el.SetAttribute("Heading", heading_);
    el.SetAttribute("Tags", tags_);
    el.SetAttribute("LastModified", DateStamp(lastModified_));
    screens_.WriteXml(doc, el);
    return el;
}

void TKelInstruction::ReadXml(const xml::Element& el) {
    Clear();
    if (el.IsNull() || el.Name() != "kel_instruction") return;
    heading_ = el.Attribute("Heading").value_or("");
    tags_ = el.Attribute("Tags").value_or("");
    // Read only after the element name has matched, like the heading and tags above.
    lastModified_ = ReadLastModified(el);
    screens_.ReadXml(el);
}

}  // namespace kelpics
