#include "toolkit/testing.h"

#include "toolkit/control.h"
#include "toolkit/form.h"
#include "toolkit/internal.h"
#include "toolkit/timer.h"

namespace toolkit::testing {

QWidget* widget(const TControl& control)
{
    return control.handle().widget;
}

QWidget* window(const TForm& form)
{
    return form.handle().window;
}

QTimer* timer(const TTimer& timer)
{
    return &timer.handle().timer;
}

} // namespace toolkit::testing
