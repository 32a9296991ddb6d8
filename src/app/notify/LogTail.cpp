#include "app/notify/LogTail.h"

#include "app/housekeeping/JobLog.h"

namespace {

// Enough of the end to find it again among lines alike: a log's lines carry
// their time, and a run rarely writes this many in one second.
constexpr qsizetype kNoted = 8;

}  // namespace

TLogTail::TLogTail(QByteArray path) : path_(std::move(path)) {
    const QStringList lines = LogLines(path_);
    noted_ = lines.mid(std::max<qsizetype>(0, lines.size() - kNoted));
}

QStringList TLogTail::NewLines() const {
    const QStringList lines = LogLines(path_);
    if (noted_.isEmpty()) return lines;
    // The last place where the noted end stands whole: what follows it is new.
    for (qsizetype end = lines.size(); end >= noted_.size(); --end) {
        bool same = true;
        for (qsizetype k = 0; k < noted_.size() && same; ++k)
            same = lines[end - noted_.size() + k] == noted_[k];
        if (same) return lines.mid(end);
    }
    return lines;
}
