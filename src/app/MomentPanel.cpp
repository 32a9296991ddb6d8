/*
 * Lets the operator aim a restore at a point in the binary log and says in words what is aimed at.
 * Target() and showTarget() read the same state in the same order: the tick box, then a statement
 * chosen from the list, then the date-time field. A change of the field drops the chosen
 * statement, unless settingField_ says that the panel itself is writing the field.
 * ShowStatements() forgets the choice too, since it is an index into the list being replaced.
 */
#include "app/MomentPanel.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "app/binlog/LogCoverage.h"
#include "platform/ui/Application.h"

namespace {

// The field's "en son": a moment before any log.
const QDateTime kLatest(QDate(2000, 1, 1), QTime(0, 0));
// Shared by the field and ReadMoment(), so a moment copied from the field reads back unchanged.
const QString kFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");
const QString kJustBefore = QStringLiteral("Bundan hemen önce");

// What the list shows of a statement.
QString Shown(const TDestructiveStatement& s) {
    // Only these two kinds show a row count: a DELETE of 12 rows ends in "(12 satır)". Both values
    // go into one arg() call, so a "%2" within the statement's text is not taken for a
    // placeholder.
    if (s.kind == QLatin1String("DELETE") || s.kind == QLatin1String("UPDATE"))
        return QStringLiteral("%1 (%2 satır)").arg(s.text, QString::number(s.rows));
    return s.text;
}

}  // namespace

std::optional<QDateTime> ReadMoment(const QString& text) {
    // "05.03.2024 14:23" fails the first format, which wants seconds, and the second reads it as
    // 14:23:00.
    for (const QString& format : {kFormat, QStringLiteral("dd.MM.yyyy HH:mm")}) {
        const QDateTime moment = QDateTime::fromString(text.trimmed(), format);
        if (moment.isValid()) return moment;
    }
    return std::nullopt;
}

TMomentEdit::TMomentEdit(QWidget* parent) : QDateTimeEdit(parent) {
    setDisplayFormat(kFormat);
    // Qt shows the special text only while the value equals the minimum, so the minimum must stay
    // kLatest for "en son" to appear.
    setMinimumDateTime(kLatest);
    setSpecialValueText(QStringLiteral("en son"));
    setDateTime(kLatest);
}

std::optional<QDateTime> TMomentEdit::Moment() const {
    if (dateTime() == kLatest) return std::nullopt;
    return dateTime();
}

void TMomentEdit::SetMoment(const std::optional<QDateTime>& moment) {
    setDateTime(moment ? *moment : kLatest);
}

void TMomentEdit::stepBy(int steps) {
    // From "en son" a step goes to the current minute, not to the year 2000.
    if (dateTime() == kLatest && steps > 0) {
        const QDateTime now = QDateTime::currentDateTime();
        // The seconds are dropped and the size of the step is not used: at 14:23:41 a step of 1 or
        // of 10 gives 14:23:00.
        setDateTime(QDateTime(now.date(), QTime(now.time().hour(), now.time().minute())));
        return;
    }
    QDateTimeEdit::stepBy(steps);
}

TMomentPanel::TMomentPanel(QWidget* parent)
    : QGroupBox(QStringLiteral("İKİLİ GÜNLÜKTEN BİR ANA GERİ YÜKLE"), parent) {
    Z_Isle = new QCheckBox(QStringLiteral("Yedeğin ardından ikili günlükteki olaylar da işlensin"),
                           this);
    Z_Isle->setGeometry(16, 22, 588, 24);
    // Off until the operator (or "-Z") asks for it: a restore of an archive
    // gives that archive, as it always has.
    Z_Isle->setChecked(false);
    auto* caption = new QLabel(QStringLiteral("Geri yükleme anı"), this);
    // Sized by the font, so that a moment and the list's times show whole.
    const int timeWidth = fontMetrics().horizontalAdvance(QStringLiteral("05.03.2024 15:42:10"));
    caption->setGeometry(16, 52, caption->sizeHint().width(), 22);
    Z_An = new TMomentEdit(this);
    Z_An->setGeometry(caption->geometry().right() + 10, 50, timeWidth + 44, 26);
    Z_Komutlar = new QTreeWidget(this);
    Z_Komutlar->setGeometry(16, 84, 588, 100);
    Z_Komutlar->setColumnCount(3);
    Z_Komutlar->setHeaderLabels(
        {QStringLiteral("Zaman"), QStringLiteral("Son silme ve değiştirme komutları"), QString()});
    Z_Komutlar->setRootIsDecorated(false);
    Z_Komutlar->setSelectionMode(QAbstractItemView::NoSelection);
    Z_Komutlar->header()->setStretchLastSection(false);
    Z_Komutlar->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    Z_Komutlar->setColumnWidth(0, timeWidth + 16);
    // A button made just for measuring gives the width, as the column must fit those
    // ShowStatements() puts in it.
    Z_Komutlar->setColumnWidth(2, QPushButton(kJustBefore).sizeHint().width());
    Z_Hedef = new QLabel(this);
    Z_Hedef->setGeometry(16, 188, 588, 20);

    connect(Z_Isle, &QCheckBox::toggled, this, [this] { showTarget(); });
    connect(Z_An, &QDateTimeEdit::dateTimeChanged, this, [this] {
        // A moment typed or stepped to is the target, not the statement, and
        // asks for the replay.
        if (!settingField_) {
            // Cleared before the tick, because ticking an unticked box runs showTarget() at once,
            // which would still name the statement.
            justBefore_.reset();
            Z_Isle->setChecked(true);
        }
        showTarget();
    });
    showTarget();
}

std::optional<TReplayTarget> TMomentPanel::Target() const {
    if (!Z_Isle->isChecked()) return std::nullopt;
    // The index is in range because ShowStatements() clears it whenever the list changes.
    if (justBefore_) return statements_[*justBefore_].JustBefore();
    TReplayTarget target;
    target.moment = Z_An->Moment();
    return target;
}

void TMomentPanel::SetTarget(const TReplayTarget& target) {
    Z_Isle->setChecked(true);
    justBefore_.reset();
    settingField_ = true;
    Z_An->SetMoment(target.moment);
    settingField_ = false;
    // The field signals only a real change, so the text is refreshed here for the case that it
    // already held this moment.
    showTarget();
}

void TMomentPanel::ShowStatements(std::vector<TDestructiveStatement> statements,
                                  const QString& empty) {
    statements_ = std::move(statements);
    justBefore_.reset();
    Z_Komutlar->clear();
    if (statements_.empty()) {
        auto* item = new QTreeWidgetItem(Z_Komutlar, {QString(), empty});
        item->setFlags(Qt::ItemIsEnabled);
    }
    for (std::size_t i = 0; i < statements_.size(); ++i) {
        const TDestructiveStatement& s = statements_[i];
        auto* item = new QTreeWidgetItem(Z_Komutlar,
                                         {LogCoverage::ShownMoment(s.time), Shown(s), QString()});
        item->setToolTip(1, s.text);
        auto* button = new QPushButton(kJustBefore, Z_Komutlar);
        Z_Komutlar->setItemWidget(item, 2, button);
        connect(button, &QPushButton::clicked, this, [this, i] {
            ui::Application::Guard([this, i] { ChooseJustBefore(static_cast<int>(i)); });
        });
    }
    showTarget();
}

// The field shows the statement's time, but Target() then returns the statement's own
// JustBefore(). For a statement at 14:23:01 the moment alone would leave out every event of that
// second. An index outside the list changes nothing.
void TMomentPanel::ChooseJustBefore(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= statements_.size()) return;
    Z_Isle->setChecked(true);
    settingField_ = true;
    Z_An->SetMoment(statements_[static_cast<std::size_t>(index)].time);
    settingField_ = false;
    justBefore_ = static_cast<std::size_t>(index);
    showTarget();
}

void TMomentPanel::showTarget() {
    QString text;
    if (!Z_Isle->isChecked())
        text = QStringLiteral("İkili günlük işlenmez: veri tabanı yedekteki haline döner.");
    else if (justBefore_)
        text = QStringLiteral("Hedef: %1 anındaki %2 komutundan hemen öncesi.")
                   .arg(LogCoverage::ShownMoment(statements_[*justBefore_].time),
                        statements_[*justBefore_].kind);
    else if (const std::optional<QDateTime> moment = Z_An->Moment())
        text = QStringLiteral("Hedef: %1 anı (o saniyenin ve sonrasının olayları işlenmez).")
                   .arg(LogCoverage::ShownMoment(*moment));
    else
        text = QStringLiteral("Hedef: arşivlenmiş günlükteki son olay.");
    Z_Hedef->setText(text);
    // The label has a fixed size, so the tooltip repeats the text for when it does not fit.
    Z_Hedef->setToolTip(text);
}
