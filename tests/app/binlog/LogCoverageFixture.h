#pragma once

// Chains and archive places made in memory, as LogChains::Read and
// LogCoverage::ArchivePlaces would give them, for the pure functions over
// them.

#include <QDateTime>
#include <QStringList>
#include <vector>

#include "app/binlog/LogChain.h"
#include "app/binlog/LogCoverage.h"

namespace coverage {

// Seconds since 1970 of a moment on 5 March 2026, local time.
inline qint64 At(int hour, int minute = 0, int second = 0) {
    return QDateTime(QDate(2026, 3, 5), QTime(hour, minute, second)).toSecsSinceEpoch();
}

// A file of a chain: closed unless it is the last one a chain goes on with.
inline TLogFile File(const char* name, qint64 size, qint64 first, qint64 last, bool closed = true) {
    TLogFile f;
    f.name = QString::fromLatin1(name);
    f.size = size;
    f.first = first;
    f.last = last;
    f.closed = closed;
    return f;
}

inline TLogChain Chain(const char* id, std::vector<TLogFile> files, const char* ended = "") {
    TLogChain c;
    c.folder = QStringLiteral("/y/binlog/") + QString::fromLatin1(id);
    c.serverId = 1;
    c.started = QDateTime::fromSecsSinceEpoch(files.empty() ? 0 : files.front().first);
    c.files = std::move(files);
    c.ended = QString::fromUtf8(ended);
    return c;
}

inline TArchivePlace Place(const char* name, const char* file, qint64 offset, qint64 taken) {
    TArchivePlace p;
    p.name = QString::fromLatin1(name);
    p.database = QStringLiteral("selvira_db");
    p.position.file = QString::fromLatin1(file);
    p.position.offset = offset;
    p.position.serverId = 1;
    p.position.taken = QDateTime::fromSecsSinceEpoch(taken).addMSecs(250);
    return p;
}

// The last `parts` parts of each path ("chain/file", "file").
inline QStringList Names(const QStringList& paths, int parts) {
    QStringList names;
    for (const QString& p : paths) names << p.section(u'/', -parts);
    return names;
}

// The log from 01:00 to 03:00 in a chain that ended in a gap, then from
// 05:00 on in one that goes on.
inline std::vector<TLogChain> TwoChains() {
    return {
        Chain("eski",
              {File("binlog.000001", 900, At(1), At(2)), File("binlog.000002", 800, At(2), At(3))},
              "boşluk: sunucu binlog.000003 dosyasını artık tutmuyor"),
        Chain("yeni",
              {File("binlog.000005", 700, At(5), At(6)), File("binlog.000006", 600, At(6), At(7)),
               File("binlog.000007", 300, At(7), At(8), false)})};
}

}  // namespace coverage
