// Packs and unpacks a dump-like SQL script with TZipArchive and with the
// stock zip -6 / unzip in the same run, and prints times, sizes and ratios.
//
//   zip_archive_bench [--mb N] [--levels 1,4,6] [--dir FOLDER] [--repeat N] [--zip64]
//
// --mb      size of the generated script in MB (default 225)
// --levels  deflate levels of TZipArchive to measure (default: the default level)
// --dir     work folder (default: a temporary folder, removed afterwards)
// --repeat  runs per measurement, the fastest counts (default 3)
// --zip64   also pack a sparse 4.5 GiB file and check it with unzip -t
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <random>

#include "platform/zip/ZipArchive.h"

namespace {

// Lines like those of a dump script: INSERT statements with Turkish names and
// places, amounts, dates and the odd NULL.
void WriteDump(const QString& path, qint64 size) {
    // Each table is an array of UTF-8 string literals, not of pointers handed in from elsewhere,
    // because the pick lambda below needs the array type to count its entries. Names can be added
    // or removed without touching any other line.
    static const char* const first[] = {"Çağrı", "Işıl",    "Şükrü", "Ayşe",  "Gülşen",
                                        "Ömer",  "İlkay",   "Ümit",  "Doğan", "Fatoş",
                                        "Ebru",  "Hüseyin", "Öykü",  "Cem"};
    static const char* const last[] = {"Öztürk", "Güneş",   "Yılmaz", "Kılıç", "Çelik", "Şahin",
                                       "Aydın",  "Özdemir", "Arslan", "Doğan", "Kaya",  "Koç"};
    static const char* const city[] = {"İstanbul",  "Ankara",    "İzmir",     "Eskişehir", "Muğla",
                                       "Çanakkale", "Şanlıurfa", "Gaziantep", "Kırşehir"};
    static const char* const street[] = {"Atatürk Cad.",  "Cumhuriyet Mah.", "Gül Sok.",
                                         "İnönü Bulvarı", "Çiçek Sok.",      "Şehitler Cad."};
    // The fixed seed gives the same rows on every run of one build, so times and sizes of separate
    // runs can be compared.
    std::mt19937 rng(20240305);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write("-- Arkavo dump\r\nSET NAMES utf8mb4;\r\nDROP TABLE IF EXISTS `musteri`;\r\n");
    QByteArray line;
    // snprintf returns the length the whole row needs, even when it had to cut it, and that length
    // goes to file.write. A row must therefore stay below 512 bytes; the longest one these tables
    // allow is far below that.
    char buffer[512];
    // The three header lines count towards the size, and the last row is written whole, so the
    // file ends less than one row past the target. With a size of 0 only the header is written.
    for (long id = 1; file.size() < size; ++id) {
        // Taking the list by reference keeps its array type, so sizeof yields the number of
        // entries: 14 for the first names, giving an index of 0 to 13. With a pointer the division
        // would yield 1.
        auto pick = [&](auto& list) { return list[rng() % (sizeof list / sizeof list[0])]; };
        const int year = 2015 + static_cast<int>(rng() % 10);
        // Days stop at 28 so that each month gives a valid date. About one row in seven has NULL
        // for the status; the quotes belong to the other value, so NULL stays a bare SQL word.
        const int n = std::snprintf(
            buffer, sizeof buffer,
            "INSERT INTO `musteri` VALUES (%ld,'%s %s','%s %u No:%u','%s',"
            "'05%02u%07u',%u.%02u,%s,'%04d-%02u-%02u %02u:%02u:%02u',%u);\r\n",
            id, pick(first), pick(last), pick(street), static_cast<unsigned>(rng() % 200 + 1),
            static_cast<unsigned>(rng() % 90 + 1), pick(city), static_cast<unsigned>(rng() % 60),
            static_cast<unsigned>(rng() % 10000000), static_cast<unsigned>(rng() % 250000),
            static_cast<unsigned>(rng() % 100), rng() % 7 == 0 ? "NULL" : "'AKTİF'", year,
            static_cast<unsigned>(rng() % 12 + 1), static_cast<unsigned>(rng() % 28 + 1),
            static_cast<unsigned>(rng() % 24), static_cast<unsigned>(rng() % 60),
            static_cast<unsigned>(rng() % 60), static_cast<unsigned>(rng() % 2));
        file.write(buffer, n);
    }
}

double Seconds(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

// Adds user and kernel time. Whole seconds and microseconds are summed apart, and the microseconds
// may pass one second: 1 s + 900000 us and 0 s + 300000 us give 1 + 1.2 = 2.2.
double CpuSeconds(int who) {
    struct rusage usage {};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Wall-clock and CPU seconds of one run.
struct Timing {
    double wall = 0;
    double cpu = 0;
};

// The fastest of `repeat` runs of `job`, so that a moment of load from other
// processes on the machine does not decide the figure.
template <typename Job>
Timing Best(int repeat, Job job) {
    Timing best;
    for (int i = 0; i < repeat; ++i) {
        // Child processes enter RUSAGE_CHILDREN once they have been waited for, which RunTool does
        // before it returns. Adding both figures lets one function measure the zip tools and the
        // in-process archive alike.
        const double cpuBefore = CpuSeconds(RUSAGE_SELF) + CpuSeconds(RUSAGE_CHILDREN);
        QElapsedTimer t;
        t.start();
        job();
        const Timing run{Seconds(t),
                         CpuSeconds(RUSAGE_SELF) + CpuSeconds(RUSAGE_CHILDREN) - cpuBefore};
        // Wall time alone picks the run, and its CPU time comes with it: of 3.0 s (2.8) and 2.5 s
        // (2.9) the second is kept. The first run is taken unconditionally, since no time is below
        // the initial 0.
        if (i == 0 || run.wall < best.wall) best = run;
    }
    return best;
}

// Runs a tool to its end and aborts the benchmark if it fails, so no figure comes from a failed
// run. The tool's errors go straight to our standard error; its standard output is held back for
// the failure message.
void RunTool(const QString& program, const QStringList& args, const QString& folder) {
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    // -1 waits without limit; the default limit of 30 seconds would turn a long run into a
    // failure.
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(program), p.readAllStandardOutput().constData());
}

// This is the high-water mark since the process started, so it never falls, and child processes
// are not in it. Linux gives it in kilobytes.
long PeakRssKb() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Files that cannot be opened count as different. Sizes are compared first, then the contents in
// pieces of 1 MiB, so a large script is never held in memory whole.
bool SameFiles(const QString& a, const QString& b) {
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd())
        if (fa.read(1 << 20) != fb.read(1 << 20)) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qint64 megabytes = 225;
    QList<int> levels = {TZipArchive::kDefaultCompressionLevel};
    QString folder;
    bool zip64 = false;
    int repeat = 3;
    const QStringList args = app.arguments();
    // An option that needs a value but stands last fails its size test and ends in the usage text
    // with status 2, as an unknown option does.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--mb" && i + 1 < args.size()) {
            megabytes = args[++i].toLongLong();
        } else if (args[i] == "--levels" && i + 1 < args.size()) {
            levels.clear();
            for (const QString& l : args[++i].split(',')) levels.append(l.toInt());
        } else if (args[i] == "--dir" && i + 1 < args.size()) {
            folder = args[++i];
        } else if (args[i] == "--repeat" && i + 1 < args.size()) {
            // At least one run is needed: without it Best would return zeros, and the ratios would
            // divide by them.
            repeat = std::max(1, args[++i].toInt());
        } else if (args[i] == "--zip64") {
            zip64 = true;
        } else {
            std::fprintf(
                stderr,
                "usage: %s [--mb N] [--levels 1,4,6] [--dir FOLDER] [--repeat N] [--zip64]\n",
                argv[0]);
            return 2;
        }
    }
    // Lives until main returns, so the default work folder outlasts every step. With --dir it
    // stays unused, and the script and archives remain in the given folder.
    QTemporaryDir temp;
    if (folder.isEmpty()) folder = temp.path();
    QDir(folder).mkpath(".");
    const QString script = QDir(folder).filePath("selvira_bench_05032024_142301_007.sql");
    const QString sqlName = QFileInfo(script).fileName();

    std::printf("generating %lld MB of dump text...\n", static_cast<long long>(megabytes));
    // A megabyte is 1,000,000 bytes here, as in the sizes printed below: 225 gives 225,000,000.
    WriteDump(script, megabytes * 1000 * 1000);
    const double scriptSize = static_cast<double>(QFileInfo(script).size());

    // zip -6 reads the script from the page cache as we do.
    const QString zipRef = QDir(folder).filePath("ref.zip");
    const Timing zipTime = Best(repeat, [&] {
        // zip updates an archive that already exists, so the old one must go for each run to do
        // the full work.
        QFile::remove(zipRef);
        RunTool("zip", {"-6", "-q", "-j", zipRef, script}, folder);
    });
    const double zipSize = static_cast<double>(QFileInfo(zipRef).size());
    std::printf("script %.1f MB; best of %d runs, wall clock (CPU in brackets)\n", scriptSize / 1e6,
                repeat);
    std::printf("%-16s %6.2f s (%5.2f)  %10.0f bytes  (%.2f%% of the script)\n", "zip -6",
                zipTime.wall, zipTime.cpu, zipSize, 100 * zipSize / scriptSize);

    QString ours;
    // After the loop `ours` still names the archive of the last level, and the unpacking below
    // uses that one: ours-6.zip for levels 1,4,6.
    for (int level : levels) {
        ours = QDir(folder).filePath(QStringLiteral("ours-%1.zip").arg(level));
        const Timing time = Best(repeat, [&] {
            QFile::remove(ours);
            TZipArchive zip;
            zip.CompressionLevel = level;
            zip.SetZipFileName(ours);
            zip.FSpecArgs = {script};
            zip.Add();
            if (zip.ErrCode() != 0) qFatal("Add failed: %s", qPrintable(zip.ErrMessage()));
        });
        const double size = static_cast<double>(QFileInfo(ours).size());
        // Ratios are ours over zip's, so below 1 means faster or smaller: 3 s against 6 s prints
        // 0.50.
        std::printf("%-16s %6.2f s (%5.2f)  %10.0f bytes  time ratio %.2f  size ratio %.3f\n",
                    qPrintable(QStringLiteral("Add level %1").arg(level)), time.wall, time.cpu,
                    size, time.wall / zipTime.wall, size / zipSize);
    }

    // Unpacking the same archive both ways.
    const QString outOurs = QDir(folder).filePath("out-ours");
    const QString outUnzip = QDir(folder).filePath("out-unzip");
    QDir(folder).mkpath(outOurs);
    QDir(folder).mkpath(outUnzip);
    const Timing unzipTime = Best(repeat, [&] {
        // -o overwrites without asking. From the second run on the file is already there, and
        // unzip would otherwise stop for an answer.
        RunTool("unzip", {"-o", "-q", ours, "-d", outUnzip}, folder);
    });
    const Timing extractTime = Best(repeat, [&] {
        TZipArchive zip;
        zip.SetZipFileName(ours);
        zip.FSpecArgs = {"*.*"};
        zip.ExtrBaseDir = outOurs;
        zip.ExtrOptions = ExtrOverWrite;
        zip.Extract();
        if (zip.ErrCode() != 0) qFatal("Extract failed: %s", qPrintable(zip.ErrMessage()));
    });
    std::printf("%-16s %6.2f s (%5.2f)\n", "unzip", unzipTime.wall, unzipTime.cpu);
    std::printf("%-16s %6.2f s (%5.2f)  time ratio %.2f\n", "Extract", extractTime.wall,
                extractTime.cpu, extractTime.wall / unzipTime.wall);
    // Both unpacked copies are held against the script, so the archive must be readable by our own
    // code and by unzip.
    const bool same = SameFiles(script, QDir(outOurs).filePath(sqlName)) &&
                      SameFiles(script, QDir(outUnzip).filePath(sqlName));
    std::printf("round trip %s; peak RSS of this process %ld KB\n",
                same ? "identical" : "DIFFERENT", PeakRssKb());

    // 4600 MiB is 4,823,449,600 bytes, more than the 4,294,967,295 a 32-bit size field can hold,
    // so the entry needs the zip64 fields.
    if (zip64) {
        const QString sparse = QDir(folder).filePath("sparse-4600M.sql");
        QFile f(sparse);
        // Resizing sets the length without writing data, and the file reads as zeros. The ll
        // suffix keeps the product in 64 bits, as it would overflow an int.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || !f.resize(4600ll * 1024 * 1024))
            qFatal("cannot make the sparse file");
        f.close();
        const QString big = QDir(folder).filePath("zip64.zip");
        QFile::remove(big);
        TZipArchive z;
        z.SetZipFileName(big);
        z.FSpecArgs = {sparse};
        QElapsedTimer tz;
        tz.start();
        z.Add();
        // The error code is printed and not acted on, and the entry is read only if the archive
        // has one.
        std::printf(
            "zip64: Add of %.2f GiB in %.2f s, ErrCode %d, entry size %llu\n", 4600.0 / 1024,
            Seconds(tz), z.ErrCode(),
            z.Count() ? static_cast<unsigned long long>(z.Directory()[0].UncompressedSize) : 0ull);
        QProcess p;
        // Started directly and not through RunTool, so that unzip's verdict is printed whatever
        // its exit status.
        p.start("unzip", {"-tq", big});
        p.waitForFinished(-1);
        std::printf("zip64: unzip -t: %s", p.readAllStandardOutput().constData());
        std::printf("zip64: peak RSS of this process %ld KB\n", PeakRssKb());
        QFile::remove(sparse);
        QFile::remove(big);
    }
    // Only the round trip decides the status; the zip64 pass just prints its results.
    return same ? 0 : 1;
}
