/*
 * Turns an alert into the full text of a mail, headers and body. The alert's outcomes are first
 * condensed into one kind and a list of databases, from which the subject and the body are worded
 * in Turkish. RenderMail then masks the secrets in both and encodes them last. That order matters:
 * once text is in Base64 or broken into quoted-printable lines, a plain search would no longer
 * find a secret in it.
 */
#include "app/notify/MailMessage.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdlib>

#include "app/housekeeping/DiskGuard.h"
#include "app/outcome/JobLogs.h"

namespace {

constexpr int kMostLogLines = 200;  // of each log: a run of every schema stays readable
constexpr int kNamedDatabases = 3;  // in the subject
constexpr int kLineLimit = 76;      // quoted-printable's
// The same length for every secret, so the mask does not tell how long the hidden text was.
const QString kMask = QStringLiteral("********");

const QString kTimeFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");

QString capitalised(const QString& word) {
    return word.left(1).toUpper() + word.mid(1);
}

// `most` of 0 or less means no limit. Five names with a limit of 3 become "a, b, c ve 2 veri
// tabanı daha". An empty list is worded as all selvira_ databases, so callers need no case of
// their own for it.
QString databasesText(const QStringList& databases, int most) {
    if (databases.isEmpty()) return QStringLiteral("tüm selvira_ veri tabanları");
    if (most <= 0 || databases.size() <= most) return databases.join(QStringLiteral(", "));
    return QStringLiteral("%1 ve %2 veri tabanı daha")
        .arg(databases.mid(0, most).join(QStringLiteral(", ")))
        .arg(databases.size() - most);
}

// A dialog's message over several lines, as lines of the mail.
QString paragraph(QString text, const QString& indent) {
    // The pair goes first. Replacing the single "\r" first would make two line breaks of each
    // "\r\n" and put blank lines into the paragraph.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.trimmed().split(u'\n');
    for (QString& line : lines) line = indent + line.trimmed();
    return lines.join(u'\n');
}

QString masked(QString text, const QStringList& secrets) {
    // Empty secrets are passed over because replacing an empty string would insert the mask around
    // every character of the text.
    for (const QString& secret : secrets)
        if (!secret.isEmpty()) text.replace(secret, kMask);
    return text;
}

// Line breaks, tabs and other control characters fail this test too, so HeaderValue encodes them
// and a line break in a subject cannot begin a new header line.
bool printableAscii(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) return false;
    return true;
}

// The length of the UTF-8 sequence that the byte `lead` begins.
int sequenceLength(unsigned char lead) {
    // The high bits of the first byte give the length: "ş" is C5 9F, and C5 & E0 is C0, hence 2.
    // Bytes that fit no earlier test count as 4, which relies on the input being well-formed UTF-8
    // as toUtf8() writes it.
    if (lead < 0x80) return 1;
    if ((lead & 0xe0) == 0xc0) return 2;
    if ((lead & 0xf0) == 0xe0) return 3;
    return 4;
}

// The host part of the sender's address: the machine's name where it is
// one an address may carry.
QString senderHost(const QString& host) {
    // One character outside letters, digits, "-" and "." gives up the whole name: "sunucu_1"
    // becomes "localhost". RenderMail uses the result after the "@" of the Message-ID.
    for (const QChar c : host) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
              u == u'-' || u == u'.'))
            return QStringLiteral("localhost");
    }
    return host.isEmpty() ? QStringLiteral("localhost") : host;
}

// "To: a@b, c@d" folded after a comma where a line would grow past 78.
QByteArray addressList(const QStringList& to, int used) {
    // `used` is the width already taken on the first line by the header's name.
    QByteArray out;
    int column = used;
    for (qsizetype i = 0; i < to.size(); ++i) {
        const QByteArray address = to[i].toLatin1() + (i + 1 < to.size() ? "," : "");
        if (i > 0) {
            // The comma belongs to the address before it and stays on the old line. At column 70
            // an address of 12 characters would reach 83, so it moves to the next line, where the
            // blank added below marks the line as a continuation of the header.
            if (column + 1 + address.size() > 78) {
                out += "\n";
                column = 0;
            }
            out += ' ';
            ++column;
        }
        out += address;
        column += static_cast<int>(address.size());
    }
    return out;
}

}  // namespace

namespace MailEncoding {

QByteArray HeaderValue(const QString& text, int used) {
    if (printableAscii(text)) return text.toLatin1();
    // Each word holds whole characters and, with what stands before it on
    // its line, stays within 76 characters: a word's frame takes 12, and
    // every 3 bytes take 4 characters of Base64.
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    qsizetype start = 0;
    int before = used;
    while (start < bytes.size()) {
        // For the subject `used` is 9: (76 - 9 - 12) / 4 * 3 gives 39 bytes, which are 52
        // characters of Base64 and end at column 73. The following lines, with one blank before
        // the word, take 45 bytes. The lower bound of 3 keeps the size positive when little room
        // is left.
        const qsizetype most = std::max(3, (kLineLimit - before - 12) / 4 * 3);
        qsizetype end = start;
        while (end < bytes.size()) {
            const int length = sequenceLength(static_cast<unsigned char>(bytes[end]));
            if (end + length - start > most) break;
            end += length;
        }
        // A character of 4 bytes does not fit when `most` is 3. It is taken whole all the same, as
        // the outer loop would otherwise never advance.
        if (end == start) end = start + sequenceLength(static_cast<unsigned char>(bytes[start]));
        // The blank makes the next line a continuation. Mail readers drop white space between two
        // neighbouring encoded words, so it does not show up in the text.
        if (!out.isEmpty()) out += "\n ";
        out += "=?UTF-8?B?" + bytes.mid(start, end - start).toBase64() + "?=";
        start = end;
        before = 1;
    }
    return out;
}

QByteArray QuotedPrintable(const QString& text) {
    static const char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    // Line breaks are taken out before encoding and put back as real ones between the lines. A
    // "\r" is not treated as a break and comes out as "=0D".
    const QList<QByteArray> lines = text.toUtf8().split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QByteArray& line = lines[n];
        int column = 0;
        // One character (its UTF-8 bytes) at a time, so that a soft break
        // never parts the bytes of one character.
        for (qsizetype i = 0; i < line.size();) {
            const auto lead = static_cast<unsigned char>(line[i]);
            // Bounded by the rest of the line, so that a cut sequence cannot make the loops below
            // read past its end.
            const qsizetype length = std::min<qsizetype>(sequenceLength(lead), line.size() - i);
            const bool last = i + length == line.size();
            QByteArray piece;
            // A blank at the end of a line would be lost in transport.
            if (length == 1 && ((lead >= 33 && lead <= 126 && lead != '=') ||
                                ((lead == ' ' || lead == '\t') && !last))) {
                piece = QByteArray(1, char(lead));
            } else {
                // Each byte becomes three characters: "ş" is written as "=C5=9F", "=" as "=3D" and
                // a blank at the end of a line as "=20".
                for (qsizetype k = i; k < i + length; ++k) {
                    const auto b = static_cast<unsigned char>(line[k]);
                    piece += '=';
                    piece += kHex[b >> 4];
                    piece += kHex[b & 15];
                }
            }
            // A soft break ("=" at the line's end) needs a place of its own.
            if (column + piece.size() + (last ? 0 : 1) > kLineLimit) {
                // At column 75 a plain letter that ends the line still fits as the 76th character.
                // Any other would leave no room for the "=", so the line is broken before it.
                out += "=\n";
                column = 0;
            }
            out += piece;
            column += static_cast<int>(piece.size());
            i += length;
        }
        if (n + 1 < lines.size()) out += '\n';
    }
    return out;
}

QByteArray Date(const QDateTime& moment) {
    // The C locale gives the English day and month names that mail dates require, whatever
    // language the program runs in.
    const QLocale c = QLocale::c();
    const int offset = moment.offsetFromUtc() / 60;
    // The sign is written separately from the offset, so hours and minutes are taken from the
    // absolute value: -210 minutes become "-0330" and 180 become "+0300".
    const int hours = std::abs(offset) / 60;
    const int minutes = std::abs(offset) % 60;
    return (c.toString(moment, QStringLiteral("ddd, d MMM yyyy HH:mm:ss ")) +
            (offset < 0 ? u'-' : u'+') +
            QStringLiteral("%1%2").arg(hours, 2, 10, QChar(u'0')).arg(minutes, 2, 10, QChar(u'0')))
        .toLatin1();
}

}  // namespace MailEncoding

QString AlertJobName(TJobKind job) {
    switch (job) {
        case TJobKind::Backup:
            // Leaves the switch for the return at the end, which also answers for a value outside
            // the listed ones.
            break;
        case TJobKind::Restore:
            return QStringLiteral("geri yükleme");
        case TJobKind::Verify:
            return QStringLiteral("doğrulama");
        case TJobKind::Archive:
            return QStringLiteral("ikili günlük arşivleyici");
    }
    return QStringLiteral("yedekleme");
}

TOutcomeKind TAlert::Kind() const {
    // The first outcome that is not Done decides, except that a Stopped one overrides it wherever
    // it stands: Done, Failed, Stopped gives Stopped. Without outcomes the kind is Done.
    TOutcomeKind kind = TOutcomeKind::Done;
    for (const TOutcome& outcome : outcomes)
        if (kind == TOutcomeKind::Done || outcome.kind == TOutcomeKind::Stopped)
            kind = outcome.kind;
    return kind;
}

QStringList TAlert::Databases(bool failedOnly) const {
    QStringList databases;
    // Names keep the order of their first appearance, without duplicates. Empty names and "-T" are
    // skipped, since neither is a database to show.
    const auto add = [&databases](const QString& database) {
        if (!database.isEmpty() && database != QLatin1String("-T") && !databases.contains(database))
            databases << database;
    };
    for (const TOutcome& outcome : outcomes) {
        const TBackupDetails& b = outcome.backup;
        if (!failedOnly)
            for (const QString& database : b.databases) add(database);
        for (const QString& database : b.failedDatabases) add(database);
        // A run that failed on no database of its own (a cloud copy, the
        // retention) failed on the one it names.
        if (!failedOnly || (!outcome.Ok() && b.failedDatabases.isEmpty())) add(outcome.database);
    }
    // Here `database` is the alert's own member, used when the outcomes named none. With
    // `failedOnly` it is added just for a failed alert, so the list can still come back empty.
    if (databases.isEmpty() && (!failedOnly || Failed())) add(database);
    return databases;
}

QString AlertSubject(const TAlert& alert) {
    // An alert about a unit names the unit and the host and leaves the databases out.
    if (!alert.unit.isEmpty())
        return QStringLiteral("[Arkavo] Birim başarısız: %1 (%2)").arg(alert.unit, alert.host);
    const bool failed = alert.Failed();
    QStringList databases = alert.Databases(failed);
    // A failure that can be tied to no database falls back to everything the run was about. If
    // that is empty as well, databasesText words it as all databases.
    if (databases.isEmpty()) databases = alert.Databases(false);
    return QStringLiteral("[Arkavo] %1 %2: %3 (%4)")
        .arg(capitalised(AlertJobName(alert.job)),
             failed ? QStringLiteral("başarısız") : QStringLiteral("tamamlandı"),
             databasesText(databases, kNamedDatabases), alert.host);
}

QString AlertBody(const TAlert& alert) {
    QStringList out;
    const QString job = AlertJobName(alert.job);
    const bool failed = alert.Failed();
    // Pads the name and its colon to 14 characters so that the values line up. The names are
    // converted from UTF-8 first, because the padding has to count "İş:" as 3 characters and not
    // as its bytes.
    const auto field = [&out](const char* name, const QString& value) {
        out << (QString::fromUtf8(name) + u':').leftJustified(14) + value;
    };
    if (!alert.unit.isEmpty())
        out << QStringLiteral(
                   "%1 bilgisayarında servis yöneticisinin %2 birimi başarısız oldu (%3).")
                   .arg(alert.host, alert.unit, job);
    else
        out << QStringLiteral("Arkavo v3, %1 bilgisayarında otomatik bir %2 çalıştırdı; %2 %3.")
                   .arg(alert.host, job,
                        failed ? QStringLiteral("BAŞARISIZ oldu") : QStringLiteral("tamamlandı"));
    out << QString();
    field("İş", job);
    // The limit of 0 lists every name here, where the subject shortens the list.
    field("Veri tabanı", databasesText(alert.Databases(false), 0));
    if (!alert.unit.isEmpty()) {
        // No exit status is given for a unit, as the alert's kind comes from an outcome put
        // together by the alert command and not from the run itself.
        field("Sonuç", QStringLiteral("BAŞARISIZ (birim)"));
    } else {
        const TOutcomeKind kind = alert.Kind();
        field("Sonuç",
              QStringLiteral("%1 (çıkış durumu %2)").arg(OutcomeWord(kind)).arg(ExitStatus(kind)));
    }
    // The start is the first outcome's, and the line is left out when that was never set. The end
    // is the alert's own time.
    if (!alert.outcomes.empty() && alert.outcomes.front().start.isValid())
        field("Başladı", alert.outcomes.front().start.toString(kTimeFormat));
    field("Bitti", alert.time.toString(kTimeFormat));
    field("Bilgisayar", alert.host);
    if (!alert.unit.isEmpty()) field("Birim", alert.unit);
    // What the run wrote or read.
    for (const TOutcome& outcome : alert.outcomes) {
        const TBackupDetails& b = outcome.backup;
        if (outcome.job == TJobKind::Backup) {
            QStringList names;
            for (const QString& archive : b.archives) names << QFileInfo(archive).fileName();
            if (!names.isEmpty())
                field("Arşiv", QStringLiteral("%1 (%2)").arg(names.join(QStringLiteral(", ")),
                                                             DiskGuard::ShownSize(b.bytes)));
            if (!b.failedDatabases.isEmpty())
                field("Yedeklenmedi", b.failedDatabases.join(QStringLiteral(", ")));
            // Without an archive there was nothing to copy, so no line about the cloud appears
            // even if a copy was asked for.
            if (b.cloudAsked && !b.archives.isEmpty())
                field("Bulut", b.cloudChecked ? QStringLiteral("kopyalar denetlendi")
                                              : QStringLiteral("kopyalanamadı"));
        } else if (!outcome.archive.isEmpty()) {
            field("Arşiv", QStringLiteral("%1: %2").arg(QFileInfo(outcome.archive).fileName(),
                                                        OutcomeField(outcome)));
        }
        if (!outcome.notes.isEmpty()) field("Notlar", outcome.notes.join(QStringLiteral(" / ")));
    }
    out << QString();
    out << QStringLiteral("İletiler:");
    // Collected before anything is written, so that blank texts do not count and a run without
    // messages gets a line saying so.
    QStringList messages;
    for (const TOutcome& outcome : alert.outcomes)
        for (const QString& text : outcome.texts)
            if (!text.trimmed().isEmpty()) messages << text;
    if (messages.isEmpty()) out << QStringLiteral("  (ileti yok)");
    for (const QString& message : std::as_const(messages)) {
        out << paragraph(message, QStringLiteral("  "));
        out << QString();
    }
    // Drops the blank line after the last message, since both the logs and the closing lines bring
    // their own.
    if (!messages.isEmpty()) out.removeLast();
    for (const TAlertLog& log : alert.logs) {
        out << QString();
        out << log.heading + u':';
        if (log.lines.isEmpty()) out << QStringLiteral("  (satır yok)");
        // The end of a log is kept: of 230 lines the first 30 are left out, and the line below
        // says so.
        const qsizetype from = std::max<qsizetype>(0, log.lines.size() - kMostLogLines);
        if (from > 0) out << QStringLiteral("  (ilk %1 satır alınmadı)").arg(from);
        for (qsizetype i = from; i < log.lines.size(); ++i)
            out << QStringLiteral("  ") + log.lines[i];
    }
    out << QString();
    // The usual mark before a mail's signature, which needs its trailing blank. QuotedPrintable
    // writes that blank as "=20", so it survives transport.
    out << QStringLiteral("-- ");
    out << QStringLiteral(
        "Bu ileti Arkavo v3 tarafından, arkavo.conf dosyasındaki [notify] ayarlarıyla "
        "gönderildi.");
    return out.join(u'\n') + u'\n';
}

QByteArray RenderMail(const TAlert& alert, const QString& from, const QStringList& to,
                      const QStringList& secrets) {
    const QString subject = masked(AlertSubject(alert), secrets);
    const QString body = masked(AlertBody(alert), secrets);
    const QString host = senderHost(alert.host);
    // Time to the millisecond, process number and a random 64-bit number in base 36 keep the
    // identifier unique, even for two mails of one process in the same millisecond.
    const QByteArray id = QStringLiteral("<%1.%2.%3@%4>")
                              .arg(alert.time.toString(QStringLiteral("yyyyMMddHHmmsszzz")))
                              .arg(QCoreApplication::applicationPid())
                              .arg(QRandomGenerator::global()->generate64(), 0, 36)
                              .arg(host)
                              .toLatin1();
    QByteArray mail;
    mail += "From: Arkavo v3 <" + from.toLatin1() + ">\n";
    // The 4 is the width of "To: ", as the 9 below is that of "Subject: ". Both must follow the
    // header's name if it changes.
    mail += "To: " + addressList(to, 4) + "\n";
    mail += "Subject: " + MailEncoding::HeaderValue(subject, 9) + "\n";
    mail += "Date: " + MailEncoding::Date(alert.time) + "\n";
    mail += "Message-ID: " + id + "\n";
    // Tells automatic responders, such as absence notes, that this mail wants no answer.
    mail += "Auto-Submitted: auto-generated\n";
    mail += "MIME-Version: 1.0\n";
    mail += "Content-Type: text/plain; charset=UTF-8\n";
    mail += "Content-Transfer-Encoding: quoted-printable\n";
    // The empty line ends the headers, so any further header has to be added above it.
    mail += "\n";
    mail += MailEncoding::QuotedPrintable(body);
    if (!mail.endsWith('\n')) mail += '\n';
    return mail;
}
