/*
 * Runs the sendmail program once for one message and turns the way it ended into a text: empty
 * when it exited with 0, else a Turkish sentence saying what went wrong. The calling thread is
 * blocked meanwhile.
 */
#include "app/notify/Sendmail.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include "platform/rtl/Conversions.h"

namespace {

// What the program wrote on its standard error, on one line: the first few
// of its lines.
QString errorLines(QProcess& p) {
    QStringList lines;
    // Blank lines are skipped and do not count towards the three: "a\n\nb\n" gives "a / b".
    for (const QString& line : QString::fromUtf8(p.readAllStandardError()).split(u'\n')) {
        if (!line.trimmed().isEmpty()) lines << line.trimmed();
        if (lines.size() == 3) break;
    }
    return rtl::OneLine(lines.join(QStringLiteral(" / ")));
}

}  // namespace

QString Sendmail(const QString& program, const QByteArray& message, int timeoutMs) {
    QProcess p;  // its destructor ends a program that would not stop
    p.setProgram(program);
    // With -t the program takes the recipients from the message's own headers, so none are passed
    // here. With -i a line holding a single dot does not end the message.
    p.setArguments({QStringLiteral("-t"), QStringLiteral("-i")});
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QIODevice::ReadWrite);
    if (!p.waitForStarted(timeoutMs))
        return QStringLiteral("%1 programı başlatılamadı (%2).").arg(program, p.errorString());
    p.write(message);
    // The program reads up to the end of its input; without this it would wait for more until the
    // timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Waits for the killed process to be gone, but for a limited time.
        p.waitForFinished(5000);
        // 30000 ms is shown as "30" and 2500 ms as "2,5", with the Turkish decimal comma.
        return QStringLiteral("%1 programı %2 saniyede bitmedi; durduruldu.")
            .arg(program, QString::number(timeoutMs / 1000.0, 'f', timeoutMs % 1000 == 0 ? 0 : 1)
                              .replace(u'.', u','));
    }
    // Checked first, because the exit code means nothing after a crash.
    if (p.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("%1 programı yarıda sona erdi (%2).").arg(program, errorLines(p));
    if (p.exitCode() != 0) {
        const QString why = errorLines(p);
        return QStringLiteral("%1 programı postayı kabul etmedi (çıkış durumu %2)%3")
            .arg(program, QString::number(p.exitCode()),
                 why.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + why);
    }
    return {};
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
