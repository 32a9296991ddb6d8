#include "dump/MyServices.h"

#include <QStringDecoder>
#include <algorithm>

#include "dump/DumpLayout.h"
#include "dump/MyDump.h"
#include "platform/db/MyColumn.h"
#include "platform/rtl/Conversions.h"
#include "platform/rtl/ScopeGuard.h"
#include "script/ReservedWords.h"

namespace {

// How long the backup waits for a lock another session holds (an ALTER
// TABLE, say) before it gives up with the server's error.
constexpr int kLockWaitSeconds = 120;

using dumplayout::kDatabaseBlock;
using dumplayout::kDataBlock;
using dumplayout::kEventBlock;
using dumplayout::kRoutineBlock;
using dumplayout::kStructureBlock;
using dumplayout::kTriggerBlock;
using dumplayout::kUsersBlock;

const QString kDelimiterClose = QStringLiteral("DELIMITER ;");

// The index of the last "." of `name` that stands outside backquotes,
// double quotes and single quotes; -1 when there is none.
qsizetype LastDotOutsideQuotes(const QString& name) {
    qsizetype last = -1;
    QChar open;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (!open.isNull()) {
            if (c == open) open = QChar();
        } else if (c == u'`' || c == u'"' || c == u'\'') {
            open = c;
        } else if (c == u'.') {
            last = i;
        }
    }
    return last;
}

// The database part of a name in output form, as the structure section
// reads it: for a name in backquotes, up to the first backquote after the
// opening one when a "." follows it directly; otherwise up to the first ".".
bool StructureDatabasePart(const QString& name, QString* database, QString* object) {
    qsizetype dot = -1;
    if (name.startsWith(u'`')) {
        const qsizetype close = name.indexOf(u'`', 1);
        if (close >= 0 && close + 1 < name.size() && name.at(close + 1) == u'.') dot = close + 1;
    } else {
        dot = name.indexOf(u'.');
    }
    if (dot < 0) return false;
    *database = name.left(dot);
    *object = name.mid(dot + 1);
    return true;
}

// The part of a list entry after its first ".", unquoted.
QString AfterFirstDot(const QString& name) {
    const qsizetype dot = name.indexOf(u'.');
    return dot < 0 ? name : TDAIdentifierRules::Unquote(name.mid(dot + 1));
}

}  // namespace

// --- Free helpers --------------------------------------------------------------------

bool TMyIdentifierRules::IsReservedWord(const QString& word) const {
    return ::IsReservedWord(word);
}

const TMyIdentifierRules& TMyIdentifierRules::Instance() {
    static const TMyIdentifierRules rules;
    return rules;
}

QString InsertVerb(int insertType, bool delayed) {
    switch (insertType) {
        case itInsert:
            return delayed ? QStringLiteral("INSERT DELAYED INTO ")
                           : QStringLiteral("INSERT INTO ");
        case itInsertIgnore:
            return delayed ? QStringLiteral("INSERT DELAYED IGNORE INTO ")
                           : QStringLiteral("INSERT IGNORE INTO ");
        case itReplaceInto:
            return delayed ? QStringLiteral("REPLACE DELAYED INTO ")
                           : QStringLiteral("REPLACE INTO ");
        default:
            throw Exception(
                QStringLiteral("Internal error: unknown insert type %1").arg(insertType));
    }
}

QString LookupLiteral(const QString& text, bool backslashEscapes) {
    QString out;
    out.reserve(text.size() + 2);
    out += u'\'';
    for (const QChar c : text) {
        if (c == u'\'')
            out += QLatin1String("''");
        else if (c == u'\\' && backslashEscapes)
            out += QLatin1String("\\\\");
        else
            out += c;
    }
    out += u'\'';
    return out;
}

QString ExactLikePattern(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\\' || c == u'%' || c == u'_') out += u'\\';
        out += c;
    }
    return out;
}

// --- TCustomMyDumpProcessor ------------------------------------------------------------

TCustomMyDumpProcessor::TCustomMyDumpProcessor(TDADump* owner) : TDADumpProcessor(owner) {}

TCustomMyDumpProcessor::~TCustomMyDumpProcessor() = default;

const TDAIdentifierRules& TCustomMyDumpProcessor::IdentifierRules() const {
    return TMyIdentifierRules::Instance();
}

QString TCustomMyDumpProcessor::ServerName(const QString& name) const {
    if (name.isEmpty()) return name;
    const TDAIdentifierRules& rules = IdentifierRules();
    return FOwner->Options().QuoteNames() || rules.NeedsQuotes(name) ? rules.Enclose(name) : name;
}

const TCustomMyDumpProcessor::TPropTable& TCustomMyDumpProcessor::PropTable() {
    using P = TCustomMyDumpProcessor;
    using O = TMyDumpOptions;
    // In the order of the codes, which is the order the component pushes them.
    static const TPropTable table = {
        {MyDumpProp::FieldsAsString, &P::FFieldsAsString, &O::fieldsAsString_},
        {MyDumpProp::BackupTables, &P::FBackupTables, doTables},
        {MyDumpProp::BackupViews, &P::FBackupViews, doViews},
        {MyDumpProp::BackupData, &P::FBackupData, doData},
        {MyDumpProp::AddLock, &P::FAddLock, &O::addLock_},
        {MyDumpProp::DisableKeys, &P::FDisableKeys, &O::disableKeys_},
        {MyDumpProp::HexBlob, &P::FHexBlob, &O::hexBlob_},
        {MyDumpProp::UseExtSyntax, &P::FUseExtSyntax, &O::useExtSyntax_},
        {MyDumpProp::UseDelayedIns, &P::FUseDelayedIns, &O::useDelayedIns_},
        {MyDumpProp::CommitBatchSize, &P::FCommitBatchSize, &O::commitBatchSize_},
        {MyDumpProp::InsertType, &P::FInsertType, &O::insertType_},
        {MyDumpProp::BackupTriggers, &P::FBackupTriggers, doTriggers},
        {MyDumpProp::BackupStoredProcs, &P::FBackupStoredProcs, doStoredProcs},
        {MyDumpProp::BackupEvents, &P::backupEvents_, doEvents},
    };
    return table;
}

void TCustomMyDumpProcessor::SetProp(int prop, const QVariant& value) {
    for (const TPropEntry& row : PropTable()) {
        if (row.code != prop) continue;
        std::visit(
            [&](auto field) {
                using T = std::remove_cvref_t<decltype(this->*field)>;
                this->*field = MyDumpProp::FromChannel<T>(value);
            },
            row.field);
        return;
    }
    TDADumpProcessor::SetProp(prop, value);
}

void TCustomMyDumpProcessor::GetProp(int prop, QVariant& value) const {
    for (const TPropEntry& row : PropTable()) {
        if (row.code != prop) continue;
        std::visit([&](auto field) { value = MyDumpProp::ToChannel(this->*field); }, row.field);
        return;
    }
    TDADumpProcessor::GetProp(prop, value);
}

// --- Output ------------------------------------------------------------------------------

void TCustomMyDumpProcessor::WriteTextLine(const QString& text) {
    if (!Stream()) {
        SQLList().append(text);
        return;
    }
    lineBuffer_.clear();
    dumpout::AppendTextLine(lineBuffer_, text, FEncoding);
    WriteBytes(lineBuffer_.constData(), lineBuffer_.size());
}

void TCustomMyDumpProcessor::WriteByteLine(TRowBuilder& row) {
    if (!Stream()) {
        const auto size = static_cast<qsizetype>(row.Size());
        SQLList().append(FUseUnicode ? QString::fromUtf8(row.Data(), size)
                                     : QString::fromLatin1(row.Data(), size));
        return;
    }
    if (FEncoding == TDumpEncoding::Utf16LE) {
        lineBuffer_.clear();
        dumpout::AppendTextLine(lineBuffer_,
                                QString::fromUtf8(row.Data(), static_cast<qsizetype>(row.Size())),
                                FEncoding);
        WriteBytes(lineBuffer_.constData(), lineBuffer_.size());
        return;
    }
    row.Append(std::string_view("\r\n"));
    WriteBytes(row.Data(), static_cast<qint64>(row.Size()));
}

void TCustomMyDumpProcessor::WriteCommentBlock(const char* title, const QString& name) {
    // A name may hold a line break; written raw, the rest of it would be read
    // as script text after the comment line.
    WriteText(QString::fromLatin1(title).arg(rtl::OneLine(name)));
}

TMyReader& TCustomMyDumpProcessor::Lookup(const QString& sql) {
    FQuery->Close();
    FQuery->SetFetchAll(true);
    FQuery->SetSQL(sql);
    FQuery->Open();
    return *FQuery;
}

// --- Backup --------------------------------------------------------------------------------

std::unique_ptr<TMyReader> TCustomMyDumpProcessor::CreateReader() {
    auto reader = std::make_unique<TMyReader>(FOwner->Connection());
    reader->SetFetchAll(true);
    return reader;
}

void TCustomMyDumpProcessor::ProcessBackup(const QString& query) {
    FIConnection = FOwner->Connection();
    FUseUnicode = Session().Utf8();
    // In Unicode mode the session's character set is utf8mb4; the script
    // says so, because "utf8" means the three-byte utf8mb3 on current
    // servers and would lose every four-byte character on restore.
    FCharset = FUseUnicode ? QStringLiteral("utf8mb4") : Session().Charset().toLower();
    if (Stream()) {
        if (FUseUnicode)
            FEncoding = TDumpEncoding::Utf16LE;
        else if (FCharset == QLatin1String("utf8"))
            FEncoding = TDumpEncoding::Utf8;
        else
            FEncoding = TDumpEncoding::Ansi;
        const QByteArray mark = dumpout::ByteOrderMark(FEncoding);
        WriteBytes(mark.constData(), mark.size());
    }
    // The session reads the database in a known way for the whole backup:
    // no SQL mode that changes how the server prints definitions (quotes,
    // options) or string literals, names always quoted, TIMESTAMP values in
    // UTC, which the script's own time zone line matches, and a bounded wait
    // for a lock another session holds (then the server's error ends the
    // backup). Every transactional table is read from one snapshot taken
    // before the first is read, so rows written together in one transaction
    // are all in the backup or all absent. The session's own settings come
    // back after a backup that ended normally (after a failure the session
    // may be gone; closing it ends the snapshot).
    if (!Session().Connected()) Session().Connect();
    if (!FQuery) FQuery = NewReader();
    FQuery->SetConnection(FIConnection);
    TMyReader& saved = Lookup(QStringLiteral(
        "SELECT @@SESSION.sql_mode, @@SESSION.time_zone, @@SESSION.sql_quote_show_create, "
        "@@SESSION.character_set_results, @@SESSION.lock_wait_timeout, @@max_allowed_packet"));
    const QString oldMode = saved.AsString(0);
    const QString oldZone = saved.AsString(1);
    const QString oldQuote = saved.AsString(2);
    resultsCharset_ = saved.IsNull(3) ? QString() : saved.AsString(3);
    const QString oldLockWait = saved.AsString(4);
    // The INSERT statements grow to what the restore runs fastest, within
    // what the server takes in one packet.
    insertLimit_ = InsertBudget(saved.IsNull(5) ? 0 : saved.AsString(5).toLongLong());
    FQuery->Close();
    Session().ExecSQL(QStringLiteral("SET SESSION sql_mode = '', time_zone = '+00:00', "
                                     "sql_quote_show_create = 1, lock_wait_timeout = %1")
                          .arg(kLockWaitSeconds));
    // A transaction still open on the session (one a failed backup left,
    // say) ends first, as START TRANSACTION would end it anyway; the level
    // can only be set between transactions.
    Session().ExecSQL(QStringLiteral("COMMIT"));
    Session().ExecSQL(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"));
    Session().ExecSQL(QStringLiteral("START TRANSACTION WITH CONSISTENT SNAPSHOT"));
    if (FOwner->OnSnapshot) FOwner->OnSnapshot();
    insertHistory_ = -1;
    TDADumpProcessor::ProcessBackup(query);
    Session().ExecSQL(QStringLiteral("COMMIT"));
    Session().ExecSQL(QStringLiteral("SET SESSION sql_mode = %1, time_zone = %2, "
                                     "sql_quote_show_create = %3, lock_wait_timeout = %4")
                          .arg(LookupLiteral(oldMode, true), LookupLiteral(oldZone, true), oldQuote,
                               oldLockWait));
}

void TCustomMyDumpProcessor::WritePrologue() {
    if (!FCharset.isEmpty()) {
        WriteTextLine(
            QStringLiteral("/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;"));
        WriteTextLine(
            QStringLiteral("/*!40101 SET @OLD_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS */;"));
        WriteTextLine(
            QStringLiteral("/*!40101 SET @OLD_COLLATION_CONNECTION=@@COLLATION_CONNECTION */;"));
        WriteTextLine(QStringLiteral("/*!40101 SET NAMES ") + FCharset + QStringLiteral(" */;"));
    }
    if (FBackupTables || FBackupData || FBackupViews) {
        WriteTextLine(QStringLiteral(
            "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;"));
        WriteTextLine(QStringLiteral(
            "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;"));
        // TIMESTAMP values are written in UTC (the backup reads them so):
        // a restore in any time zone gives the same instants.
        WriteTextLine(
            QStringLiteral("/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE, TIME_ZONE='+00:00' */;"));
    }
}

void TCustomMyDumpProcessor::WriteEpilogue() {
    if (FBackupTables || FBackupData || FBackupViews) {
        WriteTextLine(
            QStringLiteral("/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;"));
        WriteTextLine(QStringLiteral("/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;"));
        WriteTextLine(QStringLiteral("/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;"));
    }
    if (!FCharset.isEmpty()) {
        WriteTextLine(
            QStringLiteral("/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;"));
        WriteTextLine(
            QStringLiteral("/*!40101 SET CHARACTER_SET_RESULTS=@OLD_CHARACTER_SET_RESULTS */;"));
        WriteTextLine(
            QStringLiteral("/*!40101 SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION */;"));
    }
}

void TCustomMyDumpProcessor::DumpObjects(const QString& query) {
    TDADumpProcessor::DumpObjects(query);
    // The reading dataset is closed when the sections end, also on failure.
    const rtl::TScopeGuard closeReader([reader = FQuery.get()] {
        if (reader) reader->Close();
    });
    if (FBackupStoredProcs) DumpRoutines();
    if (FBackupTables || FBackupData || FBackupViews) DumpTables(query);
    if (FBackupTriggers) DumpTriggers();
    if (backupEvents_) DumpEvents();
}

// --- Catalogue ------------------------------------------------------------------------------

QString TCustomMyDumpProcessor::DatabaseLiteral() const {
    const QString database = Session().Database();
    if (database.isEmpty()) return QStringLiteral("'mysql'");
    return LookupLiteral(TDAIdentifierRules::Unquote(database), Session().BackslashEscapes());
}

namespace {

// `column` compared with a name exactly: the catalogue's collations ignore
// case, a byte comparison does not.
QString Exactly(const QString& column, const QString& literal) {
    return QStringLiteral("BINARY %1 = BINARY %2").arg(column, literal);
}

}  // namespace

QStringList TCustomMyDumpProcessor::TableList() {
    QStringList objects;
    const bool quote = FOwner->Options().QuoteNames();
    if (!TableNameList().isEmpty()) {
        for (const QString& entry : TableNameList())
            objects.append(IdentifierRules().Normalize(entry, quote));
        return objects;
    }
    if (Session().ServerMajorVersion() >= 5) {
        // The plain comparison lets the server read one database's folder;
        // the exact one keeps out a database whose name differs in case.
        TMyReader& reader = Lookup(
            QStringLiteral("SELECT cast('' as char(1)) TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, "
                           "TABLE_TYPE FROM information_schema.TABLES %1 ORDER BY TABLE_SCHEMA, "
                           "TABLE_NAME COLLATE utf8_unicode_ci, BINARY TABLE_NAME ")
                .arg(QStringLiteral("WHERE TABLE_SCHEMA = DATABASE() AND ") +
                     Exactly(QStringLiteral("TABLE_SCHEMA"), QStringLiteral("DATABASE()"))));
        for (; !reader.Eof(); reader.Next()) objects.append(ServerName(reader.AsString(2)));
    } else {
        TMyReader& reader = Lookup(QStringLiteral("SHOW TABLES"));
        for (; !reader.Eof(); reader.Next()) objects.append(ServerName(reader.AsString(0)));
    }
    FQuery->Close();
    return objects;
}

void TCustomMyDumpProcessor::ReadCatalogue(const QString& database) {
    if (catalogue_.contains(database)) return;
    QHash<QString, TCatalogueEntry>& entries = catalogue_[database];
    const QString literal = LookupLiteral(database, Session().BackslashEscapes());
    TMyReader& reader =
        Lookup(QStringLiteral("SELECT TABLE_NAME, TABLE_TYPE, ENGINE, TABLE_ROWS FROM "
                              "information_schema.TABLES WHERE TABLE_SCHEMA = %1 AND %2")
                   .arg(literal, Exactly(QStringLiteral("TABLE_SCHEMA"), literal)));
    for (; !reader.Eof(); reader.Next()) {
        entries.insert(reader.AsString(0),
                       {reader.AsString(1), reader.IsNull(2) ? QString() : reader.AsString(2),
                        reader.IsNull(3) ? 0 : reader.AsString(3).toLongLong()});
    }
    FQuery->Close();
}

TCustomMyDumpProcessor::TCatalogueEntry TCustomMyDumpProcessor::CatalogueEntry(
    const QString& name) {
    const qsizetype dot = LastDotOutsideQuotes(name);
    const QString object = TDAIdentifierRules::Unquote(dot < 0 ? name : name.mid(dot + 1));
    const QString database =
        dot < 0 ? Session().Database() : TDAIdentifierRules::Unquote(name.left(dot));
    ReadCatalogue(database);
    return catalogue_.value(database).value(object);
}

QString TCustomMyDumpProcessor::CatalogueType(const QString& name) {
    return CatalogueEntry(name).Type;
}

bool TCustomMyDumpProcessor::IsSequence(const QString& name) {
    return Session().ServerMajorVersion() >= 10 && !name.isEmpty() &&
           CatalogueType(name) == QLatin1String("SEQUENCE");
}

bool TCustomMyDumpProcessor::IsView(const QString& name, const QStringList& /*objects*/) {
    if (Session().ServerMajorVersion() < 5 || name.isEmpty()) return false;
    return CatalogueType(name) == QLatin1String("VIEW");
}

std::vector<TCustomMyDumpProcessor::TRoutine> TCustomMyDumpProcessor::RoutineList() {
    std::vector<TRoutine> routines;
    if (!StoredProcNameList().isEmpty()) {
        const bool quote = FOwner->Options().QuoteNames();
        for (const QString& entry : StoredProcNameList())
            routines.push_back({IdentifierRules().Normalize(entry, quote), QString()});
        return routines;
    }
    const int major = Session().ServerMajorVersion();
    if (major < 5) return routines;
    // The type comes with the name, so that a procedure and a function of
    // the same name are both dumped as what they are; a package comes before
    // its body.
    QString sql;
    if (major == 5 && Session().ServerMinorVersion() == 0 && Session().ServerReleaseVersion() == 0)
        sql = QStringLiteral("SELECT name, type FROM mysql.proc ORDER BY name, type");
    else if (major == 5 && Session().ServerMinorVersion() == 0 &&
             Session().ServerReleaseVersion() <= 3)
        sql = QStringLiteral("SELECT name, type FROM mysql.proc WHERE ") +
              Exactly(QStringLiteral("db"), DatabaseLiteral()) +
              QStringLiteral(" ORDER BY name, type");
    else
        sql = QStringLiteral(
                  "SELECT ROUTINE_NAME, ROUTINE_TYPE FROM information_schema.routines WHERE ") +
              Exactly(QStringLiteral("routine_schema"), DatabaseLiteral()) +
              QStringLiteral(" ORDER BY ROUTINE_NAME, ROUTINE_TYPE");
    TMyReader& reader = Lookup(sql);
    for (; !reader.Eof(); reader.Next())
        routines.push_back({ServerName(reader.AsString(0)), reader.AsString(1)});
    FQuery->Close();
    return routines;
}

QStringList TCustomMyDumpProcessor::TriggerList(bool* perTable) {
    QStringList names;
    *perTable = !TableNameList().isEmpty() && TriggerNameList().isEmpty();
    if (*perTable) {
        for (const QString& entry : TableNameList()) names.append(AfterFirstDot(entry));
        return names;
    }
    if (!TriggerNameList().isEmpty()) {
        for (const QString& entry : TriggerNameList()) names.append(AfterFirstDot(entry));
        return names;
    }
    if (Session().ServerMajorVersion() < 5) return names;
    // The server keeps no FOLLOWS or PRECEDES of a trigger, only its place
    // among the triggers of its table, event and timing: created again in
    // that order, each one takes its place again.
    TMyReader& reader = Lookup(
        QStringLiteral("SELECT TRIGGER_SCHEMA, TRIGGER_NAME FROM information_schema.TRIGGERS "
                       "%1 ORDER BY TRIGGER_SCHEMA, BINARY EVENT_OBJECT_TABLE, EVENT_MANIPULATION, "
                       "ACTION_TIMING, ACTION_ORDER ")
            .arg(QStringLiteral("WHERE ") +
                 Exactly(QStringLiteral("TRIGGER_SCHEMA"), DatabaseLiteral())));
    // A name from the server is the whole name, even with a "." inside.
    for (; !reader.Eof(); reader.Next()) names.append(reader.AsString(1));
    FQuery->Close();
    return names;
}

QStringList TCustomMyDumpProcessor::EventList() {
    QStringList names;
    if (Session().ServerMajorVersion() < 5) return names;
    TMyReader& reader =
        Lookup(QStringLiteral("SELECT EVENT_NAME FROM information_schema.EVENTS WHERE ") +
               Exactly(QStringLiteral("EVENT_SCHEMA"), DatabaseLiteral()) +
               QStringLiteral(" ORDER BY BINARY EVENT_NAME"));
    for (; !reader.Eof(); reader.Next()) names.append(reader.AsString(0));
    FQuery->Close();
    return names;
}

// --- Sections ------------------------------------------------------------------------------

TMyReader& TCustomMyDumpProcessor::ShowCreate(const QString& sql) {
    // The definition's bytes as the server keeps them: text in the
    // character set it was created under, which the script then names.
    if (FUseUnicode) return Lookup(sql);
    Session().ExecSQL(QStringLiteral("SET SESSION character_set_results = binary"));
    // Whatever happens, the session's results are text again, if it lives;
    // after a successful lookup, failing to make them so fails the backup.
    rtl::TScopeGuard textResults([this] { RestoreResultsCharset(); });
    Lookup(sql);
    textResults.RunNow();
    return *FQuery;
}

void TCustomMyDumpProcessor::RestoreResultsCharset() {
    Session().ExecSQL(QStringLiteral("SET SESSION character_set_results = ") +
                      (resultsCharset_.isEmpty() ? QStringLiteral("NULL") : resultsCharset_));
}

namespace {

// The first delimiter of "$$", "$$$", ... that the text does not hold, so
// that no definition is cut where its text holds the usual one.
QString DelimiterFor(const QString& text) {
    QString delimiter = QStringLiteral("$$");
    while (text.contains(delimiter)) delimiter += u'$';
    return delimiter;
}

}  // namespace

void TCustomMyDumpProcessor::WriteDefinition(const QString& drop, const QString& definition,
                                             const TDefinitionContext& context) {
    const QString delimiter = DelimiterFor(definition);
    const QString end = u' ' + delimiter;
    WriteTextLine(QStringLiteral("DELIMITER ") + delimiter);
    QString open = QStringLiteral(
        "SET @ARKAVO_SQL_MODE=@@SQL_MODE, @ARKAVO_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT, "
        "@ARKAVO_COLLATION_CONNECTION=@@COLLATION_CONNECTION");
    if (!context.TimeZone.isEmpty()) open += QStringLiteral(", @ARKAVO_TIME_ZONE=@@TIME_ZONE");
    open += QStringLiteral(", SQL_MODE=") + LookupLiteral(context.SqlMode, true);
    if (!context.CharsetClient.isEmpty())
        open += QStringLiteral(", CHARACTER_SET_CLIENT=") + context.CharsetClient;
    if (!context.Collation.isEmpty())
        open += QStringLiteral(", COLLATION_CONNECTION=") + context.Collation;
    if (!context.TimeZone.isEmpty())
        open += QStringLiteral(", TIME_ZONE=") + LookupLiteral(context.TimeZone, true);
    WriteTextLine(open + end);
    if (!drop.isEmpty()) WriteTextLine(drop + end);
    // As the server gives it: the line breaks inside a body are part of it.
    WriteTextLine(definition + end);
    QString close = QStringLiteral(
        "SET SQL_MODE=@ARKAVO_SQL_MODE, CHARACTER_SET_CLIENT=@ARKAVO_CHARACTER_SET_CLIENT, "
        "COLLATION_CONNECTION=@ARKAVO_COLLATION_CONNECTION");
    if (!context.TimeZone.isEmpty()) close += QStringLiteral(", TIME_ZONE=@ARKAVO_TIME_ZONE");
    WriteTextLine(close + end);
    WriteTextLine(kDelimiterClose);
}

void TCustomMyDumpProcessor::WriteDatabaseSection() {
    // A session without a current database has nothing to create; the
    // statements would read "CREATE DATABASE ;".
    const QString database = Session().Database();
    if (database.isEmpty()) return;
    const QString d = OutputName(database);
    // The database's defaults (character set, collation, comment) as the
    // server states them: without them it would take the server's.
    QString options;
    {
        TMyReader& reader =
            Lookup(QStringLiteral("SHOW CREATE DATABASE ") + IdentifierRules().Enclose(database));
        const QString text = reader.Eof() ? QString() : reader.AsString(1);
        FQuery->Close();
        const QString head =
            QStringLiteral("CREATE DATABASE ") + IdentifierRules().Enclose(database);
        if (text.startsWith(head)) options = text.mid(head.size());
    }
    const TDADumpOptions& settings = FOwner->Options();
    if (settings.GenerateHeader()) WriteCommentBlock(kDatabaseBlock, d);
    if (settings.AddDrop()) {
        WriteTextLine(QStringLiteral("USE mysql;"));
        WriteTextLine(QStringLiteral("DROP DATABASE IF EXISTS ") + d + u';');
    }
    WriteTextLine(QStringLiteral("CREATE DATABASE ") + d + options + u';');
    WriteTextLine(QStringLiteral("USE ") + d + u';');
    WriteEmptyLine();
}

void TCustomMyDumpProcessor::WriteUsersSection() {
    if (FOwner->Options().GenerateHeader()) WriteText(QString::fromLatin1(kUsersBlock));
    QStringList accounts;
    {
        TMyReader& reader = Lookup(QStringLiteral("SELECT * FROM mysql.user"));
        const int user = reader.FieldIndex(QStringLiteral("User"));
        const int host = reader.FieldIndex(QStringLiteral("Host"));
        if (user < 0 || host < 0)
            throw Exception(QStringLiteral("mysql.user has no User and Host columns"));
        const TDAIdentifierRules& rules = IdentifierRules();
        for (; !reader.Eof(); reader.Next())
            accounts.append(rules.Enclose(reader.AsString(user)) + u'@' +
                            rules.Enclose(reader.AsString(host)));
    }
    for (const QString& account : accounts) {
        // Every grant of the account: the first row holds only its global
        // privileges, the rows after it its rights on databases and tables.
        TMyReader& reader = Lookup(QStringLiteral("SHOW GRANTS FOR ") + account);
        for (; !reader.Eof(); reader.Next()) WriteText(reader.AsString(0) + u';');
    }
    FQuery->Close();
    WriteEmptyLine();
}

void TCustomMyDumpProcessor::DumpRoutines() {
    const std::vector<TRoutine> routines = RoutineList();
    const int count = static_cast<int>(routines.size());
    for (int i = 0; i < count; ++i) {
        NotifyProgress(routines[i].Name, i, count, 0);
        DumpRoutine(routines[i].Name, routines[i].Type);
        WriteEmptyLine();
    }
}

void TCustomMyDumpProcessor::DumpRoutine(const QString& name, const QString& type) {
    QString t = type;
    if (t.isEmpty()) {
        const QString n =
            LookupLiteral(TDAIdentifierRules::Unquote(name), Session().BackslashEscapes());
        const QString sql =
            Session().ServerMajorVersion() < 8
                ? QStringLiteral("SELECT type FROM mysql.proc WHERE (%1) AND (%2)")
                      .arg(Exactly(QStringLiteral("name"), n),
                           Exactly(QStringLiteral("db"), DatabaseLiteral()))
                : QStringLiteral(
                      "SELECT ROUTINE_TYPE FROM information_schema.routines WHERE (%1) AND (%2) "
                      "ORDER BY ROUTINE_TYPE")
                      .arg(Exactly(QStringLiteral("routine_schema"), DatabaseLiteral()),
                           Exactly(QStringLiteral("routine_name"), n));
        TMyReader& reader = Lookup(sql);
        if (!reader.Eof()) t = reader.AsString(0);
        FQuery->Close();
    }
    const TDADumpOptions& options = FOwner->Options();
    if (options.GenerateHeader()) WriteCommentBlock(kRoutineBlock, name);
    TMyReader& reader = ShowCreate(QStringLiteral("SHOW CREATE ") + t + u' ' + name);
    TDefinitionContext context;
    QString definition;
    if (!reader.Eof()) {
        context = {reader.AsString(1), reader.AsString(3), reader.AsString(4), QString()};
        definition = reader.AsString(2);
    }
    FQuery->Close();
    const QString drop = options.AddDrop() ? QStringLiteral("DROP ") + t +
                                                 QStringLiteral(" IF EXISTS ") + OutputName(name)
                                           : QString();
    WriteDefinition(drop, definition, context);
    WriteEmptyLine();
}

void TCustomMyDumpProcessor::DumpTables(const QString& query) {
    const auto forgetPass = [this] {
        catalogue_.clear();
        columns_.clear();
        shaped_ = 0;
    };
    forgetPass();
    const rtl::TScopeGuard endPass(forgetPass);

    if (!query.isEmpty()) {
        const QStringList tables = ResultTables(Session().DescribeQuery(query));
        const QString name = tables.isEmpty() ? QString() : ServerName(tables.front());
        const bool view = IsView(name, {name});
        DumpTable(query, name, view, 0, 1);
        return;
    }

    const QStringList objects = TableList();
    const int count = static_cast<int>(objects.size());
    std::vector<bool> views(objects.size());
    for (int i = 0; i < count; ++i) views[i] = IsView(objects[i], objects);
    if (FBackupTables || FBackupData) {
        for (int i = 0; i < count; ++i) {
            if (views[i]) continue;
            if (FOwner->TableFilter && !FOwner->TableFilter(objects[i])) continue;
            NotifyProgress(objects[i], i, count, 0);
            DumpTable(QString(), objects[i], false, i, count);
        }
    }
    if (FBackupViews) DumpViews(objects, views);
}

void TCustomMyDumpProcessor::DumpViews(const QStringList& objects, const std::vector<bool>& views) {
    // Each view after the views it reads, so that it can be created (and its
    // CHECK OPTION checked against them). The catalogue gives a view's query
    // with every table it reads as `database`.`name`; a view of another view
    // of this database holds that name.
    struct TView {
        int index;
        QString name;        // unquoted
        QString query;       // the catalogue's form, for the order
        QString definition;  // SHOW CREATE VIEW's
        TDefinitionContext context;
    };
    std::vector<TView> pending;
    const int count = static_cast<int>(objects.size());
    const QString database = Session().Database();
    QHash<QString, QString> queries;
    {
        const QString literal = DatabaseLiteral();
        TMyReader& reader = Lookup(
            QStringLiteral("SELECT TABLE_NAME, VIEW_DEFINITION FROM information_schema.VIEWS WHERE "
                           "TABLE_SCHEMA = %1 AND %2")
                .arg(literal, Exactly(QStringLiteral("TABLE_SCHEMA"), literal)));
        for (; !reader.Eof(); reader.Next()) queries.insert(reader.AsString(0), reader.AsString(1));
        FQuery->Close();
    }
    for (int i = 0; i < count; ++i) {
        if (!views[i]) continue;
        TView view{i, TDAIdentifierRules::Unquote(objects[i]), QString(), QString(), {}};
        view.query = queries.value(view.name);
        TMyReader& reader = ShowCreate(QStringLiteral("SHOW CREATE VIEW ") + objects[i]);
        if (!reader.Eof()) {
            view.definition = reader.AsString(1);
            view.context = {QString(), reader.AsString(2), reader.AsString(3), QString()};
        }
        FQuery->Close();
        pending.push_back(std::move(view));
    }
    const TDAIdentifierRules& rules = IdentifierRules();
    const QString prefix = rules.Enclose(database) + u'.';
    const auto reads = [&](const TView& reader, const TView& read) {
        return &reader != &read && reader.query.contains(prefix + rules.Enclose(read.name));
    };
    while (!pending.empty()) {
        // The first view that reads none of the views still to come; in a
        // cycle (which the server does not allow) simply the first.
        auto next = pending.begin();
        for (auto it = pending.begin(); it != pending.end(); ++it) {
            const bool waits = std::any_of(pending.begin(), pending.end(),
                                           [&](const TView& other) { return reads(*it, other); });
            if (!waits) {
                next = it;
                break;
            }
        }
        const TView view = *next;
        pending.erase(next);
        NotifyProgress(objects[view.index], view.index, count, 0);
        const TDADumpOptions& options = FOwner->Options();
        const QString& n = objects[view.index];
        if (options.GenerateHeader()) WriteCommentBlock(kStructureBlock, n);
        WriteDefinition(options.AddDrop() ? QStringLiteral("DROP VIEW IF EXISTS ") + n : QString(),
                        view.definition, view.context);
        WriteEmptyLine();
        NotifyProgress(n, view.index, count, 0);
    }
}

void TCustomMyDumpProcessor::DumpTable(const QString& query, const QString& name, bool isView,
                                       int objectNum, int objectCount) {
    // A name of another database is written fully qualified, and the
    // server's CREATE text, which names the object alone, is made to match.
    QString n = name;
    QString pattern;
    QString database;
    QString object;
    if (StructureDatabasePart(name, &database, &object)) {
        database = TDAIdentifierRules::Unquote(database);
        object = TDAIdentifierRules::Unquote(object);
        if (database != Session().Database()) {
            const TDAIdentifierRules& rules = IdentifierRules();
            pattern = rules.Enclose(object);
            n = rules.Enclose(database) + u'.' + pattern;
        }
    }
    if (!n.isEmpty() && (isView ? FBackupViews : FBackupTables))
        WriteStructure(n, pattern, isView, objectNum, objectCount);
    if (!isView && FBackupData) WriteData(query, n, objectNum, objectCount);
}

void TCustomMyDumpProcessor::WriteStructure(const QString& name, const QString& pattern,
                                            bool isView, int objectNum, int objectCount) {
    const TDADumpOptions& options = FOwner->Options();
    if (options.GenerateHeader()) WriteCommentBlock(kStructureBlock, name);
    if (options.AddDrop())
        WriteTextLine((isView ? QStringLiteral("DROP VIEW IF EXISTS ")
                              : QStringLiteral("DROP TABLE IF EXISTS ")) +
                      name + u';');
    // A sequence's own statement: as a table it would come back empty,
    // with none of its bounds, increment or cycling.
    TMyReader& reader = Lookup((IsSequence(name) ? QStringLiteral("SHOW CREATE SEQUENCE ")
                                                 : QStringLiteral("SHOW CREATE TABLE ")) +
                               name);
    QString text = (reader.Eof() ? QString() : reader.AsString(1)) + u';';
    FQuery->Close();
    if (!pattern.isEmpty()) {
        const qsizetype at = text.indexOf(pattern);
        if (at >= 0) text.replace(at, pattern.size(), name);
    }
    // The server's own line breaks become the script's; those inside a
    // quoted name are part of the name.
    for (const QString& line :
         dumpout::SplitStatementLines(text, Session().BackslashEscapes(), Session().AnsiQuotes()))
        WriteTextLine(line);
    WriteEmptyLine();
    NotifyProgress(name, objectNum, objectCount, 0);
}

TCustomMyDumpProcessor::TTableShape TCustomMyDumpProcessor::TableShape(const QString& name) {
    TTableShape shape;
    shape.From = name;
    const qsizetype dot = LastDotOutsideQuotes(name);
    const QString object = TDAIdentifierRules::Unquote(dot < 0 ? name : name.mid(dot + 1));
    const QString database =
        dot < 0 ? Session().Database() : TDAIdentifierRules::Unquote(name.left(dot));
    const TCatalogueEntry entry = CatalogueEntry(name);
    const QString& type = entry.Type;
    const QString engine = entry.Engine.toUpper();
    if (engine == QLatin1String("MRG_MYISAM") || engine == QLatin1String("FEDERATED") ||
        engine == QLatin1String("SPIDER") || engine == QLatin1String("BLACKHOLE")) {
        shape.ForeignRows = true;
        return shape;
    }
    if (type == QLatin1String("SEQUENCE")) {
        shape.Sequence = true;
        return shape;
    }
    if (insertHistory_ < 0) {
        TMyReader& reader =
            Lookup(QStringLiteral("SELECT COUNT(*) FROM information_schema.SESSION_VARIABLES "
                                  "WHERE VARIABLE_NAME = 'SYSTEM_VERSIONING_INSERT_HISTORY'"));
        insertHistory_ = !reader.Eof() && reader.AsString(0) != QLatin1String("0") ? 1 : 0;
        FQuery->Close();
    }
    shape.History = type == QLatin1String("SYSTEM VERSIONED") && insertHistory_ == 1;

    QStringList select;
    QStringList insert;
    bool named = false;  // the INSERT must name its columns
    bool periodColumns = false;
    const TDAIdentifierRules& rules = IdentifierRules();
    for (const TColumnEntry& c : ColumnEntries(database, object)) {
        const bool period =
            c.Expression == QLatin1String("ROW START") || c.Expression == QLatin1String("ROW END");
        if (period) periodColumns = true;
        if (c.Extra.contains(QLatin1String("INVISIBLE"))) named = true;
        if (c.Generated && !(period && shape.History)) {
            // The server computes these; a value for one is refused or
            // ignored, so none is written.
            named = true;
            continue;
        }
        const QString quoted = rules.Enclose(c.Name);
        // The text protocol gives a FLOAT six digits; as a DOUBLE it gives
        // the float's exact value, which becomes the same float again.
        select.append(c.DataType == QLatin1String("float") ? quoted + QStringLiteral(" + 0e0")
                                                           : quoted);
        insert.append(ServerName(c.Name));
    }
    if (shape.History) {
        if (!periodColumns) {
            // Implicit period columns: the server names them row_start and row_end.
            select << QStringLiteral("row_start") << QStringLiteral("row_end");
            insert << QStringLiteral("row_start") << QStringLiteral("row_end");
        }
        named = true;
        shape.From += QStringLiteral(" FOR SYSTEM_TIME ALL");
    }
    if (select.isEmpty()) select.append(QStringLiteral("*"));  // a name list entry that is no table
    shape.Select = select.join(QLatin1String(", "));
    shape.Columns = insert;
    shape.NameColumns = named;
    return shape;
}

namespace {

// Past this many tables in a pass, the columns of the whole database are
// read in one query: it costs about what a handful of per-table queries do
// (measured: 1.3 ms a table asked alone, 17 ms for 1,000 tables at once).
constexpr int kTablesAskedAlone = 8;

}  // namespace

std::vector<TCustomMyDumpProcessor::TColumnEntry> TCustomMyDumpProcessor::ColumnEntries(
    const QString& database, const QString& object) {
    const QString dbLiteral = LookupLiteral(database, Session().BackslashEscapes());
    const QString inDatabase =
        QStringLiteral("TABLE_SCHEMA = %1 AND %2")
            .arg(dbLiteral, Exactly(QStringLiteral("TABLE_SCHEMA"), dbLiteral));
    const auto entry = [](TMyReader& reader, int from) {
        return TColumnEntry{reader.AsString(from), reader.AsString(from + 1).toLower(),
                            reader.AsString(from + 2).toUpper(),
                            reader.AsString(from + 3) == QLatin1String("ALWAYS"),
                            reader.IsNull(from + 4) ? QString() : reader.AsString(from + 4)};
    };
    if (++shaped_ > kTablesAskedAlone && FOwner->ColumnsAtOnce && !columns_.contains(database)) {
        QHash<QString, std::vector<TColumnEntry>>& tables = columns_[database];
        TMyReader& reader =
            Lookup(QStringLiteral("SELECT TABLE_NAME, COLUMN_NAME, DATA_TYPE, EXTRA, IS_GENERATED, "
                                  "GENERATION_EXPRESSION FROM information_schema.COLUMNS WHERE %1 "
                                  "ORDER BY TABLE_NAME, ORDINAL_POSITION")
                       .arg(inDatabase));
        for (; !reader.Eof(); reader.Next()) tables[reader.AsString(0)].push_back(entry(reader, 1));
        FQuery->Close();
    }
    const auto known = columns_.constFind(database);
    if (known != columns_.cend()) {
        const auto table = known->constFind(object);
        if (table != known->cend()) return *table;
        // Not there when the database was read (made since, say): asked alone.
    }
    const QString tableLiteral = LookupLiteral(object, Session().BackslashEscapes());
    TMyReader& reader = Lookup(
        QStringLiteral("SELECT COLUMN_NAME, DATA_TYPE, EXTRA, IS_GENERATED, "
                       "GENERATION_EXPRESSION FROM information_schema.COLUMNS WHERE "
                       "%1 AND TABLE_NAME = %2 AND %3 ORDER BY ORDINAL_POSITION")
            .arg(inDatabase, tableLiteral, Exactly(QStringLiteral("TABLE_NAME"), tableLiteral)));
    std::vector<TColumnEntry> columns;
    for (; !reader.Eof(); reader.Next()) columns.push_back(entry(reader, 0));
    FQuery->Close();
    return columns;
}

std::vector<TCustomMyDumpProcessor::TDataColumn> TCustomMyDumpProcessor::DataColumns(
    bool fromQuery) const {
    const std::vector<TMyColumn>& columns = FQuery->Columns();
    QString table;
    if (fromQuery) {
        const QStringList tables = ResultTables(columns);
        if (!tables.isEmpty()) table = tables.front();
    }
    std::vector<TDataColumn> data;
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        const TMyColumn& c = columns[static_cast<size_t>(i)];
        if (!table.isEmpty() && (c.OrgTable.isEmpty() ? c.Table : c.OrgTable) != table) continue;
        data.push_back({i, LiteralKind(c, FHexBlob, FUseUnicode)});
    }
    return data;
}

QString TCustomMyDumpProcessor::InsertPrefix(const QString& name,
                                             const std::vector<TDataColumn>& columns,
                                             bool withColumns) const {
    if (!withColumns)
        return InsertVerb(FInsertType, FUseDelayedIns) + name + QStringLiteral(" VALUES");
    QStringList names;
    for (const TDataColumn& c : columns) {
        const TMyColumn& column = FQuery->Column(c.Index);
        // The table's own column name, also when the query gave it an alias.
        names.append(ServerName(column.OrgName.isEmpty() ? column.Name : column.OrgName));
    }
    return InsertPrefix(name, names);
}

QString TCustomMyDumpProcessor::InsertPrefix(const QString& name,
                                             const QStringList& columns) const {
    return InsertVerb(FInsertType, FUseDelayedIns) + name + u'(' +
           columns.join(QLatin1String(", ")) + QStringLiteral(") VALUES");
}

void TCustomMyDumpProcessor::WriteData(const QString& query, const QString& name, int objectNum,
                                       int objectCount) {
    const TDADumpOptions& options = FOwner->Options();
    if (options.GenerateHeader()) WriteCommentBlock(kDataBlock, name);
    const bool truncate = options.AddDrop() && !FBackupTables;
    if (truncate) WriteTextLine(QStringLiteral("TRUNCATE TABLE ") + name + u';');
    TTableShape shape;
    if (query.isEmpty()) shape = TableShape(name);
    if (shape.ForeignRows) {
        // Its rows live elsewhere (the tables it merges, another server) or
        // nowhere: written here they would be written twice, or sent away.
        NotifyProgress(name, objectNum, objectCount, 0);
        NotifyProgress(name, objectNum, objectCount, 100);
        return;
    }
    if (shape.Sequence) {
        NotifyProgress(name, objectNum, objectCount, 0);
        WriteSequence(name);
        NotifyProgress(name, objectNum, objectCount, 100);
        return;
    }
    // The progress of a table's rows is told against the server's own
    // estimate of their number (its statistics, read with the catalogue):
    // counting them exactly would read the whole table once more, on the
    // one session every other step of the backup waits for (a tenth of a
    // large database's backup). A table without rows is told by its rows.
    qint64 total = query.isEmpty() ? CatalogueEntry(name).Rows : 0;
    NotifyProgress(name, objectNum, objectCount, 0);
    const bool lock = FAddLock && !FUseDelayedIns;
    {
        // Rows stream from the server one at a time (fetched whole for a
        // query, whose exact row count the progress needs first); catalogue
        // reading again, and the rows released, when the section ends, also
        // on failure.
        FQuery->Close();
        FQuery->SetFetchAll(!query.isEmpty());
        const rtl::TScopeGuard catalogueReading([this] {
            FQuery->Close();
            FQuery->SetFetchAll(true);
        });
        FQuery->SetSQL(query.isEmpty() ? QStringLiteral("SELECT ") + shape.Select +
                                             QStringLiteral(" FROM ") + shape.From
                                       : query);
        FQuery->Open();
        if (!query.isEmpty()) total = FQuery->RecordCount();
        if (query.isEmpty() && FQuery->Eof()) {
            if (truncate) WriteEmptyLine();
            NotifyProgress(name, objectNum, objectCount, 100);
            return;
        }
        if (lock) WriteTextLine(dumplayout::LockTablesLine(name));
        if (FDisableKeys) WriteTextLine(dumplayout::KeysSwitchLine(name, false));
        // History rows go in only with the server's leave, asked for while
        // they do.
        if (shape.History) WriteTextLine(QLatin1String(dumplayout::kHistoryOnLine));
        const std::vector<TDataColumn> columns = DataColumns(!query.isEmpty());
        QString prefix;
        if (query.isEmpty() && (shape.NameColumns || options.CompleteInsert()))
            prefix = InsertPrefix(name, shape.Columns);
        else
            prefix = InsertPrefix(name, columns, !query.isEmpty() || options.CompleteInsert());
        if (FUseExtSyntax)
            WriteRowsExtended(name, prefix, columns, total, objectNum, objectCount);
        else
            WriteRowsSingle(name, prefix, columns, total, objectNum, objectCount);
    }
    if (shape.History) WriteTextLine(QLatin1String(dumplayout::kHistoryOffLine));
    if (FDisableKeys) WriteTextLine(dumplayout::KeysSwitchLine(name, true));
    if (lock) WriteTextLine(QLatin1String(dumplayout::kUnlockTablesLine));
    WriteEmptyLine();
    NotifyProgress(name, objectNum, objectCount, 100);
}

void TCustomMyDumpProcessor::WriteSequence(const QString& name) {
    // A sequence holds no rows but its state: the next value it will give
    // and how often it has cycled.
    TMyReader& reader =
        Lookup(QStringLiteral("SELECT next_not_cached_value, cycle_count FROM ") + name);
    if (!reader.Eof()) {
        WriteTextLine(QStringLiteral("SELECT SETVAL(%1, %2, 0, %3);")
                          .arg(name, reader.AsString(0), reader.AsString(1)));
    }
    FQuery->Close();
    WriteEmptyLine();
}

void TCustomMyDumpProcessor::DrainRows(const QString& name, std::size_t literals) {
    // Only a byte stream can take a row's first bytes before its last are
    // known; the text list and the UTF-16 form keep whole rows.
    if (!Stream() || FEncoding == TDumpEncoding::Utf16LE) return;
    row_.SetDrain(kRowDrainLimit, [this, &name, literals](std::string_view bytes) {
        // The bytes after a row's last literal are the script's, not the row's.
        if (FOwner->OnRowRead && !rowOffered_) {
            const std::size_t skip = row_.Drained() == 0 ? std::min(literals, bytes.size()) : 0;
            FOwner->OnRowRead(name, bytes.substr(skip), false);
        }
        WriteBytes(bytes.data(), static_cast<qint64>(bytes.size()));
    });
}

void TCustomMyDumpProcessor::OfferRowEnd(const QString& name, std::size_t literals) {
    rowOffered_ = true;
    if (!FOwner->OnRowRead) return;
    FOwner->OnRowRead(name, row_.View().substr(row_.Drained() == 0 ? literals : 0), true);
}

void TCustomMyDumpProcessor::AppendRow(TRowBuilder& row, const std::vector<TDataColumn>& columns,
                                       bool escapes) {
    bool first = true;
    for (const TDataColumn& c : columns) {
        if (!first) row.Append(',');
        first = false;
        AppendLiteral(row, FQuery->Value(c.Index), FQuery->IsNull(c.Index), c.Kind, escapes);
    }
}

void TCustomMyDumpProcessor::WriteRowsExtended(const QString& name, const QString& prefix,
                                               const std::vector<TDataColumn>& columns,
                                               qint64 total, int objectNum, int objectCount) {
    const bool escapes = Session().BackslashEscapes();
    const bool batches = FCommitBatchSize > 0;
    TExtendedInsertBudget budget(insertLimit_);
    constexpr std::size_t literals = 2;  // after " ("
    DrainRows(name, literals);
    const rtl::TScopeGuard undrain([this] { row_.SetDrain(0, {}); });
    bool open = false;
    qint64 n = 0;
    while (!FQuery->Eof()) {
        ++n;
        const int percent = RowPercent(n, total);
        if (!open) {
            if (batches) WriteTextLine(QLatin1String(dumplayout::kBeginLine));
            WriteTextLine(prefix);
            budget.Open(prefix.size());
            open = true;
        }
        row_.Clear();
        row_.Append(std::string_view(" ("));
        rowOffered_ = false;
        AppendRow(row_, columns, escapes);
        OfferRowEnd(name, literals);
        row_.Append(')');
        const auto rowBytes = static_cast<qint64>(row_.Drained() + row_.Size());
        FQuery->Next();
        if (budget.AddRow(rowBytes) || FQuery->Eof()) {
            row_.Append(';');
            if (batches) {
                row_.Append(std::string_view("\r\n"));
                row_.Append(std::string_view(dumplayout::kCommitLine));
            }
            open = false;
        } else {
            row_.Append(',');
        }
        WriteByteLine(row_);
        NotifyProgress(name, objectNum, objectCount, percent);
    }
}

void TCustomMyDumpProcessor::WriteRowsSingle(const QString& name, const QString& prefix,
                                             const std::vector<TDataColumn>& columns, qint64 total,
                                             int objectNum, int objectCount) {
    const bool escapes = Session().BackslashEscapes();
    const QByteArray prefixBytes =
        FUseUnicode ? prefix.toUtf8() : TMyConnection::EncodeText(prefix, false);
    const std::string_view head(prefixBytes.constData(), static_cast<size_t>(prefixBytes.size()));
    const std::size_t literals = head.size() + 2;  // after the prefix and " ("
    DrainRows(name, literals);
    const rtl::TScopeGuard undrain([this] { row_.SetDrain(0, {}); });
    qint64 n = 0;
    while (!FQuery->Eof()) {
        ++n;
        const int percent = RowPercent(n, total);
        if (BatchBegins(n, FCommitBatchSize)) WriteTextLine(QLatin1String(dumplayout::kBeginLine));
        row_.Clear();
        row_.Append(head);
        row_.Append(std::string_view(" ("));
        rowOffered_ = false;
        AppendRow(row_, columns, escapes);
        OfferRowEnd(name, literals);
        row_.Append(std::string_view(");"));
        WriteByteLine(row_);
        FQuery->Next();
        if (BatchEnds(n, FCommitBatchSize, FQuery->Eof()))
            WriteTextLine(QLatin1String(dumplayout::kCommitLine));
        NotifyProgress(name, objectNum, objectCount, percent);
    }
}

void TCustomMyDumpProcessor::DumpTriggers() {
    bool perTable = false;
    const QStringList names = TriggerList(&perTable);
    const int count = static_cast<int>(names.size());
    for (int i = 0; i < count; ++i) {
        NotifyProgress(names[i], i, count, 0);
        if (perTable)
            DumpTriggersFor(names[i], QString());
        else
            DumpTriggersFor(QString(), names[i]);
    }
}

void TCustomMyDumpProcessor::DumpTriggersFor(const QString& tableName, const QString& triggerName) {
    const bool escapes = Session().BackslashEscapes();
    const QString schema = Exactly(QStringLiteral("TRIGGER_SCHEMA"), DatabaseLiteral());
    TMyReader& list =
        tableName.isEmpty()
            ? Lookup(QStringLiteral("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE "
                                    "%1 AND %2")
                         .arg(schema, Exactly(QStringLiteral("TRIGGER_NAME"),
                                              LookupLiteral(triggerName, escapes))))
            : Lookup(QStringLiteral(
                         "SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE "
                         "%1 AND %2 ORDER BY EVENT_MANIPULATION, ACTION_TIMING, ACTION_ORDER")
                         .arg(schema, Exactly(QStringLiteral("EVENT_OBJECT_TABLE"),
                                              LookupLiteral(tableName, escapes))));
    QStringList triggers;
    for (; !list.Eof(); list.Next()) triggers.append(list.AsString(0));
    FQuery->Close();
    if (triggers.isEmpty()) return;
    const TDADumpOptions& options = FOwner->Options();
    for (const QString& trigger : triggers) {
        // The server's own statement: definer, quoting and FOLLOWS or
        // PRECEDES as they were written.
        TMyReader& reader =
            ShowCreate(QStringLiteral("SHOW CREATE TRIGGER ") + IdentifierRules().Enclose(trigger));
        TDefinitionContext context;
        QString statement;
        if (!reader.Eof()) {
            context = {reader.AsString(1), reader.AsString(3), reader.AsString(4), QString()};
            statement = reader.AsString(2);
        }
        FQuery->Close();
        if (options.GenerateHeader()) WriteCommentBlock(kTriggerBlock, trigger);
        const QString drop = options.AddDrop() && !FBackupTables
                                 ? QStringLiteral("DROP TRIGGER IF EXISTS ") + ServerName(trigger)
                                 : QString();
        WriteDefinition(drop, statement, context);
        WriteEmptyLine();
    }
}

void TCustomMyDumpProcessor::DumpEvents() {
    const QStringList names = EventList();
    const int count = static_cast<int>(names.size());
    for (int i = 0; i < count; ++i) {
        NotifyProgress(names[i], i, count, 0);
        DumpEvent(names[i]);
    }
}

void TCustomMyDumpProcessor::DumpEvent(const QString& name) {
    TMyReader& reader =
        ShowCreate(QStringLiteral("SHOW CREATE EVENT ") + IdentifierRules().Enclose(name));
    TDefinitionContext context;
    QString definition;
    if (!reader.Eof()) {
        // The schedule's times are read in the event's own time zone.
        context = {reader.AsString(1), reader.AsString(4), reader.AsString(5), reader.AsString(2)};
        definition = reader.AsString(3);
    }
    FQuery->Close();
    const TDADumpOptions& options = FOwner->Options();
    if (options.GenerateHeader()) WriteCommentBlock(kEventBlock, name);
    WriteDefinition(
        options.AddDrop() ? QStringLiteral("DROP EVENT IF EXISTS ") + ServerName(name) : QString(),
        definition, context);
    WriteEmptyLine();
}
