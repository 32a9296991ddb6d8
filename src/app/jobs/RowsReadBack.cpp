/*
 * Reads a database's tables on several threads, each with a connection and a dump of its own, and
 * digests the rows on the way. ReadTableRows deals the tables of known size out over the sessions,
 * starts a thread for each and calls idle while it waits. In readShare the dump's table filter
 * lets through the tables planned for that session and claims those without a plan in a shared
 * set. TShared carries the stop flag, the first failure and the number of running sessions. Each
 * thread fills its own result, and these are merged once all have ended.
 */
#include "app/jobs/RowsReadBack.h"

#include <QSet>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/jobs/NullDevice.h"
#include "dump/MyDump.h"
#include "platform/db/MyConnection.h"
#include "platform/db/MyReader.h"

namespace {

// Ends a session's reading when the caller stops the read-back.
struct EStopped {};

// What the sessions share with the calling thread.
struct TShared {
    // Guards `running`, `failure` and `claimed` while the sessions run; `stop` and `ids` are
    // atomic because they are read without it.
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
    std::atomic<bool> stop{false};
    std::exception_ptr failure;  // the first session's failure
    QSet<QString> claimed;       // tables without a plan, taken by the first session to reach them
    std::vector<std::atomic<qint64>> ids;  // each session's id on the server, 0 until known
    explicit TShared(int sessions) : ids(static_cast<std::size_t>(sessions)) {}
};

// The connection settings of the calling thread's session, copied there.
struct TAccount {
    QString server;
    int port = 0;
    QString username;
    QString password;
    QString charset;
};

void readShare(const TReadBackSettings& settings, const TAccount& account,
               const std::map<QString, int>& plan, int me, TShared& shared, TTableRowsMap& result) {
    TMyConnection session;
    session.SetServer(account.server);
    session.SetPort(account.port);
    session.SetUsername(account.username);
    session.SetPassword(account.password);
    session.SetCharset(account.charset);
    session.SetUseUnicode(false);
    session.SetDatabase(settings.database);
    session.Connect();
    {
        // The id is fetched before the long reading starts, so that `stopping` can be told which
        // sessions to end.
        TMyReader id(&session);
        id.SetFetchAll(true);
        id.SetSQL(QStringLiteral("SELECT CONNECTION_ID()"));
        id.Open();
        if (!id.Eof()) shared.ids[static_cast<std::size_t>(me)] = id.AsString(0).toLongLong();
        id.Close();
    }
    TMyDump dump;
    dump.SetConnection(&session);
    dump.SetObjects({doData});
    dump.Options().SetHexBlob(settings.hexBlob);
    dump.Options().SetFieldsAsString(settings.fieldsAsString);
    dump.Options().SetUseExtSyntax(settings.extendedSyntax);
    dump.Options().SetGenerateHeader(false);
    // Nobody sees how far a table is: it is not counted before it is read.
    dump.CountRows = false;
    dump.TableFilter = [&](const QString& table) {
        // After a stop the remaining tables are turned down, so the dump does not start on another
        // one.
        if (shared.stop) return false;
        const auto planned = plan.find(TDAIdentifierRules::Unquote(table));
        if (planned != plan.end()) return planned->second == me;
        // Looking and claiming happen under one lock; otherwise two sessions could both find the
        // table free and read it twice.
        const std::lock_guard lock(shared.mutex);
        if (shared.claimed.contains(table)) return false;
        shared.claimed.insert(table);
        return true;
    };
    TNullDevice sink;
    TRowDigests digests(dump, [&shared] {
        // Thrown through BackupToStream to leave the dump in the middle of a table; the thread's
        // handler swallows it, as a stop is no failure. Relaxed order is enough because the flag
        // carries no other data.
        if (shared.stop.load(std::memory_order_relaxed)) throw EStopped();
    });
    dump.BackupToStream(&sink, QString());
    result = digests.Finish();
}

}  // namespace

TTableRowsMap ReadTableRows(const TReadBackSettings& settings, const std::function<void()>& idle,
                            const std::function<void(const std::vector<qint64>&)>& stopping) {
    const int sessions = std::max(1, settings.sessions);
    // The largest tables first, each to the session with the least to read.
    std::vector<std::pair<QString, double>> bySize(settings.sizes.begin(), settings.sizes.end());
    std::stable_sort(bySize.begin(), bySize.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::map<QString, int> plan;
    std::vector<double> load(static_cast<std::size_t>(sessions), 0.0);
    for (const auto& [table, size] : bySize) {
        // On a tie min_element takes the first session. With two sessions and the sizes 50, 30, 20
        // and 10, the first gets 50, the second 30 and 20, and the 10 goes to the first. A size
        // below 1 counts as 1, so that empty tables are spread out too.
        const auto least = std::min_element(load.begin(), load.end());
        *least += std::max(size, 1.0);
        plan[table] = static_cast<int>(least - load.begin());
    }

    const TAccount account{settings.main->Server(), settings.main->Port(),
                           settings.main->Username(), settings.main->Password(),
                           settings.main->Charset()};
    TShared shared(sessions);
    std::vector<TTableRowsMap> results(static_cast<std::size_t>(sessions));
    std::vector<std::thread> threads;
    // However this ends, no session outlives it.
    struct TJoin {
        std::vector<std::thread>& threads;
        TShared& shared;
        // `join` is declared after the threads, the shared state and the results, so it is
        // destroyed before them. The stop is set before joining, or an exception would have to
        // wait until every table was read.
        ~TJoin() {
            shared.stop = true;
            for (std::thread& t : threads) t.join();
        }
    } join{threads, shared};
    for (int i = 0; i < sessions; ++i) {
        {
            // Counted before the thread starts, so that its own decrement cannot come first.
            const std::lock_guard lock(shared.mutex);
            ++shared.running;
        }
        threads.emplace_back([&, i] {
            try {
                readShare(settings, account, plan, i, shared, results[static_cast<std::size_t>(i)]);
            } catch (const EStopped&) {
            } catch (...) {
                const std::lock_guard lock(shared.mutex);
                if (!shared.failure) shared.failure = std::current_exception();
                // The others' work is of no use without this one's.
                shared.stop = true;
            }
            const std::lock_guard lock(shared.mutex);
            --shared.running;
            shared.ended.notify_all();
        });
    }
    for (;;) {
        try {
            if (idle) idle();
        } catch (...) {
            shared.stop = true;
            if (stopping) {
                std::vector<qint64> ids;
                // A session that has not learned its id yet still holds 0 and is left out.
                for (const std::atomic<qint64>& id : shared.ids)
                    if (id > 0) ids.push_back(id);
                // A failure of `stopping` is dropped here, so that the exception passed on below
                // is the one from `idle`.
                try {
                    stopping(ids);
                } catch (...) {
                    // The sessions still stop at their next row.
                }
            }
            throw;
        }
        // Waits up to 50 ms, then goes round to call `idle` again; the last session to end wakes
        // it sooner.
        std::unique_lock lock(shared.mutex);
        if (shared.ended.wait_for(lock, std::chrono::milliseconds(50),
                                  [&shared] { return shared.running == 0; }))
            break;
    }
    // Read without the lock: each session stores its failure before it lowers `running`, and that
    // has reached 0.
    if (shared.failure) std::rethrow_exception(shared.failure);
    TTableRowsMap tables;
    // The filter gave each table to one session, so no two shares hold the same table.
    for (TTableRowsMap& share : results) tables.merge(share);
    return tables;
}
