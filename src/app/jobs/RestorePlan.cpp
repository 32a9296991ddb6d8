/*
 * Builds restore plans from the settings and a request, checks a new database name, reads and
 * writes table lists, and puts the job's stages on a dump's hooks. The plan builders are layered:
 * Of picks Restore or RestoreAs and adds the tables, and RestoreAs starts from what Restore gives.
 * InstallOn asks at for the stages of each hook, copies that list into the hook's handler and
 * returns an object whose destructor takes the handlers off. Stages added after InstallOn
 * therefore do not reach that dump until it is called again.
 */
#include "app/jobs/RestorePlan.h"

#include <optional>

#include "app/jobs/Job.h"
#include "dump/DADump.h"

TRestorePlan TRestorePlan::Restore(const TSettings& settings, const QString& database) {
    TRestorePlan plan;
    plan.database = database;
    plan.compareWithRecord = settings.verify;
    plan.binaryLog = settings.binaryLog;
    return plan;
}

TRestorePlan TRestorePlan::RestoreAs(const TSettings& settings, const QString& target,
                                     const QString& source) {
    // Restore puts its name into `database`, which here must be the new name; the archive's own
    // name goes into `source`.
    TRestorePlan plan = Restore(settings, target);
    plan.target = TTarget::AnotherName;
    plan.source = source;
    plan.replaceTarget = settings.replaceTarget;
    return plan;
}

TRestorePlan TRestorePlan::Of(const TSettings& settings, const TRequest& request) {
    // The request's database changes its role with the target: without one it is where the script
    // goes, with one it is only the source.
    TRestorePlan plan = request.target.isEmpty()
                            ? Restore(settings, request.database)
                            : RestoreAs(settings, request.target, request.database);
    plan.tables = request.tables;
    return plan;
}

// Takes no settings, so that turning Verify off or BinaryLog on for restores cannot change a
// verification.
TRestorePlan TRestorePlan::Verification() {
    TRestorePlan plan;
    plan.target = TTarget::Scratch;
    plan.account = TAccount::Sandbox;
    plan.compareWithRecord = true;
    plan.binaryLog = false;
    return plan;
}

QString TargetNameProblem(const QString& name) {
    if (name.isEmpty()) return QStringLiteral("veri tabanının adı boş olamaz");
    if (TJob::IsServerDatabase(name))
        return QStringLiteral("%1 sunucunun kendi veri tabanıdır; geri yükleme ona yazmaz")
            .arg(name);
    // Compared without regard to case, so "Arkavo_Dogrulama_1" is refused too.
    if (name.startsWith(QLatin1String("arkavo_dogrulama_"), Qt::CaseInsensitive))
        return QStringLiteral(
                   "%1 adı doğrulama çalışmalarının geçici veri tabanlarına ayrılmıştır (onları "
                   "her doğrulama siler)")
            .arg(name);
    // The server's own limits: 64 characters, no blank at the end, and only
    // what its utf8mb3 catalogue stores (no NUL, nothing beyond U+FFFF).
    if (name.size() > 64)
        return QStringLiteral("'%1' geçerli bir veri tabanı adı değil: en çok 64 karakter olabilir")
            .arg(name);
    // back() needs a name that is not empty, which the first check has made sure of.
    if (name.back().isSpace())
        return QStringLiteral("'%1' geçerli bir veri tabanı adı değil: boşlukla bitemez").arg(name);
    // QString holds a character beyond U+FFFF as two surrogates, so finding either half is enough
    // to refuse it.
    for (const QChar c : name) {
        if (c.unicode() == 0 || c.isSurrogate())
            return QStringLiteral(
                       "'%1' geçerli bir veri tabanı adı değil: sunucunun saklayamadığı bir "
                       "karakter içeriyor")
                .arg(name);
    }
    return {};
}

QStringList ParseTableList(const QString& text) {
    QStringList tables;
    // The split comes before the escapes are read, so a comma inside a name does not divide it:
    // "a%2Cb, c" gives "a,b" and "c".
    for (const QStringView part : QStringView(text).split(u',')) {
        QString name;
        const QStringView trimmed = part.trimmed();
        for (qsizetype i = 0; i < trimmed.size(); ++i) {
            // Near the end mid returns fewer than three characters, so a trailing "%2" matches
            // neither escape and is copied as it is.
            const QStringView escape = trimmed.mid(i, 3);
            if (escape.compare(QLatin1String("%2C"), Qt::CaseInsensitive) == 0) {
                name += u',';
                i += 2;
            } else if (escape == QLatin1String("%25")) {
                // The "%" written here is not read again: "%252C" becomes the name "%2C", not a
                // comma.
                name += u'%';
                i += 2;
            } else {
                name += trimmed[i];
            }
        }
        if (!name.isEmpty() && !tables.contains(name)) tables << name;
    }
    return tables;
}

QString TableListText(const QStringList& tables) {
    QStringList written;
    for (QString name : tables) {
        // "%" must be replaced before ",": the other way round "a,b" would become "a%252Cb" and be
        // read back as "a%2Cb".
        name.replace(u'%', QStringLiteral("%25"));
        name.replace(u',', QStringLiteral("%2C"));
        written << name;
    }
    return written.join(QStringLiteral(", "));
}

std::vector<TStatementStage*> TStatementStages::at(THook hook) const {
    std::vector<TStatementStage*> stages;
    for (const TEntry& e : stages_)
        if (e.hooks & hook) stages.push_back(e.stage);
    return stages;
}

TStatementStages::TInstalled TStatementStages::InstallOn(TDADump& dump) const {
    if (const std::vector<TStatementStage*> stages = at(kTurn); !stages.empty())
        dump.OnStatement = [stages](QString& text, const TStatementClass& kind, bool unicode) {
            // A stage that changed the text hands the next one its class anew.
            std::optional<TStatementClass> read;
            const TStatementClass* current = &kind;
            for (TStatementStage* stage : stages) {
                // This copy shares the text's buffer, so a stage that writes to the text moves it
                // to a new one. Comparing address and size then shows a change without comparing
                // characters.
                const QString before = text;
                if (!stage->Turn(text, *current, unicode)) return false;
                if (text.constData() != before.constData() || text.size() != before.size())
                    current = &read.emplace(ClassifyStatement(text));
            }
            return true;
        };
    if (const std::vector<TStatementStage*> stages = at(kClaim); !stages.empty())
        dump.OnDatabaseStatement = [stages](const QString& database, const TStatementClass& kind,
                                            bool& stop) {
            // The first stage to refuse stops the restore, and the stages after it are not asked.
            for (TStatementStage* stage : stages) {
                if (stage->Claim(database, kind)) continue;
                stop = true;
                return;
            }
        };
    if (const std::vector<TStatementStage*> stages = at(kRuns); !stages.empty())
        dump.OnStatementRun = [stages](const QString& text, const TStatementClass& kind,
                                       bool unicode) {
            for (TStatementStage* stage : stages) stage->Runs(text, kind, unicode);
        };
    if (const std::vector<TStatementStage*> stages = at(kSectionLoaded); !stages.empty())
        dump.OnSectionLoaded = [stages](const QString& table) {
            for (TStatementStage* stage : stages) stage->SectionLoaded(table);
        };
    return TInstalled(dump);
}

TStatementStages::TInstalled::~TInstalled() {
    // All four hooks are cleared, including those InstallOn left alone, so a dump can carry only
    // one installation at a time.
    dump_.OnStatement = nullptr;
    dump_.OnDatabaseStatement = nullptr;
    dump_.OnStatementRun = nullptr;
    dump_.OnSectionLoaded = nullptr;
}
