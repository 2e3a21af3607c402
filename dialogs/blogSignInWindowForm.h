#pragma once
// "Sign in through the blog": the blog's own authorization page in a window of ours. The page
// runs in an off-the-record profile of its own (no cookie or password of the blog stays
// behind), its address is shown, and TLS is verified as everywhere else: the system's
// certificates, and the profile's CA file for a blog on a private certificate; no other
// certificate error is accepted. The address the blog sends the user to when they approve
// (our own scheme) is caught and never loaded; the user name and application password are
// taken from it and never shown.
#include <QDialog>
#include <QString>

#include <string>

#include "publish/WordPressAuthorization.h"

class QLineEdit;
class QWebEngineView;
class QWebEngineProfile;

namespace kelpics {

class TBlogSignInWindow : public QDialog {
    Q_OBJECT

public:
    // `pageUrl`: the blog's authorization page (AuthorizationPageUrl with `state`); `caFile`:
    // the profile's CA file or empty.
    TBlogSignInWindow(QWidget* owner, const std::string& pageUrl, const std::string& state, const std::string& caFile);
    ~TBlogSignInWindow() override;

    // After exec(): Approved (then accepted) with the user name and password, Refused, or
    // Invalid (the window closed, or an answer that failed the checks).
    const wpauth::TCallback& Result() const { return result_; }
    QWebEngineView* View() const { return view_; }
    QLineEdit* AddressBar() const { return address_; }

    // The page's origin must be the blog's when our address is sent.
    void Caught(const QString& address, const QString& pageAddress);

private:
    std::string state_;
    std::string origin_;
    std::string caFile_;
    wpauth::TCallback result_;
    QWebEngineProfile* profile_;
    QWebEngineView* view_;
    QLineEdit* address_;
};

// Registers our answer scheme; must run before the application object exists (with the
// other schemes of the web views).
void RegisterSignInScheme();

// The blog's authorization page, found from its home page through the REST index: empty and
// `problem` in words when the blog offers no application passwords (or not over https).
std::string FindAuthorizationPage(const std::string& home, const std::string& caFile, std::string& problem);

}  // namespace kelpics
