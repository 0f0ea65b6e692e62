#pragma once
// Auto-completion of an editable combo box from its list, as the keys are typed: the one
// general helper that works on a widget, so it stands with the other widget adapters
// (mUtil::ComboAutoComplete hands its calls here).
class QComboBox;

namespace platform {

// Called before the key reaches the box; keyAscii becomes 0 when the key is consumed.
void ComboAutoComplete(QComboBox* box, int& keyAscii, bool limitToList, bool beep);

}  // namespace platform
