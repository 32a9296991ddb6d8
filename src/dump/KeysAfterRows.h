#pragma once

// A large table's secondary keys built after its rows: InnoDB inserts every
// row into every key as it comes, page by page out of order, while ALTER
// TABLE ... ADD KEY reads the rows once and builds each key by sorting
// (measured on four tables of 300,000 rows with a unique and three plain
// keys: half the server's time of their restore). The table's definition
// comes out as the script's: the keys are put back in their order, with
// every word of their definitions.

#include <QString>
#include <QStringView>

#include <optional>

// What is left of a table's definition, and what puts the rest back.
struct TKeysAfterRows {
    QString Create;  // the CREATE TABLE without the keys added later
    QString Alter;   // "ALTER TABLE <name> ADD <key>, ADD <key> ..." for all of them
    // When unique keys are among them: the ALTER TABLE of the unique keys
    // alone, and of the others alone (empty when there are none). A unique
    // key is a rule for the rows: should the rows break it (a server that
    // compares the values otherwise), Alter fails whole and Plain still adds
    // the rest; before a row that the key decides on (INSERT IGNORE,
    // REPLACE) Unique adds it, the rest coming after the rows.
    QString Unique;
    QString Plain;
};

// Splits `createTable`, a CREATE TABLE statement as the server shows it
// (SHOW CREATE TABLE: one definition a line), into a CREATE TABLE without
// its unique, plain and spatial keys and the ALTER TABLE that adds them
// back. The server keeps the primary key first, then the unique keys (those
// without NULL and prefix parts first), then the plain and spatial keys,
// each kind in the order its keys were added, the full-text keys last: so
// the primary and full-text keys stay in the CREATE TABLE and the others,
// added back in their order by one ALTER TABLE, come out where they stood.
//
// nullopt when the keys must stay (the table is then created as written):
// not InnoDB, no primary key (a unique key could become the rows' order),
// a foreign key (a key may serve it), an AUTO_INCREMENT column that does not
// lead the primary key (a key may be what allows it), system versioning or
// partitions, a key by hash, or no key to leave out. Whether another
// table's foreign key refers to it is the caller's to know.
std::optional<TKeysAfterRows> SplitKeysAfterRows(QStringView createTable);
