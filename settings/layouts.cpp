/*
 * Builds the built-in XSL stylesheets as text and keeps the owning list of layouts. Three
 * stylesheets are assembled by JoinStylesheet, which wraps their lines in a shared head
 * (declaration, HTML output, the kelMaxWidth variable, the root template) and tail. The block
 * editor stylesheet is written out whole because it needs named templates after the root template.
 * Stylesheets returned by reference are built once, on their first call; ArticleStylesheet builds
 * a new text on each call.
 */
#include "settings/layouts.h"

#include <initializer_list>

namespace kelpics {

namespace {

// Opens the stylesheet and the root template, so every body line runs inside that one template,
// relative to the document root.
constexpr std::string_view kHead[] = {
    R"X(<?xml version="1.0"?>)X",
    R"X(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">)X",
    // The article's width, found once: a search of the whole document for it in every
    // screen made a long article's page quadratic.
    R"X(<xsl:output method="html"/><xsl:variable name="kelMaxWidth" select="/kel_instruction/@MaxWidth"/>)X",
    R"X(<xsl:template match="/">)X",
};
constexpr std::string_view kTail[] = {
    R"X(</xsl:template>)X",
    R"X(</xsl:stylesheet>)X",
};

// Each line gets CR LF before it except the first: head lines h1 h2, body b and tail t give h1 CR
// LF h2 ... CR LF t, with nothing after t. An empty body gives head and tail alone.
std::string JoinStylesheet(std::initializer_list<std::string_view> body) {
    std::string out;
    auto add = [&out](std::string_view line) {
        if (!out.empty()) out += "\r\n";
        out += line;
    };
    for (auto line : kHead) add(line);
    for (auto line : body) add(line);
    for (auto line : kTail) add(line);
    return out;
}

// The style attribute's test sends images narrower than half the source's MaxWidth to the caller's
// imageStyle, which goes between the two halves. With MaxWidth 480, an image 200 wide (below 240)
// takes imageStyle, and one 240 or wider takes the centred block style of the second half.
constexpr std::string_view kArticleImageLineStart =
    R"X(<img border="0"><xsl:attribute name="src"><xsl:value-of select="image/@Src"/></xsl:attribute><xsl:attribute name="alt">Screenshot: <xsl:value-of select="@Caption"/></xsl:attribute><xsl:attribute name="title"><xsl:value-of select="@Caption"/></xsl:attribute><xsl:attribute name="style"><xsl:choose><xsl:when test="image/@Width[. &lt; ($kelMaxWidth div 2)]">)X";
// Ends with the closing tag of an xsl:if it does not open, so the body it joins must open one just
// before it, as ArticleStylesheet's "image" test does.
constexpr std::string_view kArticleImageLineEnd =
    R"X(</xsl:when><xsl:otherwise>display: block; margin-top: 10px; margin-bottom: 10px; margin-left: auto; margin-right: auto; text-align: center; clear: both; border: #CCC 1px solid;</xsl:otherwise></xsl:choose></xsl:attribute></img></xsl:if>)X";

}  // namespace

const std::string& DefaultStylesheet() {
    // Per screen: the caption as a heading, the image centred, the annotation copied without
    // escaping, then a dashed divider half the maximum width wide (240 px for a MaxWidth of 480).
    static const std::string text = JoinStylesheet({
        R"X(<xsl:for-each select="kel_instruction/kel_screen">)X",
        R"X(<xsl:if test="@Caption"><h3><xsl:value-of select="@Caption"/></h3></xsl:if>)X",
        R"X(<xsl:if test="image">)X",
        R"X(<div style="margin-bottom: 12px; margin-top: 12px; text-align: center;"><img border="0"><xsl:attribute name="src"><xsl:value-of select="image/@Src"/></xsl:attribute><xsl:attribute name="alt"><xsl:value-of select="@Caption"/></xsl:attribute></img></div>)X",
        R"X(</xsl:if>)X",
        R"X(<xsl:value-of select="." disable-output-escaping="yes"/>)X",
        R"X(<div style="clear: both; text-align: center; padding-bottom: 10px;"><div><xsl:attribute name="style">width:<xsl:value-of select="($kelMaxWidth div 2)"/>px; height:10; border-bottom:#555 1px dashed; margin-left: auto; margin-right: auto; text-align: center;</xsl:attribute> </div></div>)X",
        R"X(</xsl:for-each>)X",
    });
    return text;
}

std::string ArticleStylesheet(std::string_view imageStyle) {
    std::string imageLine;
    imageLine.reserve(kArticleImageLineStart.size() + imageStyle.size() + kArticleImageLineEnd.size());
    imageLine.append(kArticleImageLineStart).append(imageStyle).append(kArticleImageLineEnd);
    // The annotation's paragraph clears floats only when its screen has no image, so text flows
    // beside a floated image. The line after the loop clears any float the last screen leaves.
    return JoinStylesheet({
        R"X(<xsl:for-each select="kel_instruction/kel_screen">)X",
        R"X(<xsl:if test="@Caption"><h3 style="clear: both;"><xsl:value-of select="@Caption"/></h3></xsl:if>)X",
        R"X(<xsl:if test="image">)X",
        imageLine,
        R"X(<p><xsl:attribute name="style">margin-top: 0;<xsl:if test="not(image)">clear: both;</xsl:if></xsl:attribute><xsl:value-of select="." disable-output-escaping="yes"/></p>)X",
        R"X(</xsl:for-each>)X",
        R"X(<div style="clear: both; margin: 0; padding: 0; height:1; line-height:0;"></div>)X",
    });
}

// The article as the block editor's own markup, written as WordPress 6.1's editor saves each
// block (so that the editor opens every block as valid): a heading block for the caption, an
// image block that names the upload by its id, and paragraph blocks for the annotation, one
// per paragraph (paragraphs apart by an empty line, which the sanitized annotation has as two
// "<br/>" in a row; the line breaks around a paragraph dropped). An annotation with a div or a pre goes
// into one HTML block instead, which the editor keeps as written.
const std::string& BlocksStylesheet() {
    // Not built with JoinStylesheet: its tail would close the stylesheet right after the root
    // template, and the named templates below must follow that template, outside it.
    static const std::string text = [] {
        std::string out;
        auto add = [&out](std::string_view line) {
            if (!out.empty()) out += "\r\n";
            out += line;
        };
        add(R"X(<?xml version="1.0"?>)X");
        add(R"X(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">)X");
        add(R"X(<xsl:output method="html" indent="no"/><xsl:variable name="kelMaxWidth" select="/kel_instruction/@MaxWidth"/>)X");
        // A line feed, used for the breaks the block markup puts between its comments and tags.
        add(R"X(<xsl:variable name="kelNl" select="'&#10;'"/>)X");
        add(R"X(<xsl:template match="/"><xsl:for-each select="kel_instruction/kel_screen">)X");
        // The block comments go out as unescaped text, since a literal comment in the stylesheet
        // would be an XSL comment and dropped.
        add(R"X(<xsl:if test="@Caption"><xsl:text disable-output-escaping="yes">&lt;!-- wp:heading --&gt;</xsl:text><xsl:value-of select="$kelNl"/><h2><xsl:value-of select="@Caption"/></h2><xsl:value-of select="$kelNl"/><xsl:text disable-output-escaping="yes">&lt;!-- /wp:heading --&gt;</xsl:text><xsl:value-of select="$kelNl"/><xsl:value-of select="$kelNl"/></xsl:if>)X");
        // The id is kept only when its text equals the string of its number and it is above 0.
        // "42" passes; "042" (whose number prints as "42") and "abc" give no id, so neither the id
        // field nor the class is written.
        add(R"X(<xsl:if test="image"><xsl:variable name="kelId" select="image/@AttachmentId[string(number(.)) = . and . &gt; 0]"/>)X");
        add(R"X(<xsl:text disable-output-escaping="yes">&lt;!-- wp:image {</xsl:text><xsl:if test="$kelId">"id":<xsl:value-of select="$kelId"/>,</xsl:if><xsl:text disable-output-escaping="yes">"sizeSlug":"full","linkDestination":"none"} --&gt;</xsl:text><xsl:value-of select="$kelNl"/>)X");
        // The image tag is written out with its values escaped here: the HTML writer leaves a
        // "<!--" in an attribute as it is, and the block parser would read a caption's block
        // comment in the alt text as one of the post's.
        add(R"X(<figure class="wp-block-image size-full"><xsl:text disable-output-escaping="yes">&lt;img src="</xsl:text><xsl:call-template name="kelAttr"><xsl:with-param name="text" select="string(image/@Src)"/></xsl:call-template><xsl:text disable-output-escaping="yes">" alt="</xsl:text><xsl:call-template name="kelAttr"><xsl:with-param name="text" select="string(@Caption)"/></xsl:call-template><xsl:text disable-output-escaping="yes">"</xsl:text><xsl:if test="$kelId"><xsl:text disable-output-escaping="yes"> class="wp-image-</xsl:text><xsl:value-of select="$kelId"/><xsl:text disable-output-escaping="yes">"</xsl:text></xsl:if><xsl:text disable-output-escaping="yes">/&gt;</xsl:text></figure><xsl:value-of select="$kelNl"/>)X");
        add(R"X(<xsl:text disable-output-escaping="yes">&lt;!-- /wp:image --&gt;</xsl:text><xsl:value-of select="$kelNl"/><xsl:value-of select="$kelNl"/></xsl:if>)X");
        // Carriage returns are removed so that line ends are single line feeds, which the trimming
        // and splitting templates look for.
        add(R"X(<xsl:variable name="kelText" select="translate(string(.), '&#13;', '')"/>)X");
        // The test is case-sensitive and covers these spellings only: "<div" and "<DIV" send the
        // annotation to an HTML block, while "<Div" goes to paragraphs.
        add(R"X(<xsl:choose><xsl:when test="contains($kelText, '&lt;div') or contains($kelText, '&lt;DIV') or contains($kelText, '&lt;pre') or contains($kelText, '&lt;PRE')"><xsl:text disable-output-escaping="yes">&lt;!-- wp:html --&gt;</xsl:text><xsl:value-of select="$kelNl"/><xsl:call-template name="kelTrimLines"><xsl:with-param name="text" select="$kelText"/></xsl:call-template><xsl:value-of select="$kelNl"/><xsl:text disable-output-escaping="yes">&lt;!-- /wp:html --&gt;</xsl:text><xsl:value-of select="$kelNl"/><xsl:value-of select="$kelNl"/></xsl:when>)X");
        add(R"X(<xsl:otherwise><xsl:call-template name="kelParagraphs"><xsl:with-param name="text" select="$kelText"/></xsl:call-template></xsl:otherwise></xsl:choose>)X");
        add(R"X(</xsl:for-each></xsl:template>)X");
        // One paragraph block per part of the text between empty lines; blank parts none.
        add(R"X(<xsl:template name="kelParagraphs"><xsl:param name="text"/><xsl:variable name="kelSep" select="'&lt;br/&gt;&lt;br/&gt;'"/>)X");
        add(R"X(<xsl:variable name="kelHead"><xsl:choose><xsl:when test="contains($text, $kelSep)"><xsl:value-of select="substring-before($text, $kelSep)"/></xsl:when><xsl:otherwise><xsl:value-of select="$text"/></xsl:otherwise></xsl:choose></xsl:variable>)X");
        // normalize-space drops heads of only whitespace, so a trailing separator or spaces
        // between two separators make no empty block.
        add(R"X(<xsl:if test="normalize-space($kelHead) != ''"><xsl:text disable-output-escaping="yes">&lt;!-- wp:paragraph --&gt;</xsl:text><xsl:value-of select="$kelNl"/><p><xsl:call-template name="kelTrimLines"><xsl:with-param name="text" select="$kelHead"/></xsl:call-template></p><xsl:value-of select="$kelNl"/><xsl:text disable-output-escaping="yes">&lt;!-- /wp:paragraph --&gt;</xsl:text><xsl:value-of select="$kelNl"/><xsl:value-of select="$kelNl"/></xsl:if>)X");
        add(R"X(<xsl:if test="contains($text, $kelSep)"><xsl:call-template name="kelParagraphs"><xsl:with-param name="text" select="substring-after($text, $kelSep)"/></xsl:call-template></xsl:if>)X");
        add(R"X(</xsl:template>)X");
        // An attribute value with & < > and " as references, written unescaped (each once).
        add(R"X(<xsl:template name="kelAttr"><xsl:param name="text"/>)X");
        // Ampersands are replaced first; done after the others, they would turn each new "&lt;"
        // into "&amp;lt;". A caption a<b & "c" becomes a&lt;b &amp; &quot;c&quot;.
        add(R"X(<xsl:variable name="kelAmp"><xsl:call-template name="kelReplace"><xsl:with-param name="text" select="$text"/><xsl:with-param name="from" select="'&amp;'"/><xsl:with-param name="to" select="'&amp;amp;'"/></xsl:call-template></xsl:variable>)X");
        add(R"X(<xsl:variable name="kelLt"><xsl:call-template name="kelReplace"><xsl:with-param name="text" select="string($kelAmp)"/><xsl:with-param name="from" select="'&lt;'"/><xsl:with-param name="to" select="'&amp;lt;'"/></xsl:call-template></xsl:variable>)X");
        add(R"X(<xsl:variable name="kelGt"><xsl:call-template name="kelReplace"><xsl:with-param name="text" select="string($kelLt)"/><xsl:with-param name="from" select="'&gt;'"/><xsl:with-param name="to" select="'&amp;gt;'"/></xsl:call-template></xsl:variable>)X");
        add(R"X(<xsl:variable name="kelQuot"><xsl:call-template name="kelReplace"><xsl:with-param name="text" select="string($kelGt)"/><xsl:with-param name="from" select="'&quot;'"/><xsl:with-param name="to" select="'&amp;quot;'"/></xsl:call-template></xsl:variable>)X");
        // Written with escaping off because the value is already escaped; otherwise the serializer
        // would escape its ampersands a second time.
        add(R"X(<xsl:value-of select="string($kelQuot)" disable-output-escaping="yes"/></xsl:template>)X");
        // Every `from` in the text replaced by `to` (one step per occurrence).
        add(R"X(<xsl:template name="kelReplace"><xsl:param name="text"/><xsl:param name="from"/><xsl:param name="to"/><xsl:choose>)X");
        // `from` must not be empty: contains with an empty string is always true, so the recursion
        // would not end.
        add(R"X(<xsl:when test="contains($text, $from)"><xsl:value-of select="substring-before($text, $from)"/><xsl:value-of select="$to"/><xsl:call-template name="kelReplace"><xsl:with-param name="text" select="substring-after($text, $from)"/><xsl:with-param name="from" select="$from"/><xsl:with-param name="to" select="$to"/></xsl:call-template></xsl:when>)X");
        add(R"X(<xsl:otherwise><xsl:value-of select="$text"/></xsl:otherwise></xsl:choose></xsl:template>)X");
        // The paragraph without the line breaks around it.
        add(R"X(<xsl:template name="kelTrimLines"><xsl:param name="text"/><xsl:choose>)X");
        // Each call removes one leading line feed or "<br/>" (five characters, so the rest starts
        // at position 6), then tries again.
        add(R"X(<xsl:when test="starts-with($text, $kelNl)"><xsl:call-template name="kelTrimLines"><xsl:with-param name="text" select="substring($text, 2)"/></xsl:call-template></xsl:when>)X");
        add(R"X(<xsl:when test="starts-with($text, '&lt;br/&gt;')"><xsl:call-template name="kelTrimLines"><xsl:with-param name="text" select="substring($text, 6)"/></xsl:call-template></xsl:when>)X");
        // The trailing checks compare the last character and the last five characters, so a line
        // feed, "<br/>", "Hi", "<br/>" and a line feed trim to "Hi".
        add(R"X(<xsl:when test="substring($text, string-length($text)) = $kelNl"><xsl:call-template name="kelTrimLines"><xsl:with-param name="text" select="substring($text, 1, string-length($text) - 1)"/></xsl:call-template></xsl:when>)X");
        add(R"X(<xsl:when test="substring($text, string-length($text) - 4) = '&lt;br/&gt;'"><xsl:call-template name="kelTrimLines"><xsl:with-param name="text" select="substring($text, 1, string-length($text) - 5)"/></xsl:call-template></xsl:when>)X");
        add(R"X(<xsl:otherwise><xsl:value-of select="$text" disable-output-escaping="yes"/></xsl:otherwise></xsl:choose></xsl:template>)X");
        add(R"X(</xsl:stylesheet>)X");
        return out;
    }();
    return text;
}

const std::string& PreviewStylesheet() {
    // The CSS sits in CDATA sections so that its braces and quotes pass as text; the post's width
    // is the source's MaxWidth, placed between two of them. The marker line comes out as plain
    // text, which TXslPreviewPageBuilder replaces with the article's HTML.
    static const std::string text = JoinStylesheet({
        R"X(<html>)X",
        R"X(<head>)X",
        R"X(<style><![CDATA[<!--)X",
        R"X(body { text-align: center; margin: 0; font-family: 'Lucida Grande', Verdana, Arial, Sans-Serif; font-size: 75%;})X",
        R"X(h3 {color: #444;})X",
        R"X(.post {width: ]]><xsl:value-of select="kel_instruction/@MaxWidth"/><![CDATA[px; background-color: #fff; text-align: left; padding: 15px 2px 15px 2px; border-left: #eee 1px solid; border-right: #eee 1px solid;})X",
        R"X(-->]]></style>)X",
        R"X(</head>)X",
        R"X(<body><div class="post">)X",
        R"X(<h2><xsl:value-of select="kel_instruction/@Title"/></h2>)X",
        kArticlePlaceholder,
        R"X(</div></body></html>)X",
    });
    return text;
}

// ---- Layouts -----------------------------------------------------------------------------

TXslLayout* TLayoutCollection::Add(std::unique_ptr<TXslLayout> layout) {
    // A null layout leaves the list unchanged and gives null.
    if (!layout) return nullptr;
    items_.push_back(std::move(layout));
    return items_.back().get();
}

// Linear search; with duplicate ids, the earliest added wins.
TXslLayout* TLayoutCollection::FindById(std::string_view id) const {
    for (const auto& l : items_)
        if (l->Id() == id) return l.get();
    return nullptr;
}

TXslLayout* TLayoutCollection::First() const { return items_.empty() ? nullptr : items_.front().get(); }

void AddBuiltInLayouts(TLayoutCollection& layouts) {
    // Each call appends all four again without checking ids, so a second call leaves duplicates
    // that FindById never reaches.
    layouts.Add(std::make_unique<TXslLayout>("default", "Tutorial", DefaultStylesheet()));
    layouts.Add(std::make_unique<TXslLayout>("article-left", "Article (left images)", ArticleStylesheet(kLeftImageStyle)));
    layouts.Add(
        std::make_unique<TXslLayout>("article-right", "Article (right images)", ArticleStylesheet(kRightImageStyle)));
    layouts.Add(
        std::make_unique<TXslLayout>(std::string(kBlocksLayoutId), "Blocks (WordPress block editor)", BlocksStylesheet()));
}

TXslLayout* TLayoutCollection::FindOrFirst(std::string_view id) const {
    // An empty id goes straight to the first layout, so a layout with an empty id is never found
    // by id here.
    if (TXslLayout* layout = id.empty() ? nullptr : FindById(id)) return layout;
    return First();
}

}  // namespace kelpics
