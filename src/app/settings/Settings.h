#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <optional>
#include <span>

// The settings of arkavo.conf, every one once: its section, key, type,
// default, range and the jobs that take it (SettingRows). Before a job
// starts, the settings it takes are read and checked whole (ReadSettings);
// the job is handed their values (TSettings), never the file. A bad value
// has one message shape (BadValueMessage). What the file itself decides (a
// key given more than once has its last value, a missing or unreadable file
// is named as such) is rtl::ConfigValue's.

// Which jobs, or which of the program's other tasks, take a setting.
enum TSettingUse : unsigned {
    kNoJob = 0,         // the utility library's, read where it is used
    kBackupJob = 1,     // "-B"
    kRestoreJob = 2,    // "-R"
    kVerifyJob = 4,     // "-V"
    kCloudService = 8,  // any job with "-C<service>"
    kArchiveJob = 64,   // "-G", the log archiver
    kEveryJob = kBackupJob | kRestoreJob | kVerifyJob | kArchiveJob,
    // The mail alert of an automatic run ("-E"). A bad value of its own
    // stops the mail, not the job: a mail that cannot be sent never changes
    // the run's result (app/notify).
    kMailAlert = 16,
    kStatusTask = 32,  // "--status" and the window's status line at start-up
};

// What a setting's value is.
enum class TSettingType : unsigned char {
    Count,   // a whole number in the row's range
    Switch,  // 0 or 1
    // One of the row's words (`choices`, separated by "|"), without regard
    // to case; the value is its place among them.
    Choice,
    // Mail addresses separated by commas, each a plain one (MailAddresses.h).
    Addresses,
    Path,  // an absolute path
    Text,  // taken as it stands (the blanks around it dropped)
    // A secret (the account's password): read only where it is used, never
    // held among the values or checked before a job.
    Secret,
};

// How many archives of each database are kept ([backup] KeepLast and
// KeepDays). Nothing set keeps every archive.
struct TRetentionSettings {
    std::optional<int> KeepLast;  // the newest N archives of a database stay
    std::optional<int> KeepDays;  // archives made within the last D days stay

    bool KeepsAll() const { return !KeepLast && !KeepDays; }
};

// The cloud copies' settings ([cloud]).
struct TCloudSettings {
    // The table's defaults.
    static TCloudSettings Defaults();

    QString Folder;          // the folder on the remote that holds the archives
    QString RcloneConfig;    // rclone's configuration file; empty: rclone's default
    int TimeoutSeconds = 0;  // the bound of each rclone run
    QString Program = QStringLiteral("rclone");  // the executable (tests point it elsewhere)
};

// When an automatic run's outcome is mailed ([notify] MailOn).
enum class TMailOn { Failure, Always };

// The mail alerts' settings ([notify]).
struct TNotifySettings {
    QStringList mailTo;  // the recipients' plain addresses, each once; empty: no mail at all
    TMailOn mailOn = TMailOn::Failure;
    QString sendmail;  // the sendmail program's absolute path; empty: looked for

    // Whether a run that went well (`failed` false), or one that did not, is mailed.
    bool Mails(bool failed) const {
        return !mailTo.isEmpty() && (failed || mailOn == TMailOn::Always);
    }
};

// The status task's ages ([status]): from how many hours the newest good
// backup of a database is a warning, and from how many critical. The
// defaults suit a nightly backup: a night missed warns, two are critical.
struct TStatusSettings {
    // The table's defaults.
    static TStatusSettings Defaults();

    int warnHours = 0;
    int critHours = 0;
};

// The values a job is handed: constructed, each at the table's default.
struct TSettings {
    TSettings();

    TRetentionSettings retention;  // [backup] KeepLast, KeepDays
    bool diskGuard = false;        // [backup] DiskGuard
    // [restore] Sessions: lowers the sessions a restore loads rows on;
    // unset, the machine's cores (at most eight) decide.
    std::optional<int> sessions;
    bool verify = false;     // [restore] Verify: a restore compares with the archive's record
    bool binaryLog = false;  // [restore] BinaryLog: a restore's statements reach the binary log
    // [restore] ReplaceTarget: an automatic restore into another name may
    // replace a database of that name.
    bool replaceTarget = false;
    TCloudSettings cloud;
    TNotifySettings notify;
    TStatusSettings status;
};

// A value as the table's types read it.
struct TSettingValue {
    std::optional<int> number;  // Count; Choice: the word's place
    bool on = false;            // Switch
    QString text;               // Text, Path: trimmed; Choice: the row's word
    QStringList addresses;      // Addresses
};

// One setting.
struct TSettingRow {
    QLatin1StringView section;
    QLatin1StringView key;
    TSettingType type;
    unsigned uses;                // TSettingUse flags
    QLatin1StringView byDefault;  // what a missing or empty value stands for; empty: not set
    int least = 0;                // Count: the smallest value taken
    int most = 0;                 // Count: the largest (0: no bound)
    QString mustBe;               // what a value must be, for the message of a bad one
    // Puts a checked value among the values; null for a setting that is not
    // held there (a secret, the utility library's).
    void (*store)(TSettings& settings, const TSettingValue& value) = nullptr;
    QLatin1StringView choices = {};  // Choice: its words, separated by "|"
};

// Every setting, in the order of arkavo.conf.example.
std::span<const TSettingRow> SettingRows();

// The row of `section` and `key` (without regard to case); null for none.
const TSettingRow* FindSetting(QLatin1StringView section, QLatin1StringView key);

// "Hata - arkavo.conf dosyasındaki [<section>] <Key> değeri geçersiz:
// '<value>'. <what it must be>." (`mustBe`: the row's own words when empty).
QString BadValueMessage(const TSettingRow& row, const QString& value,
                        const QString& mustBe = QString());

// `text`, as read from the file, as `row` takes it: the value, or nothing
// when it is no value of the row's type and range. An empty text stands for
// the row's default.
std::optional<TSettingValue> ParseSetting(const TSettingRow& row, const QString& text);

// What reading the settings came to.
struct TSettingsRead {
    TSettings values;
    QStringList problems;  // one BadValueMessage per bad value, in the table's order

    bool Ok() const { return problems.isEmpty(); }
};

// Reads and checks, from arkavo.conf (rtl::ConfigPath), every setting that
// a job of `uses` takes (TSettingUse flags), all of them before the job
// begins, and the rules between them (a [status] WarnHours below its
// CritHours). A bad value keeps its default among the values; its message
// is among the problems. Settings no such job takes are not read.
TSettingsRead ReadSettings(unsigned uses);
