#pragma once
// Publishing an article to a WordPress blog: categories synchronised, every screen image
// uploaded, the article built in its layout with the blog's image addresses, and posted as
// a post or a draft. And the small job that only reads a blog's categories.
#include <memory>
#include <string>

#include "platform/stringList.h"
#include "publish/MetaWeblogClient.h"
#include "publish/imageHash.h"
#include "publish/internetTransfer.h"

namespace kelpics {

class TXslLayout;

// "KelPics Editor " and the program's version.
std::string KelPicsUserAgent();

class TWordPressResponse : public TPublisherResponse {
public:
    TWordPressResponse() { TWordPressResponse::Clear(); }
    const std::string& PostId() const { return postId_; }
    void Clear() override;
    void SetFromPost(const TBlogPost& post, const std::string& baseUrl);

private:
    std::string postId_;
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

    // The steps of a publication, in order; each throws kelpics::Exception with its message.
    void ComputeBlogBaseUrl();
    void SyncCategories();
    void UploadImages();
    void PostArticle(bool draft);
    std::string BuildArticle();

private:
    std::unique_ptr<TWordPressClient> NewClient();
    void UploadImage(const std::string& fileName, int number);

    std::string blogBaseUrl_;
    TWordPressResponse response_;
    TImageHash images_;
    TStringList categories_;
    TStringList serverCategories_;
    std::unique_ptr<TXslLayout> layoutItem_;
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
