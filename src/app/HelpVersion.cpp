/*
 * Builds the version line and the help page, and prints one of them when the first parameter asks
 * for it. Answer picks the text, hands it to print and returns print's result as the exit status.
 * An empty optional tells the caller to go on with the job. The version is fixed at compile time,
 * while the folder named in the help is looked up at run time.
 */
#include "app/HelpVersion.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>

namespace HelpVersion {

// ARKAVO_VERSION must expand to a string literal, because QStringLiteral accepts nothing else.
QString VersionText() {
    return QStringLiteral("arkavo %1\n").arg(QStringLiteral(ARKAVO_VERSION));
}

// Both values go into a single arg call, which fills %1 and %2 in one pass, so a folder name that
// itself contains "%1" is left as it is. The '%s' in the printf example survives because only a
// percent sign with a number is a place marker.
QString HelpText(const QString& programFolder) {
    return QStringLiteral(
               "Arkavo v3 (%1): backs up and restores the MySQL databases of Selvira on this\n"
               "machine (server 127.0.0.1:3314, account tervalon_net).\n"
               "\n"
               "Usage: arkavo <mode> <task> <database> <location>\n"
               "       arkavo --help | --version\n"
               "\n"
               "  <mode>      -E           automatic run: start at once, close when done,\n"
               "                           show only failures\n"
               "              -H           interactive run: wait for \"BAŞLAT\"\n"
               "  <task>      -B           backup\n"
               "              -R           restore\n"
               "              -V           verify: restore the archive into a scratch\n"
               "                           database of its own, compare it with what the\n"
               "                           backup read, drop the scratch database; the\n"
               "                           real database is not touched\n"
               "  <database>  -T           every schema whose name contains selvira_\n"
               "              -D<name>     the one database <name>\n"
               "  <location>  -L<file>     a local backup archive (for a restore: its name\n"
               "                           in Yedekler)\n"
               "              -C<service>  a cloud service: the rclone remote of that name, in\n"
               "                           any case (-CDropBox: remote dropbox); a backup\n"
               "                           also sends its archives there, a restore takes\n"
               "                           the newest one from there\n"
               "\n"
               "Examples:\n"
               "  arkavo -E -B -Dselvira_db -Lx\n"
               "      backs up selvira_db at once\n"
               "  arkavo -E -B -T -Lx\n"
               "      backs up every selvira_ schema at once (the nightly job)\n"
               "  arkavo -H -R -T -Lselvira_db_05032024_142301_007.zip\n"
               "      prepares the restore of that archive and waits for the operator\n"
               "  arkavo -E -V -Dselvira_db -Lselvira_db_05032024_142301_007.zip\n"
               "      verifies that archive at once (-CDropBox: the newest one there)\n"
               "\n"
               "Every backup records in its archive each table's row count and a digest of\n"
               "its rows, and the database's objects; every restore compares the database\n"
               "it loaded with that record and fails when they differ ([restore] Verify=0\n"
               "in arkavo.conf switches the check off). Archives without the record\n"
               "restore without a check.\n"
               "\n"
               "Exit status: 0 when the job ended normally, non-zero when a failure was\n"
               "shown (a parameter that fails its check included). Without a display the\n"
               "program runs on Qt's offscreen platform and writes its messages to\n"
               "standard error.\n"
               "\n"
               "Files beside the executable, in %2:\n"
               "  arkavo.conf       settings: [connection] EncodedPassword is the output of\n"
               "                    printf '%s' 'the password' | arkavo-encode-password\n"
               "                    (every setting: arkavo.conf.example)\n"
               "  Yedekler/         the backup archives\n"
               "  Logs/Restore.Log  one line per restore attempt\n"
               "  Logs/Verify.Log   the lines of every verification run\n"
               "  Logs/Cloud.Log    one line per cloud copy\n"
               "The program does not create Yedekler and Logs; an install does.\n")
        .arg(QStringLiteral(ARKAVO_VERSION), programFolder);
}

namespace {
// Writes UTF-8 whatever the locale, so the Turkish letters keep their bytes. The flush pushes
// buffered text out now, and its failure turns the status into 1.
int print(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
}  // namespace

// The count is tested first, so argv[1] is read only when a parameter was given. The comparison is
// exact: "--Help", or "--help" in second place, returns nothing.
std::optional<int> Answer(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    if (std::strcmp(argv[1], "--version") == 0) return print(VersionText());
    if (std::strcmp(argv[1], "--help") == 0) {
        // Only for the executable's folder; no window system is touched.
        const QCoreApplication core(argc, argv);
        return print(HelpText(QCoreApplication::applicationDirPath()));
    }
    return std::nullopt;
}

}  // namespace HelpVersion
