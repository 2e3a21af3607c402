/*
 * Publishes an article to a WordPress blog over XML-RPC. DoPublish computes the blog's base
 * address, adds missing categories, uploads each screen's web image (in parallel when the profile
 * allows), and builds and posts or updates the article. After an update it removes the pictures
 * that were replaced. When the blog refuses XML-RPC, it probes the REST API and throws
 * EXmlRpcBlocked, which says whether application passwords are offered. An update first checks
 * that the recorded post still exists and is this article's. TWordPressResponse gathers the post
 * id, addresses and notes, and TWordPressTransfer only loads a blog's categories.
 */
#include "publish/WordPressPublisher.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

#include "kelpics_version.h"
#include "model/kelPicsImages.h"
#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "publish/WordPressRestClient.h"
#include "settings/publisherInfo.h"
#include "render/kelPicsUtils.h"
#include "render/xslPageBuilder.h"

namespace kelpics {

std::string KelPicsUserAgent() { return std::string("KelPics Editor ") + KELPICS_VERSION; }

// Every XML-RPC client of this file is made here with the transfer's proxy, its account name and
// password if it has an account, the CA file and the cancel flag. The blog id is always "1".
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
    // Clears the base response first, then every field this class adds, including the updated
    // flag.
    TPublisherResponse::Clear();
    postId_.clear();
    postLink_.clear();
    postCreated_.clear();
    notes_.clear();
    updated_ = false;
}

// Only the link and the creation date are taken. The next update compares them with the blog's
// post to make sure it is this article's.
void TWordPressResponse::SetPostIdentity(const TPostInfo& info) {
    postLink_ = info.Link;
    postCreated_ = info.Created;
}

void TWordPressResponse::SetFromUpdate(const TBlogPost& post, const std::string& baseUrl) {
    SetFromPost(post, baseUrl);
    updated_ = true;
    // SetFromPost must run first: it sets postId_, which the message uses, and the published and
    // edit addresses.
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
    : Exception("The post \"" + postId +
                "\" is no longer on the blog: it was deleted there. Nothing of the article "
                "is lost: publish it again to make a new post.") {}

EPostNotOurs::EPostNotOurs(const std::string& postId)
    : Exception("The blog's post \"" + postId +
                "\" is not this article's post: its address or creation date is not "
                "the one the blog gave this article's post. Nothing was changed on the blog; publish the article as "
                "a new post.") {}

void TWordPressResponse::SetFromPost(const TBlogPost& post, const std::string& baseUrl) {
    postId_ = post.PostId;
    SetMessage("Blog post has been published on " + FormatShortDateLongTime(post.PubDate) +
               " and been assigned an id of \"" + postId_ + "\"");
    SetPublishedUrl(baseUrl + "?p=" + postId_);
    SetEditUrl(baseUrl + "wp-admin/post.php?action=edit&post=" + postId_);
    // A post without an id counts as a failed publication.
    SetFailed(postId_.empty());
}

// ---- TWordPressPublisher ----

TWordPressPublisher::TWordPressPublisher(const TKelInstruction* instruction, const std::string& projectFolder,
                                         TPublisherInfo* profile)
    : TPublisher(instruction, projectFolder, profile), blogBaseUrl_(HomePage()) {
    // The first session is the main one; UploadImages adds one per extra worker.
    sessions_.push_back(std::make_unique<http::Session>());
    // ParallelUploads keeps its default unless the profile is a WordPress profile.
    if (auto* blog = dynamic_cast<TWordPressPublisherInfo*>(profile)) ParallelUploads = blog->ParallelUploads();
    // Both category lists are sorted, ignore case and drop duplicates, so "News" and "news" are
    // one category.
    for (TStringList* list : {&categories_, &serverCategories_}) {
        list->SetSorted(true);
        list->SetDuplicates(TDuplicates::dupIgnore);
        list->SetCaseSensitive(false);
    }
}

TWordPressPublisher::~TWordPressPublisher() = default;

void TWordPressPublisher::SetLayoutItem(const TXslLayout* layout) {
    // A new layout object is made from the given one's id, name and XSL, so the copy lives as long
    // as this publisher; a null layout clears it.
    layoutItem_ = layout ? std::make_unique<TXslLayout>(layout->Id(), layout->Name(), layout->Xsl()) : nullptr;
}

std::unique_ptr<TWordPressClient> TWordPressPublisher::NewClient(http::Session* session) const {
    auto client = NewWordPressClient(*this, PublishUrl(), HomePage(), CaFile);
    // With KeepAlive off the client gets no session. Otherwise it gets the given session, or the
    // main session when none is given.
    client->Session = !KeepAlive ? nullptr : session ? session : &MainSession();
    return client;
}

void TWordPressPublisher::ComputeBlogBaseUrl() {
    // With no home page, blogBaseUrl_ keeps the value it got in the constructor.
    if (HomePage().empty()) return;
    const TParsedAddress a = SplitAddress(HomePage());
    // The port stays: a blog on another port has its posts there too.
    std::string base = a.scheme + "://" + a.host + (a.port.empty() ? "" : ":" + a.port) + a.path;
    // A last segment with no dot is kept as a folder, with '/' added. A segment with a dot is
    // dropped as a file name.
    if (!a.document.empty() && a.document.find('.') == std::string::npos) base += a.document + "/";
    blogBaseUrl_ = base;
}

bool IsXmlRpcRefusal(const std::string& errorText) {
    // The regex matches, ignoring case, an HTTP status line of 403 or 405, a "405:" at the start
    // of a line, the "XML-RPC services are disabled" text, and mentions of two-factor or 2FA.
    static const std::regex refusal(
        R"re(HTTP/[0-9.]+ 40[35]\b|(^|\n)405:|XML-RPC services are disabled|two[- ]factor|\b2FA\b)re", std::regex::icase);
    return std::regex_search(errorText, refusal);
}

EXmlRpcBlocked::EXmlRpcBlocked(const std::string& failure, bool blogHasRestApi)
    : Exception(failure + "\r\nThe blog does not let programs publish over XML-RPC." +
                (blogHasRestApi ? std::string(" It has the WordPress REST API: use \"Sign in through the blog\" in "
                                              "the site profile, or paste an application password made on your "
                                              "profile page of the blog, and publish again.")
                                : std::string(" Ask the blog's host to allow XML-RPC, or to turn on the REST API "
                                              "with application passwords."))),
      restApi_(blogHasRestApi) {}

// Does nothing without an instruction. Only XML-RPC refusals are turned into EXmlRpcBlocked; every
// other failure leaves unchanged.
void TWordPressPublisher::DoPublish() {
    if (!Instruction()) return;
    ReportProgress("Ready to publish...");
    ComputeBlogBaseUrl();
    try {
        PublishOverXmlRpc();
    } catch (const EPostGone&) {
        throw;
    } catch (const EPostNotOurs&) {
        throw;
    } catch (const Exception& e) {
        // Text that does not look like a refusal is rethrown as it is.
        if (!IsXmlRpcRefusal(e.what())) throw;
        xmlRpcBlocked_ = true;
        bool restApi = false;
        // The REST probe is best effort: any Exception from it leaves restApi false.
        // xmlRpcBlocked_ stays set either way.
        try {
            TWordPressRestClient rest;
            rest.UserAgent = KelPicsUserAgent();
            rest.AssignProxy(&Proxy());
            rest.CaFile = CaFile;
            rest.Cancel = CancelFlag();
            restApi = rest.Discover(NormalizeHttpUrl(HomePage())).AppPasswords;
        } catch (const Exception&) {
            // No REST API to point to: the message says what else to do.
        }
        throw EXmlRpcBlocked(e.what(), restApi);
    }
}

void TWordPressPublisher::PublishOverXmlRpc() {
    SyncCategories();
    UploadImages();
    PostArticle(IsDraft());
    // Replaced pictures are removed only for an update, and only after the post itself went
    // through.
    if (response_.Updated()) RemoveReplacedImages();
    ReportProgress("Done.");
}

void TWordPressPublisher::SyncCategories() {
    ReportProgress("Synchronizing categories ...");
    // The blog's names are gathered in a separate sorted list. Only after loading succeeds are
    // they copied into serverCategories_.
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
    // A category is missing when the blog's list has no entry of that name. Missing ones are
    // created in turn with one client, and the first refusal stops the publication.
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

namespace {

// One picture of a publication's upload round, and what became of it.
struct TUploadJob {
    // The local web image's file name as images_ lists it.
    std::string File;
    std::string RemoteName;
    // SHA-256 of the local file; empty when the file cannot be read, and then the picture is
    // always sent.
    std::string Digest;
    // A recorded upload with the same file name and digest and an address, reused instead of
    // sending. It is set only for an update.
    const TRecordedImage* Kept = nullptr;
    // The 1-based position among images_, used in progress text and in the fallback remote name.
    int Number = 0;
    // Taken and Done are changed under the mutex while workers run; the main thread waits on them.
    bool Taken = false;
    bool Done = false;
    std::string Url;
    std::string Id;
    // Any exception SendImage threw, kept so the main thread can rethrow it in screen order.
    std::exception_ptr Failure;
};

}  // namespace

void TWordPressPublisher::UploadImages() {
    // Both lists are cleared so each run starts from this instruction's screens only.
    images_.Clear();
    published_.clear();
    for (int i = 0; i < Instruction()->Screens().Count(); ++i) {
        const TKelScreen* screen = Instruction()->Screens()[i];
        const std::string fileName = screen->Pic().WebImageFileName();
        // Only screens whose web image exists in the project folder get a job, with the screen's
        // slug as remote name.
        if (!ExistingScreenFile(ProjectFolder(), fileName).empty()) images_.SetRemoteName(fileName, screen->Slug());
    }
    std::vector<TUploadJob> jobs(static_cast<size_t>(images_.Count()));
    std::vector<size_t> toSend;  // indexes of the jobs that go up, in screen order
    for (int i = 0; i < images_.Count(); ++i) {
        TUploadJob& job = jobs[static_cast<size_t>(i)];
        job.File = images_.FileNameAt(i);
        job.Number = i + 1;
        const auto bytes = folders::ReadFileBytes(ExistingScreenFile(ProjectFolder(), job.File));
        job.Digest = bytes ? crypto::Sha256Hex(*bytes) : std::string();
        // A picture is kept only when updating. The last record with the same file, the same
        // digest and a non-empty address wins.
        if (!UpdatePostId.empty() && !job.Digest.empty())
            for (const TRecordedImage& r : Recorded)
                if (r.File == job.File && r.Digest == job.Digest && !r.Url.empty()) job.Kept = &r;
        job.RemoteName = images_.GetRemoteName(job.File);
        // Without a slug the remote name is "picture", the job number and the file's extension,
        // e.g. "picture3.png" for the third picture.
        if (job.RemoteName.empty()) job.RemoteName = "picture" + std::to_string(job.Number) + ExtractFileExt(job.File);
        if (!job.Kept) toSend.push_back(static_cast<size_t>(i));
    }

    // The workers take the pictures in screen order, so every picture before one that has gone
    // up has gone up or is on its way; after a failure (or a cancellation) none takes another.
    const int workers = std::clamp(ParallelUploads, 1, kMaxParallelUploads);
    while (sessions_.size() < static_cast<size_t>(workers)) sessions_.push_back(std::make_unique<http::Session>());
    std::mutex mutex;
    std::condition_variable changed;
    size_t next = 0;
    bool stop = false;
    // running counts live workers. With one worker no thread is started, and the main thread sends
    // each picture itself on the main session.
    int running = workers > 1 ? workers : 0;
    // Every exception is caught into the job, so none escapes a worker thread.
    const auto send = [this](TUploadJob& job, http::Session& session) {
        try {
            const TUpload upload = SendImage(job.File, job.RemoteName, session);
            job.Url = upload.Url;
            job.Id = upload.Id;
        } catch (...) {
            job.Failure = std::current_exception();
        }
    };
    const auto work = [&](http::Session& session) {
        for (;;) {
            TUploadJob* job = nullptr;
            {
                std::lock_guard<std::mutex> lock(mutex);
                // A worker leaves on stop, at the end of the list or on cancellation. It lowers
                // running and wakes the main thread, which may be waiting on a job nobody will
                // take.
                if (stop || next == toSend.size() || Cancelled()) {
                    --running;
                    changed.notify_all();
                    return;
                }
                // next is shared, so jobs are handed out strictly in screen order.
                job = &jobs[toSend[next++]];
                job->Taken = true;
            }
            send(*job, session);
            std::lock_guard<std::mutex> lock(mutex);
            job->Done = true;
            // After a failure no worker takes another job; uploads already under way finish and
            // stay recorded as Done.
            if (job->Failure) stop = true;
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    const auto stopWorkers = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        for (std::thread& t : threads) t.join();
        threads.clear();
    };
    // The guard stops and joins the workers however the function leaves, exceptions included, so
    // no thread outlives the locals it captured.
    struct TJoinAtExit {
        std::function<void()> Stop;
        ~TJoinAtExit() { Stop(); }
    } joinAtExit{stopWorkers};
    if (workers > 1)
        for (int w = 0; w < workers; ++w) threads.emplace_back(work, std::ref(*sessions_[static_cast<size_t>(w)]));

    const auto recordMadeUploads = [&](size_t from) {
        // What went up after the failed picture is on the blog too: recorded like the others.
        stopWorkers();
        for (size_t j = from; j < jobs.size(); ++j)
            if (jobs[j].Done && !jobs[j].Failure && !jobs[j].Kept) {
                images_.SetUrl(jobs[j].File, jobs[j].Url);
                ImageUploaded(jobs[j].File, {jobs[j].Url, jobs[j].Id});
                published_.push_back({jobs[j].File, jobs[j].Url, jobs[j].Digest, jobs[j].Id, {}});
            }
    };
    // The main thread walks every job in screen order and records each result once it is ready, so
    // published_ and the progress reports keep screen order.
    for (size_t i = 0; i < jobs.size(); ++i) {
        TUploadJob& job = jobs[i];
        if (Cancelled()) {
            recordMadeUploads(i);
            throw Exception("The publication was cancelled");
        }
        if (job.Kept) {
            // The blog has these very bytes already.
            images_.SetUrl(job.File, job.Kept->Url);
            ReportProgress("Unchanged, kept: " + PrintableAddress(job.Kept->Url));
            published_.push_back({job.File, job.Kept->Url, job.Digest, job.Kept->AttachmentId, {}});
            continue;
        }
        ReportProgress("Uploading image file (" + std::to_string(job.Number) + " of " + std::to_string(images_.Count()) +
                       "): " + job.RemoteName);
        if (workers > 1) {
            std::unique_lock<std::mutex> lock(mutex);
            // A picture no worker took when they all ended: the publication was cancelled.
            changed.wait(lock, [&] { return job.Done || (!job.Taken && running == 0); });
            // A job no worker took, with none left running: cancellation or a stop ended the
            // workers before reaching it.
            if (!job.Done) {
                lock.unlock();
                recordMadeUploads(i);
                throw Exception("The publication was cancelled");
            }
        } else {
            send(job, MainSession());
            job.Done = true;
        }
        // Uploads after the failed one that did finish are recorded first. Then the worker's
        // exception is rethrown unchanged.
        if (job.Failure) {
            recordMadeUploads(i + 1);
            std::rethrow_exception(job.Failure);
        }
        images_.SetUrl(job.File, job.Url);
        ImageUploaded(job.File, {job.Url, job.Id});
        ReportProgress("Uploaded as: " + job.Url);
        published_.push_back({job.File, job.Url, job.Digest, job.Id, {}});
    }
}

TWordPressPublisher::TUpload TWordPressPublisher::SendImage(const std::string& fileName, const std::string& remoteName,
                                                            http::Session& session) const {
    // Each call makes its own client on the given session, so workers do not share a client.
    auto client = NewClient(&session);
    const std::string localPath = ExistingScreenFile(ProjectFolder(), fileName);
    if (!client->UploadFile(localPath, remoteName))
        throw Exception("Error during uploading image " + folders::ExtractFileName(fileName) + "\r\n" +
                        client->LastErrorText());
    // The address goes into the post as the image's source: a web address only, never a
    // script, a local file or inline data.
    const std::string& url = client->UploadInfo().Url;
    if (!IsHttpAddress(url))
        throw Exception("Error during uploading image " + folders::ExtractFileName(fileName) +
                        "\r\nThe blog answered the upload with the address \"" + PrintableAddress(url) +
                        "\", which is no http or https address. The publication stopped; nothing was posted.");
    // The post uses the printable form of the address, together with the blog's attachment id.
    return {PrintableAddress(url), client->UploadInfo().Id};
}

// A hook that does nothing here. UploadImages calls it once per picture actually sent, after the
// picture's address is set in images_.
void TWordPressPublisher::ImageUploaded(const std::string&, const TUpload&) {}

std::string TWordPressPublisher::PictureName(const std::string& fileName) const {
    const TKelScreens& screens = Instruction()->Screens();
    for (int i = 0; i < screens.Count(); ++i)
        if (screens[i]->Pic().WebImageFileName() == fileName) return "screen " + std::to_string(i + 1);
    // The screen's web image may have another extension now (GIF for PNG).
    const std::string stem = fileName.substr(0, fileName.rfind('.'));
    for (int i = 0; i < screens.Count(); ++i)
        if (!stem.empty() && screens[i]->Id() == stem) return "screen " + std::to_string(i + 1);
    return "\"" + folders::ExtractFileName(fileName) + "\"";
}

void TWordPressPublisher::RemoveReplacedImages() {
    std::vector<const TRecordedImage*> replaced;
    for (const TRecordedImage& r : Recorded) {
        bool shown = false;
        // A recorded picture counts as replaced when no picture of this publication has its
        // address, kept ones included.
        for (const TRecordedImage& p : published_) shown = shown || p.Url == r.Url;
        if (!shown) replaced.push_back(&r);
    }
    if (replaced.empty()) return;
    auto client = NewClient();
    for (const TRecordedImage* r : replaced) {
        const std::string picture = PictureName(r->File);
        const std::string address = PrintableAddress(r->Url);
        std::string why;
        // Each replaced picture gets a note either way. Cancellation skips removal but still
        // reports the address left on the blog.
        if (Cancelled()) {
            why = "the publication was cancelled before it was removed";
        } else if (r->AttachmentId.empty()) {
            why = "the blog gave no id for it when it was uploaded, so it cannot be removed from here";
        } else {
            // An id from the project file names the upload only when the blog's upload of that
            // id is at the recorded address and attached to this post: never another post, nor
            // another article's picture.
            std::string link, parent;
            if (!client->GetMediaItem(r->AttachmentId, link, parent))
                why = "the blog did not give its upload " + r->AttachmentId + " (" + client->LastErrorText() + ")";
            else if (link != r->Url && PrintableAddress(link) != address)
                why = "the blog's upload " + r->AttachmentId + " is another file";
            else if (parent != UpdatePostId)
                why = "the blog's upload " + r->AttachmentId + " belongs to another post";
            else if (!client->DeletePost(r->AttachmentId))
                why = "the blog refused to remove it (" + client->LastErrorText() + ")";
        }
        // An empty reason means the picture was deleted; otherwise the note gives its address and
        // the reason.
        const std::string note = why.empty() ? "Removed the earlier picture of " + picture + " from the blog"
                                             : "The earlier picture of " + picture + " is still on the blog at " + address +
                                                   ": " + why;
        response_.AddNote(note);
        ReportProgress(note);
    }
}

std::string TWordPressPublisher::PublishedImageId(const std::string& fileName) const {
    for (const TRecordedImage& image : published_)
        if (image.File == fileName) return image.AttachmentId;
    return {};
}

std::string TWordPressPublisher::FeaturedImageId() const {
    // FeaturedScreen is 1-based: 0, a negative number or one past the screen count means no
    // featured image. Screen 2 uses the attachment id of the second screen's web image.
    if (FeaturedScreen <= 0 || FeaturedScreen > Instruction()->Screens().Count()) return {};
    return PublishedImageId(Instruction()->Screens()[FeaturedScreen - 1]->Pic().WebImageFileName());
}

bool TWordPressPublisher::DropRefusedThumbnail(TWordPressClient& client, TBlogPost& post) {
    // WordPress refuses the whole post ("Invalid attachment ID", 404) when the featured image
    // is no image it can show, such as an upload an older version filed without its type.
    const auto& error = client.LastError();
    // Only a 404 with a thumbnail set counts as this refusal. The thumbnail is then cleared and
    // the error reset, so the caller can try the post once more.
    if (post.Thumbnail.empty() || !error || error->Code != 404) return false;
    const std::string note = "The blog refused the picture of screen " + std::to_string(FeaturedScreen) +
                             " as the featured image (" + client.LastErrorText() + "): the post has none";
    response_.AddNote(note);
    ReportProgress(note);
    post.Thumbnail.clear();
    client.ClearError();
    return true;
}

std::string TWordPressPublisher::BuildArticle() {
    TXslInstructionPageBuilder builder(*Instruction());
    builder.SetLayout(layoutItem_.get());
    // Image sources come from the addresses set by UploadImages, and ids from published_, so
    // BuildArticle must run after the uploads.
    builder.SetOnImageSource(
        [this](TXslInstructionPageBuilder&, const std::string& fileName) { return images_.GetUrl(fileName); });
    builder.SetOnImageId([this](const std::string& fileName) { return PublishedImageId(fileName); });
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
    if (FeaturedScreen > 0) {
        post.Thumbnail = FeaturedImageId();
        // A featured screen whose picture has no attachment id still gets a post, without a
        // featured image.
        if (post.Thumbnail.empty())
            ReportProgress("Screen " + std::to_string(FeaturedScreen) +
                           " has no picture on the blog with an id: the post gets no featured image");
    }
    if (!UpdatePostId.empty()) {
        // The post must still be there: a deleted post (gone, or in the blog's trash) is never
        // brought back by an update.
        ReportProgress("Checking post " + UpdatePostId + " ...");
        TPostInfo info;
        // A 404 means the post is gone. Any other read failure stops before anything on the blog
        // is changed.
        if (!client->GetPostInfo(UpdatePostId, info)) {
            const auto& error = client->LastError();
            if (error && error->Code == 404) {
                postGone_ = true;
                throw EPostGone(UpdatePostId);
            }
            throw Exception("Cannot read post " + UpdatePostId + " of the blog.\r\n" + client->LastErrorText());
        }
        if (info.Status == "trash") {
            postGone_ = true;
            throw EPostGone(UpdatePostId);
        }
        // The record names the post by its id; the blog's post of that id must be the one the
        // article went to (a crafted or copied project file names another).
        if (info.Link != RecordedLink || info.Created != RecordedCreated) {
            // The flag lets callers tell this case apart, besides the exception's type.
            postNotOurs_ = true;
            throw EPostNotOurs(UpdatePostId);
        }
        post.PostId = UpdatePostId;
        ReportProgress("Updating post " + UpdatePostId + " ...");
        // A failed edit is retried once, and only when DropRefusedThumbnail removed the featured
        // image; the new-post branch does the same.
        if (!client->EditPost(&post, draft) && !(DropRefusedThumbnail(*client, post) && client->EditPost(&post, draft)))
            throw Exception("Error during updating article " + Instruction()->Heading() + "\r\n" + client->LastErrorText());
        response_.SetFromUpdate(post, blogBaseUrl_);
    } else {
        ReportProgress("Posting article ...");
        if (!client->NewPost(&post, draft) && !(DropRefusedThumbnail(*client, post) && client->NewPost(&post, draft)))
            throw Exception("Error during posting article " + Instruction()->Heading() + "\r\n" + client->LastErrorText());
        response_.SetFromPost(post, blogBaseUrl_);
    }
    // What identifies the post now (publishing a draft gives it a new date, and a title a new
    // address): the record keeps it for the next update.
    TPostInfo info;
    // Reading the post back supplies its current link and date. If that fails, an update falls
    // back to the recorded identity, and a new post gets none.
    if (client->GetPostInfo(post.PostId, info)) {
        response_.SetPostIdentity(info);
    } else {
        ReportProgress("Cannot read post " + post.PostId + " back: " + client->LastErrorText());
        // An update found the post as recorded a moment ago.
        if (!UpdatePostId.empty()) response_.SetPostIdentity({"", RecordedLink, RecordedCreated});
    }
}

// ---- TWordPressTransfer ----

TWordPressTransfer::TWordPressTransfer(TPublisherInfo* profile) {
    // The same sorted, case-insensitive, duplicate-free rules as the publisher's category lists.
    categories_.SetSorted(true);
    categories_.SetDuplicates(TDuplicates::dupIgnore);
    categories_.SetCaseSensitive(false);
    // Without a profile the transfer has no account, addresses, profile id or CA file.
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
    // Categories are loaded straight into categories_. A failure throws with the client's error
    // text, and the response is not marked as succeeded.
    if (!client->GetCategories(&categories_))
        throw Exception("Error during loading categories. \r\n" + client->LastErrorText());
    response_.SetSucceeded();
    ReportProgress("Done.");
}

}  // namespace kelpics
