/*
 * Keeps the dump's options and object choices in step with the processor that writes the script.
 * PropTable ties each property code to its source, either a pointer to an option member or an int
 * naming a dump object. A changed setting is looked up there and pushed under its code, while
 * PushAllProperties hands a processor every row's current value. The processor itself puts the
 * database and user sections between two inherited DumpObjects steps.
 */
#include "dump/MyDump.h"

#include "platform/rtl/ScopeGuard.h"
#include "script/MyScript.h"

// --- TMyDumpOptions ----------------------------------------------------------------

TMyDumpOptions::TMyDumpOptions(TMyDump* owner) : TDADumpOptions(owner), myOwner_(owner) {}

// Copies through Change, so an option that already has the source's value pushes nothing. A source
// of another class gives only what the base assignment copies.
void TMyDumpOptions::Assign(const TDADumpOptions& source) {
    TDADumpOptions::Assign(source);
    const auto* my = dynamic_cast<const TMyDumpOptions*>(&source);
    if (!my) return;
    for (const TCustomMyDumpProcessor::TPropEntry& row : TCustomMyDumpProcessor::PropTable()) {
        std::visit(
            [&](auto field) {
                // Rows holding an int name dump objects, not options; TMyDump::SetObjects handles
                // those.
                if constexpr (std::is_member_object_pointer_v<decltype(field)>)
                    Change(field, my->*field);
            },
            row.source);
    }
}

template <class T>
void TMyDumpOptions::Change(T TMyDumpOptions::*field, T value) {
    if (this->*field == value) return;
    const QVariant pushed = MyDumpProp::ToChannel(value);
    // Stores the value as it comes back from the channel form, so the option matches what was
    // pushed.
    this->*field = MyDumpProp::FromChannel<T>(pushed);
    for (const TCustomMyDumpProcessor::TPropEntry& row : TCustomMyDumpProcessor::PropTable()) {
        // get_if gives null for members of another type, so only pointers of the same type are
        // compared.
        const auto* source = std::get_if<T TMyDumpOptions::*>(&row.source);
        if (source && *source == field) myOwner_->PushProp(row.code, pushed);
    }
}

// The setters in the header use these.
template void TMyDumpOptions::Change(bool TMyDumpOptions::*, bool);
template void TMyDumpOptions::Change(int TMyDumpOptions::*, int);
template void TMyDumpOptions::Change(TMyInsertType TMyDumpOptions::*, TMyInsertType);

// --- TMyDumpProcessor ----------------------------------------------------------------

TMyDumpProcessor::TMyDumpProcessor(TMyDump* owner)
    : TCustomMyDumpProcessor(owner), myOwner_(owner) {}

void TMyDumpProcessor::DumpObjects(const QString& query) {
    TDADumpProcessor::DumpObjects(query);
    const TMyDumpObjects objects = myOwner_->Objects();
    // The reading dataset is closed after a failure here, as it is after the
    // sections that follow.
    rtl::TScopeGuard closeOnFailure([this] { FQuery->Close(); });
    if (objects.Contains(doDatabase)) WriteDatabaseSection();
    if (objects.Contains(doUsers)) WriteUsersSection();
    closeOnFailure.Dismiss();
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
    for (const TCustomMyDumpProcessor::TPropEntry& row : TCustomMyDumpProcessor::PropTable()) {
        // FObjects is already replaced here because SourceValue reads it. Going from {doDatabase}
        // to {doDatabase, doUsers} pushes true for a doUsers row and nothing for doDatabase.
        const int* member = std::get_if<int>(&row.source);
        if (member &&
            old.Contains(TMyDumpObject(*member)) != objects.Contains(TMyDumpObject(*member)))
            PushProp(row.code, SourceValue(row));
    }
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
                // The cast is unchecked: the owner passed in must be a TMyDump.
                return std::make_unique<TMyDumpProcessor>(static_cast<TMyDump*>(owner));
            }};
}

void TMyDump::PushAllProperties(TDADumpProcessor& processor) {
    for (const TCustomMyDumpProcessor::TPropEntry& row : TCustomMyDumpProcessor::PropTable())
        processor.SetProp(row.code, SourceValue(row));
}

// An option row gives the member's channel form; an object row gives whether that object is
// selected.
QVariant TMyDump::SourceValue(const TCustomMyDumpProcessor::TPropEntry& row) const {
    return std::visit(
        [this](auto source) -> QVariant {
            if constexpr (std::is_member_object_pointer_v<decltype(source)>)
                return MyDumpProp::ToChannel(Options().*source);
            else
                return FObjects.Contains(TMyDumpObject(source));
        },
        row.source);
}

const TDAIdentifierRules& TMyDump::IdentifierRules() const {
    return TMyIdentifierRules::Instance();
}

std::unique_ptr<TDAScript> TMyDump::MakeScript() {
    return std::make_unique<TMyScript>();
}
