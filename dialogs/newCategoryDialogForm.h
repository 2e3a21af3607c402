#pragma once
// The new-category dialog's window. It shows the state of TNewCategoryDialog, hands every
// edit to it and enables OK as it says; the edit keeps its text from one use to the next.
#include <QDialog>

#include <string>

#include "dialogs/newCategoryDialog.h"

class QLineEdit;
class QPushButton;

namespace kelpics {

class TfrmNewCategory : public QDialog {
    Q_OBJECT

public:
    // Created once and reused; centred on the screen whenever it is shown.
    explicit TfrmNewCategory(QWidget* owner = nullptr);

    // Shows the dialog modally. On OK `name` becomes the edit's text (untrimmed: the caller
    // trims it) and the result is true; otherwise `name` is left alone.
    bool Ask(std::string& name);

private:
    void ShowState();

    TNewCategoryDialog rules_;
    QLineEdit* edCategory_;
    QPushButton* btnOK_;
    QPushButton* btnCancel_;
};

}  // namespace kelpics
