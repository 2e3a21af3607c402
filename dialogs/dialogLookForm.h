#pragma once
// What the dialogs' forms share of their look: section bands, "*" for every character of a
// password, the white client area.
#include <QLabel>
#include <QLineEdit>
#include <QGuiApplication>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

namespace kelpics::dialogLook {

// An opaque band across the dialog with bold dark text on light blue.
inline void MakeSectionBand(QLabel* band) {
    band->setAutoFillBackground(true);
    band->setStyleSheet("QLabel { background-color: #E5F6FD; color: #333333; font-weight: bold; }");
}

inline void MakePasswordEdit(QLineEdit* edit) {
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet("QLineEdit { lineedit-password-character: 42; }");
}

inline void MakeWhite(QWidget* window) {
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Qt::white);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
}

// Places the window in the middle of the screen its owner is on (the primary one without
// an owner).
inline void CentreOnScreen(QWidget* window) {
    QScreen* screen = window->parentWidget() ? window->parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    window->move(area.center() - window->rect().center());
}

// "OK" (the default button) and "Cancel" side by side at the right of the dialog, their tops
// at `top`; `right` is the gap between Cancel and the dialog's right edge.
inline void AddOkCancel(QWidget* dialog, int width, int top, int right, QPushButton*& ok, QPushButton*& cancel) {
    ok = new QPushButton("OK", dialog);
    ok->setObjectName("btnOK");
    ok->setGeometry(width - 170, top, 75, 25);
    ok->setDefault(true);
    cancel = new QPushButton("Cancel", dialog);
    cancel->setObjectName("btnCancel");
    cancel->setGeometry(width - 75 - right, top, 75, 25);
}

}  // namespace kelpics::dialogLook
