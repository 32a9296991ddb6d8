/*
 * Answers how the backups stand, once for the command line and once for the window. Both ways go
 * through Current, which reads the settings first, then the program folder's logs, locks and
 * archives, and has ComputeStatus judge them. They differ only in the text they make of the
 * result: Answer prints the full report and returns its exit status, WindowLine returns one line.
 */
#include "app/status/StatusCommand.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>

#include "platform/rtl/Config.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StandardStreams.h"

namespace StatusCommand {

TCurrent Current(const QString& programFolder, const QString& only, const QDateTime& now) {
    TCurrent current;
    current.now = now;
    const TSettingsRead read = ReadSettings(kStatusTask);
    current.settings = read.values.status;
    // Without valid ages no state can be judged, so the folder is not even read and the problems
    // become the report's text.
    if (!read.Ok()) {
        current.report.state = TStatusState::Unknown;
        current.report.problem = read.problems.join(u' ');
        return current;
    }
    const TStatusSources sources = TStatusSources::Read(programFolder);
    TLocalFolder archives(sources.backupFolder);
    current.report = ComputeStatus(sources, archives, now, current.settings, only);
    return current;
}

std::optional<int> Answer(int argc, char** argv, bool english) {
    if (argc < 2 || std::strcmp(argv[1], "--status") != 0) return std::nullopt;
    const QCoreApplication core(argc, argv);
    rtl::SetProgramFormat();
    const TStatusLanguage language = english ? TStatusLanguage::English : TStatusLanguage::Turkish;
    QString only;
    if (argc > 2) only = QString::fromLocal8Bit(argv[2]);
    // "-D" alone is refused because mid(2) would leave an empty name, which Current takes as every
    // database; "-Dselvira_a" asks for "selvira_a".
    if (argc > 3 || (argc > 2 && (!only.startsWith(QLatin1String("-D")) || only.size() < 3))) {
        rtl::WriteText(
            stdout, english
                        ? QStringLiteral("ARKAVO UNKNOWN - usage: arkavo --status [-D<database>]\n")
                        : QStringLiteral("ARKAVO UNKNOWN - kullanım: arkavo --status "
                                         "[-D<veri tabanı>]\n"));
        // A usage error must not exit with 0, 1 or 2, which a monitoring system would read as a
        // verdict on the backups.
        return static_cast<int>(TStatusState::Unknown);
    }
    const TCurrent current =
        Current(rtl::ExecutableFolder() + u'/', only.mid(2), rtl::CurrentDateTime());
    rtl::WriteText(stdout, StatusText(current.report, current.now, current.settings, language));
    return current.report.ExitCode();
}

QString WindowLine(const QString& programFolder) {
    const TCurrent current = Current(programFolder, QString(), rtl::CurrentDateTime());
    return StatusLine(current.report, current.now, current.settings);
}

}  // namespace StatusCommand
