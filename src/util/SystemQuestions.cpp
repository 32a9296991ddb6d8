/*
 * Looks for a Word-capable program among the desktop entries, saves a picture of the X screen, and
 * throws away input waiting in Qt's event queue. The search goes from the user's folders to the
 * system's and stops at the first entry that qualifies. The picture passes through grab, optional
 * text, JPEG encoding and commit; a failed step throws, so an existing file of that name stays as
 * it was until the commit. Both queue functions hand their event types to one helper, which clears
 * posted events and then runs a single pass of event processing under a filter.
 */
#include "util/SystemQuestions.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <vector>

#include "platform/rtl/Exception.h"
#include "util/Files.h"
#include "util/XDisplay.h"

namespace OrvikUtils {

namespace {

// What a desktop entry says of itself: whether it is a program that is
// shown (not deleted by a Hidden entry) and opens Word documents.
bool opensWordDocuments(const QString& path) {
    static const QStringList wordTypes{
        QStringLiteral("application/msword"),
        QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    bool inEntry = false;
    QString type, hidden, mimeTypes;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        // Other groups, such as "[Desktop Action New]", may hold keys of the same names; their
        // values must not replace those of the main group.
        if (line.startsWith(u'[')) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!inEntry || eq <= 0 || line.startsWith(u'#')) continue;
        const QString key = line.left(eq).trimmed(), value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Type"))
            type = value;
        else if (key == QLatin1String("Hidden"))
            hidden = value;
        else if (key == QLatin1String("MimeType"))
            mimeTypes = value;
    }
    if (type != QLatin1String("Application") || hidden == QLatin1String("true")) return false;
    // Whole elements are compared: "application/msword;text/plain;" gives two, and a longer type
    // that merely begins with a wanted one does not match.
    const QStringList declared = mimeTypes.split(u';', Qt::SkipEmptyParts);
    return std::any_of(wordTypes.begin(), wordTypes.end(),
                       [&](const QString& t) { return declared.contains(t); });
}

// Eats the events of the given types while it is installed.
class InputDropper : public QObject {
  public:
    explicit InputDropper(std::vector<QEvent::Type> types) : types_(std::move(types)) {}
    // True ends the delivery, so the receiver does not see the event; false lets it through.
    bool eventFilter(QObject*, QEvent* event) override {
        return std::find(types_.begin(), types_.end(), event->type()) != types_.end();
    }

  private:
    std::vector<QEvent::Type> types_;
};

void dropPending(const std::vector<QEvent::Type>& types) {
    for (QEvent::Type t : types) QCoreApplication::removePostedEvents(nullptr, t);
    QCoreApplication* app = QCoreApplication::instance();
    // A filter on the application object sees only events for objects of its own thread, so on
    // another thread the work ends with the posted events.
    if (!app || QThread::currentThread() != app->thread()) return;
    // The window system's input reaches the queue only while events are
    // processed: take it in once, with the dropper in front of every
    // receiver. Timers and sockets wait for the next pass.
    InputDropper dropper(types);
    app->installEventFilter(&dropper);
    // Handlers of other events run inside this call, so state the caller relies on may have
    // changed when it returns.
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers |
                                    QEventLoop::X11ExcludeTimers);
    app->removeEventFilter(&dropper);
}

}  // namespace

QString GetOSVersion() {
    return QString();
}

bool IsUACActive() {
    return false;
}

bool IsWordInstalled() {
    // A desktop entry is known by its path below "applications"; the first
    // folder that has it decides (the user's before the system's).
    QSet<QString> seen;
    for (const QString& dir :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString applications = dir + QStringLiteral("/applications/");
        QDirIterator it(applications, {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString id = path.mid(applications.size());
            if (seen.contains(id)) continue;
            // Marked before the entry is read, so a user's entry with Hidden=true also masks the
            // system's entry of the same id. Below "/usr/share/applications/", the file
            // "kde/a.desktop" has just that id.
            seen.insert(id);
            if (opensWordDocuments(path)) return true;
        }
    }
    return false;
}

void CaptureScreenToFile(const QString& hata, const QString& AFilename) {
    // A plain QCoreApplication is refused as well, because fonts and text drawing need the GUI
    // application.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw Exception(
            QStringLiteral("Cannot capture the screen: there is no application object"));
    const auto display = x11::Connection::Open();
    if (!display)
        throw Exception(QStringLiteral("Cannot capture the screen: no X display can be opened"));
    QImage screen = display->GrabScreen();
    if (screen.isNull())
        throw Exception(
            QStringLiteral("Cannot capture the screen: the display refused it or its pixel format "
                           "is not supported"));

    if (!hata.isEmpty()) {
        // The painter lives in this block only, so that painting has ended before the image is
        // encoded.
        QPainter painter(&screen);
        painter.setFont(QGuiApplication::font());
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip;
        // The empty rectangle only gives the anchor, (10, 980) on a screen 1080 high; the box
        // returned has the size of the text, line breaks included.
        const QRect box = painter.boundingRect(QRect(10, screen.height() - 100, 0, 0), flags, hata);
        painter.fillRect(box, Qt::white);
        painter.setPen(Qt::black);
        painter.drawText(box, flags, hata);
    }

    QSaveFile file(AFilename);
    if (!file.open(QIODevice::WriteOnly))
        throw EFCreateError(
            QStringLiteral("Cannot create \"%1\": %2").arg(AFilename, file.errorString()));
    QImageWriter writer(&file, "jpeg");
    writer.setQuality(70);
    if (!writer.write(screen))
        throw Exception(QStringLiteral("Cannot write the picture \"%1\": %2")
                            .arg(AFilename, writer.errorString()));
    // Only here does the new file take the name; a throw further up discards the temporary one.
    if (!file.commit())
        throw EInOutError(
            QStringLiteral("Cannot write \"%1\": %2").arg(AFilename, file.errorString()));
}

void EmptyKeyQueue() {
    // Qt sends a ShortcutOverride ahead of a key press, so it has to go together with the press.
    dropPending({QEvent::KeyPress, QEvent::KeyRelease, QEvent::ShortcutOverride});
}

void EmptyMouseQueue() {
    dropPending({QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                 QEvent::MouseButtonDblClick, QEvent::Wheel});
}

}  // namespace OrvikUtils
