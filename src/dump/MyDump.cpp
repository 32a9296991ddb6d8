#include "dump/MyDump.h"

#include "script/MyScript.h"

namespace {

// The members of Objects that drive the processor, with their codes.
struct TObjectProp {
    TMyDumpObject Member;
    int Prop;
};
constexpr TObjectProp kObjectProps[] = {
    {doTables, MyDumpProp::BackupTables},
    {doViews, MyDumpProp::BackupViews},
    {doData, MyDumpProp::BackupData},
    {doTriggers, MyDumpProp::BackupTriggers},
    {doStoredProcs, MyDumpProp::BackupStoredProcs},
    {doEvents, MyDumpProp::BackupEvents},
};

}  // namespace

// --- TMyDumpOptions ----------------------------------------------------------------

TMyDumpOptions::TMyDumpOptions(TMyDump* owner) : TDADumpOptions(owner), FMyOwner(owner) {}

void TMyDumpOptions::Assign(const TDADumpOptions& source) {
    TDADumpOptions::Assign(source);
    const auto* my = dynamic_cast<const TMyDumpOptions*>(&source);
    if (!my) return;
    SetAddLock(my->AddLock());
    SetDisableKeys(my->DisableKeys());
    SetHexBlob(my->HexBlob());
    SetUseExtSyntax(my->UseExtSyntax());
    SetUseDelayedIns(my->UseDelayedIns());
    SetCommitBatchSize(my->CommitBatchSize());
    SetInsertType(my->InsertType());
    SetFieldsAsString(my->FieldsAsString());
}

void TMyDumpOptions::SetAddLock(bool value) {
    if (value == FAddLock) return;
    FAddLock = value;
    FMyOwner->PushProp(MyDumpProp::AddLock, value);
}

void TMyDumpOptions::SetDisableKeys(bool value) {
    if (value == FDisableKeys) return;
    FDisableKeys = value;
    FMyOwner->PushProp(MyDumpProp::DisableKeys, value);
}

void TMyDumpOptions::SetHexBlob(bool value) {
    if (value == FHexBlob) return;
    FHexBlob = value;
    FMyOwner->PushProp(MyDumpProp::HexBlob, value);
}

void TMyDumpOptions::SetUseExtSyntax(bool value) {
    if (value == FUseExtSyntax) return;
    FUseExtSyntax = value;
    FMyOwner->PushProp(MyDumpProp::UseExtSyntax, value);
}

void TMyDumpOptions::SetUseDelayedIns(bool value) {
    if (value == FUseDelayedIns) return;
    FUseDelayedIns = value;
    FMyOwner->PushProp(MyDumpProp::UseDelayedIns, value);
}

void TMyDumpOptions::SetCommitBatchSize(int value) {
    if (value == FCommitBatchSize) return;
    FCommitBatchSize = value;
    FMyOwner->PushProp(MyDumpProp::CommitBatchSize, value);
}

void TMyDumpOptions::SetInsertType(TMyInsertType value) {
    if (value == FInsertType) return;
    InsertVerb(value, false);  // rejects a value outside the three types
    FInsertType = value;
    FMyOwner->PushProp(MyDumpProp::InsertType, static_cast<int>(value));
}

void TMyDumpOptions::SetFieldsAsString(bool value) {
    if (value == FFieldsAsString) return;
    FFieldsAsString = value;
    FMyOwner->PushProp(MyDumpProp::FieldsAsString, value);
}

// --- TMyDumpProcessor ----------------------------------------------------------------

TMyDumpProcessor::TMyDumpProcessor(TMyDump* owner)
    : TCustomMyDumpProcessor(owner), FMyOwner(owner) {}

void TMyDumpProcessor::DumpObjects(const QString& query) {
    TDADumpProcessor::DumpObjects(query);
    const TMyDumpObjects objects = FMyOwner->Objects();
    try {
        if (objects.Contains(doDatabase)) WriteDatabaseSection();
        if (objects.Contains(doUsers)) WriteUsersSection();
    } catch (...) {
        FQuery->Close();
        throw;
    }
    TCustomMyDumpProcessor::DumpObjects(query);
}

// --- TMyDump -----------------------------------------------------------------------

TMyDump::TMyDump(QObject* owner) : TDADump(owner) {
    SetOptionsObject(std::make_unique<TMyDumpOptions>(this));
}

TMyDump::~TMyDump() = default;

void TMyDump::SetObjects(TMyDumpObjects objects) {
    const TMyDumpObjects old = FObjects;
    FObjects = objects;
    for (const TObjectProp& p : kObjectProps)
        if (old.Contains(p.Member) != objects.Contains(p.Member))
            PushProp(p.Prop, objects.Contains(p.Member));
}

void TMyDump::Assign(const TDADump& source) {
    TDADump::Assign(source);
    const auto* my = dynamic_cast<const TMyDump*>(&source);
    if (!my) return;
    SetObjects(my->FObjects);
    FStoredProcs = my->FStoredProcs;
    FTriggers = my->FTriggers;
}

TDumpProcessorClass TMyDump::ProcessorClass() const {
    return {&typeid(TMyDumpProcessor), [](TDADump* owner) -> std::unique_ptr<TDADumpProcessor> {
                return std::make_unique<TMyDumpProcessor>(static_cast<TMyDump*>(owner));
            }};
}

void TMyDump::PushAllProperties(TDADumpProcessor& processor) {
    const TMyDumpOptions& o = Options();
    processor.SetProp(MyDumpProp::FieldsAsString, o.FieldsAsString());
    processor.SetProp(MyDumpProp::BackupTables, FObjects.Contains(doTables));
    processor.SetProp(MyDumpProp::BackupViews, FObjects.Contains(doViews));
    processor.SetProp(MyDumpProp::BackupData, FObjects.Contains(doData));
    processor.SetProp(MyDumpProp::AddLock, o.AddLock());
    processor.SetProp(MyDumpProp::DisableKeys, o.DisableKeys());
    processor.SetProp(MyDumpProp::HexBlob, o.HexBlob());
    processor.SetProp(MyDumpProp::UseExtSyntax, o.UseExtSyntax());
    processor.SetProp(MyDumpProp::UseDelayedIns, o.UseDelayedIns());
    processor.SetProp(MyDumpProp::CommitBatchSize, o.CommitBatchSize());
    processor.SetProp(MyDumpProp::InsertType, static_cast<int>(o.InsertType()));
    processor.SetProp(MyDumpProp::BackupTriggers, FObjects.Contains(doTriggers));
    processor.SetProp(MyDumpProp::BackupStoredProcs, FObjects.Contains(doStoredProcs));
    processor.SetProp(MyDumpProp::BackupEvents, FObjects.Contains(doEvents));
}

const TDAIdentifierRules& TMyDump::IdentifierRules() const {
    return TMyIdentifierRules::Instance();
}

std::unique_ptr<TDAScript> TMyDump::MakeScript() {
    return std::make_unique<TMyScript>();
}
