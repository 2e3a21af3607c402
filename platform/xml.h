#pragma once
// XML document services over libxml2 and libxslt.
//
// Each use makes a fresh Document. Handles (Node, Element) do not own their node: they are
// valid while their document lives. Loading and parsing report success with a flag and never
// throw; saving throws kelpics::Exception. Writers add their own line-feed text nodes; nothing
// is indented. Outside input is parsed without network access, without loading external DTDs
// or entities, and documents that declare entities are refused.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/atomicFile.h"

struct _xmlDoc;
struct _xmlNode;

namespace kelpics::xml {

class Element;

class Node {
public:
    Node() = default;
    explicit Node(_xmlNode* n) : node_(n) {}

    bool IsNull() const { return node_ == nullptr; }
    explicit operator bool() const { return node_ != nullptr; }
    bool IsElement() const;
    bool IsText() const;  // text or CDATA
    // The element name; empty for other nodes.
    std::string Name() const;
    Element AsElement() const;  // null when not an element
    // The text of a text node, or of an element and its descendants; as it stands.
    std::string Content() const;
    _xmlNode* Raw() const { return node_; }

protected:
    _xmlNode* node_ = nullptr;
};

class Element : public Node {
public:
    Element() = default;
    explicit Element(_xmlNode* n) : Node(n) {}

    // The value of an attribute, or none when absent.
    std::optional<std::string> Attribute(const char* name) const;
    // Sets an attribute; a new attribute goes after the existing ones, an existing one keeps
    // its place. Characters that XML 1.0 cannot hold are left out.
    void SetAttribute(const char* name, std::string_view value);
    void SetAttribute(const char* name, long long value);

    void AppendChild(const Node& child);
    // Appends a text node holding one line feed.
    void AppendLineFeed();

    // All child nodes, text nodes included, in document order.
    std::vector<Node> ChildNodes() const;
    size_t ChildCount() const;
    // The first child element of that name, or a null element.
    Element SelectSingle(const char* name) const;
    // The child elements of that name, in document order.
    std::vector<Element> SelectChildren(const char* name) const;
    // The text of the element and its descendants, without leading and trailing white space.
    std::string Text() const;
    // The text of the element and its descendants as it stands.
    std::string RawText() const;
};

// What reading a file found.
enum class LoadState {
    Missing,     // there is no such file: nothing was lost
    Read,        // read whole
    Recovered,   // damaged; the document holds what a recovering parse could take from it
    Unreadable,  // damaged or not a readable file; the document is empty
};

// Bounds on what reading a file of the program's builds in memory. The whole file is still
// parsed (so whether it is well-formed is still known); what lies past a bound is never built.
struct ReadLimits {
    // Elements of these names keep their first `max` child elements; what follows the last
    // kept one inside the element (elements, text, comments) is never built.
    std::vector<std::pair<std::string, size_t>> childElements;
    // About the most memory the document may take (its nodes, attributes and text, roughly
    // counted as libxml2 allocates them): reading stops where it would take more, and the
    // document holds what came before (LoadState::Recovered).
    size_t maxDocumentMemory = SIZE_MAX;
    // A document type declaration (<!DOCTYPE ...>) is read; when false, a document with one is
    // refused (LoadState::Unreadable) before anything of its declarations is read: the parser
    // builds a declaration's content model whole before the tree builder sees it.
    bool allowDocumentType = true;
};

class Document {
public:
    Document();
    ~Document();
    Document(Document&& other) noexcept;
    Document& operator=(Document&& other) noexcept;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Replaces the content with the file's; false (and an empty document) when the file is
    // missing, unreadable or not well-formed.
    bool Load(const std::string& path);
    // Replaces the content with the parsed text; false (and an empty document) when malformed.
    bool Parse(std::string_view text);
    // Replaces the content with UTF-8 HTML as libxml2's HTML parser reads it: it closes and
    // mends tags as browsers do, but stops reading at 256 levels of nesting. False only for an
    // empty or oversized text.
    bool ParseHtml(std::string_view text);
    // Load for the program's own files: a file that exists but does not parse is read again
    // leniently (stray bytes that are no UTF-8 taken as Latin-1, then libxml2's recovering
    // parse), and the result says what was found. The file is read in pieces as it is parsed
    // (it is never held whole), and the document is built within `limits`.
    LoadState LoadOrRecover(const std::string& path, const ReadLimits& limits = {});

    Element CreateElement(const char* name);
    Node CreateTextNode(std::string_view text);
    void SetRoot(const Element& root);
    Element Root() const;

    // The document as text: the declaration <?xml version="1.0"?>, a line feed, the root
    // element, a line feed. UTF-8.
    std::string ToString() const;
    // Writes ToString() to a temporary file in the same folder, flushes it to disk and renames
    // it over `path`, so the old file stays whole when anything fails. Throws
    // kelpics::Exception ("Cannot save file ...") on failure.
    void Save(const std::string& path, files::SaveOptions options = {}) const;

    _xmlDoc* Raw() const { return doc_; }

private:
    bool Adopt(_xmlDoc* parsed);
    _xmlDoc* doc_ = nullptr;
};

// True when a file of the program was not read whole (LoadState::Recovered or Unreadable), or
// was read whole but its root is not the element `rootName` (a file that is not ours is not
// written over either): what files::DamageGuard::Loaded takes.
bool IsDamaged(const Document& doc, LoadState state, std::string_view rootName);

// Applies an XSLT 1.0 stylesheet to a document and gives the output as text, serialized by
// the stylesheet's output method. Throws kelpics::Exception with the processor's message
// when the stylesheet does not compile or the transformation fails.
std::string Transform(const Document& source, const Document& stylesheet);

}  // namespace kelpics::xml
