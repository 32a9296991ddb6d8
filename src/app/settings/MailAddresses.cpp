/*
 * Checks the mail addresses of a setting against a deliberately narrow form and splits a
 * comma-separated list of them. One bad place rejects the whole list, so the caller never gets
 * part of it.
 */
#include "app/settings/MailAddresses.h"

#include <QStringView>

namespace {

// Explicit ranges keep this ASCII only; QChar::isLetter would let in letters such as "ş".
bool atomChar(char16_t c) {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
        return true;
    return QStringView(u"#$&'*+-=?^_`{}~").contains(QChar(c));
}

bool domainChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'-';
}

// Dot-separated pieces, none empty, each made of characters that `allowed` takes.
template <class F>
bool dotted(QStringView text, F&& allowed) {
    if (text.isEmpty()) return false;
    // split keeps empty pieces, so ".a", "a." and "a..b" are all refused.
    for (QStringView piece : text.split(u'.')) {
        if (piece.isEmpty()) return false;
        for (QChar c : piece)
            if (!allowed(c.unicode())) return false;
    }
    return true;
}

}  // namespace

bool IsPlainAddress(const QString& address) {
    const qsizetype at = address.indexOf(u'@');
    // at <= 0 covers both a missing "@" (-1) and an empty local part (0); the second test refuses
    // another "@".
    if (at <= 0 || at != address.lastIndexOf(u'@') || address.size() > 254) return false;
    const QStringView local = QStringView(address).left(at);
    const QStringView domain = QStringView(address).mid(at + 1);
    if (local.size() > 64 || !dotted(local, atomChar) || !dotted(domain, domainChar)) return false;
    // A domain of one label passes, so "root@localhost" is accepted.
    for (QStringView label : domain.split(u'.'))
        if (label.startsWith(u'-') || label.endsWith(u'-') || label.size() > 63) return false;
    return true;
}

std::optional<QStringList> ParseMailAddresses(const QString& value) {
    // Done before any trimming, which would silently drop a tab or line break at the ends.
    for (const QChar c : value)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return std::nullopt;
    QStringList addresses;
    if (value.trimmed().isEmpty()) return addresses;
    for (const QString& place : value.split(u',')) {
        const QString address = place.trimmed();
        if (!IsPlainAddress(address)) return std::nullopt;
        if (!addresses.contains(address, Qt::CaseInsensitive)) addresses << address;
    }
    return addresses;
}
