/*
 * Builds a multipart/form-data body in one string. The constructor fixes a boundary taken from the
 * local clock and the matching Content-Type header value. AppendField and AppendFile add parts,
 * and CloseBody writes the closing delimiter. Each delimiter is written as CRLF, "--" and the
 * boundary, except before a first text part; atFirstPart_ tracks that case.
 */
#include "publish/MsMultiPartFormData.h"

#include <cstdio>

#include "platform/clock.h"

namespace kelpics {

namespace {
constexpr const char* kCrLf = "\r\n";

// Collapses each "%%" pair into one "%" and copies every other byte as it is: "a%%%b" gives
// "a%%b", and a lone trailing "%" is kept.
std::string FormatValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        out += value[i];
        if (value[i] == '%' && i + 1 < value.size() && value[i + 1] == '%') ++i;
    }
    return out;
}
}  // namespace

TMsMultiPartFormDataStream::TMsMultiPartFormDataStream()
    : boundary_(MakeBoundary()), contentTypeHeader_("multipart/form-data; boundary=" + boundary_) {}

std::string TMsMultiPartFormDataStream::MakeBoundary() {
    const TDateTime now = Now();
    const CivilDate d = DecodeDate(now);
    const TimeOfDay t = DecodeTime(now);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d%02d%02d%02d%03d", d.month, d.day, d.year % 100, t.hour, t.minute, t.second,
                  t.millisecond);
    // The result is 27 hyphens and then 15 digits: two each for month, day, year modulo 100, hour,
    // minute and second, and three for milliseconds.
    return std::string(27, '-') + buf;
}

void TMsMultiPartFormDataStream::AppendField(const std::string& name, std::string_view value) {
    if (!atFirstPart_) bytes_ += kCrLf;
    bytes_ += "--" + boundary_ + kCrLf;
    bytes_ += "Content-Disposition: form-data; name=\"" + name + "\"" + kCrLf + kCrLf;
    bytes_ += FormatValue(value);
    atFirstPart_ = false;
}

void TMsMultiPartFormDataStream::AppendFile(const std::string& name, const std::string& fileName, std::string_view content,
                                            const std::string& contentType) {
    bytes_ += kCrLf;
    bytes_ += "--" + boundary_ + kCrLf;
    bytes_ += "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + fileName + "\"" + kCrLf;
    bytes_ += "Content-Type: " + contentType + "\r\n\r\n";
    bytes_.append(content);
}

void TMsMultiPartFormDataStream::CloseBody() {
    bytes_ += kCrLf;
    bytes_ += "--" + boundary_ + "--" + kCrLf;
    // The flag is set back so the next AppendField writes no leading CRLF; bytes_ itself is not
    // cleared.
    atFirstPart_ = true;
}

}  // namespace kelpics
