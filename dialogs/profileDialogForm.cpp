/*
 * Builds the site-profile dialog as Qt widgets at fixed positions and keeps them in step with the
 * TProfileDialog held in rules_. Each widget's change signal writes into rules_.Entries() as the
 * user types, and ShowState copies the rules' state back into the widgets. Execute hands a lambda
 * to TProfileDialog::Execute, which fills the state and then calls it to show the widgets and run
 * the dialog modally. The OK button asks rules_.Check() before accepting. The sign-in button finds
 * the blog's authorization page through findPage_, using the CA file that Execute stored, runs the
 * sign-in window, and on approval passes the result to SignedIn.
 */
#include "dialogs/profileDialogForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>

#include "platform/text.h"

#include "dialogs/dialogLookForm.h"
#include "dialogs/blogSignInWindowForm.h"

namespace kelpics {

namespace {
// Title of every message box this dialog shows.
constexpr const char* kMessageTitle = "KelPics Editor";

// Dialog size and layout grid in pixels. Labels sit at the left, and fields start at kFieldLeft.
// The field width is 507 - 120 - 10 = 377, which leaves a 10-pixel right margin.
constexpr int kWidth = 507;
constexpr int kHeight = 435;
constexpr int kLabelLeft = 8;
constexpr int kFieldLeft = 120;
constexpr int kFieldWidth = kWidth - kFieldLeft - 10;
constexpr int kRowHeight = 23;

// The width box: a text that is not a number, or one out of range, is corrected as the
// dialog's rules say when the box loses the focus (not to its previous value).
class TWidthSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

protected:
    // Any rejected text becomes the number SpinValue gives, so the box and the rules read it the
    // same way. For example, "2000" becomes "800" and "abc" becomes "16".
    void fixup(QString& input) const override { input = QString::number(TProfileDialog::SpinValue(input.toStdString())); }
};

// Reads the rules' UTF-8 strings into Qt strings.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The label is 120 - 8 - 4 = 108 pixels wide, so it ends 4 pixels before the field column.
QLabel* AddLabel(QWidget* parent, const char* text, int top) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setGeometry(kLabelLeft, top, kFieldLeft - kLabelLeft - 4, kRowHeight);
    return label;
}

// A grey note placed in the field column below a field. Its height is the caller's, so a wrapped
// note can take two lines.
QLabel* AddHint(QWidget* parent, const char* text, int top, int height) {
    auto* hint = new QLabel(QString::fromUtf8(text), parent);
    hint->setGeometry(kFieldLeft, top, kFieldWidth, height);
    hint->setStyleSheet("QLabel { color: #666666; }");
    return hint;
}

// A full-width section heading, 20 pixels high, styled by dialogLook.
QLabel* AddBand(QWidget* parent, const char* name, const char* text, int top) {
    auto* band = new QLabel(QString::fromUtf8(text), parent);
    band->setObjectName(name);
    band->setGeometry(0, top, kWidth, 20);
    dialogLook::MakeSectionBand(band);
    return band;
}

// Each field is parented to the dialog, so Qt deletes it with the dialog. Its object name matches
// the control name used in TProfileEntries' comments.
template <typename Widget>
Widget* AddField(QWidget* parent, const char* name, int top, int width = kFieldWidth) {
    auto* field = new Widget(parent);
    field->setObjectName(name);
    field->setGeometry(kFieldLeft, top, width, kRowHeight);
    return field;
}
}  // namespace

// rules_ is declared before the widget pointers, so it is fully built before this body runs. The
// caption read here is therefore the new-profile caption.
TfrmProfile::TfrmProfile(QWidget* owner) : QDialog(owner) {
    setWindowTitle(Q(rules_.Caption()));
    setFixedSize(kWidth, kHeight);
    dialogLook::MakeWhite(this);

    AddLabel(this, " Site Type", 8);
    cbType_ = AddField<QComboBox>(this, "cbType", 8);
    // Combo index i is item i of TypeItems(), which is exactly what TProfileEntries::TypeIndex
    // counts. The kind's Type number rides along as the item's data.
    for (const TProfileTypeItem& item : rules_.TypeItems()) cbType_->addItem(Q(item.Text), item.Type);
    AddLabel(this, " Profile Title", 36);
    edTitle_ = AddField<QLineEdit>(this, "edTitle", 36);
    AddLabel(this, " Home Page", 64);
    edHomepage_ = AddField<QLineEdit>(this, "edHomepage", 64);

    AddBand(this, "lblScreenShots", " Screen Shots ", 96);
    AddLabel(this, " Max Width", 124);
    sedMaxWidth_ = AddField<TWidthSpinBox>(this, "sedMaxWidth", 124, 70);
    // The same 16..800 range and 500 default that the rules use for the width text.
    sedMaxWidth_->setRange(TProfileDialog::kMinWidth, TProfileDialog::kMaxWidth);
    sedMaxWidth_->setValue(TProfileDialog::kDesignedWidth);
    QFont bold = sedMaxWidth_->font();
    bold.setBold(true);
    sedMaxWidth_->setFont(bold);
    // Placed 6 pixels to the right of the 70-pixel width box.
    auto* pixels = new QLabel("pixels", this);
    pixels->setGeometry(kFieldLeft + 76, 124, 60, kRowHeight);
    AddHint(this, "Make sure screen shots fit your site's column width", 150, 20);

    AddBand(this, "lblXmlRpc", " XML-RPC ", 176);
    AddLabel(this, " End Point", 204);
    edXmlRpc_ = AddField<QLineEdit>(this, "edXmlRpc", 204);
    // 28 pixels high so the wrapped sentence fits on two lines.
    QLabel* endPointHint = AddHint(this, "Leave this field blank unless your blog has a non-standard end point.", 230, 28);
    endPointHint->setWordWrap(true);

    AddBand(this, "lblAccount", " Account ", 262);
    AddLabel(this, " Username", 290);
    edUsername_ = AddField<QLineEdit>(this, "edUsername", 290);
    AddLabel(this, " Password", 318);
    edPassword_ = AddField<QLineEdit>(this, "edPassword", 318);
    dialogLook::MakePasswordEdit(edPassword_);
    AddLabel(this, " App Password", 346);
    edAppPassword_ = AddField<QLineEdit>(this, "edAppPassword", 346);
    dialogLook::MakePasswordEdit(edAppPassword_);
    edAppPassword_->setToolTip("An application password made on the blog's profile page, or signed in through the blog");
    btnSignIn_ = new QPushButton("Sign in through the blog ...", this);
    btnSignIn_->setObjectName("btnSignIn");
    btnSignIn_->setGeometry(kFieldLeft, 374, 200, kRowHeight + 2);
    chbSaveUserData_ = AddField<QCheckBox>(this, "chbSaveUserData", 402, 200);
    chbSaveUserData_->setText("Save username and password");

    dialogLook::AddOkCancel(this, kWidth, 401, 10, btnOK_, btnCancel_);

    // Every edit goes to the rules as it happens. (Esc rejects the dialog, as Cancel does.)
    TProfileEntries& e = rules_.Entries();
    // The lambdas hold a reference into rules_, which lives as long as this dialog. Using `this`
    // as the context object disconnects them when the dialog is destroyed.
    connect(cbType_, &QComboBox::currentIndexChanged, this, [&e](int i) { e.TypeIndex = i; });
    connect(edTitle_, &QLineEdit::textChanged, this, [&e](const QString& s) { e.Title = s.toStdString(); });
    connect(edHomepage_, &QLineEdit::textChanged, this, [&e](const QString& s) { e.HomePage = s.toStdString(); });
    connect(sedMaxWidth_, &QSpinBox::textChanged, this, [&e](const QString& s) { e.MaxWidth = s.toStdString(); });
    connect(edXmlRpc_, &QLineEdit::textChanged, this, [&e](const QString& s) { e.XmlRpc = s.toStdString(); });
    connect(edUsername_, &QLineEdit::textChanged, this, [&e](const QString& s) { e.UserName = s.toStdString(); });
    connect(edPassword_, &QLineEdit::textChanged, this, [&e](const QString& s) { e.Password = s.toStdString(); });
    connect(edAppPassword_, &QLineEdit::textChanged, this,
            [this, &e](const QString& s) { e.AppPassword = s.toStdString(); });
    // Qt calls slots in connection order, so the entry updates connected above run first, and
    // SignInEnabled sees the new home page or type.
    connect(edHomepage_, &QLineEdit::textChanged, this, [this] { btnSignIn_->setEnabled(rules_.SignInEnabled()); });
    connect(cbType_, &QComboBox::currentIndexChanged, this, [this] { btnSignIn_->setEnabled(rules_.SignInEnabled()); });
    connect(btnSignIn_, &QPushButton::clicked, this, &TfrmProfile::SignInClicked);
    connect(chbSaveUserData_, &QCheckBox::toggled, this, [&e](bool on) { e.SaveUserData = on; });
    connect(btnOK_, &QPushButton::clicked, this, &TfrmProfile::OkClicked);
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);

    // The widgets start out as the rules do.
    ShowState();
}

bool TfrmProfile::Execute(TPublisherInfo* profile, TPublisherLibrary* list, bool isNew) {
    const auto* blog = dynamic_cast<const TWordPressPublisherInfo*>(profile);
    caFile_ = blog ? blog->CaFile() : std::string();
    return rules_.Execute(profile, list, isNew, [this] {
        ShowState();
        return exec() == QDialog::Accepted;
    });
}

// Rewrites every widget from the rules and resets enabled states and focus. It runs before each
// modal run and after a sign-in.
void TfrmProfile::ShowState() {
    // The widgets' signals write the same values back; copy first so that none is lost.
    const TProfileEntries e = rules_.Entries();
    setWindowTitle(Q(rules_.Caption()));
    // QComboBox shows its placeholder while the current index is -1, so a kind that the list does
    // not offer still shows its title.
    cbType_->setPlaceholderText(Q(rules_.KindTitle()));
    cbType_->setCurrentIndex(e.TypeIndex);
    edTitle_->setText(Q(e.Title));
    edHomepage_->setText(Q(e.HomePage));
    // This may write the corrected number back into the entries through the width box's signal.
    // For example, "abc" is shown as 16 and becomes "16".
    sedMaxWidth_->setValue(TProfileDialog::SpinValue(e.MaxWidth));
    edXmlRpc_->setText(Q(e.XmlRpc));
    edUsername_->setText(Q(e.UserName));
    edPassword_->setText(Q(e.Password));
    edAppPassword_->setText(Q(e.AppPassword));
    chbSaveUserData_->setChecked(e.SaveUserData);

    for (QWidget* w : {static_cast<QWidget*>(edTitle_), static_cast<QWidget*>(edHomepage_),
                       static_cast<QWidget*>(sedMaxWidth_), static_cast<QWidget*>(edXmlRpc_)})
        w->setEnabled(rules_.SiteFieldsEnabled());
    for (QWidget* w : {static_cast<QWidget*>(edUsername_), static_cast<QWidget*>(edPassword_),
                       static_cast<QWidget*>(chbSaveUserData_), static_cast<QWidget*>(edAppPassword_)})
        w->setEnabled(rules_.AccountEnabled());
    // Sign-in needs the account fields enabled as well as a WordPress kind with a home page. The
    // signal handlers above recheck only the latter.
    btnSignIn_->setEnabled(rules_.AccountEnabled() && rules_.SignInEnabled());
    cbType_->setFocus();
}

// None maps to no widget, so OkClicked then moves no focus.
QWidget* TfrmProfile::FieldWidget(TProfileField field) const {
    switch (field) {
        case TProfileField::Title: return edTitle_;
        case TProfileField::HomePage: return edHomepage_;
        case TProfileField::AppPassword: return edAppPassword_;
        case TProfileField::None: break;
    }
    return nullptr;
}

// A single function shared by all instances. Assigning another function changes how every dialog
// finds the sign-in page.
std::function<std::string(const std::string& home, const std::string& caFile, std::string& problem)> TfrmProfile::findPage_ =
    FindAuthorizationPage;

// The same state value goes into the authorization page address and to the sign-in window.
void TfrmProfile::SignInClicked() {
    const std::string home = text::Trim(rules_.Entries().HomePage);
    std::string problem;
    const std::string endpoint = findPage_(home, caFile_, problem);
    const std::string state = wpauth::NewState();
    const std::string page = endpoint.empty() ? std::string() : wpauth::AuthorizationPageUrl(endpoint, state);
    // There is no page when findPage_ found no endpoint or AuthorizationPageUrl returned nothing.
    // The lookup's own problem text is shown if it gave one, otherwise the fixed https message.
    // The entries stay unchanged.
    if (page.empty()) {
        QMessageBox box(QMessageBox::NoIcon, kMessageTitle,
                        Q(problem.empty() ? "The blog's sign-in page is not an https address." : problem), QMessageBox::Ok,
                        this);
        box.exec();
        return;
    }
    // The window lives on the stack, so signInWindow_ points to it only while exec runs and is
    // cleared right after.
    TBlogSignInWindow window(this, page, state, caFile_);
    signInWindow_ = &window;
    window.exec();
    signInWindow_ = nullptr;
    // Any outcome other than Approved leaves every entry as it was.
    if (window.Result().outcome != wpauth::TOutcome::Approved) return;
    rules_.SignedIn(window.Result().userLogin, window.Result().password);
    ShowState();
}

// Accepting ends exec() with Accepted, which makes Execute apply the entries. On a failed check
// the dialog stays open: focus first moves to the field at fault, then the message is shown.
void TfrmProfile::OkClicked() {
    const TProfileCheck check = rules_.Check();
    if (check.Passed()) {
        accept();
        return;
    }
    if (QWidget* field = FieldWidget(check.Focus)) field->setFocus();
    QMessageBox box(QMessageBox::NoIcon, kMessageTitle, Q(check.Message), QMessageBox::Ok, this);
    box.exec();
}

}  // namespace kelpics
