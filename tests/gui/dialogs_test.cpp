// The dialogs' forms driven through their real controls: typing, clicks and keys, while the
// dialog runs modally.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dialogs/loginDialogForm.h"
#include "dialogs/newCategoryDialogForm.h"
#include "dialogs/profileDialogForm.h"

namespace kelpics {
namespace {

// Runs `step` on the modal window of type W as soon as it is up, from the event loop that
// the dialog's exec runs. A step must end by closing its window; one that does not (an
// assertion returned early) is reported and the window closed, so that no test hangs.
template <typename W>
void WhenModal(std::function<void(W*)> step, int attempts = 500) {
    // The first check comes 10 ms after this call, which runs before the dialog's exec shows
    // anything. Each miss schedules another try, so a window has at least 500 × 10 ms, about five
    // seconds, to appear.
    QTimer::singleShot(10, [step = std::move(step), attempts]() mutable {
        // The cast yields null while a modal of another type is on top, for example a message box
        // over the form. A step for the form then waits until that box is gone.
        auto* modal = qobject_cast<W*>(QApplication::activeModalWidget());
        if (!modal || !modal->isVisible()) {
            if (attempts > 0)
                WhenModal<W>(std::move(step), attempts - 1);
            else
                ADD_FAILURE() << "no modal " << W::staticMetaObject.className() << " appeared";
            return;
        }
        // QPointer becomes null if closing the window destroys it, so the check after the step
        // never touches a freed widget.
        QPointer<W> window = modal;
        step(modal);
        // Still visible here means the step returned early, usually through a failed ASSERT inside
        // the lambda. The window is closed so the caller's exec returns.
        if (window && window->isVisible()) {
            ADD_FAILURE() << W::staticMetaObject.className() << " left open";
            window->close();
        }
    });
}

template <typename T>
T* Control(QWidget* dialog, const char* name) {
    // Children are found by object name. A missing one is recorded but still returned as null, so
    // each step ASSERTs on all its controls before using them.
    T* control = dialog->findChild<T*>(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
}

// Selects everything in the edit and types the text over it, as a user does.
void Retype(QWidget* edit, const QString& text) {
    // Ctrl+A selects the whole text first. For an empty replacement, Backspace removes the
    // selection, because typing an empty string would leave the old text in place.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, text);
}

TEST(ProfileDialogForm, BlankTitleIsRefusedInAMessageBoxThenTrimmedFieldsAreApplied) {
    TPublisherLibrary list;
    list.EnsureDefault();
    // The id is worked out before the dialog runs, since saving the new profile changes what
    // NextId reports.
    const int expectedId = list.NextId() + 1;
    TfrmProfile form(nullptr);

    std::string messageTitle, messageText;
    bool stayedOpen = false;
    WhenModal<TfrmProfile>([&](TfrmProfile* dlg) {
        EXPECT_EQ(dlg->windowTitle(), "New Site Profile");
        auto* cbType = Control<QComboBox>(dlg, "cbType");
        auto* edTitle = Control<QLineEdit>(dlg, "edTitle");
        auto* sedMaxWidth = Control<QSpinBox>(dlg, "sedMaxWidth");
        auto* chbSave = Control<QCheckBox>(dlg, "chbSaveUserData");
        auto* btnOK = Control<QPushButton>(dlg, "btnOK");
        ASSERT_TRUE(cbType && edTitle && sedMaxWidth && chbSave && btnOK);
        EXPECT_EQ(cbType->currentText(), "WordPress Blog");
        EXPECT_EQ(sedMaxWidth->value(), 480);
        EXPECT_TRUE(chbSave->isChecked());
        EXPECT_TRUE(edTitle->text().isEmpty());

        // A title of only spaces is typed, so the refusal shows that the check is made on trimmed
        // text.
        QTest::keyClicks(edTitle, "   ");
        QTest::keyClicks(Control<QLineEdit>(dlg, "edHomepage"), " http://127.0.0.1/blog/ ");
        // The box's step is armed before OK is clicked, because the click only returns once the
        // box's own modal loop has ended.
        WhenModal<QMessageBox>([&](QMessageBox* box) {
            messageTitle = box->windowTitle().toStdString();
            messageText = box->text().toStdString();
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        QTest::mouseClick(btnOK, Qt::LeftButton);
        // After the refusal, the form must still be showing with focus back in the title field.
        stayedOpen = dlg->isVisible() && dlg->focusWidget() == edTitle;

        Retype(edTitle, "  My blog  ");
        Retype(sedMaxWidth, "");
        QTest::keyClicks(Control<QLineEdit>(dlg, "edXmlRpc"), "  http://127.0.0.1/blog/rpc.php ");
        // The username and password keep their spaces, unlike the title and the two addresses.
        QTest::keyClicks(Control<QLineEdit>(dlg, "edUsername"), " joe ");
        QTest::keyClicks(Control<QLineEdit>(dlg, "edPassword"), " pw ");
        // The checkbox starts checked, so this click makes SaveUserData false.
        QTest::mouseClick(chbSave, Qt::LeftButton);
        QTest::mouseClick(btnOK, Qt::LeftButton);
    });
    // A null profile with true asks for a new one. The step above must already be scheduled,
    // because Execute blocks in the modal loop.
    const bool result = form.Execute(nullptr, &list, true);

    EXPECT_EQ(messageTitle, "KelPics Editor");
    EXPECT_EQ(messageText, "Please specify the site profile title");
    EXPECT_TRUE(stayedOpen);
    ASSERT_TRUE(result);
    ASSERT_EQ(list.Count(), 1);
    const TPublisherInfo* p = list.Items(0);
    EXPECT_EQ(p->Id(), expectedId);
    EXPECT_EQ(p->Title(), "My blog");
    EXPECT_EQ(p->HomePage(), "http://127.0.0.1/blog/");
    EXPECT_EQ(p->PublishUrl(), "http://127.0.0.1/blog/rpc.php");
    EXPECT_EQ(p->MaxWidth(), 16);  // an emptied width box counts as its minimum
    EXPECT_EQ(p->Account().UserName(), " joe ");
    EXPECT_EQ(p->Account().Password(), " pw ");
    EXPECT_FALSE(p->SaveUserData());
}

TEST(ProfileDialogForm, EscapeCancelsTheEditOfAListedProfile) {
    TPublisherLibrary list;
    auto blog = std::make_unique<TWordPressPublisherInfo>(0);
    blog->SetTitle("Blog");
    blog->SetHomePage("http://127.0.0.1/");
    blog->Account().SetCredentials("joe", "pw");
    TPublisherInfo* profile = list.Add(std::move(blog));
    ASSERT_NE(profile, nullptr);
    TfrmProfile form(nullptr);

    WhenModal<TfrmProfile>([&](TfrmProfile* dlg) {
        EXPECT_EQ(dlg->windowTitle(), "Edit Site Profile");
        auto* edTitle = Control<QLineEdit>(dlg, "edTitle");
        auto* edPassword = Control<QLineEdit>(dlg, "edPassword");
        ASSERT_TRUE(edTitle && edPassword);
        EXPECT_EQ(edTitle->text(), "Blog");
        EXPECT_EQ(edPassword->text(), "pw");
        EXPECT_EQ(edPassword->echoMode(), QLineEdit::Password);
        Retype(edTitle, "Changed");
        Retype(edPassword, "");
        // Escape rejects the dialog, so the edits typed into the controls must not reach the
        // profile.
        QTest::keyClick(dlg, Qt::Key_Escape);
    });

    EXPECT_FALSE(form.Execute(profile, &list, false));
    // After the cancel, the same object is still listed under its id.
    EXPECT_EQ(list.FindById(profile->Id()), profile);
    EXPECT_EQ(profile->Title(), "Blog");
    EXPECT_EQ(profile->Account().Password(), "pw");
}

TEST(LoginDialogForm, OkFollowsTheEditsAndStoresThemUntrimmed) {
    TKelPicsUser account;
    account.SetCredentials("joe", "");
    bool save = false;
    TfrmLogin form;

    // The enabled state of OK is recorded after each edit. Expected is false at first with an
    // empty password, false for a password of spaces, and true once "pw" is added. It is false
    // again for a username of spaces and true for " joe ".
    std::vector<bool> okStates;
    WhenModal<TfrmLogin>([&](TfrmLogin* dlg) {
        auto* band = Control<QLabel>(dlg, "lblProfile");
        auto* edUsername = Control<QLineEdit>(dlg, "edUsername");
        auto* edPassword = Control<QLineEdit>(dlg, "edPassword");
        auto* btnOK = Control<QPushButton>(dlg, "btnOK");
        ASSERT_TRUE(band && edUsername && edPassword && btnOK);
        EXPECT_EQ(band->text(), " My blog");
        EXPECT_EQ(edUsername->text(), "joe");
        okStates.push_back(btnOK->isEnabled());
        QTest::keyClicks(edPassword, "  ");
        okStates.push_back(btnOK->isEnabled());
        QTest::keyClicks(edPassword, "pw");
        okStates.push_back(btnOK->isEnabled());
        Retype(edUsername, "   ");
        okStates.push_back(btnOK->isEnabled());
        Retype(edUsername, " joe ");
        okStates.push_back(btnOK->isEnabled());
        QTest::mouseClick(Control<QCheckBox>(dlg, "chbSaveUserData"), Qt::LeftButton);
        QTest::mouseClick(btnOK, Qt::LeftButton);
    });
    // The save flag goes in by reference as false. Checking the box while the dialog runs should
    // set it to true.
    form.Execute(&account, "My blog", save);

    EXPECT_EQ(okStates, (std::vector<bool>{false, false, true, false, true}));
    EXPECT_TRUE(form.Accepted());
    EXPECT_EQ(account.UserName(), " joe ");
    EXPECT_EQ(account.Password(), "  pw");
    EXPECT_TRUE(save);
}

TEST(NewCategoryDialogForm, OkNeedsTextAndTheTextStaysForTheNextUse) {
    TfrmNewCategory form;
    std::vector<bool> okStates;
    WhenModal<TfrmNewCategory>([&](TfrmNewCategory* dlg) {
        auto* edCategory = Control<QLineEdit>(dlg, "edCategory");
        auto* btnOK = Control<QPushButton>(dlg, "btnOK");
        ASSERT_TRUE(edCategory && btnOK);
        okStates.push_back(btnOK->isEnabled());
        // A single space already enables OK here, unlike in the login dialog. The name is later
        // returned as typed, with its leading space.
        QTest::keyClicks(edCategory, " ");
        okStates.push_back(btnOK->isEnabled());
        QTest::keyClicks(edCategory, "News");
        QTest::mouseClick(btnOK, Qt::LeftButton);
    });
    std::string name;
    ASSERT_TRUE(form.Ask(name));
    EXPECT_EQ(okStates, (std::vector<bool>{false, true}));
    EXPECT_EQ(name, " News");

    QString shown;
    bool okShown = false;
    // The same form object is reused. The step checks that the previous text and the enabled OK
    // are still there when the dialog opens again.
    WhenModal<TfrmNewCategory>([&](TfrmNewCategory* dlg) {
        auto* edCategory = Control<QLineEdit>(dlg, "edCategory");
        auto* btnOK = Control<QPushButton>(dlg, "btnOK");
        ASSERT_TRUE(edCategory && btnOK);
        shown = edCategory->text();
        okShown = btnOK->isEnabled();
        QTest::mouseClick(Control<QPushButton>(dlg, "btnCancel"), Qt::LeftButton);
    });
    // Cancel must leave the out-parameter as it was.
    std::string second = "unchanged";
    EXPECT_FALSE(form.Ask(second));
    EXPECT_EQ(shown, " News");
    EXPECT_TRUE(okShown);
    EXPECT_EQ(second, "unchanged");
}

}  // namespace
}  // namespace kelpics
