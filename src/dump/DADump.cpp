/*
 * Writes a database backup as a text script and handles the quoting of names in it and in the
 * component's name lists. Each backup entry point ends in RunBackup, which needs a session,
 * connects a closed one and hands the query to a processor that is built on first use and then
 * kept. The processor stores no output target: it asks the component for its stream at each write,
 * and a null stream sends the lines to the SQL list. A call that swaps the stream or the table
 * list puts the old value back through TRestore, also when the backup throws.
 */
#include "dump/DADump.h"

#include <QIODevice>
#include <QRegularExpression>

#include "dump/DumpLayout.h"
#include "platform/db/EDAError.h"
#include "platform/rtl/Ascii.h"
#include "platform/rtl/Conversions.h"
#include "platform/rtl/DateTime.h"

namespace {

constexpr char kDumpVersion[] = "3.0.0";

// Replaces each "%s" of `pattern` in turn by the next of `values`.
QString Fill(const QString& pattern, const QStringList& values) {
    // The search runs over the pattern alone, so a "%s" inside a value is not filled again: "a %s
    // b %s" with {"%s", "x"} gives "a %s b x". Placeholders beyond the last value stay in the
    // text, and surplus values are ignored.
    QString out;
    qsizetype next = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = pattern.indexOf(QLatin1String("%s"), from);
        if (at < 0 || next >= values.size()) break;
        out += QStringView(pattern).mid(from, at - from);
        out += values.at(next++);
        from = at + 2;
    }
    out += QStringView(pattern).mid(from);
    return out;
}

// Restores a value when the scope ends, also on failure.
template <class T>
class TRestore {
  public:
    // The old value is moved out before the new one is assigned, so the target must be an object
    // that outlives this scope.
    TRestore(T& target, T value) : target_(target), saved_(std::move(target)) {
        target_ = std::move(value);
    }
    ~TRestore() { target_ = std::move(saved_); }
    TRestore(const TRestore&) = delete;
    TRestore& operator=(const TRestore&) = delete;

  private:
    T& target_;
    T saved_;
};

}  // namespace

// --- TDAIdentifierRules ------------------------------------------------------------

bool TDAIdentifierRules::IsQuoted(const QString& name) {
    // A lone quote character would otherwise match itself as both ends; the test also keeps
    // front() and back() off an empty string.
    if (name.size() < 2) return false;
    const QChar first = name.front();
    return (first == u'`' || first == u'"' || first == u'\'') && name.back() == first;
}

QString TDAIdentifierRules::Quote(const QString& name) const {
    return IsQuoted(name) ? name : Enclose(name);
}

QString TDAIdentifierRules::Enclose(const QString& name) const {
    QString doubled = name;
    // Doubling comes before enclosing, so that only inner quote characters are affected: with the
    // double quote, a"b becomes "a""b".
    doubled.replace(quote_, QString(2, quote_));
    return quote_ + doubled + quote_;
}

QString TDAIdentifierRules::Unquote(const QString& name) {
    if (!IsQuoted(name)) return name;
    // The quote character is taken from the name, not from the dialect, so a backquoted name is
    // also unquoted under double-quote rules.
    const QChar q = name.front();
    QString inner = name.mid(1, name.size() - 2);
    inner.replace(QString(2, q), QString(q));
    return inner;
}

bool TDAIdentifierRules::NeedsQuotes(const QString& name) const {
    if (name.isEmpty()) return false;
    if (!rtl::IsAsciiLetter(name.front())) return true;
    // Starts at 1 because the first character has the stricter test above: "a_1" can stay bare,
    // while "_a" and "1a" need quotes.
    for (qsizetype i = 1; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (!rtl::IsAsciiAlnum(c) && c != u'_' && c != u'$') return true;
    }
    return IsReservedWord(name);
}

bool TDAIdentifierRules::IsReservedWord(const QString&) const {
    return false;
}

bool TDAIdentifierRules::SplitQualified(const QString& name, QString* database,
                                        QString* object) const {
    qsizetype dot = -1;
    if (name.startsWith(quote_)) {
        const QString pattern = QString(quote_) + u'.';
        const qsizetype at = name.indexOf(pattern, 1);
        // The split point is the dot after the closing quote, so dots inside the quotes do not
        // count: "a.b".c has its quote-dot pair at 4, giving dot 5 and the parts "a.b" (still
        // quoted) and c.
        if (at >= 0) dot = at + 1;
    } else {
        dot = name.indexOf(u'.');
    }
    // Without a split the output arguments are left untouched, so callers must test the result
    // before using them.
    if (dot < 0) return false;
    if (database) *database = name.left(dot);
    if (object) *object = name.mid(dot + 1);
    return true;
}

QString TDAIdentifierRules::Normalize(const QString& name, bool quote) const {
    const auto part = [&](const QString& p) {
        // Unquoting first brings differently quoted input to one form: under double-quote rules `a
        // b` in backquotes comes out as "a b", and a needlessly quoted name comes out bare unless
        // `quote` is set.
        const QString bare = Unquote(p);
        return quote || NeedsQuotes(bare) ? Enclose(bare) : bare;
    };
    QString database;
    QString object;
    if (SplitQualified(name, &database, &object)) return part(database) + u'.' + part(object);
    return part(name);
}

QString TDAIdentifierRules::NormalizeUnquoted(const QString& name) const {
    QString database;
    QString object;
    if (SplitQualified(name, &database, &object)) return Unquote(database) + u'.' + Unquote(object);
    return Unquote(name);
}

// --- TDADumpOptions ----------------------------------------------------------------

void TDADumpOptions::Assign(const TDADumpOptions& source) {
    SetGenerateHeader(source.GenerateHeader());
    SetAddDrop(source.AddDrop());
    SetQuoteNames(source.QuoteNames());
    SetCompleteInsert(source.CompleteInsert());
}

// --- TDADumpProcessor ----------------------------------------------------------------

TDADumpProcessor::TDADumpProcessor(TDADump* owner) : FOwner(owner) {}

TDADumpProcessor::~TDADumpProcessor() = default;

QIODevice* TDADumpProcessor::Stream() const {
    return FOwner->FStream;
}

QStringList& TDADumpProcessor::SQLList() const {
    return FOwner->FSQL;
}

const QStringList& TDADumpProcessor::TableNameList() const {
    return FOwner->FTables;
}

const QStringList& TDADumpProcessor::StoredProcNameList() const {
    return FOwner->FStoredProcs;
}

const QStringList& TDADumpProcessor::TriggerNameList() const {
    return FOwner->FTriggers;
}

void TDADumpProcessor::WriteBytes(const char* data, qint64 size) {
    // Dereferences the stream, so it may be called only while a stream backup is running.
    dumpout::WriteAll(*Stream(), data, size);
}

void TDADumpProcessor::WriteTextLine(const QString& text) {
    if (!Stream()) {
        SQLList().append(text);
        return;
    }
    // The buffer still holds the previous line, and encoding appends to it.
    lineBuffer_.clear();
    dumpout::AppendTextLine(lineBuffer_, text, TDumpEncoding::Ansi);
    WriteBytes(lineBuffer_.constData(), lineBuffer_.size());
}

void TDADumpProcessor::WriteText(const QString& text) {
    for (const QString& line : dumpout::SplitLines(text)) WriteTextLine(line);
}

void TDADumpProcessor::NotifyProgress(const QString& objectName, int objectNum, int objectCount,
                                      int percent) {
    if (FOwner->OnBackupProgress)
        FOwner->OnBackupProgress(FOwner, objectName, objectNum, objectCount, percent);
}

void TDADumpProcessor::CheckQueryTarget(const QString& query) {
    // A blank query passes with any number of tables. BackupQuery empties the list beforehand, so
    // the limit matters for query backups to a stream or file.
    if (!query.isEmpty() && FOwner->FTables.size() > 1)
        throw Exception(
            QStringLiteral("To execute BackupQuery TableNames must have not more than one table"));
}

std::unique_ptr<TMyReader> TDADumpProcessor::CreateReader() {
    return std::make_unique<TMyReader>(FOwner->Connection());
}

void TDADumpProcessor::DumpObjects(const QString&) {
    if (!FQuery) FQuery = NewReader();
    // Bound again on each run, because the processor is kept between backups while the component's
    // session may have been changed.
    FQuery->SetConnection(FOwner->Connection());
}

void TDADumpProcessor::ProcessBackup(const QString& query) {
    const QString q = query.trimmed();
    // Checked before the list is cleared, so a refused query leaves the earlier SQL lines in
    // place. The clearing must precede the header, since lines are appended; it happens for stream
    // backups too.
    CheckQueryTarget(q);
    SQLList().clear();
    if (FOwner->Options().GenerateHeader()) WriteHeader();
    WritePrologue();
    DumpObjects(q);
    WriteEpilogue();
}

void TDADumpProcessor::WriteHeader() {
    static const QString pattern = dumplayout::HeaderPattern();
    TMyConnection& session = *FOwner->Connection();
    // The values must stand in the order of the pattern's placeholders. Lines are split after
    // filling, so a line break within a value would start a new output line.
    WriteText(Fill(pattern, {QString::fromLatin1(kDumpVersion), session.ServerVersion(),
                             TMyConnection::ClientVersion(), rtl::DateTimeToStr(rtl::Now()),
                             rtl::OneLine(session.Server()), rtl::OneLine(session.Database())}));
}

// Governs names written to the script. The component has its own IdentifierRules for the name
// lists, so a derived layer with another dialect has to override both.
const TDAIdentifierRules& TDADumpProcessor::IdentifierRules() const {
    static const TDAIdentifierRules rules(u'"');
    return rules;
}

QString TDADumpProcessor::OutputName(const QString& name) const {
    // Without this, QuoteNames would turn an empty name into a pair of quotes.
    if (name.isEmpty()) return name;
    const TDAIdentifierRules& rules = IdentifierRules();
    return FOwner->Options().QuoteNames() || rules.NeedsQuotes(name) ? rules.Quote(name) : name;
}

void TDADumpProcessor::SetProp(int prop, const QVariant&) {
    throw Exception(QStringLiteral("Internal error: unknown dump property %1").arg(prop));
}

void TDADumpProcessor::GetProp(int prop, QVariant&) const {
    throw Exception(QStringLiteral("Internal error: unknown dump property %1").arg(prop));
}

// --- TDADump -----------------------------------------------------------------------

TDADump::TDADump(QObject* owner)
    : QObject(owner), FOptions(std::make_unique<TDADumpOptions>(this)) {}

TDADump::~TDADump() {
    FTables.clear();
    FTriggers.clear();
    FStoredProcs.clear();
    FSQL.clear();
    // From here on Options() has no object to return, so a processor's destructor must not use it.
    // The processor is released explicitly while the connection link still exists; by declaration
    // order it would go after it.
    FOptions.reset();
    FProcessor.reset();
}

void TDADump::SetSQL(const QStringList& lines) {
    // Compares the joined text, not the items: one item "a\r\nb" equals the two items "a" and "b",
    // and the existing division into lines is then kept.
    if (lines.join(QLatin1String("\r\n")) == FSQL.join(QLatin1String("\r\n"))) return;
    FSQL = lines;
}

void TDADump::SetOptionsObject(std::unique_ptr<TDADumpOptions> options) {
    // Destroys the previous object, so references obtained from Options() end here. The new
    // pointer must not be null, as Options() dereferences it.
    FOptions = std::move(options);
}

const TDAIdentifierRules& TDADump::IdentifierRules() const {
    static const TDAIdentifierRules rules(u'"');
    return rules;
}

QString TDADump::ListText(const QStringList& list) const {
    QStringList names;
    names.reserve(list.size());
    for (const QString& name : list) names.append(IdentifierRules().Normalize(name, false));
    return names.join(u',');
}

void TDADump::SetListText(QStringList& list, const QString& text) const {
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    list.clear();
    // For example, the text a; "b c",,a yields the entries a, b c and a: empty parts are dropped,
    // duplicates and order are kept.
    for (const QString& part : text.split(separators)) {
        const QString name = IdentifierRules().NormalizeUnquoted(part.trimmed());
        if (!name.isEmpty()) list.append(name);
    }
}

TDumpProcessorClass TDADump::ProcessorClass() const {
    // Type must name exactly the class that Create makes; otherwise ReadyProcessor would find a
    // mismatch and rebuild the processor for every backup.
    return {&typeid(TDADumpProcessor), [](TDADump* owner) -> std::unique_ptr<TDADumpProcessor> {
                return std::make_unique<TDADumpProcessor>(owner);
            }};
}

void TDADump::PushAllProperties(TDADumpProcessor&) {}

void TDADump::PushProp(int prop, const QVariant& value) {
    // Nothing is lost without a processor: a new one receives the properties through
    // PushAllProperties.
    if (FProcessor) FProcessor->SetProp(prop, value);
}

void TDADump::CheckConnection() const {
    RequireConnection(Connection());
}

TDADumpProcessor& TDADump::ReadyProcessor() {
    const TDumpProcessorClass wanted = ProcessorClass();
    // Compares the exact dynamic type, so a processor of a class derived from the wanted one is
    // replaced as well.
    if (!FProcessor || typeid(*FProcessor) != *wanted.Type) {
        FProcessor.reset();
        std::unique_ptr<TDADumpProcessor> processor = wanted.Create(this);
        // Stored only after the properties are in: if pushing throws, FProcessor stays empty and
        // the next backup builds a new one instead of using a half-configured one.
        PushAllProperties(*processor);
        FProcessor = std::move(processor);
    }
    return *FProcessor;
}

void TDADump::RunBackup(const QString& query) {
    TMyConnection& session = RequireConnection(Connection());
    if (!session.Connected()) session.Connect();
    ReadyProcessor().ProcessBackup(query);
}

void TDADump::Backup() {
    RunBackup(QString());
}

void TDADump::BackupToStream(QIODevice* stream, const QString& query) {
    // Putting the old pointer back keeps a later Backup() from writing to a stream the caller may
    // have destroyed.
    TRestore<QIODevice*> streamScope(FStream, stream);
    RunBackup(query);
}

void TDADump::BackupToFile(const QString& fileName, const QString& query) {
    // Checked first, so that no empty file is left behind for a component
    // that cannot back up at all.
    CheckConnection();
    TDumpFile file(fileName);
    file.Create();
    BackupToStream(&file, query);
    // Reached only when the backup has not thrown; otherwise this call and close() are skipped and
    // the local file object goes to its destructor.
    file.Commit();
    file.close();
}

void TDADump::BackupQuery(const QString& query) {
    if (query.trimmed().isEmpty()) throw EDAError(0, QStringLiteral("No SQL statement provided"));
    // Set up after the blank test, and restored on any exit. FStream is not set here, so the rows
    // go to the SQL list.
    TRestore<QStringList> tablesScope(FTables, QStringList());
    RunBackup(query);
}

void TDADump::Assign(const TDADump& source) {
    FTables = source.FTables;
    SetConnection(source.Connection());
    SetSQL(source.FSQL);
    FDebug = source.FDebug;
    // Copies values into the existing object, which keeps its own class and owner.
    FOptions->Assign(*source.FOptions);
}
