// "Take screen shot" in a Wayland session, through the real desktop portal of a headless sway
// (scripts/with-wayland.sh): a window of known pixels on the screen, the editor steps aside,
// the frozen screen is framed with the keys, "Shoot", and the screen's image and its stored
// ".bmp" hold exactly the framed pixels. Runs with the editor on Wayland and through Xwayland;
// skipped outside a Wayland session.
#include <QDir>
#include <QPainter>
#include <QScreen>

#include <gtest/gtest.h>

#include <cstdlib>

#include "capture/frozenCamera.h"
#include "model/kelPicsImages.h"
#include "tests/gui/editorWindowFixture.h"

namespace kelpics {
namespace {

using namespace guitest;

// A screen pixel's colour: no two alike over 1920 x 1080, never the frame's red.
TColor32 Pattern(int x, int y) {
    return Color32(uint8_t(x), uint8_t(y), uint8_t(0x40 + ((x >> 8) & 7) * 16 + ((y >> 8) & 3)));
}

// A full-screen window of ours painting the pattern for each of its pixels.
class TPatternWindow : public QWidget {
public:
    TPatternWindow() : QWidget(nullptr, Qt::FramelessWindowHint) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QImage image(size(), QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, Pattern(x, y));
        QPainter(this).drawImage(0, 0, image);
    }
};

class WaylandCapture : public EditorWindow {
protected:
    void SetUp() override {
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if (!wayland || !*wayland) GTEST_SKIP() << "not a Wayland session (scripts/with-wayland.sh runs these)";
        EditorWindow::SetUp();
    }
};

TEST_F(WaylandCapture, TheFramedPartOfTheFrozenScreenBecomesTheScreensImage) {
    TPatternWindow pattern;
    pattern.showFullScreen();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pattern));
    NewArticle("On Wayland");
    // No program sees the clicks made in others here: recording steps is off, and says why.
    EXPECT_FALSE(window->RecordStepsAction()->isEnabled());
    EXPECT_TRUE(window->RecordStepsAction()->toolTip().contains("on Wayland no program can see the clicks"));
    EXPECT_FALSE(Panel()->ivScreenshot->RecordButton()->isEnabled());
    EXPECT_EQ(Panel()->ivScreenshot->RecordButton()->toolTip(), window->RecordStepsAction()->toolTip());
    camera::TRect area;
    bool framed = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        TfrmFrozenCamera* frozen = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TfrmFrozenCamera*>(w); f && f->isVisible()) frozen = f;
        if (framed || !frozen || !frozen->isVisible()) return;
        framed = true;
        Settle(300);
        for (int i = 0; i < 5; ++i) QTest::keyClick(frozen->windowHandle(), Qt::Key_Left);
        QTest::keyClick(frozen->windowHandle(), Qt::Key_Up, Qt::ShiftModifier);
        area = frozen->DeviceArea();
        QDir().mkpath(KELPICS_SCREENSHOT_DIR);
        frozen->grab().save(QString(KELPICS_SCREENSHOT_DIR) + "/14-frozen-capture-on-" + QGuiApplication::platformName() +
                            ".png");
        frozen->findChild<QPushButton*>("Button1")->click();
    });
    driver.start(50);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(Panel()->ivScreenshot->ShootButton(), Qt::LeftButton);
    driver.stop();
    ASSERT_TRUE(framed) << "the frozen screen never showed";
    EXPECT_TRUE(window->isVisible()) << "the editor came back";
    const TBitmap32 shot = Editor().FullSizeImage();
    ASSERT_EQ(shot.Width(), area.Width);
    ASSERT_EQ(shot.Height(), area.Height);
    int wrong = 0;
    for (int y = 0; y < area.Height; ++y)
        for (int x = 0; x < area.Width; ++x) wrong += shot.Pixel(x, y) != Pattern(area.Left + x, area.Top + y);
    EXPECT_EQ(wrong, 0) << "of " << area.Width * area.Height << " pixels at " << area.Left << "," << area.Top;
    // Stored: the ".bmp" holds the same pixels.
    QTest::keyClicks(Panel()->edScreenHeader, "Framed");
    const TKelScreen* screen = Editor().CurrentScreen();
    QTest::mouseClick(Panel()->btnNext, Qt::LeftButton);
    const auto bmp = LoadImageFile(Editor().Project()->Folder() + screen->Pic().ImageFileName());
    ASSERT_TRUE(bmp && bmp->Width() == area.Width);
    EXPECT_TRUE(*bmp == shot);
}

}  // namespace
}  // namespace kelpics
