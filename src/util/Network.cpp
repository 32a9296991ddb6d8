/*
 * Reports this computer's name, IPv4 addresses, adapter address and connectivity, and downloads
 * one text over HTTP. The address lookups share one resolver helper fed with the host name, while
 * the route check is a pure text parser that checknetwork falls back on. The download runs on a
 * worker thread that fills a plain result struct. The calling thread waits for it, turns failures
 * into exceptions, then decodes, saves and returns the text. Nothing is cached, so each call asks
 * the system again.
 */
#include "util/Network.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStringDecoder>
#include <QThread>
#include <QUrl>
#include <cerrno>
#include <chrono>
#include <memory>
#include <vector>

#include "platform/rtl/Config.h"
#include "platform/rtl/Conversions.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/UniqueFd.h"
#include "platform/ui/Application.h"
#include "util/Files.h"

namespace OrvikUtils {

namespace {

// The IPv4 addresses the resolver gives for `name`, dotted, in its order.
QStringList ipv4AddressesOf(const QByteArray& name) {
    QStringList out;
    if (name.isEmpty()) return out;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;  // one entry per address, not one per socket type
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.constData(), nullptr, &hints, &found) != 0) return out;
    // Taken over only after getaddrinfo succeeded, because the list exists only then; the guard
    // frees it on every way out.
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> guard(found, ::freeaddrinfo);
    for (const addrinfo* a = found; a; a = a->ai_next) {
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) {
            const QString address = QString::fromLatin1(text);
            // The resolver may list an address twice. Keeping the first occurrence preserves its
            // order, on which callers that take the first entry depend.
            if (!out.contains(address)) out << address;
        }
    }
    return out;
}

QStringList ownAddresses() {
    return ipv4AddressesOf(BilgisayarAdi().toUtf8());
}

// A file that cannot be opened reads as empty, which HasDefaultRoute treats as a table without
// routes. A kernel without IPv6 therefore just adds nothing.
QByteArray readProcFile(const char* path) {
    QFile f(QString::fromLatin1(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Copies of what the reply held, since the reply and its manager die with the worker thread. The
// status stays 0 when no HTTP response arrived, which is how GetXML tells a transport failure from
// a server's answer.
struct HttpResult {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    int status = 0;
    QString reason;
    QByteArray contentType;
    QByteArray body;
};

// One GET on a thread of its own with its own event loop; the caller waits
// for the thread, so its own events stay queued as with a blocking client.
HttpResult fetch(const QUrl& url) {
    HttpResult result;
    // The lambda writes to the local result by reference. This holds because wait() returns only
    // after the thread has ended, and nothing reads the result before that.
    const std::unique_ptr<QThread> worker(QThread::create([&result, url] {
        // Created inside the thread because Qt's network objects work only in the thread that made
        // them. The reply is declared later and so is destroyed before its manager.
        QNetworkAccessManager manager;
        QNetworkRequest request(url);
        request.setTransferTimeout(kHttpTimeoutMs);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::NoLessSafeRedirectPolicy);
        const std::unique_ptr<QNetworkReply> reply(manager.get(request));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // If the reply had already finished, its signal would not come again and exec() would
        // never return. A timeout also ends in finished, so the loop cannot outlast a stalled
        // transfer.
        if (!reply->isFinished()) loop.exec();
        result.error = reply->error();
        result.errorString = reply->errorString();
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.reason = QString::fromLatin1(
            reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
        result.contentType = reply->rawHeader("Content-Type");
        result.body = reply->readAll();
    }));
    worker->start();
    worker->wait();
    return result;
}

// Looks for a charset in the header first, then for a byte order mark, and falls back to UTF-8.
// For the header text/xml; charset="ISO-8859-9" the second part is trimmed, its first 8 characters
// are dropped and the quotes are removed, leaving ISO-8859-9.
QString decodeBody(const QByteArray& body, const QByteArray& contentType) {
    for (const QByteArray& part : contentType.split(';')) {
        const QByteArray p = part.trimmed();
        if (!p.toLower().startsWith("charset=")) continue;
        QByteArray name = p.mid(8).trimmed();
        if (name.startsWith('"') && name.endsWith('"') && name.size() >= 2)
            name = name.mid(1, name.size() - 2);
        QStringDecoder named(name.constData());
        // A charset name Qt does not know leaves the decoder invalid; the search then goes on and
        // ends at the byte order mark.
        if (named.isValid()) return named.decode(body);
    }
    QStringDecoder byMark(QStringConverter::encodingForData(body).value_or(QStringConverter::Utf8));
    return byMark.decode(body);
}

}  // namespace

QString BilgisayarAdi() {
    char name[256] = {};
    // The last byte is withheld and stays zero, so the name is terminated even when a long one is
    // cut.
    if (::gethostname(name, sizeof name - 1) != 0) return QString();
    return rtl::Trim(QString::fromUtf8(name));
}

QByteArray BilgisayarIP() {
    const QStringList all = ownAddresses();
    return all.isEmpty() ? QByteArray() : all.first().toLatin1();
}

QString LocalIP() {
    return QString::fromLatin1(BilgisayarIP());
}

QStringList BilgisayarIPs() {
    QStringList out;
    for (const QString& a : ownAddresses()) out << a + u'/';
    return out;
}

QString HostToIP(const QString& Host) {
    if (Host.isEmpty()) return Host;
    in_addr dotted{};
    // Only a full four-part address passes here and is returned unchanged; anything else goes to
    // the resolver.
    if (::inet_pton(AF_INET, Host.toLatin1().constData(), &dotted) == 1) return Host;
    const QStringList found = ipv4AddressesOf(Host.toUtf8());
    return found.isEmpty() ? Host : found.first();
}

QString GetMACAddress(const QString& PCName) {
    if (PCName.isEmpty() || !rtl::SameText(PCName, BilgisayarAdi())) return QString();
    // The first adapter in the system's order that is up; the first of any
    // state when none is.
    QString firstDown;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        if (i.flags().testFlag(QNetworkInterface::IsLoopBack)) continue;
        // "02:fc:00:00:00:01" becomes "02FC00000001". Interfaces without a six-byte address, such
        // as tunnels, or with an all-zero one are passed over.
        const QString hex = i.hardwareAddress().remove(u':').toUpper();
        if (hex.size() != 12 || hex == QStringLiteral("000000000000")) continue;
        // Both flags are required: an adapter that is enabled but has no link is only remembered
        // as a fallback.
        if (i.flags().testFlag(QNetworkInterface::IsUp) &&
            i.flags().testFlag(QNetworkInterface::IsRunning))
            return hex;
        if (firstDown.isEmpty()) firstDown = hex;
    }
    return firstDown;
}

bool PortTCP_IsOpen(std::uint16_t dwPort, const QByteArray& ipAddressStr) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(dwPort);
    if (::inet_aton(ipAddressStr.constData(), &address.sin_addr) == 0) return false;
    const rtl::UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!s) return false;
    // The socket is non-blocking, so connect normally returns at once with EINPROGRESS and the
    // waiting is done by poll, which can be limited in time. A connection made immediately skips
    // the whole block.
    if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS) return false;
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline =
            Clock::now() + std::chrono::milliseconds(kPortConnectTimeoutMs);
        for (;;) {
            // Recomputed in each round, so a signal that interrupts poll does not start the full
            // 5000 ms again. Rounding up turns a remaining 0.4 ms into 1, which keeps poll from
            // spinning with a zero timeout.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd p{s.get(), POLLOUT, 0};
            const int r = ::poll(&p, 1, static_cast<int>(left.count()));
            if (r > 0) break;
            if (r < 0 && errno != EINTR) return false;
        }
        // A refused connection wakes poll just as an accepted one does; only SO_ERROR tells them
        // apart.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return false;
    }
    ::shutdown(s.get(), SHUT_WR);
    return true;
}

bool IsTCPPortAllowed(int, const QString&) {
    return false;
}

bool HasDefaultRoute(const QByteArray& ipv4Routes, const QByteArray& ipv6Routes) {
    constexpr unsigned kUp = 0x0001, kReject = 0x0200;
    const QList<QByteArray> v4 = ipv4Routes.split('\n');
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...; a header first.
    for (qsizetype i = 1; i < v4.size(); ++i) {
        const QList<QByteArray> f = v4[i].simplified().split(' ');
        if (f.size() < 8) continue;
        bool ok = false;
        const unsigned flags = f[3].toUInt(&ok, 16);
        if (ok && f[1].toUInt(nullptr, 16) == 0 && f[7].toUInt(nullptr, 16) == 0 && (flags & kUp))
            return true;
    }
    // Destination, prefix length, source, its length, next hop, metric,
    // references, use, flags, interface; no header.
    for (const QByteArray& line : ipv6Routes.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 10) continue;
        bool ok = false;
        const unsigned flags = f[8].toUInt(&ok, 16);
        // The kernel can list an unreachable ::/0 entry on the loopback even without IPv6
        // connectivity, so the flags and the interface are checked too.
        if (ok && f[0] == QByteArray(32, '0') && f[1] == "00" && (flags & kUp) &&
            !(flags & kReject) && f[9] != "lo")
            return true;
    }
    return false;
}

bool checknetwork() {
    QCoreApplication* app = QCoreApplication::instance();
    // Qt's network information is used only on the application's own thread. Other threads, a
    // missing backend and an unknown state all go on to the routing tables. A known state is
    // final: anything short of Online, such as a local network only, gives false.
    if (app && QThread::currentThread() == app->thread() &&
        (QNetworkInformation::instance() || QNetworkInformation::loadDefaultBackend())) {
        const QNetworkInformation::Reachability r = QNetworkInformation::instance()->reachability();
        if (r != QNetworkInformation::Reachability::Unknown)
            return r == QNetworkInformation::Reachability::Online;
    }
    return HasDefaultRoute(readProcFile("/proc/net/route"), readProcFile("/proc/net/ipv6_route"));
}

QString GetXML(const QString& aURL) {
    const QUrl url(aURL);
    const QString scheme = url.scheme().toLower();
    // Checked before the cursor changes or a thread starts, so a bad address has no side effects.
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
        throw EHTTPError(0, QStringLiteral("Not an http or https URL: '%1'").arg(aURL));
    if (!QCoreApplication::instance())
        throw Exception(QStringLiteral("GetXML needs the application object"));

    // The hour-glass cursor while the request runs, whatever its end.
    ui::Application::SetCursor(ui::TCursor::crHourGlass);
    const rtl::TScopeGuard cursor([] { ui::Application::SetCursor(ui::TCursor::crDefault); });
    const HttpResult r = fetch(url);
    // The status comes before the client's error because Qt also reports an error for a 404, and
    // the caller should get the server's number. A redirect that was not followed ends here as
    // well. A 200 whose body broke off passes this test and is caught by the next one with code 0.
    if (r.status >= 300 || (r.error == QNetworkReply::NoError && r.status != 0 && r.status < 200))
        throw EHTTPError(r.status,
                         QStringLiteral("HTTP %1 %2").arg(r.status).arg(r.reason).trimmed());
    if (r.error != QNetworkReply::NoError) throw EHTTPError(0, r.errorString);

    const QString text = decodeBody(r.body, r.contentType);
    const QString path = rtl::ExecutableFolder() + QStringLiteral("/vazoreda.xml");
    QSaveFile file(path);
    // The steps run in order and stop at the first failure; without commit() the temporary file is
    // discarded and the earlier file stays. The added line break goes only into the file, not into
    // the returned text.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8() + '\n') < 0 || !file.commit())
        throw EFCreateError(
            QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString()));
    return text;
}

}  // namespace OrvikUtils
