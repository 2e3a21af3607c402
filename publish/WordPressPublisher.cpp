#include "publish/WordPressPublisher.h"

#include "kelpics_version.h"
#include "model/kelPicsImages.h"
#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/folders.h"
#include "settings/publisherInfo.h"
#include "render/kelPicsUtils.h"
#include "render/xslPageBuilder.h"

namespace kelpics {

std::string KelPicsUserAgent() { return std::string("KelPics Editor ") + KELPICS_VERSION; }

std::unique_ptr<TWordPressClient> NewWordPressClient(const TInternetTransfer& transfer, const std::string& publishUrl,
                                                     const std::string& homePage, const std::string& caFile) {
    auto client = std::make_unique<TWordPressClient>();
    client->SetEndPoint(publishUrl, homePage);
    client->UserAgent = KelPicsUserAgent();
    client->AssignProxy(&transfer.Proxy());
    client->BlogId = "1";
    if (const TKelPicsUser* account = transfer.Account()) {
        client->UserName = account->UserName();
        client->Password = account->Password();
    }
    client->CaFile = caFile;
    client->Cancel = transfer.CancelFlag();
    return client;
}

// ---- TWordPressResponse ----

void TWordPressResponse::Clear() {
    TPublisherResponse::Clear();
    postId_.clear();
    updated_ = false;
}

void TWordPressResponse::SetFromUpdate(const TBlogPost& post, const std::string& baseUrl) {
    SetFromPost(post, baseUrl);
    updated_ = true;
    SetMessage("Blog post \"" + postId_ + "\" has been updated on " + FormatShortDateLongTime(post.PubDate));
}

std::string BlogEndPoint(const TPublisherInfo& profile) {
    TWordPressClient client;
    try {
        client.SetEndPoint(NormalizeHttpUrl(profile.PublishUrl()), NormalizeHttpUrl(profile.HomePage()));
    } catch (const Exception&) {
        return {};
    }
    return std::string(client.UseTls ? "https" : "http") + "://" + client.Host + ":" + std::to_string(client.Port) +
           client.EndPointPath;
}

EPostGone::EPostGone(const std::string& postId)
    : Exception("The post \"" + postId + "\" is no longer on the blog: it was deleted there. Nothing of the article "
                "is lost: publish it again to make a new post.") {}

void TWordPressResponse::SetFromPost(const TBlogPost& post, const std::string& baseUrl) {
    postId_ = post.PostId;
    SetMessage("Blog post has been published on " + FormatShortDateLongTime(post.PubDate) +
               " and been assigned an id of \"" + postId_ + "\"");
    SetPublishedUrl(baseUrl + "?p=" + postId_);
    SetEditUrl(baseUrl + "wp-admin/post.php?action=edit&post=" + postId_);
    SetFailed(postId_.empty());
}

// ---- TWordPressPublisher ----

TWordPressPublisher::TWordPressPublisher(const TKelInstruction* instruction, const std::string& projectFolder,
                                         TPublisherInfo* profile)
    : TPublisher(instruction, projectFolder, profile), blogBaseUrl_(HomePage()) {
    for (TStringList* list : {&categories_, &serverCategories_}) {
        list->SetSorted(true);
        list->SetDuplicates(TDuplicates::dupIgnore);
        list->SetCaseSensitive(false);
    }
}

TWordPressPublisher::~TWordPressPublisher() = default;

void TWordPressPublisher::SetLayoutItem(const TXslLayout* layout) {
    layoutItem_ = layout ? std::make_unique<TXslLayout>(layout->Id(), layout->Name(), layout->Xsl()) : nullptr;
}

std::unique_ptr<TWordPressClient> TWordPressPublisher::NewClient() {
    return NewWordPressClient(*this, PublishUrl(), HomePage(), CaFile);
}

void TWordPressPublisher::ComputeBlogBaseUrl() {
    if (HomePage().empty()) return;
    const TParsedAddress a = SplitAddress(HomePage());
    // The port stays: a blog on another port has its posts there too.
    std::string base = a.scheme + "://" + a.host + (a.port.empty() ? "" : ":" + a.port) + a.path;
    if (!a.document.empty() && a.document.find('.') == std::string::npos) base += a.document + "/";
    blogBaseUrl_ = base;
}

void TWordPressPublisher::DoPublish() {
    if (!Instruction()) return;
    ReportProgress("Ready to publish...");
    ComputeBlogBaseUrl();
    SyncCategories();
    UploadImages();
    PostArticle(IsDraft());
    ReportProgress("Done.");
}

void TWordPressPublisher::SyncCategories() {
    ReportProgress("Synchronizing categories ...");
    TStringList server;
    server.SetSorted(true);
    server.SetDuplicates(TDuplicates::dupIgnore);
    {
        auto client = NewClient();
        if (!client->GetCategories(&server))
            throw Exception("Cannot load server categories. \r\n" + client->LastErrorText());
    }
    // What the blog has reaches the profile on the main thread, after the publication.
    serverCategories_.Clear();
    serverCategories_.AddStrings(server.Items());
    std::vector<std::string> missing;
    for (const auto& name : categories_)
        if (server.IndexOf(name) < 0) missing.push_back(name);
    if (missing.empty()) return;
    auto client = NewClient();
    for (const auto& name : missing) {
        ReportProgress("Adding new category: " + name);
        int id = 0;
        if (!client->NewCategory(name, "", "", 0, id))
            throw Exception("Cannot create new category. " + name + "\r\n" + client->LastErrorText());
    }
}

void TWordPressPublisher::UploadImages() {
    images_.Clear();
    published_.clear();
    for (int i = 0; i < Instruction()->Screens().Count(); ++i) {
        const TKelScreen* screen = Instruction()->Screens()[i];
        const std::string fileName = screen->Pic().WebImageFileName();
        if (!ExistingScreenFile(ProjectFolder(), fileName).empty()) images_.SetRemoteName(fileName, screen->Slug());
    }
    for (int i = 0; i < images_.Count(); ++i) {
        if (Cancelled()) throw Exception("The publication was cancelled");
        const std::string fileName = images_.FileNameAt(i);
        const auto bytes = folders::ReadFileBytes(ExistingScreenFile(ProjectFolder(), fileName));
        const std::string digest = bytes ? crypto::Sha256Hex(*bytes) : std::string();
        const TRecordedImage* kept = nullptr;
        if (!UpdatePostId.empty() && !digest.empty())
            for (const TRecordedImage& r : Recorded)
                if (r.File == fileName && r.Digest == digest && !r.Url.empty()) kept = &r;
        if (kept) {
            // The blog has these very bytes already.
            images_.SetUrl(fileName, kept->Url);
            ReportProgress("Unchanged, kept: " + kept->Url);
        } else {
            UploadImage(fileName, i + 1);
            ReportProgress("Uploaded as: " + images_.GetUrl(fileName));
        }
        published_.push_back({fileName, images_.GetUrl(fileName), digest});
    }
}

void TWordPressPublisher::UploadImage(const std::string& fileName, int number) {
    auto client = NewClient();
    const std::string localPath = ExistingScreenFile(ProjectFolder(), fileName);
    std::string remoteName = images_.GetRemoteName(fileName);
    if (remoteName.empty()) remoteName = "picture" + std::to_string(number) + ExtractFileExt(fileName);
    ReportProgress("Uploading image file (" + std::to_string(number) + " of " + std::to_string(images_.Count()) +
                   "): " + remoteName);
    if (!client->UploadFile(localPath, remoteName))
        throw Exception("Error during uploading image " + folders::ExtractFileName(fileName) + "\r\n" +
                        client->LastErrorText());
    images_.SetUrl(fileName, client->UploadInfo().Url);
}

std::string TWordPressPublisher::BuildArticle() {
    TXslInstructionPageBuilder builder(*Instruction());
    builder.SetLayout(layoutItem_.get());
    builder.SetOnImageSource(
        [this](TXslInstructionPageBuilder&, const std::string& fileName) { return images_.GetUrl(fileName); });
    return builder.BuildPage();
}

void TWordPressPublisher::PostArticle(bool draft) {
    ReportProgress("Building article code ...");
    auto client = NewClient();
    TBlogPost post;
    post.Title = Instruction()->Heading();
    post.Description = BuildArticle();
    post.Keywords = Instruction()->Tags();
    for (const auto& name : categories_) post.Categories.Add(name);
    if (!UpdatePostId.empty()) {
        // The post must still be there: a deleted post (gone, or in the blog's trash) is never
        // brought back by an update.
        ReportProgress("Checking post " + UpdatePostId + " ...");
        std::string status;
        if (!client->GetPostStatus(UpdatePostId, status)) {
            const auto& error = client->LastError();
            if (error && error->Code == 404) {
                postGone_ = true;
                throw EPostGone(UpdatePostId);
            }
            throw Exception("Cannot read post " + UpdatePostId + " of the blog.\r\n" + client->LastErrorText());
        }
        if (status == "trash") {
            postGone_ = true;
            throw EPostGone(UpdatePostId);
        }
        post.PostId = UpdatePostId;
        ReportProgress("Updating post " + UpdatePostId + " ...");
        if (!client->EditPost(&post, draft))
            throw Exception("Error during updating article " + Instruction()->Heading() + "\r\n" +
                            client->LastErrorText());
        response_.SetFromUpdate(post, blogBaseUrl_);
        return;
    }
    ReportProgress("Posting article ...");
    if (!client->NewPost(&post, draft))
        throw Exception("Error during posting article " + Instruction()->Heading() + "\r\n" + client->LastErrorText());
    response_.SetFromPost(post, blogBaseUrl_);
}

// ---- TWordPressTransfer ----

TWordPressTransfer::TWordPressTransfer(TPublisherInfo* profile) {
    categories_.SetSorted(true);
    categories_.SetDuplicates(TDuplicates::dupIgnore);
    categories_.SetCaseSensitive(false);
    if (!profile) return;
    SetAccount(&profile->Account());
    homePage_ = profile->HomePage();
    publishUrl_ = profile->PublishUrl();
    profileId_ = profile->Id();
    if (auto* blog = dynamic_cast<TWordPressPublisherInfo*>(profile)) CaFile = blog->CaFile();
}

void TWordPressTransfer::Run() {
    ReportProgress("Loading categories...");
    auto client = NewWordPressClient(*this, NormalizeHttpUrl(publishUrl_), NormalizeHttpUrl(homePage_), CaFile);
    if (!client->GetCategories(&categories_))
        throw Exception("Error during loading categories. \r\n" + client->LastErrorText());
    response_.SetSucceeded();
    ReportProgress("Done.");
}

}  // namespace kelpics
