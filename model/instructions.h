#pragma once
// The article: its screens, each screen's image record, and their XML form.
#include <memory>
#include <string>
#include <vector>

#include "model/marks.h"
#include "model/placemarks.h"
#include "platform/clock.h"
#include "platform/xml.h"

namespace kelpics {

// A new screen id: 40 upper-case hexadecimal digits of a SHA-1 digest of the local date and
// time, the tick count and a per-process sequence number (so two screens made in the same
// millisecond never share their image files).
std::string NewScreenId();
// The file-name-friendly form of a caption: empty unless the caption has an ASCII letter or
// digit and no letter or digit outside ASCII; otherwise lower case, with every run of other
// characters between two kept runs made one "-".
std::string MakeSlug(std::string_view caption);

// What a screen's web image was made from and what it is: SHA-256 digests (hexadecimal) of
// the capture file's bytes, of the marks with the display size (MarksDigest), and of the web
// image file's bytes. Kept as attributes of "kel_pic" (written when known; older readers
// skip them), so that a web image that no longer matches its capture, its marks or itself is
// made again before it leaves the project.
struct TWebImageOrigin {
    std::string Capture;
    std::string Marks;
    std::string Image;
    bool operator==(const TWebImageOrigin&) const = default;
};

class TKelPic {
public:
    explicit TKelPic(std::string id = {});

    const std::string& Id() const { return id_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    const std::string& WebImage() const { return webImage_; }
    TPlaceMarks& PlaceMarks() { return placeMarks_; }
    const TPlaceMarks& PlaceMarks() const { return placeMarks_; }
    // Boxes, arrows, notes and redaction areas.
    TMarks& Marks() { return marks_; }
    const TMarks& Marks() const { return marks_; }

    void SetId(const std::string& id) { id_ = id; }
    void SetWidth(int w) { width_ = w; }
    void SetHeight(int h) { height_ = h; }
    void SetWebImage(const std::string& name) { webImage_ = name; }

    // Width and height 0, id empty, marks removed; the web image name stays.
    void Reset();
    // The full-size image file: Id + ".bmp".
    std::string ImageFileName() const;
    // WebImage when set, else Id + ".gif"; empty while the web image is withheld.
    std::string WebImageFileName() const;
    // Whether the name is one of the screen's own web image names (Id + ".jpg", ".gif" or
    // ".png"). Nothing else (the capture, another screen's image, any other file) leaves the
    // project as the screen's web image: TKelPicsProject::MakeWebImagesCurrent.
    bool IsOwnWebImage(const std::string& name) const;

    const TWebImageOrigin& WebImageOrigin() const { return origin_; }
    void SetWebImageOrigin(const TWebImageOrigin& origin) { origin_ = origin; }
    // The digest of the marks and the display size as the project file keeps them.
    std::string MarksDigest() const;
    // A web image that could not be made from the capture as it is now does not leave the
    // project. Kept as "WebImageWithheld" (so that the copies a publication reads keep it);
    // found out again before each export, preview or upload.
    bool WebImageWithheld() const { return withheld_; }
    void SetWebImageWithheld(bool withheld) { withheld_ = withheld; }

    xml::Element WriteXml(xml::Document& doc) const;
    void ReadXml(const xml::Element& el);

private:
    std::string id_;
    int width_ = 0;
    int height_ = 0;
    std::string webImage_;
    TPlaceMarks placeMarks_;
    TMarks marks_;
    TWebImageOrigin origin_;
    bool withheld_ = false;
};

class TKelScreen {
public:
    TKelScreen();

    const std::string& Id() const { return id_; }
    const std::string& Caption() const { return caption_; }
    const std::string& Slug() const { return slug_; }
    const std::string& Annotation() const { return annotation_; }
    TKelPic& Pic() { return pic_; }
    const TKelPic& Pic() const { return pic_; }

    void SetCaption(const std::string& caption);
    void SetAnnotation(const std::string& annotation) { annotation_ = annotation; }
    // True when caption and annotation are both empty after trimming.
    bool IsBlank() const;
    // Marked to be checked before it is published: a recorded step whose password fields could
    // not all be known. Kept in the project file until the user has checked the screen.
    bool NeedsReview() const { return review_; }
    void SetNeedsReview(bool review) { review_ = review; }

    xml::Element WriteXml(xml::Document& doc) const;
    void ReadXml(const xml::Element& el);

private:
    std::string id_;
    std::string caption_;
    std::string slug_;
    std::string annotation_;
    bool review_ = false;
    TKelPic pic_;
};

// The screens of an article in order; positions are 0-based, "none" is nullptr.
class TKelScreens {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    TKelScreen* operator[](int i) const { return items_.at(static_cast<size_t>(i)).get(); }
    int IndexOf(const TKelScreen* screen) const;

    TKelScreen* Add();
    TKelScreen* InsertBefore(const TKelScreen* screen);
    TKelScreen* InsertAfter(const TKelScreen* screen);
    // Takes the screen out of the list and frees it.
    void Remove(const TKelScreen* screen);
    void Clear() { items_.clear(); }

    TKelScreen* First() const;
    TKelScreen* Previous(const TKelScreen* screen) const;
    TKelScreen* Next(const TKelScreen* screen) const;
    bool IsLast(const TKelScreen* screen) const;

    // Appends each screen's element and a line feed to the article element.
    void WriteXml(xml::Document& doc, xml::Element& parent) const;
    void ReadXml(const xml::Element& parent);

private:
    std::vector<std::unique_ptr<TKelScreen>> items_;
};

class TKelInstruction {
public:
    TKelInstruction();

    const std::string& Heading() const { return heading_; }
    const std::string& Tags() const { return tags_; }
    TDateTime LastModified() const { return lastModified_; }
    TKelScreens& Screens() { return screens_; }
    const TKelScreens& Screens() const { return screens_; }

    void SetHeading(const std::string& h) { heading_ = h; }
    void SetTags(const std::string& t) { tags_ = t; }
    void SetLastModified(TDateTime t) { lastModified_ = t; }

    // Heading empty, all screens removed.
    void Clear();

    xml::Element WriteXml(xml::Document& doc) const;
    void ReadXml(const xml::Element& el);

private:
    std::string heading_;
    std::string tags_;
    TDateTime lastModified_{};
    TKelScreens screens_;
};

// About the most memory the article of a project file takes while it is read; a file whose
// article would take more is read up to there, as a damaged one (kept aside before the next
// save). A screen with a picture and a few marks takes some 12 KB of it, so this holds articles
// of 10,000 such screens with room to spare (32 MB held fewer than 3,000).
inline constexpr size_t kMaxArticleMemory = size_t{192} << 20;

// How a project file is read: the marks and place marks of a picture past their limits
// (kMaxMarks, kMaxPlaceMarks) are never built, the document is built within
// kMaxArticleMemory, and a file with a document type declaration is not read.
xml::ReadLimits ProjectFileReadLimits();

// The value a missing or invalid "LastModified" reads as: now minus 120 months.
TDateTime DefaultLastModified();
// The element's "LastModified" date stamp, or DefaultLastModified() when missing or invalid.
TDateTime ReadLastModified(const xml::Element& el);

}  // namespace kelpics
