#pragma once

// Qt side of the toolkit; included by toolkit sources only.

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <string>
#include <string_view>

#include "toolkit/font.h"
#include "toolkit/object.h"

class TForm;

namespace toolkit::detail {

struct WidgetHandle
{
    // Controls keep richer handles (the grid's holds its model) behind this one.
    virtual ~WidgetHandle() = default;
    QPointer<QWidget> widget;
};

// A top-level window; it has no menu, so the window is its own client area.
class FormWidget : public QWidget
{
public:
    explicit FormWidget(TForm* form);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TForm* m_form;
};

struct FormHandle
{
    QPointer<FormWidget> window;
    QWidget* client = nullptr;
};

struct TimerHandle
{
    QTimer timer;
};

QString toQString(std::u16string_view text);
std::u16string fromQString(const QString& text);
// Colours are converted here and nowhere else: system colours through the palette, others as 0x00BBGGRR.
QColor toQColor(TColor color);
// The design's faces map to installed sans-serif faces that hold the captions' characters.
QFont toQFont(const TFont& font);

// A modal window beneath a stay-on-top window would be hidden behind it while blocking it, so it
// takes the stay-on-top flag whenever a window of the program has it. Call before showing.
void keepAboveStayOnTopWindows(QWidget& modal);

} // namespace toolkit::detail
