#pragma once
// The MetaWeblog API of a blog over XML-RPC (image upload, categories, new post), and the
// WordPress additions (finding the end point from the home page, new categories). No call
// throws but SetEndPoint: each reports success and keeps its failure as LastError.
#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/stringList.h"
#include "publish/XmlRpcTypes.h"
#include "settings/proxySettings.h"

namespace kelpics {

namespace http {
class Session;
}

struct TRpcError {
    int Code = 0;
    std::string Text;

    static TRpcError FromResult(const TRpcValue& result);
    // -2 "Unexpected response", with the detail of the answer's type when asked.
    static TRpcError Unexpected(const TRpcValue* answer = nullptr);
    // "%d:  %s" of Code and Text.
    std::string ToText() const;
};

struct TUploadInfo {
    std::string File;
    std::string Url;
    // The upload's own id on the blog (its attachment), digits; empty when the blog gave none
    // that is a number.
    std::string Id;
    void Clear() {
        File.clear();
        Url.clear();
        Id.clear();
    }
};

// What the blog says of one post: its status ("publish", "draft", "trash", ...), its address
// and its creation date ("YYYY-MM-DD hh:mm:ss", empty when the blog gave none).
struct TPostInfo {
    std::string Status;
    std::string Link;
    std::string Created;
};

// A blog's id of a post or an upload: a whole number written in 1 to 20 digits.
bool IsBlogId(const std::string& id);
// An address as it may be shown, printed or written into a page: every byte that has no place
// in an address (controls, blanks, quotes, angle brackets, non-ASCII) percent-encoded; what
// is already encoded stays as it is.
std::string PrintableAddress(const std::string& address);
// An http or https address with a host.
bool IsHttpAddress(const std::string& address);
// The MIME type of a web image: from its first bytes (PNG, GIF, JPEG), else from the name's
// extension; empty for anything else.
std::string ImageContentType(const std::string& fileName, std::string_view bytes);

class TBlogPost {
public:
    TBlogPost();

    std::string PostId;
    std::string Title;
    std::string Description;
    TDateTime PubDate;
    bool AllowComments = true;
    bool AllowPings = true;
    std::string Keywords;
    // The upload to show as the post's featured image (its id); empty: the post's is left as
    // it is.
    std::string Thumbnail;
    TStringList Categories;  // sorted, duplicates ignored, letter case ignored

    bool IsEmpty() const { return Title.empty() && Description.empty(); }
    void Clear();
    void Touch() { PubDate = Now(); }
};

class TMetaWebLogClient {
public:
    TMetaWebLogClient() = default;
    virtual ~TMetaWebLogClient() = default;

    std::string Host;
    std::string EndPointPath;
    int Port = 0;
    bool UseTls = false;
    std::string UserAgent;
    std::string BlogId;
    std::string UserName;
    std::string Password;
    // A certificate file to trust besides the system's (blogs on private certificates).
    std::string CaFile;
    long ConnectTimeoutSeconds = 30;
    long IdleTimeoutSeconds = 120;
    // The whole of one call, answer included: this long, and longer in proportion to the size
    // of what is sent (see http::Request).
    long CallTimeoutSeconds = 60;
    const std::atomic<bool>* Cancel = nullptr;
    // Set: the calls go over this kept-alive connection; none: a new connection each.
    http::Session* Session = nullptr;

    const std::optional<TRpcError>& LastError() const { return lastError_; }
    void ClearError() { lastError_.reset(); }
    std::string LastErrorText() const { return lastError_ ? lastError_->ToText() : std::string(); }
    void SetLastError(TRpcError error) { lastError_ = std::move(error); }
    TProxySettings& Proxy() { return proxy_; }
    void AssignProxy(const TProxySettings* settings) { proxy_.Assign(settings); }
    const TUploadInfo& UploadInfo() const { return uploadInfo_; }

    bool UploadFile(const std::string& localPath, const std::string& remoteName);
    bool GetCategories(TStringList* list);
    bool NewPost(TBlogPost* post, bool draft);
    // Replaces the post post->PostId (title, body, tags, categories) and publishes it or keeps
    // it a draft.
    bool EditPost(TBlogPost* post, bool draft);
    // The post's status ("publish", "draft", "trash", ...), address and creation date; false
    // with LastError when the blog refuses (a post that is not there: its fault code, 404 on
    // WordPress).
    bool GetPostInfo(const std::string& postId, TPostInfo& info);
    // The address of the blog's upload and the post it is attached to (wp.getMediaItem; empty
    // when none); false with LastError when the blog has no such upload.
    bool GetMediaItem(const std::string& attachmentId, std::string& link, std::string& parent);
    // Deletes a post or an upload of the blog (wp.deletePost).
    bool DeletePost(const std::string& postId);

protected:
    // Posts the call with the login parameters already in it; throws on transport errors.
    TRpcValue Execute(const TRpcFunction& call);
    // A fault answer: its code and text become LastError.
    bool Faulted(const TRpcValue& answer);
    TRpcFunction NewCall(const std::string& method) const;
    // The post calls (metaWeblog.getPost, metaWeblog.editPost) take the post's id where the
    // others take the blog's.
    TRpcFunction NewCall(const std::string& method, const std::string& first) const;
    // Runs the body; an exception becomes LastError -2 with its message and a failure.
    template <typename Body>
    bool Guarded(Body body);

private:
    std::optional<TRpcError> lastError_;
    TProxySettings proxy_;
    TUploadInfo uploadInfo_;
};

class TWordPressClient : public TMetaWebLogClient {
public:
    // Splits the end point address (or the home page plus "xmlrpc.php") into host, port, path
    // and TLS; throws kelpics::Exception when both addresses are empty.
    void SetEndPoint(const std::string& endPoint, const std::string& homePage);
    // A new category; its id in newId.
    bool NewCategory(const std::string& name, const std::string& description, const std::string& slug, int parentId,
                     int& newId);
};

// An address split as the blog client needs it: scheme, host and port, the path up to its
// last "/" before the query, and the document after it. Without "://" the host is empty.
struct TParsedAddress {
    std::string scheme, host, port, path, document;
};
TParsedAddress SplitAddress(const std::string& address);

// The name of a category struct: "categoryName", else "description", else empty.
std::string CategoryName(const TRpcStruct& category);

}  // namespace kelpics
