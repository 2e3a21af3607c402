#pragma once
// The images of one publication: file name (relative to the project folder), the address the
// blog gave the upload, and the name it was uploaded under.
#include <memory>
#include <string>
#include <vector>

namespace kelpics {

struct TImageFile {
    std::string FileName;
    std::string Url;
    std::string RemoteName;
};

class TImageHash {
public:
    void Clear() { items_.clear(); }
    int IndexOf(const std::string& fileName) const;
    // The entry of the file, appended when new; none for an empty name.
    TImageFile* FindOrAdd(const std::string& fileName);
    // RemoteName becomes the name with the file's own extension; an empty name clears it.
    void SetRemoteName(const std::string& fileName, const std::string& name);
    void SetUrl(const std::string& fileName, const std::string& url);
    std::string GetUrl(const std::string& fileName) const;
    std::string GetRemoteName(const std::string& fileName) const;
    const std::string& FileNameAt(int i) const { return items_.at(static_cast<size_t>(i))->FileName; }
    int Count() const { return static_cast<int>(items_.size()); }

private:
    std::vector<std::unique_ptr<TImageFile>> items_;
};

// The extension of a file name with its dot ("" when it has none).
std::string ExtractFileExt(const std::string& fileName);

}  // namespace kelpics
