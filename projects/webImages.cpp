// A project's web images made current before anything of the article leaves the project.
#include <algorithm>
#include <set>

#include "model/kelPicsImages.h"
#include "model/markDrawing.h"
#include "platform/atomicFile.h"
#include "platform/codecs.h"
#include "platform/crypto.h"
#include "platform/folders.h"
#include "projects/projects.h"
#include "render/webPicture.h"
#include "settings/publisherInfo.h"

namespace kelpics {

void TKelPicsProject::MakeWebImagesCurrent() {
    if (folder_.empty()) return;
    const TPublisherInfo* profile = settings_.ProfileAs<TPublisherInfo>();
    std::vector<const TKelPic*> remade;
    std::set<std::string> ids;
    // A file read damaged (cut short, or read only up to its limits) may hold some of a screen's
    // marks and not the rest.
    const bool damaged = damage_.IsDamaged(projectFile_);
    TKelScreens& screens = instruction_.Screens();
    for (int i = 0; i < screens.Count(); ++i) {
        TKelPic& pic = screens[i]->Pic();
        pic.SetWebImageWithheld(false);
        const TScreenMarks marks = MarksOfPic(pic);
        // Two screens of one id share their files: each would write the web image with its
        // own marks over the other's, and the one that shows it last is not the one it is for.
        if (!ids.insert(pic.Id()).second) {
            pic.SetWebImageWithheld(true);
            continue;
        }
        const std::string capturePath = ExistingScreenFile(folder_, pic.ImageFileName());
        // A name that is not the screen's own web image (its capture, another screen's or any
        // other file) is never sent as it.
        const bool own = pic.WebImage().empty() || pic.IsOwnWebImage(pic.WebImage());
        if (!capturePath.empty() && own) {
            const std::string webPath = ExistingScreenFile(folder_, pic.WebImageFileName());
            const TWebImageOrigin now{FileDigest(capturePath), pic.MarksDigest(), FileDigest(webPath)};
            if (!webPath.empty() && !now.Capture.empty() && now == pic.WebImageOrigin()) continue;
        }
        // Its marks are not those its web image was made from, and they were read from a damaged
        // file (or the screen is still to be checked since): the areas left out may be the ones
        // that hide something, so it is not made again from what was read, nor is the earlier
        // image sent in its place. (A file of an older version keeps no origin: nothing tells
        // its marks whole.) Checked, or marked again, it is made as its marks say.
        if ((damaged || screens[i]->NeedsReview()) && pic.WebImageOrigin().Marks != pic.MarksDigest()) {
            pic.SetWebImageWithheld(true);
            continue;
        }
        const auto captureBytes = capturePath.empty() ? std::nullopt : folders::ReadFileBytes(capturePath);
        // Made from the very bytes whose digest is kept.
        std::optional<TBitmap32> capture;
        try {
            if (captureBytes) capture = codecs::DecodeBmp(*captureBytes);
        } catch (const std::exception&) {
            capture.reset();  // too large to be the capture it claims to be
        }
        if (!capture || capture->Empty()) {
            // Nothing to make it from: what a redaction area hides may be in an image made
            // before, so the screen goes without one.
            if (marks.HasRedaction() || !own) pic.SetWebImageWithheld(true);
            continue;
        }

        // Another program holds the data folder and may be writing this very project: what
        // would be made and saved here could undo what it writes (its new area among them).
        if (!mayWriteFiles_) {
            pic.SetWebImageWithheld(true);
            files::ReportNotice("Screen " + std::to_string(i + 1) +
                                " is left out: its web image is not the one its capture and marks give, and another "
                                "program is writing the data folder, so it is not made again now.");
            continue;
        }
        // Made again as the editor makes it, at the stored size within the article's limits
        // (without a profile, those a profile may have: 16 to 800).
        const int maxWidth = profile ? profile->MaxWidth()
                                     : std::clamp(pic.Width() > 0 ? pic.Width() : TPublisherInfo::kDefaultMaxWidth, 16, 800);
        std::vector<TPixelRect> flat;
        const TBitmap32 picture = WebPicture(*capture, marks, pic.Width(), pic.Height(), maxWidth, &flat);
        const std::string base = PathInFolder(pic.ImageFileName());
        const std::string written = base.empty()
                                        ? std::string()
                                        : SaveWebImage(picture, base.substr(0, base.size() - 4), false, TFileDialog(), flat);
        if (written.empty()) {
            pic.SetWebImageWithheld(true);
            continue;
        }
        pic.SetWidth(picture.Width());
        pic.SetHeight(picture.Height());
        pic.SetWebImage(folders::ExtractFileName(written));
        pic.SetWebImageOrigin({crypto::Sha256Hex(*captureBytes), pic.MarksDigest(), FileDigest(written)});
        remade.push_back(&pic);
    }
    if (remade.empty()) return;
    Save();
    // The project names the new files: those of other formats show the picture as it was.
    for (const TKelPic* pic : remade) DeleteOtherWebImages(folder_, pic->Id(), pic->WebImage());
}

}  // namespace kelpics
