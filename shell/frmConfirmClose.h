#pragma once
// The close reminder: asked when the main window is closed by the user or by the
// program while the "confirm" setting is on. It tells that the program can keep running
// in the notification area, stores what the user ticks (reminder off, always close),
// and leaves the answer in bClose. After an answer it is hidden, not unloaded, so its
// check boxes keep their state for the next showing in this run.
#include <QPointer>

#include "core/platform/Form.h"

class QCheckBox;
class QLabel;
class QPushButton;

class frmConfirmClose : public platform::Form {
public:
    // The one default instance (created on first use, never destroyed).
    static frmConfirmClose& Default();

    // The answer: true for "Close Now!", false for "Keep Running". Starts false and keeps
    // its value between showings; closing the window otherwise leaves it as it is.
    bool bClose = false;

    // Index 0 "Close Now!", 1 "Keep Running".
    void btnOK_Click(int index);

    QCheckBox* chkAlwaysClose() const;
    QCheckBox* chkDontShow() const;
    QPushButton* btnOK(int index) const;
    QLabel* lblInfo(int index) const;

protected:
    QWidget* CreateWindow() override;
    void OnLoad() override;

private:
    frmConfirmClose();

    QPointer<QLabel> lblInfo_[4];
    QPointer<QCheckBox> chkAlwaysClose_;
    QPointer<QCheckBox> chkDontShow_;
    QPointer<QPushButton> btnOK_[2];
};
