#pragma once
// The language dialog: lists the languages of the language file, applies the chosen one
// at once to the main window and to itself and stores it for the user, fetches a newer
// language file, and opens the file for translators.
#include <QPointer>

#include "core/platform/Form.h"

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

class frmLanguage : public platform::Form {
public:
    // The one default instance (created on first use, never destroyed).
    static frmLanguage& Default();

    frmLanguage();

    // The user picked a language from the list.
    void Combo1_Click();
    // "Check for language updates".
    void Command1_Click();
    // "OK".
    void Command2_Click();
    // "Translate this program".
    void Command3_Click();
    // Fills the list from the language file.
    void LoadLanguageList();

    // Opens the file with the program the desktop associates with it; showCommand is the
    // window state asked for (1 = normal), which the desktop decides here.
    static bool ShellOpenFile(const QString& file, int showCommand);

    // The design text of the list's edit field.
    static QString PromptText() { return QStringLiteral("Choose Language Here"); }

protected:
    QWidget* CreateWindow() override;
    void OnLoad() override;

private:
    QPointer<QLabel> label1_;
    QPointer<QComboBox> combo1_;
    QPointer<QPushButton> command1_;
    QPointer<QPushButton> command2_;
    QPointer<QPushButton> command3_;
    QPointer<QFrame> line1_;
    bool updating_ = false;
};
