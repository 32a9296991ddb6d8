/*
 * Copies files to a cloud service, and removes them there, on one background thread. Copy and
 * Remove queue tasks; the thread takes them in order, runs each through TCloudCopy and stores the
 * outcome until Finished hands it over. Queue, running task and outcomes share one mutex, which is
 * not held during a transfer. The LogCopies functions use none of this state: they read and write
 * the text record of copied files.
 */
#include "app/binlog/LogUploads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "app/store/CloudCopy.h"
#include "platform/rtl/Exception.h"

namespace {

const QByteArray kCopiesHead = QByteArrayLiteral("arkavo-binlog-cloud 1 ");
const QString kCopiesRecord = QStringLiteral("cloud.txt");

// What a task under way throws from rclone's progress when the copies stop.
class EStopped : public Exception {
  public:
    EStopped() : Exception(QStringLiteral("durduruldu")) {}
};

}  // namespace

// The thread may enter work() before this constructor returns. worker_ is declared last in the
// class, so the mutex, the conditions and stop_ already exist by then; it has to stay last.
TLogUploads::TLogUploads(QString service, QByteArray cloudLog, TCloudSettings settings)
    : service_(std::move(service)),
      cloudLog_(std::move(cloudLog)),
      settings_(std::move(settings)),
      worker_([this] { work(); }) {}

TLogUploads::~TLogUploads() {
    {
        // stop_ is atomic, yet it is set under the lock: otherwise the thread could test its wait
        // condition, miss the notification and sleep on while join() waits.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        queued_.clear();
    }
    wake_.notify_all();
    worker_.join();
}

void TLogUploads::Copy(const QString& chain, const QString& path) {
    queue({chain, path, QFileInfo(path).fileName()});
}

void TLogUploads::Remove(const QString& chain, const QString& file) {
    queue({chain, QString(), file});
}

void TLogUploads::queue(TTask task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The path is compared too, so a copy and a removal of the same file are different tasks
        // and run in the order they were queued.
        for (const TTask& t : queued_)
            if (t.chain == task.chain && t.file == task.file && t.path == task.path) return;
        if (busy_ && current_.chain == task.chain && current_.file == task.file &&
            current_.path == task.path)
            return;
        queued_.push_back(std::move(task));
    }
    wake_.notify_all();
}

std::vector<TLogUploads::TDone> TLogUploads::Finished() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(done_, {});
}

bool TLogUploads::Settle(int milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return settled_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [this] { return queued_.empty() && !busy_; });
}

void TLogUploads::work() {
    for (;;) {
        TTask task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Reached again after each task with busy_ already cleared, so a waiting Settle tests
            // its condition anew.
            settled_.notify_all();
            wake_.wait(lock, [this] { return stop_ || !queued_.empty(); });
            if (stop_) return;
            task = queued_.front();
            queued_.pop_front();
            current_ = task;
            busy_ = true;
        }
        TDone done;
        try {
            done = run(task);
        } catch (const EStopped&) {
            // Thrown only once the destructor has set stop_, so no outcome is stored and busy_ may
            // stay true.
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        busy_ = false;
        done_.push_back(std::move(done));
    }
}

TLogUploads::TDone TLogUploads::run(const TTask& task) const {
    TDone done{task.chain, task.file, !task.path.isEmpty(), {}};
    // The chain's own folder beside the archives on the service.
    TCloudSettings settings = settings_;
    settings.Folder += QStringLiteral("/binlog/") + task.chain;
    TCloudCopy cloud(service_, cloudLog_, settings);
    // EStopped is no ECloudError, so the handler below lets it through to work(). A stop takes
    // effect at the next progress call, not before.
    cloud.OnProgress = [this](const QString&, int) {
        if (stop_) throw EStopped();
    };
    try {
        if (done.copy) {
            cloud.Upload(task.path);
        } else {
            TRemoteFolder folder(cloud, nullptr, false);
            folder.Remove(task.file);
        }
    } catch (const ECloudError& e) {
        done.failure = e.Message();
    }
    return done;
}

namespace LogCopies {

QStringList Read(const QString& folder, const QString& service) {
    QFile f(folder + u'/' + kCopiesRecord);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QList<QByteArray> lines = f.readAll().split('\n');
    if (lines.isEmpty() || lines.front() != kCopiesHead + service.toLower().toUtf8()) return {};
    QStringList files;
    // Starts after the head line; the empty piece behind the final line break is skipped.
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (!lines[i].isEmpty()) files << QString::fromLatin1(lines[i]);
    return files;
}

void Write(const QString& folder, const QString& service, const QStringList& files) {
    const QString path = folder + u'/' + kCopiesRecord;
    if (files.isEmpty()) {
        if (QFile::exists(path) && !QFile::remove(path))
            throw Exception(QStringLiteral("Kayıt silinemedi (%1)").arg(path));
        return;
    }
    QByteArray out = kCopiesHead + service.toLower().toUtf8() + '\n';
    for (const QString& file : files) out += file.toLatin1() + '\n';
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size() || !f.commit())
        throw Exception(QStringLiteral("Kayıt yazılamadı (%1): %2").arg(path, f.errorString()));
}

}  // namespace LogCopies
