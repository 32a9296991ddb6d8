#pragma once

#include <QVariant>
#include <vector>

#include "platform/db/DataSet.h"

// A dataset whose records live in memory: the target of a copied field
// structure, and a dataset for tests. Its structure is its field
// definitions, or, when it has none, its data fields; opening starts it
// empty and closing drops its records. Posting keeps the values as they were
// assigned. One thread.
class TMemoryDataSet : public TDataSet {
  public:
    TMemoryDataSet() = default;
    ~TMemoryDataSet() override;

  protected:
    void InternalOpen() override;
    void InternalClose() noexcept override;
    bool InternalEof() const override { return cursor_ >= rows_.size(); }
    qint64 InternalRecordCount() const override { return static_cast<qint64>(rows_.size()); }
    qint64 InternalRecNo() const override;
    void InternalFirst() override { cursor_ = 0; }
    void InternalNext() override;
    QVariant GetFieldData(int def) const override;
    void InternalPost(const std::vector<TPostValue>& values, bool inserting) override;
    // The records are their own source: nothing to read again.
    void InternalRefresh() override {}

  private:
    std::vector<std::vector<QVariant>> rows_;
    size_t cursor_ = 0;
};
