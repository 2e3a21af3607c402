/*
 * Keeps one entry per image file name, in order of first appearance, with its upload address and
 * remote name. The setters create entries on demand through FindOrAdd, while the getters only look
 * up and return empty text for an unknown file.
 */
#include "publish/imageHash.h"

namespace kelpics {

std::string ExtractFileExt(const std::string& fileName) {
    const size_t dot = fileName.rfind('.');
    const size_t slash = fileName.rfind('/');
    // A dot before the last slash belongs to a folder, so "dir.v2/file" has no extension;
    // "a.tar.gz" gives ".gz".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return fileName.substr(dot);
}

int TImageHash::IndexOf(const std::string& fileName) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->FileName == fileName) return static_cast<int>(i);
    return -1;
}

TImageFile* TImageHash::FindOrAdd(const std::string& fileName) {
    if (fileName.empty()) return nullptr;
    const int i = IndexOf(fileName);
    if (i >= 0) return items_[static_cast<size_t>(i)].get();
    // Entries sit behind unique pointers, so a pointer handed out stays valid when the vector
    // grows, until Clear.
    items_.push_back(std::make_unique<TImageFile>(TImageFile{fileName, {}, {}}));
    return items_.back().get();
}

void TImageHash::SetRemoteName(const std::string& fileName, const std::string& name) {
    TImageFile* f = FindOrAdd(fileName);
    if (!f) return;
    if (name.empty()) {
        f->RemoteName.clear();
        return;
    }
    const std::string ownExt = ExtractFileExt(name);
    // The name's own extension gives way to the local file's: for "img/pic.jpg", both "photo.png"
    // and "photo" become "photo.jpg".
    f->RemoteName = name.substr(0, name.size() - ownExt.size()) + ExtractFileExt(fileName);
}

void TImageHash::SetUrl(const std::string& fileName, const std::string& url) {
    if (TImageFile* f = FindOrAdd(fileName)) f->Url = url;
}

std::string TImageHash::GetUrl(const std::string& fileName) const {
    const int i = IndexOf(fileName);
    return i < 0 ? std::string() : items_[static_cast<size_t>(i)]->Url;
}

std::string TImageHash::GetRemoteName(const std::string& fileName) const {
    const int i = IndexOf(fileName);
    return i < 0 ? std::string() : items_[static_cast<size_t>(i)]->RemoteName;
}

}  // namespace kelpics
