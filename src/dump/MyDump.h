#pragma once

// The MySQL dump component TMyDump: its object selection, its options and
// its processor. The backup job configures one component, binds it to its
// session and calls BackupToFile once per database.

#include <QString>
#include <initializer_list>

#include "dump/DADump.h"
#include "dump/MyServices.h"

class TMyDump;

// The kinds of objects a dump covers, by member number.
enum TMyDumpObject {
    doDatabase = 0,     // drop, create and use the database
    doUsers = 1,        // the accounts' grants
    doStoredProcs = 2,  // procedures and functions
    doTables = 3,       // table structure
    doData = 4,         // table rows
    doViews = 5,        // view structure
    doTriggers = 6,     // triggers
    doEvents = 7,       // the database's scheduled events
};

// A set of TMyDumpObject.
class TMyDumpObjects {
  public:
    TMyDumpObjects() = default;
    TMyDumpObjects(std::initializer_list<TMyDumpObject> members) {
        for (TMyDumpObject m : members) Include(m);
    }
    bool Contains(TMyDumpObject member) const { return (bits_ >> member) & 1u; }
    void Include(TMyDumpObject member) { bits_ |= 1u << member; }
    void Exclude(TMyDumpObject member) { bits_ &= ~(1u << member); }
    bool operator==(const TMyDumpObjects&) const = default;

  private:
    unsigned bits_ = 0;
};

// The MySQL options. Every setter gives a changed value to the component's
// processor at once (the property channel, TCustomMyDumpProcessor::PropTable);
// an unchanged value does nothing.
class TMyDumpOptions : public TDADumpOptions {
  public:
    explicit TMyDumpOptions(TMyDump* owner);

    // Copies every option (the four common ones from any options object).
    void Assign(const TDADumpOptions& source) override;

    // LOCK TABLES ... WRITE and UNLOCK TABLES around a table's rows.
    bool AddLock() const { return addLock_; }
    void SetAddLock(bool value) { Change(&TMyDumpOptions::addLock_, value); }
    // ALTER TABLE ... DISABLE KEYS and ENABLE KEYS around a table's rows.
    bool DisableKeys() const { return disableKeys_; }
    void SetDisableKeys(bool value) { Change(&TMyDumpOptions::disableKeys_, value); }
    // Binary values (BINARY, VARBINARY, BLOB, GEOMETRY) in hexadecimal.
    bool HexBlob() const { return hexBlob_; }
    void SetHexBlob(bool value) { Change(&TMyDumpOptions::hexBlob_, value); }
    // Extended INSERT statements of up to about 64 KB (InsertBudget: less on
    // a server whose max_allowed_packet is small), one row per line; one
    // statement per row otherwise.
    bool UseExtSyntax() const { return useExtSyntax_; }
    void SetUseExtSyntax(bool value) { Change(&TMyDumpOptions::useExtSyntax_, value); }
    // INSERT DELAYED (and no lock lines).
    bool UseDelayedIns() const { return useDelayedIns_; }
    void SetUseDelayedIns(bool value) { Change(&TMyDumpOptions::useDelayedIns_, value); }
    // Above 0, rows are written inside BEGIN; ... COMMIT; — around every
    // extended statement, or around every group of this many single-row
    // statements (a value of 1 wraps each row in its own pair).
    int CommitBatchSize() const { return commitBatchSize_; }
    void SetCommitBatchSize(int value) { Change(&TMyDumpOptions::commitBatchSize_, value); }
    // INSERT, INSERT IGNORE or REPLACE. Throws Exception for any other value.
    TMyInsertType InsertType() const { return insertType_; }
    void SetInsertType(TMyInsertType value) { Change(&TMyDumpOptions::insertType_, value); }
    // Fetch every column but BLOB, TEXT and JSON as text. Values reach this
    // dump as the server's bytes in any case, so no literal changes.
    bool FieldsAsString() const { return fieldsAsString_; }
    void SetFieldsAsString(bool value) { Change(&TMyDumpOptions::fieldsAsString_, value); }

  private:
    // The channel's table (TCustomMyDumpProcessor::PropTable) names the fields.
    friend class TCustomMyDumpProcessor;

    // Sets `field` to `value` (checked as the processor checks it) and, when
    // it changed, pushes it under the code of its row of the channel.
    template <class T>
    void Change(T TMyDumpOptions::*field, T value);

    TMyDump* myOwner_;
    bool addLock_ = true;
    bool disableKeys_ = false;
    bool hexBlob_ = false;
    bool useExtSyntax_ = true;
    bool useDelayedIns_ = false;
    int commitBatchSize_ = 0;
    TMyInsertType insertType_ = itInsert;
    bool fieldsAsString_ = false;
};

// The processor of TMyDump: adds the database and user sections, which it
// reads from the component's Objects when it runs.
class TMyDumpProcessor : public TCustomMyDumpProcessor {
  public:
    explicit TMyDumpProcessor(TMyDump* owner);
    void DumpObjects(const QString& query) override;

  private:
    TMyDump* myOwner_;
};

// The MySQL dump component. Objects are [doTables, doData, doViews] after
// construction. See TDADump for the backup entry points, which throw on
// failure and keep what was written.
class TMyDump : public TDADump {
  public:
    explicit TMyDump(QObject* owner = nullptr);
    ~TMyDump() override;

    TMyDumpOptions& Options() { return static_cast<TMyDumpOptions&>(TDADump::Options()); }
    const TMyDumpOptions& Options() const {
        return static_cast<const TMyDumpOptions&>(TDADump::Options());
    }

    TMyDumpObjects Objects() const { return FObjects; }
    // Gives the changed members that drive the processor to it at once.
    void SetObjects(TMyDumpObjects objects);

    // The routine and trigger name lists, in the text format of TableNames.
    // With table names set and no trigger names, triggers are looked up per
    // table.
    QString StoredProcNames() const { return ListText(FStoredProcs); }
    void SetStoredProcNames(const QString& text) { SetListText(FStoredProcs, text); }
    QString TriggerNames() const { return ListText(FTriggers); }
    void SetTriggerNames(const QString& text) { SetListText(FTriggers, text); }

    // Also copies Objects, StoredProcNames and TriggerNames from a TMyDump.
    void Assign(const TDADump& source) override;

  protected:
    TDumpProcessorClass ProcessorClass() const override;
    // A TMyScript: MySQL splitting, delimiter ";".
    std::unique_ptr<TDAScript> MakeScript() override;
    void PushAllProperties(TDADumpProcessor& processor) override;
    const TDAIdentifierRules& IdentifierRules() const override;

  private:
    friend class TMyDumpOptions;
    using TDADump::PushProp;
    // The component's value a row of the channel copies, as the channel
    // carries it.
    QVariant SourceValue(const TCustomMyDumpProcessor::TPropEntry& row) const;

    TMyDumpObjects FObjects{doTables, doData, doViews};
};
