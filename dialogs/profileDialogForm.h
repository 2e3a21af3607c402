#pragma once
// The site-profile dialog's window. It shows the state of TProfileDialog, hands every edit
// to it and asks it whether OK may close the dialog; the rules themselves live there.
#include <QDialog>

#include "dialogs/profileDialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kelpics {

class TfrmProfile : public QDialog {
    Q_OBJECT

public:
    // Created once and reused; centred over `owner` whenever it is shown.
    explicit TfrmProfile(QWidget* owner);

    // The profile of `list` to edit, or none for a new WordPress-blog profile (see
    // TProfileDialog::Execute). True when the user confirmed with OK and the list was
    // updated; false without a list, without showing anything.
    bool Execute(TPublisherInfo* profile, TPublisherLibrary* list, bool isNew);

private:
    void ShowState();
    void OkClicked();
    QWidget* FieldWidget(TProfileField field) const;

    TProfileDialog rules_;
    QComboBox* cbType_;
    QLineEdit* edTitle_;
    QLineEdit* edHomepage_;
    QSpinBox* sedMaxWidth_;
    QLineEdit* edXmlRpc_;
    QLineEdit* edUsername_;
    QLineEdit* edPassword_;
    QCheckBox* chbSaveUserData_;
    QPushButton* btnOK_;
    QPushButton* btnCancel_;
};

}  // namespace kelpics
