#pragma once
// Image files: loading a picture the user chose, the full-size ".bmp" of a screen, and the
// web image of a screen written as the smallest of JPEG, GIF and PNG.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/bitmap.h"

namespace kelpics {

enum class TImageType { Unsupported, Jpeg, Gif, Png, Bmp };

// By the extension, without regard to case: ".jpg" and ".jpeg", ".gif", ".png", ".bmp".
TImageType ImageTypeOfFile(const std::string& fileName);

// The picture of an image file:
// - an unsupported type fails with "File type is not supported";
// - a path that names no existing file gives an empty bitmap (0 by 0);
// - a file that cannot be read or decoded gives none, without a message;
// - a picture above the size limits fails with EPictureTooLarge (its message says so).
std::optional<TBitmap32> LoadImageFile(const std::string& path);

// The one way to a screen's file: the path of `fileName` in the project folder when it is a
// plain file name (no folder part, not "." or ".."); empty otherwise, and when there is no
// folder. A name from a project file never reaches outside its folder.
std::string ScreenFilePath(const std::string& projectFolder, const std::string& fileName);
// ScreenFilePath when it names an existing regular file (a symbolic link does not count);
// empty otherwise: the image is missing.
std::string ExistingScreenFile(const std::string& projectFolder, const std::string& fileName);

// Writes the full-size image of a screen: an uncompressed 32-bit BMP, atomically, readable by
// its owner only. A failure to write surfaces as kelpics::Exception.
void SaveBitmapFile(const TBitmap32& bitmap, const std::string& path);

// The open and save dialogs belong to the window, which installs them at start; tests install
// their own. Each is given a filter ("JPEG files (.jpg)|*.jpg", ...) and a default extension,
// and gives the chosen path or empty text when cancelled. The open dialog takes only existing
// files; the save dialog asks before overwriting and appends the default extension to a name
// typed without one.
using TFileDialog = std::function<std::string(const std::string& filter, const std::string& defaultExt)>;
void SetFileDialogs(TFileDialog askOpen, TFileDialog askSave);
// The installed dialogs; empty text (as if cancelled) when none is installed.
std::string AskOpenFileName(const std::string& filter, const std::string& defaultExt);
std::string AskSaveFileName(const std::string& filter, const std::string& defaultExt);

enum class TWebImageFormat { Jpeg, Gif, Png };

// The save dialog's filter and default extension ("jpg", "gif", "png") of a format.
std::string WebImageFilter(TWebImageFormat format);
std::string WebImageExtension(TWebImageFormat format);

// The choice of the web image's format from the encoded sizes (in bytes; 0 means the encoder
// gave nothing). The PNG is encoded (pngSize called) only when the GIF is the choice so far or
// the JPEG won with fewer than 40,000 bytes; pngSize is told the size to beat, and may give
// any larger size once it knows the PNG is larger. Ties go to the later format.
TWebImageFormat ChooseWebImageFormat(size_t jpegSize, size_t gifSize,
                                     const std::function<size_t(size_t sizeToBeat)>& pngSize);

// The web image of a bitmap as SaveWebImage writes it: its format and its file's bytes (empty
// for an empty bitmap).
struct TWebImageBytes {
    TWebImageFormat Format = TWebImageFormat::Png;
    std::string Bytes;
};
TWebImageBytes EncodeWebImage(const TBitmap32& bitmap, const std::vector<TPixelRect>& flat = {});
// The pixels the web image of the bitmap shows (its bytes decoded: a JPEG's losses, a GIF's
// palette and dithering included); none for an empty bitmap.
std::optional<TBitmap32> WebImagePixels(const TBitmap32& bitmap, const std::vector<TPixelRect>& flat = {});

// Writes the bitmap as the smallest of JPEG (quality 80), GIF (web palette, Stucki dithering)
// and PNG (zlib level 8, Sub filter, no interlacing) and gives the path written, or empty text
// when nothing was written. Without `ask` the path's extension is replaced by the format's
// (appended when it has none); with `ask` the path comes from askSave with the format's filter
// and extension, and `path` is not used. A failure to write surfaces as kelpics::Exception.
// A screen's web image (not asked for) is readable by its owner only; a file the user chose
// gets the usual mode.
std::string SaveWebImage(const TBitmap32& bitmap, const std::string& path, bool ask);
// `flat` areas (a redaction's blocks) stay flat: not dithered in a GIF, and a picture that has
// them is never written as a JPEG (the smaller of GIF and PNG).
std::string SaveWebImage(const TBitmap32& bitmap, const std::string& path, bool ask, const TFileDialog& askSave,
                         const std::vector<TPixelRect>& flat = {});

// Deletes the screen's web images of the other formats (`id` + ".jpg", ".gif", ".png") than
// `kept`, the one just written: they show the picture as it was before (maybe what a
// redaction area now hides). Nothing else is ever deleted, whatever a project file names.
void DeleteOtherWebImages(const std::string& projectFolder, const std::string& id, const std::string& kept);

// The path with its file name's extension replaced by `ext` (with its dot), or `ext` appended
// when the name has none.
std::string ChangeFileExt(const std::string& path, const std::string& ext);

}  // namespace kelpics
