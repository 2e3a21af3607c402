#pragma once
// The article layouts: XSL stylesheets that turn an article's source document into its HTML,
// the built-in ones and their list, which the application settings own; and the stylesheet of
// the preview page around an article. The page builders (render/) apply them.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "settings/projectSettings.h"

namespace kelpics {

// ---- Built-in stylesheets ----------------------------------------------------------------
// Lines joined by CR LF, no line break after the last one.

// The "default" layout, and the builder's own stylesheet when no usable layout is set.
const std::string& DefaultStylesheet();
// The article stylesheet with `imageStyle` as the style of images narrower than half the
// maximum width.
std::string ArticleStylesheet(std::string_view imageStyle);
// The page around the article in the preview; "%KELPICS_ARTICLE%" marks the article's place.
const std::string& PreviewStylesheet();
// The "blocks" layout: the article as WordPress block editor markup. An image whose element
// has an AttachmentId (the blog's upload) names it in its block, as the editor does.
const std::string& BlocksStylesheet();

inline constexpr std::string_view kBlocksLayoutId = "blocks";

inline constexpr std::string_view kLeftImageStyle =
    "padding: 4px; margin: 0 7px 7px 2px; border: 0; display: inline; float: left; clear: both;";
inline constexpr std::string_view kRightImageStyle =
    "padding: 4px; margin: 0 0 2px 7px; border: 0; display: inline; float: right; clear: both;";
inline constexpr std::string_view kArticlePlaceholder = "%KELPICS_ARTICLE%";

// ---- Layouts -----------------------------------------------------------------------------

class TXslLayout : public TLayoutIdentity {
public:
    TXslLayout() = default;
    TXslLayout(std::string id, std::string name, std::string xsl)
        : xsl_(std::move(xsl)), name_(std::move(name)), id_(std::move(id)) {}

    const std::string& Xsl() const { return xsl_; }
    const std::string& Name() const { return name_; }
    const std::string& Id() const { return id_; }
    void SetXsl(std::string xsl) { xsl_ = std::move(xsl); }
    void SetName(std::string name) { name_ = std::move(name); }
    void SetId(std::string id) { id_ = std::move(id); }

    // No stylesheet text or no id: the builders use their default stylesheet instead.
    bool IsEmpty() const { return xsl_.empty() || id_.empty(); }

    std::string LayoutId() const override { return id_; }

private:
    std::string xsl_;
    std::string name_;
    std::string id_;
};

// An owning list of layouts.
class TLayoutCollection {
public:
    // Takes the layout and returns it; none is ignored.
    TXslLayout* Add(std::unique_ptr<TXslLayout> layout);
    // The first layout whose id equals `id` exactly, or none.
    TXslLayout* FindById(std::string_view id) const;
    TXslLayout* First() const;
    // The layout of that id, else the first one (none only when the list is empty).
    TXslLayout* FindOrFirst(std::string_view id) const;
    int Count() const { return static_cast<int>(items_.size()); }
    TXslLayout* operator[](int i) const { return items_.at(static_cast<size_t>(i)).get(); }
    void Clear() { items_.clear(); }

private:
    std::vector<std::unique_ptr<TXslLayout>> items_;
};

// Adds the built-in layouts, in this order: "default" ("Tutorial"), "article-left"
// ("Article (left images)"), "article-right" ("Article (right images)"), "blocks" ("Blocks
// (WordPress block editor)").
void AddBuiltInLayouts(TLayoutCollection& layouts);

}  // namespace kelpics
