#pragma once
// The login dialog's window. It shows the state of TLoginDialog, hands every edit to it and
// enables OK as it says; the rules themselves live there.
#include <QDialog>

#include <string>

#include "dialogs/loginDialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kelpics {

class TfrmLogin : public QDialog {
    Q_OBJECT

public:
    // Created once and reused; centred on the screen whenever it is shown.
    explicit TfrmLogin(QWidget* owner = nullptr);

    // Without an account nothing is shown. On OK the account holds the user name and
    // password as typed and `saveUserData` the check box; on Cancel neither changes.
    void Execute(TKelPicsUser* account, const std::string& profileTitle, bool& saveUserData);
    // True when the last Execute ended with OK.
    bool Accepted() const { return rules_.Accepted(); }

private:
    void ShowState();

    TLoginDialog rules_;
    QLabel* lblProfile_;
    QLineEdit* edUsername_;
    QLineEdit* edPassword_;
    QCheckBox* chbSaveUserData_;
    QPushButton* btnOK_;
    QPushButton* btnCancel_;
};

}  // namespace kelpics
