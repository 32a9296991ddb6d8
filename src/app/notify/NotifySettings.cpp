/*
 * Reads the [notify] settings and refuses a bad value with a Turkish message instead of repairing
 * it. TNotifySettings::Read takes the three values in turn and stops at the first bad one, so
 * `problem` describes a single setting. MailTo goes through ParseRecipients, which splits the list
 * and has IsPlainAddress judge each address by its characters and lengths. An empty optional means
 * a bad value, while an empty list means that nobody is to be mailed.
 */
#include "app/notify/NotifySettings.h"

#include <QFileInfo>
#include <QStandardPaths>

#include "platform/rtl/Config.h"

namespace {

const QString kSection = QStringLiteral("notify");

// The characters of the local part's dot-separated pieces: those of an atom
// (RFC 5322) but "|", "/", "!" and "%", which some transfer agents read as a
// program to deliver to or a route through other hosts.
bool atomChar(char16_t c) {
    // Explicit ranges keep this to ASCII: a letter test by Unicode would also take "ş".
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
        return true;
    return QStringView(u"#$&'*+-=?^_`{}~").contains(QChar(c));
}

// Dot-separated pieces, none empty, each made of characters that `allowed` takes.
template <class F>
bool dotted(QStringView text, F&& allowed) {
    if (text.isEmpty()) return false;
    // split keeps empty pieces, so a leading, trailing or doubled dot shows up as one: "a..b"
    // gives "a", "" and "b" and is refused.
    for (QStringView piece : text.split(u'.')) {
        if (piece.isEmpty()) return false;
        for (QChar c : piece)
            if (!allowed(c.unicode())) return false;
    }
    return true;
}

bool domainChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'-';
}

QString badValue(const QString& key, const QString& value, const QString& rule) {
    return QStringLiteral("Hata - arkavo.conf dosyasındaki [notify] %1 değeri geçersiz: '%2'. %3")
        .arg(key, value, rule);
}

}  // namespace

bool IsPlainAddress(const QString& address) {
    const qsizetype at = address.indexOf(u'@');
    // indexOf gives -1 without an "@" and 0 when nothing stands before it, and `at <= 0` refuses
    // both. A second "@" makes the first and last positions differ.
    if (at <= 0 || at != address.lastIndexOf(u'@') || address.size() > 254) return false;
    const QStringView local = QStringView(address).left(at);
    const QStringView domain = QStringView(address).mid(at + 1);
    if (local.size() > 64) return false;
    if (!dotted(local, atomChar)) return false;
    // An empty domain fails here, but a single label passes, so "arkavo@localhost" is a plain
    // address.
    if (!dotted(domain, domainChar)) return false;
    // A hyphen may stand inside a label but not at its edge: "a-b.tr" passes, "-ab.tr" does not.
    for (QStringView label : domain.split(u'.'))
        if (label.startsWith(u'-') || label.endsWith(u'-') || label.size() > 63) return false;
    return true;
}

std::optional<QStringList> ParseRecipients(const QString& value, QString& problem) {
    QStringList addresses;
    // This has to look at the raw value before anything is trimmed: trimmed() would drop a line
    // end after an address and let the value through. Tabs are refused too. The message shows the
    // value simplified, so that its line ends become blanks.
    for (const QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            problem = badValue(QStringLiteral("MailTo"), value.simplified(),
                               QStringLiteral("Değerde satır sonu ya da başka bir denetim "
                                              "karakteri olamaz."));
            return std::nullopt;
        }
    }
    if (value.trimmed().isEmpty()) return addresses;
    for (const QString& place : value.split(u',')) {
        const QString address = place.trimmed();
        if (address.isEmpty()) {
            problem = badValue(QStringLiteral("MailTo"), value,
                               QStringLiteral("İki virgül arasında bir adres eksik."));
            return std::nullopt;
        }
        if (!IsPlainAddress(address)) {
            problem = badValue(
                QStringLiteral("MailTo"), value,
                QStringLiteral("'%1' bir posta adresi değil. Yalnızca ad@alan.adi biçiminde, "
                               "virgülle ayrılmış adresler yazılabilir (ad, köşeli ayraç, "
                               "tırnak olmadan).")
                    .arg(address));
            return std::nullopt;
        }
        if (!addresses.contains(address, Qt::CaseInsensitive)) addresses << address;
    }
    return addresses;
}

std::optional<TNotifySettings> TNotifySettings::Read(QString& problem) {
    TNotifySettings settings;
    const std::optional<QStringList> to = ParseRecipients(
        rtl::ConfigValue(kSection, QStringLiteral("MailTo")).value_or(QString()), problem);
    if (!to) return std::nullopt;
    settings.mailTo = *to;

    const QString mailOn =
        rtl::ConfigValue(kSection, QStringLiteral("MailOn")).value_or(QString()).trimmed();
    // Only "always" changes the default. Empty and "failure" leave it as it is, and another word
    // is an error, so a typing mistake does not silently turn off the mails of good runs.
    if (mailOn.compare(QLatin1String("always"), Qt::CaseInsensitive) == 0) {
        settings.mailOn = TMailOn::Always;
    } else if (!mailOn.isEmpty() &&
               mailOn.compare(QLatin1String("failure"), Qt::CaseInsensitive) != 0) {
        problem = badValue(QStringLiteral("MailOn"), mailOn,
                           QStringLiteral("failure (yalnızca başarısız işler) ya da always "
                                          "(her iş) olmalıdır."));
        return std::nullopt;
    }

    settings.sendmail =
        rtl::ConfigValue(kSection, QStringLiteral("Sendmail")).value_or(QString()).trimmed();
    // Only the form of the path is checked here, not whether the program exists.
    if (!settings.sendmail.isEmpty() && !QFileInfo(settings.sendmail).isAbsolute()) {
        problem = badValue(QStringLiteral("Sendmail"), settings.sendmail,
                           QStringLiteral("sendmail programının tam yolu olmalıdır (örneğin "
                                          "/usr/sbin/sendmail)."));
        return std::nullopt;
    }
    return settings;
}

QString FindSendmail(const QString& setting) {
    if (!setting.isEmpty()) return setting;
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("sendmail"));
    if (!onPath.isEmpty()) return onPath;
    for (const char* place : {"/usr/sbin/sendmail", "/usr/lib/sendmail"}) {
        const QFileInfo info(QString::fromLatin1(place));
        if (info.isFile() && info.isExecutable()) return info.filePath();
    }
    return {};
}
