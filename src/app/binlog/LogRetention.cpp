/*
 * Works out which archived log files can go by finding the earliest place in the log that an
 * archive still starts from, then marking what lies before it, chain by chain.
 */
#include "app/binlog/LogRetention.h"

#include <algorithm>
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
        // Tuples compare chain first, then file, then offset, so a place in an earlier chain wins
        // whatever its offset.
        if (std::get<0>(oldest) < 0 || at < oldest) oldest = at;
    }
    TLogPrune prune;
    prune.unneeded.assign(chains.size(), 0);
    const auto [decider, firstNeeded, offset] = oldest;
    if (decider < 0) return prune;
    for (int c = 0; c <= decider; ++c) {
        const TLogChain& chain = chains[static_cast<std::size_t>(c)];
        // The file being written never goes (a chain that goes on ends in it).
        const bool writing = chain.ended.isEmpty();
        int& unneeded = prune.unneeded[static_cast<std::size_t>(c)];
        if (c < decider && !writing) {
            prune.chains << chain.folder;
            unneeded = static_cast<int>(chain.files.size());
            continue;
        }
        const int end =
            c < decider ? static_cast<int>(chain.files.size()) - (writing ? 1 : 0) : firstNeeded;
        // In the deciding chain, a place in the file at index 3 gives 3: files 0, 1 and 2 go, and
        // file 3 stays whole. The floor covers a chain being written that lists no files, where
        // the end is -1.
        unneeded = std::max(0, end);
        for (int i = 0; i < end; ++i) {
            const TLogFile& file = chain.files[static_cast<std::size_t>(i)];
            if (file.present) prune.files << chain.PathOf(file);
        }
    }
    return prune;
}

}  // namespace LogRetention
