#pragma once
// The help launcher: an invisible window whose load opens the help file "Help.chm" of
// the program folder with the program the desktop associates with it. Callers load it,
// show it, let pending events run once and unload it (OpenHelp does all of that).
#include "core/platform/Form.h"

class Form8 : public platform::Form {
public:
    static Form8& Default();

    // The help file: the program folder followed by "Help.chm".
    static QString HelpFilePath();

    // Load, show, one round of pending events, unload: what every help command does.
    static void OpenHelp();

protected:
    QWidget* CreateWindow() override;
    void OnLoad() override;

private:
    Form8();
};
