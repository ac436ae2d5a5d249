#pragma once

// For tests only: the Qt objects behind the components, for checks that only Qt can make (paint
// counts, glyph coverage, a widget's own flags).

#include <QTimer>
#include <QWidget>

#include "toolkit/testing.h"

class TControl;
class TForm;
class TTimer;

namespace toolkit::testing {

QWidget* qtWidget(const TControl& control);
QWidget* qtWindow(const TForm& form);
QTimer* qtTimer(const TTimer& timer);
// The dialog or box behind a modal.
QWidget* qtModal(const Modal& modal);

} // namespace toolkit::testing
