#pragma once
// The site-profile dialog's window. It shows the state of TProfileDialog, hands every edit
// to it and asks it whether OK may close the dialog; the rules themselves live there.
#include <QDialog>

#include <functional>
#include <string>

#include "dialogs/profileDialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kelpics {

class TBlogSignInWindow;

class TfrmProfile : public QDialog {
    Q_OBJECT

public:
    // Created once and reused; centred over `owner` whenever it is shown.
    explicit TfrmProfile(QWidget* owner);

    // The profile of `list` to edit, or none for a new WordPress-blog profile (see
    // TProfileDialog::Execute). True when the user confirmed with OK and the list was
    // updated; false without a list, without showing anything.
    bool Execute(TPublisherInfo* profile, TPublisherLibrary* list, bool isNew);

    // The sign-in window while it is open (for tests), else none.
    TBlogSignInWindow* SignInWindow() const { return signInWindow_; }
    // How the blog's authorization page is found from the home page and the profile's CA
    // file (FindAuthorizationPage).
    static std::function<std::string(const std::string& home, const std::string& caFile, std::string& problem)> findPage_;

private:
    void ShowState();
    void OkClicked();
    void SignInClicked();
    QWidget* FieldWidget(TProfileField field) const;

    TProfileDialog rules_;
    QComboBox* cbType_;
    QLineEdit* edTitle_;
    QLineEdit* edHomepage_;
    QSpinBox* sedMaxWidth_;
    QLineEdit* edXmlRpc_;
    QLineEdit* edUsername_;
    QLineEdit* edPassword_;
    QLineEdit* edAppPassword_;
    QPushButton* btnSignIn_;
    QCheckBox* chbSaveUserData_;
    std::string caFile_;
    TBlogSignInWindow* signInWindow_ = nullptr;
    QPushButton* btnOK_;
    QPushButton* btnCancel_;
};

}  // namespace kelpics
