#pragma once

#include "script/DAScript.h"
#include "script/MyScriptProcessor.h"

// The MySQL script component: a TDAScript whose processor is the MySQL
// splitter (DELIMITER commands, routine and trigger bodies, per-statement
// text mode for streams) and whose macros are read with the MySQL lexer.
// The restore makes one per run.
class TMyScript : public TDAScript {
  public:
    // `owner`, when given, frees the script with itself. The processor
    // exists from the start.
    explicit TMyScript(QObject* owner = nullptr);

    // Runs the whole script; Delimiter is the same afterwards as before, also
    // after an exception, and the processor's delimiter state is reset.
    void Execute() override;

  protected:
    TScriptProcessorClass ProcessorClass() const override;
};
