#pragma once

// The Qt backend's shared pieces; included by its sources only.

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>

#include "platform/colors.h"
#include "toolkit/backend.h"

class TFont;

namespace toolkit::qt {

QString toQString(std::u16string_view text);
std::u16string fromQString(const QString& text);
// Colours are converted here and nowhere else: system colours through the palette, others as 0x00BBGGRR.
QColor toQColor(TColor color);
// The design's faces map to installed sans-serif faces that hold the captions' characters.
QFont toQFont(const TFont& font);
// The font and the text colour of a widget; the disabled group keeps the style's greyed text.
void applyFont(QWidget& widget, const TFont& font);

// A modal window beneath a stay-on-top window would be hidden behind it while blocking it, so it
// takes the stay-on-top flag whenever a window of the program has it. Call before showing.
void keepAboveStayOnTopWindows(QWidget& modal);
// A dialog's button shows an icon only where the style asks for icons on dialog buttons and the
// desktop's icon theme has the one named ("dialog-ok"): never the pictures Qt falls back on, which
// a desktop without such icons never shows.
void setDialogButtonIcon(QAbstractButton& button, const QString& themeIcon);

// Runs `task` once, from the event loop, after the window's first paint has been flushed; not at
// all once the window is gone.
void afterFirstPaint(QWidget& window, std::function<void()> task);

// A control's widget, which it owns; a kind of control adds what its widget shows. A parent window
// that goes first takes the widget along, so the pointer is guarded.
class Control : public backend::Control
{
public:
    explicit Control(QWidget* widget);
    ~Control() override;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    QWidget* widget() const { return m_widget; }

    void setBounds(const backend::Rect& bounds) override;
    void setEnabled(bool enabled) override;
    void setVisible(bool visible) override;
    void setFont(const TFont& font) override;
    void setText(std::u16string_view) override { }
    void setTabStop(bool tabStop) override;
    void setFocus() override;
    backend::Size textExtent(std::u16string_view text) const override;

private:
    QPointer<QWidget> m_widget;
    Qt::FocusPolicy m_focusPolicy;
};

// The widget of a control's native side.
QWidget* controlWidget(const backend::Control& control);
// The widget of a form's native side, for the controls made on it.
QWidget* formWidget(backend::Form& form);

} // namespace toolkit::qt
