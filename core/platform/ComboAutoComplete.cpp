/*
 * Completes the text of a combo box from its list for one key not yet applied. The text before the
 * selection or cursor counts as typed; the key extends or shortens it, and the first entry
 * starting with the result, in any case, fills the box. The completed tail is left selected, which
 * is how the next call tells it from typed text.
 */
#include "core/platform/ComboAutoComplete.h"

#include <QComboBox>
#include <QLineEdit>

#include "core/platform/Events.h"

namespace platform {

void ComboAutoComplete(QComboBox* box, int& keyAscii, bool limitToList, bool beep) {
    try {
        if (box == nullptr) return;
        QLineEdit* edit = box->lineEdit();
        const QString text = box->currentText();
        int selStart = 0;
        if (edit != nullptr) selStart = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
        const QString prefix = selStart > 0 ? text.left(selStart) : QString();
        // The box has a current list entry when its text is that entry's text.
        const int current = box->currentIndex();
        const bool hasCurrent = current >= 0 && box->itemText(current) == text;

        QString search;
        switch (keyAscii) {
        case 13:
            if (hasCurrent) {
                if (edit) edit->setSelection(0, static_cast<int>(box->itemText(current).size()));
                return;
            }
            // An empty search matches the first entry, so Enter on text that is no current entry
            // picks the top of the list.
            search.clear();
            break;
        case 27:
        case 46:
            box->setCurrentIndex(-1);
            box->setEditText(QString());
            keyAscii = 0;
            return;
        case 8:
            // Removing the last typed character would leave an empty search and select the first
            // entry, so the box is cleared instead.
            if (prefix.size() < 2) {
                box->setCurrentIndex(-1);
                box->setEditText(QString());
                keyAscii = 0;
                return;
            }
            search = prefix.left(prefix.size() - 1).toLower();
            break;
        default: search = (prefix + QChar(keyAscii)).toLower(); break;
        }

        for (int i = 0; i < box->count(); ++i) {
            const QString entry = box->itemText(i);
            if (entry.left(search.size()).toLower() == search) {
                box->setCurrentIndex(i);
                box->setEditText(entry);
                if (edit) {
                    // Typing "n" after "Ba" finds "Banana" and selects 3 characters from position
                    // 3; the next prefix is then "Ban". The selection comes last because setting
                    // the text drops it.
                    edit->setSelection(static_cast<int>(search.size()), static_cast<int>(entry.size() - search.size()));
                }
                keyAscii = 0;
                return;
            }
        }
        // Without the limit keyAscii keeps its value, so the box still receives the unmatched key.
        if (limitToList) {
            keyAscii = 0;
            if (beep) Beep();
        }
    } catch (...) {
        keyAscii = 0;
        if (beep) Beep();
    }
}

}  // namespace platform
