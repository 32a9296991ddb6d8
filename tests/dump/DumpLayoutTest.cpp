/*
 * Checks that the lines a dump writes round a table's rows are the ones the restore recognises, so
 * the two sides cannot drift apart. Each line is built by the layout code, classified as a
 * statement and passed to the predicate meant for it; a change to a line's wording that its
 * predicate does not follow fails here.
 */
#include <gtest/gtest.h>

#include <QString>

#include "dump/DumpLayout.h"
#include "script/StatementClass.h"

namespace {

using namespace dumplayout;

// A line the dump writes, as the splitter hands its statement over.
TStatementClass Written(const QString& line) {
    // The semicolon is checked first, because chopped(1) would otherwise cut off a character of
    // the statement itself.
    EXPECT_TRUE(line.endsWith(u';')) << line.toStdString();
    return ClassifyStatement(line.chopped(1));
}

TEST(DumpLayout, WhatTheDumpWritesInADataSectionIsWhatTheRestoreRecognises) {
    const QString table = QStringLiteral("`a``b`");
    const TStatementClass lock = Written(LockTablesLine(table));
    EXPECT_TRUE(OpensSection(lock));
    // The name comes back without its quotes and with the doubled backtick made single.
    EXPECT_EQ(lock.Table, QStringLiteral("a`b"));
    // The lines stand in the order of a data section, from keys switch to keys switch.
    const struct {
        QString line;
        bool (*recognised)(const TStatementClass&);
    } lines[] = {
        {KeysSwitchLine(table, false), IsKeysSwitch},
        {QLatin1String(kHistoryOnLine), IsHistorySwitch},
        {QLatin1String(kBeginLine), OpensUnit},
        {QStringLiteral("INSERT INTO `a``b` VALUES (1)") + u';', IsRows},
        {QLatin1String(kCommitLine), ClosesUnit},
        {QLatin1String(kHistoryOffLine), IsHistorySwitch},
        {KeysSwitchLine(table, true), IsKeysSwitch},
    };
    for (const auto& l : lines) {
        const TStatementClass written = Written(l.line);
        EXPECT_TRUE(l.recognised(written)) << l.line.toStdString();
        EXPECT_TRUE(IsSectionStatement(written)) << l.line.toStdString();
        EXPECT_FALSE(ClosesSection(written)) << l.line.toStdString();
    }
    EXPECT_TRUE(ClosesSection(Written(QLatin1String(kUnlockTablesLine))));
    // Neither the lock nor its end is a statement of the section's inside.
    EXPECT_FALSE(IsSectionStatement(lock));
    EXPECT_FALSE(IsSectionStatement(Written(QStringLiteral("DROP TABLE t;"))));
}

TEST(DumpLayout, AScriptIsADumpByItsHeadersFirstLine) {
    // A line break before the header is accepted, but another comment line ahead of it is not.
    const QString header = HeaderPattern();
    EXPECT_TRUE(header.startsWith(QLatin1String(kHeaderMarker)));
    EXPECT_TRUE(
        IsDumpScript(QStringLiteral("\r\n") + header + QStringLiteral("/*!40101 SET x=1 */")));
    EXPECT_FALSE(IsDumpScript(QStringLiteral("-- another dump\r\n") + header));
    EXPECT_FALSE(IsDumpScript(QStringLiteral("SELECT 1")));
}

}  // namespace
