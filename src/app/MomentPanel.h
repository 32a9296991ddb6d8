#pragma once

#include <QDateTimeEdit>
#include <QGroupBox>
#include <optional>
#include <vector>

#include "app/binlog/LogDestructive.h"

class QCheckBox;
class QLabel;
class QTreeWidget;

// The date-time field of a restore to a moment: "en son" (the latest event
// the archived log holds) until the operator picks a moment; stepping from
// "en son" starts at the current minute.
class TMomentEdit : public QDateTimeEdit {
  public:
    explicit TMomentEdit(QWidget* parent);

    // The moment chosen; nothing for "en son".
    std::optional<QDateTime> Moment() const;
    void SetMoment(const std::optional<QDateTime>& moment);

    // From "en son" a step up goes to the current minute.
    void stepBy(int steps) override;
};

// The restore panel's part for the server's binary log kept beside the
// archives: whether the log's events are replayed after the archive, up to
// which moment (TMomentEdit), and the latest destructive statements of the
// database in the log with their times, each with "Bundan hemen önce",
// which makes the target the place just before that statement. The replay
// is off until it is ticked, a moment is set or a statement chosen.
class TMomentPanel : public QGroupBox {
  public:
    explicit TMomentPanel(QWidget* parent);

    // The target of the replay; nothing when the log is not to be replayed.
    std::optional<TReplayTarget> Target() const;
    // Sets the field (and the replay on) as the command line asks.
    void SetTarget(const TReplayTarget& target);
    // The list: `statements`, newest first; `empty`: what it says when it
    // has none (no statement, no database chosen yet, the log unreadable).
    void ShowStatements(std::vector<TDestructiveStatement> statements, const QString& empty);
    const std::vector<TDestructiveStatement>& Statements() const { return statements_; }
    // "Bundan hemen önce" of the `index`-th statement of the list.
    void ChooseJustBefore(int index);

    // Controls, named as the window names its own.
    QCheckBox* Z_Isle = nullptr;        // replay the log's events
    TMomentEdit* Z_An = nullptr;        // up to this moment ("en son")
    QTreeWidget* Z_Komutlar = nullptr;  // the destructive statements
    QLabel* Z_Hedef = nullptr;          // the target in words

  private:
    void showTarget();

    std::vector<TDestructiveStatement> statements_;
    // The statement chosen with "Bundan hemen önce", while the field shows its time.
    std::optional<std::size_t> justBefore_;
    bool settingField_ = false;
};

// A moment as the command line's "-Z" and the window's field write it
// ("05.03.2024 14:23:01", or without the seconds), in local time; nothing
// when `text` is none.
std::optional<QDateTime> ReadMoment(const QString& text);
