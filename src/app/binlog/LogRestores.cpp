/*
 * Turns a restore into one line of text and back, and keeps those lines in a record under the
 * archived log's root folder. Writing goes through Line to an append that is synced; reading goes
 * line by line through FromLine, which gives nothing for a line it cannot read in full. The two
 * directions must agree on field order, units and the dash for an empty value, so changing one
 * means changing the other.
 */
#include "app/binlog/LogRestores.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>

#include "app/housekeeping/JobLog.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/UniqueFd.h"

namespace {

// FromLine refuses a line with any other count, so a field added in Line has to be counted here
// too.
constexpr int kFields = 8;

// A field as LogField wrote it, back.
QString Unfield(const QByteArray& field) {
    // The bar is decoded before the percent sign so that nothing is decoded twice: a name holding
    // the text %7C is stored as %257C, which the first replacement leaves alone and the second
    // turns back into %7C. The other way round it would end as a bar.
    return QString::fromUtf8(field)
        .replace(QStringLiteral("%7C"), QStringLiteral("|"))
        .replace(QStringLiteral("%25"), QStringLiteral("%"));
}

QString Dash(const QString& text) {
    return text.isEmpty() ? QStringLiteral("-") : text;
}

QString Undash(const QString& text) {
    return text == QLatin1String("-") ? QString() : text;
}

// The numbers of a line's fields: whether every one read.
struct TNumbers {
    bool ok = true;
    template <typename TText>
    qint64 operator()(const TText& text) {
        bool good = false;
        const qint64 n = text.toLongLong(&good);
        // Once false it stays false, so a caller reads all its numbers and checks one flag at the
        // end; a field that fails reads as 0 meanwhile.
        ok = ok && good;
        return n;
    }
};

// A stretch as its field holds it.
QString StretchText(const TReplayedStretch& s) {
    // The server id is left out: Stretch gets it back from the line the stretch stands in. The
    // taken time is in milliseconds, the end moment in whole seconds.
    return QStringLiteral("%1,%2,%3,%4,%5,%6,%7")
        .arg(s.from.file)
        .arg(s.from.offset)
        .arg(s.from.taken.toMSecsSinceEpoch())
        .arg(s.upTo.chain, s.upTo.file)
        .arg(s.upTo.offset)
        .arg(s.upTo.moment ? QString::number(s.upTo.moment->toSecsSinceEpoch())
                           : QStringLiteral("-"));
}

std::optional<TReplayedStretch> Stretch(const QString& text, std::uint32_t serverId) {
    const QStringList f = text.split(u',');
    if (f.size() != 7) return std::nullopt;
    TNumbers number;
    TReplayedStretch s;
    s.from.file = f[0];
    s.from.offset = number(f[1]);
    s.from.taken = QDateTime::fromMSecsSinceEpoch(number(f[2]));
    s.from.serverId = serverId;
    s.upTo.chain = f[3];
    s.upTo.file = f[4];
    s.upTo.offset = number(f[5]);
    if (f[6] != QLatin1String("-")) s.upTo.moment = QDateTime::fromSecsSinceEpoch(number(f[6]));
    if (!number.ok || s.from.file.isEmpty() || s.upTo.file.isEmpty()) return std::nullopt;
    return s;
}

}  // namespace

namespace LogRestores {

QString Path(const QString& backupFolder) {
    return LogChains::Root(backupFolder) + QStringLiteral("/restores.txt");
}

QByteArray Line(const TArchivePlace& restore) {
    const TLogPosition& p = restore.position;
    QStringList stretches;
    for (const TReplayedStretch& s : restore.replayed) stretches << StretchText(s);
    return LogLine({QString::number(p.taken.toMSecsSinceEpoch()), restore.database,
                    Dash(restore.name), p.file, QString::number(p.offset),
                    QString::number(p.serverId), Dash(p.gtid),
                    Dash(stretches.join(QStringLiteral(";")))})
               .toUtf8() +
           '\n';
}

std::optional<TArchivePlace> FromLine(const QByteArray& line) {
    // Splitting comes before decoding, so a bar inside a name, still encoded here, does not count
    // as a separator.
    const QList<QByteArray> f = line.trimmed().split('|');
    if (f.size() != kFields) return std::nullopt;
    TNumbers number;
    TArchivePlace place;
    place.restore = true;
    place.position.taken = QDateTime::fromMSecsSinceEpoch(number(f[0]));
    place.database = Unfield(f[1]);
    place.name = Undash(Unfield(f[2]));
    place.position.file = Unfield(f[3]);
    place.position.offset = number(f[4]);
    place.position.serverId = static_cast<std::uint32_t>(number(f[5]));
    place.position.gtid = Undash(Unfield(f[6]));
    // An empty name is let through, since it marks a restore from which nothing is carried
    // forward.
    if (!number.ok || place.database.isEmpty() || place.position.file.isEmpty())
        return std::nullopt;
    const QString stretches = Undash(Unfield(f[7]));
    for (const QString& text : stretches.split(u';', Qt::SkipEmptyParts)) {
        const std::optional<TReplayedStretch> s = Stretch(text, place.position.serverId);
        // One bad stretch drops the whole line: a place with a stretch missing would claim less
        // replayed log than the restore ran.
        if (!s) return std::nullopt;
        place.replayed.push_back(*s);
    }
    return place;
}

std::vector<TArchivePlace> Read(const QString& backupFolder, const QString& database) {
    std::vector<TArchivePlace> restores;
    QFile file(Path(backupFolder));
    if (!file.open(QIODevice::ReadOnly)) return restores;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.trimmed().isEmpty()) continue;
        std::optional<TArchivePlace> place = FromLine(line);
        if (place && (database.isEmpty() || place->database == database))
            restores.push_back(std::move(*place));
    }
    return restores;
}

void Append(const QString& backupFolder, const TArchivePlace& restore) {
    const QString root = LogChains::Root(backupFolder);
    const QString path = Path(backupFolder);
    const auto fail = [&path](int error) {
        throw Exception(QStringLiteral("İkili günlüğün geri yükleme kaydı (%1) yazılamadı: %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(error))));
    };
    if (!QDir().mkpath(root)) fail(errno);
    // One write of the whole line to a file opened for appending: lines of
    // restores at the same time do not mix.
    const QByteArray line = Line(restore);
    rtl::UniqueFd fd(::open(QFile::encodeName(path).constData(),
                            O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) fail(errno);
    // A short write counts as a failure, and fsync runs only after a full one, so a normal return
    // means the line was synced.
    if (::write(fd.get(), line.constData(), static_cast<size_t>(line.size())) != line.size() ||
        ::fsync(fd.get()) != 0)
        fail(errno);
}

}  // namespace LogRestores
