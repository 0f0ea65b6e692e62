#pragma once
// The scheduler dialog, in three steps: switch the scheduled check on, choose its feeds
// (double-click a feed of the Feeds Database to add it, a scheduled one to remove it),
// and pick the interval and the popup with its sound. OK saves everything to the
// settings file and re-arms the scheduler clock; Cancel saves nothing. Loaded afresh
// for each showing.
#include <QPointer>
#include <QString>

#include "core/mSettings.h"
#include "core/platform/Form.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class frmScheduler : public platform::Form, public mSettings::SchedulerDialog {
public:
    // The one default instance (created on first use, never destroyed).
    static frmScheduler& Default();

    // The entries of the interval list, positions 0 to 6.
    static const QStringList& IntervalTexts();

    void btnOK_Click();
    void btnCancel_Click();
    void chkEnableScheduler_Click();
    void chkNotify_Click();
    void lstSources_DblClick();
    void lstSchedule_DblClick();

    // One row of either list: the feed's FeedID as key, its caption as text, its tree
    // image (FeedType + 3) and its URL as tag.
    static QString RowKey(const QTreeWidgetItem* row);
    static QString RowTag(const QTreeWidgetItem* row);
    static int RowImage(const QTreeWidgetItem* row);

    QCheckBox* chkEnableScheduler() const;
    QCheckBox* chkNotify() const;
    QCheckBox* chkSound() const;
    QComboBox* cmbInterval() const;
    QTreeWidget* lstSources() const;
    QTreeWidget* lstSchedule() const;
    QGroupBox* fmScheduleOpt() const;
    // Index 0 "Step 2", 1 "Step 3".
    QGroupBox* fmContainer(int index) const;
    QPushButton* btnOK() const;
    QPushButton* btnCancel() const;

    // Filled by mSettings::LoadSchedulerSettings(true, ...). A value a control cannot
    // show (a check box value other than 0 and 1, an interval outside the list) is
    // refused with platform::VbError 380.
    void SetSchedulerEnabled(int value) override;
    void SetIntervalIndex(int index) override;
    void SetNotify(int value) override;
    void SetSound(int value) override;

protected:
    QWidget* CreateWindow() override;
    void OnLoad() override;
    void OnUnload() override;

private:
    frmScheduler();

    void FillSourceList();
    void FillScheduleList();
    void TranslateIntervals();
    static QTreeWidgetItem* AddRow(QTreeWidget* list, const QString& key, const QString& text, int image,
                                   const QString& tag);

    QPointer<QGroupBox> fmScheduleOpt_;
    QPointer<QCheckBox> chkEnableScheduler_;
    QPointer<QGroupBox> fmContainer_[2];
    QPointer<QTreeWidget> lstSources_;
    QPointer<QTreeWidget> lstSchedule_;
    QPointer<QLabel> lblInfo_[4];
    QPointer<QComboBox> cmbInterval_;
    QPointer<QCheckBox> chkNotify_;
    QPointer<QCheckBox> chkSound_;
    QPointer<QPushButton> btnOK_;
    QPointer<QPushButton> btnCancel_;
};
