#pragma once
// A "multipart/form-data" request body built in memory: text parts and file parts.
#include <string>
#include <string_view>

namespace kelpics {

class TMsMultiPartFormDataStream {
public:
    TMsMultiPartFormDataStream();

    // 27 hyphens and the local time as mmddyyhhnnsszzz.
    static std::string MakeBoundary();

    const std::string& Boundary() const { return boundary_; }
    const std::string& ContentTypeHeader() const { return contentTypeHeader_; }
    bool AtFirstPart() const { return atFirstPart_; }

    // A text part. The value goes through one formatting step in which "%%" becomes "%":
    // callers hand in EscapePercent of their text so that it arrives byte for byte.
    void AppendField(const std::string& name, std::string_view value);
    void AppendFile(const std::string& name, const std::string& fileName, std::string_view content,
                    const std::string& contentType);
    void CloseBody();

    const std::string& Bytes() const { return bytes_; }
    std::string& Bytes() { return bytes_; }

private:
    std::string boundary_;
    std::string contentTypeHeader_;
    bool atFirstPart_ = true;
    std::string bytes_;
};

}  // namespace kelpics
