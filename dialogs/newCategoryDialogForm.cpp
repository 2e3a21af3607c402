#include "dialogs/newCategoryDialogForm.h"

#include <QLineEdit>
#include <QPushButton>

#include "dialogs/dialogLookForm.h"

namespace kelpics {

namespace {
constexpr int kWidth = 300;
constexpr int kHeight = 97;
}  // namespace

TfrmNewCategory::TfrmNewCategory(QWidget* owner) : QDialog(owner) {
    // The client area keeps the system's button-face colour.
    setWindowTitle("New Category");
    setFixedSize(kWidth, kHeight);

    edCategory_ = new QLineEdit(this);
    edCategory_->setObjectName("edCategory");
    edCategory_->setGeometry(12, 16, kWidth - 24, 23);

    dialogLook::AddOkCancel(this, kWidth, 58, 12, btnOK_, btnCancel_);

    // Every edit goes to the rules, and OK follows them. (Esc rejects, as Cancel does.)
    connect(edCategory_, &QLineEdit::textChanged, this, [this](const QString& s) {
        rules_.SetText(s.toStdString());
        btnOK_->setEnabled(rules_.OkEnabled());
    });
    connect(btnOK_, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);

    ShowState();
}

bool TfrmNewCategory::Ask(std::string& name) {
    return rules_.Ask(name, [this] {
        ShowState();
        dialogLook::CentreOnScreen(this);
        return exec() == QDialog::Accepted;
    });
}

void TfrmNewCategory::ShowState() {
    edCategory_->setText(QString::fromStdString(rules_.Text()));
    btnOK_->setEnabled(rules_.OkEnabled());
    edCategory_->setFocus();
}

}  // namespace kelpics
