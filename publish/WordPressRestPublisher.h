#pragma once
// Publishing an article to a WordPress blog over its REST API with an application password:
// the same steps as over XML-RPC (categories, uploads, the post, the replaced uploads removed)
// and what only the REST API does (alt text on every upload, tags by name, the featured
// image). With the connection Automatic it falls back to XML-RPC when the blog has no REST
// API with application passwords, or the profile has no application password.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "publish/WordPressPublisher.h"
#include "publish/WordPressRestClient.h"
#include "settings/publisherInfo.h"

namespace kelpics {

class TWordPressRestPublisher : public TWordPressPublisher {
public:
    TWordPressRestPublisher(const TKelInstruction* instruction, const std::string& projectFolder, TPublisherInfo* profile);

    void DoPublish() override;
    std::string UsedConnection() const override { return usedRest_ ? "rest" : "xmlrpc"; }

    TBlogConnection Connection = TBlogConnection::Automatic;
    std::string AppPassword;

    // The REST steps, in order; each throws kelpics::Exception with its message.
    void SyncRestCategories();
    void PostRestArticle(bool draft);
    void RemoveReplacedRestImages();

protected:
    TUpload SendImage(const std::string& fileName, const std::string& remoteName, http::Session& session) const override;
    void ImageUploaded(const std::string& fileName, const TUpload& upload) override;

private:
    // A client on the given connection (none: the publication's own).
    std::unique_ptr<TWordPressRestClient> NewRestClient(http::Session* session = nullptr) const;
    // Whether the REST API is used: decided from the connection and, for Automatic, the blog.
    bool ChooseRest();
    std::string CaptionOf(const std::string& fileName) const;

    std::string apiRoot_;
    bool usedRest_ = false;
    std::map<std::string, int64_t> categoryIds_;  // lower-case name -> id
    // Uploads of this run that still need their post (a new post is made after them).
    std::map<int64_t, std::string> unattached_;  // id -> alt text
};

}  // namespace kelpics
