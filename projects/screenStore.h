#pragma once
// Storing one screen of an article, the same way wherever it is done (the window's current
// screen, the tool's add-screen and mark): the article's folder, the capture as the screen's
// ".bmp", the web image at the display size with the marks, web images of other formats
// removed, then the project file, the list of projects and the settings saved.
#include <functional>
#include <optional>
#include <string>

#include "model/markDrawing.h"
#include "render/webPicture.h"
#include "platform/bitmap.h"

namespace kelpics {

class TKelPicsProject;
class TKelPicsProjectList;
class TKelPicsSettings;
class TKelScreen;

// Writes the screen's web image at `pathWithoutExtension` with the extension of the format it
// chooses; the path written, or empty text when nothing was written.
using TWebImageWriter = std::function<std::string(const std::string& pathWithoutExtension)>;

// The picture of a stored screen.
struct TStoredPicture {
    // The full-size picture, written as the screen's ".bmp"; none leaves that file as it is.
    const TBitmap32* Capture = nullptr;
    // The size the picture is shown and published at, and its marks.
    TSize Display;
    TScreenMarks Marks;
    TWebImageWriter WriteWebImage;
    // Told once the picture's files are written, before the project is saved (a failure
    // before it leaves the picture to be written by the next store).
    std::function<void()> Written;
};

struct TScreenStore {
    // None: the screen's files and its picture's record stay as they are.
    std::optional<TStoredPicture> Picture;
    // Each replaces the screen's text when given.
    std::optional<std::string> Caption;
    std::optional<std::string> Annotation;
};

// Stores `screen` of `project` and saves the project, the list and the settings (the project
// becomes the last one used). A web image written in another format than the screen's last
// one leaves the old file behind, with the picture without its present marks (maybe what a
// redaction area now hides): it is removed once the saved project names the new one. True
// when a web image was written.
bool StoreScreen(TKelPicsProject& project, TKelPicsProjectList& list, TKelPicsSettings& settings, TKelScreen& screen,
                 const TScreenStore& store);

}  // namespace kelpics
