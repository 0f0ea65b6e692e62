#pragma once
// The category dialog: adds a category, or renames the category CategoryName. Openers
// set Mode every time (and CategoryName for a rename; both outlive the window), then
// show the dialog modally with the main window as owner. A change is written to the
// Feeds Database and the category tree is rebuilt.
#include <QObject>
#include <QPointer>
#include <QString>

#include "core/platform/Form.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

class frmCategory : public QObject, public platform::Form {
    Q_OBJECT

public:
    // The one default instance (created on first use, never destroyed).
    static frmCategory& Default();

    // 0 = add a category, 1 = rename CategoryName.
    int Mode() const { return mode_; }
    void SetMode(int iMode) { mode_ = iMode; }
    QString CategoryName() const { return categoryName_; }
    void SetCategoryName(const QString& sCategoryName) { categoryName_ = sCategoryName; }

    // The controls; nullptr while the dialog is not loaded.
    QLabel* lblInfo() const;
    QLineEdit* txtCategoryName() const;
    QPushButton* btnOK() const;
    QPushButton* btnCancel() const;

    void btnOK_Click();
    void btnCancel_Click();
    // The box of a blank category name ("Category Name?").
    static void ShowCategoryNameMissing();
    // Every key typed into the name box: Enter (13) runs OK at once.
    void txtCategoryName_KeyPress(int& keyAscii);

protected:
    QWidget* CreateWindow() override;
    void OnLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    frmCategory();
    // Rebuilds the tree, shows the category there and closes the dialog.
    void Saved(const QString& name);

    int mode_ = 0;
    QString categoryName_;

    QPointer<QLabel> lblInfo_;
    QPointer<QLineEdit> txtCategoryName_;
    QPointer<QPushButton> btnOK_;
    QPointer<QPushButton> btnCancel_;
};
