/*
 * Keeps projects on disk: the XML form of an article's post records, its numbered folder, its
 * project file and image files, and the most-recently-used list in "projects.xml" with its
 * start-page HTML. The list's Load reads only the short entries (title, file, counts, post
 * details) through ReadXml with readProjectFile true. OpenProject or DeleteByFile then calls Open,
 * which reads the whole file with readProjectFile false. Each class's damage_ guard is told after
 * every load whether the file was damaged, and BeforeSave is called before every write over it.
 * Deletion passes CheckDeletable before any file is touched.
 */
#include "projects/projects.h"
#include "settings/publisherInfo.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <unordered_set>

#include "model/kelPicsImages.h"
#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "publish/internetTransfer.h"
#include "render/kelPicsUtils.h"

namespace kelpics {

namespace {

// A text inside a single-quoted script string inside a double-quoted attribute: a quote or
// backslash in a folder name must not end either of them.
std::string StatusText(const std::string& s) {
    // Backslashes are doubled before quotes are escaped, so the backslash added before a quote is
    // not doubled again: a'b\c becomes a\'b\\c, which is then HTML-escaped for the attribute.
    return HtmlEscape(text::ReplaceAll(text::ReplaceAll(s, "\\", "\\\\"), "'", "\\'"));
}

// Enough to get past any number of stale folders without looping for ever.
constexpr int kMaxFolderTries = 100000;

}  // namespace

// ---- TPostDetails ----

void TPostDetails::Reset() {
    Title = "N/A";
    HomePage = "N/A";
    PublishedUrl.clear();
    DraftUrl.clear();
    Draft = false;
}

// Reset leaves Title "N/A", which is not empty, so after a Reset this turns true as soon as either
// address is set; a record read with no Title attribute gets an empty title and has no data.
bool TPostDetails::HasData() const { return !Title.empty() && (!PublishedUrl.empty() || !DraftUrl.empty()); }

// ---- TPublishedPost ----

bool TPublishedPost::IsOn(const TPublisherInfo& profile) const {
    // Any of these rejects the record: no post, another profile id, or a profile that is not of
    // WordPress type.
    if (Empty() || profile.Id() != ProfileId || profile.Type() != kWordPressType) return false;
    const std::string endPoint = BlogEndPoint(profile);
    // An empty address from BlogEndPoint never matches, even though a valid record's EndPoint is
    // never empty.
    return !endPoint.empty() && endPoint == EndPoint;
}

std::string TPublishedPost::UpdateRefusal(const std::string& folder) const {
    // No record means nothing to refuse.
    if (Empty()) return {};
    if (Folder.empty()) return "the record of that post does not say which project folder it was published from";
    // Both sides go through the same key, so "/x/Project1" and "/x/./Project1/" both give
    // "/x/Project1/" and are accepted.
    if (ProjectFolderKey(Folder) != ProjectFolderKey(folder)) {
        // The folder comes from the file: shown and printed without its control characters.
        std::string shown;
        // Bytes below 0x20 and DEL become '?'; bytes of 0x80 and above are kept as they are.
        for (char c : Folder) shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
        return "it was published from another project folder (" + shown + ")";
    }
    return {};
}

std::string ProjectFolderKey(const std::string& folder) {
    if (folder.empty()) return {};
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(folder, ec);
    // When the absolute path cannot be formed, the path given is used as it is, so the key may
    // stay relative.
    if (ec) p = folder;
    // lexically_normal drops "." and resolves ".." from the text alone, without touching the disk.
    return folders::IncludeTrailingSeparator(p.lexically_normal().string());
}

xml::Element TPublishedPost::WriteXml(xml::Document& doc) const {
    xml::Element el = doc.CreateElement("published_post");
    el.SetAttribute("PostId", PostId);
    el.SetAttribute("ProfileId", static_cast<long long>(ProfileId));
    el.SetAttribute("EndPoint", EndPoint);
    el.SetAttribute("Tags", Tags);
    // What identifies the post, when known (a record without it keeps its older form).
    if (!Link.empty()) el.SetAttribute("Link", Link);
    if (!Created.empty()) el.SetAttribute("Created", Created);
    if (!Connection.empty()) el.SetAttribute("Connection", Connection);
    if (!Folder.empty()) el.SetAttribute("Folder", Folder);
    el.AppendLineFeed();
    for (const std::string& name : Categories) {
        xml::Element c = doc.CreateElement("category");
        c.SetAttribute("Name", name);
        el.AppendChild(c);
        el.AppendLineFeed();
    }
    for (const TRecordedImage& image : Images) {
        xml::Element i = doc.CreateElement("image");
        i.SetAttribute("File", image.File);
        i.SetAttribute("Url", image.Url);
        i.SetAttribute("Digest", image.Digest);
        // These two are written only when set; ReadXml's value_or("") restores them as empty.
        if (!image.AttachmentId.empty()) i.SetAttribute("AttachmentId", image.AttachmentId);
        if (!image.AltText.empty()) i.SetAttribute("AltText", image.AltText);
        el.AppendChild(i);
        el.AppendLineFeed();
    }
    return el;
}

void TPublishedPost::ReadXml(const xml::Element& el) {
    // Clearing first means a wrong or rejected element leaves an empty record (Empty() is true).
    Clear();
    if (el.IsNull() || el.Name() != "published_post") return;
    PostId = el.Attribute("PostId").value_or("");
    // The profile stays in an optional until the checks pass, so a rejected record keeps ProfileId
    // -1.
    const auto profile = text::ParseInt32(el.Attribute("ProfileId").value_or(""));
    EndPoint = el.Attribute("EndPoint").value_or("");
    Link = el.Attribute("Link").value_or("");
    Created = el.Attribute("Created").value_or("");
    Connection = el.Attribute("Connection").value_or("");
    Folder = el.Attribute("Folder").value_or("");
    Tags = el.Attribute("Tags").value_or("");
    // A record without its post, profile or blog cannot be updated: none. A post id is a
    // number: it goes into addresses and what is printed.
    if (!IsBlogId(PostId) || !profile || EndPoint.empty()) {
        // Clears again to drop the strings already read.
        Clear();
        return;
    }
    ProfileId = *profile;
    for (const auto& node : el.ChildNodes()) {
        const xml::Element child = node.AsElement();
        // Non-element nodes are skipped, and children with other names fall through both branches
        // below.
        if (child.IsNull()) continue;
        if (child.Name() == "category") {
            // A missing or empty category name is dropped.
            if (auto name = child.Attribute("Name"); name && !name->empty()) Categories.push_back(*name);
        } else if (child.Name() == "image") {
            TRecordedImage image{child.Attribute("File").value_or(""),
                                 child.Attribute("Url").value_or(""),
                                 child.Attribute("Digest").value_or(""),
                                 child.Attribute("AttachmentId").value_or(""),
                                 {}};
            // Only a web address goes into a post as an image's source.
            const bool web = image.Url.rfind("http://", 0) == 0 || image.Url.rfind("https://", 0) == 0;
            // The http/https check above is made on the raw attribute, before PrintableAddress
            // rewrites it.
            image.Url = PrintableAddress(image.Url);
            // An attachment id that fails IsBlogId is cleared, but the image itself is kept.
            if (!IsBlogId(image.AttachmentId)) image.AttachmentId.clear();
            image.AltText = child.Attribute("AltText").value_or("");
            // An image is kept only with a file name, a web address and a digest.
            if (!image.File.empty() && web && !image.Digest.empty()) Images.push_back(image);
        }
    }
}

xml::Element TPostDetails::WriteXml(xml::Document& doc) const {
    xml::Element el = doc.CreateElement("post_details");
    el.SetAttribute("Title", Title);
    el.SetAttribute("HomePage", HomePage);
    // Only the address that matches Draft is written, so the other one is lost on a round trip.
    if (Draft) {
        el.SetAttribute("Draft", "1");
        el.SetAttribute("DraftUrl", DraftUrl);
    } else {
        el.SetAttribute("PublishedUrl", PublishedUrl);
    }
    el.AppendLineFeed();
    return el;
}

void TPostDetails::ReadXml(const xml::Element& el) {
    Reset();
    if (el.IsNull() || el.Name() != "post_details") return;
    Title = el.Attribute("Title").value_or("");
    HomePage = el.Attribute("HomePage").value_or("");
    // Draft is set only when the attribute is exactly "1"; a missing attribute or any other value
    // reads as published.
    Draft = el.Attribute("Draft") == std::optional<std::string>("1");
    if (Draft)
        DraftUrl = el.Attribute("DraftUrl").value_or("");
    else
        PublishedUrl = el.Attribute("PublishedUrl").value_or("");
}

// ---- TKelPicsProject ----

TKelPicsProject::TKelPicsProject(const std::string& baseFolder)
    : lastModified_(Now()),
      baseFolder_(folders::IncludeTrailingSeparator(baseFolder.empty() ? folders::CurrentDirectory() : baseFolder)) {
    categories_.SetSorted(true);
    categories_.SetDuplicates(TDuplicates::dupIgnore);
}

TKelPicsProject::~TKelPicsProject() = default;

void TKelPicsProject::SetTitle(const std::string& title) {
    // An unchanged title leaves the instruction's heading alone.
    if (title == title_) return;
    title_ = title;
    instruction_.SetHeading(title);
}

void TKelPicsProject::SetTags(const std::string& tags) {
    if (tags != instruction_.Tags()) instruction_.SetTags(tags);
}

bool TKelPicsProject::IsBlank() const { return folder_.empty() && title_.empty() && screenCount_ == 0; }

std::string TKelPicsProject::PathInFolder(const std::string& name) const { return ScreenFilePath(folder_, name); }

// projectFile_, folder_, baseFolder_ and settings_ survive a Reset, so ReadXml of an opened file
// keeps the path it was opened from.
void TKelPicsProject::Reset() {
    title_.clear();
    publishedUrl_.clear();
    lastModified_ = Now();
    screenCount_ = 0;
    instruction_.Clear();
    postDetails_.Reset();
    publishedPost_.Clear();
    droppedRecordNote_.clear();
}

void TKelPicsProject::EnsureFolder() {
    if (folder_.empty()) {
        // The smallest free "Project<n>" under the base folder. mkdir of the last part is
        // exclusive, so a folder that another process made meanwhile is never shared.
        std::unordered_set<std::string> taken;
        // Names are compared in lower case: with "project1" and "Project2" on disk, the first name
        // tried is "Project3".
        for (const auto& name : folders::SubdirectoryNames(baseFolder_)) taken.insert(text::AsciiLower(name));
        // The base folder must exist before its child can be made.
        folders::ForcePrivateDirectory(baseFolder_);
        int n = 1;
        for (int tries = 0; tries < kMaxFolderTries; ++tries, ++n) {
            const std::string name = "Project" + std::to_string(n);
            if (taken.count(text::AsciiLower(name))) continue;
            if (folders::MakePrivateDirectory(baseFolder_ + name)) {
                folder_ = baseFolder_ + name + "/";
                break;
            }
            if (errno != EEXIST) break;
        }
    }
    // A project keeps the file it was read from; a new one gets the folder's "index.xml".
    if (projectFile_.empty() || folders::ExtractFilePath(projectFile_) != folder_) projectFile_ = folder_ + "index.xml";
    if (!IsOutsideWindowsFolder(projectFile_)) throw Exception(FormatMessage("Invalid file name \"%s\"", projectFile_));
    if (folder_.empty()) throw Exception("Unable to create directory");
    // Also runs for an existing folder, such as one taken from an opened file.
    if (!folders::ForcePrivateDirectory(folder_)) throw Exception(FormatMessage("Cannot create directory \"%s\"", folder_));
}

void TKelPicsProject::Save() {
    lastModified_ = Now();
    // The count is taken before WriteXml, so the attribute, and the list entry written later, see
    // the current number of screens.
    screenCount_ = instruction_.Screens().Count();
    EnsureFolder();
    xml::Document doc;
    doc.SetRoot(WriteXml(doc));
    // Must come before doc.Save so that a file found damaged is kept aside before it is
    // overwritten.
    damage_.BeforeSave(projectFile_);
    // The project settings carry the account's encoded credentials.
    doc.Save(projectFile_, files::SaveOptions{true});
}

void TKelPicsProject::Open() {
    if (projectFile_.empty() || !folders::FileExists(projectFile_))
        throw Exception(FormatMessage("Cannot load file \"%s\"", projectFile_));
    xml::Document doc;
    const xml::LoadState state = doc.LoadOrRecover(projectFile_, ProjectFileReadLimits());
    // The damage state recorded here is what Save's BeforeSave acts on.
    damage_.Loaded(projectFile_, xml::IsDamaged(doc, state, "project"));
    // Nothing could be read: the fields keep their values (the list's title and counts).
    if (state != xml::LoadState::Unreadable) ReadXml(doc.Root(), false);
    // A screen read from a damaged file whose marks are not those its web image was made from
    // may have lost an area: it is to be checked, and the mark outlasts the file's next store.
    if (damage_.IsDamaged(projectFile_)) {
        TKelScreens& screens = instruction_.Screens();
        for (int i = 0; i < screens.Count(); ++i)
            if (screens[i]->Pic().WebImageOrigin().Marks != screens[i]->Pic().MarksDigest())
                screens[i]->SetNeedsReview(true);
    }
    // folder_ comes from the file actually read, which keeps the project file in place at the next
    // EnsureFolder.
    folder_ = folders::ExtractFilePath(projectFile_);
    // A bare file name has no directory part, so the current directory is used.
    if (folder_.empty()) folder_ = folders::CurrentDirectory();
}

void TKelPicsProject::DeleteScreenFiles(const TKelScreen* screen) {
    // A project without a folder has no image files.
    if (!screen || folder_.empty()) return;
    folders::DeleteFileIfExists(PathInFolder(screen->Pic().ImageFileName()));
    // Its own web image, also while it is withheld from what leaves the project.
    const TKelPic& pic = screen->Pic();
    // When the recorded web image is not the picture's own, the file deleted is Id + ".gif", never
    // the named file.
    folders::DeleteFileIfExists(PathInFolder(pic.IsOwnWebImage(pic.WebImage()) ? pic.WebImage() : pic.Id() + ".gif"));
}

void TKelPicsProject::RemoveScreen(TKelScreen* screen) {
    // Files go first, while the screen is still in the list.
    DeleteScreenFiles(screen);
    instruction_.Screens().Remove(screen);
}

void TKelPicsProject::DeleteFiles() {
    TKelScreens& screens = instruction_.Screens();
    // Runs backwards because each removal shifts the later screens down; going forwards would skip
    // every other screen.
    for (int i = screens.Count() - 1; i >= 0; --i) RemoveScreen(screens[i]);
    folders::DeleteFileIfExists(projectFile_);
}

xml::Element TKelPicsProject::WriteXml(xml::Document& doc, bool listEntry) const {
    xml::Element el = doc.CreateElement("project");
    el.SetAttribute("Title", title_);
    el.SetAttribute("ProjectFile", projectFile_);
    el.SetAttribute("PublishedUrl", publishedUrl_);
    el.SetAttribute("LastModified", DateStamp(lastModified_));
    el.SetAttribute("ScreenCount", static_cast<long long>(screenCount_));
    // The list's short form leaves out settings, the article and the post record; post details go
    // into both forms.
    if (!listEntry) {
        el.AppendLineFeed();
        el.AppendChild(settings_.WriteXml(doc));
        el.AppendChild(instruction_.WriteXml(doc));
        el.AppendLineFeed();
    }
    if (postDetails_.HasData()) {
        el.AppendChild(postDetails_.WriteXml(doc));
        el.AppendLineFeed();
    }
    if (!listEntry && !publishedPost_.Empty()) {
        el.AppendChild(publishedPost_.WriteXml(doc));
        el.AppendLineFeed();
    }
    return el;
}

void TKelPicsProject::ReadXml(const xml::Element& el, bool readProjectFile) {
    Reset();
    if (el.IsNull() || el.Name() != "project") return;
    title_ = el.Attribute("Title").value_or("");
    if (readProjectFile) projectFile_ = el.Attribute("ProjectFile").value_or("");
    if (auto url = el.Attribute("PublishedUrl")) {
        publishedUrl_ = *url;
        postDetails_.PublishedUrl = *url;
    }
    lastModified_ = ReadLastModified(el);
    const auto count = el.Attribute("ScreenCount");
    // A missing or non-numeric count gives 0.
    screenCount_ = (count ? text::ParseInt32(*count) : std::nullopt).value_or(0);
    if (!readProjectFile) {
        settings_.ReadXml(el.SelectSingle("project_settings"));
        instruction_.ReadXml(el.SelectSingle("kel_instruction"));
    }
    if (xml::Element details = el.SelectSingle("post_details")) postDetails_.ReadXml(details);
    if (!readProjectFile) publishedPost_.ReadXml(el.SelectSingle("published_post"));
}

// ---- TKelPicsProjectList ----

TKelPicsProjectList::TKelPicsProjectList(const std::string& dataFolder)
    : dataFolder_(folders::IncludeTrailingSeparator(dataFolder.empty() ? folders::DataFolder() : dataFolder)),
      listFile_(dataFolder_ + "projects.xml") {}

int TKelPicsProjectList::IndexOf(const TKelPicsProject* project) const {
    // Compares by pointer; -1 when the project is not listed.
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == project) return static_cast<int>(i);
    return -1;
}

void TKelPicsProjectList::Load() {
    items_.clear();
    xml::Document doc;
    const xml::LoadState state = doc.LoadOrRecover(listFile_);
    damage_.Loaded(listFile_, xml::IsDamaged(doc, state, "projects"));
    xml::Element root = doc.Root();
    // An unreadable file or a wrong root leaves the list empty.
    if (root.Name() != "projects") return;
    for (const auto& el : root.SelectChildren("project")) {
        // Each entry gets the data folder as its base, so a project made later gets its numbered
        // folder there.
        auto project = std::make_unique<TKelPicsProject>(dataFolder_);
        project->ReadXml(el, true);
        items_.push_back(std::move(project));
    }
}

void TKelPicsProjectList::Save() const {
    xml::Document doc;
    xml::Element root = doc.CreateElement("projects");
    for (const auto& project : items_) {
        // Short entries only; each project's full content is written to its own file by
        // TKelPicsProject::Save.
        root.AppendChild(project->WriteXml(doc, true));
        root.AppendLineFeed();
    }
    doc.SetRoot(root);
    damage_.BeforeSave(listFile_);
    // The list names the user's articles: as private as the rest of the data folder.
    doc.Save(listFile_, files::SaveOptions{true});
}

TKelPicsProject* TKelPicsProjectList::NewProject() {
    // A new project goes to the front, as the most recent; it is not written to the list file
    // here.
    items_.insert(items_.begin(), std::make_unique<TKelPicsProject>(dataFolder_));
    return items_.front().get();
}

TKelPicsProject* TKelPicsProjectList::Find(const std::string& path) const {
    for (const auto& project : items_)
        if (project->ProjectFile() == path) return project.get();
    return nullptr;
}

bool TKelPicsProjectList::MoveToFront(const TKelPicsProject* project) {
    const int i = IndexOf(project);
    if (i < 0) return false;
    auto item = std::move(items_[static_cast<size_t>(i)]);
    items_.erase(items_.begin() + i);
    items_.insert(items_.begin(), std::move(item));
    return true;
}

TKelPicsProject* TKelPicsProjectList::OpenProject(const std::string& path) {
    TKelPicsProject* project = Find(path);
    if (!project) return nullptr;
    // Moved before opening, so a project whose Open throws is still at the front.
    MoveToFront(project);
    project->Open();
    return project;
}

void TKelPicsProjectList::CheckDeletable(const TKelPicsProject& project) const {
    const std::string& file = project.ProjectFile();
    // Both paths are compared in canonical form, and an empty result from either refuses the
    // deletion.
    const std::string canonicalData = folders::CanonicalPath(dataFolder_);
    const std::string canonicalFolder = folders::CanonicalPath(folders::ExtractFilePath(file));
    bool deletable = !canonicalData.empty() && !canonicalFolder.empty() &&
                     folders::IsStrictlyInside(canonicalFolder, canonicalData) && !folders::ExtractFileName(file).empty();
    if (deletable) {
        // A link in the project's place could point anywhere; the file itself must be ours.
        struct stat st {};
        // lstat does not follow a link, so a symbolic link in the file's place is refused.
        deletable = lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    if (deletable) {
        xml::Document doc;
        const xml::LoadState state = doc.LoadOrRecover(file, ProjectFileReadLimits());
        // Only a file that reads (whole or recovered) and has a "project" root passes.
        deletable = (state == xml::LoadState::Read || state == xml::LoadState::Recovered) && doc.Root().Name() == "project";
    }
    if (!deletable) throw Exception(FormatMessage("\"%s\" is not an article of the data folder; it was not deleted", file));
}

void TKelPicsProjectList::DeleteProject(TKelPicsProject* project) {
    // A project that is not listed is left alone.
    if (IndexOf(project) < 0) return;
    // The running publication reads the article and reports to the project.
    if (project->Publishing()) throw Exception("The article is being published; try again when it has ended");
    CheckDeletable(*project);
    project->DeleteFiles();
    // The folder is removed only when it exists, and only through RemoveEmptyDirectory.
    if (!project->Folder().empty() && folders::DirectoryExists(project->Folder()))
        folders::RemoveEmptyDirectory(project->Folder());
    // Remove frees the project, so the caller's pointer must not be used after this returns.
    Remove(project);
}

void TKelPicsProjectList::DeleteByFile(const std::string& path) {
    TKelPicsProject* project = Find(path);
    if (!project) return;
    // A list entry holds no screens and no folder, and DeleteScreenFiles does nothing without a
    // folder; opening loads both, so the screens' image files are deleted too.
    project->Open();
    DeleteProject(project);
}

void TKelPicsProjectList::Remove(const TKelPicsProject* project) {
    const int i = IndexOf(project);
    if (i < 0) return;
    // Freeing a project that a running publication reports to is refused.
    if (project->Publishing()) throw Exception("The article is being published; try again when it has ended");
    items_.erase(items_.begin() + i);
}

std::string TKelPicsProjectList::RecentHtml() const {
    // With no projects the start page gets no heading at all.
    if (items_.empty()) return {};
    std::string items;
    for (const auto& project : items_) {
        const std::string& path = project->ProjectFile();
        // Entries whose file is gone are not shown, but the count in the heading includes them.
        if (!folders::FileExists(path)) continue;
        items += "<div class=\"project_item\">";
        items += Link(HtmlEscape(project->Title()), ShowUrl(path),
                      "onmouseover=\"window.status='" + StatusText(PathToUrlPath(path)) +
                          "'; return true\" onmouseout=\"window.status=''; return true\"");
        items += " <span class=\"delete_link\">";
        // The path is URL-encoded into the delete link, so its characters cannot break the query.
        items += Link("[x]", "kelpics://delete_project/?file=" + UrlEncode(PathToUrlPath(path)), "title=\"Delete\"");
        items += "</span>";
        const int count = project->ScreenCount();
        // Gives "1 screen", "0 screens", "3 screens".
        items += "<br />" + std::to_string(count) + " screen" + (count == 1 ? "" : "s");
        const TPostDetails& details = project->PostDetails();
        // The link appears only when the address for the record's state, draft or published, is
        // set.
        if (!details.Address().empty()) {
            items += "<span class=\"published_link\"> - ";
            items += Link(details.Draft ? "online draft" : "published", WebOpenUrl(details.Address()), "");
            items += "</span>";
        }
        items += "</div>";
    }
    return "<div class=\"project_history\"><h3>Recent Kel Pics <span style=\"color: #777; font-size: 0.9em; "
           "font-weight: normal;\">(" +
           std::to_string(items_.size()) + ")</span></h3><div class=\"history_list\">" + items + "</div></div>";
}

}  // namespace kelpics
