#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <QProcess>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "support/E2e.h"
#include "support/LocalSystem.h"
#include "support/ProductDb.h"

namespace {

// A connection of the test's own to the display, to read what the program
// tells the window manager about its window.
class Display {
  public:
    explicit Display(const QByteArray& name) : c_(xcb_connect(name.constData(), nullptr)) {}
    ~Display() { xcb_disconnect(c_); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool ok() const { return xcb_connection_has_error(c_) == 0; }

    QByteArray property(xcb_window_t w, const char* name, xcb_atom_t type) {
        const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> r(
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, atom(name), type, 0, 1u << 22),
                                   nullptr),
            &std::free);
        if (!r || r->type == XCB_ATOM_NONE) return {};
        return QByteArray(static_cast<const char*>(xcb_get_property_value(r.get())),
                          xcb_get_property_value_length(r.get()));
    }

    // The first top-level window whose title is `title`; 0 when none is.
    xcb_window_t window(const QString& title) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(c_, xcb_query_tree(c_, screen->root), nullptr), &std::free);
        if (!tree) return 0;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
            if (QString::fromUtf8(property(children[i], "_NET_WM_NAME", atom("UTF8_STRING"))) ==
                title)
                return children[i];
        return 0;
    }

    // The colour of the pixel at (x, y) of `w` as 0xRRGGBB; 0 when it
    // cannot be read.
    std::uint32_t pixel(xcb_window_t w, int x, int y) {
        const std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> r(
            xcb_get_image_reply(
                c_,
                xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, static_cast<std::int16_t>(x),
                              static_cast<std::int16_t>(y), 1, 1, ~0u),
                nullptr),
            &std::free);
        if (!r || xcb_get_image_data_length(r.get()) < 4) return 0;
        const std::uint8_t* bgr = xcb_get_image_data(r.get());
        return std::uint32_t(bgr[2]) << 16 | std::uint32_t(bgr[1]) << 8 | bgr[0];
    }

    xcb_atom_t atom(const char* name) {
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
            xcb_intern_atom_reply(
                c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                nullptr),
            &std::free);
        return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    xcb_connection_t* connection() const { return c_; }

  private:
    xcb_connection_t* c_;
};

// The pictures of an _NET_WM_ICON value by their side: each is its width,
// its height and its pixels as 32-bit ARGB values.
std::map<int, std::vector<std::uint32_t>> iconPictures(const QByteArray& value) {
    std::vector<std::uint32_t> words(value.size() / 4);
    std::memcpy(words.data(), value.constData(), words.size() * 4);
    std::map<int, std::vector<std::uint32_t>> pictures;
    for (std::size_t at = 0; at + 2 <= words.size();) {
        const std::size_t w = words[at], h = words[at + 1];
        if (w != h || at + 2 + w * h > words.size()) break;
        pictures[static_cast<int>(w)].assign(words.begin() + at + 2,
                                             words.begin() + at + 2 + w * h);
        at += 2 + w * h;
    }
    return pictures;
}

// The real program on a real X display: its window tells the window
// manager the program's own icon, not none (which shows a generic one).
TEST(Window, CarriesTheProgramsIconOnARealDisplay) {
    XvfbDisplay xvfb(1280, 800);
    ASSERT_FALSE(xvfb.name().isEmpty()) << "Xvfb could not be started";
    const e2e::Install install;
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(xvfb.name()));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    app.setProcessEnvironment(env);
    app.setWorkingDirectory(install.Path());
    app.start(install.Path() + QStringLiteral("/arkavo"),
              {QStringLiteral("-H"), QStringLiteral("-B"), QStringLiteral("-Dselvira_pencere"),
               QStringLiteral("-Lx")});
    ASSERT_TRUE(app.waitForStarted(10000));

    Display display(xvfb.name());
    ASSERT_TRUE(display.ok());
    xcb_window_t window = 0;
    EXPECT_TRUE(eventually(
        [&] { return (window = display.window(QStringLiteral("Arkavo v3"))) != 0; }, 60000));
    if (window) {
        const auto pictures =
            iconPictures(display.property(window, "_NET_WM_ICON", XCB_ATOM_CARDINAL));
        EXPECT_TRUE(pictures.count(16) && pictures.count(32) && pictures.count(64))
            << pictures.size() << " pictures";
        if (pictures.count(64)) {
            const std::vector<std::uint32_t>& p = pictures.at(64);
            EXPECT_EQ(p[0] >> 24, 0u);                   // a transparent corner
            EXPECT_EQ(p[47 * 64 + 20], 0xff28466eu);     // the box below the drum
            EXPECT_EQ(p[51 * 64 + 30], 0xffe8f0f8u);     // its slot
            const std::uint32_t drum = p[30 * 64 + 24];  // blue, lighter to the right
            EXPECT_GT(drum & 0xff, (drum >> 16) & 0xff);
        }
    }
    app.terminate();
    if (!app.waitForFinished(10000)) {
        app.kill();
        app.waitForFinished();
    }
}

// The operator at a real display: Xvfb under the Openbox window manager,
// the keyboard played with xdotool as a person plays it (the keys go to
// whatever has the focus), the program's windows found by their title.
class Operator : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(xvfb_.name().isEmpty()) << "Xvfb could not be started";
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(xvfb_.name()));
        env_.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env_.remove(QStringLiteral("QT_QPA_PLATFORM"));
        wm_.setProcessEnvironment(env_);
        wm_.start(QStringLiteral("openbox"), {});
        ASSERT_TRUE(wm_.waitForStarted(10000));
        display_ = std::make_unique<Display>(xvfb_.name());
        ASSERT_TRUE(display_->ok());
        const xcb_window_t root =
            xcb_setup_roots_iterator(xcb_get_setup(display_->connection())).data->root;
        ASSERT_TRUE(eventually(
            [&] {
                return !display_->property(root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW)
                            .isEmpty();
            },
            20000))
            << "the window manager did not start";
        admin_ = dbtest::OpenSession(QString(), true);
        db_ = QStringLiteral("selvira_el%1").arg(QCoreApplication::applicationPid());
        e2e::createProductDb(*admin_, db_);
    }
    void TearDown() override {
        if (app_.state() != QProcess::NotRunning) {
            app_.kill();
            app_.waitForFinished();
        }
        wm_.terminate();
        if (!wm_.waitForFinished(5000)) wm_.kill();
        if (admin_) admin_->ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(db_));
    }

    void start(const QStringList& args) {
        app_.setProcessEnvironment(env_);
        app_.setWorkingDirectory(install_.Path());
        app_.start(install_.Path() + QStringLiteral("/arkavo"), args);
        ASSERT_TRUE(app_.waitForStarted(10000));
    }
    // The exit status of the program, once it has ended by itself.
    int finished() {
        EXPECT_TRUE(app_.waitForFinished(60000));
        return app_.exitStatus() == QProcess::NormalExit ? app_.exitCode() : -1;
    }

    // The program's visible windows (the window, then its dialogs).
    QStringList windows() {
        QProcess search;
        search.setProcessEnvironment(env_);
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--name"), QStringLiteral("^Arkavo v3$")});
        search.waitForFinished(10000);
        return QString::fromLatin1(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }
    // Waits until `n` windows are shown (a dialog open over the window:
    // two), and a moment more for the newest to take the focus.
    bool shown(int n) {
        const bool reached = eventually([&] { return windows().size() == n; }, 60000);
        QThread::msleep(400);
        return reached;
    }
    // The newest of them, the dialog on top when one is open.
    QString newest() { return windows().value(windows().size() - 1); }
    // Waits until the window `id` has closed.
    bool gone(const QString& id) {
        return eventually([&] { return !windows().contains(id); }, 60000);
    }
    // Presses `keys` (xdotool's names) where the focus is.
    void press(const QString& keys) {
        QProcess key;
        key.setProcessEnvironment(env_);
        key.start(
            QStringLiteral("xdotool"),
            QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100")} +
                keys.split(u' '));
        key.waitForFinished(10000);
    }
    // The colour at (x, y) of the program's window.
    std::uint32_t windowPixel(int x, int y) {
        const QStringList all = windows();
        return all.isEmpty() ? 0 : display_->pixel(all.front().toUInt(), x, y);
    }

    XvfbDisplay xvfb_{1280, 800};
    QProcessEnvironment env_;
    QProcess wm_;
    std::unique_ptr<Display> display_;
    const e2e::Install install_;
    std::unique_ptr<TMyConnection> admin_;
    QString db_;
    QProcess app_;
};

// A restore refused at its question gives BAŞLAT the focus again: Return
// asks again, and the restore that then runs to its success ends the
// program with status 0, the refusal before it notwithstanding.
TEST_F(Operator, ReturnStartsARefusedRestoreAgainAndItsSuccessDecidesTheExitStatus) {
    ASSERT_EQ(install_.Run({"-E", "-B", "-D" + db_, "-Lx"}).status, 0);
    const QString archive = e2e::ArchivesOf(install_.Backups(), db_).value(0);
    ASSERT_FALSE(archive.isEmpty());
    start({"-H", "-R", "-T", "-L" + archive});
    ASSERT_TRUE(shown(1));
    press(QStringLiteral("Return"));  // BAŞLAT has the first focus
    ASSERT_TRUE(shown(2)) << "no question";
    const QString question = newest();
    press(QStringLiteral("Return"));  // "Hayır": the question opens on it
    ASSERT_TRUE(gone(question));
    ASSERT_TRUE(shown(2)) << "no message";
    const QString refused = newest();
    press(QStringLiteral("Return"));  // "Kapat" of "Geri yükleme yapılmadı ..."
    ASSERT_TRUE(gone(refused));
    ASSERT_TRUE(shown(1));
    press(QStringLiteral("Return"));  // BAŞLAT again, with the focus
    ASSERT_TRUE(shown(2)) << "Return on the window started nothing";
    const QString again = newest();
    press(QStringLiteral("shift+Tab Return"));  // "Evet"
    ASSERT_TRUE(gone(again));
    ASSERT_TRUE(shown(2)) << "no success message";
    press(QStringLiteral("Return"));
    EXPECT_EQ(finished(), 0);
}

// A backup whose last object is a view ends with the bar full under its
// success message.
TEST_F(Operator, ASuccessfulBackupEndsWithTheBarFull) {
    admin_->ExecSQL(
        QStringLiteral("CREATE VIEW `%1`.zz_son_gorunum AS SELECT id, ad FROM `%1`.stok").arg(db_));
    start({"-H", "-B", "-D" + db_, "-Lx"});
    ASSERT_TRUE(shown(1));
    const std::uint32_t empty = windowPixel(625, 328);  // the bar's right end, before the job
    press(QStringLiteral("Return"));
    ASSERT_TRUE(shown(2)) << "no success message";
    const std::uint32_t full = windowPixel(625, 328);
    press(QStringLiteral("Return"));
    EXPECT_EQ(finished(), 0);
    EXPECT_EQ(empty, 0xffffffu) << std::hex << empty;
    // The bar's gradient ends in a light blue.
    EXPECT_GT(full & 0xff, 0xc0u) << std::hex << full;
    EXPECT_LT(full >> 16, 0x60u) << std::hex << full;
}

}  // namespace
