#pragma once
// Project storage: one article on disk (a numbered folder with "index.xml" and the screens'
// image files), and the list of all projects, most recently used first.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/instructions.h"
#include "platform/atomicFile.h"
#include "platform/clock.h"
#include "platform/stringList.h"
#include "platform/xml.h"
#include "publish/WordPressPublisher.h"
#include "settings/projectSettings.h"

namespace kelpics {

class IMainThread;
class TKelPicsSettings;
class TPublisher;

// The record of an article's last publication.
class TPostDetails {
public:
    TPostDetails() { Reset(); }

    std::string Title;
    std::string HomePage;
    std::string PublishedUrl;
    std::string DraftUrl;
    bool Draft = false;

    // Title and HomePage "N/A", both addresses empty, not a draft.
    void Reset();
    // A title and at least one address.
    bool HasData() const;
    // DraftUrl for a draft, PublishedUrl otherwise.
    const std::string& Address() const { return Draft ? DraftUrl : PublishedUrl; }

    xml::Element WriteXml(xml::Document& doc) const;
    void ReadXml(const xml::Element& el);
};

// A project folder as the post's record compares it: absolute, normalised, with a trailing
// separator.
std::string ProjectFolderKey(const std::string& folder);

// The post an article went to on a WordPress blog, kept so that publishing again updates it:
// the post's id, the profile (its id and the blog's XML-RPC address) it went to, what
// identifies the post (its address and creation date as the blog gave them, and the project
// folder it was published from), the categories and tags chosen, and each image's address
// and upload id on the blog with the digest of the bytes uploaded. The element
// "published_post" of the project file, written only when there is a post; readers that do
// not know it skip it.
class TPublishedPost {
public:
    std::string PostId;
    int ProfileId = -1;
    std::string EndPoint;
    std::string Link;
    std::string Created;
    std::string Folder;
    // How the post was made: "rest" or "xmlrpc" (empty in records of older versions: XML-RPC).
    std::string Connection;
    std::vector<std::string> Categories;
    std::string Tags;
    std::vector<TRecordedImage> Images;

    bool Empty() const { return PostId.empty(); }
    void Clear() { *this = TPublishedPost(); }
    // The post is on this profile's blog (same profile, same XML-RPC address).
    bool IsOn(const TPublisherInfo& profile) const;
    // Why the article in `folder` may not update this post (it was published from another
    // folder: a copy, or a crafted file); empty when it may.
    std::string UpdateRefusal(const std::string& folder) const;

    xml::Element WriteXml(xml::Document& doc) const;
    void ReadXml(const xml::Element& el);
};

class TKelPicsProject {
public:
    // baseFolder: where the project's folder is made; the current directory when empty.
    explicit TKelPicsProject(const std::string& baseFolder = {});
    virtual ~TKelPicsProject();

    const std::string& ProjectFile() const { return projectFile_; }
    const std::string& Title() const { return title_; }
    TDateTime LastModified() const { return lastModified_; }
    int ScreenCount() const { return screenCount_; }
    const std::string& PublishedUrl() const { return publishedUrl_; }
    TPostDetails& PostDetails() { return postDetails_; }
    const TPostDetails& PostDetails() const { return postDetails_; }
    TProjectSettings& Settings() { return settings_; }
    const TProjectSettings& Settings() const { return settings_; }
    TKelInstruction& Instruction() { return instruction_; }
    const TKelInstruction& Instruction() const { return instruction_; }
    const std::string& BaseFolder() const { return baseFolder_; }
    const std::string& Folder() const { return folder_; }
    // The lines of the last publication's operation log.
    std::vector<std::string>& Log() { return log_; }
    const std::vector<std::string>& Log() const { return log_; }
    // The categories of the current publication (sorted, duplicates ignored).
    TStringList& Categories() { return categories_; }
    const TStringList& Categories() const { return categories_; }
    // The blog post of the article's last WordPress publication, if any.
    TPublishedPost& PublishedPost() { return publishedPost_; }
    const TPublishedPost& PublishedPost() const { return publishedPost_; }
    // The post on this profile's blog that publishing updates, or none (the next publication
    // there makes a new post).
    bool UpdatesPostOn(const TPublisherInfo& profile) const;
    // Why the record of the article's post is not used for an update on this profile's blog:
    // the record's own refusal, or what the last publication there found (the blog's post was
    // gone or another); empty when there is nothing to say.
    std::string PostRecordNote(const TPublisherInfo& profile) const;

    void SetProjectFile(const std::string& path) { projectFile_ = path; }
    void SetPublishedUrl(const std::string& url) { publishedUrl_ = url; }
    // Title and the article's heading become the text when it differs from the title.
    void SetTitle(const std::string& title);
    void SetTags(const std::string& tags);
    const std::string& GetTags() const { return instruction_.Tags(); }

    // Never saved: no folder, no title, no screens.
    bool IsBlank() const;
    // The path of a screen's file in the project folder (ScreenFilePath): empty for a name
    // that is no plain file name, and while the project has no folder.
    std::string PathInFolder(const std::string& name) const;

    // Title and address empty, date now, no screens counted, article cleared, post details
    // reset.
    void Reset();
    // Makes the project folder on first use; throws kelpics::Exception with the message the
    // user sees.
    void EnsureFolder();
    // Counts the screens, stamps the time, makes the folder and writes the project file
    // ("index.xml" for a new project). A file that could not be read whole when it was
    // opened is kept aside first.
    void Save();
    // Reads ProjectFile; throws "Cannot load file" when it is missing. A damaged file gives
    // what could be read from it.
    void Open();

    // Deletes the screen's full-size and web image files from the project folder.
    void DeleteScreenFiles(const TKelScreen* screen);
    // Deletes the screen's files, then the screen.
    void RemoveScreen(TKelScreen* screen);
    // Deletes every screen with its files, then the project file.
    void DeleteFiles();

    // ---- publication and preview ----

    // Makes every screen's web image the one its capture and marks give now; run before
    // anything of the article leaves the project (an export, the preview, a publication). A
    // web image whose recorded origin differs from the capture, the marks or its own bytes
    // (index.xml edited by another program, files restored from a backup, an image of an
    // older version), or that the project file does not name as the screen's own, is made
    // again from the capture and the project file saved. Where it cannot be made (no capture,
    // or one that does not decode) a screen with a redaction area is left without its image.
    // Throws kelpics::Exception when a web image or the project file cannot be written.
    void MakeWebImagesCurrent();
    // Whether this program may write the project's files now (it holds the data folder, or
    // no one else writes it). When it may not, MakeWebImagesCurrent makes nothing again and
    // writes nothing: a screen whose web image is not current goes without one, and a notice
    // says so. True unless set.
    void SetMayWriteFiles(bool may) { mayWriteFiles_ = may; }

    // The publisher of the current or last publication (its response stays readable).
    TPublisher* Publisher() const { return publisher_.get(); }
    // A publication is running.
    bool Publishing() const { return publishing_; }
    std::function<void(const std::string&)> OnError;
    std::function<void(const std::string&)> OnProgress;
    std::function<void()> OnFinished;
    // Starts publishing the article to its bound site profile in a worker thread and returns
    // at once; the handlers run on the main thread. While a publication of this project runs,
    // a second one is refused through OnError (the running one reads the article).
    // On a WordPress blog that has the article's published post the post is updated, unless
    // `asNewPost`.
    void Publish(TKelPicsSettings& settings, bool draft, IMainThread& mainThread, bool asNewPost = false);
    // The preview page of the article, images from the project folder.
    std::string BuildPreview();
    // "file://" address of a web image in the project folder, or empty when it is missing.
    std::string ImageAddress(const std::string& fileName) const;

    // The project element; `listEntry` gives the short form of the project list.
    xml::Element WriteXml(xml::Document& doc, bool listEntry = false) const;
    // Reads a project element; the list reads "ProjectFile" too, opening a file does not.
    void ReadXml(const xml::Element& el, bool readProjectFile);

private:
    std::string projectFile_ = "index.xml";
    std::string title_;
    TDateTime lastModified_;
    int screenCount_ = 0;
    std::string publishedUrl_;
    TPostDetails postDetails_;
    TPublishedPost publishedPost_;
    std::string publishedEndPoint_;  // the blog's address of the running publication
    std::string droppedRecordNote_;  // why the last publication dropped the post's record
    int droppedRecordProfile_ = -1;  // and the profile it published to
    TProjectSettings settings_;
    TKelInstruction instruction_;
    std::string baseFolder_;
    std::string folder_;
    std::vector<std::string> log_;
    TStringList categories_;
    // The copy of the article the running or last publication reads; declared before the
    // publisher, which refers to it, so it outlives it.
    std::unique_ptr<TKelInstruction> published_;
    std::unique_ptr<TPublisher> publisher_;
    bool publishing_ = false;
    bool mayWriteFiles_ = true;
    files::DamageGuard damage_;

    void AddLogLine(const std::string& text);
    void PublicationError(const std::string& text);
    void PublicationProgress(const std::string& text);
    void PublicationDone(TKelPicsSettings* settings);
};

class TKelPicsProjectList {
public:
    // dataFolder: the per-user data folder; the default one when empty.
    explicit TKelPicsProjectList(const std::string& dataFolder = {});

    const std::string& DataFolder() const { return dataFolder_; }
    const std::string& ListFile() const { return listFile_; }

    int Count() const { return static_cast<int>(items_.size()); }
    TKelPicsProject* operator[](int i) const { return items_.at(static_cast<size_t>(i)).get(); }
    int IndexOf(const TKelPicsProject* project) const;

    // Clears the list and reads the list file when there is one (a damaged file: what could be
    // read from it; it is kept aside before the next save writes over it).
    void Load();
    // Writes the list file; throws kelpics::Exception when it cannot be written.
    void Save() const;

    TKelPicsProject* NewProject();
    // The first project whose project file is exactly `path`, or none.
    TKelPicsProject* Find(const std::string& path) const;
    bool MoveToFront(const TKelPicsProject* project);
    // Finds the project, moves it to the front and opens it; none when it is not listed.
    TKelPicsProject* OpenProject(const std::string& path);
    // Deletes the project's files and its folder when empty, then drops it from the list.
    // Only a project file in a folder below the data folder, that reads as a project, is
    // deleted (with its screens' images); anything else is refused with kelpics::Exception.
    void DeleteProject(TKelPicsProject* project);
    // Opens the listed project of that file and deletes it; nothing when it is not listed.
    void DeleteByFile(const std::string& path);
    // Drops a project from the list (and frees it) without touching its files.
    void Remove(const TKelPicsProject* project);

    // The recent-articles fragment of the start page.
    std::string RecentHtml() const;

private:
    std::string dataFolder_;
    std::string listFile_;
    std::vector<std::unique_ptr<TKelPicsProject>> items_;
    mutable files::DamageGuard damage_;

    // Throws unless the project's files may be deleted: its file lies in a folder below the
    // data folder and reads as a project.
    void CheckDeletable(const TKelPicsProject& project) const;
};

}  // namespace kelpics
