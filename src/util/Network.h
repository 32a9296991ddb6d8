#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "platform/rtl/Exception.h"

// The computer's name and addresses, reachability of TCP ports and of the
// network, and a small HTTP download. Call them on the user-interface
// thread unless a comment says otherwise. Failures are reported through the
// result, except GetXML, which raises.
//
// Linux counterparts:
// - The computer name is the host name (gethostname). Its addresses are the
//   IPv4 addresses the system's resolver gives for that name (getaddrinfo,
//   which reads /etc/hosts before asking a name server).
// - An adapter address is read from the system's network interfaces. The
//   adapter status of another computer by name (NetBIOS) does not exist
//   here.
// - The state of the packet filter cannot be read without privileges on
//   this system, so IsTCPPortAllowed has no counterpart.
// - Reachability comes from the system's network information where Qt can
//   read it, else from the presence of a default route.
// - GetXML uses Qt's HTTP client in a thread of its own, so the calling
//   thread blocks as the original client blocked, without processing events.
namespace OrvikUtils {

// A failed HTTP request of GetXML: the server's status (ErrorCode, e.g.
// 404, with the message "HTTP 404 Not Found") or a transport failure
// (ErrorCode 0, the client's message, e.g. "Connection refused").
class EHTTPError : public Exception {
  public:
    EHTTPError(int errorCode, const QString& message) : Exception(message), errorCode_(errorCode) {}
    int ErrorCode() const { return errorCode_; }

  private:
    int errorCode_;
};

// The computer's name, trimmed; empty when it cannot be read.
QString BilgisayarAdi();

// The first IPv4 address of the computer's name, dotted ("127.0.1.1");
// empty when the name cannot be resolved.
QByteArray BilgisayarIP();

// BilgisayarIP as text.
QString LocalIP();

// Every IPv4 address of the computer's name, each dotted and followed by
// "/" ("192.0.2.7/"); empty when the name cannot be resolved.
QStringList BilgisayarIPs();

// The first IPv4 address of the name `Host` as four decimal numbers joined
// by full stops. `Host` itself when it is empty, already a dotted address,
// or cannot be resolved. Asks the system's resolver, so it may wait for a
// name server.
QString HostToIP(const QString& Host);

// The hardware address of this computer's first network adapter that is
// up (else of its first adapter of any state), not counting the loopback,
// as twelve upper-case hexadecimal digits ("02FC00000001"), when `PCName`
// is this computer's name (ASCII case ignored). Empty for any other name
// and when there is no such adapter.
QString GetMACAddress(const QString& PCName);

// Whether a TCP connection to `ipAddressStr` (a dotted IPv4 address) and
// `dwPort` can be made within kPortConnectTimeoutMs; the connection is
// closed again at once. False for a text that is not an address.
constexpr int kPortConnectTimeoutMs = 5000;
bool PortTCP_IsOpen(std::uint16_t dwPort, const QByteArray& ipAddressStr);

// No counterpart (see above): always false.
bool IsTCPPortAllowed(int p_nPort, const QString& p_sAddress);

// Whether the system reports a connection to the Internet: Qt's network
// information when it has a backend for this system and knows the state;
// otherwise whether the system has a default route (HasDefaultRoute over
// /proc/net/route and /proc/net/ipv6_route). Needs the application object
// for the first.
bool checknetwork();

// Whether the routing tables (the text of /proc/net/route and of
// /proc/net/ipv6_route) hold a usable default route: an IPv4 route to
// 0.0.0.0/0 that is up, or an IPv6 route to ::/0 that is up, not a reject
// route, and not on the loopback.
bool HasDefaultRoute(const QByteArray& ipv4Routes, const QByteArray& ipv6Routes);

// Fetches `aURL` (http or https; certificates are checked) with an HTTP GET,
// following redirects that do not lower security, and gives up when nothing
// moves for kHttpTimeoutMs. Shows the hour-glass cursor meanwhile and the
// default cursor afterwards. The response is decoded by the charset the
// server names (UTF-8 when it names none) and written, followed by a line
// break, as UTF-8 to "vazoreda.xml" in the executable's folder; the file is
// replaced only when it was written completely. Returns the text.
//
// Raises EHTTPError for another scheme, a status other than 2xx and any
// transport failure; Exception when the file cannot be written. Needs the
// application object. Blocks the calling thread.
constexpr int kHttpTimeoutMs = 30000;
QString GetXML(const QString& aURL);

}  // namespace OrvikUtils
