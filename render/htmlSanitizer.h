#pragma once
// The sanitizer of annotation HTML: an annotation's text keeps the tags it may keep, written so
// that no attribute of them can run script, and every other character is escaped. Stateless:
// text in, new text out (UTF-8).
#include <string>
#include <string_view>

#include "platform/stringList.h"

namespace kelpics {

// Keeps the tags named in `allowedTags` (compared without regard to case) and escapes all
// other text; CR LF outside tags becomes "<br/>". A kept tag loses every attribute that
// could run script: event handlers ("on..."), addresses with a scheme other than http,
// https or mailto, script-bearing style values, and values whose quote is never closed.
std::string SanitizeHtml(std::string_view text, const TStringList& allowedTags);
// One tag from "<" to ">": returned unchanged when allowed and harmless; when allowed but
// carrying script, written again from its name and its harmless attributes with plain names
// (name="value", the value's double quotes as "&quot;"); HtmlEscape(tag) when not allowed.
std::string SanitizeTag(std::string_view tag, const TStringList& allowedTags);
// The tags an annotation keeps on the article's pages: a, b, div, i, span, u, em, strong,
// code and pre, as a sorted list (NewSortedList).
TStringList AnnotationTags();

}  // namespace kelpics
