/*
 * Reads the program's settings through one table, whose rows give a setting's name, type, default,
 * limits, message and the function that stores it. ParseSetting turns text into a typed value by
 * its row, for defaults and configured values alike. A TSettings starts with the defaults from the
 * table; ReadSettings then lays over it the configured values that the asking job uses and
 * collects a message for each bad one. A new setting therefore needs a row here, and a store
 * function if it is to reach TSettings.
 */
#include "app/settings/Settings.h"

#include <QDir>
#include <vector>

#include "app/settings/MailAddresses.h"
#include "platform/rtl/Config.h"

namespace {

using Type = TSettingType;

// A folder on the remote, without the slashes around it; empty keeps the
// default, which a "/" alone would otherwise lose.
void storeCloudFolder(TSettings& s, const TSettingValue& v) {
    // Only the outer slashes go: "/a/b/" becomes "a/b".
    QString folder = v.text;
    while (folder.startsWith(u'/')) folder.remove(0, 1);
    while (folder.endsWith(u'/')) folder.chop(1);
    if (!folder.isEmpty()) s.cloud.Folder = folder;
}

std::vector<TSettingRow> makeRows() {
    using L = QLatin1StringView;
    // Made here, not at namespace scope: the table may be asked for while
    // another file's statics are made.
    const QString kWholeFromOne = QStringLiteral("1 ya da daha büyük bir tam sayı olmalıdır");
    const QString kHours = QStringLiteral("1 ya da daha büyük bir tam sayı (saat) olmalıdır");
    // The columns are section, key, type, the jobs that use it, default, least, most, the "must
    // be" text, the store function and a choice's words. A most of 0 means no upper limit. A store
    // that dereferences v.number needs a default in its row, because a blank Count without one
    // parses to no number; KeepLast, KeepDays and Sessions pass the optional on and may stay
    // unset.
    std::vector<TSettingRow> rows = {
        // The password is read when a session connects, and only there.
        {L("connection"), L("EncodedPassword"), Type::Secret, kEveryJob, L(""), 0, 0, {}},
        // The utility library's ciphers check their keys themselves (a
        // malformed one makes the cipher return nothing); no job takes them.
        {L("ciphers"), L("AesDefaultKey"), Type::Text, kNoJob, L(""), 0, 0, {}},
        {L("ciphers"), L("AesInitVector"), Type::Text, kNoJob, L(""), 0, 0, {}},
        {L("ciphers"), L("AesKeyFiller"), Type::Text, kNoJob, L(""), 0, 0, {}},
        {L("ciphers"), L("StreamStart"), Type::Count, kNoJob, L(""), 0, 65535, {}},
        {L("ciphers"), L("StreamMultiplier"), Type::Count, kNoJob, L(""), 0, 65535, {}},
        {L("ciphers"), L("StreamAddend"), Type::Count, kNoJob, L(""), 0, 65535, {}},
        {L("backup"), L("KeepLast"), Type::Count, kBackupJob, L(""), 1, 0, kWholeFromOne,
         [](TSettings& s, const TSettingValue& v) { s.retention.KeepLast = v.number; }},
        {L("backup"), L("KeepDays"), Type::Count, kBackupJob, L(""), 1, 0, kWholeFromOne,
         [](TSettings& s, const TSettingValue& v) { s.retention.KeepDays = v.number; }},
        {L("backup"), L("DiskGuard"), Type::Switch, kBackupJob, L("1"), 0, 0,
         QStringLiteral("0 (boş alan denetimi yok) ya da 1 (boş alan denetimi var) olmalıdır"),
         [](TSettings& s, const TSettingValue& v) { s.diskGuard = v.on; }},
        {L("restore"), L("Sessions"), Type::Count, kRestoreJob | kVerifyJob, L(""), 1, 0,
         kWholeFromOne, [](TSettings& s, const TSettingValue& v) { s.sessions = v.number; }},
        {L("restore"), L("Verify"), Type::Switch, kRestoreJob, L("1"), 0, 0,
         QStringLiteral("0 (denetim yok) ya da 1 (denetim var) olmalıdır"),
         [](TSettings& s, const TSettingValue& v) { s.verify = v.on; }},
        {L("restore"), L("BinaryLog"), Type::Switch, kRestoreJob, L("0"), 0, 0,
         QStringLiteral("0 (geri yükleme sunucunun ikili günlüğüne yazılmaz) ya da 1 (yazılır) "
                        "olmalıdır"),
         [](TSettings& s, const TSettingValue& v) { s.binaryLog = v.on; }},
        {L("restore"), L("ReplaceTarget"), Type::Switch, kRestoreJob, L("0"), 0, 0,
         QStringLiteral("0 (başka adla geri yükleme var olan bir veri tabanının yerine yazmaz) ya "
                        "da 1 (yazar) olmalıdır"),
         [](TSettings& s, const TSettingValue& v) { s.replaceTarget = v.on; }},
        {L("cloud"),
         L("Folder"),
         Type::Text,
         kCloudService,
         L("Arkavo"),
         0,
         0,
         {},
         storeCloudFolder},
        {L("cloud"),
         L("RcloneConfig"),
         Type::Text,
         kCloudService,
         L(""),
         0,
         0,
         {},
         [](TSettings& s, const TSettingValue& v) { s.cloud.RcloneConfig = v.text; }},
        {L("cloud"), L("Timeout"), Type::Count, kCloudService, L("3600"), 1, 0,
         QStringLiteral("Saniye cinsinden pozitif bir tam sayı olmalıdır"),
         [](TSettings& s, const TSettingValue& v) { s.cloud.TimeoutSeconds = *v.number; }},
        // Nobody is mailed while MailTo is empty.
        {L("notify"), L("MailTo"), Type::Addresses, kMailAlert, L(""), 0, 0,
         QStringLiteral("virgülle ayrılmış posta adresleri olmalıdır (ad@alan.adi biçiminde; "
                        "ad, köşeli ayraç, tırnak olmadan)"),
         [](TSettings& s, const TSettingValue& v) { s.notify.mailTo = v.addresses; }},
        {L("notify"), L("MailOn"), Type::Choice, kMailAlert, L("failure"), 0, 0,
         QStringLiteral("failure (yalnızca başarısız işler) ya da always (her iş) olmalıdır"),
         [](TSettings& s, const TSettingValue& v) {
             // The number is the word's place in the row's "failure|always", so reordering those
             // words would swap their meaning.
             s.notify.mailOn = *v.number == 1 ? TMailOn::Always : TMailOn::Failure;
         },
         L("failure|always")},
        // Empty: the sendmail program is looked for where mail transfer
        // agents put it.
        {L("notify"), L("Sendmail"), Type::Path, kMailAlert, L(""), 0, 0,
         QStringLiteral("sendmail programının tam yolu olmalıdır (örneğin /usr/sbin/sendmail)"),
         [](TSettings& s, const TSettingValue& v) { s.notify.sendmail = v.text; }},
        {L("status"), L("WarnHours"), Type::Count, kStatusTask, L("26"), 1, 0, kHours,
         [](TSettings& s, const TSettingValue& v) { s.status.warnHours = *v.number; }},
        {L("status"), L("CritHours"), Type::Count, kStatusTask, L("50"), 1, 0, kHours,
         [](TSettings& s, const TSettingValue& v) { s.status.critHours = *v.number; }},
    };
    return rows;
}

}  // namespace

std::span<const TSettingRow> SettingRows() {
    // Built on the first call and kept until the program ends, so the spans and the row pointers
    // from FindSetting stay valid. The language makes this first construction happen once even
    // with several threads.
    static const std::vector<TSettingRow> rows = makeRows();
    return rows;
}

// Section and key are matched without regard to case. Null when no row has both.
const TSettingRow* FindSetting(QLatin1StringView section, QLatin1StringView key) {
    for (const TSettingRow& row : SettingRows()) {
        if (row.section.compare(section, Qt::CaseInsensitive) == 0 &&
            row.key.compare(key, Qt::CaseInsensitive) == 0)
            return &row;
    }
    return nullptr;
}

QString BadValueMessage(const TSettingRow& row, const QString& value, const QString& mustBe) {
    // One arg() call with all four values fills the places in a single pass, so a "%4" typed in
    // the configuration file is shown as it is. An empty mustBe falls back on the row's own text.
    return QStringLiteral("Hata - arkavo.conf dosyasındaki [%1] %2 değeri geçersiz: '%3'. %4.")
        .arg(row.section, row.key, value, mustBe.isEmpty() ? row.mustBe : mustBe);
}

// Returns nothing for a text that breaks the row's rules. That differs from a value whose number
// is unset, which is the valid result of a blank Count without a default.
std::optional<TSettingValue> ParseSetting(const TSettingRow& row, const QString& text) {
    const QString trimmed = text.trimmed();
    // A blank text means the default, which goes through the same checks. The default itself must
    // not be made of blanks only, or this call would repeat without end.
    if (trimmed.isEmpty() && !row.byDefault.isEmpty())
        return ParseSetting(row, QString(row.byDefault));
    TSettingValue value;
    switch (row.type) {
        case Type::Count: {
            if (trimmed.isEmpty()) return value;  // not set
            bool ok = false;
            const int number = trimmed.toInt(&ok);
            // toInt fails on trailing characters and on overflow, so "5x" and "99999999999" are
            // refused. For Sessions (least 1, most 0) "0" is refused and "8" accepted; for
            // StreamStart, 65536 is too large.
            if (!ok || number < row.least || (row.most > 0 && number > row.most))
                return std::nullopt;
            value.number = number;
            return value;
        }
        case Type::Switch:
            // Just these two spellings count: "true" and "01" are refused. A blank gets here only
            // in a row without a default, and is refused too.
            if (trimmed != QLatin1String("0") && trimmed != QLatin1String("1")) return std::nullopt;
            value.on = trimmed == QLatin1String("1");
            return value;
        case Type::Choice: {
            const QStringList words = QString(row.choices).split(u'|');
            for (qsizetype i = 0; i < words.size(); ++i) {
                if (words[i].compare(trimmed, Qt::CaseInsensitive) != 0) continue;
                value.number = static_cast<int>(i);
                // Takes the table's spelling, not the user's: for MailOn, "ALWAYS" gives number 1
                // and text "always".
                value.text = words[i];
                return value;
            }
            return std::nullopt;
        }
        case Type::Addresses: {
            std::optional<QStringList> addresses = ParseMailAddresses(trimmed);
            if (!addresses) return std::nullopt;
            value.addresses = std::move(*addresses);
            return value;
        }
        case Type::Path:
            // A relative path would depend on the folder the program was started from. Whether the
            // file exists is not checked here; empty is allowed and leaves the choice to the
            // search for the program.
            if (!trimmed.isEmpty() && !QDir::isAbsolutePath(trimmed)) return std::nullopt;
            value.text = trimmed;
            return value;
        case Type::Text:
        case Type::Secret:
            value.text = trimmed;
            return value;
    }
    return std::nullopt;
}

TSettings::TSettings() {
    // Parsing an empty text yields the row's default, or the unset or empty value where it has
    // none. The result is dereferenced unchecked, so every row with a store must accept its own
    // default: a Switch or Choice row needs one, and a Count default must lie within its limits.
    for (const TSettingRow& row : SettingRows())
        if (row.store) row.store(*this, *ParseSetting(row, QString()));
}

TCloudSettings TCloudSettings::Defaults() {
    // Builds the full settings to take one part, so that the defaults are written down in the
    // table alone.
    return TSettings().cloud;
}

TStatusSettings TStatusSettings::Defaults() {
    return TSettings().status;
}

// `uses` is a set of bits, and a row is read when it shares one with it: Sessions is read for a
// restore and for a verification. A bad value leaves the default in place and adds a problem, and
// reading goes on, so one run reports them all. The caller has to look at problems before relying
// on the values.
TSettingsRead ReadSettings(unsigned uses) {
    TSettingsRead read;
    bool statusRead = true;  // every [status] value read is good
    for (const TSettingRow& row : SettingRows()) {
        // Rows without a store, such as the password and the cipher keys, are not read or checked
        // here.
        if ((row.uses & uses) == 0 || !row.store) continue;
        const std::optional<QString> text = rtl::ConfigValue(row.section, row.key);
        // A key that is absent keeps the default the constructor stored.
        if (!text) continue;
        if (const std::optional<TSettingValue> value = ParseSetting(row, *text)) {
            row.store(read.values, *value);
        } else {
            read.problems << BadValueMessage(row, *text);
            // Compares for equality, so a row shared between the status task and another job would
            // not clear the flag.
            if (row.uses == kStatusTask) statusRead = false;
        }
    }
    // The status task's ages: a warning comes before the critical state.
    const TStatusSettings& status = read.values.status;
    // Checked after the loop, when both ages are final. With WarnHours at 60 and CritHours absent,
    // 60 is compared with the default 50 and reported. After a bad age the check is skipped, since
    // it would compare a default the user did not choose. FindSetting's result is used without a
    // null check, so the WarnHours row must keep its name.
    if ((uses & kStatusTask) != 0 && statusRead && status.warnHours >= status.critHours)
        read.problems << BadValueMessage(
            *FindSetting(QLatin1StringView("status"), QLatin1StringView("WarnHours")),
            QString::number(status.warnHours),
            QStringLiteral("CritHours değerinden (%1) küçük olmalıdır").arg(status.critHours));
    return read;
}
