#pragma once

#include <QString>

class TMyConnection;
class EDAError;

// The one server the application talks to, with its fixed account. The
// account's password is not built into the program: its encoded form is the
// setting EncodedPassword of section [connection] in arkavo.conf beside the
// executable (written with tools/arkavo-encode-password).
namespace ConnectionProfile {

inline const QString Server = QStringLiteral("127.0.0.1");
constexpr int Port = 3314;
inline const QString Username = QStringLiteral("tervalon_net");

// The decoded password. Throws Exception naming the settings file when the
// file is missing, is a folder or cannot be read (saying which), or when the
// setting is missing or empty: a missing password is never replaced by an
// empty one.
QString Password();

// Assigns server, user name, password, port and database, in that order.
// The Unicode option and the character set are left as they are. Throws what
// Password() throws.
void Setup(TMyConnection& connection, const QString& database);

// Setup, the Unicode option `unicode`, then the connect. Throws what Setup
// and the connect throw; the connection's error event sees the failure first.
void Connect(TMyConnection& connection, const QString& database, bool unicode);

// The message of a connect that failed with a code the error event passed on.
QString ConnectFailure(const EDAError& e);

// The Turkish message for the ten error codes that end the application, or
// an empty text for any other code. 1146 and 1451 carry the error's own text.
QString ErrorMessage(const EDAError& e);

}  // namespace ConnectionProfile
