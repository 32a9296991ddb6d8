#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "app/binlog/LogChain.h"
#include "app/binlog/LogCoverage.h"

// What the archived log holds that no kept archive needs.
struct TLogPrune {
    QStringList files;   // full paths of log files on the disk
    QStringList chains;  // folders of ended chains none of whose files is needed
    // Per chain, in the order given: how many of its first files no archive
    // needs, on the disk or not (their copies elsewhere go too).
    std::vector<int> unneeded;
};

namespace LogRetention {

// The oldest archive of `places` (every database's kept archives) that lies
// in one of `chains` (LogCoverage::ChainOf) needs its chain's files from its
// own file on, and every later chain; the files before it in its chain and
// every chain begun before that one go. The file being written (the last
// one of a chain that goes on) never goes. Nothing goes when no archive
// lies in a chain: nothing tells what a restore may need.
TLogPrune Unneeded(const std::vector<TArchivePlace>& places, const std::vector<TLogChain>& chains);

}  // namespace LogRetention
