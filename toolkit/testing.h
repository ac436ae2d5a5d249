#pragma once

// For tests only: the Qt objects behind the toolkit's components.

#include <QTimer>
#include <QWidget>

class TControl;
class TForm;
class TTimer;

namespace toolkit::testing {

QWidget* widget(const TControl& control);
QWidget* window(const TForm& form);
QTimer* timer(const TTimer& timer);

} // namespace toolkit::testing
