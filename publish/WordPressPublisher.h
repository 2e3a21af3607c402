#pragma once
// Publishing an article to a WordPress blog: categories synchronised, every screen image
// uploaded, the article built in its layout with the blog's image addresses, and posted as
// a post or a draft. And the small job that only reads a blog's categories.
#include <memory>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/http.h"
#include "platform/stringList.h"
#include "publish/MetaWeblogClient.h"
#include "publish/imageHash.h"
#include "publish/internetTransfer.h"

namespace kelpics {

class TXslLayout;
class TPublisherInfo;

// "KelPics Editor " and the program's version.
std::string KelPicsUserAgent();

class TWordPressResponse : public TPublisherResponse {
public:
    TWordPressResponse() { TWordPressResponse::Clear(); }
    const std::string& PostId() const { return postId_; }
    // The post was an earlier publication's, replaced.
    bool Updated() const { return updated_; }
    // The post's address and creation date as the blog gave them after the publication
    // (empty when it gave none).
    const std::string& PostLink() const { return postLink_; }
    const std::string& PostCreated() const { return postCreated_; }
    void SetPostIdentity(const TPostInfo& info);
    // What became of the pictures an update replaced: one line each ("Removed the earlier
    // picture of screen 3 from the blog", or where it still is and why), and a featured image
    // the blog refused.
    const std::vector<std::string>& Notes() const { return notes_; }
    void AddNote(const std::string& text) { notes_.push_back(text); }
    void Clear() override;
    void SetFromPost(const TBlogPost& post, const std::string& baseUrl);
    void SetFromUpdate(const TBlogPost& post, const std::string& baseUrl);

private:
    std::string postId_;
    std::string postLink_;
    std::string postCreated_;
    std::vector<std::string> notes_;
    bool updated_ = false;
};

// An image of a publication: the web image's file, the address the blog gave it, the
// SHA-256 of the bytes that were uploaded, the upload's id on the blog (empty: unknown) and
// the alt text the blog was given for it (REST API only; empty: none).
struct TRecordedImage {
    std::string File;
    std::string Url;
    std::string Digest;
    std::string AttachmentId;
    std::string AltText;
    bool operator==(const TRecordedImage&) const = default;
};

// The blog's XML-RPC address of a profile, as the client reaches it.
std::string BlogEndPoint(const TPublisherInfo& profile);

// A post to update that the blog no longer has (deleted there, or in its trash).
class EPostGone : public Exception {
public:
    explicit EPostGone(const std::string& postId);
};

// A post to update that is another one than the article's: its address or creation date on
// the blog is not the one recorded when the article was published.
class EPostNotOurs : public Exception {
public:
    explicit EPostNotOurs(const std::string& postId);
};

class TWordPressPublisher : public TPublisher {
public:
    TWordPressPublisher(const TKelInstruction* instruction, const std::string& projectFolder, TPublisherInfo* profile);
    ~TWordPressPublisher() override;

    TWordPressResponse& GetResponse() override { return response_; }
    void DoPublish() override;

    const std::string& BlogBaseUrl() const { return blogBaseUrl_; }
    TImageHash& Images() { return images_; }
    TStringList& Categories() { return categories_; }
    // The publication's copy of the layout (none: the default stylesheet).
    const TXslLayout* LayoutItem() const { return layoutItem_.get(); }
    void SetLayoutItem(const TXslLayout* layout);
    // The blog's categories as the last synchronisation found them: the main thread adds
    // them to the live profile when the publication has ended.
    const TStringList& ServerCategories() const { return serverCategories_; }
    // A certificate file to trust besides the system's, from the profile.
    std::string CaFile;
    // Set: the publication replaces this post of the blog, and an image whose bytes have the
    // recorded digest keeps its recorded address instead of being uploaded again.
    std::string UpdatePostId;
    std::vector<TRecordedImage> Recorded;
    // The address and creation date the blog gave the post when it was last published: an
    // update goes on only when the blog's post UpdatePostId has them still.
    std::string RecordedLink;
    std::string RecordedCreated;
    // The screen (1-based; 0 none) whose picture becomes the post's featured image.
    int FeaturedScreen = 0;
    // How many pictures go up at once (1 to kMaxParallelUploads), each worker on a kept-alive
    // connection of its own; 1 for blogs that refuse more. The progress lines stay in screen order.
    static constexpr int kMaxParallelUploads = 4;
    int ParallelUploads = kMaxParallelUploads;
    // Unset: every call on a new connection, closed after its answer (for comparisons).
    bool KeepAlive = true;
    // The images of the article as published (uploaded or kept).
    const std::vector<TRecordedImage>& PublishedImages() const { return published_; }
    bool PostGone() const { return postGone_; }
    // The post to update was found to be another article's: nothing was changed on the blog.
    bool PostNotOurs() const { return postNotOurs_; }
    // The blog refused XML-RPC itself (blocked, turned off, or no password logins there): the
    // profile needs the REST API and an application password ("Sign in through the blog").
    bool XmlRpcBlocked() const { return xmlRpcBlocked_; }
    // "rest" or "xmlrpc": how the publication reached the blog.
    virtual std::string UsedConnection() const { return "xmlrpc"; }

    // The steps of a publication, in order; each throws kelpics::Exception with its message.
    void ComputeBlogBaseUrl();
    void SyncCategories();
    void UploadImages();
    void PostArticle(bool draft);
    // After an update: the recorded uploads that the post no longer shows are removed from the
    // blog (each only when the blog's upload of that id has the recorded address).
    void RemoveReplacedImages();
    std::string BuildArticle();
    // The blog's id of the upload of that web image in this publication (empty: none known).
    std::string PublishedImageId(const std::string& fileName) const;
    // The id of the featured screen's upload; empty when none is chosen or it has none.
    std::string FeaturedImageId() const;

protected:
    // A client on the given connection (none: the publication's own, which the steps other
    // than the uploads share).
    std::unique_ptr<TWordPressClient> NewClient(http::Session* session = nullptr) const;
    http::Session& MainSession() const { return *sessions_.front(); }
    struct TUpload {
        std::string Url;  // the blog's address of the upload, a web address
        std::string Id;   // the upload's id on the blog (empty: none given)
    };
    // Sends one picture over the connection. Runs on an upload worker: it reads the
    // publication's state, changes nothing of it and reports no progress.
    virtual TUpload SendImage(const std::string& fileName, const std::string& remoteName, http::Session& session) const;
    // On the publication's thread, in screen order, after the picture went up.
    virtual void ImageUploaded(const std::string& fileName, const TUpload& upload);
    // The XML-RPC steps of DoPublish.
    void PublishOverXmlRpc();
    // After a refused post: true, with a note, when the blog refused the post's featured image;
    // the post then goes without it.
    bool DropRefusedThumbnail(TWordPressClient& client, TBlogPost& post);
    // "screen N" of the article whose web image the file is, or the file's name.
    std::string PictureName(const std::string& fileName) const;

    std::string blogBaseUrl_;
    TWordPressResponse response_;
    TImageHash images_;
    TStringList categories_;
    TStringList serverCategories_;
    std::unique_ptr<TXslLayout> layoutItem_;
    std::vector<TRecordedImage> published_;
    bool postGone_ = false;
    bool postNotOurs_ = false;
    bool xmlRpcBlocked_ = false;
    // [0]: the publication's connection, and the first upload worker's; one more per worker.
    std::vector<std::unique_ptr<http::Session>> sessions_;
};

// The text of a failure that says the blog refuses XML-RPC: an answer 403 or 405, WordPress's
// "XML-RPC services are disabled", or a two-factor plugin's refusal of password logins.
bool IsXmlRpcRefusal(const std::string& errorText);

// The blog refuses XML-RPC: the step's failure, then a line that says so and what to do
// instead ("Sign in through the blog" where the blog has a REST API with application passwords).
class EXmlRpcBlocked : public Exception {
public:
    EXmlRpcBlocked(const std::string& failure, bool blogHasRestApi);
    bool BlogHasRestApi() const { return restApi_; }

private:
    bool restApi_;
};

class TWordPressTransfer : public TInternetTransfer {
public:
    explicit TWordPressTransfer(TPublisherInfo* profile);

    TGeneralResponse& GetResponse() override { return response_; }
    void Run() override;

    const std::string& HomePage() const { return homePage_; }
    const std::string& PublishUrl() const { return publishUrl_; }
    int ProfileId() const { return profileId_; }
    TStringList& Categories() { return categories_; }
    std::string CaFile;

private:
    std::string homePage_;
    std::string publishUrl_;
    int profileId_ = -1;
    TStringList categories_;
    TGeneralResponse response_;
};

// Makes a client for one step: end point, user agent, proxy, account.
std::unique_ptr<TWordPressClient> NewWordPressClient(const TInternetTransfer& transfer, const std::string& publishUrl,
                                                     const std::string& homePage, const std::string& caFile);

}  // namespace kelpics
