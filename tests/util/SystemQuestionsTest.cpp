/*
 * Puts the desktop, screen and input-queue helpers into conditions the tests build themselves and
 * checks what they report or leave behind. The word processor tests write desktop entries into a
 * temporary tree and point the XDG variables at it, the capture tests point DISPLAY at a virtual
 * screen, and the queue tests post events to a private receiver. In the last group the order is
 * post, empty, deliver: whatever still reaches the Recorder is what the call kept.
 */
#include "util/SystemQuestions.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <vector>

#include "platform/rtl/Exception.h"
#include "support/LocalSystem.h"

using namespace OrvikUtils;

namespace {

QString u8(const char* s) {
    return QString::fromUtf8(s);
}

// Desktop entries in data folders of the test's own: the user's first, then
// the system's.
class WordProcessor : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // The group header and the common keys are written first, so body holds just the keys that
    // matter to a test. Missing parent folders are created, which allows nested paths such as
    // applications/office. A failed ASSERT leaves this helper but not the calling test.
    void entry(const char* relative, const QByteArray& body) {
        const QString path = dir_.filePath(QString::fromUtf8(relative));
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Desktop Entry]\nName=Yazar\nExec=yazar %f\n" + body);
    }

    QTemporaryDir dir_;
    // Members are initialised in declaration order, so dir_ must stay above both variables, which
    // build their paths from it.
    ScopedEnv home_{"XDG_DATA_HOME", QFile::encodeName(dir_.filePath(QStringLiteral("home")))};
    ScopedEnv system_{"XDG_DATA_DIRS", QFile::encodeName(dir_.filePath(QStringLiteral("system")))};
};

TEST_F(WordProcessor, FoundByAProgramThatOpensWordDocuments) {
    EXPECT_FALSE(IsWordInstalled());
    entry("system/applications/viewer.desktop",
          "Type=Application\nMimeType=text/plain;image/png;\n");
    // A matching MIME type is not enough: a link is no program and must not count.
    entry("system/applications/link.desktop", "Type=Link\nMimeType=application/msword;\n");
    EXPECT_FALSE(IsWordInstalled());
    entry("system/applications/office/writer.desktop",
          "Type=Application\nMimeType=text/plain;application/vnd.openxmlformats-officedocument."
          "wordprocessingml.document;\n");
    EXPECT_TRUE(IsWordInstalled());
}

TEST_F(WordProcessor, AUsersHiddenEntryHidesTheSystemsOne) {
    entry("system/applications/yazar.desktop", "Type=Application\nMimeType=application/msword;\n");
    EXPECT_TRUE(IsWordInstalled());
    // The same relative path in the user's folder replaces the system entry, which stays on disk
    // unchanged.
    entry("home/applications/yazar.desktop", "Type=Application\nHidden=true\n");
    EXPECT_FALSE(IsWordInstalled());
}

class ScreenCapture : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QTemporaryDir dir_;
};

TEST_F(ScreenCapture, SavesTheWholeScreenAsAJpegWithTheTextNearTheBottom) {
    XvfbDisplay display(320, 240);  // a black screen
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb could not be started";
    ScopedEnv env("DISPLAY", display.name());
    const QString file = dir_.filePath(QStringLiteral("ekran.jpg"));

    CaptureScreenToFile(u8("Hata: bağlantı kurulamadı"), file);

    QImageReader reader(file);
    EXPECT_EQ(reader.format(), "jpeg");
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(image.size(), QSize(320, 240));
    // The text's white box starts at x = 10, y = 240 - 100; the rest is black.
    EXPECT_GT(qGray(image.pixel(11, 141)), 200);
    // Both points lie outside the box, the first by five pixels on each axis. The limits are loose
    // because JPEG does not keep grey values exactly.
    EXPECT_LT(qGray(image.pixel(5, 135)), 50);
    EXPECT_LT(qGray(image.pixel(300, 20)), 50);
}

TEST_F(ScreenCapture, RaisesAClearErrorWithoutADisplay) {
    ScopedEnv env("DISPLAY", QByteArray());
    const QString file = dir_.filePath(QStringLiteral("ekran.jpg"));
    try {
        CaptureScreenToFile(u8("x"), file);
        ADD_FAILURE() << "no error raised";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(u8("no X display"))) << e.what();
    }
    EXPECT_FALSE(QFile::exists(file));
}

// Records the types of the events it receives.
class Recorder : public QObject {
  public:
    // Only the type is kept, because Qt deletes a posted event once it has been delivered.
    bool event(QEvent* e) override {
        types.push_back(e->type());
        return true;
    }
    std::vector<QEvent::Type> types;
};

class InputQueue : public testing::Test {
  protected:
    void postKeyMouseAndOther() {
        QCoreApplication::postEvent(
            &receiver_, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, u8("a")));
        QCoreApplication::postEvent(
            &receiver_, new QMouseEvent(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1),
                                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(&receiver_, new QEvent(QEvent::User));
    }
    std::vector<QEvent::Type> delivered() {
        // Delivers at once, without an event loop, and then empties the record for the next call.
        QCoreApplication::sendPostedEvents(&receiver_);
        return std::exchange(receiver_.types, {});
    }

    Recorder receiver_;
};

TEST_F(InputQueue, EmptyKeyQueueDropsOnlyKeyEvents) {
    postKeyMouseAndOther();
    EmptyKeyQueue();
    EXPECT_EQ(delivered(), (std::vector<QEvent::Type>{QEvent::MouseButtonPress, QEvent::User}));
}

TEST_F(InputQueue, EmptyMouseQueueDropsOnlyMouseEvents) {
    postKeyMouseAndOther();
    EmptyMouseQueue();
    EXPECT_EQ(delivered(), (std::vector<QEvent::Type>{QEvent::KeyPress, QEvent::User}));
}

}  // namespace
