#pragma once

#include <string>

// The simple message dialog: the text, one OK button, no icon, captioned with the Title; modal.
void ShowMessage(const std::u16string& text);
// The error box of the default reporting: error icon, one OK button.
void showErrorBox(const std::u16string& caption, const std::u16string& text);
