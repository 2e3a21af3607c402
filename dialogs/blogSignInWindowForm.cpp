/*
 * Hosts a blog's authorization page in a dialog and takes the sign-in answer from a navigation to
 * our own scheme. TSignInPage checks every navigation. Our scheme goes to
 * TBlogSignInWindow::Caught along with the current page's address, and any scheme other than http,
 * https or about is blocked. A certificate error is accepted only when OpenSSL verifies the chain
 * against the CA file plus the system store. TRefusingHandler fails any request for our scheme
 * that does not come through navigation. FindAuthorizationPage reads the authorization page from
 * the blog's REST index and accepts it only on the blog's own https origin.
 */
#include "dialogs/blogSignInWindowForm.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSslCertificate>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <vector>

#include "platform/errors.h"
#include "platform/http.h"
#include "publish/WordPressRestDiscovery.h"

namespace kelpics {
namespace {

// Compared in acceptNavigationRequest against the navigation's scheme after lowercasing it.
const QByteArray kSchemeName = QByteArray(wpauth::kScheme.data(), int(wpauth::kScheme.size()));

// Installed so that navigations to our scheme reach acceptNavigationRequest; a request that
// gets here anyway (a sub-resource) is failed, so the answer never loads.
class TRefusingHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override { job->fail(QWebEngineUrlRequestJob::RequestDenied); }
};

class TSignInPage : public QWebEnginePage {
public:
    TSignInPage(QWebEngineProfile* profile, TBlogSignInWindow* window, QString caFile)
        : QWebEnginePage(profile, window), window_(window), caFile_(std::move(caFile)) {
        connect(this, &QWebEnginePage::certificateError, this, &TSignInPage::OnCertificateError);
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        // Returning false stops the load, so the answer never reaches the network or the page. The
        // current page's address goes along so that Caught can check where the answer came from.
        if (url.scheme().toLower().toUtf8() == kSchemeName) {
            window_->Caught(url.toString(QUrl::FullyEncoded), this->url().toString(QUrl::FullyEncoded));
            return false;
        }
        // The blog's pages, over http(s) only.
        return url.scheme() == "https" || url.scheme() == "http" || url.scheme() == "about";
    }

private:
    // A certificate that the profile's own CA file vouches for is accepted when the chain
    // verifies against that file and the system's certificates for the page's host, as the
    // publishing's TLS does; every other certificate error is refused.
    void OnCertificateError(const QWebEngineCertificateError& error) {
        // The error arrives as const, and accepting or rejecting needs a non-const object, hence
        // the copy.
        QWebEngineCertificateError e = error;
        if (!caFile_.isEmpty() && e.type() == QWebEngineCertificateError::CertificateAuthorityInvalid &&
            VerifiesWithCaFile(e.certificateChain(), e.url().host()))
            e.acceptCertificate();
        else
            e.rejectCertificate();
    }

    bool VerifiesWithCaFile(const QList<QSslCertificate>& chain, const QString& host) const {
        if (chain.isEmpty() || host.isEmpty()) return false;
        std::vector<X509*> certs;
        for (const QSslCertificate& c : chain) {
            const QByteArray der = c.toDer();
            const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
            // A certificate that fails to parse is left out, so the count check below refuses the
            // whole chain.
            if (X509* x = d2i_X509(nullptr, &p, der.size())) certs.push_back(x);
        }
        X509_STORE* store = X509_STORE_new();
        STACK_OF(X509)* untrusted = sk_X509_new_null();
        X509_STORE_CTX* ctx = X509_STORE_CTX_new();
        // Each allocation, the CA file load and the system default paths must succeed; any failure
        // refuses the certificate. The emptiness check above guarantees certs[0] exists once this
        // holds.
        bool ok = certs.size() == size_t(chain.size()) && store && untrusted && ctx &&
                  X509_STORE_load_locations(store, caFile_.toLocal8Bit().constData(), nullptr) == 1 &&
                  X509_STORE_set_default_paths(store) == 1;
        // The first certificate is the leaf to verify, and the rest are offered only as untrusted
        // intermediates. The stack does not own them: sk_X509_free later releases the stack alone,
        // and each X509 is freed once from certs.
        for (size_t i = 1; ok && i < certs.size(); ++i) sk_X509_push(untrusted, certs[i]);
        if (ok) ok = X509_STORE_CTX_init(ctx, store, certs[0], untrusted) == 1;
        if (ok) {
            X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
            const QByteArray name = host.toLatin1();
            // set1_ip_asc succeeds only for an IP literal; for anything else the host is checked
            // as a DNS name instead.
            const bool ip = X509_VERIFY_PARAM_set1_ip_asc(param, name.constData()) == 1;
            ok = ip || X509_VERIFY_PARAM_set1_host(param, name.constData(), size_t(name.size())) == 1;
            X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
        }
        if (ok) ok = X509_verify_cert(ctx) == 1;
        if (ctx) X509_STORE_CTX_free(ctx);
        if (untrusted) sk_X509_free(untrusted);
        if (store) X509_STORE_free(store);
        for (X509* x : certs) X509_free(x);
        return ok;
    }

    TBlogSignInWindow* window_;
    QString caFile_;
};

}  // namespace

void RegisterSignInScheme() {
    QWebEngineUrlScheme scheme(kSchemeName);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(scheme);
}

TBlogSignInWindow::TBlogSignInWindow(QWidget* owner, const std::string& pageUrl, const std::string& state,
                                     const std::string& caFile)
    : QDialog(owner), state_(state), origin_(wpauth::OriginOf(pageUrl)), caFile_(caFile) {
    setWindowTitle("Sign in through the blog");
    resize(760, 680);
    // This stays the result if the window is closed before any answer is caught.
    result_.problem = "The window was closed";
    // No storage name: off the record, nothing of the blog's session stays on disk.
    profile_ = new QWebEngineProfile(this);
    // The handler is a child of the profile, so it lives exactly as long as the profile does.
    profile_->installUrlSchemeHandler(kSchemeName, new TRefusingHandler(profile_));
    address_ = new QLineEdit(this);
    address_->setObjectName("edSignInAddress");
    address_->setReadOnly(true);
    view_ = new QWebEngineView(this);
    view_->setObjectName("wvSignIn");
    view_->setPage(new TSignInPage(profile_, this, QString::fromStdString(caFile_)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(address_);
    layout->addWidget(view_, 1);
    // The address shown is the page's, without its query (which may carry values of the
    // sign-in), so the user sees which site they are on.
    connect(view_, &QWebEngineView::urlChanged, this, [this](const QUrl& url) {
        address_->setText(url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString());
    });
    view_->setUrl(QUrl(QString::fromStdString(pageUrl), QUrl::StrictMode));
}

// Qt deletes a QObject's children in the order they were added. The profile was added before the
// page, so without this the profile would be destroyed first.
TBlogSignInWindow::~TBlogSignInWindow() {
    // The page goes before its profile.
    delete view_->page();
}

void TBlogSignInWindow::Caught(const QString& address, const QString& pageAddress) {
    // Once a result is neither Invalid nor Refused (Approved, for one), further catches are
    // ignored, so a later answer cannot replace it.
    if (result_.outcome != wpauth::TOutcome::Invalid && result_.outcome != wpauth::TOutcome::Refused) return;
    wpauth::TCallback got;
    // The empty check refuses the case where both origins are empty and would otherwise compare
    // equal.
    if (wpauth::OriginOf(pageAddress.toStdString()) != origin_ || origin_.empty())
        got.problem = "The answer did not come from the blog's page";
    else
        got = wpauth::ReadCallback(address.toStdString(), state_, origin_);
    result_ = std::move(got);
    if (result_.outcome == wpauth::TOutcome::Approved)
        accept();
    else
        reject();
}

std::string FindAuthorizationPage(const std::string& home, const std::string& caFile, std::string& problem) {
    problem.clear();
    try {
        http::Request request;
        request.caFile = caFile;
        // 4 << 20 is 4,194,304 bytes, the cap on the REST index answer.
        request.maxAnswerBytes = size_t{4} << 20;
        request.url = WordPressRestDiscovery(home, request);
        const http::Response index = http::Get(request);
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(index.body));
        // A missing key yields an empty object and finally an empty string, as does a body that is
        // not JSON. Any such shape lands in the empty-page check below.
        const QString page = doc.object()
                                 .value("authentication")
                                 .toObject()
                                 .value("application-passwords")
                                 .toObject()
                                 .value("endpoints")
                                 .toObject()
                                 .value("authorization")
                                 .toString();
        if (page.isEmpty()) {
            problem = "The blog does not offer application passwords (WordPress 5.6 or later, over https).";
            return {};
        }
        // Both conditions are required: same origin as the home page and an https scheme.
        if (wpauth::OriginOf(page.toStdString()) != wpauth::OriginOf(home) ||
            !page.startsWith("https://", Qt::CaseInsensitive)) {
            problem = "The blog's sign-in page is not on the blog's own https address.";
            return {};
        }
        return page.toStdString();
    } catch (const std::exception& e) {
        problem = std::string("The blog could not be reached: ") + e.what();
        return {};
    }
}

}  // namespace kelpics
