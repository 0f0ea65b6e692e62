#pragma once
// The feed dialog: subscribes to a new feed or changes a subscribed one. The first OK
// ("Proceed ...") checks the typed address online; only a check that succeeds shows the
// channel name and category rows and turns the button into the real OK, whose press
// saves the feed (creating a typed category first) and rebuilds the category tree.
//
// Openers set iDisplayMode, sFeedID and sCategory every time (the values outlive the
// window), and for an edit also the texts of txtChannel and txtURL, then show the dialog
// modally with the main window as owner.
#include <QObject>
#include <QPointer>
#include <QString>

#include "core/platform/Form.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QWidget;

namespace FeedFetch {
class FetchStopper;
}

class frmAddFeed : public QObject, public platform::Form {
    Q_OBJECT

public:
    // The one default instance (created on first use, never destroyed).
    static frmAddFeed& Default();

    // 0 = add a feed, 1 = edit the feed sFeedID.
    int iDisplayMode = 0;
    // The FeedID of the edited feed (edit only).
    QString sFeedID;
    // The category to preselect.
    QString sCategory;

    // The result of the last check (-1, or the feed type 0, 1 or 2); the saved FeedType.
    int TypeOfFeed() const { return typeOfFeed_; }
    void SetTypeOfFeed(int iTypeOfFeed) { typeOfFeed_ = iTypeOfFeed; }

    // The dialog's boxes. Reaching them loads the dialog (its load step runs first), as
    // the edit command relies on.
    QLineEdit* txtURL();
    QLineEdit* txtChannel();
    QComboBox* cmbCategories();
    QPushButton* btnOK();
    QPushButton* btnCancel();

    // The phase: "proceed" until a check has succeeded in this showing, then "ok".
    QString Phase() const;
    // True while a check waits for its answer.
    bool Checking() const { return checking_; }

    void btnOK_Click();
    void btnCancel_Click();
    // Every key typed into the category box; keyAscii becomes 0 when it is consumed.
    void cmbCategories_KeyPress(int& keyAscii);
    void tmrTimeout_Timer();
    // Selects the first category equal to sCategory (exact); otherwise nothing changes.
    void SelectCategory();

protected:
    QWidget* CreateWindow() override;
    void OnLoad() override;
    void OnUnload() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    frmAddFeed();
    int CheckFeed(const QString& sURL);
    void ProceedClick();
    void SaveClick();
    // Shows or hides the channel name and category rows and sizes the window to match.
    void SetExpanded(bool expanded);

    int typeOfFeed_ = -1;
    bool TimedOut = false;
    bool checking_ = false;

    QPointer<QLabel> lblInfo2_;
    QPointer<QLineEdit> txtURL_;
    QPointer<QWidget> details_;
    QPointer<QLabel> lblInfo1_;
    QPointer<QLineEdit> txtChannel_;
    QPointer<QLabel> lblInfo0_;
    QPointer<QComboBox> cmbCategories_;
    QPointer<QFrame> picFooter_;
    QPointer<QPushButton> btnOK_;
    QPointer<QPushButton> btnCancel_;
    QPointer<QTimer> tmrTimeout_;
    // Ends a waiting check when the window closes; one per showing.
    QPointer<FeedFetch::FetchStopper> stopper_;
};
