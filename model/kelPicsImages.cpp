/*
 * Handles the picture files of a project: file type from the extension, loading and decoding,
 * paths checked to lie directly in the project folder, BMP saving and the web image. A web image
 * is encoded as JPEG (unless flat redaction areas exist), GIF and, if worthwhile, PNG.
 * ChooseWebImageFormat picks the smallest, and the result is saved, or decoded back to show its
 * pixels. The GUI registers open and save dialog functions once through SetFileDialogs, and the
 * Ask functions use whichever are set.
 */
#include "model/kelPicsImages.h"

#include <sys/stat.h>

#include <mutex>

#include "platform/atomicFile.h"
#include "platform/codecs.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace kelpics {
namespace {

// An encoded size of 0 counts as this many bytes, and the search for the smallest starts here.
constexpr size_t kNoSize = 100'000'000;
// A JPEG that wins with at least this many bytes is taken without trying PNG.
constexpr size_t kJpegEnoughBytes = 40'000;

// One mutex guards both dialog slots. The Ask functions copy the function under the lock and call
// it after releasing it, so the lock is not held while a dialog is open.
std::mutex dialogsMutex;
TFileDialog openDialog;
TFileDialog saveDialog;

// Only the name part is searched, so "a.b/c" has no extension. The dot is included, so "shot.png"
// gives ".png".
std::string ExtensionOf(const std::string& path) {
    const std::string name = folders::ExtractFileName(path);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// An encoding of size 0 (failed or skipped) counts as kNoSize, so it loses to any real result.
size_t Counted(size_t size) { return size == 0 ? kNoSize : size; }

}  // namespace

TImageType ImageTypeOfFile(const std::string& fileName) {
    // Case-insensitive, so "Shot.JPEG" is a JPEG; the check uses the name only, never the
    // contents.
    const std::string ext = text::AsciiLower(ExtensionOf(fileName));
    if (ext == ".jpg" || ext == ".jpeg") return TImageType::Jpeg;
    if (ext == ".gif") return TImageType::Gif;
    if (ext == ".png") return TImageType::Png;
    if (ext == ".bmp") return TImageType::Bmp;
    return TImageType::Unsupported;
}

std::optional<TBitmap32> LoadImageFile(const std::string& path) {
    const TImageType type = ImageTypeOfFile(path);
    if (type == TImageType::Unsupported) throw Exception("File type is not supported");
    // A missing file gives an empty bitmap, while a file that exists but cannot be read or decoded
    // gives nullopt.
    if (!folders::FileExists(path)) return TBitmap32();
    std::string bytes;
    try {
        auto read = folders::ReadFileBytes(path);
        if (!read) return std::nullopt;
        bytes = std::move(*read);
        switch (type) {
            case TImageType::Jpeg: return codecs::DecodeJpeg(bytes);
            case TImageType::Gif: return codecs::DecodeGif(bytes);
            case TImageType::Png: return codecs::DecodePng(bytes);
            default: return codecs::DecodeBmp(bytes);
        }
    } catch (const EPictureTooLarge&) {
        throw;
    } catch (const std::exception&) {
        return std::nullopt;  // out of memory, or the file vanished while read
    }
}

// A folder separator (also the other system's) or a NUL ends a plain file name.
constexpr std::string_view kNotInAName("/\\\0", 3);

std::string ScreenFilePath(const std::string& projectFolder, const std::string& fileName) {
    // Rejecting separators, NUL, "." and ".." keeps the result directly inside the folder.
    // "sub/a.bmp" or "..\\a.bmp" give an empty path.
    if (projectFolder.empty() || fileName.empty() || fileName == "." || fileName == ".." ||
        fileName.find_first_of(kNotInAName) != std::string::npos)
        return {};
    return folders::IncludeTrailingSeparator(projectFolder) + fileName;
}

std::string ExistingScreenFile(const std::string& projectFolder, const std::string& fileName) {
    std::string path = ScreenFilePath(projectFolder, fileName);
    struct stat st {};
    // lstat does not follow links, so a symbolic link, even to a regular file, is refused, as are
    // folders.
    if (path.empty() || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return path;
}

void SaveBitmapFile(const TBitmap32& bitmap, const std::string& path) {
    files::WriteFileAtomically(path, codecs::EncodeBmp(bitmap), files::SaveOptions{true});
}

void SetFileDialogs(TFileDialog askOpen, TFileDialog askSave) {
    std::lock_guard lock(dialogsMutex);
    openDialog = std::move(askOpen);
    saveDialog = std::move(askSave);
}

std::string AskOpenFileName(const std::string& filter, const std::string& defaultExt) {
    TFileDialog dialog;
    {
        std::lock_guard lock(dialogsMutex);
        dialog = openDialog;
    }
    // With no dialog registered, the result is an empty name, the same as a cancelled dialog.
    return dialog ? dialog(filter, defaultExt) : std::string();
}

std::string AskSaveFileName(const std::string& filter, const std::string& defaultExt) {
    TFileDialog dialog;
    {
        std::lock_guard lock(dialogsMutex);
        dialog = saveDialog;
    }
    return dialog ? dialog(filter, defaultExt) : std::string();
}

std::string WebImageFilter(TWebImageFormat format) {
    switch (format) {
        case TWebImageFormat::Jpeg: return "JPEG files (.jpg)|*.jpg";
        case TWebImageFormat::Gif: return "GIF files (.gif)|*.gif";
        default: return "PNG files (.png)|*.png";
    }
}

std::string WebImageExtension(TWebImageFormat format) {
    switch (format) {
        case TWebImageFormat::Jpeg: return "jpg";
        case TWebImageFormat::Gif: return "gif";
        default: return "png";
    }
}

TWebImageFormat ChooseWebImageFormat(size_t jpegSize, size_t gifSize,
                                     const std::function<size_t(size_t sizeToBeat)>& pngSize) {
    size_t best = kNoSize;
    TWebImageFormat choice = TWebImageFormat::Jpeg;
    // Worked example: JPEG 50,000 and GIF 60,000 make JPEG best, and since JPEG won at 40,000 or
    // more PNG is never tried. With JPEG 30,000 and GIF 45,000, PNG is tried against 30,000 and
    // wins at 28,000. Ties go to the later format.
    const size_t jpeg = Counted(jpegSize);
    if (jpeg <= best) best = jpeg;
    const size_t gif = Counted(gifSize);
    if (gif <= best) {
        best = gif;
        choice = TWebImageFormat::Gif;
    }
    if (choice == TWebImageFormat::Gif || jpeg < kJpegEnoughBytes) {
        // If every encoding failed, GIF has won at kNoSize, and a PNG reported as sizeToBeat + 1
        // leaves GIF chosen.
        if (Counted(pngSize(best)) <= best) choice = TWebImageFormat::Png;
    }
    return choice;
}

void DeleteOtherWebImages(const std::string& projectFolder, const std::string& id, const std::string& kept) {
    // An empty id would build names like ".jpg", so nothing is deleted. ExistingScreenFile limits
    // deletion to regular files directly in the folder.
    if (id.empty()) return;
    for (const char* ext : {".jpg", ".gif", ".png"}) {
        const std::string name = id + ext;
        if (name == kept) continue;
        const std::string path = ExistingScreenFile(projectFolder, name);
        if (!path.empty()) folders::DeleteFileIfExists(path);
    }
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
    const std::string old = ExtensionOf(path);
    // ext must include its dot. "x/shot.gif" with ".png" gives "x/shot.png", and a path with no
    // extension simply gets ext appended.
    return path.substr(0, path.size() - old.size()) + ext;
}

std::string SaveWebImage(const TBitmap32& bitmap, const std::string& path, bool ask) {
    return SaveWebImage(bitmap, path, ask, AskSaveFileName);
}

TWebImageBytes EncodeWebImage(const TBitmap32& bitmap, const std::vector<TPixelRect>& flat) {
    // An empty bitmap gives empty bytes, which SaveWebImage and WebImagePixels treat as nothing to
    // write or show.
    if (bitmap.Empty()) return {};
    // A picture with redaction blocks is never a JPEG: its blocks would not stay one colour.
    std::string jpeg = flat.empty() ? codecs::EncodeJpeg(bitmap, 80) : std::string();
    std::string gif = codecs::EncodeGif(bitmap, flat);
    std::string png;
    const TWebImageFormat format = ChooseWebImageFormat(jpeg.size(), gif.size(), [&](size_t sizeToBeat) {
        // A PNG larger than the best so far is not wanted: its encoding stops there.
        png = codecs::EncodePng(bitmap, 8, sizeToBeat);
        // An early stop or failure yields empty output, reported as one byte over the limit so PNG
        // cannot win. png is captured so the chosen bytes can be moved out below.
        return png.empty() ? sizeToBeat + 1 : png.size();
    });
    return {format, format == TWebImageFormat::Jpeg  ? std::move(jpeg)
                    : format == TWebImageFormat::Gif ? std::move(gif)
                                                     : std::move(png)};
}

std::optional<TBitmap32> WebImagePixels(const TBitmap32& bitmap, const std::vector<TPixelRect>& flat) {
    // Decoding the chosen encoding shows the pixels exactly as the web image will carry them,
    // after any JPEG loss.
    const TWebImageBytes web = EncodeWebImage(bitmap, flat);
    if (web.Bytes.empty()) return std::nullopt;
    switch (web.Format) {
        case TWebImageFormat::Jpeg: return codecs::DecodeJpeg(web.Bytes);
        case TWebImageFormat::Gif: return codecs::DecodeGif(web.Bytes);
        case TWebImageFormat::Png: return codecs::DecodePng(web.Bytes);
    }
    return std::nullopt;
}

std::string SaveWebImage(const TBitmap32& bitmap, const std::string& path, bool ask, const TFileDialog& askSave,
                         const std::vector<TPixelRect>& flat) {
    // Nothing to write, or nowhere to write it without asking.
    if (bitmap.Empty() || (!ask && path.empty())) return {};
    const TWebImageBytes web = EncodeWebImage(bitmap, flat);
    const std::string ext = WebImageExtension(web.Format);
    // When asking, the dialog is offered the chosen format's filter and extension; otherwise the
    // extension of path is replaced by it. Either way the file's name matches its contents.
    const std::string target = ask ? (askSave ? askSave(WebImageFilter(web.Format), ext) : std::string())
                                   : ChangeFileExt(path, "." + ext);
    if (target.empty()) return {};
    files::WriteFileAtomically(target, web.Bytes, files::SaveOptions{!ask});
    // The path actually written, or empty when nothing was written.
    return target;
}

}  // namespace kelpics
