/*
 * Calls an XML-RPC endpoint over platform/http and turns the answer into a TRpcValue.
 * TRpcCaller::Call serializes the function, and PostRequest posts it with the caller's proxy, CA
 * file, time limits and a 64 MiB answer cap. ParseResponse resets the parser and drives
 * ScanEvents, which feeds OnStartTag, OnText and OnEndTag. Open structs and arrays wait on stack_,
 * and each finished value is attached to the innermost one, struct members taking their names from
 * pendingNames_. A value outside any container becomes result_, and a top-level struct with
 * faultCode becomes an error value.
 */
#include "publish/XmlRpcClient.h"

#include <cmath>
#include <memory>

#include "platform/http.h"
#include "platform/text.h"

namespace kelpics {

namespace {

// 64 MiB, used both as the transfer limit in PostRequest and as the size check in ParseResponse.
constexpr size_t kMaxAnswerBytes = size_t{64} << 20;

[[noreturn]] void ConversionError(const std::string& text, const char* what) {
    throw EXmlRpcError("'" + text + "' is not a valid " + what);
}

int32_t ToInteger(const std::string& text) {
    const auto v = text::ParseInt32(text::Trim(text));
    // ConversionError throws EXmlRpcError, so a bad number fails the whole parse.
    if (!v) ConversionError(text, "integer value");
    return *v;
}

double ToFloat(const std::string& text) {
    const auto v = text::ParseDecimal(text);
    // NaN and infinities are rejected along with unparsable text.
    if (!v || !std::isfinite(*v)) ConversionError(text, "floating point value");
    return *v;
}

TDateTime ToDateTime(const std::string& raw) {
    const std::string text = text::Trim(raw);
    // yyyymmddThh:mm:ss, also with dashes in the date (yyyy-mm-ddThh:mm:ss) as some servers send.
    std::string digits = text;
    // Dropping the two dashes puts both forms on the same fixed offsets: year 0-3, month 4-5, day
    // 6-7, hour 9-10, minute 12-13, second 15-16. The separators at 8, 11 and 14 are not checked.
    if (text.size() >= 10 && text[4] == '-' && text[7] == '-')
        digits = text.substr(0, 4) + text.substr(5, 2) + text.substr(8);
    auto part = [&](size_t pos, size_t len) -> int {
        // Text too short for a field throws rather than reading past the end.
        if (digits.size() < pos + len) ConversionError(text, "date and time");
        const auto v = text::ParseInt32(digits.substr(pos, len));
        if (!v || *v < 0) ConversionError(text, "date and time");
        return *v;
    };
    const int year = part(0, 4), month = part(4, 2), day = part(6, 2);
    const int hour = part(9, 2), minute = part(12, 2), second = part(15, 2);
    // A second of 60 allows a leap second; the day is not checked against the month.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        ConversionError(text, "date and time");
    return EncodeDateTime(year, month, day, hour, minute, second);
}

bool ToBoolean(const std::string& raw) {
    // Trimmed and case-insensitive, so " TRUE " is true.
    const std::string text = text::AsciiLower(text::Trim(raw));
    if (text == "1" || text == "true") return true;
    if (text == "0" || text == "false") return false;
    // ConversionError never returns, so the function needs no final return.
    ConversionError(raw, "boolean value");
}

// Character and the five predefined entity references resolved; others stay as written.
std::string DecodeText(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    size_t i = 0;
    while (i < raw.size()) {
        const char c = raw[i];
        // A reference is short: the ";" is looked for within a few characters only, so a text
        // full of "&" stays linear.
        size_t semi = std::string_view::npos;
        // The ';' must come within 12 characters and before any '&' or '<'. For example, "&amp;"
        // finds it at offset 3, while in "& x" the '&' is copied literally.
        if (c == '&') {
            const std::string_view candidate = raw.substr(i + 1, 12);
            const size_t found = candidate.find_first_of(";&<");
            if (found != std::string_view::npos && candidate[found] == ';') semi = i + 1 + found;
        }
        if (semi == std::string_view::npos) {
            out += c;
            ++i;
            continue;
        }
        const std::string_view ref = raw.substr(i + 1, semi - i - 1);
        if (ref == "amp")
            out += '&';
        else if (ref == "lt")
            out += '<';
        else if (ref == "gt")
            out += '>';
        else if (ref == "quot")
            out += '"';
        else if (ref == "apos")
            out += '\'';
        else if (ref.size() > 1 && ref[0] == '#') {
            // For example, "&#x41;" reads the hex digits "41" into cp 0x41 and appends 'A'.
            const bool hex = ref[1] == 'x' || ref[1] == 'X';
            const std::string_view digits = ref.substr(hex ? 2 : 1);
            uint32_t cp = 0;
            bool ok = !digits.empty();
            for (char d : digits) {
                int v = -1;
                if (d >= '0' && d <= '9')
                    v = d - '0';
                else if (hex && d >= 'a' && d <= 'f')
                    v = d - 'a' + 10;
                else if (hex && d >= 'A' && d <= 'F')
                    v = d - 'A' + 10;
                // Checking before the multiply keeps cp within uint32: at most 0x10FFFF * 16 + 15.
                if (v < 0 || cp > 0x10FFFF) {
                    ok = false;
                    break;
                }
                cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
            }
            // A numeric reference that is invalid, zero or beyond 0x10FFFF produces no output at
            // all.
            if (ok && cp != 0 && cp <= 0x10FFFF) text::AppendUtf8(out, cp);
        } else {
            // Unknown named references, for example "&nbsp;", are kept as written.
            out.append(raw.substr(i, semi - i + 1));
        }
        i = semi + 1;
    }
    return out;
}

// The name runs to the first whitespace or '/' and is upper-cased, so "dateTime.iso8601" becomes
// "DATETIME.ISO8601".
std::string TagName(std::string_view inside) {
    size_t end = 0;
    while (end < inside.size() &&
           !(inside[end] == ' ' || inside[end] == '\t' || inside[end] == '\r' || inside[end] == '\n' || inside[end] == '/'))
        ++end;
    return text::AsciiUpper(text::Trim(inside.substr(0, end)));
}

}  // namespace

// A lenient event scanner: start tags, end tags and runs of text, in document order.
// Declarations, processing instructions, comments, CDATA sections, document type
// declarations and empty-element tags raise no event. Nothing is fetched or expanded.
template <typename Sink>
void ScanEvents(std::string_view s, Sink& sink) {
    // The sink can stop the scan between any two events.
    size_t i = 0;
    while (i < s.size() && !sink.Stopped()) {
        if (s[i] != '<') {
            const size_t lt = s.find('<', i);
            const size_t end = lt == std::string_view::npos ? s.size() : lt;
            // A text run ends at the next '<' and reaches the sink already decoded.
            sink.OnText(DecodeText(s.substr(i, end - i)));
            i = end;
            continue;
        }
        auto skipTo = [&](std::string_view close, size_t from) {
            const size_t e = s.find(close, from);
            return e == std::string_view::npos ? s.size() : e + close.size();
        };
        // Unterminated constructs skip to the end of the input, so nothing after them raises an
        // event.
        if (s.compare(i, 2, "<?") == 0) {
            i = skipTo("?>", i + 2);
            continue;
        }
        if (s.compare(i, 4, "<!--") == 0) {
            i = skipTo("-->", i + 4);
            continue;
        }
        if (s.compare(i, 9, "<![CDATA[") == 0) {
            i = skipTo("]]>", i + 9);
            continue;
        }
        if (s.compare(i, 2, "<!") == 0) {
            // A declaration up to its ">", or a document type with an internal subset up to
            // "]>". Only the declaration's own characters are looked at: a text full of "<!"
            // is read in linear time.
            const size_t gt = s.find('>', i);
            const size_t end = gt == std::string_view::npos ? s.size() : gt;
            // A '[' before the first '>', as in a doctype with an internal subset, makes the skip
            // run to "]>".
            const size_t bracket = s.substr(i, end - i).find('[');
            if (bracket != std::string_view::npos)
                i = skipTo("]>", i + bracket);
            else
                i = end == s.size() ? s.size() : end + 1;
            continue;
        }
        // A tag: up to the ">" outside quoted attribute values.
        size_t j = i + 1;
        char quote = 0;
        // A '>' inside a quoted attribute value does not end the tag.
        while (j < s.size() && (quote || s[j] != '>')) {
            if (quote && s[j] == quote)
                quote = 0;
            else if (!quote && (s[j] == '"' || s[j] == '\''))
                quote = s[j];
            ++j;
        }
        // Events already given stand; the rest of the input is ignored.
        if (j >= s.size()) return;  // unterminated
        const std::string_view inside = s.substr(i + 1, j - i - 1);
        i = j + 1;
        if (!inside.empty() && inside[0] == '/') {
            sink.OnEndTag(TagName(inside.substr(1)));
        } else if (!inside.empty() && inside.back() == '/') {
            continue;  // empty-element tag
        } else {
            sink.OnStartTag(TagName(inside));
        }
    }
}

namespace {}  // namespace

TRpcValue TRpcClientParser::ParseResponse(const std::string& answer) {
    // Resetting every field lets one parser read several answers.
    result_ = TRpcValue();
    stack_.clear();
    pendingNames_.clear();
    lastTag_.clear();

    tooDeep_ = false;
    // 600 for an empty answer, 601 for anything else that is not a usable payload.
    if (text::Trim(answer).empty()) return TRpcValue::Error(600, "The xml-rpc server returned a empty response");
    // "?xml" may appear anywhere in the answer for it to be accepted.
    if (answer.find("?xml") == std::string::npos)
        return TRpcValue::Error(601, "Invalid payload received from xml-rpc server\r\n" + text::Left(answer, 200));
    if (answer.size() > kMaxAnswerBytes)
        return TRpcValue::Error(601, "Invalid payload received from xml-rpc server\r\n" + text::Left(answer, 200));

    ScanEvents(answer, *this);
    // A partial tree is discarded so no half-built value escapes.
    if (tooDeep_) {
        stack_.clear();
        pendingNames_.clear();
        result_ = TRpcValue();
        return TRpcValue::Error(601, "Invalid payload received from xml-rpc server\r\nThe answer nests values more than " +
                                         std::to_string(kMaxNesting) + " levels deep");
    }
    return result_;
}

void TRpcClientParser::OnStartTag(const std::string& name) {
    // Every start tag is remembered, because OnText types its text by the tag that came just
    // before it.
    lastTag_ = name;
    if (name != "STRUCT" && name != "ARRAY") return;
    if (stack_.size() >= kMaxNesting) {
        // No blog nests its answers this deep; a value this deep would only exhaust the stack.
        tooDeep_ = true;
        return;
    }
    if (name == "STRUCT")
        stack_.push_back(TRpcValue::Struct());
    else
        stack_.push_back(TRpcValue::Array());
}

std::string TRpcClientParser::PopPendingName() {
    // A struct member with no preceding name gets an empty key.
    if (pendingNames_.empty()) return {};
    std::string name = std::move(pendingNames_.back());
    pendingNames_.pop_back();
    return name;
}

void TRpcClientParser::Attach(TRpcValue value) {
    // A value outside any container is the whole answer.
    if (stack_.empty()) {
        result_ = std::move(value);
        return;
    }
    TRpcValue& top = stack_.back();
    if (top.Type() == TDataType::dtStruct)
        top.AsStruct().AddItem(PopPendingName(), std::move(value));
    else
        top.AsArray().AddItem(std::move(value));
}

void TRpcClientParser::OnText(const std::string& text) {
    // Whitespace-only runs are ignored, and lastTag_ is cleared after use, so only the first text
    // after a start tag counts.
    if (text::Trim(text).empty() || lastTag_.empty()) return;
    std::string tag = lastTag_;
    lastTag_.clear();
    // A value with no type element is a string.
    if (tag == "VALUE") tag = "STRING";
    if (tag == "NAME") {
        pendingNames_.push_back(text);
        return;
    }
    if (tag == "STRING")
        Attach(TRpcValue::String(text == "[NULL]" ? std::string() : text));
    else if (tag == "INT" || tag == "I4")
        Attach(TRpcValue::Integer(ToInteger(text)));
    else if (tag == "DOUBLE")
        Attach(TRpcValue::Float(ToFloat(text)));
    else if (tag == "DATETIME.ISO8601")
        Attach(TRpcValue::DateTime(ToDateTime(text)));
    else if (tag == "BASE64")
        Attach(TRpcValue::Base64(text));
    else if (tag == "BOOLEAN")
        Attach(TRpcValue::Boolean(ToBoolean(text)));
}

void TRpcClientParser::OnEndTag(const std::string& name) {
    if (name == "STRUCT" || name == "ARRAY") {
        const TDataType kind = name == "STRUCT" ? TDataType::dtStruct : TDataType::dtArray;
        // An end tag that does not close the innermost open container is ignored.
        if (stack_.empty() || stack_.back().Type() != kind) return;
        TRpcValue done = std::move(stack_.back());
        stack_.pop_back();
        if (stack_.empty()) {
            // Only a top-level struct can be a fault; a faultString that is not a string leaves
            // the message empty.
            if (kind == TDataType::dtStruct && done.AsStruct().KeyExists("faultCode")) {
                const TRpcStruct& s = done.AsStruct();
                const int code = s.Keys("faultCode").AsInteger();
                std::string message;
                if (s.KeyExists("faultString") && s.Keys("faultString").Type() == TDataType::dtString)
                    message = s.Keys("faultString").AsString();
                result_ = TRpcValue::Error(code, message);
            } else {
                result_ = std::move(done);
            }
            return;
        }
        Attach(std::move(done));
        return;
    }
    // Closing PARAMS while containers are still open takes the innermost one as the result.
    if (name == "PARAMS" && !stack_.empty()) {
        result_ = std::move(stack_.back());
        stack_.clear();
        pendingNames_.clear();
    }
}

std::string TRpcCaller::Url() const {
    const std::string host = text::UrlHost(Host);
    if (UseTls) return "https://" + host + ":" + std::to_string(Port) + EndPointPath;
    if (Port == 80) return "http://" + host + EndPointPath;
    return "http://" + host + ":" + std::to_string(Port) + EndPointPath;
}

TRpcValue TRpcCaller::Call(const TRpcFunction& call) { return ParseResponse(PostRequest(call.GetRequestXml())); }

std::string TRpcCaller::PostRequest(const std::string& request) {
    http::Request req;
    req.url = Url();
    req.body = request;
    req.headers = {{"Accept", "*/*"},
                   {"Content-Type", "text/xml"},
                   {"Connection", "Keep-Alive"},
                   {"Content-Length", std::to_string(request.size())},
                   {"User-Agent", UserAgent}};
    // Proxy settings are set only when a proxy host is configured.
    if (!ProxyHost.empty()) {
        req.proxy.host = ProxyHost;
        req.proxy.port = ProxyPort;
        req.proxy.user = ProxyUser;
        req.proxy.password = ProxyPassword;
        req.proxy.basicAuth = ProxyBasicAuth;
    }
    req.caFile = CaFile;
    req.connectTimeoutSeconds = ConnectTimeoutSeconds;
    req.idleTimeoutSeconds = IdleTimeoutSeconds;
    req.totalTimeoutSeconds = CallTimeoutSeconds;
    req.maxAnswerBytes = kMaxAnswerBytes;
    req.cancel = Cancel;
    req.session = Session;
    // Only the answer's body is handed to ParseResponse.
    return http::Post(req).body;
}

}  // namespace kelpics
