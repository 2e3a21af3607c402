#pragma once
// Building blocks of the generated pages: escaping, form elements and links, command and
// resource addresses, URL encoding, path-to-URL conversion, a few file helpers and the frame
// every page shares (the annotation sanitizer is in htmlSanitizer.h). All functions are
// stateless: text in, new text out. Texts are UTF-8; where a rule counts characters it counts
// code points.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/stringList.h"

namespace kelpics {

// ---- Escaping and text -------------------------------------------------------------------

// "&" -> "&amp;", then "<" -> "&lt;", then '"' -> "&quot;"; ">" and "'" stay.
std::string HtmlEscape(std::string_view text);
// Every CR LF pair becomes "<br/>"; a lone CR or LF stays.
std::string LineBreaksToBr(std::string_view text);
// HtmlEscape, then LineBreaksToBr.
std::string HtmlText(std::string_view text);
// Every line break (CR LF or LF) becomes CR LF.
std::string NormalizeLineBreaks(std::string_view text);
// The first `max` characters followed by "..." when the text is longer than `max`
// characters; otherwise the text unchanged. A negative `max` counts as 0.
std::string Truncate(std::string_view text, int max);
// Every "%" doubled, so that the text prints literally when used as a format template.
std::string EscapePercent(std::string_view text);

// ---- Form elements and links -------------------------------------------------------------
// Names and extras are inserted as given. With an empty extra the blank before it remains.

std::string SubmitButton(std::string_view name, std::string_view caption, std::string_view extra = {});
std::string HiddenInput(std::string_view name, std::string_view value);
std::string CheckBox(std::string_view name, bool checked);
std::string TextInput(std::string_view name, std::string_view value, std::string_view extra = {});
std::string PasswordInput(std::string_view name, std::string_view value, std::string_view extra = {});
std::string NumberInput(std::string_view name, int64_t number, std::string_view extra = {});
// The text is escaped, the value is not.
std::string OptionTag(std::string_view text, std::string_view value, bool selected);
std::string SelectTag(std::string_view name, std::string_view options, std::string_view extra = {});
// Neither caption nor address is escaped: callers escape captions taken from user data.
std::string Link(std::string_view caption, std::string_view url, std::string_view extra = {});
std::string ResourceImage(std::string_view path, std::string_view alt, std::string_view extra = {});

// ---- Addresses ---------------------------------------------------------------------------

// "kelpics://web_open/?url=" + UrlEncode(url): opens `url` in the system's web browser.
std::string WebOpenUrl(std::string_view url);
// "kelpics://show/?file=" + UrlEncode(PathToUrlPath(projectFile)): opens a project.
std::string ShowUrl(std::string_view projectFile);
// "res://" + the full path of the running program file + path (e.g. "/GIF/loading_gif").
std::string ResourceUrl(std::string_view path);
// ":" becomes "|"; "/" stays the separator. The characters that would not come back ("%",
// "|", and "\", which on this system is part of a file name, not a separator) are written
// as "%25", "%7C" and "%5C" first, so UrlPathToPath gives every path back exactly.
std::string PathToUrlPath(std::string_view path);
// The inverse: "|" becomes ":", and "%7C", "%5C", "%25" become "|", "\", "%" again.
std::string UrlPathToPath(std::string_view text);
// The "file://" address of an absolute path: every byte but letters, digits, "-._~" and "/"
// percent-encoded, so ":", "#", "?", "%", "|" and blanks in folder names stay part of the path.
std::string FileUrl(std::string_view path);
// Trimmed; empty stays empty; "http://" put in front unless the text begins with
// "http://" or "https://" (any letter case).
std::string NormalizeHttpUrl(std::string_view text);
// UTF-8 bytes: ASCII letters and digits copied, blank -> "+", every other byte "%XX".
std::string UrlEncode(std::string_view text);
// "+" -> blank; "%XX" -> that byte when it is 1..255, else the three characters are dropped.
// A result that is not well-formed UTF-8 gives an empty text.
std::string UrlDecode(std::string_view text);

// ---- Files and lists ---------------------------------------------------------------------

// False when the file's folder (lower-cased, trimmed, with a trailing separator) begins with
// "c:\windows\"; true otherwise. Both "/" and "\" end the folder part.
bool IsOutsideWindowsFolder(std::string_view file);
// Deletes `path` when a file (not a folder) of that name exists.
void DeleteFileIfExists(const std::string& path);
// A new, empty list that keeps its items sorted and ignores duplicates, both compared
// without regard to letter case (the classic sorted string list).
TStringList NewSortedList();

// ---- Page frame --------------------------------------------------------------------------

// The first rules of every page of the page area.
inline constexpr std::string_view kContentBaseCss =
    ".page_body { text-align: left; margin: 10px; padding: 10px;}\r\n"
    ".page_body a {padding: 1px;}\r\n"
    ".page_body a:visited{ color: #05C;}.page_body a:hover{ background-color: #05C; color: #fff; "
    "text-decoration: none;}";
// The first rules of every page of the header strip.
// The strip's body is at least 70 pixels high and grows with what it shows (a subtitle, a
// title wrapped in a narrow window); the strip's view grows with it.
inline constexpr std::string_view kStripBaseCss =
    ".page_body { text-align: left; margin: 0 auto; min-height: 70px; display: flow-root; "
    "background-color: #e5f6fd; border-bottom: 1px solid #316ac5; color:#333;} body { min-width: 0; }";

// The style element: the shared body rule, then `pageCss`.
std::string StyleBlock(std::string_view pageCss);
// The XHTML 1.0 Transitional document around `head` and `body`.
std::string PageFrame(std::string_view head, std::string_view body);
// A page of the page area or of the header strip: PageFrame of the style block of the base
// rules (kContentBaseCss or kStripBaseCss) followed by the page's own rules.
std::string StyledPage(std::string_view baseCss, std::string_view rules, std::string_view body);

}  // namespace kelpics
