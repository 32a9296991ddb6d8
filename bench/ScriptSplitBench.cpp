// Lexing and statement splitting of a generated dump script read from a file,
// as the restore reads it: no byte-order mark, ANSI (byte-transparent) text,
// the MySQL lexer and splitter. Reports MB/s and the peak resident memory of
// the run.
//
// The scripts are generated once into /tmp (kept for later runs): CR LF lines,
// utf8mb4 bytes, extended INSERTs of about 16 KB with quoted Turkish text and
// escapes, routines and triggers between DELIMITER lines.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QString>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "BenchText.h"
#include "script/DAScript.h"
#include "script/DatabaseRename.h"
#include "script/LongLiteralFilter.h"
#include "script/MyParser.h"
#include "script/MyScriptProcessor.h"

namespace {

// ---------------------------------------------------------------------------
// Peak resident memory (Linux: VmHWM, reset through clear_refs)

long ReadStatusKb(const char* key) {
    // The file is opened anew on each call, so the kernel gives the numbers of that moment.
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(status, line)) {
        // The key carries its colon and one more character, the tab, is skipped. stol passes the
        // leading blanks and stops at the unit: "VmHWM:", a tab and "  204800 kB" give 204800.
        if (line.compare(0, n, key) == 0) return std::stol(line.substr(n + 1));
    }
    // No such line, or no /proc: Report then shows a peak just below zero instead of failing the
    // run.
    return -1;
}

// Sets the peak back to the memory in use now. Without it a benchmark would report the highest
// peak of the benchmarks run before it in the same process. A failed write goes unnoticed and
// leaves the old peak standing.
void ResetPeakRss() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// ---------------------------------------------------------------------------
// The dump script generator

const char* const kWords[] = {"Işıklı", "Çağrı",   "Gümüşhane", "İstanbul", "Öğretmen", "şoför",
                              "ağaç",   "Kadıköy", "Üsküdar",   "çiçekçi",  "ılık",     "Şişli",
                              "ödeme",  "müşteri", "fatura",    "tutar",    "Ankara",   "İzmir",
                              "sokak",  "No:",     "Daire",     "kredi",    "kartı",    "Ltd.",
                              "Şti.",   "AŞ",      "güncel",    "teslimat"};

// Writes the script front to back while keeping two tallies: written_, the bytes so far, which
// decides when to stop, and statements_, the count the benchmarks later hold the splitter to. Text
// that goes out past Line and Statement would put both wrong. Write is meant for one call per
// object, since neither tally is set back.
class DumpWriter {
  public:
    DumpWriter(const std::string& path, long long targetBytes)
        : out_(path, std::ios::binary), target_(targetBytes) {}

    // Returns the number of statements a splitter must hand over.
    long long Write() {
        // Comments and the blank line go through Line: they belong to no count of their own.
        Line("-- Arkavo v3 dump");
        Line("-- Server version 10.11");
        Line("");
        Statement("/*!40101 SET NAMES utf8mb4 */;");
        Statement(
            "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;");
        Statement("DROP DATABASE IF EXISTS `selvira_bench`;");
        Statement("CREATE DATABASE `selvira_bench` /*!40100 DEFAULT CHARACTER SET utf8mb4 */;");
        Statement("USE `selvira_bench`;");
        Routines();
        // The size is tested between tables and between INSERTs, never inside one, so the script
        // ends a little above the target: the last INSERT, its table's trigger and the closing SET
        // still follow.
        for (int table = 0; written_ < target_; ++table) Table(table);
        Statement("/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;");
        out_.flush();
        return statements_;
    }

  private:
    // size() counts UTF-8 bytes, not letters, and the 2 is the CR LF, so written_ matches the
    // file's length.
    void Line(const std::string& text) {
        out_ << text << "\r\n";
        written_ += static_cast<long long>(text.size()) + 2;
    }
    // For the line that ends a statement; the lines before it go through Line. A CREATE TABLE of
    // nine lines is thus eight calls of Line and one of Statement, and counts once.
    void Statement(const std::string& text) {
        Line(text);
        ++statements_;
    }

    // Adds 8 statements: two DELIMITER lines and three rounds of a procedure and a function. The
    // semicolons inside the bodies must not split them, as the delimiter is $$ there.
    void Routines() {
        Statement("DELIMITER $$");  // omitted, but handed over
        for (int i = 0; i < 3; ++i) {
            const std::string n = std::to_string(i);
            Line("CREATE DEFINER=`tervalon_net`@`localhost` PROCEDURE `p_hesap" + n +
                 "`(IN a INT)");
            Line("BEGIN");
            Line("  DECLARE v INT DEFAULT 0;");
            Line("  IF a > 0 THEN");
            // A semicolon and escaped quotes inside a literal: the file holds \'x\', which a lexer
            // must read as part of the string and not as its end.
            Line("    SELECT COUNT(*) INTO v FROM `musteri` WHERE `ad` <> 'Işık; \\'x\\'';");
            Line("  END IF;");
            Line("  WHILE v > 0 DO SET v = v - 1; END WHILE;");
            Statement("END $$");
            Line("CREATE DEFINER=`tervalon_net`@`localhost` FUNCTION `f_tutar" + n +
                 "`(x DECIMAL(10,2)) RETURNS decimal(10,2)");
            Line("BEGIN");
            Line("  RETURN CASE WHEN x > 0 THEN x * 1.18 ELSE 0 END;");
            Statement("END $$");
        }
        Statement("DELIMITER ;");
    }

    std::string Text(int words) { return benchtext::EscapedText(rng_, kWords, words); }

    // Besides its INSERTs a table adds 7 statements: DROP, CREATE, the two ALTERs, two DELIMITER
    // lines and the trigger.
    void Table(int table) {
        const std::string name = "`musteri" + std::to_string(table) + "`";
        Statement("DROP TABLE IF EXISTS " + name + ";");
        Line("CREATE TABLE " + name + " (");
        Line("  `id` int(11) NOT NULL AUTO_INCREMENT,");
        Line("  `ad` varchar(100) NOT NULL,");
        Line("  `adres` text,");
        Line("  `tutar` decimal(12,2) DEFAULT NULL,");
        Line("  `tarih` datetime DEFAULT NULL,");
        Line("  `notlar` text,");
        Line("  PRIMARY KEY (`id`)");
        Statement(") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;");
        Statement("/*!40000 ALTER TABLE " + name + " DISABLE KEYS */;");
        // 200 batches of 16 KB make about 3.3 MB a table, so a script of 56 MB has about 18
        // tables. The second test ends the last table early.
        for (int batch = 0; batch < 200 && written_ < target_; ++batch) {
            std::string insert = "INSERT INTO " + name + " VALUES ";
            // The length is tested before each row, so an INSERT ends with the row that takes it
            // to 16384 bytes or beyond.
            while (insert.size() < 16 * 1024) {
                // The text ends in a blank after VALUES and in a parenthesis after a row, so the
                // comma goes between rows and not before the first.
                if (insert.back() == ')') insert += ',';
                ++id_;
                insert += '(';
                insert += std::to_string(id_);
                insert += ",'";
                // Each random draw stands in a statement of its own, which fixes the order of the
                // draws and with it the script. This one asks for 2 to 4 words, the next for 4 to
                // 11.
                insert += Text(2 + rng_() % 3);
                insert += "','";
                insert += Text(4 + rng_() % 8);
                insert += "',";
                insert += std::to_string(rng_() % 100000);
                insert += '.';
                // 10 to 99, so the fraction has two digits without padding.
                insert += std::to_string(10 + rng_() % 90);
                insert += ",'2024-03-05 14:23:01',";
                // About one row in three has NULL here, unquoted; the others ask for 0 to 11
                // words.
                if (rng_() % 3 == 0) {
                    insert += "NULL";
                } else {
                    insert += '\'';
                    insert += Text(rng_() % 12);
                    insert += '\'';
                }
                insert += ')';
            }
            Statement(insert + ";");
        }
        Statement("/*!40000 ALTER TABLE " + name + " ENABLE KEYS */;");
        Statement("DELIMITER $$");
        Line("CREATE DEFINER=`tervalon_net`@`localhost` TRIGGER `trg" + std::to_string(table) +
             "` BEFORE INSERT ON " + name + " FOR EACH ROW");
        Line("BEGIN");
        Line("  IF NEW.`tutar` IS NULL THEN SET NEW.`tutar` = 0; END IF;");
        Statement("END $$");
        Statement("DELIMITER ;");
    }

    std::ofstream out_;
    long long target_;
    long long written_ = 0;
    long long statements_ = 0;
    long long id_ = 0;
    // A fixed seed, and one sequence for the whole script: a further draw anywhere changes the
    // text after it.
    std::mt19937 rng_{20240305};
};

struct Script {
    std::string path;
    long long bytes = 0;
    long long statements = 0;
};

// Generates the script once; a marker file beside it keeps its statement count.
const Script& Dump(long long megabytes) {
    // Kept for the whole process. A std::map does not move its entries when others are added, so
    // the references handed out stay valid.
    static std::map<long long, Script> scripts;
    Script& s = scripts[megabytes];
    // A filled path marks an entry as done; later benchmarks of the same size take it from here.
    if (!s.path.empty()) return s;
    s.path = "/tmp/arkavo-bench-dump-" + std::to_string(megabytes) + "M.sql";
    const std::string marker = s.path + ".statements";
    std::ifstream in(marker);
    // Both files must be there. The marker is written after the script, so a first generation that
    // was cut short has none and is done again. The marker says nothing of the generator: after a
    // change to DumpWriter, delete both files, or the old script is measured.
    if (!(in >> s.statements) || !QFile::exists(QString::fromStdString(s.path))) {
        s.statements = DumpWriter(s.path, megabytes * 1024 * 1024).Write();
        std::ofstream(marker) << s.statements;
    }
    // The real length, slightly above the megabytes asked for; the throughput and the filter's
    // check rest on it.
    s.bytes = QFile(QString::fromStdString(s.path)).size();
    return s;
}

// ---------------------------------------------------------------------------
// A script whose processor counts statements instead of running them

class CountingProcessor : public TMyScriptProcessor {
  public:
    using TMyScriptProcessor::TMyScriptProcessor;
    // Called for each statement split off; DELIMITER lines count too, as they do in DumpWriter.
    void RunStatement(const QString& sql, int, const TDAParams*, bool& stop, bool&) override {
        stop = false;
        ++statements;
        characters += sql.size();
    }
    long long statements = 0;
    long long characters = 0;
};

// A script whose processor is a `P`.
template <class P>
class ScriptWith : public TDAScript {
  public:
    P& processor() {
        // Must come before Processor() is dereferenced. The cast below holds because
        // ProcessorClass names the same P; an override that named another class would make it
        // invalid.
        CheckProcessor();
        return static_cast<P&>(*Processor());
    }

  protected:
    TScriptProcessorClass ProcessorClass() const override { return ProcessorClassOf<P>(); }
};
using CountingScript = ScriptWith<CountingProcessor>;

// Call it after the timed loop: the iteration count is final then, and the peak covers everything
// since ResetPeakRss. bytes is the length of one pass.
void Report(benchmark::State& state, long long bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    state.counters["file_MB"] = static_cast<double>(bytes) / (1024 * 1024);
    state.counters["peak_rss_MB"] = static_cast<double>(ReadStatusKb("VmHWM:")) / 1024;
}

void BM_LexDumpFile(benchmark::State& state) {
    // Generation comes before the reset and outside the loop, so it enters neither the peak nor
    // the time.
    const Script& script = Dump(state.range(0));
    ResetPeakRss();
    long long tokens = 0;
    for (auto _ : state) {
        // A new file and lexer for each iteration, so that each reads from the first byte; opening
        // them is timed too.
        QFile file(QString::fromStdString(script.path));
        file.open(QIODevice::ReadOnly);
        TMyParser lexer(&file, TTextEncoding::Ansi);
        lexer.OmitBlank = false;
        lexer.Uppered = false;
        lexer.QuotedString = true;
        lexer.AdvancedStringParsing = true;
        // Set back for each pass: tokens_M is the count of one pass, not the sum of the
        // iterations.
        tokens = 0;
        while (lexer.GetNext() != tcEnd) ++tokens;
        benchmark::DoNotOptimize(tokens);
    }
    state.counters["tokens_M"] = static_cast<double>(tokens) / 1e6;
    Report(state, script.bytes);
}

// The filter every restore reads its script through (long literals out of
// the text): its throughput alone, the script read whole through it.
void BM_FilterDumpFile(benchmark::State& state) {
    const Script& script = Dump(state.range(0));
    ResetPeakRss();
    long long out = 0;
    // Allocated once, outside the timed loop.
    std::vector<char> buffer(65536);
    for (auto _ : state) {
        QFile file(QString::fromStdString(script.path));
        file.open(QIODevice::ReadOnly);
        // Declared before the filter that refers to it, so it is destroyed after it.
        TLongValues values;
        TLongLiteralFilter filter(file, values);
        out = 0;
        // Zero or a negative count ends the loop; a read that fails early therefore shows up as a
        // wrong length below.
        for (qint64 n; (n = filter.read(buffer.data(), static_cast<qint64>(buffer.size()))) > 0;)
            out += n;
        benchmark::DoNotOptimize(out);
    }
    if (out != script.bytes) state.SkipWithError("the filter changed the script's length");
    Report(state, script.bytes);
}

void BM_SplitDumpFile(benchmark::State& state) {
    const Script& script = Dump(state.range(0));
    ResetPeakRss();
    long long statements = 0;
    for (auto _ : state) {
        QFile file(QString::fromStdString(script.path));
        file.open(QIODevice::ReadOnly);
        CountingScript counting;
        TDAScriptUtils::Open(&counting, &file);
        // Each call moves the script on by a statement, which reaches RunStatement, until nothing
        // is left.
        while (counting.ExecuteNext()) {
        }
        // Read before Close, while the script is still open.
        statements = counting.processor().statements;
        TDAScriptUtils::Close(&counting);
    }
    if (statements != script.statements) {
        state.SkipWithError("the splitter handed over a wrong number of statements");
    }
    state.counters["statements"] = static_cast<double>(statements);
    Report(state, script.bytes);
}

// The split of BM_SplitDumpFile with every statement renamed from the
// script's database to another, as a restore would rename it before it
// runs: 0 the statement's class read and nothing renamed (the baseline); 1
// renamed with the splitter's class, the rows of our own archive passed
// over; 2 the same with the rows searched for the old name (a script not
// known to hold literal rows only); 3 as 1 from the text alone (its head
// read again for the class).
class RenamingProcessor : public TMyScriptProcessor {
  public:
    using TMyScriptProcessor::TMyScriptProcessor;
    void RunStatement(const QString& sql, int, const TDAParams*, bool& stop, bool&) override {
        stop = false;
        ++statements;
        // Read before the test of the mode, so that mode 0 pays for it too and the difference to
        // the other modes is the renaming alone.
        const TStatementClass kind = ReadClass();
        if (mode == 0 || !rename) return;
        // sql is const and Apply changes its argument, so it works on a copy; the cost of that
        // copy belongs to the modes that rename.
        QString statement = sql;
        renamed += rename->Apply(statement, true, false, mode == 3 ? nullptr : &kind).References;
        benchmark::DoNotOptimize(statement);
    }
    int mode = 0;
    TDatabaseRename* rename = nullptr;
    long long statements = 0;
    long long renamed = 0;
};

using RenamingScript = ScriptWith<RenamingProcessor>;

void BM_SplitAndRenameDumpFile(benchmark::State& state) {
    const Script& script = Dump(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    ResetPeakRss();
    long long statements = 0;
    long long renamed = 0;
    for (auto _ : state) {
        QFile file(QString::fromStdString(script.path));
        file.open(QIODevice::ReadOnly);
        // Declared before the script whose processor keeps a pointer to it, so it outlives that
        // pointer.
        TDatabaseRename rename(QStringLiteral("selvira_bench"), QStringLiteral("selvira_kopya"));
        rename.RowsAreLiterals = mode != 2;
        RenamingScript renaming;
        RenamingProcessor& processor = renaming.processor();
        // Mode and rename are set before the first statement runs; with a null rename the
        // processor would only count.
        processor.mode = mode;
        processor.rename = &rename;
        TDAScriptUtils::Open(&renaming, &file);
        while (renaming.ExecuteNext()) {
        }
        statements = processor.statements;
        // One pass's sum, as the processor is new in each iteration: 3 references when renaming, 0
        // in mode 0, which the test below leaves out.
        renamed = processor.renamed;
        TDAScriptUtils::Close(&renaming);
    }
    // The database's DROP, CREATE and USE.
    if (statements != script.statements || (mode != 0 && renamed != 3))
        state.SkipWithError("the rename missed the database's statements");
    state.counters["statements"] = static_cast<double>(statements);
    Report(state, script.bytes);
}

}  // namespace

// Megabytes of script: 224 is four times 56, so a peak that grows with the file shows beside one
// that stays level. Two iterations are fixed because a pass is long.
BENCHMARK(BM_LexDumpFile)->Arg(56)->Arg(224)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FilterDumpFile)->Arg(56)->Arg(224)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SplitDumpFile)->Arg(56)->Arg(224)->Unit(benchmark::kMillisecond)->Iterations(2);
// Four runs on the 56 MB script, one for each mode: (56, 0) to (56, 3).
BENCHMARK(BM_SplitAndRenameDumpFile)
    ->ArgsProduct({{56}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

BENCHMARK_MAIN();
