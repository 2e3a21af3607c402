/*
 * Builds XML-RPC calls for the MetaWeblog and WordPress methods and reads their answers into
 * posts, upload info, categories and post status. Each public call runs inside Guarded, which
 * clears the last error first and turns an exception into error -2, so callers see only a bool and
 * LastError. A call is built by NewCall with an id, the user name and the password. Execute sends
 * it through a new TRpcCaller filled from the client's connection and proxy fields. Faulted then
 * checks the answer for a fault before its type is checked. Free helpers check numeric ids,
 * percent-encode addresses for display and split an end point address into host, port, path and
 * document.
 */
#include "publish/MetaWeblogClient.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "publish/XmlRpcClient.h"

namespace kelpics {

// ---- TRpcError ----

TRpcError TRpcError::FromResult(const TRpcValue& result) {
    // A fault answer gives its own code and text; any other answer gives code -1 with "OK".
    if (result.IsError()) return {result.ErrorCode(), result.ErrorMsg()};
    return {-1, "OK"};
}

TRpcError TRpcError::Unexpected(const TRpcValue* answer) {
    TRpcError e{-2, "Unexpected response"};
    if (!answer) return e;
    // The detail starts with the type's name; integers, strings and structs add ": " and their
    // value, while arrays add their XML with no ": " in front.
    std::string detail = std::string(" ") + DataTypeName(answer->Type());
    switch (answer->Type()) {
        case TDataType::dtInteger: detail += ": " + std::to_string(answer->AsInteger()); break;
        case TDataType::dtString: detail += ": " + answer->AsString(); break;
        case TDataType::dtStruct: detail += ": " + answer->AsStruct().GetAsXml(); break;
        case TDataType::dtArray: detail += answer->AsArray().GetAsXml(); break;
        default: break;
    }
    e.Text += detail;
    return e;
}

std::string TRpcError::ToText() const { return std::to_string(Code) + ":  " + Text; }

// ---- TBlogPost ----

TBlogPost::TBlogPost() : PubDate(Now()) {
    Categories.SetSorted(true);
    Categories.SetDuplicates(TDuplicates::dupIgnore);
    Categories.SetCaseSensitive(false);
}

void TBlogPost::Clear() {
    Title.clear();
    Description.clear();
    Keywords.clear();
    Thumbnail.clear();
    // Resets the date to now, as the constructor does, and turns comments and pings back on.
    PubDate = Now();
    AllowComments = true;
    AllowPings = true;
    Categories.Clear();
}

// ---- TMetaWebLogClient ----

template <typename Body>
bool TMetaWebLogClient::Guarded(Body body) {
    // Cleared before the body runs, so an error left by an earlier call never passes for this
    // call's outcome.
    ClearError();
    try {
        return body();
    } catch (const std::exception& e) {
        // Only std::exception is caught; its message becomes the text of error -2.
        SetLastError({-2, e.what()});
        return false;
    }
}

// The blog-level calls take BlogId as their first parameter.
TRpcFunction TMetaWebLogClient::NewCall(const std::string& method) const { return NewCall(method, BlogId); }

TRpcFunction TMetaWebLogClient::NewCall(const std::string& method, const std::string& first) const {
    TRpcFunction call;
    call.SetObjectMethod(method);
    // The fixed parameters come in the order id, user name, password; each caller appends the
    // method's own parameters after them.
    call.AddItemString(first);
    call.AddItemString(UserName);
    call.AddItemString(Password);
    return call;
}

bool TMetaWebLogClient::Faulted(const TRpcValue& answer) {
    if (!answer.IsError()) return false;
    SetLastError(TRpcError::FromResult(answer));
    return true;
}

TRpcValue TMetaWebLogClient::Execute(const TRpcFunction& call) {
    // A new caller is built for every call from the client's current fields, so a change to host,
    // timeouts, session or Cancel applies from the next call on.
    TRpcCaller caller;
    caller.EndPointPath = EndPointPath;
    caller.Host = Host;
    caller.Port = Port;
    caller.UseTls = UseTls;
    caller.UserAgent = UserAgent;
    caller.CaFile = CaFile;
    caller.ConnectTimeoutSeconds = ConnectTimeoutSeconds;
    caller.IdleTimeoutSeconds = IdleTimeoutSeconds;
    caller.CallTimeoutSeconds = CallTimeoutSeconds;
    caller.Session = Session;
    caller.Cancel = Cancel;
    // The proxy fields are copied only when the proxy is in use; otherwise the caller keeps its
    // own defaults.
    if (proxy_.IsInUse()) {
        caller.ProxyHost = proxy_.ProxyServer();
        caller.ProxyPort = proxy_.ProxyPort();
        caller.ProxyUser = proxy_.ProxyUsername();
        caller.ProxyPassword = proxy_.ProxyPassword();
        caller.ProxyBasicAuth = proxy_.BasicAuthentication();
    }
    return caller.Call(call);
}

std::string ImageContentType(const std::string& fileName, std::string_view bytes) {
    // The leading bytes are checked before the name, so the content decides: a PNG file named
    // "shot.jpg" is sent as image/png.
    if (bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return "image/png";
    if (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a") return "image/gif";
    if (bytes.substr(0, 3) == "\xff\xd8\xff") return "image/jpeg";
    // With no dot, rfind gives npos and npos + 1 wraps to 0, so the whole name is taken; the check
    // two lines down then clears it. "photo.PNG" gives "png" once lowercased.
    std::string ext = fileName.substr(std::min(fileName.size(), fileName.rfind('.') + 1));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (fileName.rfind('.') == std::string::npos) ext.clear();
    if (ext == "png") return "image/png";
    if (ext == "gif") return "image/gif";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    return {};
}

bool TMetaWebLogClient::UploadFile(const std::string& localPath, const std::string& remoteName) {
    return Guarded([&] {
        // A missing file fails without throwing; an unreadable one throws, and Guarded turns that
        // into error -2.
        if (!folders::FileExists(localPath)) {
            SetLastError({-2, "Cannot find file: " + localPath});
            return false;
        }
        const auto bytes = folders::ReadFileBytes(localPath);
        if (!bytes) throw Exception("Cannot read file: " + localPath);
        TRpcFunction call = NewCall("metaWeblog.newMediaObject");
        TRpcValue file = TRpcValue::Struct();
        file.AsStruct().AddItemString("name", remoteName);
        // Without its type WordPress files an untyped attachment with no image sizes, which
        // its media library and featured images cannot use.
        const std::string type = ImageContentType(remoteName, *bytes);
        if (!type.empty()) file.AsStruct().AddItemString("type", type);
        // The whole file goes into the call as base64, four characters for every three bytes, so a
        // 300 KB image adds about 400 KB to the request.
        file.AsStruct().AddItem("bits", TRpcValue::Base64(crypto::Base64Encode(*bytes)));
        call.AddItem(std::move(file));
        const TRpcValue answer = Execute(call);
        if (Faulted(answer)) return false;
        // newMediaObject must answer with a struct; any other answer is reported as unexpected,
        // without detail.
        if (answer.Type() != TDataType::dtStruct) {
            SetLastError(TRpcError::Unexpected());
            return false;
        }
        // Cleared only after a struct answer, so a failed upload leaves the previous upload's info
        // in place.
        uploadInfo_.Clear();
        const TRpcStruct& s = answer.AsStruct();
        if (s.KeyExists("file") && s.Keys("file").Type() == TDataType::dtString)
            uploadInfo_.File = s.Keys("file").AsString();
        if (s.KeyExists("url") && s.Keys("url").Type() == TDataType::dtString) uploadInfo_.Url = s.Keys("url").AsString();
        // WordPress names the attachment "id" and "attachment_id".
        for (const char* key : {"id", "attachment_id"}) {
            // The first key that yields a numeric id wins, and "attachment_id" is read only when
            // "id" gave none. An integer 42 becomes "42"; a string that is not all digits is
            // skipped.
            if (!uploadInfo_.Id.empty() || !s.KeyExists(key)) continue;
            const TRpcValue& v = s.Keys(key);
            const std::string id = v.Type() == TDataType::dtInteger  ? std::to_string(v.AsInteger())
                                   : v.Type() == TDataType::dtString ? v.AsString()
                                                                     : std::string();
            if (IsBlogId(id)) uploadInfo_.Id = id;
        }
        return true;
    });
}

std::string CategoryName(const TRpcStruct& category) {
    // Only the first key present is read: a "categoryName" that is not a string gives empty text,
    // even when "description" holds one.
    for (const char* key : {"categoryName", "description"}) {
        if (!category.KeyExists(key)) continue;
        const TRpcValue& v = category.Keys(key);
        return v.Type() == TDataType::dtString ? v.AsString() : std::string();
    }
    return {};
}

bool TMetaWebLogClient::GetCategories(TStringList* list) {
    return Guarded([&] {
        // A null list fails with LastError left empty, because Guarded has just cleared it.
        if (!list) return false;
        list->Clear();
        const TRpcValue answer = Execute(NewCall("metaWeblog.getCategories"));
        if (Faulted(answer)) return false;
        if (answer.Type() != TDataType::dtArray) {
            SetLastError(TRpcError::Unexpected());
            return false;
        }
        const TRpcArray& items = answer.AsArray();
        for (int i = 0; i < items.Count(); ++i) {
            // Items that are not structs are skipped without an error.
            if (items.Items(i).Type() != TDataType::dtStruct) continue;
            try {
                list->Add(CategoryName(items.Items(i).AsStruct()));
            } catch (const Exception&) {
                // A list that refuses duplicates keeps the first.
            }
        }
        return true;
    });
}

namespace {
// The post's content as metaWeblog.newPost and metaWeblog.editPost take it.
TRpcValue PostContent(const TBlogPost& post) {
    TRpcValue content = TRpcValue::Struct();
    TRpcStruct& s = content.AsStruct();
    s.AddItemString("title", post.Title);
    s.AddItemString("description", post.Description);
    s.AddItemString("mt_keywords", post.Keywords);
    s.AddItem("pubDate", TRpcValue::DateTime(post.PubDate));
    s.AddItem("mt_allow_comments", TRpcValue::Boolean(post.AllowComments));
    s.AddItem("mt_allow_pings", TRpcValue::Boolean(post.AllowPings));
    TRpcValue categories = TRpcValue::Array();
    // Categories go out in the list's sorted order.
    for (const auto& c : post.Categories) categories.AsArray().AddItemString(c);
    s.AddItem("categories", std::move(categories));
    // WordPress sets the featured image from this member in both calls.
    if (IsBlogId(post.Thumbnail)) {
        const auto id = text::ParseInt32(post.Thumbnail);
        if (id && *id > 0) s.AddItem("wp_post_thumbnail", TRpcValue::Integer(*id));
    }
    return content;
}
}  // namespace

bool TMetaWebLogClient::NewPost(TBlogPost* post, bool draft) {
    return Guarded([&] {
        // A post with neither a title nor a description is refused before anything is sent.
        if (!post || post->IsEmpty()) {
            SetLastError({-2, "Empty blogPost"});
            return false;
        }
        // PubDate is set to the moment of sending, so the caller's own date is overwritten.
        post->Touch();
        TRpcFunction call = NewCall("metaWeblog.newPost");
        call.AddItem(PostContent(*post));
        // The flag means publish: a draft sends false.
        call.AddItemBoolean(!draft);
        const TRpcValue answer = Execute(call);
        if (Faulted(answer)) return false;
        if (answer.Type() != TDataType::dtString) {
            SetLastError(TRpcError::Unexpected());
            return false;
        }
        // The id goes into addresses, the project file and what is printed: a number only.
        if (!IsBlogId(answer.AsString())) {
            SetLastError({-2, "The blog answered the new post with the id \"" + PrintableAddress(answer.AsString()) +
                                  "\", which is not a number"});
            return false;
        }
        // PostId changes only on success; on any failure the post keeps its earlier id.
        post->PostId = answer.AsString();
        return true;
    });
}

bool TMetaWebLogClient::EditPost(TBlogPost* post, bool draft) {
    return Guarded([&] {
        // Editing needs the post's id, which takes the blog id's place as the first parameter.
        if (!post || post->IsEmpty() || post->PostId.empty()) {
            SetLastError({-2, "Empty blogPost"});
            return false;
        }
        post->Touch();
        TRpcFunction call = NewCall("metaWeblog.editPost", post->PostId);
        call.AddItem(PostContent(*post));
        call.AddItemBoolean(!draft);
        const TRpcValue answer = Execute(call);
        if (Faulted(answer)) return false;
        // WordPress answers true; a false is a refusal without a fault.
        if (answer.Type() != TDataType::dtBoolean || !answer.AsBoolean()) {
            SetLastError(TRpcError::Unexpected(&answer));
            return false;
        }
        return true;
    });
}

namespace {
std::string StringMember(const TRpcStruct& s, const char* key) {
    return s.KeyExists(key) && s.Keys(key).Type() == TDataType::dtString ? s.Keys(key).AsString() : std::string();
}
}  // namespace

bool TMetaWebLogClient::GetPostInfo(const std::string& postId, TPostInfo& info) {
    // Reset before the call, so a failure never leaves values from an earlier post in info.
    info = TPostInfo();
    return Guarded([&] {
        const TRpcValue answer = Execute(NewCall("metaWeblog.getPost", postId));
        if (Faulted(answer)) return false;
        if (answer.Type() != TDataType::dtStruct) {
            SetLastError(TRpcError::Unexpected(&answer));
            return false;
        }
        const TRpcStruct& s = answer.AsStruct();
        info.Status = StringMember(s, "post_status");
        // When "post_status" is missing or not a string, "page_status" is used instead.
        if (info.Status.empty()) info.Status = StringMember(s, "page_status");
        info.Link = StringMember(s, "link");
        if (s.KeyExists("dateCreated") && s.Keys("dateCreated").Type() == TDataType::dtDateTime)
            info.Created = FormatIsoDateTime(s.Keys("dateCreated").AsDateTime());
        return true;
    });
}

bool TMetaWebLogClient::GetMediaItem(const std::string& attachmentId, std::string& link, std::string& parent) {
    // Both outputs are cleared first, so they are empty on any failure.
    link.clear();
    parent.clear();
    return Guarded([&] {
        TRpcFunction call = NewCall("wp.getMediaItem");
        // The attachment id follows the blog id and the login.
        call.AddItemString(attachmentId);
        const TRpcValue answer = Execute(call);
        if (Faulted(answer)) return false;
        if (answer.Type() != TDataType::dtStruct) {
            SetLastError(TRpcError::Unexpected(&answer));
            return false;
        }
        const TRpcStruct& s = answer.AsStruct();
        link = StringMember(s, "link");
        if (s.KeyExists("parent")) {
            const TRpcValue& v = s.Keys("parent");
            // An integer parent becomes its digits and a string parent is kept; any other type
            // leaves parent empty.
            parent = v.Type() == TDataType::dtInteger ? std::to_string(v.AsInteger()) : StringMember(s, "parent");
        }
        return true;
    });
}

bool TMetaWebLogClient::DeletePost(const std::string& postId) {
    return Guarded([&] {
        TRpcFunction call = NewCall("wp.deletePost");
        // The post id follows the blog id and the login, since NewCall here puts BlogId first.
        call.AddItemString(postId);
        const TRpcValue answer = Execute(call);
        if (Faulted(answer)) return false;
        if (answer.Type() != TDataType::dtBoolean || !answer.AsBoolean()) {
            SetLastError(TRpcError::Unexpected(&answer));
            return false;
        }
        return true;
    });
}

// ---- ids and addresses ----

bool IsBlogId(const std::string& id) {
    // Accepts 1 to 20 ASCII digits only, so a sign, a blank or empty text fails; leading zeros
    // pass, as in "007".
    if (id.empty() || id.size() > 20) return false;
    for (char c : id)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string PrintableAddress(const std::string& address) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(address.size());
    for (char ch : address) {
        const auto b = static_cast<unsigned char>(ch);
        // Printable ASCII outside the listed characters is kept, so "%" stays and existing escapes
        // pass unchanged. A space becomes "%20", and the byte 0xE9 becomes "%E9".
        const bool keep = b > 0x20 && b < 0x7F && !std::strchr("\"<>\\^`{|}", ch);
        if (keep) {
            out += ch;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

bool IsHttpAddress(const std::string& address) {
    for (const char* scheme : {"http://", "https://"}) {
        if (!text::StartsWithIgnoreAsciiCase(address, scheme)) continue;
        const std::string rest = address.substr(std::strlen(scheme));
        const size_t end = rest.find_first_of("/?#");
        return end != 0 && !rest.empty();
    }
    return false;
}

// ---- TWordPressClient ----

TParsedAddress SplitAddress(const std::string& address) {
    TParsedAddress a;
    const size_t sep = address.find("://");
    // Without "://" nothing is parsed: scheme, host and port stay empty and the path is "/".
    if (sep == std::string::npos) {
        a.path = "/";
        return a;
    }
    a.scheme = address.substr(0, sep);
    std::string rest = address.substr(sep + 3);
    const size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    rest = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    const size_t at = authority.rfind('@');
    // Any user info up to the last "@" of the authority is dropped.
    if (at != std::string::npos) authority = authority.substr(at + 1);
    text::SplitHostPort(authority, a.host, a.port);
    // Path and document end at the query ("?", else "=") and at a fragment.
    const size_t hash = rest.find('#');
    if (hash != std::string::npos) rest = rest.substr(0, hash);
    size_t cut = rest.find('?');
    // "=" ends the path only when there is no "?". For example, "blog/a=b" is cut to "blog/a".
    if (cut == std::string::npos) cut = rest.find('=');
    if (cut != std::string::npos) rest = rest.substr(0, cut);
    const size_t last = rest.rfind('/');
    if (last == std::string::npos) {
        a.path = "/";
        a.document = rest;
    } else {
        a.path = "/" + rest.substr(0, last + 1);
        a.document = rest.substr(last + 1);
    }
    return a;
}

void TWordPressClient::SetEndPoint(const std::string& endPoint, const std::string& homePage) {
    Host.clear();
    EndPointPath.clear();
    // Host, path and port are reset first, so a throw below leaves no part of an earlier end
    // point.
    Port = 80;
    std::string address = endPoint;
    std::string suffix;
    if (address.empty()) {
        if (homePage.empty()) throw Exception("XML-RPC end point URL is not specified.");
        address = homePage;
        suffix = "xmlrpc.php";
    }
    const TParsedAddress a = SplitAddress(address);
    Host = a.host;
    if (!suffix.empty()) {
        if (!a.document.empty() && a.document.find('.') == std::string::npos) suffix = a.document + "/" + suffix;
        EndPointPath = a.path + suffix;
    } else {
        EndPointPath = a.path + a.document;
    }
    UseTls = text::EqualsIgnoreAsciiCase(a.scheme, "https");
    const auto port = text::ParseInt32(a.port);
    // A port written in the address is used; an empty or unparsable one falls back to 443 for
    // https and 80 otherwise.
    Port = (port && !a.port.empty()) ? *port : (UseTls ? 443 : 80);
}

bool TWordPressClient::NewCategory(const std::string& name, const std::string& description, const std::string& slug,
                                   int parentId, int& newId) {
    // Stays -1 unless the blog answers with an id.
    newId = -1;
    if (name.empty()) {
        // Nothing is asked of the blog; an error of an earlier call is no answer to this one.
        ClearError();
        return false;
    }
    return Guarded([&] {
        TRpcFunction call = NewCall("wp.newCategory");
        TRpcValue category = TRpcValue::Struct();
        TRpcStruct& s = category.AsStruct();
        s.AddItemString("name", name);
        if (!description.empty()) s.AddItemString("description", description);
        if (!slug.empty()) s.AddItemString("slug", slug);
        // A parent id of 0 sends no "parent_id" member at all.
        if (parentId != 0) s.AddItem("parent_id", TRpcValue::Integer(parentId));
        call.AddItem(std::move(category));
        const TRpcValue answer = Execute(call);
        if (Faulted(answer)) return false;
        // An integer answer is accepted as it is. A string is accepted when it parses to a number,
        // except -1, which is reported as unexpected along with the answer.
        if (answer.Type() == TDataType::dtInteger) {
            newId = answer.AsInteger();
            return true;
        }
        if (answer.Type() == TDataType::dtString) {
            const auto id = text::ParseInt32(answer.AsString());
            if (id && *id != -1) {
                newId = *id;
                return true;
            }
        }
        SetLastError(TRpcError::Unexpected(&answer));
        return false;
    });
}

}  // namespace kelpics
