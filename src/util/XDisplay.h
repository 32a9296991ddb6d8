#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

struct xcb_connection_t;

// The X display as the window and screen helpers of the library see it: the
// display named by $DISPLAY, read over XCB, independent of the platform the
// application's own windows use (an automatic run draws nothing, yet may
// still look at the display). Used on one thread at a time.
namespace OrvikUtils::x11 {

class Connection {
  public:
    // Nothing when DISPLAY is not set or the display cannot be opened.
    static std::unique_ptr<Connection> Open();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Top-level windows, topmost first: the window manager's stacking list
    // when it keeps one, else the children of the root window.
    std::vector<std::uint32_t> TopLevelWindows() const;
    // The title (the UTF-8 name when the window has one, else its Latin-1
    // name); empty when it has none.
    QString Title(std::uint32_t window) const;
    // The instance and class names of the window's class; empty when unset.
    QStringList ClassNames(std::uint32_t window) const;

    // The whole screen as a 24-bit picture; a null image when the screen's
    // pixel format is not a true-colour one of 8 bits per channel or the
    // server refuses the request.
    QImage GrabScreen() const;

  private:
    Connection(xcb_connection_t* c, int screen);
    QByteArray property(std::uint32_t window, std::uint32_t atom, std::uint32_t type) const;
    std::uint32_t atom(const char* name) const;

    xcb_connection_t* c_;
    std::uint32_t root_ = 0;
    std::uint32_t rootVisual_ = 0;
    int screen_ = 0;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace OrvikUtils::x11
