#include "app/binlog/LogRetention.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <tuple>

namespace LogRetention {

TLogPrune Unneeded(const std::vector<TArchivePlace>& places, const std::vector<TLogChain>& chains) {
    // The oldest place in the log's order: chain, file, offset.
    std::tuple<int, int, qint64> oldest{-1, -1, -1};
    for (const TArchivePlace& place : places) {
        const int c = LogCoverage::ChainOf(place.position, chains);
        if (c < 0) continue;
        const std::tuple<int, int, qint64> at{
            c, LogCoverage::FileIndex(chains[static_cast<std::size_t>(c)], place.position.file),
            place.position.offset};
        if (std::get<0>(oldest) < 0 || at < oldest) oldest = at;
    }
    TLogPrune prune;
    const auto [decider, firstNeeded, offset] = oldest;
    if (decider < 0) return prune;
    for (int c = 0; c <= decider; ++c) {
        const TLogChain& chain = chains[static_cast<std::size_t>(c)];
        if (c < decider && !chain.ended.isEmpty()) {
            prune.chains << chain.folder;
            continue;
        }
        const int end = c < decider ? static_cast<int>(chain.files.size()) : firstNeeded;
        for (int i = 0; i < end; ++i) {
            const TLogFile& file = chain.files[static_cast<std::size_t>(i)];
            const bool writing = chain.ended.isEmpty() && i + 1 == int(chain.files.size());
            if (file.present && !writing) prune.files << chain.PathOf(file);
        }
    }
    return prune;
}

QStringList Remove(const TLogPrune& prune) {
    QStringList removed;
    for (const QString& path : prune.files)
        if (QFile::remove(path)) removed << QFileInfo(path).fileName();
    for (const QString& folder : prune.chains)
        if (QDir(folder).removeRecursively()) removed << QDir(folder).dirName();
    return removed;
}

}  // namespace LogRetention
