#include "util/Network.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "platform/rtl/Config.h"
#include "platform/ui/Application.h"

using namespace OrvikUtils;

namespace {

QString u8(const char* s) {
    return QString::fromUtf8(s);
}

const char* const kXml = "<?xml version=\"1.0\"?><kur ad=\"Şişli\">₺ 32,5</kur>";

// An HTTP server on 127.0.0.1 in a thread of its own (the helper blocks the
// thread that calls it): "/kur.xml" is UTF-8, "/latin5.xml" ISO-8859-9,
// anything else "404 Not Found".
class LocalHttpServer {
  public:
    LocalHttpServer() {
        // The promise carries the port from the server thread to this one. The constructor waits
        // for it, so url() works as soon as the object exists, and port_ is touched by one thread
        // only.
        std::promise<quint16> port;
        std::future<quint16> ready = port.get_future();
        thread_ = std::thread([this, p = std::move(port)]() mutable { serve(p); });
        port_ = ready.get();
    }
    ~LocalHttpServer() {
        // The flag must be set before join, or the loop would not end. An idle server notices it
        // within about 50 ms, and the thread has to be joined before its std::thread is destroyed.
        stop_ = true;
        thread_.join();
    }
    QString url(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(QLatin1String(path));
    }
    quint16 port() const { return port_; }

  private:
    // The socket objects are created here so that they belong to the thread that uses them. The
    // promise lives in the thread's lambda, so the reference outlasts the constructor.
    void serve(std::promise<quint16>& port) {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0)) {
            // Port 0 reports the failure. Returning without setting the promise would make the
            // constructor's get() throw.
            port.set_value(0);
            return;
        }
        port.set_value(server.serverPort());
        while (!stop_) {
            // No event loop runs in this thread, so the waitFor calls drive the sockets. The short
            // timeout lets stop_ be checked between connections.
            if (!server.waitForNewConnection(50)) continue;
            // The server is the socket's parent and would keep it until the end; the smart pointer
            // deletes it after each request.
            const std::unique_ptr<QTcpSocket> s(server.nextPendingConnection());
            QByteArray request;
            // A request may come in pieces, so reading goes on to the blank line that ends the
            // headers, or until two seconds pass without data.
            while (!request.contains("\r\n\r\n") && s->waitForReadyRead(2000))
                request += s->readAll();
            // In "GET /kur.xml HTTP/1.1" item 1 is the path. A request with no such item gives an
            // empty path, which is answered with 404.
            s->write(response(request.split(' ').value(1)));
            s->waitForBytesWritten(2000);
            s->disconnectFromHost();
            // The socket may already be closed, and Qt warns when asked to wait for that in the
            // unconnected state.
            if (s->state() != QAbstractSocket::UnconnectedState) s->waitForDisconnected(2000);
        }
    }

    static QByteArray response(const QByteArray& path) {
        QByteArray status = "200 OK", type, body;
        if (path == "/kur.xml") {
            type = "text/xml; charset=utf-8";
            body = kXml;
        } else if (path == "/latin5.xml") {
            // The charset is quoted here and unquoted above; HTTP allows both forms.
            type = "text/xml; charset=\"ISO-8859-9\"";
            body = QStringEncoder("ISO-8859-9").encode(u8("<ad>Şişli Çağ</ad>"));
        } else {
            status = "404 Not Found";
            type = "text/plain";
            body = "yok";
        }
        // The length is that of the encoded body in bytes, not in characters, which differ for the
        // Turkish text in UTF-8.
        return "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
               "\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    }

    std::thread thread_;
    // Atomic because the test thread sets it while the server thread reads it.
    std::atomic<bool> stop_{false};
    quint16 port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on.
quint16 closedPort() {
    // Port 0 lets the system choose a free port, and closing the probe releases it again.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

class GetXMLTest : public testing::Test {
  protected:
    // The output file has one fixed place shared by all tests of this suite. A leftover would make
    // a missing write look like a success, so it is removed before and after.
    void SetUp() override { QFile::remove(file_); }
    void TearDown() override { QFile::remove(file_); }
    QByteArray written() const {
        QFile f(file_);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    LocalHttpServer server_;
    const QString file_ = rtl::ExecutableFolder() + QStringLiteral("/vazoreda.xml");
};

TEST_F(GetXMLTest, WritesTheResponseBesideTheExecutableAndReturnsIt) {
    ASSERT_NE(server_.port(), 0);
    EXPECT_EQ(GetXML(server_.url("/kur.xml")), u8(kXml));
    // The file ends with a line feed that the returned text does not have.
    EXPECT_EQ(written(), QByteArray(kXml) + "\n");
    EXPECT_EQ(ui::Application::Cursor(), ui::TCursor::crDefault);

    // The charset the server names decides how the text is read.
    EXPECT_EQ(GetXML(server_.url("/latin5.xml")), u8("<ad>Şişli Çağ</ad>"));
    // The answer came in ISO-8859-9, but the file is written in UTF-8.
    EXPECT_EQ(written(), u8("<ad>Şişli Çağ</ad>\n").toUtf8());
}

TEST_F(GetXMLTest, RaisesTheServersStatusAndKeepsTheEarlierFile) {
    // A good download first leaves a file behind, so the failing one can show that it does not
    // overwrite it.
    GetXML(server_.url("/kur.xml"));
    try {
        GetXML(server_.url("/no-such.xml"));
        ADD_FAILURE() << "no error raised";
    } catch (const EHTTPError& e) {
        EXPECT_EQ(e.ErrorCode(), 404);
        EXPECT_EQ(e.Message(), u8("HTTP 404 Not Found"));
    }
    EXPECT_EQ(written(), QByteArray(kXml) + "\n");
    EXPECT_EQ(ui::Application::Cursor(), ui::TCursor::crDefault);
}

TEST_F(GetXMLTest, RaisesATransportErrorForAClosedPortAndRefusesOtherSchemes) {
    try {
        GetXML(QStringLiteral("http://127.0.0.1:%1/kur.xml").arg(closedPort()));
        ADD_FAILURE() << "no error raised";
    } catch (const EHTTPError& e) {
        // Code 0 means that no HTTP status was received, here because the connection was refused.
        EXPECT_EQ(e.ErrorCode(), 0);
        EXPECT_TRUE(e.Message().contains(u8("refused"), Qt::CaseInsensitive)) << e.what();
    }
    EXPECT_EQ(ui::Application::Cursor(), ui::TCursor::crDefault);
    // Other schemes and an empty address raise the same error type, and none of the failed calls
    // creates the file.
    EXPECT_THROW(GetXML(QStringLiteral("file:///etc/hostname")), EHTTPError);
    EXPECT_THROW(GetXML(QString()), EHTTPError);
    EXPECT_EQ(written(), "<missing>");
}

TEST(PortTCP_IsOpen, TellsAListeningPortFromAClosedOne) {
    // The listener never accepts a connection. The operating system completes it for a listening
    // port, which is enough for the probe.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    EXPECT_TRUE(PortTCP_IsOpen(listener.serverPort(), "127.0.0.1"));
    EXPECT_FALSE(PortTCP_IsOpen(closedPort(), "127.0.0.1"));
    // A text that is no address counts as a closed port and raises nothing.
    EXPECT_FALSE(PortTCP_IsOpen(listener.serverPort(), "not an address"));
}

TEST(HostToIP, GivesTheFirstAddressOrTheTextItself) {
    EXPECT_EQ(HostToIP(u8("192.168.1.5")), u8("192.168.1.5"));  // already dotted: not resolved
    EXPECT_EQ(HostToIP(u8("localhost")), u8("127.0.0.1"));
    EXPECT_EQ(HostToIP(QString()), QString());
    // A label longer than 63 characters: the resolver refuses it without
    // asking any name server.
    const QString unresolvable = QString(64, u'a') + u8(".invalid");
    EXPECT_EQ(HostToIP(unresolvable), unresolvable);
}

TEST(ComputerAddresses, AgreeWithEachOther) {
    ASSERT_FALSE(BilgisayarAdi().isEmpty());
    const QByteArray ip = BilgisayarIP();
    ASSERT_FALSE(ip.isEmpty());  // the host name resolves through /etc/hosts here
    EXPECT_EQ(LocalIP(), QString::fromLatin1(ip));
    // Entries in this list end in a slash, so the plain address must get one before it can be
    // found.
    EXPECT_TRUE(BilgisayarIPs().contains(QString::fromLatin1(ip) + u'/'));
    for (const QString& a : BilgisayarIPs()) EXPECT_TRUE(a.endsWith(u'/')) << a.toStdString();
}

TEST(GetMACAddress, OnlyForThisComputersName) {
    const QString own = GetMACAddress(BilgisayarAdi());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{12}$")).match(own).hasMatch())
        << own.toStdString();
    // The computer name is compared without regard to case; another name or an empty one gives an
    // empty text.
    EXPECT_EQ(GetMACAddress(BilgisayarAdi().toUpper()), own);
    EXPECT_EQ(GetMACAddress(u8("another-pc")), QString());
    EXPECT_EQ(GetMACAddress(QString()), QString());
}

TEST(HasDefaultRoute, ReadsTheRoutingTables) {
    // Rows as in Linux's /proc/net/route, where addresses are hex with the low byte first:
    // 010200C0 is 192.0.2.1. A default route has destination and mask zero. Flags 0003 mean up and
    // through a gateway; 0002 lacks the up bit, so that row must not count.
    const QByteArray v4Header =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    const QByteArray v4Default =
        v4Header + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
    const QByteArray v4SubnetOnly =
        v4Header + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    const QByteArray v4DefaultDown =
        v4Header + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n";
    // In the IPv6 table an address is 32 hex digits, and a zero destination with prefix length 00
    // is the default route. The lo row looks the same in those columns but rejects its traffic, so
    // it must not count.
    const QByteArray zeros(32, '0');
    const QByteArray v6Default =
        zeros + " 00 " + zeros +
        " 00 fe800000000000000000000000000001 00000400 00000001 00000000 00000003 eth0\n";
    const QByteArray v6LoopbackReject =
        zeros + " 00 " + zeros + " 00 " + zeros + " ffffffff 00000001 00000000 00200200 lo\n";

    EXPECT_TRUE(HasDefaultRoute(v4Default, ""));
    EXPECT_FALSE(HasDefaultRoute(v4SubnetOnly, ""));
    EXPECT_FALSE(HasDefaultRoute(v4DefaultDown, ""));
    // A default route in either table is enough.
    EXPECT_TRUE(HasDefaultRoute(v4SubnetOnly, v6Default));
    EXPECT_FALSE(HasDefaultRoute(v4SubnetOnly, v6LoopbackReject));
    EXPECT_FALSE(HasDefaultRoute("", ""));
}

}  // namespace
