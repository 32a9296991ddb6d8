/*
 * Works out how well each database is backed up and puts the answer into words.
 * TStatusSources::Read gathers the outside facts (whether the archive folder can be read, three
 * logs, the jobs now holding locks); ComputeStatus joins them with the archives found in the store
 * and judges each database by age, failures and verification. The report's state is the worst of
 * its databases' states. StatusText and StatusLine then only phrase that report, and must be given
 * the same `now` and settings as ComputeStatus, since they work out the ages again.
 */
#include "app/status/BackupStatus.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <memory>

#include "app/housekeeping/DiskGuard.h"
#include "app/housekeeping/JobLog.h"
#include "app/store/ArchiveStore.h"
#include "platform/rtl/Config.h"
#include "platform/rtl/FormatSettings.h"

namespace {

const QString kProduct = QStringLiteral("selvira_");
constexpr int kNamedProblems = 3;  // in the summary line

bool english(TStatusLanguage language) {
    return language == TStatusLanguage::English;
}

// A moment as the logs write it (rtl::DateTimeToStr under the program's
// format): "15.12.2026 02:30:04", the time left out at midnight, one-digit
// fields where the system's time format has them.
std::optional<QDateTime> logTime(const QString& text) {
    // The year must have four digits and the time is optional as a whole, its seconds once more.
    // Groups that did not take part come back empty and toInt makes them 0, so "15.12.2026"
    // becomes 00:00:00 of that day and "5.1.2026 2:30" becomes 02:30:00.
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})(?:\\s+(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?)?$"));
    const QRegularExpressionMatch m = pattern.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // The pattern only counts digits; a date such as 31.02.2026 or an hour of 25 passes it and is
    // turned away here.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(date, time);
}

// Whether `a` is known and comes after `b`. An unknown `b` is earlier than any known `a`, an
// unknown `a` is never later, and equal times are not later; the callers lean on all three when
// one side is missing or both fall in the same second.
bool later(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b) {
    return a && (!b || *a > *b);
}

// A failure's reason without the log's "HATA: ".
QString reason(const QString& outcome) {
    return outcome.startsWith(QLatin1String("HATA:")) ? outcome.mid(5).trimmed() : outcome;
}

// A failed backup's line: when it ended, why, and where it stands in the
// log (-1: none), which tells what came first where the times (to the
// second) cannot.
struct TFailure {
    std::optional<QDateTime> at;
    QString why;
    qsizetype line = -1;
};

// What the verify log says of one archive: the latest success and the latest failure are kept
// apart, so that their order in time decides which one holds. The note belongs to the failure.
struct TVerification {
    std::optional<QDateTime> okAt;
    std::optional<QDateTime> failedAt;
    QString note;
};

// Compares the enumerators' numbers, so TStatusState has to run from mild to severe, in the same
// order as the words in kTokens and kWords. A new state in the wrong place would change which
// database decides the report.
TStatusState worse(TStatusState a, TStatusState b) {
    return static_cast<int>(a) >= static_cast<int>(b) ? a : b;
}

// The job that holds `database` now: its lock names the database, or (a
// restore that has not read its archive's database yet) the archive.
std::optional<TJobHolder> holderOf(const std::vector<TJobHolder>& holders,
                                   const QString& database) {
    // The first holder that fits is returned. A lock may carry an archive's path, so its last part
    // is parsed as an archive name and the database taken from that; the plain comparison covers a
    // lock that carries the database itself.
    for (const TJobHolder& holder : holders) {
        const std::optional<ArchiveName::TParts> archive =
            ArchiveName::Parse(QFileInfo(holder.database).fileName());
        if (holder.database == database || (archive && archive->database == database))
            return holder;
    }
    return std::nullopt;
}

// --- the texts ---------------------------------------------------------

// The state as monitoring systems name it, and as the window says it.
QString token(TStatusState state) {
    // Indexed by the state's number: the order must follow the enumeration, here and in
    // turkishWord.
    static const char* const kTokens[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
    return QLatin1String(kTokens[static_cast<int>(state)]);
}

QString turkishWord(TStatusState state) {
    // Some of these letters lie outside Latin-1 (the İ, for one), so the bytes are read as UTF-8,
    // unlike the plain ASCII tokens above.
    static const char* const kWords[] = {"TAMAM", "UYARI", "KRİTİK", "BİLİNMİYOR"};
    return QString::fromUtf8(kWords[static_cast<int>(state)]);
}

// An age in whole units, rounded down: minutes below one hour, hours below 48, then days and the
// hours left over. 5400 seconds give "1 hour", 47 hours 59 minutes give "47 hours", and 49 hours
// give "2 days 1 hour". Days start at two, which is why they need no singular. A negative age,
// from a clock set back, counts as 0.
QString ageText(qint64 seconds, TStatusLanguage language) {
    const bool en = english(language);
    seconds = std::max<qint64>(0, seconds);
    const qint64 minutes = seconds / 60;
    const qint64 hours = minutes / 60;
    if (hours < 1)
        return en ? QStringLiteral("%1 minute%2").arg(minutes).arg(minutes == 1 ? "" : "s")
                  : QStringLiteral("%1 dakika").arg(minutes);
    if (hours < 48)
        return en ? QStringLiteral("%1 hour%2").arg(hours).arg(hours == 1 ? "" : "s")
                  : QStringLiteral("%1 saat").arg(hours);
    const qint64 days = hours / 24;
    const qint64 rest = hours % 24;
    if (en)
        return rest == 0 ? QStringLiteral("%1 days").arg(days)
                         : QStringLiteral("%1 days %2 hour%3")
                               .arg(days)
                               .arg(rest)
                               .arg(rest == 1 ? "" : "s");
    return rest == 0 ? QStringLiteral("%1 gün").arg(days)
                     : QStringLiteral("%1 gün %2 saat").arg(days).arg(rest);
}

// How long ago `seconds` was, as a phrase: "5 saat önce", and "az önce"
// rather than "0 dakika önce" for a backup of the last minute.
QString agoText(qint64 seconds, TStatusLanguage language) {
    const bool en = english(language);
    if (seconds < 60) return en ? QStringLiteral("just now") : QStringLiteral("az önce");
    return (en ? QStringLiteral("%1 ago") : QStringLiteral("%1 önce"))
        .arg(ageText(seconds, language));
}

QString momentText(const QDateTime& moment, TStatusLanguage language) {
    return moment.toString(english(language) ? QStringLiteral("yyyy-MM-dd HH:mm")
                                             : QStringLiteral("dd.MM.yyyy HH:mm"));
}

// A moment that is not known, such as a log time that logTime could not read, shows as "?" so that
// the sentence around it keeps its form.
QString momentText(const std::optional<QDateTime>& moment, TStatusLanguage language) {
    return moment ? momentText(*moment, language) : QStringLiteral("?");
}

// ShownSize writes the number with the program's decimal separator; it is swapped for the one the
// report's language uses, whatever the program's format is set to.
QString sizeText(qint64 bytes, TStatusLanguage language) {
    QString text = DiskGuard::ShownSize(bytes);
    text.replace(rtl::FormatSettings().DecimalSeparator, english(language) ? u'.' : u',');
    if (english(language)) text.replace(QStringLiteral(" bayt"), QStringLiteral(" bytes"));
    return text;
}

// What is wrong with `d` in a few words; empty when nothing is.
QString problems(const TDatabaseStatus& d, const QDateTime& now, const TStatusSettings& settings,
                 TStatusLanguage language) {
    // The first chain gives at most one remark about the archive itself, and a failed backup or
    // verification is added to it. The age is only spoken of from warnHours on, so warnHours has
    // to lie below critHours: otherwise a database could be critical by age with nothing said
    // about it here.
    const bool en = english(language);
    QStringList words;
    if (d.archive.isEmpty()) {
        words << (en ? QStringLiteral("no backup") : QStringLiteral("hiç yedeği yok"));
    } else if (!d.made) {
        words << (en ? QStringLiteral("the time of its newest backup cannot be told")
                     : QStringLiteral("en yeni yedeğinin zamanı belirlenemiyor"));
    } else if (d.made->secsTo(now) >= qint64(settings.warnHours) * 3600) {
        const QString age = agoText(d.made->secsTo(now), language);
        words << (en ? QStringLiteral("last good backup %1").arg(age)
                     : QStringLiteral("son başarılı yedeği %1").arg(age));
    }
    if (d.failedAt)
        words << (en ? QStringLiteral("the last backup failed (%1)")
                     : QStringLiteral("son yedekleme başarısız (%1)"))
                     .arg(momentText(d.failedAt, language));
    if (d.verifyFailed)
        words << (en ? QStringLiteral("its newest backup failed verification")
                     : QStringLiteral("en yeni yedeğinin doğrulaması başarısız"));
    return words.join(QStringLiteral(", "));
}

// `brief`: for the window's one line, without what a monitoring check's
// reader is told besides.
QString summary(const TStatusReport& report, const QDateTime& now, const TStatusSettings& settings,
                TStatusLanguage language, bool brief = false) {
    const bool en = english(language);
    if (report.state == TStatusState::Unknown) return report.problem;
    // Only StatusLine asks for the brief form, and it does so in Turkish; that is why the brief
    // texts have no English counterpart.
    if (report.none && brief) return QStringLiteral("hiçbir veri tabanının yedeği yok");
    if (report.none)
        return en ? QStringLiteral(
                        "no database has a backup here (no archive in Yedekler, no "
                        "backup in Logs/Backup.Log)")
                  : QStringLiteral(
                        "hiçbir veri tabanının yedeği yok (Yedekler'de arşiv, "
                        "Logs/Backup.Log'da yedekleme yok)");
    if (report.state == TStatusState::Ok) {
        // `made` is read unchecked because the report is Ok only when each database is, and
        // ComputeStatus gives a database without an archive or without a known time a worse state.
        // Starting at 0 also keeps an archive dated in the future from giving a negative age.
        qint64 oldest = 0;
        for (const TDatabaseStatus& d : report.databases)
            oldest = std::max(oldest, d.made->secsTo(now));
        const QString age = agoText(oldest, language);
        if (brief)
            return report.databases.size() == 1
                       ? QStringLiteral("%1: son yedeği %2").arg(report.databases[0].database, age)
                       : QStringLiteral("%1 veri tabanı, en eski yedek %2")
                             .arg(report.databases.size())
                             .arg(age);
        if (report.databases.size() == 1)
            return en ? QStringLiteral("%1 backed up %2").arg(report.databases[0].database, age)
                      : QStringLiteral("%1 yedeği güncel, %2 alındı")
                            .arg(report.databases[0].database, age);
        return en ? QStringLiteral("%1 databases backed up, the oldest backup %2")
                        .arg(report.databases.size())
                        .arg(age)
                  : QStringLiteral("%1 veri tabanının yedeği güncel, en eskisi %2 alındı")
                        .arg(report.databases.size())
                        .arg(age);
    }
    // The worst first, in the order of their names.
    std::vector<const TDatabaseStatus*> wrong;
    for (const TDatabaseStatus& d : report.databases)
        if (d.state != TStatusState::Ok) wrong.push_back(&d);
    // The databases are already sorted by name, and a stable sort keeps that order among those of
    // equal state. The pointers lead into report.databases, which must not change while they are
    // used.
    std::stable_sort(wrong.begin(), wrong.end(), [](const auto* a, const auto* b) {
        return static_cast<int>(a->state) > static_cast<int>(b->state);
    });
    QStringList named;
    for (std::size_t i = 0; i < wrong.size() && i < std::size_t(kNamedProblems); ++i)
        named << wrong[i]->database + QStringLiteral(": ") +
                     problems(*wrong[i], now, settings, language);
    QString text = named.join(QStringLiteral("; "));
    // With five databases in trouble, three are named and the text ends in "; and 2 more". The
    // test also keeps the unsigned subtraction from wrapping round.
    if (wrong.size() > std::size_t(kNamedProblems))
        text += (en ? QStringLiteral("; and %1 more") : QStringLiteral("; ve %1 veri tabanı daha"))
                    .arg(wrong.size() - std::size_t(kNamedProblems));
    return text;
}

// The ages as performance data: 'name'=<seconds>s;<warn>;<crit>;0.
QString performanceData(const TStatusReport& report, const QDateTime& now,
                        const TStatusSettings& settings) {
    QStringList values;
    for (const TDatabaseStatus& d : report.databases) {
        QString label = d.database;
        // The label stands in single quotes, so a quote within it has to be doubled or the label
        // would end early.
        label.replace(u'\'', QStringLiteral("''"));
        // The numbers are made strings first so that one arg call fills all the markers at once;
        // in a chain of calls, a "%2" within a database's name would be taken for a marker.
        // Warning hours of 30 appear as 108000 seconds. An unknown time gives the value U, for
        // undetermined, without limits.
        values << (d.made
                       ? QStringLiteral("'%1'=%2s;%3;%4;0")
                             .arg(label, QString::number(std::max<qint64>(0, d.made->secsTo(now))),
                                  QString::number(qint64(settings.warnHours) * 3600),
                                  QString::number(qint64(settings.critHours) * 3600))
                       : QStringLiteral("'%1'=U").arg(label));
    }
    return values.join(u' ');
}

// "şu anda bir yedekleme sürüyor (süreç 1234, başlangıç 16.12.2026 02:30, %45)".
QString runningText(const TJobHolder& job, TStatusLanguage language) {
    const bool en = english(language);
    // The index into both tables below, which must keep the same order. A job of any other name
    // falls to the last entry, the general word for a job.
    const int which = job.job == QLatin1String("backup")    ? 0
                      : job.job == QLatin1String("restore") ? 1
                      : job.job == QLatin1String("verify")  ? 2
                                                            : 3;
    static const char* const kTurkish[] = {"bir yedekleme", "bir geri yükleme", "bir doğrulama",
                                           "bir iş"};
    static const char* const kEnglish[] = {"a backup", "a restore", "a verification", "a job"};
    QStringList about{
        (en ? QStringLiteral("process %1") : QStringLiteral("süreç %1")).arg(job.pid)};
    if (job.start.isValid())
        about << (en ? QStringLiteral("started %1") : QStringLiteral("başlangıç %1"))
                     .arg(momentText(job.start, language));
    // A negative percentage means that none is known, and it is left out. Turkish writes the sign
    // before the number: "%%1" gives "%45" where English has "45%".
    if (job.percent >= 0)
        about << (en ? QStringLiteral("%1%") : QStringLiteral("%%1")).arg(job.percent);
    const QString what = en ? QLatin1String(kEnglish[which]) : QString::fromUtf8(kTurkish[which]);
    return (en ? QStringLiteral("%1 is running now (%2)")
               : QStringLiteral("şu anda %1 sürüyor (%2)"))
        .arg(what, about.join(QStringLiteral(", ")));
}

QString databaseLine(const TDatabaseStatus& d, const QDateTime& now, TStatusLanguage language) {
    const bool en = english(language);
    QStringList parts;
    if (d.archive.isEmpty()) {
        parts << (en ? QStringLiteral("no backup") : QStringLiteral("hiç yedek yok"));
    } else {
        const QString age = d.made ? agoText(d.made->secsTo(now), language) : QStringLiteral("?");
        parts << (en ? QStringLiteral("last good backup %1 (%2, %3, %4)")
                     : QStringLiteral("son başarılı yedek %1 (%2, %3, %4)"))
                     .arg(age, momentText(d.made, language), sizeText(d.size, language), d.archive);
        // The order of these tests matters: after a failed verification `verifiedAt` holds the
        // time of the failure, so testing it first would report the archive as verified. The last
        // good verification of another archive is only told when the newest has no result of its
        // own.
        if (d.verifyFailed)
            parts << (en ? QStringLiteral("its verification FAILED %1: %2")
                         : QStringLiteral("doğrulaması BAŞARISIZ %1: %2"))
                         .arg(momentText(d.verifiedAt, language), d.verifyNote);
        else if (d.verifiedAt)
            parts << (en ? QStringLiteral("verified %1") : QStringLiteral("doğrulandı %1"))
                         .arg(momentText(d.verifiedAt, language));
        else if (d.lastVerifiedAt)
            parts << (en ? QStringLiteral("not verified (last verified: %1, %2)")
                         : QStringLiteral("doğrulanmadı (son doğrulanan: %1, %2)"))
                         .arg(d.lastVerifiedArchive, momentText(d.lastVerifiedAt, language));
        else
            parts << (en ? QStringLiteral("not verified") : QStringLiteral("doğrulanmadı"));
    }
    if (d.failedAt)
        parts << (en ? QStringLiteral("last failure %1: %2") : QStringLiteral("son hata %1: %2"))
                     .arg(momentText(d.failedAt, language), d.failure);
    if (d.cloudAt)
        parts << (en ? QStringLiteral("on the cloud: %1 (%2)") : QStringLiteral("bulutta: %1 (%2)"))
                     .arg(d.cloudTarget, momentText(d.cloudAt, language));
    if (d.running) parts << runningText(*d.running, language);
    return QStringLiteral("%1: %2 - %3")
        .arg(d.database, token(d.state), parts.join(QStringLiteral("; ")));
}

}  // namespace

// Joins the folder and the names as they stand, so `programFolder` must end in a separator. The
// logs and locks are read even when the archive folder is not readable; `folderRead` records that,
// and ComputeStatus decides what it means.
TStatusSources TStatusSources::Read(const QString& programFolder) {
    TStatusSources sources;
    sources.backupFolder = programFolder + QStringLiteral("Yedekler");
    const QDir folder(sources.backupFolder);
    sources.folderRead = folder.exists() && folder.isReadable();
    sources.backupLog = LogLines((programFolder + QStringLiteral("Logs/Backup.Log")).toUtf8());
    sources.verifyLog = LogLines((programFolder + QStringLiteral("Logs/Verify.Log")).toUtf8());
    sources.cloudLog = LogLines((programFolder + QStringLiteral("Logs/Cloud.Log")).toUtf8());
    sources.holders = TJobLock::Holders(sources.backupFolder);
    return sources;
}

// Goes through the logs once to index them by database or archive, settles which databases to
// report, then judges each one. With `only` set, just that database is reported, even when no log
// or archive knows it; it then comes out critical for want of a backup.
TStatusReport ComputeStatus(const TStatusSources& sources, TArchiveStore& archives,
                            const QDateTime& now, const TStatusSettings& settings,
                            const QString& only) {
    TStatusReport report;
    // Returns before anything is judged. An unreadable folder would otherwise look like one
    // without archives and turn each database critical, though nothing is known about them.
    if (!sources.folderRead) {
        report.state = TStatusState::Unknown;
        report.problem =
            (QFileInfo::exists(sources.backupFolder) ? QStringLiteral("'%1' klasörü okunamadı.")
                                                     : QStringLiteral("'%1' klasörü bulunamadı."))
                .arg(sources.backupFolder);
        return report;
    }
    // Without a database asked for, a name counts when it holds kProduct anywhere in it, not just
    // at its start. One asked for must match exactly, letter case included.
    const auto wanted = [&only](const QString& database) {
        return only.isEmpty() ? database.contains(kProduct) : database == only;
    };

    // What the logs say, per database (a backup log's "-T" line stands for
    // every one) and per archive.
    QStringList logged;
    QHash<QString, TFailure> failures;  // the last of each database
    TFailure everyOne;
    QHash<QString, qsizetype> archiveLines;  // the line of the run that made each archive
    // Reads the log from top to bottom, letting later lines replace earlier ones, so the maps end
    // up with the last failure and the last line of each key. The line number is kept because it
    // orders events that share a second.
    for (qsizetype n = 0; n < sources.backupLog.size(); ++n) {
        const QStringList f = LogFields(sources.backupLog[n]);
        if (f.size() < 9) continue;
        const QString database = f[3];
        if (database != QLatin1String("-T") && database != QLatin1String("-") &&
            !logged.contains(database))
            logged << database;
        // Noted before the failure test, so a run that made its archive and then failed has its
        // line here as well; its failure and its archive then share one line number.
        if (f[4] != QLatin1String("-")) archiveLines[f[4]] = n;
        if (!IsFailureField(f[8])) continue;
        TFailure& failure = database == QLatin1String("-T") ? everyOne : failures[database];
        failure = TFailure{logTime(f[1]), reason(f[8]), n};
    }
    QHash<QString, TVerification> verifications;  // by the archive's file name
    for (const QString& line : sources.verifyLog) {
        const QStringList f = LogFields(line);
        if (f.size() < 3) continue;
        // Keyed by the bare file name, which is also how an archive is looked up below, wherever
        // the verified file lay.
        TVerification& v = verifications[QFileInfo(f[1]).fileName()];
        const std::optional<QDateTime> at = logTime(f[0]);
        if (f[2].startsWith(QStringLiteral("doğrulandı"))) {
            // The latest time wins, not the last line; of two results in the same second, the
            // first one stays. The same goes for failures, whose note changes together with their
            // time.
            if (!v.okAt || later(at, v.okAt)) v.okAt = at;
        } else if (IsFailureField(f[2]) && (!v.failedAt || later(at, v.failedAt))) {
            v.failedAt = at;
            v.note = f[2];
        }
    }
    struct TCloudCopy {
        std::optional<QDateTime> at;
        QString target;
    };
    QHash<QString, TCloudCopy> clouds;  // by database
    for (const QString& line : sources.cloudLog) {
        const QStringList f = LogFields(line);
        if (f.size() < 4 || f[1] != QStringLiteral("gönderme") || f[3] != QLatin1String("tamam"))
            continue;
        // The archive's name is what follows the last slash and then the last colon, so both
        // "remote:folder/name" and "remote:name" give "name". A target whose name does not parse
        // as an archive is passed over.
        const std::optional<ArchiveName::TParts> parts =
            ArchiveName::Parse(f[2].section(u'/', -1).section(u':', -1));
        if (!parts) continue;
        TCloudCopy& copy = clouds[parts->database];
        const std::optional<QDateTime> at = logTime(f[0]);
        if (!copy.at || later(at, copy.at)) copy = {at, f[2]};
    }

    // The databases: those the backup log names, and those whose archives
    // lie in the folder (an archive's name alone may be another's, of an
    // older version: such a database counts once an archive is its own).
    TArchiveIndex index(archives, logged);
    QStringList names;
    // Put in first and without a check, so a database asked for is in the report whatever the logs
    // and the folder hold.
    if (!only.isEmpty()) names << only;
    for (const QString& database : std::as_const(logged))
        if (wanted(database) && !names.contains(database)) names << database;
    QStringList fromArchives;
    if (only.isEmpty())
        for (const QString& database : index.ProductDatabases())
            if (!names.contains(database)) fromArchives << database;
    names << fromArchives;
    // This order is what the report's lines show and what the stable sort in `summary` relies on.
    std::sort(names.begin(), names.end());

    for (const QString& database : std::as_const(names)) {
        TDatabaseStatus d;
        d.database = database;
        // The record is read only where another known database may carry the
        // name: a check that runs every few minutes does not read every
        // archive's end.
        const std::vector<ArchiveName::TArchive> newest = index.Of(database, now, 1);
        // A database known only from the names of archives is dropped when none of them turns out
        // to be its own. One that the log names, or that was asked for, goes on and is reported as
        // having no backup.
        if (newest.empty() && fromArchives.contains(database)) continue;
        if (!newest.empty()) {
            d.archive = newest.front().file.name;
            d.size = newest.front().file.size;
            d.made = newest.front().made;
        }

        TFailure failure = failures.value(database);
        // A failure of a run over every database counts for this one when its line comes after the
        // database's own last failure. Both lines start at -1, so with no failure at all nothing
        // is replaced.
        if (everyOne.line > failure.line) failure = everyOne;
        // A failure counts when it came after the newest archive: in the
        // log's order where the run that made the archive left its line
        // there (that run's own failure, a cloud copy's, counts too), else
        // by the times.
        const qsizetype madeLine = archiveLines.value(d.archive, -1);
        if (failure.line >= 0 &&
            (d.archive.isEmpty() ||
             (madeLine >= 0 ? failure.line >= madeLine : !d.made || later(failure.at, d.made)))) {
            d.failedAt = failure.at;
            d.failure = failure.why;
        }
        if (!d.archive.isEmpty()) {
            const TVerification v = verifications.value(d.archive);
            // The later result holds: a success after a failure clears it, and within the same
            // second the success wins.
            if (later(v.failedAt, v.okAt)) {
                d.verifyFailed = true;
                d.verifiedAt = v.failedAt;
                d.verifyNote = v.note;
            } else {
                d.verifiedAt = v.okAt;
            }
        }
        // Looks for the most recently verified other archive of this database, leaving out those
        // whose last verification failed. The hash has no order of its own, so the whole of it is
        // gone through and the latest time kept.
        if (!d.verifiedAt) {
            for (auto it = verifications.cbegin(); it != verifications.cend(); ++it) {
                const std::optional<ArchiveName::TParts> parts = ArchiveName::Parse(it.key());
                if (it.key() != d.archive && parts && parts->database == database &&
                    later(it->okAt, d.lastVerifiedAt) && !later(it->failedAt, it->okAt)) {
                    d.lastVerifiedAt = it->okAt;
                    d.lastVerifiedArchive = it.key();
                }
            }
        }
        // The copy is the database's latest one sent and may be of an older archive than
        // `d.archive`; the target tells which. The contains test comes first because operator[]
        // would add an empty entry.
        if (clouds.contains(database)) {
            d.cloudAt = clouds[database].at;
            d.cloudTarget = clouds[database].target;
        }
        d.running = holderOf(sources.holders, database);

        if (d.archive.isEmpty()) {
            d.state = TStatusState::Critical;
        } else if (!d.made) {
            d.state = TStatusState::Warning;
        } else {
            // The limits belong to the worse state: with 30 and 54 hours, 107999 seconds change
            // nothing, 108000 warn and 194400 are critical. The critical limit is tested first
            // because such an age passes the warning limit too. The hours are widened to 64 bits
            // before multiplying, as a large setting times 3600 could overflow an int.
            const qint64 age = d.made->secsTo(now);
            if (age >= qint64(settings.critHours) * 3600)
                d.state = TStatusState::Critical;
            else if (age >= qint64(settings.warnHours) * 3600)
                d.state = TStatusState::Warning;
        }
        // A failure lifts a good state to a warning but never softens a critical one.
        if (d.failedAt || d.verifyFailed) d.state = worse(d.state, TStatusState::Warning);
        report.state = worse(report.state, d.state);
        report.databases.push_back(std::move(d));
    }
    // Happens only when no single database was asked for, as one that was is never skipped above.
    // No database at all counts as critical, since the state would otherwise stay good with
    // nothing backed up.
    if (report.databases.empty()) {
        report.none = true;
        report.state = TStatusState::Critical;
    }
    return report;
}

// The first line carries the state, the summary and, after a "|", the performance data; a line for
// each database follows, and the text ends in a newline. An unknown state has no databases, so
// only the first line is left, without the "|".
QString StatusText(const TStatusReport& report, const QDateTime& now,
                   const TStatusSettings& settings, TStatusLanguage language) {
    QString first = QStringLiteral("ARKAVO %1 - %2")
                        .arg(token(report.state), summary(report, now, settings, language));
    const QString performance = performanceData(report, now, settings);
    if (!performance.isEmpty()) first += QStringLiteral(" | ") + performance;
    QStringList lines{first};
    for (const TDatabaseStatus& d : report.databases) lines << databaseLine(d, now, language);
    return lines.join(u'\n') + u'\n';
}

// The same judgement as StatusText in one line, using the brief summary and leaving out the
// performance data and the databases' own lines.
QString StatusLine(const TStatusReport& report, const QDateTime& now,
                   const TStatusSettings& settings) {
    return QStringLiteral("Yedek durumu: %1 - %2")
        .arg(turkishWord(report.state),
             summary(report, now, settings, TStatusLanguage::Turkish, true));
}
