/*
 * Publishes an article over the WordPress REST API when ChooseRest selects it; otherwise the base
 * class's XML-RPC DoPublish runs unchanged. On the REST path the order is: discovery (sets
 * apiRoot_), categories into categoryIds_, the uploads, alt text fixes, the post, then removal of
 * replaced uploads. Uploads go through the overridden SendImage, and for a new post ImageUploaded
 * records each upload in unattached_ until the post exists and they can be attached. Each step
 * builds its own TWordPressRestClient through NewRestClient, which copies apiRoot_, the
 * credentials, proxy, CA file, cancel flag and connection.
 */
#include "publish/WordPressRestPublisher.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "model/kelPicsImages.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "render/kelPicsUtils.h"

namespace kelpics {

namespace {

// Ids that IsBlogId rejects become 0, which every caller reads as "no id".
int64_t ToId(const std::string& id) { return IsBlogId(id) ? std::stoll(id) : 0; }

// Category keys are compared case-insensitively through this.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

TWordPressRestPublisher::TWordPressRestPublisher(const TKelInstruction* instruction, const std::string& projectFolder,
                                                 TPublisherInfo* profile)
    : TWordPressPublisher(instruction, projectFolder, profile) {
    // Only a WordPress profile carries a connection choice and an application password; any other
    // profile leaves Automatic and an empty password, which ChooseRest turns into XML-RPC.
    if (auto* blog = dynamic_cast<TWordPressPublisherInfo*>(profile)) {
        Connection = blog->Connection();
        AppPassword = blog->AppPassword();
    }
}

std::unique_ptr<TWordPressRestClient> TWordPressRestPublisher::NewRestClient(http::Session* session) const {
    auto client = std::make_unique<TWordPressRestClient>();
    TWordPressRestClient& c = *client;
    // With KeepAlive off, no session is set, so each call opens a new connection; otherwise the
    // given session is used, or the publication's main one.
    c.Session = !KeepAlive ? nullptr : session ? session : &MainSession();
    c.Root = apiRoot_;
    c.UserAgent = KelPicsUserAgent();
    c.AssignProxy(&Proxy());
    c.CaFile = CaFile;
    c.Cancel = CancelFlag();
    // Without an account the user name stays empty.
    if (const TKelPicsUser* account = Account()) client->UserName = account->UserName();
    c.AppPassword = AppPassword;
    return client;
}

bool TWordPressRestPublisher::ChooseRest() {
    // XmlRpc never tries REST, and Automatic skips discovery when there is no password to use it
    // with.
    if (Connection == TBlogConnection::XmlRpc) return false;
    if (Connection == TBlogConnection::Automatic && AppPassword.empty()) return false;
    ReportProgress("Looking for the blog's REST API ...");
    TRestApi api;
    try {
        auto client = NewRestClient();
        api = client->Discover(NormalizeHttpUrl(HomePage()));
    } catch (const Exception& e) {
        // A forced REST connection makes a discovery failure fatal; Automatic falls back to
        // XML-RPC with a progress note.
        if (Connection == TBlogConnection::Rest)
            throw Exception(std::string("Cannot find the blog's REST API.\r\n") + e.what());
        ReportProgress(std::string("No REST API found (") + e.what() + "): publishing over XML-RPC");
        return false;
    }
    if (!api.AppPasswords) {
        if (Connection == TBlogConnection::Rest)
            throw Exception("The blog's REST API at " + api.Root +
                            " takes no application passwords: publish over XML-RPC, or ask the blog's host to "
                            "allow application passwords");
        ReportProgress("The blog's REST API takes no application passwords: publishing over XML-RPC");
        return false;
    }
    // Only a forced REST connection can get here with an empty password, because Automatic
    // returned above.
    if (AppPassword.empty())
        throw ELoginRequired(
            "The site profile has no application password for the blog's REST API: use \"Sign in "
            "through the blog\", or paste one made on your profile page of the blog",
            "apppassword");
    // apiRoot_ is set only once REST is chosen, so later clients talk to the discovered root.
    apiRoot_ = api.Root;
    return true;
}

void TWordPressRestPublisher::DoPublish() {
    if (!Instruction()) return;
    if (!ChooseRest()) {
        TWordPressPublisher::DoPublish();
        return;
    }
    // Must be set before UploadImages, because SendImage and ImageUploaded take the REST path only
    // when it is set.
    usedRest_ = true;
    ReportProgress("Ready to publish...");
    ComputeBlogBaseUrl();
    SyncRestCategories();
    // Cleared so that only this run's uploads are attached to the new post.
    unattached_.clear();
    UploadImages();
    // Unchanged pictures keep their upload; their alt text follows the caption.
    auto client = NewRestClient();
    for (TRecordedImage& p : published_) {
        const std::string alt = CaptionOf(p.File);
        // Only on an update, and only for pictures with an upload id: the new caption is compared
        // with the recorded alt text of the same address. PostId 0 leaves the upload's attachment
        // as it is.
        if (!UpdatePostId.empty() && ToId(p.AttachmentId) > 0)
            for (const TRecordedImage& r : Recorded)
                if (r.Url == p.Url && r.AltText != alt) {
                    client->UpdateMedia(ToId(p.AttachmentId), alt, 0);
                    break;
                }
        // The recorded alt text follows the caption even when no call was needed.
        p.AltText = alt;
    }
    PostRestArticle(IsDraft());
    // Replaced uploads are removed only when an existing post was updated.
    if (response_.Updated()) RemoveReplacedRestImages();
    ReportProgress("Done.");
}

void TWordPressRestPublisher::SyncRestCategories() {
    ReportProgress("Synchronizing categories ...");
    auto client = NewRestClient();
    std::vector<TRestTerm> terms;
    try {
        terms = client->ListTerms("categories");
    } catch (const Exception& e) {
        throw Exception(std::string("Cannot load server categories. \r\n") + e.what());
    }
    serverCategories_.Clear();
    categoryIds_.clear();
    for (const TRestTerm& t : terms) {
        serverCategories_.Add(t.Name);
        // emplace keeps the first id when two server categories differ only in letter case.
        categoryIds_.emplace(Lower(t.Name), t.Id);
    }
    for (const auto& name : categories_) {
        // A category that matches a server one in any case reuses its id; for example, "Travel"
        // finds "travel".
        if (categoryIds_.count(Lower(name))) continue;
        ReportProgress("Adding new category: " + name);
        try {
            categoryIds_[Lower(name)] = client->CreateTerm("categories", name);
        } catch (const Exception& e) {
            throw Exception("Cannot create new category. " + name + "\r\n" + e.what());
        }
    }
}

std::string TWordPressRestPublisher::CaptionOf(const std::string& fileName) const {
    const TKelScreens& screens = Instruction()->Screens();
    for (int i = 0; i < screens.Count(); ++i)
        if (screens[i]->Pic().WebImageFileName() == fileName) return screens[i]->Caption();
    return {};
}

TWordPressPublisher::TUpload TWordPressRestPublisher::SendImage(const std::string& fileName, const std::string& remoteName,
                                                                http::Session& session) const {
    // Before REST is chosen, uploads go over XML-RPC.
    if (!usedRest_) return TWordPressPublisher::SendImage(fileName, remoteName, session);
    const std::string localPath = ExistingScreenFile(ProjectFolder(), fileName);
    const auto bytes = folders::ReadFileBytes(localPath);
    if (!bytes)
        throw Exception("Error during uploading image " + folders::ExtractFileName(fileName) +
                        "\r\nCannot read file: " + localPath);
    // A non-numeric UpdatePostId gives 0, so the upload is sent unattached and without alt text,
    // as for a new post.
    const int64_t post = ToId(UpdatePostId);
    auto client = NewRestClient(&session);
    const std::string alt = CaptionOf(fileName);
    TRestMedia media;
    try {
        // An update's upload gets its post and alt text with it; a new post's after the post.
        media = client->UploadMedia(remoteName, *bytes, ImageContentType(remoteName, *bytes), post,
                                    post > 0 ? alt : std::string());
    } catch (const Exception& e) {
        throw Exception("Error during uploading image " + folders::ExtractFileName(fileName) + "\r\n" + e.what());
    }
    // An upload whose source is not an http or https address stops the run before any post is
    // made.
    if (!IsHttpAddress(media.SourceUrl))
        throw Exception("Error during uploading image " + folders::ExtractFileName(fileName) +
                        "\r\nThe blog answered the upload with the address \"" + PrintableAddress(media.SourceUrl) +
                        "\", which is no http or https address. The publication stopped; nothing was posted.");
    // The id travels as text; ImageUploaded and the recorded images turn it back with ToId.
    return {PrintableAddress(media.SourceUrl), std::to_string(media.Id)};
}

void TWordPressRestPublisher::ImageUploaded(const std::string& fileName, const TUpload& upload) {
    // For a new post the upload is remembered with its caption, and PostRestArticle attaches it
    // once the post has an id.
    if (usedRest_ && ToId(UpdatePostId) <= 0) unattached_[ToId(upload.Id)] = CaptionOf(fileName);
}

void TWordPressRestPublisher::PostRestArticle(bool draft) {
    ReportProgress("Building article code ...");
    auto client = NewRestClient();
    TRestPostFields fields;
    fields.Title = Instruction()->Heading();
    fields.Content = BuildArticle();
    fields.Draft = draft;
    // Names missing from categoryIds_ are left out of the post.
    for (const auto& name : categories_)
        if (const auto it = categoryIds_.find(Lower(name)); it != categoryIds_.end())
            fields.Categories.push_back(it->second);
    std::vector<std::string> tags;
    // Splits on commas, including the piece after the last one. For example, "a, b," gives "a", "
    // b" and "", and the empty piece is skipped below after trimming.
    for (size_t start = 0, comma; start <= Instruction()->Tags().size(); start = comma + 1) {
        comma = Instruction()->Tags().find(',', start);
        if (comma == std::string::npos) comma = Instruction()->Tags().size();
        tags.push_back(Instruction()->Tags().substr(start, comma - start));
    }
    for (const std::string& raw : tags) {
        const std::string tag = text::Trim(raw);
        if (tag.empty()) continue;
        try {
            const int64_t id = client->TagId(tag);
            // Two names that resolve to the same tag (differing only in case) add its id once.
            if (std::find(fields.Tags.begin(), fields.Tags.end(), id) == fields.Tags.end()) fields.Tags.push_back(id);
        } catch (const Exception& e) {
            throw Exception("Cannot create new tag. " + tag + "\r\n" + e.what());
        }
    }
    // FeaturedScreen counts from 1; out of range means no featured image is asked for.
    if (FeaturedScreen > 0 && FeaturedScreen <= Instruction()->Screens().Count()) {
        const std::string file = Instruction()->Screens()[FeaturedScreen - 1]->Pic().WebImageFileName();
        for (const TRecordedImage& p : published_)
            if (p.File == file) fields.FeaturedMedia = ToId(p.AttachmentId);
        // Stays 0 when no published picture has that file, or when its attachment id is not
        // numeric.
        if (!fields.FeaturedMedia)
            ReportProgress("Screen " + std::to_string(FeaturedScreen) + " has no picture on the blog: no featured image");
    }
    TBlogPost post;
    post.Touch();
    TRestPost answer;
    if (!UpdatePostId.empty()) {
        // The post must still be there, and be the article's: as over XML-RPC.
        ReportProgress("Checking post " + UpdatePostId + " ...");
        const int64_t id = ToId(UpdatePostId);
        TRestPost info;
        try {
            // A non-numeric update id is handled like a post the blog does not have.
            if (!id) throw ERestError(404, "rest_post_invalid_id", "no post id");
            info = client->GetPost(id);
        } catch (const ERestError& e) {
            // The flag is set before the throw so callers can tell a vanished post from other
            // failures.
            if (e.Status() == 404 || e.Code() == "rest_post_invalid_id") {
                postGone_ = true;
                throw EPostGone(UpdatePostId);
            }
            throw Exception("Cannot read post " + UpdatePostId + " of the blog.\r\n" + e.what());
        } catch (const Exception& e) {
            throw Exception("Cannot read post " + UpdatePostId + " of the blog.\r\n" + e.what());
        }
        // A post in the trash counts as gone, like a missing one.
        if (info.Status == "trash") {
            postGone_ = true;
            throw EPostGone(UpdatePostId);
        }
        // The link and creation date must equal the recorded ones; otherwise the id now names
        // someone else's post.
        if (info.Link != RecordedLink || info.Created != RecordedCreated) {
            postNotOurs_ = true;
            throw EPostNotOurs(UpdatePostId);
        }
        ReportProgress("Updating post " + UpdatePostId + " ...");
        try {
            answer = client->UpdatePost(id, fields);
        } catch (const Exception& e) {
            throw Exception("Error during updating article " + Instruction()->Heading() + "\r\n" + e.what());
        }
        post.PostId = UpdatePostId;
        response_.SetFromUpdate(post, blogBaseUrl_);
    } else {
        ReportProgress("Posting article ...");
        try {
            answer = client->CreatePost(fields);
        } catch (const Exception& e) {
            throw Exception("Error during posting article " + Instruction()->Heading() + "\r\n" + e.what());
        }
        post.PostId = std::to_string(answer.Id);
        response_.SetFromPost(post, blogBaseUrl_);
    }
    // Both paths record the status, link and creation date the blog answered.
    response_.SetPostIdentity({answer.Status, answer.Link, answer.Created});
    // The new uploads get their alt text and their post (as XML-RPC attaches the uploads a new
    // post shows).
    // They go as the uploads went, several at once on the upload workers' connections; what
    // failed is said afterwards, in the order of the uploads.
    const std::vector<std::pair<int64_t, std::string>> attach(unattached_.begin(), unattached_.end());
    // Each index has its own slot, so the threads write without a lock.
    std::vector<std::string> failures(attach.size());
    std::atomic<size_t> next{0};
    const auto work = [&](http::Session& session) {
        const auto worker = NewRestClient(&session);
        // The atomic increment hands each index to exactly one worker; after a cancel, no new
        // index is taken.
        for (size_t i = next++; i < attach.size() && !Cancelled(); i = next++) {
            try {
                worker->UpdateMedia(attach[i].first, attach[i].second, answer.Id);
            } catch (const Exception& e) {
                failures[i] = e.what();
            }
        }
    };
    // For example, 4 sessions and 2 uploads give 2 threads, each on its own session.
    const size_t workers = std::min(sessions_.size(), attach.size());
    // With one upload, one session, or KeepAlive off, the work runs on this thread.
    if (workers <= 1 || !KeepAlive) {
        if (!attach.empty()) work(MainSession());
    } else {
        std::vector<std::thread> threads;
        for (size_t w = 0; w < workers; ++w) threads.emplace_back(work, std::ref(*sessions_[w]));
        for (std::thread& t : threads) t.join();
    }
    // Failures are only reported: the post already exists, so a missing alt text does not fail the
    // publication.
    for (size_t i = 0; i < attach.size(); ++i)
        if (!failures[i].empty())
            ReportProgress("Cannot set the alt text of upload " + std::to_string(attach[i].first) + ": " + failures[i]);
    // Nothing is left pending for a later run.
    unattached_.clear();
}

void TWordPressRestPublisher::RemoveReplacedRestImages() {
    std::vector<const TRecordedImage*> replaced;
    // A recorded picture whose address no published picture shows any more has been replaced.
    for (const TRecordedImage& r : Recorded) {
        bool shown = false;
        for (const TRecordedImage& p : published_) shown = shown || p.Url == r.Url;
        if (!shown) replaced.push_back(&r);
    }
    if (replaced.empty()) return;
    auto client = NewRestClient();
    for (const TRecordedImage* r : replaced) {
        const std::string picture = PictureName(r->File);
        const std::string address = PrintableAddress(r->Url);
        std::string why;
        const int64_t id = ToId(r->AttachmentId);
        if (Cancelled()) {
            why = "the publication was cancelled before it was removed";
        } else if (!id) {
            why = "the blog gave no id for it when it was uploaded, so it cannot be removed from here";
        } else {
            // Only the blog's upload of that id at the recorded address and attached to this
            // post is removed: never another post's, nor another article's picture.
            try {
                const TRestMedia media = client->GetMedia(id);
                // Either the raw or the printable address may match the recorded one.
                if (media.SourceUrl != r->Url && PrintableAddress(media.SourceUrl) != address)
                    why = "the blog's upload " + r->AttachmentId + " is another file";
                else if (std::to_string(media.Post) != UpdatePostId)
                    why = "the blog's upload " + r->AttachmentId + " belongs to another post";
            } catch (const Exception& e) {
                // An upload the blog will not show is kept and noted, never deleted blindly.
                why = "the blog did not give its upload " + r->AttachmentId + " (" + e.what() + ")";
            }
            if (why.empty()) {
                try {
                    client->DeleteMedia(id);
                } catch (const Exception& e) {
                    why = std::string("the blog refused to remove it (") + e.what() + ")";
                }
            }
        }
        // Every replaced picture gets a note, whether it was removed or kept.
        const std::string note = why.empty() ? "Removed the earlier picture of " + picture + " from the blog"
                                             : "The earlier picture of " + picture + " is still on the blog at " + address +
                                                   ": " + why;
        response_.AddNote(note);
        ReportProgress(note);
    }
}

}  // namespace kelpics
