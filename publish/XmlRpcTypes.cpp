/*
 * Builds XML-RPC values and writes them as request text. The factory functions set a type tag and
 * one payload field, each As accessor checks that tag before returning the payload, and ToXml
 * writes a value, going into structs and arrays through their GetAsXml. Structs and arrays sit
 * behind shared pointers, so copies of a value share one container, and a change made through
 * AsStruct or AsArray shows in every copy. GetRequestXml wraps the method name and each parameter
 * in a methodCall document.
 */
#include "publish/XmlRpcTypes.h"

#include <cmath>
#include <cstdio>

#include "platform/text.h"

namespace kelpics {

namespace {
constexpr const char* kCrLf = "\r\n";

// Marked noreturn so each As accessor can return its field right after the type check.
[[noreturn]] void WrongType(const char* what) { throw EXmlRpcError(std::string("Item is not a ") + what + " type"); }
}  // namespace

const char* DataTypeName(TDataType type) {
    static const char* const names[] = {"dtFloat",  "dtInteger", "dtString", "dtBoolean", "dtDateTime", "dtBase64",
                                        "dtStruct", "dtArray",   "dtError",  "dtNone",    "dtName",     "dtValue"};
    // The table follows the enum's order from zero; a value past its twelve entries reads as
    // "dtNone" instead of indexing out of bounds.
    const auto i = static_cast<size_t>(type);
    return i < sizeof names / sizeof names[0] ? names[i] : "dtNone";
}

std::string XmlRpcEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 16);
    // Walks by code point, with NextCodePoint moving pos past each one, so a multibyte UTF-8
    // sequence is copied whole from start to pos; "a<b" becomes "a&lt;b".
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = pos;
        const char32_t c = text::NextCodePoint(text, pos);
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                // Control characters other than tab and line breaks, and bytes that are no
                // UTF-8, would make the whole request unreadable for the blog.
                if ((c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xFFFE || c == 0xFFFF) break;
                // U+FFFD itself takes three bytes in UTF-8, so a replacement character that used
                // up one byte stands for a byte that was not UTF-8, while a real one in the text
                // is kept.
                if (c == 0xFFFD && pos - start == 1) break;  // an invalid byte
                out.append(text, start, pos - start);
        }
    }
    return out;
}

TRpcValue TRpcValue::String(std::string text) {
    TRpcValue v;
    v.type_ = TDataType::dtString;
    v.text_ = std::move(text);
    return v;
}

TRpcValue TRpcValue::Integer(int32_t value) {
    TRpcValue v;
    v.type_ = TDataType::dtInteger;
    v.integer_ = value;
    return v;
}

TRpcValue TRpcValue::Float(double value) {
    TRpcValue v;
    v.type_ = TDataType::dtFloat;
    v.float_ = value;
    return v;
}

TRpcValue TRpcValue::Boolean(bool value) {
    TRpcValue v;
    v.type_ = TDataType::dtBoolean;
    v.boolean_ = value;
    return v;
}

TRpcValue TRpcValue::DateTime(TDateTime value) {
    TRpcValue v;
    v.type_ = TDataType::dtDateTime;
    v.date_ = value;
    return v;
}

TRpcValue TRpcValue::Base64(std::string encoded) {
    TRpcValue v;
    v.type_ = TDataType::dtBase64;
    v.text_ = std::move(encoded);
    return v;
}

TRpcValue TRpcValue::Struct() {
    TRpcValue v;
    v.type_ = TDataType::dtStruct;
    v.struct_ = std::make_shared<TRpcStruct>();
    return v;
}

TRpcValue TRpcValue::Array() {
    TRpcValue v;
    v.type_ = TDataType::dtArray;
    v.array_ = std::make_shared<TRpcArray>();
    return v;
}

// The fault code uses the integer field and the message uses the text field, which are what
// ErrorCode and ErrorMsg read.
TRpcValue TRpcValue::Error(int code, std::string message) {
    TRpcValue v;
    v.type_ = TDataType::dtError;
    v.integer_ = code;
    v.text_ = std::move(message);
    return v;
}

const std::string& TRpcValue::AsString() const {
    if (type_ != TDataType::dtString) WrongType("string");
    return text_;
}

int32_t TRpcValue::AsInteger() const {
    if (type_ != TDataType::dtInteger) WrongType("integer");
    return integer_;
}

double TRpcValue::AsFloat() const {
    if (type_ != TDataType::dtFloat) WrongType("float");
    return float_;
}

bool TRpcValue::AsBoolean() const {
    if (type_ != TDataType::dtBoolean) WrongType("boolean");
    return boolean_;
}

TDateTime TRpcValue::AsDateTime() const {
    if (type_ != TDataType::dtDateTime) WrongType("date");
    return date_;
}

const std::string& TRpcValue::AsBase64() const {
    if (type_ != TDataType::dtBase64) WrongType("base64");
    return text_;
}

// Const, yet it returns a mutable reference: the container lives behind the shared pointer, so a
// value held by const reference can still take new members.
TRpcStruct& TRpcValue::AsStruct() const {
    if (type_ != TDataType::dtStruct) WrongType("struct");
    return *struct_;
}

TRpcArray& TRpcValue::AsArray() const {
    if (type_ != TDataType::dtArray) WrongType("array");
    return *array_;
}

std::string TRpcValue::ToXml() const {
    switch (type_) {
        case TDataType::dtString: return "<value><string>" + XmlRpcEscape(text_) + "</string></value>";
        case TDataType::dtInteger: return "<value><int>" + std::to_string(integer_) + "</int></value>";
        case TDataType::dtBoolean: return std::string("<value><boolean>") + (boolean_ ? "1" : "0") + "</boolean></value>";
        case TDataType::dtFloat: {
            char buf[64];
            // Seventeen significant digits are enough for the text to read back as the same
            // double, so 0.1 goes out as 0.10000000000000001.
            std::snprintf(buf, sizeof buf, "%.17g", float_);
            return std::string("<value><double>") + buf + "</double></value>";
        }
        case TDataType::dtDateTime: {
            const CivilDate d = DecodeDate(date_);
            const TimeOfDay t = DecodeTime(date_);
            char buf[64];
            // The date part has no separators and is followed by T and the time with colons, with
            // no time zone; the year has four digits and each other field two.
            std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d:%02d:%02d", d.year, d.month, d.day, t.hour, t.minute,
                          t.second);
            return std::string("<value><dateTime.iso8601>") + buf + "</dateTime.iso8601></value>";
        }
        // The text is stored already encoded, and the base64 alphabet has no XML special
        // characters.
        case TDataType::dtBase64: return "<value><base64>" + text_ + "</base64></value>";
        case TDataType::dtStruct: return struct_->GetAsXml();
        case TDataType::dtArray: return array_->GetAsXml();
        // dtNone, dtError and the remaining tags write an empty value element.
        default: return "<value></value>";
    }
}

// A linear scan; AddItem keeps names unique, so the first match is the only one.
bool TRpcStruct::KeyExists(const std::string& name) const {
    for (const auto& m : members_)
        if (m.first == name) return true;
    return false;
}

// The reference points into the members vector, so adding a new member later can leave it
// dangling.
const TRpcValue& TRpcStruct::Keys(const std::string& name) const {
    for (const auto& m : members_)
        if (m.first == name) return m.second;
    throw EXmlRpcError("Member not found: " + name);
}

void TRpcStruct::AddItem(const std::string& name, TRpcValue value) {
    for (auto& m : members_) {
        if (m.first == name) {
            // Replacing in place keeps the member's first position in the written order.
            m.second = std::move(value);
            return;
        }
    }
    members_.emplace_back(name, std::move(value));
}

std::string TRpcStruct::GetAsXml() const {
    std::string out = std::string("<value>") + kCrLf + "  <struct>" + kCrLf;
    for (const auto& [name, value] : members_) {
        out += std::string("    <member>") + kCrLf;
        out += "      <name>" + name + "</name>" + kCrLf;
        out += "      " + value.ToXml() + kCrLf;
        out += std::string("    </member>") + kCrLf;
    }
    out += std::string("  </struct>") + kCrLf + "</value>";
    return out;
}

std::string TRpcArray::GetAsXml() const {
    std::string out = std::string("<value>") + kCrLf + "  <array>" + kCrLf + "    <data>" + kCrLf;
    for (const auto& item : items_) out += "      " + item.ToXml() + kCrLf;
    out += std::string("  </data>") + kCrLf + "</array>" + kCrLf + "</value>";
    return out;
}

std::string TRpcFunction::GetRequestXml() const {
    std::string out;
    auto line = [&out](const std::string& s) {
        out += s;
        out += kCrLf;
        out += kCrLf;
    };
    line("<?xml version=\"1.0\"?>");
    line("<methodCall>");
    line("   <methodName>" + method_ + "</methodName>");
    line("   <params>");
    // Each parameter becomes one param element, in the order AddItem appended them.
    for (const auto& p : params_) {
        line("   <param>");
        line(p.ToXml());
        line("   </param>");
    }
    line("   </params>");
    line("</methodCall>");
    return out;
}

}  // namespace kelpics
