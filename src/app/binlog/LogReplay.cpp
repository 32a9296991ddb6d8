/*
 * Plans and runs the carrying forward of a restored archive through the archived binary log up to
 * a target, which is a moment, a place in a file or the log's end. Plan picks an archive and turns
 * the way from it to the target into segments, or refuses and lists the time ranges that can be
 * reached. Run streams each segment through a decoder into the restore, with the command line that
 * Arguments builds. SelectedElsewhere reads the same byte ranges directly, to find statements that
 * the decoder's database filter would drop. Segments have to be replayed in the order Segments()
 * gives.
 */
#include "app/binlog/LogReplay.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <tuple>

#include "app/binlog/LogDecoder.h"
#include "app/binlog/LogEvents.h"
#include "dump/DADump.h"
#include "platform/rtl/Conversions.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/ScopeGuard.h"
#include "script/DatabaseRename.h"

TReplayTarget TReplaySegment::End() const {
    TReplayTarget end;
    end.chain = chain;
    end.file = stopFile;
    end.offset = stopOffset;
    end.moment = stopMoment;
    return end;
}

qint64 TReplaySegment::Bytes() const {
    qint64 bytes = 0;
    // A range that runs backwards counts as zero, so it can't lower the total the progress is
    // measured against.
    for (const auto& [from, to] : ranges) bytes += std::max<qint64>(0, to - from);
    return bytes;
}

// The plan is itself the last segment, after those that repeat earlier replays. The pointers lead
// into the plan, so it must outlive the list and stay unchanged while the list is in use.
std::vector<const TReplaySegment*> TReplayPlan::Segments() const {
    std::vector<const TReplaySegment*> all;
    for (const TReplaySegment& s : before) all.push_back(&s);
    all.push_back(this);
    return all;
}

std::vector<TReplayedStretch> TReplayPlan::Replayed() const {
    // Starts from what the archive's place had already replayed, so the record covers the whole
    // way from the original archive. The plan's own stretch is added when it has files to read.
    std::vector<TReplayedStretch> replayed = archive.replayed;
    TReplayedStretch own;
    own.from = archive.position;
    own.upTo = End();
    if (!files.isEmpty()) replayed.push_back(own);
    return replayed;
}

namespace LogReplay {

namespace {

QString Shown(qint64 seconds) {
    return LogCoverage::ShownMoment(QDateTime::fromSecsSinceEpoch(seconds));
}

// Where `position` stands among `chains`: its chain, file and offset, in
// the log's order; the chain -1 when none holds it.
std::tuple<int, int, qint64> Order(const TLogPosition& position,
                                   const std::vector<TLogChain>& chains) {
    const int c = LogCoverage::ChainOf(position, chains);
    if (c < 0) return {-1, -1, 0};
    return {c, LogCoverage::FileIndex(chains[static_cast<std::size_t>(c)], position.file),
            position.offset};
}

// Whether `position` comes before the target in the log.
bool Before(const TLogPosition& position, const std::vector<TLogChain>& chains,
            const TReplayTarget& target) {
    // Compares milliseconds with the start of the target's second. An archive taken at
    // 10:00:00.500 is not before a target of 10:00:00, as it may already hold changes of that
    // second.
    if (target.moment)
        return position.taken.toMSecsSinceEpoch() <= target.moment->toSecsSinceEpoch() * 1000;
    // No moment and no file means the log's end, and every place comes before that.
    if (target.file.isEmpty()) return true;
    const auto [c, at, offset] = Order(position, chains);
    if (c < 0) return false;
    for (std::size_t t = 0; t < chains.size(); ++t) {
        if (chains[t].Id() != target.chain) continue;
        // The chains stand in the log's order, so a place in an earlier chain is before the target
        // whatever its file and offset.
        if (static_cast<std::size_t>(c) < t) return true;
        if (static_cast<std::size_t>(c) > t) return false;
        const int to = LogCoverage::FileIndex(chains[t], target.file);
        // The file's index decides first, then the offset, and an equal position counts as before.
        // A target file the chain doesn't list gives -1 and so false.
        return to >= 0 && std::tie(at, offset) <= std::tie(to, target.offset);
    }
    return false;
}

// The restore kept out of the log, before the target, that the base at
// `place` cannot be carried past: the latest one after it; null for none.
const TArchivePlace* CutBy(const TArchivePlace& place, const std::vector<TArchivePlace>& places,
                           const std::vector<TLogChain>& chains, const TReplayTarget& target) {
    // With an archive from Monday and such a restore on Wednesday, a target on Friday is cut but
    // one on Tuesday is not, because the restore then lies after the target.
    const TArchivePlace* cut = nullptr;
    for (const TArchivePlace& restore : places) {
        if (!restore.restore || restore.position.taken <= place.position.taken ||
            !Before(restore.position, chains, target))
            continue;
        if (!cut || restore.position.taken > cut->position.taken) cut = &restore;
    }
    return cut;
}

// The files of `chain` from `from` up to `upTo`, which lies in it (its
// file, or its moment); `beyondEnd`: to the chain's end. A refusal when a
// file is no longer on the disk.
std::variant<TReplaySegment, QString> Segment(const TLogChain& chain, const TLogPosition& from,
                                              const TReplayTarget& upTo, bool beyondEnd) {
    TReplaySegment segment;
    segment.chain = chain.Id();
    const int first = LogCoverage::FileIndex(chain, from.file);
    int lastFile = static_cast<int>(chain.files.size()) - 1;
    // Left empty when the target lies past the chain's end, so that the segment runs to the last
    // file's recorded size with no stop time.
    const std::optional<qint64> moment =
        upTo.moment && !beyondEnd ? std::optional<qint64>(upTo.moment->toSecsSinceEpoch())
                                  : std::nullopt;
    if (!upTo.file.isEmpty()) {
        // Taking the larger index keeps the range from ending before its first file, also when the
        // lookup fails with -1.
        lastFile = std::max(first, LogCoverage::FileIndex(chain, upTo.file));
    } else if (moment) {
        // A file that began at the moment or later holds nothing before it.
        while (lastFile > first && chain.files[static_cast<std::size_t>(lastFile)].first >= *moment)
            --lastFile;
    }
    // Checked before anything is added, because a replay that skipped a file would apply later
    // changes to a state that lacks the earlier ones.
    for (int i = first; i <= lastFile; ++i) {
        const TLogFile& file = chain.files[static_cast<std::size_t>(i)];
        if (!file.present) return QStringLiteral("%1 günlük dosyası arşivde yok").arg(file.name);
    }
    // The start and stop are filled in even if no file is added below. An empty file list is the
    // sign for "nothing to replay" that Replayed, Summary and Run test.
    segment.startOffset = from.offset;
    const TLogFile& end = chain.files[static_cast<std::size_t>(lastFile)];
    segment.stopFile = end.name;
    segment.stopOffset = upTo.file.isEmpty() ? end.size : upTo.offset;
    if (moment) segment.stopMoment = QDateTime::fromSecsSinceEpoch(*moment);
    // A place at or past what the log holds for good: nothing follows it.
    if (first == lastFile && segment.startOffset >= segment.stopOffset) return segment;
    // From offset 900 in the first of three files to 500 in the third, with sizes of 2000 and 3000
    // for the first two, the ranges are 900 to 2000, 4 to 3000 and 4 to 500.
    for (int i = first; i <= lastFile; ++i) {
        const TLogFile& file = chain.files[static_cast<std::size_t>(i)];
        segment.files << chain.PathOf(file);
        segment.ranges.emplace_back(i == first ? segment.startOffset : LogEvents::kFirstEventOffset,
                                    i == lastFile ? segment.stopOffset : file.size);
    }
    return segment;
}

}  // namespace

QStringList Available(const std::vector<TArchivePlace>& places,
                      const std::vector<TLogChain>& chains) {
    // From each place the log carries forward: to its chain's end, or to
    // the first restore after it that the log does not hold.
    std::vector<std::pair<qint64, qint64>> windows;
    for (const TArchivePlace& place : places) {
        const int c = LogCoverage::ChainOf(place.position, chains);
        // A place without a name has no archive to start from, so it opens no window, though as a
        // restore it can still shorten those of others below.
        if (c < 0 || place.name.isEmpty()) continue;
        const qint64 from = place.position.taken.toSecsSinceEpoch();
        // The larger value keeps a window from ending before it starts when the archive is newer
        // than the last event covered.
        qint64 to = std::max(chains[static_cast<std::size_t>(c)].CoveredUntil(), from);
        for (const TArchivePlace& restore : places)
            if (restore.restore && restore.position.taken > place.position.taken)
                to = std::min(to, restore.position.taken.toSecsSinceEpoch());
        windows.emplace_back(from, to);
    }
    std::sort(windows.begin(), windows.end());
    QStringList stretches;
    for (std::size_t i = 0; i < windows.size();) {
        auto [from, to] = windows[i];
        // The windows are sorted by start, so one pass merges those that overlap or touch: 1–5,
        // 4–9 and 12–15 become 1–9 and 12–15.
        for (++i; i < windows.size() && windows[i].first <= to; ++i)
            to = std::max(to, windows[i].second);
        stretches << QStringLiteral("%1 – %2").arg(Shown(from), Shown(to));
    }
    return stretches;
}

// Tries the places in the order given and returns a plan for the first that works, so a list with
// the newest first gives the shortest replay. A place after the target or cut off by a restore is
// passed over for the next one, while a gap or a missing file refuses at once.
std::variant<TReplayPlan, TReplayRefusal> Plan(const QString& database,
                                               const std::vector<TArchivePlace>& places,
                                               const std::vector<TLogChain>& chains,
                                               const TReplayTarget& target, const QString& only) {
    const auto refuse = [&](const QString& why, bool gap = false) {
        QString message = QStringLiteral("Hata - %1 veri tabanı istenen ana geri yüklenemez: %2.")
                              .arg(database, why);
        const QStringList available = Available(places, chains);
        message += available.isEmpty()
                       ? QStringLiteral(" Arşivlenmiş ikili günlükte yeri bilinen bir yedeği yok.")
                       : QStringLiteral("\r\nGeri yüklenebilecek zaman aralıkları: ") +
                             available.join(QStringLiteral("; ")) + u'.';
        return TReplayRefusal{message, gap};
    };
    bool placed = false;  // some archive lies in a chain
    // Kept from the first place that was cut off, for the refusal's text if no other place works.
    const TArchivePlace* cut = nullptr;
    for (const TArchivePlace& place : places) {
        if (place.name.isEmpty() || (!only.isEmpty() && place.name != only)) continue;
        const int c = LogCoverage::ChainOf(place.position, chains);
        if (c < 0) continue;
        placed = true;
        const TLogChain& chain = chains[static_cast<std::size_t>(c)];
        if (!Before(place.position, chains, target)) continue;
        if (const TArchivePlace* by = CutBy(place, places, chains, target)) {
            if (!cut) cut = by;
            continue;
        }
        TReplayPlan plan;
        plan.archive = place;
        plan.askedMoment = target.moment;
        plan.toPlace = !target.file.isEmpty();
        const qint64 last = chain.CoveredUntil();
        plan.lastEvent = QDateTime::fromSecsSinceEpoch(chain.LastEvent());
        if (target.moment && target.moment->toSecsSinceEpoch() > last) {
            // Nothing is known of the time after the chain's last event
            // once a gap ended it; while it goes on, that is all there was.
            if (!chain.ended.isEmpty())
                return refuse(
                    QStringLiteral("istenen an, arşivlenmiş ikili günlükteki bir boşluğa düşüyor "
                                   "(%1 zincirinin günlüğü %2 anında bitiyor)")
                        .arg(chain.Id(), Shown(last)),
                    true);
            plan.beyondEnd = true;
        }
        // What a restore the place stands for replayed, again.
        for (const TReplayedStretch& stretch : place.replayed) {
            // An earlier replay may have run over a different chain than the one the place lies
            // in, so each stretch looks up its own.
            const int sc = LogCoverage::ChainOf(stretch.from, chains);
            if (sc < 0)
                return refuse(QStringLiteral("%1 yedeğinin geri yüklendikten sonra işlenen "
                                             "ikili günlüğü arşivde yok")
                                  .arg(place.name));
            // Earlier stretches end at their recorded stop, hence the false; running past the end
            // concerns the new target alone.
            auto segment =
                Segment(chains[static_cast<std::size_t>(sc)], stretch.from, stretch.upTo, false);
            if (const QString* missing = std::get_if<QString>(&segment)) return refuse(*missing);
            plan.before.push_back(std::get<TReplaySegment>(std::move(segment)));
        }
        auto own = Segment(chain, place.position, target, plan.beyondEnd);
        if (const QString* missing = std::get_if<QString>(&own)) return refuse(*missing);
        // Assigns the base part alone, so the archive, the earlier segments and the flags set
        // above are kept.
        static_cast<TReplaySegment&>(plan) = std::get<TReplaySegment>(std::move(own));
        return plan;
    }
    // From here on no place was usable, and the reasons are tested from the most specific to the
    // most general. `placed` tells "the log doesn't reach the archive" from "the archive is too
    // late or cut off".
    if (!only.isEmpty() && !placed)
        return refuse(QStringLiteral("seçilen %1 yedeğinin ikili günlükteki yeri arşivlenmiş "
                                     "günlükte yok")
                          .arg(only));
    if (!placed)
        return refuse(
            QStringLiteral("arşivlenmiş ikili günlük bu veri tabanının hiçbir yedeğine "
                           "ulaşmıyor"));
    if (cut)
        return refuse(QStringLiteral("%1 anında veri tabanı ikili günlüğün dışında geri "
                                     "yüklendi; o andan sonrası için ondan sonra alınmış bir "
                                     "yedek ya da o geri yüklemenin kendi arşivi gerekir")
                          .arg(LogCoverage::ShownMoment(cut->position.taken)));
    if (!only.isEmpty())
        return refuse(
            target.moment
                ? QStringLiteral("seçilen %1 yedeği istenen andan (%2) sonra alınmış")
                      .arg(only, LogCoverage::ShownMoment(*target.moment))
                : QStringLiteral("seçilen %1 yedeği seçilen komuttan sonra alınmış").arg(only));
    return refuse(target.moment ? QStringLiteral("istenen an (%1), ikili günlükte yeri bilinen en "
                                                 "eski yedekten önce")
                                      .arg(LogCoverage::ShownMoment(*target.moment))
                                : QStringLiteral("seçilen komut, ikili günlükte yeri bilinen en "
                                                 "eski yedekten önce"));
}

QStringList Arguments(const TReplaySegment& segment, const QString& database,
                      const QString& rewriteTo) {
    // For mariadb-binlog the start position applies to the first file named and the stop position
    // to the last. One call can therefore cover the whole segment, as long as the files stay in
    // log order.
    QStringList args{QStringLiteral("--no-defaults"),
                     QStringLiteral("--start-position=%1").arg(segment.startOffset)};
    if (segment.stopOffset > 0)
        args << QStringLiteral("--stop-position=%1").arg(segment.stopOffset);
    // The text is in UTC and names no zone, so the program has to run with UTC as its time zone to
    // stop at the same moment. Events at that second or later are left out.
    if (segment.stopMoment)
        args << QStringLiteral("--stop-datetime=") +
                    segment.stopMoment->toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The filter keeps the events of the archive's database (it compares
    // the names the log holds, before the rewrite turns them); the rewrite
    // turns their selection and their rows' tables to the target. The names
    // a statement qualifies are the restore's to turn.
    args << QStringLiteral("--database=") + database;
    if (!rewriteTo.isEmpty())
        args << QStringLiteral("--rewrite-db=%1->%2").arg(database, rewriteTo);
    return args + segment.files;
}

// Lists the statements that ran with another database selected but name this one. The `--database`
// filter goes by the selected database, so a replay would not contain them. The texts come in
// replay order, shortened, and repeats are kept.
QStringList SelectedElsewhere(const TReplayPlan& plan, const QString& database, TNameCase names) {
    QStringList found;
    // Renames the database to itself: the rewritten text is not wanted, just the count of
    // references found along the way.
    TDatabaseRename reader(database, database, names);
    for (const TReplaySegment* segment : plan.Segments()) {
        for (qsizetype i = 0; i < segment->files.size(); ++i) {
            const auto [from, to] = segment->ranges[static_cast<std::size_t>(i)];
            QFile file(segment->files[i]);
            if (!file.open(QIODevice::ReadOnly))
                throw Exception(QStringLiteral("İkili günlük dosyası okunamadı: ") +
                                segment->files[i]);
            // The next event whole, or nothing at the file's end.
            const auto next = [&file]() -> QByteArray {
                // A header cut short, a length smaller than the header or an incomplete body gives
                // an empty result. The length test also keeps the second read from being asked for
                // a negative size.
                QByteArray event = file.read(LogEvents::kHeaderSize);
                if (event.size() < LogEvents::kHeaderSize) return {};
                const qint64 length = LogEvents::EventLength(
                    std::string_view(event.constData(), std::size_t(event.size())));
                if (length < LogEvents::kHeaderSize) return {};
                event += file.read(length - LogEvents::kHeaderSize);
                return event.size() == length ? event : QByteArray();
            };
            // The format description, first in every file, says whether
            // events end with a checksum.
            file.seek(LogEvents::kFirstEventOffset);
            // Read from the file's front even when the range starts further in, because the flag
            // is needed to cut the checksum off the statement texts below.
            const QByteArray description = next();
            const bool checksum = LogEvents::ChecksumOn(
                std::string_view(description.constData(), std::size_t(description.size())));
            file.seek(from);
            while (file.pos() < to) {
                const QByteArray event = next();
                const std::string_view bytes(event.constData(), std::size_t(event.size()));
                const std::optional<LogEvents::THeader> header = LogEvents::ReadHeader(bytes);
                // An empty or damaged event ends the reading of this file, and the loop over the
                // files goes on with the next one.
                if (!header) break;
                if (segment->stopMoment &&
                    qint64(header->timestamp) >= segment->stopMoment->toSecsSinceEpoch())
                    break;
                if (header->type != LogEvents::kQuery) continue;
                const std::optional<LogEvents::TQuery> query =
                    LogEvents::ReadQuery(bytes, checksum);
                // A statement with this database selected passes the decoder's filter and is
                // replayed, so it is not reported here.
                if (!query || SameName(QString::fromUtf8(query->database), database, names))
                    continue;
                QString text = QString::fromUtf8(query->text);
                const TStatementClass kind = ClassifyStatement(text);
                // A definition of another database's object (a view over
                // this one's tables, say) only reads this one.
                if (kind.Object != TDefinedKind::None && kind.Kind != TStatementKind::DropTable &&
                    (kind.ObjectDatabase.isEmpty() ||
                     !SameName(kind.ObjectDatabase, database, names)))
                    continue;
                if (reader.Apply(text, true, false, &kind).References == 0) continue;
                found << rtl::Shortened(text, 100);
            }
        }
    }
    return found;
}

QString Summary(const TReplayPlan& plan) {
    const QString base =
        plan.archive.restore
            ? QStringLiteral("%1 yedeğinin %2 anındaki geri yüklemesinin")
                  .arg(plan.archive.name, LogCoverage::ShownMoment(plan.archive.position.taken))
            : QStringLiteral("%1 yedeğinin").arg(plan.archive.name);
    const QString text = base + QStringLiteral(" üzerine ikili günlükteki olaylar ");
    // This case comes first because such a plan has no stop moment and would otherwise be
    // described as a plain replay to the log's end.
    if (plan.beyondEnd)
        return text + QStringLiteral(
                          "günlükteki son olaya (%1) kadar işlendi: istenen an (%2), arşivlenmiş "
                          "günlüğün son olayından sonra.")
                          .arg(LogCoverage::ShownMoment(plan.lastEvent),
                               plan.askedMoment ? LogCoverage::ShownMoment(*plan.askedMoment)
                                                : QStringLiteral("-"));
    // Tested before the empty plan, so a target given as a moment is reported as reached even if
    // no file had to be read.
    if (plan.stopMoment)
        return text + QStringLiteral("%1 anına kadar işlendi.")
                          .arg(LogCoverage::ShownMoment(*plan.stopMoment));
    if (plan.files.isEmpty() && plan.before.empty())
        return base + QStringLiteral(" ardından ikili günlükte işlenecek olay yok.");
    if (plan.toPlace)
        return text +
               QStringLiteral("seçilen komuttan (%1, konum %2) hemen öncesine kadar işlendi.")
                   .arg(plan.stopFile)
                   .arg(plan.stopOffset);
    return text + QStringLiteral("günlükteki son olaya (%1) kadar işlendi.")
                      .arg(LogCoverage::ShownMoment(plan.lastEvent));
}

// Replays the segments one after another, each with its own decoder. If the restore stops before a
// decoder's end, the outcome goes back without being marked completed, and later segments are not
// started.
TReplayOutcome Run(TDADump& dump, const TReplayPlan& plan, const QString& database,
                   const QString& rewriteTo, const QString& program,
                   std::function<QString()>* where) {
    TReplayOutcome outcome;
    outcome.note = Summary(plan);
    const std::vector<const TReplaySegment*> segments = plan.Segments();
    qint64 total = 0;
    for (const TReplaySegment* s : segments) total += s->Bytes();
    // The bar follows the log read, not the SQL made of it.
    const TDARestoreProgressEvent shown = dump.OnRestoreProgress;
    // The callbacks set in the loop refer to a decoder that lives for one pass. The guard puts the
    // caller's handler back and clears `where` on every way out, an exception included, so that
    // neither is called later with a decoder that is gone.
    const rtl::TScopeGuard restored([&dump, &shown, where] {
        dump.OnRestoreProgress = shown;
        if (where) *where = nullptr;
    });
    qint64 done = 0;
    for (const TReplaySegment* segment : segments) {
        if (segment->files.isEmpty()) continue;
        std::vector<TLogDecoder::TInput> inputs;
        for (qsizetype i = 0; i < segment->files.size(); ++i)
            inputs.push_back({segment->files[i], segment->ranges[static_cast<std::size_t>(i)].first,
                              segment->ranges[static_cast<std::size_t>(i)].second});
        TLogDecoder decoder(program, Arguments(*segment, database, rewriteTo), std::move(inputs));
        const qint64 bytes = segment->Bytes();
        // Replaces the restore's own percentage with the share of log bytes read. With 400 bytes
        // in total, 100 done before and a segment of 300 half read, that is 250 of 400, shown as
        // 62. `done` is copied, so it stays fixed for the segment.
        dump.OnRestoreProgress = [&shown, &decoder, done, bytes, total](QObject* sender, int) {
            if (!shown) return;
            const qint64 read = done + bytes * decoder.Percent() / 100;
            shown(sender, total > 0 ? static_cast<int>(read * 100 / total) : 0);
        };
        if (where) *where = [&decoder] { return decoder.Where(); };
        dump.RestoreFromStream(&decoder);
        // A replay stopped by its failure policy leaves the rest unread.
        if (!decoder.Ended()) return outcome;
        // Reached when the stream was read to its end; stopping early has already returned above.
        decoder.Finish();
        done += bytes;
    }
    outcome.completed = true;
    // Sent explicitly, because the percentages are rounded down and a plan with nothing to read
    // reports no progress at all.
    if (shown) shown(&dump, 100);
    return outcome;
}

}  // namespace LogReplay
