#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "app/binlog/LogChain.h"
#include "app/binlog/LogCoverage.h"

// What the archived log holds that no kept archive needs.
struct TLogPrune {
    QStringList files;   // full paths of log files
    QStringList chains;  // folders of ended chains none of whose files is needed
};

namespace LogRetention {

// The oldest archive of `places` (every database's kept archives) that lies
// in one of `chains` (LogCoverage::ChainOf) needs its chain's files from its
// own file on, and every later chain; the files before it in its chain and
// every chain begun before that one go. The file being written (the last
// one of a chain that goes on) never goes. Nothing goes when no archive
// lies in a chain: nothing tells what a restore may need.
TLogPrune Unneeded(const std::vector<TArchivePlace>& places, const std::vector<TLogChain>& chains);

// Removes what `prune` names from the disk; returns the names removed (a
// file's name, a chain's folder name), in order. What cannot be removed
// stays, and is tried again the next time.
QStringList Remove(const TLogPrune& prune);

}  // namespace LogRetention
