#pragma once
// The About box: the program's name, version (major.minor), company and web address from
// the program's version information. Shown without owner and not modal; a second
// "About" while it is loaded shows it again without refilling it. Never translated.
#include <QPointer>

#include "core/platform/Form.h"

#include <QLabel>

class frmAbout : public platform::Form {
public:
    static frmAbout& Default();

    QLabel* Label1() const { return label1_; }
    QLabel* lblVersion() const { return lblVersion_; }
    QLabel* lblCompany() const { return lblCompany_; }
    QLabel* lblWebsite() const { return lblWebsite_; }

protected:
    QWidget* CreateWindow() override;
    void OnLoad() override;

private:
    frmAbout();

    QPointer<QLabel> label1_;
    QPointer<QLabel> lblVersion_;
    QPointer<QLabel> lblCompany_;
    QPointer<QLabel> lblWebsite_;
};
