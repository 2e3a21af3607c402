#pragma once
// A real editor window over a data folder of its own, and the steps a user takes in it.
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QMenu>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/mainWindow.h"
#include "tests/gui/guiTestSupport.h"
#include "tests/testutil.h"

namespace kelpics::guitest {

inline const std::string kImages = std::string(KELPICS_TEST_DATA_DIR) + "/images/";

class EditorWindow : public ::testing::Test {
protected:
    testutil::TempDir data;
    std::unique_ptr<TKelPicsSettings> settings;
    std::unique_ptr<TKelPicsProjectList> projects;
    std::unique_ptr<TfrmEditor> window;

    void SetUp() override { OpenWindow(); }
    void TearDown() override { CloseWindow(); }

    void OpenWindow() {
        settings = std::make_unique<TKelPicsSettings>(data.Path());
        projects = std::make_unique<TKelPicsProjectList>(data.Path());
        settings->Load();
        projects->Load();
        window = std::make_unique<TfrmEditor>(*settings, *projects);
        window->Start();
        ASSERT_TRUE(WaitForText(Page(), "Start new article")) << BodyText(Page()).toStdString();
        ASSERT_TRUE(WaitForText(Header(), "KelPics Editor"));
    }
    void CloseWindow() {
        if (!window) return;
        // A test that ended early may leave a publication running: its question is answered,
        // so the window closes instead of waiting for a hand.
        std::unique_ptr<TModalAnswer> stop;
        if (Editor().TransfersRunning()) stop = std::make_unique<TModalAnswer>(Press(QMessageBox::Yes));
        window->close();
        if (stop) WaitFor([&] { return !window->isVisible(); }, 60000);
        window.reset();
        projects.reset();
        settings.reset();
    }
    THtmlView* Page() const { return window->PageView(); }
    THtmlView* Header() const { return window->HeaderView(); }
    TEditorPanel* Panel() const { return window->Panel(); }
    TEditor& Editor() const { return window->Editor(); }

    // "Start new article", the title typed into the form, "Next >>".
    void NewArticle(const QString& title) {
        ASSERT_TRUE(MouseClick(Page(), "a[href='kelpics://new/']"));
        ASSERT_TRUE(WaitForText(Header(), "New Article"));
        ASSERT_TRUE(WaitFor([&] { return ElementCentre(Page(), "input[name=edTitle]").x() >= 0; }));
        Js(Page(), "var e=document.querySelector('input[name=edTitle]');e.focus();e.select();");
        QTest::keyClicks(Page()->focusProxy(), title);
        ASSERT_TRUE(WaitFor([&] { return Js(Page(), "document.querySelector('input[name=edTitle]').value") == title; }));
        ASSERT_TRUE(MouseClick(Page(), "input[name=btnSubmit]"));
        ASSERT_TRUE(WaitFor([&] { return Panel()->isVisible(); }));
        // The strip shows the article's header: its title and "Publish".
        ASSERT_TRUE(WaitFor([&] { return Exists(Header(), "a[href='kelpics://publish/']"); }))
            << BodyText(Header()).toStdString();
        ASSERT_TRUE(WaitForText(Header(), title));
    }

    // "Load image ..." of the popup menu, the file chosen in the open dialog.
    void LoadImage(const std::string& file) {
        int tries = 0;
        TModalAnswer choose([&](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                ADD_FAILURE() << "message box while choosing a file: " << box->text().toStdString();
                box->close();
                return false;
            }
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog) return false;
            if (++tries > 40) {
                ADD_FAILURE() << "the open dialog did not take " << file;
                dialog->reject();
                return true;
            }
            // The whole path typed into the name field and Enter, as a user does.
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            if (!name) return false;
            name->setText(QString::fromStdString(kImages + file));
            QTest::keyClick(name, Qt::Key_Return);
            return !dialog->isVisible();
        });
        QMenu* menu = window->BuildImageMenu();
        menu->findChild<QAction*>("pmiLoadImage")->trigger();
        menu->deleteLater();
        EXPECT_TRUE(choose.Answered());
    }

    std::vector<QString> MenuTexts(QMenu* menu, bool visibleOnly = true) {
        std::vector<QString> out;
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && (!visibleOnly || a->isVisible())) out.push_back(a->text());
        return out;
    }
};

}  // namespace kelpics::guitest
