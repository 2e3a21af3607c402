/*
 * Holds the open screen's proposals and turns each into a redaction mark or a dismissal. Set keeps
 * only the findings that match no dismissed one by kind and box. Accept and AcceptAll return marks
 * built by RedactionOf, and Dismiss moves a proposal into the dismissed list. That list is kept in
 * the words file: ReadDismissed's result feeds Set, and Dismissed() is what WriteDismissed is
 * given. Both act only on a file whose digest attribute equals the given digest.
 */
#include "editor/screenProposals.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "editor/screenScan.h"
#include "platform/errors.h"
#include "platform/text.h"
#include "platform/xml.h"

#include <libxml/tree.h>

namespace kelpics {
namespace {

// The same finding: kind and box (its text may be read a little differently another time).
bool Same(const TPrivateFinding& a, const TPrivateFinding& b) {
    // The box is compared exactly, so a finding read one pixel wider counts as new and is proposed
    // again.
    return a.Kind == b.Kind && a.X == b.X && a.Y == b.Y && a.W == b.W && a.H == b.H;
}

struct TKindWords {
    const char* one;
    const char* many;
};

// Every enumerator has a case; the return after the switch only serves a value outside them.
TKindWords WordsOf(TPrivateKind kind) {
    switch (kind) {
        case TPrivateKind::EmailAddress: return {"an e-mail address", "e-mail addresses"};
        case TPrivateKind::AddressWithPassword: return {"an address with a password", "addresses with a password"};
        case TPrivateKind::Ipv4Address: return {"an IPv4 address", "IPv4 addresses"};
        case TPrivateKind::Ipv6Address: return {"an IPv6 address", "IPv6 addresses"};
        case TPrivateKind::PrivateKey: return {"a private key", "private keys"};
        case TPrivateKind::AccessToken: return {"an access token", "access tokens"};
        case TPrivateKind::Secret: return {"a secret", "secrets"};
        case TPrivateKind::CardNumber: return {"a card number", "card numbers"};
        case TPrivateKind::Iban: return {"an IBAN", "IBANs"};
        case TPrivateKind::HomeFolder: return {"a home folder", "home folders"};
        case TPrivateKind::LoginName: return {"a login name", "login names"};
        case TPrivateKind::HostName: return {"a host name", "host names"};
    }
    return {"private data", "private data"};
}

}  // namespace

// The dismissed list is replaced, not merged; findings keep their order, and duplicates among them
// are kept.
void TScreenProposals::Set(const std::vector<TPrivateFinding>& found, const std::vector<TPrivateFinding>& dismissed) {
    dismissed_ = dismissed;
    items_.clear();
    for (const TPrivateFinding& f : found)
        if (std::none_of(dismissed_.begin(), dismissed_.end(), [&](const TPrivateFinding& d) { return Same(d, f); }))
            items_.push_back(f);
}

// at() throws std::out_of_range on a bad index (a negative i turns into a huge size_t) before
// anything is erased; after a success, every later proposal's index drops by one.
TMark TScreenProposals::Accept(int i, int width, int height) {
    TMark mark = RedactionOf(items_.at(size_t(i)), width, height);
    items_.erase(items_.begin() + i);
    return mark;
}

// Only the in-memory list grows; the caller passes Dismissed() to WriteDismissed to keep it in the
// words file.
void TScreenProposals::Dismiss(int i) {
    dismissed_.push_back(items_.at(size_t(i)));
    items_.erase(items_.begin() + i);
}

std::vector<TMark> TScreenProposals::AcceptAll(int width, int height) {
    std::vector<TMark> marks;
    for (const TPrivateFinding& f : items_) marks.push_back(RedactionOf(f, width, height));
    items_.clear();
    return marks;
}

// Counts each kind in the order it first appears, then joins them: e-mail, card, card gives "an
// e-mail address, 2 card numbers"; no findings give an empty string.
std::string KindsText(const std::vector<TPrivateFinding>& findings) {
    std::vector<std::pair<TPrivateKind, int>> counts;  // in the order first found
    for (const TPrivateFinding& f : findings) {
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == f.Kind; });
        if (it == counts.end())
            counts.push_back({f.Kind, 1});
        else
            ++it->second;
    }
    std::string out;
    for (const auto& [kind, n] : counts) {
        if (!out.empty()) out += ", ";
        out += n == 1 ? std::string(WordsOf(kind).one) : std::to_string(n) + " " + WordsOf(kind).many;
    }
    return out;
}

std::string PendingProposalsText(const std::vector<std::pair<int, std::vector<TPrivateFinding>>>& screens) {
    std::string out;
    // Screens with no findings give no line; each line ends in a line feed.
    for (const auto& [number, findings] : screens)
        if (!findings.empty()) out += "Screen " + std::to_string(number) + ": " + KindsText(findings) + "\n";
    return out;
}

// Any failure (no regular file, a load that fails, another root name, a missing or different
// digest) gives an empty list rather than an error.
std::vector<TPrivateFinding> ReadDismissed(const std::string& wordsPath, const std::string& digest) {
    std::vector<TPrivateFinding> out;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(wordsPath, ec)) return out;
    xml::Document doc;
    if (!doc.Load(wordsPath)) return out;
    const xml::Element root = doc.Root();
    if (!root || root.Name() != "screen_words" || root.Attribute("digest").value_or("") != digest) return out;
    const auto number = [](const xml::Element& e, const char* name) {
        // A missing or unreadable number becomes -1, which the box check below rejects.
        return text::ParseInt32(e.Attribute(name).value_or("")).value_or(-1);
    };
    for (const xml::Element& e : root.SelectChildren("dismissed")) {
        const std::string kind = e.Attribute("kind").value_or("");
        // The kind is matched by name against the rules' kinds; an unknown name drops the element,
        // and the break keeps one finding per element.
        for (const auto& rule : PrivateDataRules()) {
            if (kind != PrivateKindName(rule.Kind)) continue;
            // The text stays empty: only kind and box are stored, and Same ignores the text.
            TPrivateFinding f{rule.Kind, number(e, "x"), number(e, "y"), number(e, "w"), number(e, "h"), {}};
            if (f.X >= 0 && f.Y >= 0 && f.W > 0 && f.H > 0) out.push_back(f);
            break;
        }
    }
    return out;
}

// Every old dismissed element is removed and the given list is written in its place, so an empty
// list clears them. Returns false when the file will not load, belongs to other pixels or cannot
// be saved.
bool WriteDismissed(const std::string& wordsPath, const std::string& digest, const std::vector<TPrivateFinding>& dismissed) {
    xml::Document doc;
    if (!doc.Load(wordsPath)) return false;
    xml::Element root = doc.Root();
    if (!root || root.Name() != "screen_words" || root.Attribute("digest").value_or("") != digest) return false;
    for (xml::Element& old : root.SelectChildren("dismissed")) {
        xmlNode* raw = old.Raw();
        xmlUnlinkNode(raw);
        xmlFreeNode(raw);
    }
    // Only the kind and the box: the dismissed text itself is not written again.
    for (const TPrivateFinding& f : dismissed) {
        xml::Element e = doc.CreateElement("dismissed");
        e.SetAttribute("kind", PrivateKindName(f.Kind));
        e.SetAttribute("x", f.X), e.SetAttribute("y", f.Y), e.SetAttribute("w", f.W), e.SetAttribute("h", f.H);
        root.AppendChild(e);
        root.AppendLineFeed();
    }
    // Save reports failure by throwing; the caller gets false instead.
    try {
        doc.Save(wordsPath);
    } catch (const Exception&) {
        return false;
    }
    return true;
}

}  // namespace kelpics
