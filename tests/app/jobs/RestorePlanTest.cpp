/*
 * Checks which settings a restore or a verification starts from, and how registered stages get to
 * see a dump's statements. The stage test adds recorders to a TStatementStages, installs it on a
 * TMyDump and calls the dump's hooks by hand, so it reads no dump. Both recorders write to one
 * shared list, whose order is therefore the order of the calls. The hooks stay set only while the
 * object returned by InstallOn lives.
 */
#include "app/jobs/RestorePlan.h"

#include <gtest/gtest.h>

#include "dump/MyDump.h"

namespace {

TEST(RestorePlans, ARestoreTakesItsSettingsAndAVerificationIsAScratchRunAsASandbox) {
    TSettings settings;
    // The two settings get opposite values, so a plan that swapped them would fail at
    // compareWithRecord and at binaryLog.
    settings.verify = false;
    settings.binaryLog = true;
    const TRestorePlan restore = TRestorePlan::Restore(settings, QStringLiteral("selvira_db"));
    EXPECT_EQ(restore.target, TRestorePlan::TTarget::ScriptsOwn);
    EXPECT_EQ(restore.database, QStringLiteral("selvira_db"));
    EXPECT_FALSE(restore.compareWithRecord);
    EXPECT_TRUE(restore.binaryLog);
    EXPECT_EQ(restore.account, TRestorePlan::TAccount::Program);
    EXPECT_TRUE(restore.tables.isEmpty());

    // Takes no settings, and each of the four values expected here is the opposite of the
    // restore's above.
    const TRestorePlan verification = TRestorePlan::Verification();
    EXPECT_EQ(verification.target, TRestorePlan::TTarget::Scratch);
    EXPECT_EQ(verification.account, TRestorePlan::TAccount::Sandbox);
    EXPECT_TRUE(verification.compareWithRecord);
    EXPECT_FALSE(verification.binaryLog);
}

// A stage that says what it was shown, as `name`.
class Recording : public TStatementStage {
  public:
    Recording(QString name, QStringList& seen) : name_(std::move(name)), seen_(seen) {}
    bool Turn(QString& text, const TStatementClass&, bool) override {
        // Noted before the append, so an entry shows the text as the stages before this one left
        // it: x for the first, xa for the second.
        seen_ << name_ + QStringLiteral(" turns ") + text;
        text += name_;
        return turns;
    }
    bool Claim(const QString& database, const TStatementClass&) override {
        seen_ << name_ + QStringLiteral(" claims ") + database;
        return claims;
    }
    void Runs(const QString& text, const TStatementClass&, bool) override {
        seen_ << name_ + QStringLiteral(" runs ") + text;
    }
    void SectionLoaded(const QString& table) override {
        seen_ << name_ + QStringLiteral(" loaded ") + table;
    }
    // Public, so that a test can change a stage's answer after it was installed.
    bool turns = true;
    bool claims = true;

  private:
    QString name_;
    QStringList& seen_;
};

TEST(StatementStages, SeeEveryStatementInTheirOrderAtTheirHooksOnly) {
    QStringList seen;
    Recording a(QStringLiteral("a"), seen);
    Recording b(QStringLiteral("b"), seen);
    TStatementStages stages;
    stages.Add(a, TStatementStages::kTurn | TStatementStages::kClaim);
    stages.Add(
        b, TStatementStages::kTurn | TStatementStages::kRuns | TStatementStages::kSectionLoaded);
    TMyDump dump;
    {
        const TStatementStages::TInstalled installed = stages.InstallOn(dump);
        QString text = QStringLiteral("x");
        ASSERT_TRUE(dump.OnStatement);
        EXPECT_TRUE(dump.OnStatement(text, TStatementClass{}, true));
        EXPECT_EQ(text, QStringLiteral("xab"));
        // Set by the hook: it ends up as the opposite of what Claim returned.
        bool stop = false;
        dump.OnDatabaseStatement(QStringLiteral("db"), TStatementClass{}, stop);
        EXPECT_FALSE(stop);
        dump.OnStatementRun(text, TStatementClass{}, true);
        dump.OnSectionLoaded(QStringLiteral("t"));
        EXPECT_EQ(seen, (QStringList{"a turns x", "b turns xa", "a claims db", "b runs xab",
                                     "b loaded t"}));

        // A stage that leaves a statement out, or stops at a database,
        // ends it there: no later stage sees it.
        seen.clear();
        // Turn still appends its name before it returns false, so a stage that ran after it would
        // have added an entry for "ya".
        a.turns = false;
        a.claims = false;
        text = QStringLiteral("y");
        EXPECT_FALSE(dump.OnStatement(text, TStatementClass{}, true));
        dump.OnDatabaseStatement(QStringLiteral("db"), TStatementClass{}, stop);
        EXPECT_TRUE(stop);
        EXPECT_EQ(seen, (QStringList{"a turns y", "a claims db"}));
    }
    EXPECT_FALSE(dump.OnStatement);
    EXPECT_FALSE(dump.OnDatabaseStatement);
    EXPECT_FALSE(dump.OnStatementRun);
    EXPECT_FALSE(dump.OnSectionLoaded);

    // A hook no stage takes stays off the dump.
    TStatementStages claimsOnly;
    // The hooks were just seen empty, so whatever is set now comes from this installation alone.
    claimsOnly.Add(a, TStatementStages::kClaim);
    const TStatementStages::TInstalled installed = claimsOnly.InstallOn(dump);
    EXPECT_FALSE(dump.OnStatement);
    EXPECT_TRUE(dump.OnDatabaseStatement);
    EXPECT_FALSE(dump.OnStatementRun);
}

}  // namespace
