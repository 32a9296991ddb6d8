/*
 * Asks an X server for its windows, their names and a screen picture, waiting for each reply
 * before going on. Open is the way in: it checks that the connection works and its screen exists,
 * so the constructor and later calls rely on both. Window names and the stacking list go through
 * atom and property, which turn a failed request into "none" or empty bytes, so callers fall back
 * to another source. Replies are freed by their owner, while screens and formats point into setup
 * data that lives as long as the connection.
 */
#include "util/XDisplay.h"

#include <xcb/xcb.h>

#include <QByteArray>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace OrvikUtils::x11 {

namespace {

// XCB replies are allocated with malloc and are the caller's to free.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// A failed request gives a null reply; it stays null here and is not passed to free, so callers
// test the result before using it.
template <class T>
Reply<T> owned(T* reply) {
    return Reply<T>(reply, &std::free);
}

// The result points into the connection's setup data and must not be used after disconnecting. A
// number that matches no screen gives null.
const xcb_screen_t* screenAt(xcb_connection_t* c, int number) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it))
        if (i == number) return it.data;
    return nullptr;
}

// Visuals are grouped by depth, so both levels are searched for the id.
const xcb_visualtype_t* visualOf(const xcb_screen_t* screen, xcb_visualid_t id) {
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0;
         xcb_depth_next(&d))
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem > 0;
             xcb_visualtype_next(&v))
            if (v.data->visual_id == id) return v.data;
    return nullptr;
}

const xcb_format_t* pixmapFormat(xcb_connection_t* c, std::uint8_t depth) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_format_t* f = xcb_setup_pixmap_formats(setup);
    for (int i = 0; i < xcb_setup_pixmap_formats_length(setup); ++i)
        if (f[i].depth == depth) return &f[i];
    return nullptr;
}

}  // namespace

std::unique_ptr<Connection> Connection::Open() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return nullptr;
    int screen = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen);  // never null; may be an error object
    // The error test comes first because a failed connection has no setup data for screenAt to
    // walk. Even an error object has to be disconnected.
    if (xcb_connection_has_error(c) || !screenAt(c, screen)) {
        xcb_disconnect(c);
        return nullptr;
    }
    return std::unique_ptr<Connection>(new Connection(c, screen));
}

Connection::Connection(xcb_connection_t* c, int screen) : c_(c) {
    const xcb_screen_t* s = screenAt(c, screen);
    root_ = s->root;
    rootVisual_ = s->root_visual;
    width_ = s->width_in_pixels;
    height_ = s->height_in_pixels;
    screen_ = screen;
}

Connection::~Connection() {
    xcb_disconnect(c_);
}

// The 1 means "only if it exists": an unknown name yields XCB_ATOM_NONE instead of creating an
// atom on the server, the same result as a failed reply.
std::uint32_t Connection::atom(const char* name) const {
    const auto r = owned(xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 1, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : static_cast<std::uint32_t>(XCB_ATOM_NONE);
}

QByteArray Connection::property(std::uint32_t window, std::uint32_t atom,
                                std::uint32_t type) const {
    if (atom == XCB_ATOM_NONE) return {};
    // The length counts 32-bit units; 16 MiB is far beyond any name or list.
    const auto r = owned(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, window, atom, type, 0, 1u << 22), nullptr));
    // A property that is not set comes back with type none. One of a different type than asked for
    // comes back without data, so it also ends up empty.
    if (!r || r->type == XCB_ATOM_NONE) return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(r.get())),
                      xcb_get_property_value_length(r.get()));
}

std::vector<std::uint32_t> Connection::TopLevelWindows() const {
    std::vector<std::uint32_t> windows;
    const QByteArray stacking = property(root_, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
    if (!stacking.isEmpty()) {
        // Twelve bytes give three window ids; an incomplete id at the end would be dropped.
        windows.resize(stacking.size() / sizeof(std::uint32_t));
        std::memcpy(windows.data(), stacking.constData(), windows.size() * sizeof(std::uint32_t));
    } else if (const auto tree =
                   owned(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr))) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
    }
    // Both lists run from the bottom of the stack to the top.
    std::reverse(windows.begin(), windows.end());
    return windows;
}

QString Connection::Title(std::uint32_t window) const {
    const QByteArray utf8 = property(window, atom("_NET_WM_NAME"), atom("UTF8_STRING"));
    if (!utf8.isEmpty()) return QString::fromUtf8(utf8);
    // Any type is accepted for this older name, and its bytes are read as Latin-1 whatever the
    // type says.
    return QString::fromLatin1(property(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY));
}

QStringList Connection::ClassNames(std::uint32_t window) const {
    QStringList names;
    // The value holds strings that each end in a zero byte, so splitting leaves an empty last
    // part, which is skipped.
    for (const QByteArray& part : property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).split('\0'))
        if (!part.isEmpty()) names << QString::fromLatin1(part);
    return names;
}

QImage Connection::GrabScreen() const {
    const auto image = owned(xcb_get_image_reply(
        c_,
        xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, 0, 0,
                      static_cast<std::uint16_t>(width_), static_cast<std::uint16_t>(height_), ~0u),
        nullptr));
    if (!image) return {};
    const xcb_format_t* format = pixmapFormat(c_, image->depth);
    const xcb_visualtype_t* visual =
        visualOf(screenAt(c_, screen_), image->visual ? image->visual : rootVisual_);
    // With exactly these masks a pixel value already has the layout of QRgb, so the loop below
    // needs no shifting per channel.
    if (!format || format->bits_per_pixel != 32 || !visual ||
        visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || visual->red_mask != 0xff0000u ||
        visual->green_mask != 0xff00u || visual->blue_mask != 0xffu)
        return {};
    const int pad = format->scanline_pad;
    // Rows are rounded up to the server's padding: 3 pixels are 96 bits, which with a pad of 64
    // become 128 bits, or 16 bytes instead of 12.
    const qsizetype bytesPerLine = ((qsizetype(width_) * 32 + pad - 1) / pad) * pad / 8;
    if (xcb_get_image_data_length(image.get()) < bytesPerLine * height_) return {};
    const bool msbFirst = xcb_get_setup(c_)->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    const std::uint8_t* data = xcb_get_image_data(image.get());

    QImage out(width_, height_, QImage::Format_RGB32);
    for (int y = 0; y < height_; ++y) {
        const std::uint8_t* in = data + y * bytesPerLine;
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width_; ++x, in += 4) {
            // Building the value from single bytes makes it independent of this machine's byte
            // order. With the low byte first, 30 20 10 00 (hex) gives 0x00102030.
            const std::uint32_t pixel =
                msbFirst ? (std::uint32_t(in[0]) << 24 | in[1] << 16 | in[2] << 8 | in[3])
                         : (std::uint32_t(in[3]) << 24 | in[2] << 16 | in[1] << 8 | in[0]);
            // The top byte carries no colour, so it is replaced by full opacity.
            line[x] = 0xff000000u | (pixel & 0xffffffu);
        }
    }
    return out.convertToFormat(QImage::Format_RGB888);
}

}  // namespace OrvikUtils::x11
