#pragma once
// The table of the program's windows that the localisation service loads all at once
// (modLanguages::LoadAllForms) to write the English language file. Every window of that
// list adds its default instance here.
namespace modForms {

// Registers the windows with modLanguages; safe to call more than once. The program's
// start-up calls it before the first window loads.
void RegisterWindows();

}  // namespace modForms
