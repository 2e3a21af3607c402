/*
 * Builds the fixed-size login window and keeps it in step with a TLoginDialog that holds the
 * values and the OK rule. Every keystroke and check-box toggle is written straight into the rules,
 * and OK is re-enabled from OkEnabled after each edit. ShowState works the other way, copying the
 * rules' values into the widgets. Execute lets the rules drive one modal run and calls ShowState
 * before exec and again afterwards, so the widgets match whatever the rules cleared or set.
 */
#include "dialogs/loginDialogForm.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs/dialogLookForm.h"

namespace kelpics {

namespace {
constexpr int kWidth = 323;
constexpr int kHeight = 180;
constexpr int kFieldLeft = 90;
// 323 − 90 − 12 = 221 pixels, leaving a 12-pixel margin on the right.
constexpr int kFieldWidth = kWidth - kFieldLeft - 12;

QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

TfrmLogin::TfrmLogin(QWidget* owner) : QDialog(owner) {
    setWindowTitle("Login");
    setFixedSize(kWidth, kHeight);
    dialogLook::MakeWhite(this);

    lblProfile_ = new QLabel(this);
    lblProfile_->setObjectName("lblProfile");
    lblProfile_->setGeometry(0, 0, kWidth, 24);
    dialogLook::MakeSectionBand(lblProfile_);

    auto* userLabel = new QLabel("Username", this);
    // 90 − 16 = 74 pixels wide from x = 12, ending at 86, which leaves a 4-pixel gap before the
    // edit.
    userLabel->setGeometry(12, 36, kFieldLeft - 16, 23);
    edUsername_ = new QLineEdit(this);
    edUsername_->setObjectName("edUsername");
    edUsername_->setGeometry(kFieldLeft, 36, kFieldWidth, 23);
    userLabel->setBuddy(edUsername_);

    auto* passwordLabel = new QLabel("Password", this);
    passwordLabel->setGeometry(12, 65, kFieldLeft - 16, 23);
    edPassword_ = new QLineEdit(this);
    edPassword_->setObjectName("edPassword");
    edPassword_->setGeometry(kFieldLeft, 65, kFieldWidth, 23);
    dialogLook::MakePasswordEdit(edPassword_);
    passwordLabel->setBuddy(edPassword_);

    chbSaveUserData_ = new QCheckBox("Save username and password", this);
    chbSaveUserData_->setObjectName("chbSaveUserData");
    chbSaveUserData_->setGeometry(kFieldLeft, 94, kFieldWidth, 22);

    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    separator->setGeometry(8, 126, kWidth - 16, 4);

    // OK lands at 323 − 170 = 153 and Cancel at 323 − 75 − 12 = 236. Both are 75 wide, so the gap
    // between them is 236 − 228 = 8 pixels.
    dialogLook::AddOkCancel(this, kWidth, 142, 12, btnOK_, btnCancel_);

    // Every edit goes to the rules, and OK follows them. (Esc rejects, as Cancel does.)
    connect(edUsername_, &QLineEdit::textChanged, this, [this](const QString& s) {
        rules_.SetUserName(s.toStdString());
        btnOK_->setEnabled(rules_.OkEnabled());
    });
    connect(edPassword_, &QLineEdit::textChanged, this, [this](const QString& s) {
        rules_.SetPassword(s.toStdString());
        btnOK_->setEnabled(rules_.OkEnabled());
    });
    connect(chbSaveUserData_, &QCheckBox::toggled, this, [this](bool on) { rules_.SetSaveUserData(on); });
    connect(btnOK_, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);

    // Shows the empty rules at once, so OK starts disabled before the first Execute.
    ShowState();
}

void TfrmLogin::Execute(TKelPicsUser* account, const std::string& profileTitle, bool& saveUserData) {
    rules_.Execute(account, profileTitle, saveUserData, [this] {
        ShowState();
        dialogLook::CentreOnScreen(this);
        // exec blocks until the dialog closes. The rules then still check OkEnabled, so an accept
        // without valid fields changes nothing.
        return exec() == QDialog::Accepted;
    });
    // The band and the edits show what the rules emptied also when nothing was shown.
    ShowState();
}

void TfrmLogin::ShowState() {
    // The edits' signals write back into the rules: take the values first.
    const std::string user = rules_.UserName();
    const std::string password = rules_.Password();
    const bool save = rules_.SaveUserData();
    lblProfile_->setText(Q(rules_.ProfileCaption()));
    edUsername_->setText(Q(user));
    edPassword_->setText(Q(password));
    chbSaveUserData_->setChecked(save);
    btnOK_->setEnabled(rules_.OkEnabled());
    edUsername_->setFocus();
}

}  // namespace kelpics
