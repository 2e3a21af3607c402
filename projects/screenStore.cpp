/*
 * Stores one screen's picture and text into its project, then saves the project, the project list
 * and the settings, in that order. The picture record gets its display size and marks first. The
 * capture and web image are written next, and the Written callback runs before the project is
 * saved. Web images of other formats are deleted only after the saved project names the new one.
 */
#include "projects/screenStore.h"

#include "model/instructions.h"
#include "model/kelPicsImages.h"
#include "platform/folders.h"
#include "projects/projects.h"
#include "settings/settings.h"

namespace kelpics {

bool StoreScreen(TKelPicsProject& project, TKelPicsProjectList& list, TKelPicsSettings& settings, TKelScreen& screen,
                 const TScreenStore& store) {
    project.EnsureFolder();
    bool wroteWeb = false;
    if (const auto& picture = store.Picture) {
        TKelPic& pic = screen.Pic();
        const std::string bmpPath = project.PathInFolder(pic.ImageFileName());
        pic.SetWidth(picture->Display.Width);
        pic.SetHeight(picture->Display.Height);
        SetMarksOfPic(pic, picture->Marks);
        if (picture->Capture) SaveBitmapFile(*picture->Capture, bmpPath);
        // Drops the last four characters, the capture's extension, so "a/shot.bmp" becomes
        // "a/shot"; the writer adds the extension of the format it picks.
        const std::string written = picture->WriteWebImage ? picture->WriteWebImage(bmpPath.substr(0, bmpPath.size() - 4))
                                                           : std::string();
        if (!written.empty()) {
            pic.SetWebImage(folders::ExtractFileName(written));
            RecordWebImageOrigin(pic, bmpPath, written);
            wroteWeb = true;
        }
        if (picture->Written) picture->Written();
    }
    if (store.Annotation) screen.SetAnnotation(*store.Annotation);
    if (store.Caption) screen.SetCaption(*store.Caption);
    project.Save();
    if (wroteWeb) DeleteOtherWebImages(project.Folder(), screen.Pic().Id(), screen.Pic().WebImage());
    list.Save();
    settings.SetLastProject(project.ProjectFile());
    settings.Save();
    return wroteWeb;
}

}  // namespace kelpics
