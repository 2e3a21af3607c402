/*
 * Wraps libxml2 and libxslt. Node and Element are views over nodes that a Document owns, and a
 * Document owns one tree at a time, never a null one after construction or a failed parse. Every
 * parse ends in Adopt, which refuses trees without a root or with entity declarations. File loads
 * feed a push parser whose tree-building handlers are wrapped to bound memory and child counts,
 * with up to three attempts: strict, Latin-1 repair and recovering. Output comes from the file's
 * own serializer, and Transform applies an XSLT stylesheet with file and network access forbidden.
 * Library messages go through a thread-local sink into the exception Transform throws.
 */
#include "platform/xml.h"

#include <fcntl.h>
#include <libxml/HTMLparser.h>
#include <libxml/entities.h>
#include <libxml/hash.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/atomicFile.h"
#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace kelpics::xml {

namespace {

// Casts between the library's unsigned character type and char; the bytes stay the same.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// Messages of libxslt for the transformation running on this thread.
thread_local std::string* g_xsltMessages = nullptr;

// Registered for libxml2 and libxslt messages; outside Transform the sink is null and messages are
// dropped. vsnprintf cuts each message to 1023 bytes. Appending stops once the sink holds 4096
// bytes, so the last message can take it past that by up to 1023.
void CollectXsltMessage(void*, const char* fmt, ...) {
    if (!g_xsltMessages) return;
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (g_xsltMessages->size() < 4096) *g_xsltMessages += buf;
}

xsltSecurityPrefsPtr NewClosedSecurityPrefs() {
    // The caller owns the result and frees it with xsltFreeSecurityPrefs, as Transform does.
    xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
    for (xsltSecurityOption option : {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                                      XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
        xsltSetSecurityPrefs(prefs, option, xsltSecurityForbid);
    return prefs;
}

void InitLibraries() {
    static std::once_flag once;
    // call_once makes callers that arrive together wait for a single initialization.
    std::call_once(once, [] {
        xmlInitParser();
        xsltSetGenericErrorFunc(nullptr, CollectXsltMessage);
        xmlSetGenericErrorFunc(nullptr, CollectXsltMessage);
        // A layout reads nothing but its source document: no file or network access while a
        // stylesheet is compiled (xsl:import, xsl:include) or applied (document()).
        xsltSetDefaultSecurityPrefs(NewClosedSecurityPrefs());
    });
}

// No file of ours comes near this size; a larger one is not ours.
constexpr size_t kMaxDocumentBytes = size_t{256} << 20;

// Without XML_PARSE_NOENT, entities are not substituted. XML_PARSE_NONET fetches nothing from the
// network, and the other two flags stop the parser from printing errors and warnings.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Checks both the internal and the external subset, for general and parameter entities alike;
// Adopt refuses any tree for which this is true.
bool DeclaresEntities(xmlDocPtr doc) {
    for (xmlDtdPtr dtd : {doc->intSubset, doc->extSubset}) {
        if (!dtd) continue;
        if (dtd->entities && xmlHashSize(static_cast<xmlHashTablePtr>(dtd->entities)) > 0) return true;
        if (dtd->pentities && xmlHashSize(static_cast<xmlHashTablePtr>(dtd->pentities)) > 0) return true;
    }
    return false;
}

// XML 1.0's Char production: tab, LF, CR, and everything from U+0020 up except surrogates, U+FFFE,
// U+FFFF and values past U+10FFFF.
bool IsXmlChar(char32_t c) {
    if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

// Valid UTF-8 with only the characters XML 1.0 allows.
std::string XmlSafe(std::string_view s) {
    // Fast path: the text is returned unchanged when it is valid, has no control byte but tab, LF
    // or CR, and holds neither U+FFFE nor U+FFFF.
    bool clean = text::IsValidUtf8(s);
    if (clean) {
        for (unsigned char c : s) {
            if (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) {
                clean = false;
                break;
            }
        }
        if (clean && s.find("\xEF\xBF\xBE") == std::string_view::npos && s.find("\xEF\xBF\xBF") == std::string_view::npos)
            return std::string(s);
    }
    // Otherwise each code point is decoded and kept only if IsXmlChar allows it. A malformed byte
    // decodes to U+FFFD, which is allowed, so it is replaced rather than dropped; "a\x01b" becomes
    // "ab".
    std::string out;
    out.reserve(s.size());
    size_t pos = 0;
    while (pos < s.size()) {
        const char32_t c = text::NextCodePoint(s, pos);
        if (IsXmlChar(c)) text::AppendUtf8(out, c);
    }
    return out;
}

}  // namespace

// ---- Node ----

bool Node::IsElement() const { return node_ && node_->type == XML_ELEMENT_NODE; }

// CDATA sections count as text too.
bool Node::IsText() const { return node_ && (node_->type == XML_TEXT_NODE || node_->type == XML_CDATA_SECTION_NODE); }

std::string Node::Name() const {
    if (!IsElement() || !node_->name) return {};
    return C(node_->name);
}

Element Node::AsElement() const { return IsElement() ? Element(node_) : Element(); }

// The joined text of the node and all its descendants; the library's buffer is copied and then
// freed.
std::string Node::Content() const {
    if (!node_) return {};
    xmlChar* content = xmlNodeGetContent(node_);
    std::string result = content ? C(content) : "";
    xmlFree(content);
    return result;
}

// ---- Element ----

std::optional<std::string> Element::Attribute(const char* name) const {
    if (!node_) return std::nullopt;
    // xmlHasProp can also return a default taken from a DTD attribute declaration. The type check
    // keeps only attributes present on the element, so a defaulted one gives none.
    xmlAttrPtr attr = xmlHasProp(node_, X(name));
    if (!attr || attr->type != XML_ATTRIBUTE_NODE) return std::nullopt;
    // Entity references in the value are substituted; an attribute that is present but empty gives
    // "" rather than none.
    xmlChar* value = xmlNodeListGetString(node_->doc, attr->children, 1);
    std::string result = value ? C(value) : "";
    xmlFree(value);
    return result;
}

void Element::SetAttribute(const char* name, std::string_view value) {
    if (!node_) return;
    // Passing the value through XmlSafe first keeps characters XML cannot hold out of the tree.
    const std::string safe = XmlSafe(value);
    xmlSetProp(node_, X(name), X(safe.c_str()));
}

void Element::SetAttribute(const char* name, long long value) { SetAttribute(name, std::to_string(value)); }

void Element::AppendChild(const Node& child) {
    if (!node_ || child.IsNull()) return;
    // Text nodes are appended without merging into a neighbour, so each stays as written.
    _xmlNode* c = child.Raw();
    // The child is unlinked first, so appending a node already in a tree moves it. The links are
    // then set by hand, so a text node stays separate from a text neighbour.
    xmlUnlinkNode(c);
    c->parent = node_;
    c->prev = node_->last;
    c->next = nullptr;
    if (node_->last)
        node_->last->next = c;
    else
        node_->children = c;
    node_->last = c;
    c->doc = node_->doc;
}

void Element::AppendLineFeed() {
    if (!node_) return;
    // A separate text node holding one LF, since AppendChild never merges it.
    AppendChild(Node(xmlNewDocText(node_->doc, X("\n"))));
}

std::vector<Node> Element::ChildNodes() const {
    std::vector<Node> out;
    if (!node_) return out;
    // Every child node in order: elements, text, comments and the rest.
    for (xmlNodePtr c = node_->children; c; c = c->next) out.emplace_back(c);
    return out;
}

size_t Element::ChildCount() const {
    size_t n = 0;
    if (!node_) return 0;
    for (xmlNodePtr c = node_->children; c; c = c->next) ++n;
    return n;
}

Element Element::SelectSingle(const char* name) const {
    if (!node_) return {};
    for (xmlNodePtr c = node_->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, X(name))) return Element(c);
    return {};
}

std::vector<Element> Element::SelectChildren(const char* name) const {
    std::vector<Element> out;
    if (!node_) return out;
    for (xmlNodePtr c = node_->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, X(name))) out.emplace_back(c);
    return out;
}

std::string Element::RawText() const {
    if (!node_) return {};
    xmlChar* content = xmlNodeGetContent(node_);
    std::string result = content ? C(content) : "";
    xmlFree(content);
    return result;
}

// Trimmed of text::Trim's ASCII blanks, so indentation around a value does not count.
std::string Element::Text() const { return text::Trim(RawText()); }

// ---- Document ----

Document::Document() {
    // doc_ is non-null after construction, and the libraries are ready for every later call on
    // this Document.
    InitLibraries();
    doc_ = xmlNewDoc(X("1.0"));
}

Document::~Document() {
    if (doc_) xmlFreeDoc(doc_);
}

// The moved-from Document holds no tree: Root on it gives a null Element, and its destructor frees
// nothing.
Document::Document(Document&& other) noexcept : doc_(other.doc_) { other.doc_ = nullptr; }

Document& Document::operator=(Document&& other) noexcept {
    if (this != &other) {
        if (doc_) xmlFreeDoc(doc_);
        doc_ = other.doc_;
        other.doc_ = nullptr;
    }
    return *this;
}

bool Document::Adopt(xmlDocPtr parsed) {
    // Takes ownership of parsed and always frees the current tree first. A tree that declares
    // entities or has no root element is refused, and on refusal or null an empty document takes
    // its place. doc_ is therefore never null afterwards, and the old content is gone either way.
    // Returns whether parsed was kept.
    if (doc_) xmlFreeDoc(doc_);
    if (parsed && (DeclaresEntities(parsed) || !xmlDocGetRootElement(parsed))) {
        xmlFreeDoc(parsed);
        parsed = nullptr;
    }
    if (!parsed) {
        doc_ = xmlNewDoc(X("1.0"));
        return false;
    }
    doc_ = parsed;
    return true;
}

bool Document::Parse(std::string_view text) {
    // Empty text and text past kMaxDocumentBytes are refused before parsing; the limit also keeps
    // the size within the int that the parser takes.
    if (text.empty() || text.size() > kMaxDocumentBytes) return Adopt(nullptr);
    xmlDocPtr parsed = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, kParseOptions);
    return Adopt(parsed);
}

bool Document::ParseHtml(std::string_view text) {
    if (text.empty() || text.size() > kMaxDocumentBytes) return Adopt(nullptr);
    InitLibraries();
    // The encoding is fixed as UTF-8 rather than taken from the markup.
    htmlDocPtr parsed = htmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                       HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    return Adopt(parsed);
}

namespace {

// What libxml2 allocates, about, for a node and for an attribute with its text node (64 bits).
constexpr size_t kNodeMemory = 160;
constexpr size_t kAttributeMemory = 300;
// Bytes asked of each pread call.
constexpr size_t kReadPiece = 256 * 1024;

// The tree builder's SAX handlers wrapped: subtrees past an element's child limit are left out,
// and the parse stops once the tree would take more memory than the limit.
struct TBoundedTree {
    // The caller's limits, which must outlive the parse.
    const ReadLimits* limits = nullptr;
    xmlSAXHandler build{};  // libxml2's own handlers, which build the tree
    struct TOpen {
        size_t max, children;
    };
    // One entry for each kept element still open: the most element children it may keep, and how
    // many it has kept so far.
    std::vector<TOpen> open;
    size_t skipped = 0;  // depth inside an element that is left out
    // Estimated bytes of the tree so far, compared with limits->maxDocumentMemory.
    size_t memory = 0;
    // Set when the memory limit or a refused type declaration stops the parser; most handlers then
    // ignore every later event.
    bool stopped = false;
    bool refused = false;  // the document has a type declaration, and none is allowed

    // The context's _private carries this object, set by Install.
    static TBoundedTree& Of(void* ctx) { return *static_cast<TBoundedTree*>(static_cast<xmlParserCtxtPtr>(ctx)->_private); }
    // Inside an element left out, or past the last child kept of the element open.
    bool LeavesOut() const { return stopped || skipped > 0 || (!open.empty() && open.back().children >= open.back().max); }
    // Counts memory the tree takes; false, and the parse stopped, past the limit.
    bool Take(void* ctx, size_t bytes) {
        // Memory is counted before the builder runs, so the event that crosses the limit is itself
        // left out of the tree.
        memory += bytes;
        if (memory <= limits->maxDocumentMemory) return true;
        stopped = true;
        xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
        return false;
    }
    // Text joins the text node before it when there is one.
    static size_t TextMemory(void* ctx, int len) {
        const xmlNodePtr parent = static_cast<xmlParserCtxtPtr>(ctx)->node;
        const bool joins = parent && parent->last && parent->last->type == XML_TEXT_NODE;
        // Example: 10 bytes of text after a text node add 10; the same text starting a new node
        // adds 10 + 160.
        return size_t(len) + (joins ? 0 : kNodeMemory);
    }

    static void StartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                             int nbNamespaces, const xmlChar** namespaces, int nbAttributes, int nbDefaulted,
                             const xmlChar** attributes) {
        TBoundedTree& t = Of(ctx);
        if (t.stopped) return;
        // An element left out raises skipped, so its whole subtree, text included, is dropped, and
        // EndElement can match its end.
        if (t.LeavesOut()) {
            ++t.skipped;
            return;
        }
        // Each namespace declaration counts as a node. SAX2 passes five pointers per attribute
        // (local name, prefix, URI, value start, value end), so entries 3 and 4 bound the value:
        // an attribute with a 10-byte value adds 310.
        size_t bytes = kNodeMemory + size_t(nbNamespaces) * kNodeMemory;
        for (int i = 0; i < nbAttributes; ++i)
            bytes += kAttributeMemory + size_t(attributes[i * 5 + 4] - attributes[i * 5 + 3]);
        if (!t.Take(ctx, bytes)) return;
        // The new element counts against its parent's limit before its own entry is pushed.
        if (!t.open.empty()) ++t.open.back().children;
        size_t max = SIZE_MAX;
        // The limit applies to the children of elements with this local name. There is no break,
        // so a later entry for the same name wins, and a name not listed allows any number.
        // Example: with "list" limited to 2, the third element inside <list> is left out with
        // everything in it.
        for (const auto& [name, n] : t.limits->childElements)
            if (xmlStrEqual(localname, X(name.c_str()))) max = n;
        t.open.push_back({max, 0});
        t.build.startElementNs(ctx, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes, nbDefaulted, attributes);
    }
    static void EndElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
        TBoundedTree& t = Of(ctx);
        if (t.stopped) return;
        // The end of an element left out closes only one level of skipping.
        if (t.skipped > 0) {
            --t.skipped;
            return;
        }
        if (!t.open.empty()) t.open.pop_back();
        t.build.endElementNs(ctx, localname, prefix, uri);
    }
    static void Characters(void* ctx, const xmlChar* ch, int len) {
        TBoundedTree& t = Of(ctx);
        // Text inside an element past its limit is left out too, since LeavesOut looks at the open
        // element's count.
        if (!t.LeavesOut() && t.Take(ctx, TextMemory(ctx, len))) t.build.characters(ctx, ch, len);
    }
    static void Whitespace(void* ctx, const xmlChar* ch, int len) {
        TBoundedTree& t = Of(ctx);
        if (!t.LeavesOut() && t.Take(ctx, TextMemory(ctx, len))) t.build.ignorableWhitespace(ctx, ch, len);
    }
    static void Cdata(void* ctx, const xmlChar* ch, int len) {
        TBoundedTree& t = Of(ctx);
        // CDATA never joins a text node, so it is always charged a node.
        if (!t.LeavesOut() && t.Take(ctx, size_t(len) + kNodeMemory)) t.build.cdataBlock(ctx, ch, len);
    }
    static void Comment(void* ctx, const xmlChar* value) {
        TBoundedTree& t = Of(ctx);
        if (!t.LeavesOut() && t.Take(ctx, xmlStrlen(value) + kNodeMemory)) t.build.comment(ctx, value);
    }
    static void Instruction(void* ctx, const xmlChar* target, const xmlChar* data) {
        TBoundedTree& t = Of(ctx);
        if (!t.LeavesOut() && t.Take(ctx, xmlStrlen(target) + xmlStrlen(data) + kNodeMemory))
            t.build.processingInstruction(ctx, target, data);
    }
    static void Reference(void* ctx, const xmlChar* name) {
        TBoundedTree& t = Of(ctx);
        if (!t.LeavesOut() && t.Take(ctx, kNodeMemory)) t.build.reference(ctx, name);
    }
    static void InternalSubset(void* ctx, const xmlChar* name, const xmlChar* externalId, const xmlChar* systemId) {
        TBoundedTree& t = Of(ctx);
        if (t.stopped) return;
        // When no type declaration is allowed, the parse stops at the first one and the caller
        // sees refused; otherwise the declaration is built and charged like any other event.
        if (!t.limits->allowDocumentType) {
            t.refused = t.stopped = true;
            xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
            return;
        }
        if (t.Take(ctx, 2 * kNodeMemory + xmlStrlen(name))) t.build.internalSubset(ctx, name, externalId, systemId);
    }
    // Declarations of the internal subset take memory too (a document that declares entities
    // is refused afterwards, but is built first).
    static void ElementDecl(void* ctx, const xmlChar* name, int type, xmlElementContentPtr content) {
        TBoundedTree& t = Of(ctx);
        if (t.Take(ctx, 2 * kNodeMemory + xmlStrlen(name))) t.build.elementDecl(ctx, name, type, content);
    }
    static void AttributeDecl(void* ctx, const xmlChar* elem, const xmlChar* fullname, int type, int def,
                              const xmlChar* defaultValue, xmlEnumerationPtr tree) {
        TBoundedTree& t = Of(ctx);
        // The enumeration that comes with a declaration belongs to the handler, so it is freed
        // here when the builder is not called.
        if (t.Take(ctx, 2 * kNodeMemory + xmlStrlen(fullname) + xmlStrlen(defaultValue)))
            t.build.attributeDecl(ctx, elem, fullname, type, def, defaultValue, tree);
        else
            xmlFreeEnumeration(tree);
    }
    static void EntityDecl(void* ctx, const xmlChar* name, int type, const xmlChar* publicId, const xmlChar* systemId,
                           xmlChar* content) {
        TBoundedTree& t = Of(ctx);
        if (t.Take(ctx, 2 * kNodeMemory + xmlStrlen(name) + xmlStrlen(content)))
            t.build.entityDecl(ctx, name, type, publicId, systemId, content);
    }
    static void NotationDecl(void* ctx, const xmlChar* name, const xmlChar* publicId, const xmlChar* systemId) {
        TBoundedTree& t = Of(ctx);
        if (t.Take(ctx, 2 * kNodeMemory + xmlStrlen(name))) t.build.notationDecl(ctx, name, publicId, systemId);
    }
    static void UnparsedEntityDecl(void* ctx, const xmlChar* name, const xmlChar* publicId, const xmlChar* systemId,
                                   const xmlChar* notationName) {
        TBoundedTree& t = Of(ctx);
        if (t.Take(ctx, 2 * kNodeMemory + xmlStrlen(name)))
            t.build.unparsedEntityDecl(ctx, name, publicId, systemId, notationName);
    }

    // Puts the wrappers in place of the context's handlers (each one the tree builder has).
    void Install(xmlParserCtxtPtr ctxt) {
        // Must run after the context is created and before the first chunk. build keeps a copy of
        // the context's handlers. Only the handlers the builder has are wrapped, so one it lacks
        // stays absent, while the element start and end handlers are always replaced.
        ctxt->_private = this;
        xmlSAXHandler& sax = *ctxt->sax;
        build = sax;
        sax.startElementNs = StartElement;
        sax.endElementNs = EndElement;
        if (build.characters) sax.characters = Characters;
        if (build.ignorableWhitespace) sax.ignorableWhitespace = Whitespace;
        if (build.cdataBlock) sax.cdataBlock = Cdata;
        if (build.comment) sax.comment = Comment;
        if (build.processingInstruction) sax.processingInstruction = Instruction;
        if (build.reference) sax.reference = Reference;
        if (build.internalSubset) sax.internalSubset = InternalSubset;
        if (build.elementDecl) sax.elementDecl = ElementDecl;
        if (build.attributeDecl) sax.attributeDecl = AttributeDecl;
        if (build.entityDecl) sax.entityDecl = EntityDecl;
        if (build.notationDecl) sax.notationDecl = NotationDecl;
        if (build.unparsedEntityDecl) sax.unparsedEntityDecl = UnparsedEntityDecl;
    }
};

// The file's bytes in pieces, from its start; with `repair`, each byte that is no UTF-8 read
// as Latin-1 (a file edited by hand in another encoding). A sequence cut by the end of a
// piece is carried over to the next, so the pieces hold what the whole file would.
class TFilePieces {
public:
    TFilePieces(int fd, bool repair) : fd_(fd), repair_(repair) {}

    // The next piece; empty at the end of the file (or when reading fails: Failed()).
    std::string_view Next() {
        out_.clear();
        buffer_.resize(kReadPiece);
        // Keeps reading while Convert has produced nothing, so only the end of reading gives an
        // empty piece.
        while (out_.empty() && !end_) {
            // pread at an offset of its own leaves the descriptor's position untouched, so
            // LoadOrRecover can read the same descriptor again from the start with a new
            // TFilePieces.
            const ssize_t n = pread(fd_, buffer_.data(), buffer_.size(), offset_);
            // An interrupted read is tried again.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failed_ = true;
            // The end of the file, a failed read, or a file grown past kMaxDocumentBytes ends the
            // reading. Convert still runs once with end_ set, to flush the carried bytes.
            if (n <= 0 || offset_ + n > off_t(kMaxDocumentBytes)) {
                end_ = true;
                if (n > 0) tooLarge_ = true;  // it grew while it was read
            } else {
                offset_ += n;
                carry_.append(buffer_.data(), size_t(n));
            }
            Convert();
        }
        // Counted after repair, which can make the text up to twice as long as the file.
        produced_ += out_.size();
        return out_;
    }
    bool Failed() const { return failed_ || tooLarge_; }
    // A byte that is no UTF-8 was found (so far).
    bool FoundStrayBytes() const { return stray_; }
    size_t Produced() const { return produced_; }

private:
    // Moves what the carried bytes decode to into out_, keeping a sequence that the next
    // piece may complete.
    void Convert() {
        const std::string_view s = carry_;
        size_t pos = 0;
        // A sequence is at most 4 bytes: with 4 bytes left, or at the end, it decodes as in
        // the whole file.
        while (pos < s.size() && (end_ || s.size() - pos >= 4)) {
            const size_t start = pos;
            const char32_t c = text::NextCodePoint(s, pos);
            // U+FFFD decoded from a single byte marks a malformed byte; a real U+FFFD in the file
            // takes three bytes and is not counted. Without repair the byte is passed on unchanged
            // for the parser to judge. With repair it becomes the code point of its value: E9 is
            // written as C3 A9.
            const bool stray = c == 0xFFFD && pos - start == 1;
            stray_ = stray_ || stray;
            if (stray && repair_)
                text::AppendUtf8(out_, static_cast<unsigned char>(s[start]));
            else
                out_.append(s, start, pos - start);
        }
        carry_.erase(0, pos);
    }

    int fd_;
    bool repair_;
    off_t offset_ = 0;
    bool end_ = false, failed_ = false, tooLarge_ = false, stray_ = false;
    std::string buffer_, carry_, out_;
    size_t produced_ = 0;
};

struct TFileParse {
    xmlDocPtr doc = nullptr;  // none when the parse failed
    bool stopped = false;     // the tree reached its memory limit: it holds what came before
    bool strayBytes = false;  // the file holds bytes that are no UTF-8
    bool refused = false;     // it has a type declaration, and none is allowed
};

// One parse of the file as it is read, the tree built within the limits.
TFileParse ParseFile(int fd, bool repair, int options, const ReadLimits& limits) {
    TFileParse out;
    TFilePieces pieces(fd, repair);
    std::string_view piece = pieces.Next();
    // The first bytes tell the parser the encoding.
    const size_t first = std::min<size_t>(piece.size(), 4);
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, piece.data(), int(first), nullptr);
    if (!ctxt) return out;
    piece.remove_prefix(first);
    xmlCtxtUseOptions(ctxt, options);
    TBoundedTree tree;
    tree.limits = &limits;
    tree.Install(ctxt);
    const bool recovering = (options & XML_PARSE_RECOVER) != 0;
    bool malformed = false, tooLarge = false;
    for (;;) {
        if (!piece.empty()) xmlParseChunk(ctxt, piece.data(), int(piece.size()), 0);
        if (tree.stopped) break;
        // A strict parse stops at the first error, but the rest of the file is still read so that
        // strayBytes covers the whole file when LoadOrRecover chooses a repaired parse.
        if (!recovering && !ctxt->wellFormed) {
            // Not well-formed: the rest is only looked through for bytes that are no UTF-8.
            malformed = true;
            while (!pieces.Next().empty()) {
            }
            break;
        }
        piece = pieces.Next();
        // A repaired file grown past the size of any file of ours is not read.
        if (pieces.Produced() > kMaxDocumentBytes) tooLarge = true;
        if (piece.empty() || tooLarge) break;
    }
    // The closing call, which checks that the document ends properly, is made only after the whole
    // file went in; a stopped, malformed or oversized parse is never finished.
    if (!tree.stopped && !malformed && !tooLarge) xmlParseChunk(ctxt, nullptr, 0, 1);
    out.strayBytes = pieces.FoundStrayBytes();
    out.stopped = tree.stopped && !tree.refused;
    out.refused = tree.refused;
    // The tree is taken out of the context, then kept or freed here.
    xmlDocPtr doc = ctxt->myDoc;
    ctxt->myDoc = nullptr;
    const bool whole = !pieces.Failed() && !tooLarge && !malformed;
    // A tree stopped at the memory limit is kept with what came before it. Otherwise a tree is
    // kept only when the whole file was read and the tree is well-formed or from a recovering
    // parse. A refused tree is never kept.
    if (doc && !out.refused && (out.stopped || (whole && (ctxt->wellFormed || recovering))))
        out.doc = doc;
    else if (doc)
        xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    return out;
}

}  // namespace

LoadState Document::LoadOrRecover(const std::string& path, const ReadLimits& limits) {
    struct stat st {};
    // Only a path that does not exist gives Missing; after any other stat failure, open decides.
    if (path.empty() || (stat(path.c_str(), &st) != 0 && errno == ENOENT)) {
        Adopt(nullptr);
        return LoadState::Missing;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // The size is checked on the open file, and the reading checks it again in case the file
    // grows.
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<unsigned long long>(st.st_size) > kMaxDocumentBytes) {
        if (fd >= 0) close(fd);
        Adopt(nullptr);
        return LoadState::Unreadable;
    }
    InitLibraries();
    LoadState state = LoadState::Unreadable;
    // Up to three parses of the same descriptor. First a strict one; then, if it failed and the
    // file holds stray bytes, a strict one with those bytes read as Latin-1; last a recovering
    // one, repaired when stray bytes were found. A refused type declaration ends the attempts as
    // Unreadable, and each failed Adopt leaves an empty tree. Example: a well-formed file that
    // declares an entity parses, but Adopt refuses it, and the recovering parse is refused the
    // same way, so the result is Unreadable.
    const TFileParse strict = ParseFile(fd, false, kParseOptions, limits);
    if (Adopt(strict.doc)) {
        // A tree cut at the memory limit counts as recovered, not read.
        state = strict.stopped ? LoadState::Recovered : LoadState::Read;
    } else if (strict.refused) {
        state = LoadState::Unreadable;
    } else if (strict.strayBytes && Adopt(ParseFile(fd, true, kParseOptions, limits).doc)) {
        state = LoadState::Recovered;
    } else if (Adopt(ParseFile(fd, strict.strayBytes, kParseOptions | XML_PARSE_RECOVER, limits).doc)) {
        state = LoadState::Recovered;
    }
    close(fd);
    return state;
}

bool Document::Load(const std::string& path) {
    // The whole file is read at once within the same size limit; there is no bounded tree here, so
    // no ReadLimits apply.
    const auto bytes = folders::ReadFileBytes(path, kMaxDocumentBytes);
    return bytes ? Parse(*bytes) : Adopt(nullptr);
}

// The element is created in this document but linked nowhere; AppendChild or SetRoot places it.
Element Document::CreateElement(const char* name) { return Element(xmlNewDocNode(doc_, nullptr, X(name), nullptr)); }

Node Document::CreateTextNode(std::string_view text) {
    const std::string safe = XmlSafe(text);
    return Node(xmlNewDocTextLen(doc_, X(safe.c_str()), static_cast<int>(safe.size())));
}

void Document::SetRoot(const Element& root) {
    if (root.IsNull()) return;
    xmlNodePtr old = xmlDocSetRootElement(doc_, root.Raw());
    // The replaced root is freed, so any Element still pointing into it must not be used
    // afterwards.
    if (old && old != root.Raw()) xmlFreeNode(old);
}

Element Document::Root() const { return Element(doc_ ? xmlDocGetRootElement(doc_) : nullptr); }

namespace {

// A null string writes nothing. '>' is always escaped, and so is CR, as a character reference,
// since a parser would turn a literal CR or CR LF into LF. In attributes, the quote is escaped
// because it delimits the value, and tab and LF become references because attribute normalization
// would read them as spaces.
void AppendEscaped(std::string& out, const xmlChar* s, bool attribute) {
    if (!s) return;
    for (const xmlChar* p = s; *p; ++p) {
        switch (*p) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\r': out += "&#13;"; break;
            case '"':
                if (attribute)
                    out += "&quot;";
                else
                    out += '"';
                break;
            case '\n':
                if (attribute)
                    out += "&#10;";
                else
                    out += '\n';
                break;
            case '\t':
                if (attribute)
                    out += "&#9;";
                else
                    out += '\t';
                break;
            default: out += static_cast<char>(*p);
        }
    }
}

// Serializes a subtree: elements with their attributes in order, text escaped, an element
// without children written as an empty-element tag. No indentation, UTF-8 as it stands.
void Serialize(std::string& out, xmlNodePtr node) {
    switch (node->type) {
        case XML_ELEMENT_NODE: {
            out += '<';
            // Only the prefix of the element's namespace is written here; the declarations come
            // from nsDef.
            if (node->ns && node->ns->prefix) {
                out += C(node->ns->prefix);
                out += ':';
            }
            out += C(node->name);
            for (xmlNsPtr ns = node->nsDef; ns; ns = ns->next) {
                out += ns->prefix ? " xmlns:" : " xmlns";
                if (ns->prefix) out += C(ns->prefix);
                out += "=\"";
                AppendEscaped(out, ns->href, true);
                out += '"';
            }
            for (xmlAttrPtr a = node->properties; a; a = a->next) {
                out += ' ';
                if (a->ns && a->ns->prefix) {
                    out += C(a->ns->prefix);
                    out += ':';
                }
                out += C(a->name);
                out += "=\"";
                // The value is the joined content of the attribute's child nodes.
                for (xmlNodePtr t = a->children; t; t = t->next) AppendEscaped(out, t->content, true);
                out += '"';
            }
            if (!node->children) {
                out += "/>";
                return;
            }
            out += '>';
            for (xmlNodePtr c = node->children; c; c = c->next) Serialize(out, c);
            out += "</";
            if (node->ns && node->ns->prefix) {
                out += C(node->ns->prefix);
                out += ':';
            }
            out += C(node->name);
            out += '>';
            return;
        }
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE: AppendEscaped(out, node->content, false); return;
        // Comment and instruction contents are written unescaped, since XML has no escapes inside
        // them.
        case XML_COMMENT_NODE:
            out += "<!--";
            if (node->content) out += C(node->content);
            out += "-->";
            return;
        case XML_PI_NODE:
            out += "<?";
            out += C(node->name);
            if (node->content) {
                out += ' ';
                out += C(node->content);
            }
            out += "?>";
            return;
        // An entity reference is written by name, not expanded.
        case XML_ENTITY_REF_NODE:
            out += '&';
            out += C(node->name);
            out += ';';
            return;
        // Any other node type writes nothing.
        default: return;
    }
}

}  // namespace

std::string Document::ToString() const {
    // Only the root element's subtree is written, so comments, instructions or a type declaration
    // outside it are dropped. A document without a root gives only the declaration line.
    std::string out = "<?xml version=\"1.0\"?>\n";
    xmlNodePtr root = doc_ ? xmlDocGetRootElement(doc_) : nullptr;
    if (!root) return out;
    Serialize(out, root);
    out += '\n';
    return out;
}

void Document::Save(const std::string& path, files::SaveOptions options) const {
    // The text from ToString is handed to files::WriteFileAtomically with the given options.
    files::WriteFileAtomically(path, ToString(), options);
}

bool IsDamaged(const Document& doc, LoadState state, std::string_view rootName) {
    // A missing file is not damaged. An unreadable or recovered one is, and so is a file read in
    // full whose root element has a name other than rootName.
    return state == LoadState::Recovered || state == LoadState::Unreadable ||
           (state == LoadState::Read && doc.Root().Name() != rootName);
}

// ---- XSLT ----

std::string Transform(const Document& source, const Document& stylesheet) {
    InitLibraries();
    std::string messages;
    // The sink points at this call's local string. Reset clears it on every exit, a thrown
    // Exception included, so later messages on this thread are dropped.
    g_xsltMessages = &messages;
    struct Reset {
        ~Reset() { g_xsltMessages = nullptr; }
    } reset;

    // Throws an Exception whose text is the reason, followed by the trimmed library messages when
    // there are any; each call site frees what it has allocated before calling fail.
    auto fail = [&](const char* what) {
        std::string msg = what;
        const std::string detail = text::Trim(messages);
        if (!detail.empty()) msg += ": " + detail;
        throw Exception(msg);
    };
    if (!stylesheet.Root()) fail("The layout is not a well-formed XML document");
    if (!source.Root()) fail("Nothing to transform");

    // The stylesheet is parsed from a deep copy because xsltParseStylesheetDoc takes ownership of
    // the document it is given, freeing it with the stylesheet, and the caller's Document must
    // stay intact.
    xmlDocPtr copy = xmlCopyDoc(stylesheet.Raw(), 1);
    if (!copy) fail("Out of memory");
    xsltStylesheetPtr sheet = xsltParseStylesheetDoc(copy);
    if (!sheet) {
        // When parsing fails the copy still belongs to the caller, so it is freed here.
        xmlFreeDoc(copy);
        fail("The layout is not a valid XSL stylesheet");
    }
    if (sheet->errors > 0) {
        // Freeing a stylesheet also frees the copy it was parsed from.
        xsltFreeStylesheet(sheet);
        fail("The layout is not a valid XSL stylesheet");
    }

    xsltTransformContextPtr ctx = xsltNewTransformContext(sheet, source.Raw());
    // File and network access are forbidden on this context as well as through the defaults set in
    // InitLibraries.
    xsltSecurityPrefsPtr prefs = NewClosedSecurityPrefs();
    xsltSetCtxtSecurityPrefs(prefs, ctx);
    xsltSetTransformErrorFunc(ctx, nullptr, CollectXsltMessage);

    xmlDocPtr result = xsltApplyStylesheetUser(sheet, source.Raw(), nullptr, nullptr, nullptr, ctx);
    const bool failed = !result || ctx->state == XSLT_STATE_ERROR || ctx->state == XSLT_STATE_STOPPED;
    std::string output;
    if (!failed) {
        xmlChar* buf = nullptr;
        int len = 0;
        // The result is written as the stylesheet's xsl:output asks; a failed save leaves output
        // empty without counting as a failure.
        if (xsltSaveResultToString(&buf, &len, result, sheet) == 0 && buf) output.assign(C(buf), static_cast<size_t>(len));
        xmlFree(buf);
    }
    if (result) xmlFreeDoc(result);
    xsltFreeTransformContext(ctx);
    xsltFreeSecurityPrefs(prefs);
    xsltFreeStylesheet(sheet);
    // Everything has been freed by now, so throwing here leaves nothing allocated.
    if (failed) fail("The layout could not be applied");
    return output;
}

}  // namespace kelpics::xml
