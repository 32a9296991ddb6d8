#include "app/check/RowsReadBack.h"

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

#include "app/check/NullDevice.h"
#include "dump/MyDump.h"
#include "platform/db/EDAError.h"
#include "platform/db/MyConnection.h"
#include "platform/db/MyReader.h"

namespace {

// The server's "Table definition has changed, please retry transaction".
constexpr int kTableDefinitionChanged = 1412;

// Ends a session's reading when the caller stops the read-back.
struct EStopped {};

// What the sessions share with the calling thread.
struct TShared {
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
    QStringList startStatements;
};

TAccount AccountOf(const TMyConnection& main) {
    return {main.Server(),   main.Port(),    main.Username(),
            main.Password(), main.Charset(), main.StartStatements()};
}

// A session in 8-bit mode on `database`, connected; its id on the server.
void OpenSession(TMyConnection& session, const TAccount& account, const QString& database,
                 std::atomic<qint64>& id) {
    session.SetServer(account.server);
    session.SetPort(account.port);
    session.SetUsername(account.username);
    session.SetPassword(account.password);
    session.SetCharset(account.charset);
    session.SetStartStatements(account.startStatements);
    session.SetUseUnicode(false);
    session.SetDatabase(database);
    session.Connect();
    TMyReader reader(&session);
    reader.SetFetchAll(true);
    reader.SetSQL(QStringLiteral("SELECT CONNECTION_ID()"));
    reader.Open();
    if (!reader.Eof()) id = reader.AsString(0).toLongLong();
    reader.Close();
}

// The dump's reading of a table's rows, as the backup reads them.
void SetUpReading(TMyDump& dump, TMyConnection& session, const TReadBackSettings& settings) {
    dump.SetConnection(&session);
    dump.SetObjects({doData});
    dump.Options().SetHexBlob(settings.hexBlob);
    dump.Options().SetFieldsAsString(settings.fieldsAsString);
    dump.Options().SetUseExtSyntax(settings.extendedSyntax);
    dump.Options().SetGenerateHeader(false);
    // Several sessions read the database's tables between them.
    dump.ColumnsAtOnce = false;
}

void readShare(const TReadBackSettings& settings, const TAccount& account,
               const std::map<QString, int>& plan, int me, TShared& shared, TTableRowsMap& result) {
    TMyConnection session;
    OpenSession(session, account, settings.database, shared.ids[static_cast<std::size_t>(me)]);
    TMyDump dump;
    SetUpReading(dump, session, settings);
    dump.TableFilter = [&](const QString& table) {
        if (shared.stop) return false;
        if (settings.wanted && !settings.wanted(TDAIdentifierRules::Unquote(table))) return false;
        const auto planned = plan.find(TDAIdentifierRules::Unquote(table));
        if (planned != plan.end()) return planned->second == me;
        const std::lock_guard lock(shared.mutex);
        if (shared.claimed.contains(table)) return false;
        shared.claimed.insert(table);
        return true;
    };
    TNullDevice sink;
    TRowDigests digests(dump, [&shared] {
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
        const auto least = std::min_element(load.begin(), load.end());
        *least += std::max(size, 1.0);
        plan[table] = static_cast<int>(least - load.begin());
    }

    const TAccount account = AccountOf(*settings.main);
    TShared shared(sessions);
    std::vector<TTableRowsMap> results(static_cast<std::size_t>(sessions));
    std::vector<std::thread> threads;
    // However this ends, no session outlives it.
    struct TJoin {
        std::vector<std::thread>& threads;
        TShared& shared;
        ~TJoin() {
            shared.stop = true;
            for (std::thread& t : threads) t.join();
        }
    } join{threads, shared};
    for (int i = 0; i < sessions; ++i) {
        {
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
                for (const std::atomic<qint64>& id : shared.ids)
                    if (id > 0) ids.push_back(id);
                try {
                    stopping(ids);
                } catch (...) {
                    // The sessions still stop at their next row.
                }
            }
            throw;
        }
        std::unique_lock lock(shared.mutex);
        if (shared.ended.wait_for(lock, std::chrono::milliseconds(50),
                                  [&shared] { return shared.running == 0; }))
            break;
    }
    if (shared.failure) std::rethrow_exception(shared.failure);
    TTableRowsMap tables;
    for (TTableRowsMap& share : results) tables.merge(share);
    return tables;
}

// --- Reading while the caller goes on ------------------------------------------

struct TRowsReader::TState {
    TAccount account;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<QString, quint64>> queue;
    std::map<QString, quint64> reading;  // the tables being read, with their stamps
    std::map<QString, TReading> done;
    bool closed = false;
    bool finished = false;  // the thread has ended
    std::atomic<bool> stop{false};
    std::atomic<qint64> id{0};
};

TRowsReader::TRowsReader(TReadBackSettings settings)
    : settings_(std::move(settings)), state_(std::make_unique<TState>()) {
    state_->account = AccountOf(*settings_.main);
    thread_ = std::thread([this] { Run(); });
}

TRowsReader::~TRowsReader() {
    std::unique_lock lock(state_->mutex);
    state_->stop = true;
    state_->changed.notify_all();
    // A reading stops at its next row; a statement that waits on the server
    // (for a lock, say) is ended from a session of its own.
    if (!state_->changed.wait_for(lock, std::chrono::milliseconds(200),
                                  [this] { return state_->finished; }) &&
        state_->id > 0) {
        lock.unlock();
        try {
            TMyConnection killer;
            std::atomic<qint64> unused{0};
            OpenSession(killer, state_->account, QString(), unused);
            killer.ExecSQL(QStringLiteral("KILL QUERY %1").arg(state_->id.load()));
        } catch (const Exception&) {
        }
    }
    if (lock.owns_lock()) lock.unlock();
    thread_.join();
}

void TRowsReader::Add(const QString& table, quint64 stamp) {
    const std::lock_guard lock(state_->mutex);
    if (state_->closed) return;
    state_->queue.emplace_back(table, stamp);
    state_->changed.notify_all();
}

QSet<QString> TRowsReader::Close() {
    const std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->queue.clear();
    state_->changed.notify_all();
    QSet<QString> reading;
    for (const auto& [table, stamp] : state_->reading) reading.insert(table);
    return reading;
}

std::map<QString, TRowsReader::TReading> TRowsReader::Done() const {
    const std::lock_guard lock(state_->mutex);
    return state_->done;
}

std::map<QString, TRowsReader::TReading> TRowsReader::Wait(
    const std::function<void()>& idle,
    const std::function<void(const std::vector<qint64>&)>& stopping) {
    for (;;) {
        {
            std::unique_lock lock(state_->mutex);
            if (state_->changed.wait_for(lock, std::chrono::milliseconds(50), [this] {
                    return state_->reading.empty() || state_->finished;
                }))
                return state_->done;
        }
        try {
            if (idle) idle();
        } catch (...) {
            state_->stop = true;
            if (stopping && state_->id > 0) {
                try {
                    stopping({state_->id.load()});
                } catch (...) {
                }
            }
            throw;
        }
    }
}

void TRowsReader::Run() noexcept {
    TState& state = *state_;
    TMyConnection session;
    TMyDump dump;
    TNullDevice sink;
    for (;;) {
        std::map<QString, quint64> batch;
        {
            std::unique_lock lock(state.mutex);
            state.changed.wait(
                lock, [&state] { return state.stop || state.closed || !state.queue.empty(); });
            if (state.stop || state.queue.empty()) break;
            // One table at a time: those still queued when the reading is
            // closed are read at the end on several sessions at once,
            // rather than one after the other here. The later stamp of a
            // table handed over twice: the reading begins after both.
            const QString table = state.queue.front().first;
            for (auto it = state.queue.begin(); it != state.queue.end();) {
                if (it->first != table) {
                    ++it;
                    continue;
                }
                batch[table] = std::max(batch[table], it->second);
                it = state.queue.erase(it);
            }
            state.reading = batch;
        }
        try {
            if (!session.Connected()) {
                OpenSession(session, state.account, settings_.database, state.id);
                SetUpReading(dump, session, settings_);
            }
            // Only a table the reading came to counts as read.
            QSet<QString> visited;
            dump.TableFilter = [&batch, &state, &visited](const QString& table) {
                const QString name = TDAIdentifierRules::Unquote(table);
                if (state.stop || batch.count(name) == 0) return false;
                visited.insert(name);
                return true;
            };
            TTableRowsMap read;
            {
                TRowDigests digests(dump, [&state] {
                    if (state.stop.load(std::memory_order_relaxed)) throw EStopped();
                });
                dump.BackupToStream(&sink, QString());
                read = digests.Finish();
            }
            const std::lock_guard lock(state.mutex);
            for (const auto& [table, stamp] : batch) {
                if (!visited.contains(table)) continue;
                const auto found = read.find(table);
                state.done[table] = {stamp, found == read.end() ? TTableRows{} : found->second};
            }
            state.reading.clear();
            state.changed.notify_all();
        } catch (const EDAError& e) {
            // A table whose keys were added after the reading's snapshot
            // began (it may be handed over while they are built) is read at
            // the end, and the reading goes on; any other failure ends it.
            if (e.ErrorCode() != kTableDefinitionChanged) break;
            const std::lock_guard lock(state.mutex);
            state.reading.clear();
            state.changed.notify_all();
        } catch (...) {
            // What could not be read is read at the end; nothing more is
            // read early.
            break;
        }
    }
    // The dump lets go of the session before the session closes.
    dump.SetConnection(nullptr);
    session.Disconnect();
    const std::lock_guard lock(state.mutex);
    state.reading.clear();
    state.closed = true;
    state.finished = true;
    state.changed.notify_all();
}
