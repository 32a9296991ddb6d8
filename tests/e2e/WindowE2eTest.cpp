#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <QProcess>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "support/E2e.h"
#include "support/LocalSystem.h"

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

    xcb_atom_t atom(const char* name) {
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
            xcb_intern_atom_reply(
                c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                nullptr),
            &std::free);
        return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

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

}  // namespace
