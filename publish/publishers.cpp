/*
 * Publishes an article to the native service and reads the service's XML answer. DoPublish builds
 * a multipart body from the publication's own copy of the article, posts it to the service address
 * with the account's user name in it, and hands the answer to TKelPicsResponse::SetText, reporting
 * a progress line between steps. SetText reads well-formed XML through ReadXml and, for any answer
 * that is not a success, leaves a readable reason as the error text.
 */
#include "publish/publishers.h"

#include "model/kelPicsImages.h"
#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/http.h"
#include "platform/text.h"
#include "platform/xml.h"
#include "publish/WordPressPublisher.h"
#include "settings/publisherInfo.h"
#include "render/kelPicsUtils.h"

namespace kelpics {

// ---- TKelPicsResponse ----

void TKelPicsResponse::Clear() {
    TPublisherResponse::Clear();
    version_.clear();
    code_ = -1;
    time_.clear();
    readService_ = false;
}

// A code of 0 or below counts as a failure.
void TKelPicsResponse::SetCode(int code) {
    code_ = code;
    SetFailed(code <= 0);
}

namespace {

// The first line of an answer that is not the service's, cut to a length a message can show.
std::string FirstLine(const std::string& answer) {
    // Takes the text up to the first line break. A line over 200 bytes is cut and made valid UTF-8
    // again, since the cut may split a character: a 300-byte line becomes 200 bytes plus "...".
    const std::string text = text::Trim(text::MakeValidUtf8(answer));
    std::string line = text::Trim(text.substr(0, text.find_first_of("\r\n")));
    constexpr size_t kMaxShown = 200;
    if (line.size() > kMaxShown) line = text::MakeValidUtf8(line.substr(0, kMaxShown)) + "...";
    return line;
}

}  // namespace

void TKelPicsResponse::SetText(const std::string& answer) {
    xml::Document doc;
    const bool parsed = doc.Parse(text::MakeValidUtf8(answer));
    if (parsed) ReadXml(doc.Root());
    // A success keeps no error text.
    if (!Failed()) return;
    // A refusal says why in the service's own words; an answer that is not the service's
    // says what came instead. Either is the publication's error text, which the result page
    // shows.
    if (!parsed || !readService_) {
        const std::string line = FirstLine(answer);
        SetError(line.empty() ? std::string("The service's answer could not be read: it was empty.")
                              : "The service's answer could not be read. It began with: " + line);
    } else if (!Message().empty()) {
        SetError(Message());
    } else {
        SetError("The service did not accept the article (code " + std::to_string(code_) + ").");
    }
}

void TKelPicsResponse::ReadXml(const xml::Element& root) {
    // Cleared first, so nothing from an earlier answer remains. Every early return leaves
    // readService_ false, which SetText reports as an unreadable answer.
    Clear();
    if (root.IsNull() || root.Name() != "kelpics") return;
    if (auto v = root.Attribute("version")) version_ = *v;
    const xml::Element response = root.SelectSingle("response");
    if (response.IsNull()) return;
    readService_ = true;
    // A code that is not an integer becomes -1, which SetCode treats as a failure.
    if (auto code = response.Attribute("code")) SetCode(text::ParseInt32(*code).value_or(-1));
    if (auto t = response.Attribute("time")) time_ = *t;
    if (xml::Element message = response.SelectSingle("message")) SetMessage(message.Text());
    if (xml::Element link = response.SelectSingle("permalink")) SetPublishedUrl(link.Text());
}

// ---- TKelPicsPublisher ----

TKelPicsPublisher::TKelPicsPublisher(const TKelInstruction* instruction, const std::string& projectFolder,
                                     TPublisherInfo* profile)
    : TPublisher(instruction, projectFolder, profile) {
    // The service's own addresses, whatever the profile holds.
    SetHomePage(NormalizeHttpUrl(NativeServiceBase()));
    // The "%s" is kept here; SendUrl puts the URL-encoded user name in its place, or an empty one
    // when there is no account.
    SetPublishUrl(NormalizeHttpUrl(NativeServiceBase() + "%s/instructions/new.xml;post"));
}

std::string TKelPicsPublisher::SendUrl() const {
    const std::string user = Account() ? Account()->UserName() : std::string();
    return text::ReplaceAll(PublishUrl(), "%s", UrlEncode(user));
}

void TKelPicsPublisher::BuildBody(TMsMultiPartFormDataStream& body) const {
    body.AppendField("instruction[title]", EscapePercent(Instruction()->Heading()));
    // n counts only non-blank screens, so field numbers run without gaps. For screens blank, A and
    // B, A gets screenshot_1 and B gets screenshot_2.
    int n = 0;
    for (int i = 0; i < Instruction()->Screens().Count(); ++i) {
        const TKelScreen* screen = Instruction()->Screens()[i];
        if (screen->IsBlank()) continue;
        ++n;
        const std::string path = ExistingScreenFile(ProjectFolder(), screen->Pic().WebImageFileName());
        // A screen without an existing image file still sends its annotation and caption.
        if (!path.empty()) {
            const auto bytes = folders::ReadFileBytes(path);
            // The throw ends the publication in the worker thread before anything is sent.
            if (!bytes) throw Exception(FormatMessage("Cannot read file \"%s\"", path));
            body.AppendFile("screenshot_" + std::to_string(n), folders::ExtractFileName(path), *bytes, "image/gif");
        }
        if (!screen->Annotation().empty())
            body.AppendField("annotation_" + std::to_string(n), EscapePercent(screen->Annotation()));
        if (!screen->Caption().empty()) body.AppendField("caption_" + std::to_string(n), EscapePercent(screen->Caption()));
    }
    body.AppendField("agent_password", EscapePercent(Account() ? Account()->Password() : std::string()));
    body.AppendField("tags", EscapePercent(Tags));
}

std::string TKelPicsPublisher::Send(TMsMultiPartFormDataStream& body) {
    http::Request request;
    request.url = SendUrl();
    request.headers = {{"Content-Type", body.ContentTypeHeader()}, {"User-Agent", KelPicsUserAgent()}};
    if (Proxy().IsInUse()) {
        request.proxy.host = Proxy().ProxyServer();
        request.proxy.port = Proxy().ProxyPort();
        request.proxy.user = Proxy().ProxyUsername();
        request.proxy.password = Proxy().ProxyPassword();
        request.proxy.basicAuth = Proxy().BasicAuthentication();
    }
    // Lets Cancel from the main thread stop the request while it runs.
    request.cancel = CancelFlag();
    // The body is closed only here, after BuildBody has added every field. Its bytes are then
    // moved out into the request.
    body.CloseBody();
    request.body = std::move(body.Bytes());
    return http::Post(request).body;
}

void TKelPicsPublisher::HandleResponse(const std::string& answer) {
    // The raw answer is shown as a progress line before it is read.
    ReportProgress(text::MakeValidUtf8(answer));
    response_.SetText(answer);
}

void TKelPicsPublisher::DoPublish() {
    // Without an article nothing is sent, and the response is left unchanged.
    if (!Instruction()) return;
    TMsMultiPartFormDataStream body;
    BuildBody(body);
    ReportProgress("Ready to publish...");
    const std::string answer = Send(body);
    ReportProgress("Published. Analyzing server response...");
    HandleResponse(answer);
    ReportProgress("Done.");
}

}  // namespace kelpics
