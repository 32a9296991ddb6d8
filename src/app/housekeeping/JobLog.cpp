#include "app/housekeeping/JobLog.h"

#include <cerrno>
#include <cstdio>

#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include "platform/rtl/Conversions.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"

namespace {

constexpr int kMaxLines = 500;

// The numbers operators know from the system's own I/O errors.
int ioErrorNumber(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            return 3;  // path not found
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return 5;  // access denied
        default:
            return err;
    }
}

QStringList splitLines(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();  // the final line break
    return lines;
}

}  // namespace

QString LogField(const QString& text) {
    if (!text.contains(u'|') && !text.contains(u'%')) return text;
    QString field = text;
    field.replace(u'%', QStringLiteral("%25"));
    field.replace(u'|', QStringLiteral("%7C"));
    return field;
}

QString LogLine(const QStringList& fields) {
    QStringList escaped;
    for (const QString& field : fields) escaped << LogField(field);
    return escaped.join(u'|');
}

QStringList LogFields(const QString& line) {
    QStringList fields = line.split(u'|');
    for (QString& field : fields) {
        if (!field.contains(u'%')) continue;
        field.replace(QStringLiteral("%7C"), QStringLiteral("|"));
        field.replace(QStringLiteral("%25"), QStringLiteral("%"));
    }
    return fields;
}

QStringList LogLines(const QByteArray& path) {
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return splitLines(file.readAll());
}

bool IsFailureField(const QString& field) {
    return field.startsWith(QLatin1String("HATA")) ||
           field.startsWith(QStringLiteral("DOĞRULANAMADI"));
}

void WriteRestoreLog(const QByteArray& programFolder, const QString& archivePath) {
    AppendLogLine(programFolder + "Logs/Restore.Log",
                  LogLine({rtl::DateTimeToStr(rtl::Now()), archivePath}));
}

void AppendLogLine(const QByteArray& path, const QString& text) {
    {
        std::FILE* f = std::fopen(path.constData(), "ab");
        if (!f) throw Exception(QStringLiteral("IOError: %1").arg(ioErrorNumber(errno)));
        // One entry, one line: a name with a line break cannot forge another.
        const QByteArray line = rtl::OneLine(text).toUtf8() + "\r\n";
        // The error of the call that failed: a full disk shows as late as the
        // close, when the buffer is written; an errno left from before would
        // name another reason.
        errno = 0;
        const bool written = std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()),
                                         f) == static_cast<size_t>(line.size());
        int err = written ? 0 : errno;
        const bool closed = std::fclose(f) == 0;
        if (closed && written)
            err = 0;
        else if (!closed && err == 0)
            err = errno;
        if (!written || !closed)
            throw Exception(QStringLiteral("IOError: %1").arg(ioErrorNumber(err != 0 ? err : EIO)));
    }

    const QString name = QString::fromUtf8(path);
    QFile in(name);
    if (!in.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(name, in.errorString()));
    QStringList lines = splitLines(in.readAll());
    in.close();
    if (lines.size() >= kMaxLines) lines.removeFirst();

    QSaveFile out(name);
    if (!out.open(QIODevice::WriteOnly))
        throw Exception(
            QStringLiteral("Cannot create file \"%1\". %2").arg(name, out.errorString()));
    QByteArray bytes;
    for (const QString& l : lines) bytes += l.toUtf8() + "\r\n";
    out.write(bytes);
    if (!out.commit())
        throw Exception(
            QStringLiteral("Cannot create file \"%1\". %2").arg(name, out.errorString()));
}
